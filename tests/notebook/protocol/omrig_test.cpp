// Messages of both families between two PCs through the channel library on
// the transport double.
#include <gtest/gtest.h>

#include "notebook/link/cnf.h"
#include "notebook/model/annot.h"
#include "notebook/link/distlist.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "platform/chanmux/chanmux.h"
#include "tests/notebook/protocol/omrig.h"

using namespace omrig;
using namespace omtest;

namespace {

// Phase 0 at the maker: phase 1 for the receiver, which finishes.
int relayStep(CTestOmMessage& m) {
  m.SetPhase(m.GetPhase() == 0 ? 1 : kMsgFinished);
  return 1;
}

// Checks what the other tests lean on: the same participant order on both PCs, A as arbitrator,
// and one shared meeting.
TEST_F(EstablishedConference, TheFixtureHoldsTogether) {
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    EXPECT_EQ(om.LocalParticipantIndex(), 0);
    EXPECT_TRUE(om.GetLocalParticipant()->IsArbitrator());
    EXPECT_EQ(om.ParticipantAt(1)->GetId(), Rig::kB);
    EXPECT_TRUE(CnfIsDistributionParticipant(OmBroadcastListId(), Rig::kB));
  });
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    EXPECT_EQ(om.LocalParticipantIndex(), 1);
    EXPECT_EQ(om.GetArbitrator(), om.ParticipantAt(0));
    EXPECT_FALSE(om.GetLocalParticipant()->IsArbitrator());
    EXPECT_EQ(om.PageCount(FALSE), 1);
  });
  // The ids are returned by value, so the comparison on the test's thread touches no object that
  // belongs to a PC.
  const auto idA = rig.a.Run([this] { return *rig.a.om()->GetMeeting(FALSE)->GetId(); });
  const auto idB = rig.b.Run([this] { return *rig.b.om()->GetMeeting(FALSE)->GetId(); });
  // Equal because B's meeting was restored from A's bytes, id included.
  EXPECT_TRUE(idA.isEqual(&idB));
}

TEST_F(EstablishedConference, ObjectManagerMessagesTravelBothWays) {
  for (Pc* from : {&rig.a, &rig.b}) {
    Pc* to = from == &rig.a ? &rig.b : &rig.a;
    to->Run([] {
      // Counters and step belong to the task that reads them, so the receiver needs its own step
      // set and its own list cleared.
      TheCounters().steps.clear();
      TheOmStep() = relayStep;
    });
    from->Run([from] {
      TheOmStep() = relayStep;
      CCOMMESSAGE* m = new CTestOmMessage(from->om(), 0xCAFE, 7);
      // The index is read from the sender, so the same code serves A with 0 and B with 1.
      m->SetSenderIndex(from->om()->LocalParticipantIndex());
      EXPECT_EQ(OmExecuteMessage(&m), 1);
      // OmExecuteMessage took the message over and cleared the caller's pointer; the test must not
      // delete it.
      EXPECT_EQ(m, nullptr);
    });
    ASSERT_TRUE(rig.Settle());
    // The steps list holds the phase in which each step ran. The maker's phase 0 is in the maker's
    // list, so 1 is all the receiver has.
    EXPECT_EQ(to->Run([] { return TheCounters().steps; }), std::vector<int>{1});
    // No test message is left alive on the receiver once its step has finished.
    EXPECT_EQ(to->Run([] { return TheCounters().live; }), 0);
  }
}

