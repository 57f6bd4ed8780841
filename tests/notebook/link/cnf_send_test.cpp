// Sending: packet bytes of batches and fragments, queues under flow
// control, drop rules and result codes.
#include <gtest/gtest.h>

#include "notebook/link/cnf.h"
#include "notebook/link/distlist.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/gmem.h"
#include "tests/notebook/link/cnftest.h"

using namespace cnftest;
using chanmuxtest::SentPacket;

namespace {

constexpr DWORD kSelf = 1;
constexpr DWORD kPeer = 2;

// The fixture has the same name as the library function, so inside its tests a plain CnfSend means
// the class. Calls to the function therefore need the leading ::.
class CnfSend : public ::testing::Test {
 protected:
  // Runs body as member 1 with subsystems 1, 2 and 6.
  void AsMember(const std::function<void()>& body) {
    // Each call runs a fresh task that attaches as member 1 and exits again, which lets a test
    // call this once per case and compare the whole list of sent packets each time.
    kernel::RunAsTask([&] {
      StartMember(net, kSelf, "CNFSEND");
      body();
      // front() is evaluated only when the check fails, that is, when the list has an entry.
      EXPECT_TRUE(net.Misuses(kSelf).empty()) << net.Misuses(kSelf).front();
      CnfExit();
    });
  }
  std::vector<std::vector<BYTE>> SentBytes() {
    std::vector<std::vector<BYTE>> out;
    for (const SentPacket& p : net.Sent(kSelf)) out.push_back(p.bytes);
    return out;
  }
  // What a packet carries after its six-byte header.
  static std::vector<BYTE> PayloadOf(const SentPacket& p) {
    // A packet shorter than the header gives an empty payload instead of an iterator past the end.
    if (p.bytes.size() < 6) return {};
    return {p.bytes.begin() + 6, p.bytes.end()};
  }
  // Makes a waiting batch old enough and then beats, because the age is looked at in the
  // heartbeat.
  void Age() {
    clock.Advance(60);
    CnfHeartbeat();
  }

  // useClock refers to clock, so clock has to be declared first: it is then built before it and
  // destroyed after it.
  kernel::ManualClock clock{1000};
  kernel::ScopedClock useClock{clock};
  chanmuxtest::Network net;
};

TEST_F(CnfSend, BatchPacketBytesAtItsLimits) {
  struct Case {
    std::vector<std::size_t> sizes;  // messages sent, in order
    std::vector<std::vector<std::size_t>> packets;  // batches expected
  };
  // A batch payload holds at most 506 bytes: two for the terminator, and for each message two for
  // its length plus its data padded to an even size. So 502 gives 2 + 2 + 502 = 506, and a third
  // message of 250 would need 758.
  const Case cases[] = {
      {{1}, {{1}}},                      // odd length: one pad byte
      {{502}, {{502}}},                  // the largest batched message fills a packet
      {{250, 250}, {{250, 250}}},        // 2 + 252 + 252 = 506
      {{250, 250, 250}, {{250, 250}, {250}}},  // the third opens a new batch
      {{100, 3, 40}, {{100, 3, 40}}},
  };
  for (const Case& c : cases) {
    AsMember([&] {
      std::vector<std::vector<BYTE>> messages;
      for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        messages.push_back(Pattern(c.sizes[i], static_cast<BYTE>(i + 1)));
        ASSERT_EQ(::CnfSend(kPeer, messages.back().data(), static_cast<DWORD>(c.sizes[i]), 6, 2, 1),
                  CNF_OK);
      }
      Age();
      std::vector<std::vector<BYTE>> expected;
      // Index of the first message not yet assigned to a packet. For {250, 250} and {250} the
      // first batch takes messages 0 and 1, and the second starts at 2.
      std::size_t next = 0;
      for (const auto& sizes : c.packets) {
        std::vector<std::vector<BYTE>> batch(messages.begin() + next,
                                             messages.begin() + next + sizes.size());
        next += sizes.size();
        expected.push_back(Packet('P', 6, 1, 2, BatchPayload(batch)));
      }
      EXPECT_EQ(SentBytes(), expected) << "first size " << c.sizes[0];
      for (const SentPacket& p : net.Sent(kSelf)) EXPECT_EQ(p.destination, kPeer);
    });
  }
}

