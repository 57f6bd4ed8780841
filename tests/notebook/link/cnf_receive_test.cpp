// Receiving: checks of peer packets, batches and fragments delivered from
// the heartbeat, the gate, held-back events and activity events.
#include <gtest/gtest.h>

#include "notebook/link/cnf.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/gmem.h"
#include "platform/user/message.h"
#include "tests/notebook/link/cnftest.h"

using namespace cnftest;

namespace {

constexpr DWORD kSelf = 1;
constexpr DWORD kPeer = 2;

class CnfReceive : public ::testing::Test {
 protected:
  // Runs body as member 1 in a conference with member 2; the join events
  // are delivered and cleared from the log first.
  void InConference(const std::function<void()>& body) {
    ParkedMember peer(net, kPeer);
    kernel::RunAsTask([&] {
      StartMember(net, kSelf, "CNFRECV");
      net.Join(kSelf);
      net.Join(kPeer);
      CnfHeartbeat();
      ASSERT_EQ(LinkEvents().size(), 3u);
      EXPECT_EQ(LinkEvents()[0], (Event{1, CNF_EVENT_JOINED, 0, kPeer, 0, {}}));
      TheLog().events.clear();
      body();
      CnfExit();
    });
  }
  static void Receive(std::vector<BYTE> packet, DWORD source = kPeer) {
    RECEIVE_CALLBACK(packet.data(), static_cast<WORD>(packet.size()), source, 2);
  }

  kernel::ManualClock clock{5000};
  kernel::ScopedClock useClock{clock};
  chanmuxtest::Network net;
};

TEST_F(CnfReceive, BatchEntriesArriveAsSeparateEventsOnTheNextHeartbeat) {
  InConference([&] {
    const std::vector<std::vector<BYTE>> messages{Pattern(3, 1), Pattern(200, 2), Pattern(1, 3)};
    net.SetDeliverOnHeartbeat(kSelf, false);
    net.InjectPacket(kSelf, kPeer, 2, Packet('P', 6, 1, 2, BatchPayload(messages)));
    ASSERT_EQ(net.Deliver(kSelf), 1);
    EXPECT_TRUE(TheLog().events.empty());  // never inside the transport's call
    CnfHeartbeat();
    const auto data = DataEvents();
    ASSERT_EQ(data.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(data[i].id, 6);
      EXPECT_EQ(data[i].source, kPeer);
      EXPECT_EQ(data[i].bytes, messages[i]);
    }
  });
}

TEST_F(CnfReceive, FragmentsReassemble) {
  InConference([&] {
    const auto m = Pattern(1200);
    Receive(Packet('C', 2, 0xFF, 1, {m.begin(), m.begin() + 506}));
    // Another sender's fragments on the same priority stay apart.
    Receive(Packet('C', 2, 0xFF, 1, Pattern(506, 9)), 3);
    Receive(Packet('C', 2, 0xFF, 1, {m.begin() + 506, m.begin() + 1012}));
    CnfHeartbeat();
    EXPECT_TRUE(DataEvents().empty());
    Receive(Packet('C', 2, 1, 1, {m.begin() + 1012, m.end()}));
    CnfHeartbeat();
    ASSERT_EQ(DataEvents().size(), 1u);
    EXPECT_EQ(DataEvents()[0].bytes, m);
    EXPECT_EQ(DataEvents()[0].id, 2);
  });
}

TEST_F(CnfReceive, MalformedPacketsAreDropped) {
  const auto ok = Packet('C', 6, 1, 0, Pattern(10));
  auto withByte = [&](std::size_t at, BYTE v) {
    auto p = ok;
    p[at] = v;
    return p;
  };
  const std::vector<std::vector<BYTE>> bad{
      {},
      {'C', 6, 1, 0, 0},                      // shorter than the header
      withByte(0, 'X'),                       // kind
      withByte(1, 8),                         // subsystem id
      withByte(1, 3),                         // not registered
      withByte(2, 2),                         // fragment flag
      withByte(3, 4),                         // priority
      withByte(4, 11),                        // length says more than came
      withByte(4, 9),                         // and less
      Packet('P', 6, 1, 0, {5, 0, 1, 2, 3}),  // entry runs past the payload
      Packet('P', 6, 1, 0, {2, 0, 1, 2}),     // no terminator
      Packet('P', 6, 1, 0, {1, 0, 7}),        // pad byte missing
      Packet('P', 6, 0xFF, 0, BatchPayload({Pattern(4)})),  // a batch is never a fragment
  };
  InConference([&] {
    for (const auto& p : bad) {
      std::vector<BYTE> copy = p;
      RECEIVE_CALLBACK(copy.empty() ? nullptr : copy.data(), static_cast<WORD>(copy.size()), kPeer, 2);
    }
    CnfHeartbeat();
    EXPECT_TRUE(DataEvents().empty());
    Receive(ok);
    CnfHeartbeat();
    ASSERT_EQ(DataEvents().size(), 1u);
    EXPECT_EQ(DataEvents()[0].bytes, Pattern(10));
  });
}

TEST_F(CnfReceive, UnfinishedFragmentsAreDroppedWhenTheSenderMovesOn) {
  InConference([&] {
    const auto tail = Pattern(10, 5);
    // A batch from the same sender on the same priority starts new messages.
    Receive(Packet('C', 6, 0xFF, 2, Pattern(506)));
    Receive(Packet('P', 6, 1, 2, BatchPayload({Pattern(4)})));
    Receive(Packet('C', 6, 1, 2, tail));
    // A sender that leaves never finishes.
    Receive(Packet('C', 6, 0xFF, 3, Pattern(506)));
    CONF_CALLBACK(SMP_MEMBER_LEFT, kPeer);
    Receive(Packet('C', 6, 1, 3, tail));
    CnfHeartbeat();
    const auto data = DataEvents();
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].bytes, Pattern(4));
    EXPECT_EQ(data[1].bytes, tail);
    EXPECT_EQ(data[2].bytes, tail);
  });
}

