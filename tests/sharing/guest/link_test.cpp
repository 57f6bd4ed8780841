// The viewer and a test host as members of the in-process transport double,
// on a manual clock: what the viewer sends, when, and what the link's events
// do to it.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>

#include "notebook/link/cnf.h"
#include "platform/chanmux/chanmuxtest.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/display.h"
#include "platform/kernel/gmem.h"
#include "platform/user/msgbox.h"
#include "tests/sharing/guest/guestrig.h"

using namespace guesttest;

namespace {

// The viewer runs on the test's task and TestHost on a second one, both attached to the same test
// network. Commands queued in guest::Link().cb leave through SendCommands, cross the network as
// the heartbeats run, and are copied by the host's callback for the test to read. Time comes from
// a manual clock, so gaps of a few milliseconds can be checked exactly. Most tests first force one
// send, which gets the start of viewing and the queued display information out of the way, and
// then count packets from there.
constexpr DWORD kGuestId = 1;
constexpr DWORD kHostId = 2;
constexpr int kRounds = 200000;  // bounds every wait below

// The host: a member on a task of its own that logs what arrives on
// subsystem 7 and runs jobs handed to it.
class TestHost {
 public:
  // The channel calls are made on the host's own task, and the constructor waits on the latch, so
  // a test cannot start before the host is registered. Self() is set before the heartbeats begin,
  // as the callback needs it for data.
  explicit TestHost(chanmuxtest::Network& net)
      : thread_([this, &net] {
          const HINSTANCE h = kernel::RegisterProgram("SHAREHOST");
          EXPECT_TRUE(net.Attach(kHostId));
          EXPECT_EQ(CnfRegisterSubsystem(guest::GUEST_SUBSYSTEM, &TestHost::Callback), CNF_OK);
          EXPECT_EQ(CnfInit(h, "host", guest::GUEST_CHANNEL), CNF_OK);
          Self() = this;
          attached_.count_down();
          while (!stop_) {
            RunJobs();
            CnfHeartbeat();
            std::this_thread::yield();
          }
          CnfExit();
        }) {
    attached_.wait();
  }
  // The loop sees the flag, leaves the channel library on its own task and ends. Joining here
  // keeps the lock and the list alive for as long as the callback can use them.
  ~TestHost() {
    stop_ = true;
    thread_.Join();
  }

  // Returns a copy made under the lock, because the host's task may add a packet at any time.
  std::vector<Bytes> Received() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_.size();
  }

 private:
  // The callback is a plain function without an object argument, so it finds its host through a
  // slot in the state of the task it runs on.
  static TestHost*& Self() { return kernel::TaskState<TestHost*>(); }
  static void Callback(WORD event, WORD, CNFVALUE value) {
    if (event != CNF_EVENT_DATA) return;
    const auto* r = reinterpret_cast<const CnfReceiveRecord*>(value);
    {
      std::lock_guard<std::mutex> hold(Self()->lock_);
      // The bytes must be copied out before the record goes back to the library below.
      Self()->received_.emplace_back(r->data, r->data + r->length);
    }
    EXPECT_EQ(CnfFreeBuff(guest::GUEST_SUBSYSTEM, r), CNF_FREED);
  }
  void RunJobs() {}

  std::latch attached_{1};
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<Bytes> received_;
  // Declared last because members are built in order of declaration: the thread starts at once and
  // uses the latch, the flag, the lock and the list.
  kernel::TaskThread thread_;
};

// The viewer's window, then the link started on the network.
HWND StartViewer(chanmuxtest::Network& net) {
  WNDCLASS wc;
  wc.lpfnWndProc = &DefWindowProc;
  wc.hInstance = kernel::GetTaskInstance();
  wc.lpszClassName = "LinkTestViewer";
  RegisterClass(&wc);
  const HWND w = CreateWindow("LinkTestViewer", "Viewer", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, nullptr, nullptr,
                              wc.hInstance, nullptr);
  // The window is put in the view state and the member attached before InitPacketTransfer, so the
  // link starts with both in place.
  guest::View().hViewerWnd = w;
  EXPECT_TRUE(net.Attach(kGuestId));
  EXPECT_EQ(guest::InitPacketTransfer(), 0);
  return w;
}

// Heartbeats until the host holds n packets; false when it never does.
// The channel library sends small messages in batches, which go out when
// time passes.
bool WaitForHost(kernel::ManualClock& clock, TestHost& host, std::size_t n) {
  // Waiting moves the manual clock by 60 ms a round, for an unknown number of rounds. A test that
  // checks an exact gap must therefore set or advance the clock after this returns.
  for (int i = 0; i < kRounds && host.Count() < n; ++i) {
    clock.Advance(60);
    CnfHeartbeat();
    std::this_thread::yield();
  }
  return host.Count() >= n;
}