TEST_F(CnfSend, OneBytePacketExactly) {
  AsMember([&] {
    const BYTE m = 0xAB;
    ASSERT_EQ(::CnfSend(kPeer, &m, 1, 2, 0, 1), CNF_OK);
    Age();
    // Written out by hand so that an error in the Packet and BatchPayload helpers cannot hide
    // here. After kind, subsystem, flag and priority comes the payload length 6, low byte first;
    // then the message length 1, the byte 0xAB, its pad byte and the two-byte terminator.
    const std::vector<BYTE> golden{'P', 2, 1, 0, 6, 0, 1, 0, 0xAB, 0, 0, 0};
    ASSERT_EQ(SentBytes().size(), 1u);
    EXPECT_EQ(SentBytes()[0], golden);
  });
}

TEST_F(CnfSend, LargerMessagesGoAloneOrInFragments) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> pieces;
  };
  // 503 is the first size too large for a batch. Pieces are filled to 506 before the next one
  // starts, so 1200 becomes 506 + 506 + 188.
  const Case cases[] = {
      {503, {503}}, {506, {506}}, {507, {506, 1}}, {1012, {506, 506}}, {1200, {506, 506, 188}},
  };
  for (const Case& c : cases) {
    AsMember([&] {
      const auto m = Pattern(c.size);
      ASSERT_EQ(::CnfSend(kPeer, m.data(), static_cast<DWORD>(c.size), 6, 1, 1), CNF_OK);
      // Clear to send: out at once, without waiting for a heartbeat.
      std::vector<std::vector<BYTE>> expected;
      std::size_t at = 0;
      for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        // 1 marks the last or only piece, 0xFF one that has more to follow.
        const BYTE flag = i + 1 == c.pieces.size() ? 1 : 0xFF;
        expected.push_back(Packet('C', 6, flag, 1, {m.begin() + at, m.begin() + at + c.pieces[i]}));
        at += c.pieces[i];
      }
      EXPECT_EQ(SentBytes(), expected) << c.size;
    });
  }
}

TEST_F(CnfSend, BatchWaitsSixtyMillisecondsAndKeepsCallOrder) {
  AsMember([&] {
    const auto a = Pattern(10, 1), b = Pattern(20, 2), c = Pattern(30, 3), big = Pattern(600, 4);
    ::CnfSend(kPeer, a.data(), 10, 6, 2, 1);
    // At 59 ms the batch is still held, so it is the next call that sends it, not its age.
    clock.Advance(59);
    CnfHeartbeat();
    EXPECT_TRUE(net.Sent(kSelf).empty());
    // Another subsystem, another priority, another destination, a large
    // message: each sends what was batched before it.
    ::CnfSend(kPeer, b.data(), 20, 2, 2, 1);
    ::CnfSend(kPeer, c.data(), 30, 2, 3, 1);
    ::CnfSend(3, a.data(), 10, 2, 3, 1);
    ::CnfSend(3, big.data(), 600, 2, 3, 1);
    const auto sent = net.Sent(kSelf);
    // Four batches and the two fragments of the 600-byte message, 506 and 94 bytes. The batch for
    // member 3 leaves before them, which keeps the order of the calls.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0].bytes, Packet('P', 6, 1, 2, BatchPayload({a})));
    EXPECT_EQ(sent[1].bytes, Packet('P', 2, 1, 2, BatchPayload({b})));
    EXPECT_EQ(sent[2].bytes, Packet('P', 2, 1, 3, BatchPayload({c})));
    EXPECT_EQ(sent[3].bytes, Packet('P', 2, 1, 3, BatchPayload({a})));
    EXPECT_EQ(sent[3].destination, 3u);
    EXPECT_EQ(sent[4].bytes[2], 0xFF);
    EXPECT_EQ(sent[5].bytes[2], 1);
  });
}