// Delivers n bytes as fragments of 506 on one priority; unless finish is
// false the last ends the message.
void SendFragmented(std::size_t n, BYTE id, BYTE priority, DWORD source = 2, bool finish = true) {
  const auto piece = Pattern(506);
  for (std::size_t left = n; left > 0;) {
    const std::size_t k = std::min<std::size_t>(left, 506);
    left -= k;
    auto p = Packet('C', id, left == 0 && finish ? 1 : 0xFF, priority, {piece.begin(), piece.begin() + k});
    RECEIVE_CALLBACK(p.data(), static_cast<WORD>(p.size()), source, 2);
  }
}

TEST_F(CnfReceive, AMessageOverTheCeilingIsDroppedWhole) {
  InConference([&] {
    // Every fragment of it goes, its last one too; the next message is whole.
    SendFragmented(20000003, 6, 0);
    Receive(Packet('C', 6, 1, 0, Pattern(7)));
    SendFragmented(CNF_MAX_MESSAGE, 6, 0);
    CnfHeartbeat();
    const auto data = DataEvents();
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].bytes, Pattern(7));
    EXPECT_EQ(data[1].bytes.size(), CNF_MAX_MESSAGE);
  });
}

TEST_F(CnfReceive, AMessageWithoutMemoryIsDroppedWhole) {
  InConference([&] {
    Receive(Packet('C', 6, 0xFF, 1, Pattern(506)));
    const auto limit = kernel::GlobalMemoryLimit();
    kernel::SetGlobalMemoryLimit(kernel::GlobalMemoryInUse());
    Receive(Packet('C', 6, 0xFF, 1, Pattern(506)));
    kernel::SetGlobalMemoryLimit(limit);
    Receive(Packet('C', 6, 0xFF, 1, Pattern(506)));
    Receive(Packet('C', 6, 1, 1, Pattern(5)));
    Receive(Packet('C', 6, 1, 1, Pattern(9)));
    CnfHeartbeat();
    ASSERT_EQ(DataEvents().size(), 1u);
    EXPECT_EQ(DataEvents()[0].bytes, Pattern(9));
  });
}

TEST_F(CnfReceive, OneSenderPinsAtMostTwoLargestMessages) {
  InConference([&] {
    // Unfinished messages on every subsystem and priority: past the bound
    // the message whose fragment would cross it is dropped whole, while
    // another sender is not held back.
    const auto before = kernel::GlobalMemoryInUse();
    for (BYTE id : {1, 2, 6}) {
      for (BYTE priority = 0; priority < 4; ++priority) {
        SendFragmented(CNF_MAX_MESSAGE - 506, id, priority, kPeer, false);
      }
    }
    EXPECT_LT(kernel::GlobalMemoryInUse() - before, 2u * CNF_MAX_MESSAGE + 8 * 1024 * 1024);
    SendFragmented(1000, 6, 0, 3);
    CnfHeartbeat();
    ASSERT_EQ(DataEvents().size(), 1u);
    EXPECT_EQ(DataEvents()[0].source, 3u);
  });
}