// The command bytes of a plain packet whose checksum is right.
Bytes CommandsOf(const Bytes& packet) {
  EXPECT_GE(packet.size(), 3u);
  // EXPECT_GE reports a short packet but does not stop, so this return keeps the reads of the
  // three header bytes in range.
  if (packet.size() < 3) return {};
  EXPECT_EQ(packet[0], guest::PACKET_PLAIN);
  const Bytes commands(packet.begin() + 3, packet.end());
  EXPECT_EQ(packet[1] | packet[2] << 8, guest::Checksum(0, commands.data(), commands.size()));
  return commands;
}

// The clock is declared before the ScopedClock that refers to it, and so outlives it. WithHost
// makes the host inside the viewer's task and shuts the viewer down while the host is still
// running.
class GuestLink : public ::testing::Test {
 protected:
  // Runs body as the viewer, joined in a conference with the host.
  void WithHost(const std::function<void(TestHost&, chanmuxtest::Network&)>& body) {
    AsViewer([&] {
      TestHost host(net_);
      StartViewer(net_);
      net_.Join(kGuestId);
      net_.Join(kHostId);
      // Join events reach the two programs through heartbeats, so they are pumped before the body
      // looks at the link.
      for (int i = 0; i < 100; ++i) CnfHeartbeat();
      body(host, net_);
      EXPECT_TRUE(net_.Misuses(kGuestId).empty());
      guest::ShutDown();
    });
  }

  kernel::ManualClock clock_{100000};
  kernel::ScopedClock useClock_{clock_};
  chanmuxtest::Network net_;
};

// The first packet is command 90 in 3 bytes followed by 77 bytes of display information, 80 in
// all. A second copy of the information, queued by the join, would not fit behind that. Two colour
// depths show that the values come from the current display model.
TEST_F(GuestLink, TheFirstPacketStartsViewingWithTheDisplayInformation) {
  const kernel::DisplayModel before = kernel::GetDisplayModel();
  for (const int bits : {24, 8}) {
    SCOPED_TRACE(bits);
    kernel::DisplayModel model = before;
    model.bitsPerPixel = bits;
    model.paletteSize = bits == 8 ? 256 : 0;
    ASSERT_TRUE(kernel::SetDisplayModel(model));
    WithHost([&](TestHost& host, chanmuxtest::Network&) {
      EXPECT_EQ(guest::LocalTimerFunc(0), 0);
      ASSERT_TRUE(WaitForHost(clock_, host, 1));
      const Bytes commands = CommandsOf(host.Received()[0]);
      ASSERT_EQ(commands.size(), 3u + 77u) << "the join's display information did not fit after 80 bytes";
      EXPECT_EQ(Bytes(commands.begin(), commands.begin() + 3), (Bytes{90, 0, 0}));
      const BYTE* info = commands.data() + 3;
      EXPECT_EQ(info[0], 4);
      EXPECT_EQ(info[1] | info[2] << 8, 0x4457);
      EXPECT_EQ(info[3] | info[4] << 8, 1);
      EXPECT_EQ(info[5], 1) << "planes";
      EXPECT_EQ(info[6], bits);
      EXPECT_EQ(info[67], 1);
      EXPECT_EQ(info[68], 1);
      EXPECT_EQ(guest::Link().cb.count, 0);
    });
  }
  // An ASSERT that fails inside the lambda leaves just the lambda, so the display model is still
  // put back for later tests.
  ASSERT_TRUE(kernel::SetDisplayModel(before));
}

// The buffer holds 96 bytes: 19 + 77 just fills it, while 20 + 77 = 97 does not fit and must leave
// the count alone.
TEST_F(GuestLink, DisplayInformationIsQueuedOnlyBehindAtMost19Bytes) {
  WithHost([&](TestHost&, chanmuxtest::Network&) {
    ASSERT_EQ(guest::SendCommands(TRUE), 0);
    for (const int queued : {19, 20}) {
      guest::Link().cb.count = static_cast<WORD>(queued);
      guest::QueueDisplayInfo();
      EXPECT_EQ(guest::Link().cb.count, queued == 19 ? 19 + 77 : 20) << queued;
    }
    // The count was set by hand with no real commands behind it, so it is cleared before WithHost
    // shuts the viewer down.
    guest::Link().cb.count = 0;
  });
}