TEST_F(CnfSend, QueuedPacketsLeaveByPriorityOldestFirst) {
  AsMember([&] {
    for (WORD p = 0; p < 4; ++p) net.SetClearToSend(kSelf, p, false);
    // The loop index is the seed, so priority 0 gets seed 3, priority 1 seeds 1 and 4, and
    // priority 3 seeds 0 and 2. At 503 bytes each message is one packet of its own, outside the
    // batch.
    const WORD order[] = {3, 1, 3, 0, 1};
    for (BYTE i = 0; i < 5; ++i) {
      const auto m = Pattern(503, i);
      ASSERT_EQ(::CnfSend(kPeer, m.data(), 503, 6, order[i], 1), CNF_OK);
    }
    CnfHeartbeat();
    EXPECT_TRUE(net.Sent(kSelf).empty());
    EXPECT_EQ(CnfClearToSend(kPeer, 10, 3), 0);
    // One packet of priority 1 may go: the oldest.
    net.SetClearToSend(kSelf, 1, true);
    // Priority 0 also has a packet queued but is not clear to send; the heartbeat passes over it
    // and still serves priority 1.
    net.SetSendBudget(kSelf, 1, 1);
    CnfHeartbeat();
    ASSERT_EQ(net.Sent(kSelf).size(), 1u);
    EXPECT_EQ(PayloadOf(net.Sent(kSelf)[0]), Pattern(503, 1));
    for (WORD p = 0; p < 4; ++p) {
      // -1 lifts the budget again, so the next heartbeat can empty all the queues.
      net.SetSendBudget(kSelf, p, -1);
      net.SetClearToSend(kSelf, p, true);
    }
    CnfHeartbeat();
    const auto sent = net.Sent(kSelf);
    ASSERT_EQ(sent.size(), 5u);
    // The list of sent packets still starts with the one from the earlier heartbeat, seed 1; the
    // other four follow by priority, oldest first.
    const BYTE expectedSeeds[] = {1, 3, 4, 0, 2};  // p1, then p0, p1, p3, p3
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(PayloadOf(sent[i]), Pattern(503, expectedSeeds[i])) << i;
      // The priority given to the transport must agree with the one in the packet header, byte 3.
      EXPECT_EQ(sent[i].priority, sent[i].bytes[3]);
    }
    EXPECT_EQ(CnfClearToSend(kPeer, 10, 3), CNF_OPTIMAL_SEND);
  });
}

TEST_F(CnfSend, QueuedPacketWaitsForATransportBuffer) {
  AsMember([&] {
    // The transport is clear to send but has no buffer to give. The guaranteed message is accepted
    // all the same and waits in the queue.
    net.SetBufferLimit(kSelf, 0);
    const auto m = Pattern(503);
    ASSERT_EQ(::CnfSend(kPeer, m.data(), 503, 6, 0, 1), CNF_OK);
    CnfHeartbeat();
    EXPECT_TRUE(net.Sent(kSelf).empty());
    net.SetBufferLimit(kSelf, 32);
    CnfHeartbeat();
    ASSERT_EQ(SentBytes().size(), 1u);
    EXPECT_EQ(SentBytes()[0], Packet('C', 6, 1, 0, m));
  });
}

TEST_F(CnfSend, AMemoryBufferOfTheLibraryGoesOutInATransportBuffer) {
  AsMember([&] {
    const auto m = Pattern(503);
    net.SetBufferLimit(kSelf, 0);
    void* buffer = nullptr;
    ASSERT_EQ(CnfAllocBuff(6, 503, &buffer), CNF_OK);  // no transport buffer: memory
    std::copy(m.begin(), m.end(), static_cast<BYTE*>(buffer));
    // Transport buffers are available again, so the message has to be moved from memory into one
    // of them before it can go.
    net.SetBufferLimit(kSelf, 32);
    ASSERT_EQ(::CnfSend(kPeer, buffer, 503, 6, 0, 1), CNF_OK);
    ASSERT_EQ(SentBytes().size(), 1u);
    EXPECT_EQ(SentBytes()[0], Packet('C', 6, 1, 0, m));
    // 0 means the library no longer knows the pointer: CnfSend took over the buffer, and the
    // caller must not use it afterwards.
    EXPECT_EQ(CnfFreeBuff(6, buffer), 0);  // freed once sent
    EXPECT_EQ(net.BuffersHeld(kSelf), 0);
  });
}

