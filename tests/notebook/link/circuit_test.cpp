// Circuit managers against the transport double on the manual clock.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>

#include "notebook/link/circuit.h"
#include "notebook/link/cnf.h"
#include "notebook/link/cnf_impl.h"
#include "platform/chanmux/chanmux.h"
#include "platform/chanmux/chanmuxtest.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/task.h"
#include "tests/notebook/link/cnftest.h"

using namespace cnf;
using namespace cnftest;

namespace {

constexpr DWORD kSelf = 1;

using Block = std::array<BYTE, SMP_ADDRESS_SIZE>;
Block Address(BYTE tag) {
  Block b{};
  b[4] = tag;
  return b;
}

// Each case runs as a task of its own, so its managers start afresh.
class CircuitTest : public ::testing::Test {
 protected:
  void Run(const std::function<void()>& body) {
    kernel::RunAsTask([&] {
      ASSERT_TRUE(net.Attach(kSelf));
      ASSERT_EQ(CnfRegisterSubsystem(1, &Callback<1>), CNF_OK);
      body();
    });
  }
  // Events the transport reports, delivered by the next heartbeats.
  void Event(BYTE circuit, WORD event, DWORD data = 0) {
    net.InjectCircuitEvent(kSelf, circuit, event, data);
    net.Deliver(kSelf);
  }
  void Beats(int n) {
    for (int i = 0; i < n; ++i) CnfHeartbeat();
  }
  std::size_t Requests() { return net.CircuitRequests(kSelf).size(); }
  // The circuit events the subsystems saw, in order.
  std::vector<WORD> CircuitEvents() {
    std::vector<WORD> out;
    for (const auto& e : TheLog().events) {
      if (e.event == CNF_EVENT_CIRCUIT) out.push_back(LOWORD(e.value));
    }
    return out;
  }
  std::vector<WORD> LinkUpDown() {
    std::vector<WORD> out;
    for (const auto& e : TheLog().events) {
      if (e.event == CNF_EVENT_CIRCUIT_UP || e.event == CNF_EVENT_CIRCUIT_DOWN) out.push_back(e.event);
    }
    return out;
  }

  kernel::ManualClock clock{100000};
  kernel::ScopedClock useClock{clock};
  chanmuxtest::Network net;
};

TEST_F(CircuitTest, TransportsWithoutManagerAnswerNine) {
  Run([&] {
    const Block a = Address(1);
    EXPECT_EQ(CnfHangUp(4), CNF_NO_MANAGER);
    EXPECT_EQ(CnfStopListening(2), CNF_NO_MANAGER);
    BOOL call = TRUE, listen = TRUE;
    EXPECT_EQ(CnfCircuitStatus(4, &call, &listen), CNF_NO_MANAGER);
    EXPECT_FALSE(call);
    EXPECT_FALSE(listen);
    EXPECT_EQ(CnfListen(1, a.data(), nullptr), CNF_NO_MANAGER);  // parallel has none
    EXPECT_EQ(CnfCall(6, a.data()), CNF_NO_MANAGER);
    EXPECT_EQ(FindCircuitMgr(4), nullptr);
  });
}

TEST_F(CircuitTest, ListenAnswerHangUpAndListenAgain) {
  Run([&] {
    const Block a = Address(7);
    ASSERT_EQ(CnfListen(4, a.data(), "secret"), CNF_OK);
    auto req = net.CircuitRequests(kSelf);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_TRUE(req[0].listen);
    EXPECT_EQ(req[0].password, "secret");
    EXPECT_EQ(req[0].address[4], 7);
    CircuitMgr* m = FindCircuitMgr(4);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ready, 0);
    // Asked again while under way: queued once, not twice.
    ASSERT_EQ(CnfListen(4, a.data(), "secret"), CNF_OK);
    ASSERT_EQ(CnfListen(4, a.data(), "secret"), CNF_OK);
    ASSERT_EQ(m->deferred_requests().size(), 1u);
    EXPECT_EQ(m->deferred_requests()[0].kind, kDeferListen);

    const BYTE h = req[0].circuit;
    Event(h, 3);
    EXPECT_EQ(m->listen_active, 1);
    EXPECT_EQ(m->ready, 1);
    EXPECT_TRUE(CnfIsListening(4));
    // The queued listen restarts the one that listens: closed, then anew.
    net.SetDeliverOnHeartbeat(kSelf, false);
    Beats(3);
    EXPECT_EQ(m->records().front()->state, kClosing);
    net.SetDeliverOnHeartbeat(kSelf, true);
    Beats(1);
    EXPECT_FALSE(net.CircuitOpen(kSelf, h));
    Beats(3);
    ASSERT_EQ(Requests(), 2u);
    EXPECT_TRUE(net.CircuitRequests(kSelf).back().listen);

    // It takes a call; the caller hangs up: the manager listens anew.
    const BYTE h2 = net.CircuitRequests(kSelf).back().circuit;
    Event(h2, 3);
    Event(h2, 4);
    Event(h2, 17);
    EXPECT_EQ(m->records().front()->state, kListenAnswered);
    EXPECT_EQ(m->listen_active, 0);
    const std::size_t before = Requests();
    Event(h2, SMP_CIRCUIT_CLOSED_EVENT);
    EXPECT_EQ(m->circuit_count, 0);
    ASSERT_TRUE(m->queued(kDeferListen));
    Beats(2);
    EXPECT_EQ(Requests(), before);
    Beats(1);  // the third heartbeat replays it
    ASSERT_EQ(Requests(), before + 1);
    EXPECT_TRUE(net.CircuitRequests(kSelf).back().listen);
    EXPECT_EQ(net.CircuitRequests(kSelf).back().password, "secret");
  });
}