TEST_F(CnfReceive, DataBeforeAJoinIsDiscarded) {
  ParkedMember peer(net, kPeer);
  kernel::RunAsTask([&] {
    StartMember(net, kSelf, "CNFGATE");
    Receive(Packet('C', 6, 1, 0, Pattern(10)));
    Receive(Packet('C', 6, 0xFF, 0, Pattern(506)));
    net.Join(kSelf);
    net.Join(kPeer);
    CnfHeartbeat();
    EXPECT_EQ(LinkEvents().size(), 3u);  // the joins only
    Receive(Packet('C', 6, 1, 0, Pattern(10)));
    CnfHeartbeat();
    ASSERT_EQ(DataEvents().size(), 1u);
    EXPECT_EQ(DataEvents()[0].bytes, Pattern(10));
    // The last partner's departure is reported: the transport still counts
    // the leaver while it tells of it.
    net.Leave(kPeer);
    TheLog().events.clear();
    CnfHeartbeat();
    ASSERT_EQ(LinkEvents().size(), 3u);
    EXPECT_EQ(LinkEvents()[0].event, CNF_EVENT_LEFT);
    EXPECT_EQ(LinkEvents()[0].value, kPeer);
    // A member-left while the transport counts one member raises nothing.
    net.InjectConfEvent(kSelf, SMP_MEMBER_LEFT, kPeer);
    TheLog().events.clear();
    CnfHeartbeat();
    EXPECT_TRUE(LinkEvents().empty());
    CnfExit();
  });
}

TEST_F(CnfReceive, FreeBuffAnswers) {
  InConference([&] {
    TheLog().freeOnData = false;
    Receive(Packet('P', 6, 1, 0, BatchPayload({Pattern(4), Pattern(5)})));
    CnfHeartbeat();
    ASSERT_EQ(DataEvents().size(), 2u);
    auto* first = reinterpret_cast<CnfReceiveRecord*>(DataEvents()[0].value);
    auto* second = reinterpret_cast<CnfReceiveRecord*>(DataEvents()[1].value);
    EXPECT_EQ(second->length, 5u);
    // A received message passed on to CnfSend stays the caller's.
    net.SetClearToSend(kSelf, 0, false);
    EXPECT_EQ(CnfSend(kPeer, first->data, 4, 6, 0, 0), CNF_OK);  // dropped
    BYTE* data = first->data;
    EXPECT_EQ(CnfFreeBuff(3, first), CNF_NO_SUBSYSTEM);
    EXPECT_EQ(CnfFreeBuff(1, data), CNF_FREED);
    EXPECT_EQ(CnfFreeBuff(1, data), 0);
    EXPECT_EQ(CnfFreeBuff(6, second), CNF_FREED);
    EXPECT_EQ(CnfFreeBuff(6, second), 0);
  });
}

TEST_F(CnfReceive, CriticalSectionHoldsEventsBackUntilTheHeartbeat) {
  InConference([&] {
    ASSERT_EQ(CnfEnterCriticalSection(2), CNF_OK);
    ASSERT_EQ(CnfEnterCriticalSection(6), CNF_OK);  // one counter, nested
    Receive(Packet('P', 6, 1, 0, BatchPayload({Pattern(4), Pattern(5)})));
    Receive(Packet('C', 2, 1, 0, Pattern(6)));
    CnfHeartbeat();
    EXPECT_TRUE(LinkEvents().empty());
    WORD event = 9, word = 9;
    CNFVALUE value = 0;
    ASSERT_EQ(CnfMessageSearch(6, 1, &event, &word, &value), 1);
    EXPECT_EQ(event, CNF_EVENT_DATA);
    EXPECT_EQ(reinterpret_cast<CnfReceiveRecord*>(value)->length, 4u);
    ASSERT_EQ(CnfMessageSearch(6, 0, &event, &word, &value), 1);
    EXPECT_EQ(reinterpret_cast<CnfReceiveRecord*>(value)->length, 5u);
    EXPECT_EQ(CnfMessageSearch(6, 0, &event, &word, &value), 0);
    EXPECT_EQ(CnfLeaveCriticalSection(6), CNF_OK);
    EXPECT_EQ(CnfLeaveCriticalSection(2), CNF_OK);
    EXPECT_TRUE(LinkEvents().empty());  // leaving does not deliver
    EXPECT_EQ(CnfLeaveCriticalSection(2), CNF_CRITICAL_SECTION);
    CnfHeartbeat();
    const auto data = DataEvents();
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].bytes, Pattern(4));
    EXPECT_EQ(data[1].bytes, Pattern(5));
    EXPECT_EQ(data[2].id, 2);
  });
}

