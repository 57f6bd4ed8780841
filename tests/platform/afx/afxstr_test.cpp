// The framework's string and pointer collections.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/afx/afxcoll.h"
#include "platform/afx/afxexcept.h"
#include "platform/afx/afxstr.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"

namespace {

TEST(AfxString, PiecesSearchAndCaseStayInsideTheString) {
  const CString s("Meeting.MDD");
  EXPECT_EQ(s.Mid(8), CString("MDD"));
  // A negative start counts as 0, so two characters from the front remain. A start past the end
  // gives an empty string, and a count that is too large stops at the end.
  EXPECT_EQ(s.Mid(-3, 2), CString("Me"));
  EXPECT_EQ(s.Mid(20, 5), CString(""));
  EXPECT_EQ(s.Left(99), s);
  EXPECT_EQ(s.Right(3), CString("MDD"));
  EXPECT_EQ(s.Right(-1), CString(""));
  EXPECT_EQ(s.GetAt(99), '\0');
  EXPECT_EQ(s.Find('.'), 7);
  EXPECT_EQ(s.Find("MDD"), 8);
  EXPECT_EQ(s.Find('x'), -1);
  // The letter e stands at positions 1 and 2, and the search from the end meets 2 first.
  EXPECT_EQ(s.ReverseFind('e'), 2);
  // The result is the earliest position in the string that holds a character of the set, whatever
  // the set's own order: M at 0 comes before the dot at 7.
  EXPECT_EQ(s.FindOneOf(".M"), 0);
  EXPECT_EQ(s.SpanExcluding("."), CString("Meeting"));
  EXPECT_EQ(CString("aabx").SpanIncluding("ab"), CString("aab"));
  EXPECT_EQ(s.CompareNoCase("MEETING.mdd"), 0);
  EXPECT_LT(CString("abc").Compare("abd"), 0);
  EXPECT_GT(CString("\xE9").CompareNoCase("E"), 0) << "by the ANSI page: e acute after E";
  CString u("caf\xE9");
  u.MakeUpper();
  EXPECT_EQ(u, CString("CAF\xC9"));
  u.MakeReverse();
  // The literal is split because a hex escape takes in every hex digit that follows, and F, A and
  // C are all hex digits.
  EXPECT_EQ(u, CString("\xC9" "FAC"));
  EXPECT_EQ(CString('-', 3) + "x" + CString(nullptr), CString("---x"));
  EXPECT_TRUE(CString(nullptr).IsEmpty());
  EXPECT_STREQ(static_cast<LPCSTR>(CString()), "");
}

TEST(AfxString, BufferAndStringResources) {
  CString s;
  // GetBuffer gives writable room for at least 10 characters. ReleaseBuffer must follow before the
  // string is used again, and without an argument it finds the length from the terminator.
  LPSTR p = s.GetBuffer(10);
  std::strcpy(p, "abc");
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 3);
  s.GetBuffer(2)[0] = 'X';
  // The buffer holds "Xbc" at this point, and the explicit length 1 cuts it to "X".
  s.ReleaseBuffer(1);
  EXPECT_EQ(s, CString("X"));

  kernel::RunAsTask([] {
    // The table is static so that it stays in place for as long as it is registered.
    static constexpr StringResource kTable[] = {{854, "Zelko"}};
    const HINSTANCE inst = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x4321});
    kernel::RegisterStringTable(inst, kTable);
    CString t("old");
    EXPECT_TRUE(t.LoadString(854, inst));
    EXPECT_EQ(t, CString("Zelko"));
    // A failed load does not leave the old text behind; the string becomes empty.
    EXPECT_FALSE(t.LoadString(855, inst));
    EXPECT_TRUE(t.IsEmpty());
    kernel::UnregisterStringTable(inst);
  });
}

// CObArray and CObList hold CObject pointers, so the tests derive from it and cast back to read
// the value.
struct Item : CObject {
  explicit Item(int v) : value(v) {}
  int value;
};

TEST(AfxCollections, ArraysGrowAndRefuseBadIndexes) {
  CPtrArray a;
  a.SetSize(1, 1);
  EXPECT_EQ(a.GetSize(), 1);
  EXPECT_EQ(a[0], nullptr);
  int x = 1, y = 2, z = 3;
  EXPECT_EQ(a.Add(&x), 1);
  a.InsertAt(0, &y);
  // The array was y, null, x after the insertion. Storing at index 4 grows it to five and fills
  // the gap at 3 with null.
  a.SetAtGrow(4, &z);
  ASSERT_EQ(a.GetSize(), 5);
  EXPECT_EQ(a[0], &y);
  EXPECT_EQ(a[2], &x);
  EXPECT_EQ(a[3], nullptr);
  EXPECT_EQ(a[4], &z);
  EXPECT_EQ(a.GetAt(5), nullptr);
  EXPECT_EQ(a.GetAt(-1), nullptr);
  a.SetAt(7, &x);  // ignored
  // The count is cut to what is there, so the four elements from index 1 go and only y remains.
  a.RemoveAt(1, 99);
  EXPECT_EQ(a.GetSize(), 1);
  a.RemoveAt(5);  // ignored
  EXPECT_EQ(a.GetUpperBound(), 0);
  // ElementAt returns a reference and cannot answer null for a bad index as GetAt does, so it
  // throws.
  EXPECT_THROW(a.ElementAt(-1), CMemoryException);

  CObArray o;
  Item i1(1);
  o.Add(&i1);
  EXPECT_EQ(static_cast<Item*>(o[0])->value, 1);
  o.RemoveAll();
  EXPECT_EQ(o.GetSize(), 0);
}

TEST(AfxCollections, ListPositionsWalkBothWays) {
  CObList list;
  Item a(1), b(2), c(3), d(4);
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  EXPECT_EQ(list.RemoveHead(), nullptr);
  list.AddTail(&b);
  const POSITION pc = list.AddTail(&c);
  list.AddHead(&a);
  list.InsertBefore(pc, &d);  // a b d c
  auto values = [&list] {
    std::vector<int> v;
    // GetNext returns the element at p and moves p on, which is why the loop has no step of its
    // own. GetPrev does the same backwards.
    for (POSITION p = list.GetHeadPosition(); p != nullptr;) v.push_back(static_cast<Item*>(list.GetNext(p))->value);
    return v;
  };
  EXPECT_EQ(values(), (std::vector<int>{1, 2, 4, 3}));
  std::vector<int> back;
  for (POSITION p = list.GetTailPosition(); p != nullptr;) back.push_back(static_cast<Item*>(list.GetPrev(p))->value);
  EXPECT_EQ(back, (std::vector<int>{3, 4, 2, 1}));
  const POSITION pd = list.Find(&d);
  ASSERT_NE(pd, nullptr);
  // The search starts after the given position, so d does not find itself again.
  EXPECT_EQ(list.Find(&d, pd), nullptr);
  list.RemoveAt(pd);
  EXPECT_EQ(list.FindIndex(2), pc) << "positions stay valid when others go";
  EXPECT_EQ(list.FindIndex(3), nullptr);
  list.AddTail(&list);
  // Only the three elements present at the start are appended, so the list ends at six and does
  // not chase its own growing tail.
  EXPECT_EQ(values(), (std::vector<int>{1, 2, 3, 1, 2, 3})) << "a list added to itself, once";
  EXPECT_EQ(list.RemoveTail(), &c);
  EXPECT_EQ(list.GetCount(), 5);
  list.RemoveAll();
  EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
