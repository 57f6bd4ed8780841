/*
 * Drives a test network through the SMP_ calls of several members and checks what each is told,
 * sent and refused. Every member is a MemberTask, a thread with its own task handle, and because
 * Run waits for its job the steps of different members follow one another in a fixed order.
 * Packets and membership events queue up until the member's heartbeat or Deliver hands them to the
 * callbacks, which record them in one shared list. A typical test therefore opens and joins
 * members, beats them and discards the early calls, then acts, beats again and compares.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/chanmux/chanmux.h"
#include "platform/chanmux/chanmuxtest.h"
#include "platform/kernel/task.h"

namespace {

using chanmuxtest::Network;

// A member's task: runs the jobs given to Run on its own thread, one at a
// time, so that a test drives several members in a fixed order.
class MemberTask {
 public:
  // The empty job returns only after the new thread has entered its loop, so task_ is set before
  // the constructor ends and Task() can read it without the lock.
  MemberTask()
      : thread_([this] {
          task_ = GetCurrentTask();
          Loop();
        }) {
    Run([] {});
  }
  // Jobs still queued are run before the thread ends, because Loop returns only on an empty queue.
  // The join also ends the member's task, which takes the member out of its network.
  ~MemberTask() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.Join();
  }
  // Blocks until the job has run, and get() rethrows what the job threw. Calling it from the
  // member's own thread would wait forever, since that thread is the one that must run the job.
  void Run(std::function<void()> job) {
    std::packaged_task<void()> t(std::move(job));
    auto done = t.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(t));
    }
    cv_.notify_all();
    done.get();
  }
  HTASK Task() const { return task_; }

 private:
  void Loop() {
    for (;;) {
      std::packaged_task<void()> job;
      {
        std::unique_lock lock(mutex_);
        // The condition is checked before sleeping and after each wake-up, so a notification sent
        // before the thread waits is not lost.
        cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs with the lock released, so other threads can queue work meanwhile.
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::packaged_task<void()>> jobs_;
  bool stop_ = false;
  HTASK task_ = nullptr;
  // Must stay the last member: its thread starts during construction and at once uses the mutex,
  // the queue and task_, which have to exist by then.
  kernel::TaskThread thread_;
};

// What the callbacks saw, from every thread.
struct Call {
  // The fields a to d hold the callback's arguments in order. For 'R' they are size, source and
  // channel, for 'C' the event kind and the member, for 'X' the handle, event, data and type. A
  // lower-case 'c' marks the second conference callback.
  char kind;  // 'R' receive, 'C' conf, 'X' circuit
  HTASK thread;
  HTASK owner;  // chanmux::CallbackTask() during the call
  DWORD a = 0, b = 0, c = 0, d = 0;
  std::vector<BYTE> bytes;
};
std::mutex gMutex;
std::vector<Call> gCalls;

// Fills in thread and owner itself, which is why the callbacks pass null for both. It has to run
// inside the callback, as CallbackTask() is null outside one.
void Record(Call call) {
  call.thread = GetCurrentTask();
  call.owner = chanmux::CallbackTask();
  std::lock_guard lock(gMutex);
  gCalls.push_back(std::move(call));
}
// Empties the list as it returns it, so a call whose result is ignored serves to discard earlier
// events.
std::vector<Call> TakeCalls() {
  std::lock_guard lock(gMutex);
  return std::exchange(gCalls, {});
}

void OnReceive(LPBYTE p, WORD n, DWORD source, BYTE channel) {
  // The bytes are copied, so the record does not depend on the packet buffer after the callback
  // returns.
  Record({'R', nullptr, nullptr, n, source, channel, 0, std::vector<BYTE>(p, p + n)});
}
void OnConf(WORD kind, DWORD member) { Record({'C', nullptr, nullptr, kind, member, 0, 0, {}}); }
void OnConfOther(WORD kind, DWORD member) { Record({'c', nullptr, nullptr, kind, member, 0, 0, {}}); }
LONG OnCircuit(BYTE h, WORD event, DWORD data, DWORD type) {
  Record({'X', nullptr, nullptr, h, event, data, type, {}});
  return 0;
}

constexpr DWORD kA = 11;
constexpr DWORD kB = 22;
constexpr DWORD kC = 33;

class ChanmuxTest : public ::testing::Test {
 protected:
  // The list is global, so calls left by an earlier test are dropped first.
  void SetUp() override { TakeCalls(); }
  // Attaches the member with a channel and a conference callback.
  void Open(MemberTask& t, DWORD id, BYTE channel = 2) {
    // Attach makes the calling task the member, so it has to run on t's own thread. A failed
    // ASSERT leaves only this job, and the test goes on.
    t.Run([&] {
      ASSERT_TRUE(net_.Attach(id));
      ASSERT_NE(SMP_OPENCHANNEL(channel, OnReceive), 0);
      ASSERT_NE(SMP_REGISTERCONFCALLBACK(OnConf), SMP_CONFCALLBACK_FAILED);
    });
  }
  // Sends bytes as one packet from t's member.
  void Send(MemberTask& t, DWORD dest, std::vector<BYTE> bytes, WORD priority = 2) {
    t.Run([&] {
      LPBYTE buf = SMP_GETSMPBUFFER();
      ASSERT_NE(buf, nullptr);
      std::copy(bytes.begin(), bytes.end(), buf);
      // The buffer passes to the transport with the send and is not freed here. Channel 2 matches
      // the default that Open listens on.
      SMP_SENDDATA(2, dest, buf, static_cast<WORD>(bytes.size()), 1, priority);
    });
  }
  static void Beat(MemberTask& t) { t.Run([] { SMP_HEARTBEAT(); }); }

  // Outlives the MemberTasks, which are locals of the test bodies, so a member that ends can still
  // be taken out of the network.
  Network net_;
};

// This task never attached, so each entry has to answer its own failure value, and the heartbeat
// has to do nothing.
TEST_F(ChanmuxTest, TransportIsAbsentForATaskThatIsNoMember) {
  kernel::RunAsTask([] {
    EXPECT_EQ(SMP_OPENCHANNEL(2, OnReceive), 0);
    EXPECT_EQ(SMP_REGISTERCONFCALLBACK(OnConf), SMP_CONFCALLBACK_FAILED);
    EXPECT_EQ(SMP_REGISTERNAME("Ann"), 0);
    EXPECT_EQ(SMP_OPENCIRCUIT(4, OnCircuit), SMP_CIRCUIT_FAILED);
    EXPECT_EQ(SMP_GETSMPBUFFER(), nullptr);
    EXPECT_EQ(SMP_CLEARTOSEND(0), 0);
    EXPECT_EQ(SMP_GETPARTICIPANTCOUNT(), 0);
    SMP_HEARTBEAT();
  });
}

TEST_F(ChanmuxTest, AttachRefusesReservedAndTakenIds) {
  MemberTask a, b;
  a.Run([&] {
    // The refused ids leave the task unattached, which is why kA still succeeds afterwards.
    EXPECT_FALSE(net_.Attach(0));
    EXPECT_FALSE(net_.Attach(SMP_EVERY_MEMBER));
    EXPECT_FALSE(net_.Attach(0xFFFFFFFE));
    EXPECT_FALSE(net_.Attach(0xFFFFFFFF));
    EXPECT_TRUE(net_.Attach(kA));
    EXPECT_FALSE(net_.Attach(kB));  // one member per task
  });
  b.Run([&] { EXPECT_FALSE(net_.Attach(kA)); });
}

TEST_F(ChanmuxTest, MembershipIsToldBothWaysAndCounted) {
  MemberTask a, b, c;
  Open(a, kA);
  Open(b, kB);
  Open(c, kC);
  // A member counts itself even before it has joined, hence 1 and not 0.
  a.Run([] { EXPECT_EQ(SMP_GETPARTICIPANTCOUNT(), 1); });
  ASSERT_TRUE(net_.Join(kA));
  ASSERT_TRUE(net_.Join(kB));
  EXPECT_FALSE(net_.Join(kB));
  ASSERT_TRUE(net_.Join(kC));
  b.Run([] { EXPECT_EQ(SMP_GETPARTICIPANTCOUNT(), 3); });

  Beat(a);
  auto calls = TakeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].a, SMP_MEMBER_JOINED);
  EXPECT_EQ(calls[0].b, kB);
  EXPECT_EQ(calls[1].b, kC);
  EXPECT_EQ(calls[0].thread, a.Task());  // delivered in the member's own task

  // The last to join hears of those already there, so C gets A and B although both joined before
  // it.
  Beat(c);
  calls = TakeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].b, kA);
  EXPECT_EQ(calls[1].b, kB);

  // Delivers and discards B's own news of A and C, or it would be counted with the leave events
  // below.
  Beat(b);
  TakeCalls();
  ASSERT_TRUE(net_.Leave(kB));
  Beat(a);
  calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a, SMP_MEMBER_LEFT);
  EXPECT_EQ(calls[0].b, kB);
  Beat(b);
  EXPECT_EQ(TakeCalls().size(), 2u);  // the leaver hears of A and C
  b.Run([] { EXPECT_EQ(SMP_GETPARTICIPANTCOUNT(), 1); });
}

TEST_F(ChanmuxTest, PacketsReachTheirDestinationsWithSourceAndChannel) {
  MemberTask a, b, c;
  Open(a, kA);
  Open(b, kB);
  Open(c, kC);
  net_.Join(kA);
  net_.Join(kB);
  net_.Join(kC);
  for (MemberTask* t : {&a, &b, &c}) Beat(*t);
  TakeCalls();

  Send(a, kB, {'C', 6, 1, 2, 1, 0, 0x55});
  Send(a, SMP_EVERY_MEMBER, {'C', 6, 1, 0, 0, 0});
  // A send to every member is logged once, so two sends give two entries here but three queued
  // packets: two for B and one for C.
  ASSERT_EQ(net_.Sent(kA).size(), 2u);
  EXPECT_EQ(net_.Sent(kA)[0].bytes, (std::vector<BYTE>{'C', 6, 1, 2, 1, 0, 0x55}));
  EXPECT_EQ(net_.Sent(kA)[0].destination, kB);
  EXPECT_EQ(net_.Sent(kA)[0].priority, 2);
  EXPECT_EQ(net_.Sent(kA)[0].wOne, 1);
  EXPECT_EQ(net_.Pending(kA), 0u);  // never to the sender itself
  EXPECT_EQ(net_.Pending(kB), 2u);
  EXPECT_EQ(net_.Pending(kC), 1u);

  Beat(b);
  auto calls = TakeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, 'R');
  EXPECT_EQ(calls[0].a, 7u);
  EXPECT_EQ(calls[0].b, kA);
  EXPECT_EQ(calls[0].c, 2u);
  EXPECT_EQ(calls[0].bytes.back(), 0x55);
  EXPECT_EQ(calls[1].a, 6u);
  EXPECT_TRUE(net_.Misuses(kA).empty());
  EXPECT_EQ(net_.BuffersHeld(kA), 0);
}

TEST_F(ChanmuxTest, PacketsStayOutsideTheConferenceAndOffClosedChannels) {
  MemberTask a, b;
  Open(a, kA);
  Open(b, kB);
  net_.Join(kA);
  Send(a, kB, {'C', 0, 1, 0, 0, 0});
  // B is attached but has not joined, so the packet is dropped when sent. It does not turn up
  // after the switch is set, which is why the next count is 1 and not 2.
  EXPECT_EQ(net_.Pending(kB), 0u);
  net_.SetDeliverOutsideConference(true);
  Send(a, kB, {'C', 0, 1, 0, 0, 0});
  EXPECT_EQ(net_.Pending(kB), 1u);
  b.Run([] { SMP_CLOSECHANNEL(2); });
  EXPECT_EQ(net_.Deliver(kB), 0);  // dropped: nobody listens on channel 2
  EXPECT_EQ(net_.Pending(kB), 0u);
}

TEST_F(ChanmuxTest, ClearToSendFollowsSwitchesAndBudgets) {
  MemberTask a;
  Open(a, kA);
  net_.Join(kA);
  a.Run([&] {
    EXPECT_NE(SMP_CLEARTOSEND(0), 0);
    net_.SetClearToSend(kA, 1, false);
    EXPECT_EQ(SMP_CLEARTOSEND(1), 0);
    EXPECT_NE(SMP_CLEARTOSEND(2), 0);
    // Priorities run from 0 to 3. Asking about 4 answers no and is also recorded as a misuse,
    // which the count further down includes.
    EXPECT_EQ(SMP_CLEARTOSEND(4), 0);
    // Only a send uses up the budget, not a question. Two rounds of asking and sending take it
    // from 2 to 0, and -1 later lifts the limit.
    net_.SetSendBudget(kA, 3, 2);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NE(SMP_CLEARTOSEND(3), 0);
      LPBYTE buf = SMP_GETSMPBUFFER();
      SMP_SENDDATA(2, kB, buf, 6, 1, 3);
    }
    EXPECT_EQ(SMP_CLEARTOSEND(3), 0);
    EXPECT_EQ(net_.Misuses(kA).size(), 1u);  // priority 4 asked
    LPBYTE buf = SMP_GETSMPBUFFER();
    SMP_SENDDATA(2, kB, buf, 6, 1, 3);  // sent anyway: a misuse
    EXPECT_EQ(net_.Misuses(kA).size(), 2u);  // priority 4 asked, sent while not clear
    net_.SetSendBudget(kA, 3, -1);
    EXPECT_NE(SMP_CLEARTOSEND(3), 0);
  });
}

TEST_F(ChanmuxTest, BufferSupplyRunsOutAndComesBack) {
  MemberTask a;
  Open(a, kA);
  a.Run([&] {
    net_.SetBufferLimit(kA, 2);
    LPBYTE one = SMP_GETSMPBUFFER();
    LPBYTE two = SMP_GETSMPBUFFER();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(SMP_GETSMPBUFFER(), nullptr);
    SMP_FREESMPBUFFER(one);
    LPBYTE three = SMP_GETSMPBUFFER();
    ASSERT_NE(three, nullptr);
    three[SMP_BUFFER_SIZE - 1] = 0xEE;  // the whole 512 bytes are usable
    // Sending gives up the buffer just as freeing does, so of the two held only the second
    // remains.
    SMP_SENDDATA(2, kB, three, SMP_BUFFER_SIZE, 1, 0);
    EXPECT_EQ(net_.BuffersHeld(kA), 1);
    SMP_FREESMPBUFFER(two);
    EXPECT_EQ(net_.BuffersHeld(kA), 0);
    EXPECT_TRUE(net_.Misuses(kA).empty());
  });
}

TEST_F(ChanmuxTest, WrongUsesAreReportedAndNeverRead) {
  MemberTask a;
  Open(a, kA);
  a.Run([&] {
    BYTE mine[8] = {};
    SMP_SENDDATA(2, kB, mine, 8, 1, 0);  // not a transport buffer
    SMP_FREESMPBUFFER(mine);
    LPBYTE buf = SMP_GETSMPBUFFER();
    SMP_SENDDATA(2, kB, buf, 513, 1, 0);
    SMP_FREESMPBUFFER(buf);  // CHANMUX's since the send
    buf = SMP_GETSMPBUFFER();
    SMP_SENDDATA(2, kB, buf, 6, 1, 4);
    buf = SMP_GETSMPBUFFER();
    SMP_SENDDATA(2, kB, buf, 6, 0, 1);
    SMP_CLOSECIRCUIT(9);
  });
  // Two for the foreign memory, two for the buffer sent with 513 bytes and then freed, and one
  // each for priority 4, the zero word and the unknown circuit make 7.
  EXPECT_EQ(net_.Misuses(kA).size(), 7u);
  EXPECT_EQ(net_.Sent(kA).size(), 1u);  // only the one with a bad word went
  // A refused send takes the buffer as well, so the sender must not free it after a failure.
  EXPECT_EQ(net_.BuffersHeld(kA), 0);
}

TEST_F(ChanmuxTest, InjectedFailuresAnswerTheFailureValues) {
  MemberTask a;
  a.Run([&] { ASSERT_TRUE(net_.Attach(kA)); });
  struct Case {
    SmpOrdinal entry;
    std::function<bool()> fails;
  };
  BYTE address[SMP_ADDRESS_SIZE] = {};
  BYTE circuit = 0;
  // Opened before any failure is set, so that the call and listen cases have a real circuit and
  // fail only because they are told to.
  a.Run([&] { circuit = SMP_OPENCIRCUIT(4, OnCircuit); });
  const std::vector<Case> cases = {
      {SMP_ORD_OPENCIRCUIT, [] { return SMP_OPENCIRCUIT(0, OnCircuit) == SMP_CIRCUIT_FAILED; }},
      {SMP_ORD_CALL, [&] { return SMP_CALL(circuit, address) == 0; }},
      {SMP_ORD_LISTEN, [&] { return SMP_LISTEN(circuit, address, nullptr) == 0; }},
      {SMP_ORD_REGISTERNAME, [] { return SMP_REGISTERNAME("Ann") == 0; }},
      {SMP_ORD_OPENCHANNEL, [] { return SMP_OPENCHANNEL(5, OnReceive) == 0; }},
      {SMP_ORD_REGISTERCONFCALLBACK,
       [] { return SMP_REGISTERCONFCALLBACK(OnConf) == SMP_CONFCALLBACK_FAILED; }},
      {SMP_ORD_UNREGISTERCONFCALLBACK, [] { return SMP_UNREGISTERCONFCALLBACK(1) != 0; }},
      {SMP_ORD_CLEARTOSEND, [] { return SMP_CLEARTOSEND(0) == 0; }},
      {SMP_ORD_GETSMPBUFFER, [] { return SMP_GETSMPBUFFER() == nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    net_.SetFailure(kA, c.entry, true);
    a.Run([&] { EXPECT_TRUE(c.fails()); });
    net_.SetFailure(kA, c.entry, false);
    a.Run([&] {
      bool failed = c.fails();
      // Each entry has to work again once its failure is lifted. Unregistering is excepted because
      // handle 1 need not be one this member holds.
      EXPECT_FALSE(failed && c.entry != SMP_ORD_UNREGISTERCONFCALLBACK);
    });
  }
}

TEST_F(ChanmuxTest, ALostPacketIsLoggedButNeverArrives) {
  MemberTask a, b;
  Open(a, kA);
  Open(b, kB);
  net_.Join(kA);
  net_.Join(kB);
  Beat(b);
  TakeCalls();
  net_.SetFailure(kA, SMP_ORD_SENDDATA, true);
  Send(a, kB, {'C', 0, 1, 0, 0, 0});
  // The sender's log shows the packet although B, a joined member, never gets it, so a test can
  // tell a loss from a send that was not made.
  EXPECT_EQ(net_.Sent(kA).size(), 1u);
  EXPECT_EQ(net_.Pending(kB), 0u);
}

TEST_F(ChanmuxTest, CircuitsRecordRequestsAndEndWithEvent14) {
  MemberTask a;
  Open(a, kA);
  BYTE h = SMP_CIRCUIT_FAILED;
  a.Run([&] {
    h = SMP_OPENCIRCUIT(4, OnCircuit);
    ASSERT_NE(h, SMP_CIRCUIT_FAILED);
    EXPECT_EQ(SMP_OPENCIRCUIT(6, OnCircuit), SMP_CIRCUIT_FAILED);  // no such transport
    BYTE address[SMP_ADDRESS_SIZE] = {};
    address[0] = 4;
    address[SMP_ADDRESS_SIZE - 1] = 0x7F;
    EXPECT_NE(SMP_LISTEN(h, address, "secret"), 0);
    EXPECT_NE(SMP_CALL(h, address), 0);
    EXPECT_EQ(SMP_CALL(static_cast<BYTE>(h + 1), address), 0);
  });
  auto requests = net_.CircuitRequests(kA);
  // Three calls were made but the one on h + 1, which is not open, was refused and left no record.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].listen);
  EXPECT_EQ(requests[0].password, "secret");
  EXPECT_EQ(requests[0].address.size(), SMP_ADDRESS_SIZE);
  EXPECT_EQ(requests[1].address.back(), 0x7F);

  net_.InjectCircuitEvent(kA, h, 3, 0x1234);
  a.Run([&] { SMP_CLOSECIRCUIT(h); });
  // Closing only queues the closing event. The circuit counts as open until the heartbeat delivers
  // it, after the event injected earlier.
  EXPECT_TRUE(net_.CircuitOpen(kA, h));
  Beat(a);
  auto calls = TakeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, 'X');
  EXPECT_EQ(calls[0].b, 3u);
  EXPECT_EQ(calls[0].c, 0x1234u);
  EXPECT_EQ(calls[0].d, 4u);
  EXPECT_EQ(calls[1].b, SMP_CIRCUIT_CLOSED_EVENT);
  EXPECT_FALSE(net_.CircuitOpen(kA, h));
}

TEST_F(ChanmuxTest, UnregisteringTheConferenceCallbackReportsTheClose) {
  MemberTask a, b;
  Open(a, kA);
  Open(b, kB);
  WORD handle = 0;
  // A now has two conference callbacks, the one from Open and this one, so the handle shows which
  // of them is told of the close.
  a.Run([&] { handle = SMP_REGISTERCONFCALLBACK(OnConfOther); });
  net_.Join(kA);
  net_.Join(kB);
  Beat(a);
  Beat(b);
  TakeCalls();
  a.Run([&] {
    EXPECT_EQ(SMP_UNREGISTERCONFCALLBACK(handle), 0);
    EXPECT_NE(SMP_UNREGISTERCONFCALLBACK(handle), 0);
  });
  Beat(a);
  auto calls = TakeCalls();
  // The remaining callback hears B leave; the unregistered one the close.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, 'C');
  EXPECT_EQ(calls[0].a, SMP_MEMBER_LEFT);
  EXPECT_EQ(calls[1].kind, 'c');
  EXPECT_EQ(calls[1].a, SMP_CONFERENCE_CLOSED);
  Beat(b);
  calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a, SMP_MEMBER_LEFT);
  // Unregistering one callback took A out of the conference, and B is told so even though A never
  // called Leave.
  EXPECT_EQ(calls[0].b, kA);
}

TEST_F(ChanmuxTest, DeliverCallsBackOnTheCallingThreadNamingTheMember) {
  MemberTask a;
  Open(a, kA);
  net_.SetDeliverOnHeartbeat(kA, false);
  // An injected packet needs no sender: 99 is no attached member, and A itself has not joined.
  net_.InjectPacket(kA, 99, 2, {1, 2, 3});
  Beat(a);
  EXPECT_EQ(net_.Pending(kA), 1u);
  EXPECT_EQ(net_.Heartbeats(kA), 1);
  // The callback runs on the test's thread while CallbackTask() names A's task, so thread and
  // owner differ here.
  EXPECT_EQ(net_.Deliver(kA), 1);
  auto calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].thread, GetCurrentTask());
  EXPECT_EQ(calls[0].owner, a.Task());
  EXPECT_EQ(calls[0].b, 99u);
  EXPECT_EQ(chanmux::CallbackTask(), nullptr);
}

TEST_F(ChanmuxTest, AMemberLeavesWhenItsTaskEnds) {
  MemberTask a;
  Open(a, kA);
  net_.Join(kA);
  {
    MemberTask b;
    Open(b, kB);
    net_.Join(kB);
    // A buffer still held must not stop the member from leaving when its task ends.
    b.Run([] { EXPECT_NE(SMP_GETSMPBUFFER(), nullptr); });  // left held
  }
  EXPECT_FALSE(net_.InConference(kB));
  Beat(a);
  auto calls = TakeCalls();
  // A had no heartbeat since B joined, so the first call is the joining and the second the
  // leaving.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].a, SMP_MEMBER_LEFT);
  EXPECT_EQ(calls[1].b, kB);
}

TEST_F(ChanmuxTest, TransportListsAreKnownAndKilled) {
  MemberTask a;
  Open(a, kA);
  net_.AddTransportList(kA, 0x5000);
  a.Run([] {
    EXPECT_NE(SMP_ISDISTRIBUTIONLIST(0x5000), 0);
    EXPECT_EQ(SMP_ISDISTRIBUTIONLIST(0x5001), 0);
    SMP_KILLDISTRIBUTIONLIST(0x5000);
    EXPECT_EQ(SMP_ISDISTRIBUTIONLIST(0x5000), 0);
  });
  // Killing a known list is recorded for the test and is no misuse.
  EXPECT_EQ(net_.KilledTransportLists(kA), std::vector<DWORD>{0x5000});
  EXPECT_TRUE(net_.Misuses(kA).empty());
}

}  // namespace