// A message that a caller found held back (CnfMessageSearch) and freed is
// not delivered afterwards: its event would carry a freed record.
TEST_F(CnfReceive, AHeldMessageFreedBeforeItsEventIsNotDelivered) {
  InConference([&] {
    ASSERT_EQ(CnfEnterCriticalSection(6), CNF_OK);
    Receive(Packet('P', 6, 1, 0, BatchPayload({Pattern(4), Pattern(5), Pattern(6)})));
    WORD event = 0, word = 0;
    CNFVALUE value = 0;
    ASSERT_EQ(CnfMessageSearch(6, 1, &event, &word, &value), 1);
    ASSERT_EQ(CnfMessageSearch(6, 0, &event, &word, &value), 1);
    EXPECT_EQ(CnfFreeBuff(6, reinterpret_cast<const void*>(value)), CNF_FREED);
    EXPECT_EQ(CnfLeaveCriticalSection(6), CNF_OK);
    CnfHeartbeat();
    const auto data = DataEvents();
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].bytes, Pattern(4));
    EXPECT_EQ(data[1].bytes, Pattern(6));
  });
}

TEST_F(CnfReceive, EventsPostedByACallbackFollowThoseWaiting) {
  InConference([&] {
    TheLog().onEvent = [&](const Event& e) {
      if (e.bytes == Pattern(4)) Receive(Packet('C', 6, 1, 0, Pattern(9)));
    };
    Receive(Packet('P', 6, 1, 0, BatchPayload({Pattern(4), Pattern(5)})));
    CnfHeartbeat();
    const auto data = DataEvents();
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[1].bytes, Pattern(5));
    EXPECT_EQ(data[2].bytes, Pattern(9));
  });
}

TEST_F(CnfReceive, ActivityEventsGoToSubsystemOne) {
  InConference([&] {
    clock.Advance(1000);
    Receive(Packet('C', 6, 1, 0, Pattern(6)));
    CnfHeartbeat();
    std::vector<Event> activity;
    for (const Event& e : TheLog().events) {
      if (e.event == CNF_EVENT_ACTIVITY) activity.push_back(e);
    }
    // The idle send indicator says 0, the receive indicator turned on.
    const std::vector<Event> busy{{1, CNF_EVENT_ACTIVITY, 0, 0, 0, {}},
                                  {1, CNF_EVENT_ACTIVITY, 1, 1, 0, {}}};
    EXPECT_EQ(activity, busy);
    // After 400 ms without traffic, every heartbeat reports 0.
    clock.Advance(401);
    for (int i = 0; i < 2; ++i) {
      TheLog().events.clear();
      CnfHeartbeat();
      const std::vector<Event> idle{{1, CNF_EVENT_ACTIVITY, 0, 0, 0, {}},
                                    {1, CNF_EVENT_ACTIVITY, 1, 0, 0, {}}};
      EXPECT_EQ(TheLog().events, idle);
      clock.Advance(50);
    }
  });
}

TEST_F(CnfReceive, ResetFreesReceivedMessagesAndClosesTheGate) {
  InConference([&] {
    TheLog().freeOnData = false;
    Receive(Packet('C', 6, 1, 0, Pattern(6)));
    CnfHeartbeat();
    ASSERT_EQ(DataEvents().size(), 1u);
    const auto* record = reinterpret_cast<CnfReceiveRecord*>(DataEvents()[0].value);
    CnfReset();
    EXPECT_EQ(CnfFreeBuff(6, record), 0);
    TheLog().events.clear();
    Receive(Packet('C', 6, 1, 0, Pattern(6)));
    CnfHeartbeat();
    EXPECT_TRUE(DataEvents().empty());
  });
}

}  // namespace

namespace {

TEST(CnfRelay, APacketDeliveredOnAnotherThreadIsHandledInTheMembersTask) {
  kernel::ManualClock clock(100);
  kernel::ScopedClock useClock(clock);
  chanmuxtest::Network net;
  ParkedMember peer(net, kPeer);
  std::promise<void> ready;
  std::atomic<bool> done{false};
  kernel::TaskThread member([&] {
    StartMember(net, kSelf, "CNFRELAY");
    net.Join(kSelf);
    net.Join(kPeer);
    CnfHeartbeat();
    net.SetDeliverOnHeartbeat(kSelf, false);
    net.InjectPacket(kSelf, kPeer, 2, Packet('C', 6, 1, 0, Pattern(20)));
    ready.set_value();
    for (int i = 0; i < 1000000 && DataEvents().empty(); ++i) {
      Yield();  // runs the relayed call
      CnfHeartbeat();
    }
    ASSERT_EQ(DataEvents().size(), 1u);
    EXPECT_EQ(DataEvents()[0].bytes, Pattern(20));
    done = true;
    CnfExit();
  });
  ready.get_future().wait();
  // The transport calls back on this thread, which is not the member's task.
  // (It may also deliver what the member queues while it shuts down.)
  EXPECT_GE(net.Deliver(kSelf), 1);
  member.Join();
  EXPECT_TRUE(done);
}

}  // namespace
