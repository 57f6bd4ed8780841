/*
 * Checks how handle ids are given out: a HandleMap walks its inclusive range upward and turns to
 * freed ids only after passing the top, while a HandleTable returns copies and changes a stored
 * value in place through With.
 */
#include "platform/kernel/handles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HandleMap, IdsAreNotReusedUntilTheRangeRunsOut) {
  kernel::HandleMap<std::string> map(10, 12);
  EXPECT_EQ(map.Add("a"), 10u);
  EXPECT_EQ(map.Add("b"), 11u);
  EXPECT_TRUE(map.Remove(10));
  EXPECT_EQ(map.Find(10), nullptr);
  EXPECT_EQ(map.Add("c"), 12u);  // not 10, though it is free
  EXPECT_EQ(map.Add("d"), 10u);  // the range ran out: free ids come back
  EXPECT_EQ(map.Add("e"), 0u);   // full
  EXPECT_EQ(*map.Find(11), "b");
  EXPECT_EQ(map.Take(11), "b");
  EXPECT_EQ(map.Take(11), std::nullopt);
  EXPECT_EQ(map.Add("f"), 11u);  // the only free id, skipping live 12 and 10
  EXPECT_EQ(map.Count(), 3u);
}

TEST(HandleTable, NeverHandsOutZeroAndCopiesValuesOut) {
  // Zero is what a full map returns from Add, so a range starting at 0 still gives 1 first.
  kernel::HandleTable<int> table(0, 0xFFFFFFFF);
  const DWORD id = table.Add(42);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(table.Find(id), 42);
  EXPECT_TRUE(table.With(id, [](int& v) { v = 43; }));
  EXPECT_EQ(table.Find(id), 43);
  EXPECT_FALSE(table.With(0, [](int&) { ADD_FAILURE(); }));
  EXPECT_TRUE(table.Contains(id));
  EXPECT_TRUE(table.Remove(id));
  EXPECT_FALSE(table.Remove(id));
  EXPECT_EQ(table.Find(id), std::nullopt);

  kernel::HandleMap<int> top(0xFFFFFFFE, 0xFFFFFFFF);  // wraps without overflow
  EXPECT_EQ(top.Add(1), 0xFFFFFFFEu);
  EXPECT_EQ(top.Add(2), 0xFFFFFFFFu);
  // After 0xFFFFFFFF the search must restart at 0xFFFFFFFE, the low end, not at 0.
  top.Remove(0xFFFFFFFE);
  EXPECT_EQ(top.Add(3), 0xFFFFFFFEu);
}

}  // namespace
