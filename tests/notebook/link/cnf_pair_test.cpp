// Two members in one process exchange messages of every size through the
// transport double, each on its own task.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <latch>
#include <thread>

#include "notebook/link/cnf.h"
#include "platform/kernel/clock.h"
#include "tests/notebook/link/cnftest.h"

using namespace cnftest;

namespace {

// The sizes sit on both sides of the packing limits: 502 and 503 part the batched messages from
// those sent alone, 506 and 507 one packet from two, 1012 and 1013 two fragments from three. The
// index of a size also picks its priority and its pattern seed, so both members derive the same
// messages from this table.
const std::vector<std::size_t> kSizes{0,   1,   2,    249,  250,  501,  502,  503,  505,
                                      506, 507, 1012, 1013, 1200, 5000, 0xF800, 0xF801, 70000};

TEST(CnfPair, MessagesOfEverySizeArriveWholeAndInOrder) {
  kernel::ManualClock clock(100);
  kernel::ScopedClock useClock(clock);
  chanmuxtest::Network net;
  // The test thread joins the members once both have attached, and the members go on once both
  // joins are made.
  std::latch attached(2);
  std::latch joined(1);
  std::atomic<bool> received{false};
  constexpr int kRounds = 200000;  // bounds every loop below

  auto member = [&](DWORD self, DWORD other, bool sender) {
    StartMember(net, self, sender ? "CNFPAIRA" : "CNFPAIRB");
    attached.count_down();
    joined.wait();
    // Wait for the other member's join (which opens the gate).
    for (int i = 0; i < kRounds && LinkEvents().empty(); ++i) CnfHeartbeat();
    // A failed ASSERT returns from this lambda alone, so the other member then runs until its own
    // loop bound stops it.
    ASSERT_FALSE(LinkEvents().empty());
    if (sender) {
      for (std::size_t i = 0; i < kSizes.size(); ++i) {
        const auto m = Pattern(kSizes[i], static_cast<BYTE>(i));
        // Priorities 1 and 2 alternate: order is kept within each.
        ASSERT_EQ(CnfSend(other, m.data(), static_cast<DWORD>(m.size()), 6, 1 + i % 2, 1), CNF_OK);
      }
    }
    // Both members keep beating until the receiver has counted every message: the sender's beats
    // push out what is batched or queued, the receiver's deliver what came in.
    for (int i = 0; i < kRounds && !received; ++i) {
      if (!sender && DataEvents().size() >= kSizes.size()) received = true;
      // The clock is shared by both tasks. The sender moves it 60 ms a round, the age at which a
      // waiting batch goes out.
      clock.Advance(sender ? 60 : 0);
      CnfHeartbeat();
      std::this_thread::yield();
    }
    if (!sender) {
      const auto data = DataEvents();
      ASSERT_EQ(data.size(), kSizes.size());
      // Index 0 holds the messages with even i, sent at priority 1, and index 1 those with odd i,
      // sent at priority 2.
      std::vector<std::vector<BYTE>> byPriority[2], got[2];
      for (std::size_t i = 0; i < kSizes.size(); ++i) {
        byPriority[i % 2].push_back(Pattern(kSizes[i], static_cast<BYTE>(i)));
      }
      for (const Event& e : data) {
        EXPECT_EQ(e.source, other);
        // The check does not read a priority from the event but finds the message by its bytes.
        // That is unambiguous because no two sizes in the table are equal.
        const bool second = std::find(byPriority[1].begin(), byPriority[1].end(), e.bytes) !=
                            byPriority[1].end();
        got[second ? 1 : 0].push_back(e.bytes);
      }
      // Order is compared within a priority, since messages of different priorities may overtake
      // each other.
      EXPECT_EQ(got[0], byPriority[0]);
      EXPECT_EQ(got[1], byPriority[1]);
    }
    EXPECT_TRUE(net.Misuses(self).empty());
  };
  kernel::TaskThread a([&] { member(1, 2, true); });
  kernel::TaskThread b([&] { member(2, 1, false); });
  attached.wait();
  net.Join(1);
  net.Join(2);
  joined.count_down();
  a.Join();
  b.Join();
}

// The last messages before a hang-up arrive before the leave, whether they
// wait in the small-message batch or go at once. The transport reports the
// leave as soon as the circuit is gone, before the sender beats again.
TEST(CnfPair, TheLastMessagesBeforeAHangUpArriveBeforeTheLeave) {
  struct Case {
    const char* name;
    bool answering;  // hangs up by no longer listening
  };
  for (const Case& c : {Case{"caller", false}, Case{"answerer", true}}) {
    SCOPED_TRACE(c.name);
    kernel::ManualClock clock(100);
    kernel::ScopedClock useClock(clock);
    chanmuxtest::Network net;
    // The receiver does not beat before hungUp, so the messages and the leave are both waiting for
    // it at its first heartbeat.
    std::latch attached(2), joined(1), hungUp(1);
    // 10 and 20 share a batch; 600 is over 502, so it pushes that batch out and follows as
    // fragments of 506 and 94; 7 opens a new batch that is still waiting at the hang-up.
    const std::vector<std::vector<BYTE>> last{Pattern(10, 1), Pattern(20, 2), Pattern(600, 3),
                                              Pattern(7, 4)};
    std::vector<Event> got;
    auto sender = [&] {
      StartMember(net, 1, "CNFLASTA");
      std::array<BYTE, SMP_ADDRESS_SIZE> address{};
      ASSERT_EQ(c.answering ? CnfListen(4, address.data(), nullptr) : CnfCall(4, address.data()), CNF_OK);
      // The circuit number is taken from the request the transport double recorded, so the
      // injected event belongs to the circuit just asked for.
      const BYTE circuit = net.CircuitRequests(1).front().circuit;
      net.InjectCircuitEvent(1, circuit, c.answering ? 3 : 6, 0);
      attached.count_down();
      joined.wait();
      for (int i = 0; i < 1000 && LinkEvents().size() < 4; ++i) CnfHeartbeat();
      // The clock stands still and no heartbeat follows, so age cannot send the last batch; the
      // hang-up itself has to.
      for (const auto& m : last) ASSERT_EQ(CnfSend(2, m.data(), static_cast<DWORD>(m.size()), 6, 2, 1), CNF_OK);
      ASSERT_EQ(c.answering ? CnfStopListening(4) : CnfHangUp(4), CNF_OK);
      // The leave comes before the sender beats again, so a message still held back at this point
      // would arrive too late.
      net.Leave(1);
      hungUp.count_down();
      EXPECT_TRUE(net.Misuses(1).empty());
      CnfExit();
    };
    auto receiver = [&] {
      StartMember(net, 2, "CNFLASTB");
      attached.count_down();
      hungUp.wait();
      for (int i = 0; i < 10; ++i) CnfHeartbeat();
      got = LinkEvents();
      CnfExit();
    };
    kernel::TaskThread a(sender);
    kernel::TaskThread b(receiver);
    attached.wait();
    net.Join(1);
    net.Join(2);
    joined.count_down();
    a.Join();
    b.Join();
    std::vector<std::vector<BYTE>> data;
    std::vector<std::size_t> sizes;
    // got.size() stands for "no leave seen yet". With data at 0 to 3 and leaves from 4 on, it
    // becomes 4 and stays there, and data at a later index fails the check.
    std::size_t firstLeave = got.size();
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i].event == CNF_EVENT_DATA) {
        EXPECT_LT(i, firstLeave) << "a message after the leave";
        data.push_back(got[i].bytes);
        sizes.push_back(got[i].bytes.size());
      }
      if (got[i].event == CNF_EVENT_LEFT && firstLeave == got.size()) firstLeave = i;
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{10, 20, 600, 7}));
    EXPECT_TRUE(data == last);
    EXPECT_LT(firstLeave, got.size()) << "no leave";
  }
}

