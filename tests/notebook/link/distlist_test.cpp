/*
 * Runs distribution lists, sets of member ids behind DWORD handles, through adding, removing,
 * searching and releasing. Equal sets share one reference-counted list, so a change may hand back
 * a different handle, and the caller must go on with the returned one. Most tests use the Cnf
 * functions and check reference counts and the number of lists in TheDistributionListMgr(); a few
 * drive DistributionList objects directly. Test bodies run through InTask, because the manager
 * belongs to the program's state and the expected counts start from zero.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "notebook/link/distlist.h"
#include "platform/chanmux/chanmuxtest.h"
#include "platform/kernel/task.h"

namespace {

// The values do not follow the letters: kB < kC < kA. Adding A and then B is therefore not adding
// in ascending order.
constexpr DWORD kA = 0x30;
constexpr DWORD kB = 0x10;
constexpr DWORD kC = 0x20;

// Each test gets a fresh program state in a task of its own.
void InTask(std::function<void()> body) { kernel::RunAsTask(std::move(body)); }

// The search gets 1 to start the walk and 0 to continue it. m is used only after a call returned
// true, so an empty list or a dead handle gives an empty vector.
std::vector<DWORD> Members(DWORD list) {
  std::vector<DWORD> out;
  DWORD m = 0;
  for (BOOL more = CnfDistributionSearch(list, &m, 1); more;
       more = CnfDistributionSearch(list, &m, 0)) {
    out.push_back(m);
  }
  return out;
}

TEST(DistributionListTest, EqualMemberSetsShareOneHandle) {
  InTask([] {
    DWORD ab = CnfAddDistributionParticipant(CnfAddDistributionParticipant(CNF_NO_LIST, kA), kB);
    // {B} exists only between the two calls. Adding A makes it equal to the {A, B} above, so the
    // second holder gets that handle.
    DWORD ba = CnfAddDistributionParticipant(CnfAddDistributionParticipant(CNF_NO_LIST, kB), kA);
    EXPECT_EQ(ab, ba);
    // One reference for ab and one for ba, though both variables hold the same number.
    EXPECT_EQ(TheDistributionListMgr().validate_list(ab)->reference_count(), 2);
    EXPECT_EQ(TheDistributionListMgr().count(), 1);  // the {B} on the way was let go
    EXPECT_EQ(CnfDistributionParticipantCount(ab), 2);
    EXPECT_TRUE(CnfIsDistributionParticipant(ab, kA));
    EXPECT_FALSE(CnfIsDistributionParticipant(ab, kC));
  });
}

TEST(DistributionListTest, ASharedListSplitsWhenOneHolderChangesIt) {
  InTask([] {
    DWORD first = CnfAddDistributionParticipant(CNF_NO_LIST, kA);
    DWORD second = CnfAddDistributionParticipant(CNF_NO_LIST, kA);
    ASSERT_EQ(first, second);
    EXPECT_EQ(TheDistributionListMgr().validate_list(first)->reference_count(), 2);
    // The list has two holders here, so it cannot be changed in place: that would take kA away
    // from first as well. The change costs the shared list one reference, 2 to 1.
    DWORD empty = CnfRemoveDistributionParticipant(second, kA);
    EXPECT_NE(empty, first);
    EXPECT_EQ(CnfDistributionParticipantCount(empty), 0);
    EXPECT_EQ(Members(first), std::vector<DWORD>{kA});
    EXPECT_EQ(TheDistributionListMgr().validate_list(first)->reference_count(), 1);
  });
}

TEST(DistributionListTest, GrowingIntoAnExistingSetTakesItAndReleasesTheOld) {
  InTask([] {
    DWORD ab = CnfAddDistributionParticipant(CnfAddDistributionParticipant(CNF_NO_LIST, kA), kB);
    DWORD a = CnfAddDistributionParticipant(CNF_NO_LIST, kA);
    ASSERT_NE(a, ab);
    // a had a single holder. Its set becomes {A, B}, which ab already has, so the reference moves
    // there and the old list goes.
    DWORD grown = CnfAddDistributionParticipant(a, kB);
    EXPECT_EQ(grown, ab);
    EXPECT_EQ(TheDistributionListMgr().validate_list(a), nullptr);
    // A dead handle counts as zero members and is not an error, so a count of 0 alone does not
    // prove that a list exists.
    EXPECT_EQ(CnfDistributionParticipantCount(a), 0);
    EXPECT_EQ(TheDistributionListMgr().count(), 1);
  });
}

TEST(DistributionListTest, NoOpChangesKeepTheHandle) {
  InTask([] {
    DWORD a = CnfAddDistributionParticipant(CNF_NO_LIST, kA);
    // Neither removing an absent member nor adding a present one changes the set, so callers can
    // assign the result without checking first.
    EXPECT_EQ(CnfRemoveDistributionParticipant(a, kB), a);
    EXPECT_EQ(CnfAddDistributionParticipant(a, kA), a);
  });
}

TEST(DistributionListTest, RemovingAndReAddingComesBackToTheSameSet) {
  InTask([] {
    DWORD abc = CNF_NO_LIST;
    for (DWORD p : {kA, kB, kC}) abc = CnfAddDistributionParticipant(abc, p);
    DWORD other = CnfAddDistributionParticipant(CnfAddDistributionParticipant(CNF_NO_LIST, kC), kA);
    // {A, B, C} without B equals other, so ac joins that list. Adding B again must then split from
    // it, not grow it under the other holder.
    DWORD ac = CnfRemoveDistributionParticipant(abc, kB);
    EXPECT_EQ(ac, other);
    DWORD back = CnfAddDistributionParticipant(ac, kB);
    EXPECT_EQ(CnfDistributionParticipantCount(back), 3);
    EXPECT_EQ(CnfDistributionParticipantCount(other), 2);  // the other holder keeps {A, C}
  });
}

TEST(DistributionListTest, MembersAreSortedForComparisonAsUnsigned) {
  InTask([] {
    DistributionList x;
    DistributionList y;
    // As signed numbers the two high values would be negative and come before 1. The expected
    // order 1, 0x80000000, 0xF0000000 holds only for an unsigned comparison.
    for (DWORD p : {0xF0000000u, 1u, 0x80000000u}) x.add_participant(p);
    for (DWORD p : {0x80000000u, 0xF0000000u, 1u}) y.add_participant(p);
    EXPECT_TRUE(x == y);
    DWORD m = 0;
    std::vector<DWORD> order;
    for (BOOL more = x.search(m, TRUE); more; more = x.search(m, FALSE)) order.push_back(m);
    EXPECT_EQ(order, (std::vector<DWORD>{1u, 0x80000000u, 0xF0000000u}));
    y.remove_participant(1);
    EXPECT_FALSE(x == y);
  });
}

TEST(DistributionListTest, DirectDestinationOnlyWhenBuiltFromEmptyToOne) {
  InTask([] {
    DistributionList l;
    l.add_participant(kA);
    EXPECT_EQ(l.direct_destination(), kA);
    l.add_participant(kB);
    EXPECT_EQ(l.direct_destination(), CNF_NO_DESTINATION);
    // One member is left, yet the direct destination does not come back: it is set on the step
    // from empty to one, not derived from the member count.
    l.remove_participant(kB);
    EXPECT_EQ(l.direct_destination(), CNF_NO_DESTINATION);
    // A copy takes the members but starts with a reference count of its own.
    DistributionList copy(l);
    EXPECT_EQ(copy.reference_count(), 1);
    EXPECT_EQ(copy.member_count(), 1);
  });
}

TEST(DistributionListTest, ResetInvalidatesEveryOldHandleAndIdsAreNeverReused) {
  InTask([] {
    std::set<DWORD> seen;
    DWORD ab = CnfAddDistributionParticipant(CnfAddDistributionParticipant(CNF_NO_LIST, kA), kB);
    seen.insert(ab);
    // The list goes although ab was not released, so its holder is left with a dead handle.
    TheDistributionListMgr().remove_all();
    EXPECT_EQ(TheDistributionListMgr().count(), 0);
    // A dead handle is not treated like CNF_NO_LIST: adding to it fails and starts no new list.
    EXPECT_EQ(CnfAddDistributionParticipant(ab, kC), CNF_NO_LIST);
    EXPECT_EQ(CnfRemoveDistributionParticipant(ab, kA), CNF_NO_LIST);
    EXPECT_EQ(CnfRemoveDistributionParticipant(ab, CNF_EVERY_MEMBER), CNF_NO_LIST);
    EXPECT_FALSE(CnfIsDistributionParticipant(ab, kA));
    EXPECT_EQ(CnfDistributionParticipantCount(ab), 0);
    DWORD m = 0;
    EXPECT_FALSE(CnfDistributionSearch(ab, &m, 1));
    // The list is released in each round, so a manager that reused freed ids would repeat one, and
    // insert would report it. The members run from 0x30 to 0x61.
    for (int i = 0; i < 50; ++i) {
      DWORD l = CnfAddDistributionParticipant(CNF_NO_LIST, kA + i);
      EXPECT_TRUE(seen.insert(l).second);
      EXPECT_LT(l, SMP_EVERY_MEMBER);
      EXPECT_EQ(CnfRemoveDistributionParticipant(l, CNF_EVERY_MEMBER), CNF_NO_LIST);
      EXPECT_EQ(CnfDistributionParticipantCount(l), 0);
    }
  });
}

TEST(DistributionListTest, ReleasingTheLastHolderDestroysTheList) {
  InTask([] {
    DWORD a = CnfAddDistributionParticipant(CNF_NO_LIST, kA);
    // The result is dropped because it is the same handle as a; the call only raises the count to
    // 2.
    CnfAddDistributionParticipant(CNF_NO_LIST, kA);
    // CNF_EVERY_MEMBER gives up one holder's reference. CNF_NO_LIST comes back even while another
    // holder keeps the list alive.
    EXPECT_EQ(CnfRemoveDistributionParticipant(a, CNF_EVERY_MEMBER), CNF_NO_LIST);
    EXPECT_EQ(CnfDistributionParticipantCount(a), 1);
    CnfRemoveDistributionParticipant(a, CNF_EVERY_MEMBER);
    EXPECT_EQ(CnfDistributionParticipantCount(a), 0);
    EXPECT_EQ(TheDistributionListMgr().count(), 0);
  });
}

TEST(DistributionListTest, ATransportListInTheDirectDestinationIsKilledOnChange) {
  chanmuxtest::Network net;
  InTask([&] {
    ASSERT_TRUE(net.Attach(7));
    // kA now names a transport list of member 7. Added to the empty list l, it becomes the direct
    // destination, and adding kB ends that, which kills the transport list exactly once.
    net.AddTransportList(7, kA);
    DistributionList l;
    l.add_participant(kA);
    l.add_participant(kB);
    EXPECT_EQ(net.KilledTransportLists(7), std::vector<DWORD>{kA});
    EXPECT_TRUE(net.Misuses(7).empty());
  });
}

}  // namespace