TEST_F(GuestLink, AKeepAliveGoesWhenMoreThanASecondPassed) {
  WithHost([&](TestHost& host, chanmuxtest::Network&) {
    ASSERT_EQ(guest::SendCommands(TRUE), 0);
    ASSERT_TRUE(WaitForHost(clock_, host, 1));
    guest::SYSTIMERCALLBACK(nullptr, WM_TIMER, guest::COMM_TIMER_ID, 0);
    const DWORD first = guest::Link().lastKeepAlive;
    EXPECT_EQ(first, GetTickCount()) << "the first tick: long since the last keep-alive";
    ASSERT_TRUE(WaitForHost(clock_, host, 2));
    EXPECT_EQ(host.Received()[1], (Bytes{3, 0, 0}));
    // Set to an absolute time, since the wait above moved the clock by an unknown amount. At 1000
    // ms nothing is sent; at 1001 ms the next keep-alive goes.
    clock_.Set(first + 1000);
    guest::SYSTIMERCALLBACK(nullptr, WM_TIMER, guest::COMM_TIMER_ID, 0);
    EXPECT_EQ(guest::Link().lastKeepAlive, first) << "exactly a second is not more than a second";
    // The comm timer itself (55 ms) makes the next tick.
    clock_.Set(first + 1001);
    for (int i = 0; i < 10 && guest::Link().lastKeepAlive == first; ++i) guest::Relinquish();
    EXPECT_EQ(guest::Link().lastKeepAlive, first + 1001);
    ASSERT_TRUE(WaitForHost(clock_, host, 3));
    EXPECT_EQ(host.Received()[2], (Bytes{3, 0, 0}));
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, guest::View().hViewerWnd, WM_TIMER, WM_TIMER, PM_NOREMOVE) &&
                 msg.wParam != 0)
        << "the tick wakes the viewer window with a WM_TIMER of wParam 0";
  });
}

TEST_F(GuestLink, TwoUnforcedSendsWithin5msSendOnce) {
  WithHost([&](TestHost& host, chanmuxtest::Network&) {
    ASSERT_EQ(guest::SendCommands(TRUE), 0);
    ASSERT_TRUE(WaitForHost(clock_, host, 1));
    // Gets past the 5 ms that follow the forced send, so the first unforced send below goes out at
    // once.
    clock_.Advance(10);
    const BYTE one[1] = {7};
    ASSERT_TRUE(guest::QueueCommand(one));
    EXPECT_EQ(guest::SendCommands(FALSE), 0);
    ASSERT_TRUE(guest::QueueCommand(one));
    // The second send is tried 4 ms after the first and keeps its byte queued; one more
    // millisecond makes 5, which is enough. No wait for the host may come in between, as it would
    // advance the clock.
    clock_.Advance(4);
    EXPECT_EQ(guest::SendCommands(FALSE), 0);
    EXPECT_EQ(guest::Link().cb.count, 1) << "4 ms after the last send: it waits";
    clock_.Advance(1);
    EXPECT_EQ(guest::SendCommands(FALSE), 0);
    EXPECT_EQ(guest::Link().cb.count, 0);
    ASSERT_TRUE(WaitForHost(clock_, host, 3));
    EXPECT_EQ(CommandsOf(host.Received()[1]), (Bytes{7}));
    EXPECT_EQ(CommandsOf(host.Received()[2]), (Bytes{7}));
  });
}

TEST_F(GuestLink, AFailedBufferAllocationLeavesTheBytesForTheNextSend) {
  WithHost([&](TestHost& host, chanmuxtest::Network& net) {
    ASSERT_EQ(guest::SendCommands(TRUE), 0);
    ASSERT_TRUE(WaitForHost(clock_, host, 1));
    const BYTE pause[1] = {6};
    ASSERT_TRUE(guest::QueueCommand(pause));
    // Both sources of memory are closed, the channel's buffers here and global memory below, so
    // the send has nowhere to get a buffer. It must return -1, keep the queued byte and still
    // allow the next send.
    net.SetBufferLimit(kGuestId, 0);
    const std::uint64_t limit = kernel::GlobalMemoryLimit();
    // No room at all: at the in-use figure the memory manager's release
    // handlers could free a cache and let the retry succeed.
    kernel::SetGlobalMemoryLimit(0);
    EXPECT_EQ(guest::SendCommands(TRUE), -1);
    kernel::SetGlobalMemoryLimit(limit);
    net.SetBufferLimit(kGuestId, 32);
    EXPECT_EQ(guest::Link().cb.count, 1);
    EXPECT_EQ(guest::SendCommands(TRUE), 0) << "the sending flag was cleared";
    ASSERT_TRUE(WaitForHost(clock_, host, 2));
    EXPECT_EQ(CommandsOf(host.Received()[1]), (Bytes{6}));
  });
}