TEST_F(CnfSend, MessagesNotGuaranteedAreDroppedWhenTheyCannotGoNow) {
  AsMember([&] {
    // The limit for messages not guaranteed is 512 bytes, not the 506 that fit one packet, so 512
    // still goes as 506 + 6.
    const auto small = Pattern(503), large = Pattern(513), edge = Pattern(512);
    // Longer than a packet: always dropped.
    EXPECT_EQ(::CnfSend(kPeer, large.data(), 513, 6, 0, 0), CNF_OK);
    EXPECT_TRUE(net.Sent(kSelf).empty());
    // 512 bytes may go; as two fragments, whole.
    EXPECT_EQ(::CnfSend(kPeer, edge.data(), 512, 6, 0, 0), CNF_OK);
    EXPECT_EQ(net.Sent(kSelf).size(), 2u);
    net.ClearSent(kSelf);
    // Busy transport: dropped, also later; a buffer of the library is freed.
    net.SetClearToSend(kSelf, 0, false);
    void* buffer = nullptr;
    ASSERT_EQ(CnfAllocBuff(6, 503, &buffer), CNF_OK);
    EXPECT_EQ(net.BuffersHeld(kSelf), 1);
    EXPECT_EQ(::CnfSend(kPeer, buffer, 503, 6, 0, 0), CNF_OK);
    // A dropped message still returns CNF_OK, and its buffer is released just as after a send.
    EXPECT_EQ(net.BuffersHeld(kSelf), 0);
    EXPECT_EQ(CnfFreeBuff(6, buffer), 0);
    EXPECT_EQ(::CnfSend(kPeer, small.data(), 503, 6, 0, 0), CNF_OK);
    net.SetClearToSend(kSelf, 0, true);
    CnfHeartbeat();
    // Nothing leaves once the transport is clear, which shows that the dropped messages were not
    // queued.
    EXPECT_TRUE(net.Sent(kSelf).empty());
  });
}

TEST_F(CnfSend, ALessUrgentMessageWaitsBehindAQueuedMoreUrgentOne) {
  AsMember([&] {
    net.SetClearToSend(kSelf, 0, false);
    const auto m = Pattern(503);
    ::CnfSend(kPeer, m.data(), 503, 6, 0, 1);
    // Priority 2 itself is clear, but the packet queued at priority 0 makes the answer 0. By the
    // same rule the unguaranteed send below is dropped.
    EXPECT_EQ(CnfClearToSend(kPeer, 10, 2), 0);
    EXPECT_EQ(::CnfSend(kPeer, m.data(), 503, 6, 2, 0), CNF_OK);  // dropped
    net.SetClearToSend(kSelf, 0, true);
    CnfHeartbeat();
    // Only the guaranteed message of priority 0 was kept.
    EXPECT_EQ(net.Sent(kSelf).size(), 1u);
  });
}