TEST_F(CircuitTest, CallProgressFailureAndLinkEvents) {
  Run([&] {
    const Block a = Address(9);
    ASSERT_EQ(CnfCall(4, a.data()), CNF_OK);
    const BYTE h = net.CircuitRequests(kSelf).back().circuit;
    CircuitMgr* m = FindCircuitMgr(4);
    EXPECT_TRUE(CnfIsConnected(4));  // requested
    Event(h, 0);
    Event(h, 6);
    EXPECT_EQ(m->call_active, 1);
    // A second call while one is active is refused.
    EXPECT_EQ(CnfCall(4, a.data()), CNF_CALL_REFUSED);
    Event(h, 9, 7);
    Event(h, SMP_CIRCUIT_CLOSED_EVENT);
    EXPECT_EQ(m->call_active, 0);
    EXPECT_EQ(m->circuit_count, 0);
    Beats(1);  // held-back events reach the subsystems
    EXPECT_EQ(CircuitEvents(), (std::vector<WORD>{0, 6, 9, 14}));
    EXPECT_EQ(LinkUpDown(), (std::vector<WORD>{CNF_EVENT_CIRCUIT_DOWN}));

    // Answered, then the line is lost: event 10 is link event 1.
    TheLog().events.clear();
    ASSERT_EQ(CnfCall(4, a.data()), CNF_OK);
    const BYTE h2 = net.CircuitRequests(kSelf).back().circuit;
    Event(h2, 6);
    Event(h2, 18);
    EXPECT_EQ(m->records().front()->state, kCallAnswered);
    Event(h2, 10);
    Event(h2, SMP_CIRCUIT_CLOSED_EVENT);
    Beats(1);
    EXPECT_EQ(LinkUpDown(), (std::vector<WORD>{CNF_EVENT_CIRCUIT_UP}));
  });
}