// A reply goes to the sender's link id, found by its sender index.
TEST_F(EstablishedConference, KeepDestinationZeroRepliesToTheSender) {
  for (Pc* pc : {&rig.a, &rig.b}) {
    pc->Run([] {
      TheCounters().steps.clear();
      TheOmStep() = [](CTestOmMessage& m) {
        // Three steps in all: 0 becomes 1, 1 becomes 2, and 2 finishes.
        m.SetPhase(m.GetPhase() < 2 ? m.GetPhase() + 1 : kMsgFinished);
        return 1;
      };
    });
  }
  rig.b.Run([this] {
    CCOMMESSAGE* m = new CTestOmMessage(rig.b.om());
    // B's index in the shared participant order. A looks it up to find link id 2 for the reply.
    m->SetSenderIndex(1);
    m->SetKeepDestination(0);
    // Addresses the first trip alone; with the keep flag at 0, A's reply is addressed through the
    // sender index instead.
    m->SetDestination(Rig::kA);
    EXPECT_EQ(OmExecuteMessage(&m), 1);
  });
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.a.Run([] { return TheCounters().steps; }), std::vector<int>{1});
  // B runs phase 0 and sends, A runs phase 1 and replies, B runs phase 2 and ends it: A logs 1, B
  // logs 0 and 2.
  EXPECT_EQ(rig.b.Run([] { return TheCounters().steps; }), (std::vector<int>{0, 2}));
}

TEST_F(EstablishedConference, InterfaceMessagesTravelBothWays) {
  for (Pc* from : {&rig.a, &rig.b}) {
    Pc* to = from == &rig.a ? &rig.b : &rig.a;
    to->Run([] { TheCounters().steps.clear(); });
    from->Run([from] {
      CCHIMESSAGE* m = new CTestHiMessage(from->notices().hwnd(), from->om(), 0x5A);
      // The step finishes it at once: send it as a made message does.
      m->Send();
      // Send leaves the message with its maker, unlike an execute call, so it is deleted here.
      delete m;
    });
    ASSERT_TRUE(rig.Settle());
    // The phase is still 0 on arrival because the sender did not execute the message, so the first
    // step runs at the receiver.
    EXPECT_EQ(to->Run([] { return TheCounters().steps; }), std::vector<int>{0});
  }
}

// What the program keeps once is each PC's own.
TEST_F(EstablishedConference, EachPcHasItsOwnStoreAndObjectManager) {
  rig.a.Run([] {
    auto* a = new CCANNOTATION();
    // Discarding hands back the same pointer and keeps the object in the store of A's task, which
    // the count of 1 shows; B's store stays at 0.
    EXPECT_EQ(OmDiscardObject(a), a);
    EXPECT_EQ(OmObjectStoreCount(), 1u);
  });
  rig.b.Run([this] {
    EXPECT_EQ(OmObjectStoreCount(), 0u);
    EXPECT_EQ(OmGetObjectManager(), rig.b.om());
  });
  EXPECT_NE(rig.a.Run([] { return OmBroadcastListId(); }), kOmNoDestination);
}

TEST_F(EstablishedConference, FreshIdsOfTheTwoPcsDiffer) {
  auto draw = [](Pc& pc) {
    return pc.Run([] {
      std::vector<std::pair<DWORD, DWORD>> ids;
      for (int i = 0; i < 16; ++i) {
        // The cast gives the null pointer a type, which selects the constructor that takes a
        // dictionary.
        CCOBJECTID id(static_cast<const RWHashDictionary*>(nullptr));
        ids.emplace_back(id.GetTime(), id.GetRandom());
      }
      return ids;
    });
  };
  const auto a = draw(rig.a);
  const auto b = draw(rig.b);
  // Time and random parts are compared as a pair. One clock serves both PCs, so equal times are
  // possible and do not count as a clash by themselves.
  for (const auto& x : a) EXPECT_EQ(std::count(b.begin(), b.end(), x), 0);
}

