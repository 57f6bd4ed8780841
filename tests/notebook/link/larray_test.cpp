/*
 * Checks the order, cursor and copy rules of LongArray, its separate iterator LongArrayIter, and
 * the lock results of Semaphore. The array carries one built-in cursor, moved by get_first and
 * get_next, and remove_item depends on it: the element last returned is preferred over an earlier
 * equal one. Tests that remove during a walk therefore depend on the exact order of calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "notebook/link/larray.h"
#include "notebook/link/semaphor.h"

namespace {

// Takes a non-const reference because it moves the array's own cursor. A walk in progress loses
// its place, so call it only after the walk.
std::vector<LONGARRAY_VALUE> Values(LongArray& a) {
  std::vector<LONGARRAY_VALUE> out;
  LONGARRAY_VALUE v = 0;
  for (BOOL more = a.get_first(v); more; more = a.get_next(v)) out.push_back(v);
  return out;
}

LongArray Make(std::initializer_list<LONGARRAY_VALUE> values) {
  LongArray a;
  for (auto v : values) a.add_item(v);
  return a;
}

TEST(LongArrayTest, CursorWalksInOrderAndEndsWithFalse) {
  LongArray a = Make({5, 6, 7});
  LONGARRAY_VALUE v = 0;
  ASSERT_TRUE(a.get_first(v));
  EXPECT_EQ(v, 5u);
  ASSERT_TRUE(a.get_next(v));
  ASSERT_TRUE(a.get_next(v));
  EXPECT_EQ(v, 7u);
  EXPECT_FALSE(a.get_next(v));
  LongArray empty;
  EXPECT_FALSE(empty.get_first(v));
}

TEST(LongArrayTest, RemovingTheElementJustReturnedKeepsTheWalkGoing) {
  LongArray a = Make({1, 2, 3, 2, 4});
  std::vector<LONGARRAY_VALUE> seen;
  LONGARRAY_VALUE v = 0;
  for (BOOL more = a.get_first(v); more; more = a.get_next(v)) {
    seen.push_back(v);
    // The array shrinks from 1,2,3,2,4 to 1,3,2,4, then 1,3,4, then 1,3. The cursor has to step
    // back with each removal, or the walk would skip the following element.
    if (v == 2 || v == 4) a.remove_item(v);  // the second 2 goes, not the first
  }
  EXPECT_EQ(seen, (std::vector<LONGARRAY_VALUE>{1, 2, 3, 2, 4}));
  EXPECT_EQ(Values(a), (std::vector<LONGARRAY_VALUE>{1, 3}));
}

TEST(LongArrayTest, RemoveTakesTheFirstMatchAwayFromTheCursor) {
  LongArray a = Make({9, 8, 9});
  LONGARRAY_VALUE v = 0;
  a.get_first(v);  // cursor after the first 9; last returned is 9
  a.get_next(v);   // last returned is 8
  // The last returned value, 8, does not match, so the search starts at the front and takes the
  // first 9. The cursor must shift with the elements to reach the remaining 9.
  a.remove_item(9);
  EXPECT_TRUE(a.get_next(v));
  EXPECT_EQ(v, 9u);
  EXPECT_EQ(Values(a), (std::vector<LONGARRAY_VALUE>{8, 9}));
  a.remove_item(42);  // not there: nothing
  a.remove_item(8);
  a.remove_item(9);
  EXPECT_TRUE(a.is_empty());
  a.add_item(3);  // an emptied list starts over
  EXPECT_EQ(Values(a), (std::vector<LONGARRAY_VALUE>{3}));
}

TEST(LongArrayTest, MembershipTestLeavesTheCursorAlone) {
  LongArray a = Make({1, 2, 3});
  LONGARRAY_VALUE v = 0;
  a.get_first(v);
  // The value 3 lies beyond the cursor; finding it must not move the walk, which goes on with 2.
  EXPECT_TRUE(a.is_in_container(3));
  EXPECT_FALSE(a.is_in_container(4));
  ASSERT_TRUE(a.get_next(v));
  EXPECT_EQ(v, 2u);
}

TEST(LongArrayTest, CopiesAreDeepAndSelfAssignmentIsHarmless) {
  LongArray a = Make({1, 2});
  LongArray b(a);
  b.add_item(3);
  LongArray c = Make({7});
  c = b;
  // An assignment that emptied its target before copying would lose the values here.
  c = c;
  a.remove_item(1);
  EXPECT_EQ(Values(a), (std::vector<LONGARRAY_VALUE>{2}));
  EXPECT_EQ(Values(b), (std::vector<LONGARRAY_VALUE>{1, 2, 3}));
  EXPECT_EQ(Values(c), (std::vector<LONGARRAY_VALUE>{1, 2, 3}));
}

TEST(LongArrayTest, IteratorIsIndependentOfTheBuiltInCursor) {
  LongArray empty;
  LongArrayIter e(empty);
  LONGARRAY_VALUE v = 0;
  EXPECT_FALSE(e.get_first(v));
  EXPECT_FALSE(e.get_next(v));

  LongArray a = Make({4, 5});
  LongArrayIter it(a);
  // The array's cursor is put after 4 before the iterator runs to its end, so the later get_next
  // shows whether the two interfere.
  a.get_first(v);
  ASSERT_TRUE(it.get_first(v));
  EXPECT_EQ(v, 4u);
  ASSERT_TRUE(it.get_next(v));
  EXPECT_EQ(v, 5u);
  EXPECT_FALSE(it.get_next(v));
  ASSERT_TRUE(a.get_next(v));  // the array's cursor did not move
  EXPECT_EQ(v, 5u);
}

TEST(SemaphoreTest, OnlyTheFirstLockerGetsZero) {
  Semaphore s;
  EXPECT_EQ(s.LockSemaphore(), 0);
  EXPECT_EQ(s.LockSemaphore(), 0xFFFF);
  // One unlock is enough after two lock calls, because the refused one took nothing.
  s.UnlockSemaphore();
  EXPECT_EQ(s.LockSemaphore(), 0);
}

}  // namespace