TEST_F(CircuitTest, HangUpClosesAnAnsweredCall) {
  Run([&] {
    const Block a = Address(9);
    ASSERT_EQ(CnfCall(4, a.data()), CNF_OK);
    const BYTE h = net.CircuitRequests(kSelf).back().circuit;
    Event(h, 6);
    Event(h, 18);
    ASSERT_EQ(CnfHangUp(4), CNF_OK);
    EXPECT_EQ(FindCircuitMgr(4)->records().front()->state, kClosing);
    Beats(1);  // the double reports the close
    EXPECT_EQ(FindCircuitMgr(4)->circuit_count, 0);
    EXPECT_FALSE(net.CircuitOpen(kSelf, h));
  });
}

TEST_F(CircuitTest, RefusedOpenListenOrCall) {
  Run([&] {
    const Block a = Address(1);
    net.SetFailure(kSelf, SMP_ORD_OPENCIRCUIT, true);
    EXPECT_EQ(CnfListen(4, a.data(), nullptr), CNF_LISTEN_REFUSED);
    EXPECT_EQ(CnfCall(4, a.data()), CNF_CALL_REFUSED);
    EXPECT_EQ(FindCircuitMgr(4)->circuit_count, 0);
    net.SetFailure(kSelf, SMP_ORD_OPENCIRCUIT, false);
    net.SetFailure(kSelf, SMP_ORD_LISTEN, true);
    EXPECT_EQ(CnfListen(4, a.data(), nullptr), CNF_LISTEN_REFUSED);
    // The refused record is closing; its 14 frees it.
    EXPECT_EQ(FindCircuitMgr(4)->circuit_count, 1);
    Beats(1);
    EXPECT_EQ(FindCircuitMgr(4)->circuit_count, 0);
    EXPECT_EQ(FindCircuitMgr(4)->ready, 1);
  });
}

TEST_F(CircuitTest, EventForUnknownHandleChangesNothing) {
  Run([&] {
    const Block a = Address(1);
    ASSERT_EQ(CnfListen(4, a.data(), nullptr), CNF_OK);
    CircuitMgr* m = FindCircuitMgr(4);
    const BYTE h = net.CircuitRequests(kSelf).back().circuit;
    EXPECT_EQ(m->circuit_event(static_cast<BYTE>(h + 1), SMP_CIRCUIT_CLOSED_EVENT, 0), 0);
    EXPECT_EQ(m->circuit_count, 1);
    EXPECT_EQ(m->ready, 0);
  });
}

TEST_F(CircuitTest, NetBiosCallWhileListeningWaitsForTheClose) {
  Run([&] {
    const Block l = Address(1), c = Address(2);
    ASSERT_EQ(CnfListen(2, l.data(), nullptr), CNF_OK);
    const BYTE h = net.CircuitRequests(kSelf).back().circuit;
    Event(h, 3);
    ASSERT_EQ(CnfCall(2, c.data()), CNF_OK);
    CircuitMgr* m = FindCircuitMgr(2);
    EXPECT_EQ(m->records().front()->state, kClosing);
    EXPECT_TRUE(m->queued(kDeferCall));
    net.SetDeliverOnHeartbeat(kSelf, false);
    const std::size_t before = Requests();
    Event(h, SMP_CIRCUIT_CLOSED_EVENT);  // the close the stop asked for
    net.SetDeliverOnHeartbeat(kSelf, true);
    EXPECT_EQ(m->ready, 1);
    Beats(2);
    EXPECT_EQ(Requests(), before);
    Beats(1);
    ASSERT_EQ(Requests(), before + 1);
    EXPECT_FALSE(net.CircuitRequests(kSelf).back().listen);
    EXPECT_EQ(net.CircuitRequests(kSelf).back().address[4], 2);
  });
}