// While B runs its deferred list, a join that arrives waits until the run
// is over.
TEST_F(EstablishedConference, TheDeferredListRunsInsideTheLinkCriticalSection) {
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    std::vector<std::string> log;
    TheOmStep() = [this, &log](CTestOmMessage& m) {
      // The join is put in and a heartbeat run while the step is still inside RunPendingMessages,
      // which is when it must not be taken.
      rig.net.InjectConfEvent(Rig::kB, SMP_MEMBER_JOINED, 7);
      CnfHeartbeat();
      log.push_back("step joined=" + std::to_string(OmJoinedCount()));
      m.SetPhase(kMsgFinished);
      return 1;
    };
    ASSERT_TRUE(om.DeferMessage(new CTestOmMessage(&om)));
    om.RunPendingMessages();
    log.push_back("after run joined=" + std::to_string(OmJoinedCount()));
    CnfHeartbeat();
    log.push_back("after heartbeat joined=" + std::to_string(OmJoinedCount()));
    // The count starts at 1 from the fixture. The heartbeat inside the step leaves it there, so
    // does the end of the run, and the next heartbeat takes the waiting join and makes it 2.
    EXPECT_EQ(log, (std::vector<std::string>{"step joined=1", "after run joined=1", "after heartbeat joined=2"}));
    EXPECT_EQ(om.DeferredCount(), 0u);
  });
}

// A received message that moves B's current public page makes B's own
// position follow.
TEST_F(EstablishedConference, AReceivedMessageThatMovesTheCurrentPageMovesTheLocalPosition) {
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCMEETING* m = om.GetMeeting(FALSE);
    // The copied meeting has one page, so a second is added to give the step somewhere to move.
    m->AddPageWithId(new CCPAGE(), new CCOBJECTID(m->GetPageDictionary()), nullptr);
    // Called for its effect: fetching a page makes it the current one, here page 0 as the starting
    // point.
    m->GetPage(0);
    om.SetLocalPageIndex(0, 2);
    TheOmStep() = [m](CTestOmMessage& msg) {
      // Moves the current page from 0 to 1 while the received message is being executed; B's
      // participant is not touched here.
      m->GetPage(1);
      msg.SetPhase(kMsgFinished);
      return 1;
    };
  });
  rig.a.Run([this] {
    // A needs a step that raises the phase and so sends the message on to B, where the page is
    // moved.
    TheOmStep() = relayStep;
    CCOMMESSAGE* m = new CTestOmMessage(rig.a.om());
    OmExecuteMessage(&m);
  });
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.b.Run([this] { return rig.b.local()->GetCurrentPage(); }), 1);
}

// Messages made while no arbitrator was known go to the arbitrator once it
// is known.
TEST_F(EstablishedConference, TheArbitratorWaitListGoesToTheArbitrator) {
  rig.a.Run([] {
    TheCounters().steps.clear();
    TheOmStep() = relayStep;
  });
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    for (int i = 0; i < 2; ++i) {
      auto* m = new CTestOmMessage(&om);
      // Stands for a message whose first step B has already done. At A relayStep then finishes it;
      // with phase 0 it would only be raised to 1.
      m->SetPhase(1);
      ASSERT_TRUE(om.AppendToArbitratorWaitList(m));
    }
    om.SendArbitratorWaitList();
    EXPECT_EQ(om.ArbitratorWaitCount(), 0u);
  });
  ASSERT_TRUE(rig.Settle());
  // One step in phase 1 for each of the two queued messages.
  EXPECT_EQ(rig.a.Run([] { return TheCounters().steps; }), (std::vector<int>{1, 1}));
  // Sending the list also disposes of B's messages, so nothing is left for the test to delete.
  EXPECT_EQ(rig.b.Run([] { return TheCounters().live; }), 0);
}

// ---------------------------------------------------------------- refusals