TEST_F(CnfSend, EveryoneAndDistributionLists) {
  AsMember([&] {
    const auto m = Pattern(503);
    ::CnfSend(CNF_EVERYONE, m.data(), 503, 6, 0, 1);
    ASSERT_EQ(net.Sent(kSelf).size(), 1u);
    // CNF_EVERYONE is turned into the transport's own destination value for the whole conference.
    EXPECT_EQ(net.Sent(kSelf)[0].destination, 0xFFFFFFFDu);
    net.ClearSent(kSelf);

    // Two members: the first gets a copy, the second the caller's buffer.
    DWORD list = CnfAddDistributionParticipant(CNF_NO_LIST, 2);
    list = CnfAddDistributionParticipant(list, 3);
    void* buffer = nullptr;
    ASSERT_EQ(CnfAllocBuff(6, 503, &buffer), CNF_OK);
    std::copy(m.begin(), m.end(), static_cast<BYTE*>(buffer));
    ASSERT_EQ(::CnfSend(list, buffer, 503, 6, 1, 1), CNF_OK);
    auto sent = net.Sent(kSelf);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].destination, 2u);
    EXPECT_EQ(sent[1].destination, 3u);
    EXPECT_EQ(sent[0].bytes, Packet('C', 6, 1, 1, m));
    EXPECT_EQ(sent[1].bytes, sent[0].bytes);
    // Both the copy and the caller's buffer have been given up, so the extra member leaves no
    // buffer behind.
    EXPECT_EQ(net.BuffersHeld(kSelf), 0);
    net.ClearSent(kSelf);

    // A list of one member built from empty goes to it directly.
    const DWORD single = CnfAddDistributionParticipant(CNF_NO_LIST, 4);
    ::CnfSend(single, m.data(), 503, 6, 1, 1);
    ASSERT_EQ(net.Sent(kSelf).size(), 1u);
    EXPECT_EQ(net.Sent(kSelf)[0].destination, 4u);
    net.ClearSent(kSelf);

    // An empty list: 17 and nothing sent.
    const DWORD empty = CnfRemoveDistributionParticipant(single, 4);
    // Removing the last member keeps the list as an empty one; it does not turn back into
    // CNF_NO_LIST.
    ASSERT_NE(empty, CNF_NO_LIST);
    EXPECT_EQ(::CnfSend(empty, m.data(), 503, 6, 1, 1), CNF_EMPTY_LIST);
    EXPECT_EQ(CnfClearToSend(empty, 10, 1), CNF_EMPTY_LIST);
    EXPECT_EQ(CnfClearToSend(list, 10, 1), CNF_OPTIMAL_SEND);
    // A transport list that the library does not keep.
    net.AddTransportList(kSelf, 0x7000);
    // The transport knows this id but the library has no member list for it, so it refuses to send
    // instead of passing the id on.
    EXPECT_EQ(::CnfSend(0x7000, m.data(), 503, 6, 1, 1), CNF_FOREIGN_LIST);
    EXPECT_TRUE(net.Sent(kSelf).empty());
  });
}

TEST_F(CnfSend, FragmentedSendIsAllOrNothing) {
  AsMember([&] {
    const auto m = Pattern(2000);  // four fragments of 512-byte buffers
    const auto limit = kernel::GlobalMemoryLimit();
    // 1500 bytes leave room for two buffers of 512 but not for a third, so the send fails partway
    // through its fragments.
    kernel::SetGlobalMemoryLimit(kernel::GlobalMemoryInUse() + 1500);
    const WORD result = ::CnfSend(kPeer, m.data(), 2000, 6, 1, 1);
    // The limit is restored before the checks, so that the heartbeat and the second send have
    // memory again.
    kernel::SetGlobalMemoryLimit(limit);
    EXPECT_EQ(result, CNF_NO_MEMORY);
    CnfHeartbeat();
    // Fragments prepared before the failure must not stay queued, or the receiver would get the
    // start of a message that never ends.
    EXPECT_TRUE(net.Sent(kSelf).empty());
    EXPECT_EQ(::CnfSend(kPeer, m.data(), 2000, 6, 1, 1), CNF_OK);
    EXPECT_EQ(net.Sent(kSelf).size(), 4u);
  });
}

