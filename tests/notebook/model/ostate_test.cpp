/*
 * Checks an object's pending state, kept as separate counters that setters raise with 1 and lower
 * with 0. The single tests ask about one counter, and the joint ones, such as IsBusy, combine
 * several. The counters travel with a copy in memory but not through a stream or file, so a
 * restored object starts with nothing pending.
 */
#include "notebook/model/ostate.h"

#include "tests/notebook/model/modeltest.h"

using namespace kitbytes;

namespace {

// Two raises and one lowering leave the counter at 1, so the delete is still pending. A plain flag
// would have been cleared by the single 0.
TEST(ObjectState, DeletePendingCountsUpAndDown) {
  CCOSTATE st;
  EXPECT_EQ(st.SetDeletePending(1), 0);
  st.SetDeletePending(1);
  st.SetDeletePending(0);
  EXPECT_TRUE(st.IsDeletePending(1));
  EXPECT_FALSE(st.IsDeletePending(0));
  EXPECT_TRUE(st.IsBusy());
}

TEST(ObjectState, ACounterBelowZeroFailsBothTests) {
  CCOSTATE st;
  // The argument is a direction and not an amount: 2 does not raise the counter. Below zero it is
  // neither above zero, as test 1 asks, nor at zero, as test 0 asks.
  st.SetMergePending(2);
  EXPECT_FALSE(st.IsMergePending(1));
  EXPECT_FALSE(st.IsMergePending(0));
  EXPECT_FALSE(st.IsBusy());
}

// Each counter raised alone: which tests it makes true.
TEST(ObjectState, EachCounterFeedsItsOwnTests) {
  struct Case {
    const char* name;
    int (CCOSTATE::*set)(int);
    bool (CCOSTATE::*test)(int) const;  // nullptr: the counter has no test of its own
    bool busy, edit, openOrMerge;
  };
  const Case cases[] = {
      {"open", &CCOSTATE::SetOpenPending, nullptr, true, false, true},
      {"merge", &CCOSTATE::SetMergePending, &CCOSTATE::IsMergePending, true, false, true},
      {"delete", &CCOSTATE::SetDeletePending, &CCOSTATE::IsDeletePending, true, true, false},
      {"annotation add", &CCOSTATE::SetAnnotationAddPending, nullptr, true, true, false},
      {"page add", &CCOSTATE::SetPageAddPending, &CCOSTATE::IsPageAddPending, true, true, false},
      {"arbitration", &CCOSTATE::SetArbitrationPending, &CCOSTATE::IsArbitrationPending, true,
       true, false},
      {"ownership", &CCOSTATE::SetOwnershipPending, &CCOSTATE::IsOwnershipPending, false, false,
       false},
  };
  bool (CCOSTATE::*const tests[])(int) const = {
      &CCOSTATE::IsMergePending, &CCOSTATE::IsDeletePending, &CCOSTATE::IsPageAddPending,
      &CCOSTATE::IsArbitrationPending, &CCOSTATE::IsOwnershipPending};
  for (const Case& c : cases) {
    CCOSTATE st;
    (st.*c.set)(1);
    EXPECT_EQ(st.IsBusy(), c.busy) << c.name;
    EXPECT_EQ(st.IsEditPending(), c.edit) << c.name;
    EXPECT_EQ(st.IsOpenOrMergePending(), c.openOrMerge) << c.name;
    // Comparing member pointers makes the counter's own test the only one expected to hold. In the
    // rows with nullptr no pointer matches, so all five must be false.
    for (auto test : tests) EXPECT_EQ((st.*test)(1), test == c.test) << c.name;
    std::unique_ptr<RWCollectable> copy(st.copy());
    EXPECT_EQ(static_cast<CCOSTATE*>(copy.get())->IsBusy(), c.busy) << c.name;
  }
}

TEST(ObjectState, StoresOnlyItsClassId) {
  CCOSTATE st;
  st.SetOpenPending(1);
  // The class id 0x400f is written low byte first, and the braces stay empty although an open is
  // pending.
  EXPECT_EQ(streamBody(&st), (Bytes{':', 0x0f, 0x40, '{', '}'}));
  EXPECT_EQ(fileBytes(&st), (Bytes{0x88, 0x88, 0x00, 0x00, 0x0f, 0x40}));
  auto back = as<CCOSTATE>(fromStream({':', 0x0f, 0x40, '{', '}'}));
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->IsBusy());
}

}  // namespace