TEST_F(GuestLink, APaintLostToAFullBufferBecomesAWholeScreenPaintAfterTheSend) {
  WithHost([&](TestHost&, chanmuxtest::Network&) {
    ASSERT_EQ(guest::SendCommands(TRUE), 0);
    // Set by hand because no dimensions packet was fed, and the whole-screen request takes its
    // size from here.
    guest::View().gUserWidth = 640;
    guest::View().gUserHeight = 480;
    guest::Link().cb.count = 88;
    const RECT r{1, 1, 2, 2};
    guest::QueuePaintRequest(&r, FALSE);
    EXPECT_EQ(guest::Link().cb.count, 88);
    ASSERT_EQ(guest::SendCommands(TRUE), 0);
    const guest::SendBuffer& cb = guest::Link().cb;
    ASSERT_EQ(cb.count, 9);
    // The request covers (0, 0) to (640, 480), low byte first: 640 is 0x0280 and 480 is 0x01E0. It
    // is queued after the send has emptied the buffer, and so waits for the next one.
    EXPECT_EQ(Bytes(cb.bytes, cb.bytes + 9), (Bytes{5, 0, 0, 0, 0, 0x80, 2, 0xE0, 1}));
    EXPECT_FALSE(guest::View().paintLost);
  });
}

TEST_F(GuestLink, TheHostsJoinQueuesTheDisplayInformationAndItsLeaveEndsTheViewer) {
  WithHost([&](TestHost&, chanmuxtest::Network& net) {
    ASSERT_EQ(guest::SendCommands(TRUE), 0);
    net.Leave(kHostId);
    for (int i = 0; i < 100; ++i) CnfHeartbeat();
    EXPECT_FALSE(guest::Link().viewerRunning);
    EXPECT_FALSE(guest::Link().connectionID);
    EXPECT_EQ(guest::Link().hWindow, nullptr);
    BOOL more = TRUE;
    // Relinquish returns FALSE once it meets WM_QUIT. It takes the message off the queue, so it
    // has to post it again or the main loop would not end.
    for (int i = 0; i < 20 && more; ++i) more = guest::Relinquish();
    EXPECT_FALSE(more) << "WM_QUIT was posted";
    EXPECT_TRUE(guest::Link().quitting);
    MSG msg;
    EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "posted again for the main loop";

    net.Join(kHostId);
    for (int i = 0; i < 100; ++i) CnfHeartbeat();
    EXPECT_TRUE(guest::Link().viewerRunning);
    // The buffer was emptied by the forced send above, so the 77 bytes come from the new join
    // alone.
    ASSERT_EQ(guest::Link().cb.count, 77);
    EXPECT_EQ(guest::Link().cb.bytes[0], 4);
  });
}

// Built without WithHost because ShutDown is itself under test and its results are read
// afterwards, while the host is still alive.
TEST_F(GuestLink, ShutDownSends91AndClosesTheChannel) {
  AsViewer([&] {
    TestHost host(net_);
    const HWND viewer = StartViewer(net_);
    net_.Join(kGuestId);
    net_.Join(kHostId);
    for (int i = 0; i < 100; ++i) CnfHeartbeat();
    ASSERT_EQ(guest::SendCommands(TRUE), 0);
    ASSERT_TRUE(WaitForHost(clock_, host, 1));
    EXPECT_TRUE(net_.ChannelOpen(kGuestId, guest::GUEST_CHANNEL));
    guest::ShutDown();
    EXPECT_FALSE(net_.ChannelOpen(kGuestId, guest::GUEST_CHANNEL));
    EXPECT_FALSE(IsWindow(viewer));
    EXPECT_EQ(guest::Link().commTimer, 0u);
    EXPECT_EQ(guest::Link().unpackBuffer, nullptr);
    // The viewer makes no more heartbeats here, so the last packet must have been handed over
    // within ShutDown; the host's own loop brings it in.
    for (int i = 0; i < kRounds && host.Count() < 2; ++i) std::this_thread::yield();
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_EQ(CommandsOf(host.Received()[1]), (Bytes{91, 0, 0}));
  });
}

TEST(GuestLinkStart, AHostProgramOnTheMachineFailsTheStartWithString4) {
  // Program modules stay loaded for the process: the host is made in a
  // child of its own.
  EXPECT_EXIT(
      {
        kernel::RunAsTask([] { kernel::RegisterProgram("MDAHOST"); });
        bool refused = false;
        AsViewer([&] {
          chanmuxtest::Network net;
          net.Attach(kGuestId);
          // The start counts as refused only if it returns -1, shows exactly one message box with
          // the expected beginning and leaves the channel closed. The child process passes the
          // result to the test as its exit code.
          refused = guest::InitPacketTransfer() == -1 && user::MessageBoxLog().size() == 1 &&
                    user::MessageBoxLog()[0].text.rfind("Could not initialize communications", 0) == 0 &&
                    !net.ChannelOpen(kGuestId, guest::GUEST_CHANNEL);
        });
        std::exit(refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