TEST_F(CnfSend, ResultCodes) {
  AsMember([&] {
    const BYTE m[4] = {1, 2, 3, 4};
    // 3 is a valid id that is not registered, 8 is outside the range; sending gives the same code
    // for both, while registering 8 is refused as a bad id.
    EXPECT_EQ(::CnfSend(kPeer, m, 4, 3, 0, 1), CNF_NO_SUBSYSTEM);
    EXPECT_EQ(::CnfSend(kPeer, m, 4, 8, 0, 1), CNF_NO_SUBSYSTEM);
    EXPECT_EQ(CnfRegisterSubsystem(8, &Callback<1>), CNF_BAD_SUBSYSTEM_ID);
    // Subsystem 6 is registered already, and a second registration does not replace the first.
    EXPECT_EQ(CnfRegisterSubsystem(6, &Callback<6>), CNF_BAD_SUBSYSTEM_ID);
    EXPECT_EQ(CnfInit(nullptr, "again", 2), CNF_ALREADY_INITIALIZED);
    void* p = nullptr;
    EXPECT_EQ(CnfAllocBuff(3, 10, &p), CNF_NO_SUBSYSTEM);
    EXPECT_EQ(CnfAllocBuff(6, 0xFFFFFFFFu, &p), CNF_NO_MEMORY);  // header does not fit
    const auto limit = kernel::GlobalMemoryLimit();
    kernel::SetGlobalMemoryLimit(kernel::GlobalMemoryInUse() + 100);
    EXPECT_EQ(CnfAllocBuff(6, 1000, &p), CNF_NO_MEMORY);
    kernel::SetGlobalMemoryLimit(limit);
    // The failed allocations above leave the caller's pointer untouched or null.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CnfAllocBuff(6, 100000, &p), CNF_OK);  // a movable block
    EXPECT_EQ(CnfFreeBuff(3, p), CNF_NO_SUBSYSTEM);
    EXPECT_EQ(CnfFreeBuff(6, p), CNF_FREED);
    EXPECT_EQ(CnfFreeBuff(6, p), 0);
    // Two full fragments: 2 * 506 = 1012.
    EXPECT_EQ(CnfOptimalSend(), 1012);
    // A priority above 3 counts as 3.
    EXPECT_EQ(::CnfSend(kPeer, m, 4, 6, 9, 1), CNF_OK);
    Age();
    ASSERT_EQ(net.Sent(kSelf).size(), 1u);
    EXPECT_EQ(net.Sent(kSelf)[0].priority, 3);
    // Nobody has entered the critical section, so there is nothing to leave.
    EXPECT_EQ(CnfLeaveCriticalSection(6), CNF_CRITICAL_SECTION);
    EXPECT_EQ(CnfEnterCriticalSection(5), CNF_NO_SUBSYSTEM);
  });
}

TEST_F(CnfSend, AMessageNoMemberWouldAcceptIsRefused) {
  AsMember([&] {
    std::vector<BYTE> m(CNF_MAX_MESSAGE + 1, 7);
    // The size is checked before the drop rule: otherwise the unguaranteed send would be dropped
    // with CNF_OK like other long messages.
    for (WORD guaranteed : {0, 1}) {
      EXPECT_EQ(::CnfSend(kPeer, m.data(), CNF_MAX_MESSAGE + 1, 6, 1, guaranteed),
                CNF_BAD_PARAMETER);
    }
    // A buffer of the library's own is not left behind.
    void* p = nullptr;
    // The ceiling applies to sending, not to allocating, so this buffer can be had. The refused
    // send frees it, and the CnfFreeBuff below finds nothing.
    ASSERT_EQ(CnfAllocBuff(6, CNF_MAX_MESSAGE + 1, &p), CNF_OK);
    EXPECT_EQ(::CnfSend(kPeer, p, CNF_MAX_MESSAGE + 1, 6, 1, 1), CNF_BAD_PARAMETER);
    EXPECT_EQ(CnfFreeBuff(6, p), 0);
    CnfHeartbeat();
    EXPECT_TRUE(net.Sent(kSelf).empty());
  });
}

TEST_F(CnfSend, InitRefusals) {
  // Each entry makes a different step of CnfInit fail, and whatever was set up before that step
  // has to be undone.
  const SmpOrdinal refusals[] = {SMP_ORD_REGISTERCONFCALLBACK, SMP_ORD_REGISTERNAME,
                                 SMP_ORD_OPENCHANNEL};
  for (SmpOrdinal entry : refusals) {
    kernel::RunAsTask([&] {
      HINSTANCE h = kernel::RegisterProgram("CNFINIT");
      // The member is attached by hand because AsMember would run the body only after StartMember,
      // too late to make the first CnfInit fail.
      ASSERT_TRUE(net.Attach(kSelf));
      net.SetFailure(kSelf, entry, true);
      EXPECT_EQ(CnfInit(h, "me", 2), CNF_INIT_FAILED) << entry;
      EXPECT_FALSE(net.ChannelOpen(kSelf, 2));
      EXPECT_FALSE(net.ConfCallbackRegistered(kSelf));
      net.SetFailure(kSelf, entry, false);
      // The retry in the same task must succeed, which it could not if the failed attempt had left
      // the library marked as initialized.
      EXPECT_EQ(CnfInit(h, "me", 2), CNF_OK);
      EXPECT_EQ(net.Name(kSelf), "me");
      CnfExit();
      EXPECT_FALSE(net.ChannelOpen(kSelf, 2));
    });
  }
}

}  // namespace