// Nothing is sent on link subsystem 2: data that arrives there goes back.
TEST_F(EstablishedConference, DataOnTheEventSubsystemIsReturnedAtOnce) {
  rig.b.Run([] {
    // The callback in place is removed first so that the wrapper can be registered for the same
    // subsystem.
    ASSERT_EQ(CnfUnregisterSubsystem(2), CNF_OK);
    ASSERT_EQ(CnfRegisterSubsystem(2, [](WORD event, WORD word, CNFVALUE value) {
                OmLinkEventCallback(event, word, value);
                if (event == CNF_EVENT_DATA) {
                  // Frees the buffer again after the real callback. The result logged is 0 when
                  // that callback had already returned it.
                  TheCounters().steps.push_back(CnfFreeBuff(2, reinterpret_cast<const void*>(value)));
                }
              }),
              CNF_OK);
    TheCounters().steps.clear();
  });
  rig.a.Run([] {
    const BYTE bytes[3] = {1, 2, 3};
    // The fourth argument is the subsystem. The three bytes go out raw, with no message object
    // around them.
    ASSERT_EQ(CnfSend(Rig::kB, bytes, 3, 2, 2, 1), CNF_OK);
  });
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.b.Run([] { return TheCounters().steps; }), std::vector<int>{0});
}

TEST_F(EstablishedConference, AMessageToATransportListIsDroppedNotFatal) {
  rig.net.AddTransportList(Rig::kA, 0x00ABCDEF);
  rig.a.Run([this] {
    // The capture covers the whole process, not one task, so captures must not overlap.
    testing::internal::CaptureStderr();
    CTestOmMessage m(rig.a.om());
    m.SetDestination(0x00ABCDEF);
    // Fatal errors throw in this rig and would come out of Run as an exception; the test passes
    // because Send writes a line and returns.
    m.Send();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not sent"), std::string::npos);
  });
}

TEST_F(EstablishedConference, AReplyToAnUnknownSenderIndexIsDropped) {
  rig.a.Run([this] {
    TheCounters().steps.clear();
    CCOMMESSAGE* m = new CTestOmMessage(rig.a.om());
    m->SetPhase(1);
    // The participants are numbered 0 and 1, so 5 belongs to nobody.
    m->SetSenderIndex(5);
    // Makes the destination depend on the sender index, which turns an unknown index into a
    // message that cannot be answered.
    m->SetKeepDestination(0);
    const auto bytes = m->ToBytes();
    delete m;
    testing::internal::CaptureStderr();
    // The bytes are restored directly, as if they had come from B, with no trip over the network.
    EXPECT_EQ(CCMESSAGE::RestoreFromBuffer(bytes.data(), static_cast<DWORD>(bytes.size()), Rig::kB,
                                           rig.a.om(), kOmMessageSubsystem),
              nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("sender"), std::string::npos);
    // The message is refused while being restored, before a step could run.
    EXPECT_TRUE(TheCounters().steps.empty());
  });
}

// Bad buffers from the other PC are dropped and their buffers go back to
// the channel library; nothing changes.
TEST_F(EstablishedConference, BadReceivedBuffersAreDroppedAndReturned) {
  const std::vector<std::vector<BYTE>> bad = {
      {},
      {0x65, 0x73, 0x01, 0x01, 0x02, 0x02, 0x04, 0x02, 0x02, 0x3A, 0x99, 0x79, 0x7B, 0x7D},
      {0x01, 0x02, 0x03},
      // A collectable that is no object-manager message (an interface one).
      CTestHiMessage(nullptr, nullptr, 1).ToBytes(),
  };
  rig.b.Run([] {
    // Wraps the object manager's callback to see that each buffer went back.
    ASSERT_EQ(CnfUnregisterSubsystem(6), CNF_OK);
    ASSERT_EQ(CnfRegisterSubsystem(6, [](WORD event, WORD word, CNFVALUE value) {
                // The real callback runs first. The wrapper captures nothing and reports through
                // the counters of B's task.
                OmMessageCallback(event, word, value);
                if (event == CNF_EVENT_DATA) {
                  TheCounters().steps.push_back(CnfFreeBuff(6, reinterpret_cast<const void*>(value)));
                }
              }),
              CNF_OK);
    TheCounters().steps.clear();
  });
  rig.a.Run([&bad] {
    for (const auto& bytes : bad) {
      // Sent through the channel library rather than a message class, so the bytes arrive as
      // listed.
      ASSERT_EQ(CnfSend(Rig::kB, bytes.data(), static_cast<DWORD>(bytes.size()), 6, 2, 1), CNF_OK);
    }
  });
  // Starts before Settle, since B takes the buffers in its heartbeats there, and that is when the
  // lines are written.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(rig.Settle());
  const std::string err = testing::internal::GetCapturedStderr();
  // Each buffer had gone back already (a second free finds nothing).
  EXPECT_EQ(rig.b.Run([] { return TheCounters().steps; }), std::vector<int>(bad.size(), 0));
  EXPECT_NE(err.find("dropped"), std::string::npos);
  EXPECT_EQ(rig.b.Run([this] { return rig.b.om()->PageCount(FALSE); }), 1);
}