// What waits in the small-message batch for a member who leaves is not
// sent to the member who next has its id.
TEST(CnfPair, ABatchForAMemberWhoLeftDoesNotReachTheNextHolderOfItsId) {
  kernel::ManualClock clock(100);
  kernel::ScopedClock useClock(clock);
  chanmuxtest::Network net;
  // The latches fix the order: attached, joined, sent, rejoined, done. The id changes hands after
  // the first message is batched and before the sender's next heartbeat.
  std::latch attached(2), joined(1), rejoined(1), sent(1), done(1);
  std::vector<Event> got;
  auto sender = [&] {
    StartMember(net, 1, "CNFIDA");
    attached.count_down();
    joined.wait();
    for (int i = 0; i < 1000 && LinkEvents().empty(); ++i) CnfHeartbeat();
    const auto m = Pattern(10, 1);
    ASSERT_EQ(CnfSend(2, m.data(), static_cast<DWORD>(m.size()), 6, 2, 1), CNF_OK);
    sent.count_down();
    rejoined.wait();
    // The leave and the new join, then the batch's age.
    for (int i = 0; i < 4; ++i) {
      clock.Advance(30);
      CnfHeartbeat();
    }
    // Another length and seed tell this message from the one that must not arrive.
    const auto after = Pattern(12, 2);
    ASSERT_EQ(CnfSend(2, after.data(), static_cast<DWORD>(after.size()), 6, 2, 1), CNF_OK);
    clock.Advance(60);
    CnfHeartbeat();
    done.count_down();
    CnfExit();
  };
  auto receiver = [&] {
    StartMember(net, 2, "CNFIDB");
    attached.count_down();
    done.wait();
    for (int i = 0; i < 10; ++i) CnfHeartbeat();
    got = DataEvents();
    CnfExit();
  };
  kernel::TaskThread a(sender);
  kernel::TaskThread b(receiver);
  attached.wait();
  net.Join(1);
  net.Join(2);
  joined.count_down();
  sent.wait();
  net.Leave(2);
  net.Join(2);
  rejoined.count_down();
  a.Join();
  b.Join();
  // Exactly one message proves both halves: the old batch is gone, and the new holder of the id
  // can still be reached.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, Pattern(12, 2));
}

}  // namespace