TEST_F(CircuitTest, ModemCallSoonAfterAHangUpWaitsForTheHoldOff) {
  Run([&] {
    const Block a = Address(5);
    ASSERT_EQ(CnfCall(0, a.data()), CNF_OK);
    const BYTE h = net.CircuitRequests(kSelf).back().circuit;
    Event(h, 6);
    Event(h, 18);
    ASSERT_EQ(CnfHangUp(0), CNF_OK);
    Beats(1);  // 14
    auto* m = static_cast<ModemCircuitMgr*>(FindCircuitMgr(0));
    EXPECT_EQ(m->circuit_count, 0);
    clock.Advance(1000);
    const std::size_t before = Requests();
    ASSERT_EQ(CnfCall(0, a.data()), CNF_OK);
    EXPECT_EQ(m->pending, 1);
    EXPECT_EQ(Requests(), before);
    clock.Advance(1499);
    Beats(1);
    EXPECT_EQ(Requests(), before);
    clock.Advance(1);
    Beats(1);
    ASSERT_EQ(Requests(), before + 1);
    EXPECT_FALSE(net.CircuitRequests(kSelf).back().listen);
    EXPECT_EQ(m->pending, 0);
  });
}

TEST_F(CircuitTest, ModemFailedInitializationIsRetriedOnceAfterTheHoldOff) {
  Run([&] {
    const Block a = Address(5);
    ASSERT_EQ(CnfCall(0, a.data()), CNF_OK);
    auto* m = static_cast<ModemCircuitMgr*>(FindCircuitMgr(0));
    for (int attempt = 0; attempt < 2; ++attempt) {
      const std::size_t before = Requests();
      if (attempt == 1) {
        clock.Advance(2500);
        Beats(1);
        ASSERT_EQ(Requests(), before + 1) << "the retry";
      }
      const BYTE h = net.CircuitRequests(kSelf).back().circuit;
      Event(h, 0);
      Event(h, 2);
      Event(h, SMP_CIRCUIT_CLOSED_EVENT);
    }
    // No retries left: nothing more is tried.
    const std::size_t after = Requests();
    clock.Advance(10000);
    Beats(5);
    EXPECT_EQ(Requests(), after);
    EXPECT_EQ(m->pending, 0);
  });
}

TEST_F(CircuitTest, ModemListenAfterACloseWaitsAndStopClearsIt) {
  Run([&] {
    const Block a = Address(5);
    ASSERT_EQ(CnfListen(0, a.data(), nullptr), CNF_OK);
    const BYTE h = net.CircuitRequests(kSelf).back().circuit;
    Event(h, 3);
    Event(h, 17);
    Event(h, SMP_CIRCUIT_CLOSED_EVENT);  // the call ended; listening is still wanted
    auto* m = static_cast<ModemCircuitMgr*>(FindCircuitMgr(0));
    EXPECT_EQ(m->pending, 2);
    const std::size_t before = Requests();
    clock.Advance(7499);
    Beats(1);
    EXPECT_EQ(Requests(), before);
    clock.Advance(1);
    Beats(1);
    EXPECT_EQ(Requests(), before + 1);
    // Closed again; a stop before the hold-off ends drops the pending listen.
    Event(net.CircuitRequests(kSelf).back().circuit, SMP_CIRCUIT_CLOSED_EVENT);
    EXPECT_EQ(m->pending, 2);
    ASSERT_EQ(CnfStopListening(0), CNF_OK);
    clock.Advance(8000);
    Beats(5);
    EXPECT_EQ(Requests(), before + 1);
  });
}

TEST_F(CircuitTest, ResetAndExitCloseEveryCircuit) {
  Run([&] {
    const Block a = Address(1);
    HINSTANCE inst = kernel::RegisterProgram("CIRCEXIT");
    ASSERT_EQ(CnfInit(inst, "circexit", 2), CNF_OK);
    ASSERT_EQ(CnfListen(4, a.data(), nullptr), CNF_OK);
    const BYTE h = net.CircuitRequests(kSelf).back().circuit;
    Event(h, 3);
    ASSERT_EQ(CnfCall(4, a.data()), CNF_OK);
    const BYTE h2 = net.CircuitRequests(kSelf).back().circuit;
    Event(h2, 6);
    CnfReset();
    EXPECT_FALSE(net.CircuitOpen(kSelf, h));
    EXPECT_FALSE(net.CircuitOpen(kSelf, h2));
    EXPECT_EQ(FindCircuitMgr(4)->circuit_count, 0);
    EXPECT_EQ(FindCircuitMgr(4)->listen_wanted, 0);
    ASSERT_EQ(CnfListen(4, a.data(), nullptr), CNF_OK);
    const BYTE h3 = net.CircuitRequests(kSelf).back().circuit;
    CnfExit();
    SMP_HEARTBEAT();  // the double reports the close
    EXPECT_FALSE(net.CircuitOpen(kSelf, h3));
    EXPECT_EQ(FindCircuitMgr(4), nullptr);
    EXPECT_TRUE(net.Misuses(kSelf).empty());
  });
}