// ---------------------------------------------------------------- leaves

// With a third member in the conference, one leave is no end of the
// conference; the second is.
TEST(OmLinkEvents, TheConferenceEndsWithTheLastLeave) {
  Rig rig;
  const DWORD kC = 3;
  std::promise<void> release;
  std::promise<bool> attached;
  // Keeps a task alive for C: it attaches, then sleeps on the promise until the test has made its
  // last check.
  kernel::TaskThread parked([&] {
    attached.set_value(rig.net.Attach(kC));
    release.get_future().wait();
  });
  // Waits for the attachment, which happens on the other thread, before C may join.
  ASSERT_TRUE(attached.get_future().get());
  rig.a.StartObjectManager();
  for (DWORD id : {Rig::kA, Rig::kB, kC}) ASSERT_TRUE(rig.net.Join(id));
  ASSERT_TRUE(rig.Settle());
  // Gathers the joined count, the active flag and the posted participant notices of codes 0 and 1.
  // It pumps first, because posted notices are not recorded until they are dispatched.
  auto state = [&] {
    return rig.a.Run([&] {
      rig.a.notices().Pump();
      return std::make_tuple(OmJoinedCount(), rig.a.om()->IsConferenceActive(),
                             rig.a.notices().Count(OM_PARTICIPANT, 0, true),
                             rig.a.notices().Count(OM_PARTICIPANT, 1, true));
    });
  };
  // Three members joined, but A does not count itself: 2 joined and two notices of code 1.
  EXPECT_EQ(state(), std::make_tuple(std::int16_t{2}, WORD{1}, 0, 2));
  // B and C run no object manager: A holds them merged, as their records
  // would have made them, so that one leave leaves the broadcast list a
  // member.
  rig.a.Run([&] {
    CObjectManager& om = *rig.a.om();
    for (DWORD id : {Rig::kB, kC}) {
      CCPARTICIPANT* p = om.FindParticipantById(id);
      ASSERT_NE(p, nullptr);
      auto* merged = new CCPARTICIPANT(CCPERSON("Peer", ""), CCPARTICIPANT::kPresent | CCPARTICIPANT::kMerged);
      merged->SetId(id);
      om.ReplaceParticipantAt(om.ParticipantIndex(p), merged, FALSE);
      EXPECT_EQ(om.AddToDistribution(id), 0);
    }
  });
  ASSERT_TRUE(rig.net.Leave(kC));
  ASSERT_TRUE(rig.Settle());
  // C's leave lowers the count to 1; the conference stays active and no notice of code 0 is
  // posted.
  EXPECT_EQ(state(), std::make_tuple(std::int16_t{1}, WORD{1}, 0, 2));
  ASSERT_TRUE(rig.net.Leave(Rig::kB));
  ASSERT_TRUE(rig.Settle());
  // B's leave brings the count to 0, which clears the active flag and posts the single notice of
  // code 0.
  EXPECT_EQ(state(), std::make_tuple(std::int16_t{0}, WORD{0}, 1, 2));
  // Must come before Join, which would otherwise wait for a thread that is still asleep.
  release.set_value();
  parked.Join();
}

}  // namespace