// A clock that moves on by one millisecond every few readings, as a real
// one does under heartbeats that each take a few microseconds.
class CreepingClock final : public kernel::Clock {
 public:
  CreepingClock(std::uint64_t start, std::uint64_t readsPerMs) : start_(start), perMs_(readsPerMs) {}
  std::uint64_t Milliseconds() const override { return start_ + reads_++ / perMs_; }
  std::int64_t WallSeconds() const override { return static_cast<std::int64_t>(Milliseconds() / 1000); }

 private:
  std::uint64_t start_, perMs_;
  mutable std::atomic<std::uint64_t> reads_{0};
};

// A line whose end the transport has not reported yet: CnfExit waits its
// whole time for it on a clock that moves, however quickly its passes
// come, and still ends on one that stands still.
TEST_F(CircuitTest, ExitWaitsItsWholeTimeForALineStillClosing) {
  for (const bool moving : {true, false}) {
    Run([&] {
      const Block a = Address(1);
      HINSTANCE inst = kernel::RegisterProgram("CIRCWAIT");
      ASSERT_EQ(CnfInit(inst, "circwait", 2), CNF_OK);
      ASSERT_EQ(CnfListen(4, a.data(), nullptr), CNF_OK);
      Event(net.CircuitRequests(kSelf).back().circuit, 3);
      net.SetDeliverOnHeartbeat(kSelf, false);  // neither the close nor the conference's end comes
      CreepingClock creeping(clock.Milliseconds(), 50);
      std::optional<kernel::ScopedClock> use;
      if (moving) use.emplace(creeping);
      const DWORD start = GetTickCount();
      CnfExit();
      const DWORD waited = GetTickCount() - start;
      if (moving) {
        // The conference's 12 s count from before the circuits' wait; the
        // managers wait once more as they go.
        EXPECT_GE(waited, kExitWaitMs + kWaitClosedMs);
        EXPECT_LT(waited, kExitWaitMs + kWaitClosedMs + 100);
      } else {
        EXPECT_EQ(waited, 0u);
      }
      EXPECT_EQ(FindCircuitMgr(4), nullptr);
    });
  }
}

void IgnoreConference(WORD, DWORD) {}

// On the system's clock a wait lasts its whole time without holding a
// processor: between passes it waits on the transport (here with nothing
// of this task's to do, so each wait takes its few milliseconds), where a
// spinning loop would make a pass every few nanoseconds. A callback that
// waits for another task, which this task's heartbeat never makes (here
// the end of a conference registration of a task that is gone), does not
// cut those waits short.
TEST(TickWaitTest, AWaitOnTheSystemClockDoesNotSpin) {
  ASSERT_TRUE(chanmux::HoldOwnTransport());
  kernel::RunAsTask([] {
    const WORD conf = SMP_REGISTERCONFCALLBACK(&IgnoreConference);
    ASSERT_NE(conf, SMP_CONFCALLBACK_FAILED);
    ASSERT_EQ(SMP_UNREGISTERCONFCALLBACK(conf), 0);
  });
  const DWORD start = GetTickCount();
  int passes = 0;
  for (TickWait wait(start, 60, 20000); wait.Going();) ++passes;
  EXPECT_GE(GetTickCount() - start, 60u);
  EXPECT_LE(passes, 60);
}

}  // namespace
