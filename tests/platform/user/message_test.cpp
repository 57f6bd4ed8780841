// Message queues: posted versus sent, order, filters, quitting, sending
// across tasks with re-entry, timers under the manual clock.
#include <chrono>
#include <future>

#include "usertest.h"

namespace {

using usertest::MakeWindow;
using usertest::TheLog;
using usertest::UserTest;

// Adds nothing to the base fixture. Tests that move time capture `this` to reach the inherited
// clock_.
class MessageTest : public UserTest {};

// WM_USER is 0x400, so this is 0x464. WM_TEST and the small offsets added to it below stay clear
// of the 0x401 that the relay test sends.
constexpr UINT WM_TEST = WM_USER + 100;

// Another task with a popup window of the test class, pumping its queue
// until it is told to quit.
struct WindowTask {
  // Declaration order matters: the thread starts as soon as it is constructed and uses this
  // promise, so the promise must come first.
  std::promise<HWND> made;
  kernel::TaskThread thread{[this] {
    // The window has to be made on this thread to belong to the new task; the constructing task
    // receives the handle through the promise.
    made.set_value(MakeWindow(WS_POPUP, 0, 0, 10, 10));
    // The loop ends on WM_QUIT, which has to be posted from inside this task. The tests do that by
    // sending a message whose handler calls PostQuitMessage, and then they join the thread.
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  }};
  // Blocks construction until the window exists, so a finished WindowTask can be sent to at once.
  HWND window = made.get_future().get();
};

// Empties the calling task's queue without ever blocking and returns the message numbers in the
// order read. PeekMessage hands over WM_QUIT like any other message, so it shows up in the result
// instead of ending the loop.
std::vector<UINT> PumpAll() {
  std::vector<UINT> got;
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    got.push_back(msg.message);
    // Dispatching is part of draining: a window that still needs painting would go on yielding
    // WM_PAINT.
    DispatchMessage(&msg);
  }
  return got;
}

TEST_F(MessageTest, SentMessagesRunAtOncePostedOnesWaitInOrder) {
  RunTask([] {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // Drops whatever creating the window logged, so the comparisons below see just this test's
    // messages.
    TheLog().Clear();
    EXPECT_TRUE(PostMessage(w, WM_TEST, 1, 0));
    EXPECT_TRUE(PostMessage(w, WM_TEST + 1, 2, 0));
    // Issued last but logged first: it reaches the window before this call returns, while the two
    // posted messages still sit in the queue.
    SendMessage(w, WM_TEST + 2, 3, 0);
    EXPECT_EQ(TheLog().Messages(w), (std::vector<UINT>{WM_TEST + 2}));
    EXPECT_FALSE(InSendMessage()) << "a send within the task";
    EXPECT_EQ(PumpAll(), (std::vector<UINT>{WM_TEST, WM_TEST + 1}));
    EXPECT_EQ(TheLog().Messages(w), (std::vector<UINT>{WM_TEST + 2, WM_TEST, WM_TEST + 1}));
    EXPECT_FALSE(PostMessage(HandleFrom<HWND>(0x1), WM_TEST, 0, 0)) << "no such window";
    EXPECT_EQ(SendMessage(HandleFrom<HWND>(0x1), WM_TEST, 0, 0), 0);
  });
}

TEST_F(MessageTest, QueueReadsPostedThenInputThenPaintThenTimers) {
  RunTask([this] {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);  // waits for WM_PAINT
    // The events are set up in roughly the reverse of the expected reading order, timer first and
    // post last, so the result cannot come from arrival order.
    ASSERT_NE(SetTimer(w, 1, 10, nullptr), 0u);
    user::AdvanceClock(clock_, 10);
    // The point lies inside the window, which spans 100 to 300 both ways, so the move is queued
    // for it.
    user::SimulateMouseMove(POINT{150, 150});
    PostMessage(w, WM_TEST, 0, 0);
    EXPECT_EQ(PumpAll(), (std::vector<UINT>{WM_TEST, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}));
    EXPECT_TRUE(PumpAll().empty()) << "the timer is not due again yet";
  });
}

TEST_F(MessageTest, QuitEndsTheLoopAfterThePostedMessages) {
  RunTask([] {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    PostMessage(w, WM_TEST, 0, 0);
    PostMessage(w, WM_TEST + 1, 0, 0);
    PostQuitMessage(3);
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, w, WM_QUIT, WM_QUIT, PM_NOREMOVE))
        << "a window filter never reads WM_QUIT";
    std::vector<UINT> dispatched;
    // GetMessage returns 0 for WM_QUIT but still fills in msg, which is why the message and exit
    // code can be checked after the loop.
    while (GetMessage(&msg, nullptr, 0, 0)) {
      dispatched.push_back(msg.message);
      DispatchMessage(&msg);
    }
    EXPECT_EQ(dispatched, (std::vector<UINT>{WM_TEST, WM_TEST + 1}));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "read once";
  });
}

TEST_F(MessageTest, FiltersAndNoRemove) {
  RunTask([] {
    HWND a = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    HWND b = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    PostMessage(a, WM_TEST, 0, 0);
    PostMessage(b, WM_TEST + 1, 0, 0);
    PostAppMessage(nullptr, WM_TEST + 2, 0, 0);
    MSG msg;
    // Skips the message for window a that was posted earlier, and leaves b's message in place for
    // the next read.
    ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_TEST + 1);
    ASSERT_TRUE(PeekMessage(&msg, HandleFrom<HWND>(HandleValue(b) & 0xFFFF), 0, 0, PM_REMOVE))
        << "the local part filters too";
    EXPECT_EQ(msg.message, WM_TEST + 1);
    EXPECT_FALSE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
    // The range skips a's WM_TEST, still at the head of the queue. The last read of the test shows
    // that skipping did not drop it.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_TEST + 2, WM_TEST + 5, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TEST + 2);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(DispatchMessage(&msg), 0) << "a task message has no window";
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, a);
  });
}

TEST_F(MessageTest, QueueHoldsEightUntilEnlarged) {
  RunTask([] {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // Nothing is read in between, so these eight posts fill the default queue and the ninth has no
    // room.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(PostMessage(w, WM_TEST, i, 0));
    EXPECT_FALSE(PostMessage(w, WM_TEST, 8, 0)) << "full";
    PostQuitMessage(0);  // not a queue entry
    EXPECT_FALSE(SetMessageQueue(121));
    EXPECT_FALSE(SetMessageQueue(0));
    const auto pumped = PumpAll();
    // Eight posted messages plus the quit. The refused ninth post left nothing behind, and the
    // quit got through although the queue was full.
    ASSERT_EQ(pumped.size(), 9u) << "a refused size keeps the old queue";
    EXPECT_EQ(pumped.back(), WM_QUIT);
    // Gives the old queue one message to lose when the accepted resize replaces it.
    PostMessage(w, WM_TEST, 0, 0);
    EXPECT_TRUE(SetMessageQueue(120));
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, w, 0, 0, PM_NOREMOVE)) << "the old queue's messages are lost";
    for (int i = 0; i < 120; ++i) EXPECT_TRUE(PostMessage(w, WM_TEST, i, 0));
    EXPECT_FALSE(PostMessage(w, WM_TEST, 0, 0));
  });
}

TEST_F(MessageTest, MessageTimeAndPositionAreThoseOfTheMessageRead) {
  RunTask([this] {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    // Reads away what showing the window queued, so the next two reads are the post and the mouse
    // move.
    PumpAll();
    PostMessage(w, WM_TEST, 0, 0);  // at 1000
    user::AdvanceClock(clock_, 250);
    user::SimulateMouseMove(POINT{20, 30});  // at 1250
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    // The clock already stands at 1250 here; the time reported is the one stamped when the message
    // was posted.
    EXPECT_EQ(GetMessageTime(), 1000);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_MOUSEMOVE);
    EXPECT_EQ(GetMessageTime(), 1250);
    // x goes in the low word and y in the high word: 20 + 30 * 65536 = 1966100.
    EXPECT_EQ(GetMessagePos(), MAKELONG(20, 30));
  });
}

TEST_F(MessageTest, SendToAnotherTaskRunsInThatTaskAndWaitsForTheAnswer) {
  usertest::SetHandler([](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    // The -1 branch would expose a handler that does not see itself as answering another task's
    // send. With wParam 5 the answer is 100 + 5 = 105.
    if (msg == WM_TEST) return InSendMessage() ? 100 + static_cast<LRESULT>(wParam) : -1;
    if (msg == WM_TEST + 1) {
      // PostQuitMessage acts on the calling task, so it has to run in the handler, inside the
      // receiving task, to end that task's loop.
      PostQuitMessage(0);
      return 0;
    }
    return std::nullopt;
  });
  RunTask([] {
    WindowTask other;
    HWND w = other.window;
    TheLog().Clear();
    EXPECT_EQ(SendMessage(w, WM_TEST, 5, 0), 105);
    ASSERT_EQ(TheLog().Entries().size(), 1u);
    EXPECT_EQ(TheLog().Entries()[0].task, other.thread.Handle());
    SendMessage(w, WM_TEST + 1, 0, 0);
    other.thread.Join();
    // The handler would still answer 105, so 0 shows that it was not reached.
    EXPECT_EQ(SendMessage(w, WM_TEST, 5, 0), 0) << "the task and its window are gone";
  });
}

TEST_F(MessageTest, TasksSendingToEachOtherAnswerWhileTheyWait) {
  // Captured by reference because the handler is installed before the window exists. It must be
  // set before the first WM_TEST is sent.
  HWND mainWindow = nullptr;
  usertest::SetHandler([&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_TEST) return SendMessage(mainWindow, WM_TEST + 1, wParam, 0) + 1;
    if (msg == WM_TEST + 1) return static_cast<LRESULT>(wParam) * 10;
    if (msg == WM_TEST + 2) {
      PostQuitMessage(0);
      return 0;
    }
    return std::nullopt;
  });
  RunTask([&] {
    mainWindow = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    WindowTask other;
    HWND otherWindow = other.window;
    TheLog().Clear();
    // The other task sends back to this one while this one is blocked in SendMessage. The inner
    // answer is 4 * 10 = 40 and the outer adds 1. If a waiting sender did not answer incoming
    // sends, both tasks would hang here.
    EXPECT_EQ(SendMessage(otherWindow, WM_TEST, 4, 0), 41);
    const auto entries = TheLog().Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].msg, WM_TEST + 1);
    EXPECT_EQ(entries[1].task, GetCurrentTask()) << "answered in the waiting task";
    SendMessage(otherWindow, WM_TEST + 2, 0, 0);
    other.thread.Join();
  });
}

TEST_F(MessageTest, CallbackFromAnotherThreadRunsInsideTheProgramsMessageLoop) {
  // The channel library's relay: a thread that is no window task sends to
  // a hidden window of the program, which runs the call in its own loop.
  usertest::SetHandler([](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    // lParam carries the address of a local of the program's task. It stays valid because that
    // task does not leave the scope before joining the caller.
    if (msg == 0x401 && lParam != 0) {
      *reinterpret_cast<HTASK*>(lParam) = GetCurrentTask();
      return 0;
    }
    return std::nullopt;
  });
  RunTask([] {
    HWND relay = MakeWindow(WS_DISABLED, 0, 0, 0, 0);
    HTASK ranIn = nullptr;
    kernel::TaskThread caller([&] {
      EXPECT_EQ(SendMessage(relay, 0x401, 0, reinterpret_cast<LPARAM>(&ranIn)), 0);
      // Posted after the send has returned, so when the loop below sees WM_TEST the relayed call
      // has already run.
      PostMessage(relay, WM_TEST, 0, 0);
    });
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) {
      if (msg.message == WM_TEST) break;
      DispatchMessage(&msg);
    }
    caller.Join();
    EXPECT_EQ(ranIn, GetCurrentTask());
  });
}

TEST_F(MessageTest, WaitMessageAnswersSendsAndReturnsOnceSomethingIsQueued) {
  usertest::SetHandler([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_TEST) return 9;
    return std::nullopt;
  });
  RunTask([] {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    const HTASK me = GetCurrentTask();
    LRESULT answer = 0;
    kernel::TaskThread other([&] {
      answer = SendMessage(w, WM_TEST, 0, 0);
      // Reached only after the send above is answered. WaitMessage therefore has to serve the send
      // first, or the message that wakes it would never be posted.
      EXPECT_TRUE(PostAppMessage(me, WM_TEST + 1, 0, 0));
    });
    EXPECT_TRUE(WaitMessage());
    // Joining first makes sure the other thread has finished writing answer.
    other.Join();
    EXPECT_EQ(answer, 9);
    ASSERT_EQ(TheLog().Messages(w, {WM_TEST}).size(), 1u);
    EXPECT_EQ(TheLog().Entries().back().task, me) << "answered inside WaitMessage";
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TEST + 1);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_FALSE(Yield()) << "no sends left";
  });
}

TEST_F(MessageTest, ReplyMessageLetsTheSenderGoOnEarly) {
  std::promise<void> go;
  auto goFuture = go.get_future().share();
  usertest::SetHandler([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_TEST) {
      // Releases the sender with 77 while this handler is still running. The 1 returned later
      // reaches nobody.
      ReplyMessage(77);
      EXPECT_TRUE(InSendMessage());
      // The sender resumes only because of the reply.
      EXPECT_EQ(goFuture.wait_for(std::chrono::seconds(20)), std::future_status::ready);
      return 1;
    }
    if (msg == WM_TEST + 1) {
      PostQuitMessage(0);
      return 0;
    }
    return std::nullopt;
  });
  RunTask([&] {
    WindowTask other;
    HWND w = other.window;
    EXPECT_EQ(SendMessage(w, WM_TEST, 0, 0), 77);
    go.set_value();
    // The other task takes this up once it has left the first handler, which the set_value above
    // allows.
    SendMessage(w, WM_TEST + 1, 0, 0);
    other.thread.Join();
  });
}

TEST_F(MessageTest, SendToATaskThatEndsWithoutReadingIsAnswered) {
  RunTask([] {
    std::promise<HWND> made;
    std::promise<void> release;
    auto madeFuture = made.get_future();
    kernel::TaskThread receiver([&] {
      made.set_value(MakeWindow(WS_POPUP, 0, 0, 10, 10));
      // The receiver owns a window but never reads its queue, so a send to it can be answered only
      // by the task ending.
      release.get_future().wait();
    });
    HWND w = madeFuture.get();
    std::promise<void> sending;
    // Starts at -1 so that the 0 checked at the end must have come from SendMessage.
    LRESULT result = -1;
    kernel::TaskThread sender([&] {
      // Signalled just before the send, so the receiver may end before or after the send arrives.
      // The expected result is 0 either way.
      sending.set_value();
      result = SendMessage(w, WM_TEST, 0, 0);
    });
    sending.get_future().wait();
    release.set_value();
    receiver.Join();
    sender.Join();
    EXPECT_EQ(result, 0);
  });
}

// Globals, because a timer procedure is a plain function and cannot capture a test's locals.
int g_timerCalls = 0;
UINT g_timerId = 0;
HWND g_timerWindow = nullptr;

void CountingTimer(HWND hwnd, UINT, UINT id, DWORD) {
  ++g_timerCalls;
  g_timerId = id;
  g_timerWindow = hwnd;
}

TEST_F(MessageTest, TimersFireAsTheManualClockMoves) {
  RunTask([this] {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    EXPECT_EQ(SetTimer(w, 7, 50, nullptr), 7u);
    MSG msg;
    // One millisecond short of the 50 ms period; the next step of 1 makes the timer due.
    user::AdvanceClock(clock_, 49);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    user::AdvanceClock(clock_, 1);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 7u);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "PM_NOREMOVE left it due";
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "next period starts on reading";
    // Spans ten periods of 50 ms, yet a single WM_TIMER comes out, as missed periods do not pile
    // up.
    user::AdvanceClock(clock_, 500);
    EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "a late timer fires once";
    EXPECT_EQ(SetTimer(w, 7, 100, nullptr), 7u) << "restarted";
    // Would be enough for the old 50 ms period but is half of the new one, so silence proves the
    // restart took effect.
    user::AdvanceClock(clock_, 50);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(KillTimer(w, 7));
    EXPECT_FALSE(KillTimer(w, 7));
    // The restarted timer had 50 ms left, so this would have fired it had it not been killed.
    user::AdvanceClock(clock_, 100);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  });
}

TEST_F(MessageTest, TimerProceduresRunFromDispatchMessage) {
  // The counter outlives a single test, so it is reset before use.
  g_timerCalls = 0;
  RunTask([this] {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // With no window the id passed in is not used; the returned one identifies the timer and is
    // needed to kill it.
    const UINT id = SetTimer(nullptr, 0, 100, CountingTimer);
    ASSERT_NE(id, 0u);
    const UINT second = SetTimer(nullptr, 0, 100, CountingTimer);
    EXPECT_NE(second, id);
    // Leaves two timers running, the windowless one and number 3 of the window, hence the two
    // calls expected below.
    KillTimer(nullptr, second);
    ASSERT_EQ(SetTimer(w, 3, 100, CountingTimer), 3u);
    user::AdvanceClock(clock_, 100);
    TheLog().Clear();
    MSG msg;
    int timers = 0;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ASSERT_EQ(msg.message, WM_TIMER);
      ++timers;
      DispatchMessage(&msg);
    }
    EXPECT_EQ(timers, 2);
    EXPECT_EQ(g_timerCalls, 2);
    EXPECT_TRUE(TheLog().Messages(w, {WM_TIMER}).empty()) << "the procedure, not the window";

    // A posted WM_TIMER that names no timer of the task is no call.
    PostMessage(w, WM_TIMER, 9, reinterpret_cast<LPARAM>(CountingTimer));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessage(&msg);
    EXPECT_EQ(g_timerCalls, 2);
    // The message went to the window procedure instead, so the log gains one entry while the call
    // count stays at 2.
    EXPECT_EQ(TheLog().Messages(w, {WM_TIMER}).size(), 1u);

    // Both remaining timers must go first, or the 32 allowed would run out before the loop ends.
    KillTimer(nullptr, id);
    KillTimer(w, 3);
    for (UINT i = 0; i < 32; ++i) EXPECT_NE(SetTimer(w, 100 + i, 10, nullptr), 0u);
    EXPECT_EQ(SetTimer(w, 200, 10, nullptr), 0u) << "32 timers at most";
    EXPECT_NE(SetTimer(w, 100, 20, nullptr), 0u) << "restarting one is no new timer";
  });
}

TEST_F(MessageTest, AWaitingTaskWakesWhenTheClockMakesATimerDue) {
  RunTask([this] {
    std::promise<void> ready;
    MSG got;
    kernel::TaskThread waiter([&] {
      HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
      SetTimer(w, 5, 1000, nullptr);
      // Signalled after SetTimer on purpose. If the clock moved first, the timer would count its
      // 1000 ms from the later time and the waiter would never wake.
      ready.set_value();
      GetMessage(&got, nullptr, 0, 0);
    });
    ready.get_future().wait();
    user::AdvanceClock(clock_, 1000);
    waiter.Join();
    EXPECT_EQ(got.message, WM_TIMER);
    EXPECT_EQ(got.wParam, 5u);
  });
}

TEST_F(MessageTest, RegisteredMessagesShareOneNumberPerName) {
  const UINT a = RegisterWindowMessage("PRINT_CAPTURE_END_DOC_DONE");
  EXPECT_GE(a, kFirstRegisteredMessage);
  EXPECT_LE(a, kLastRegisteredMessage);
  // Differs from the first name in letter case alone, so equal numbers show that case is ignored.
  EXPECT_EQ(RegisterWindowMessage("print_capture_end_doc_done"), a);
  UINT fromOtherTask = 0;
  kernel::RunAsTask([&] { fromOtherTask = RegisterWindowMessage("Print_Capture_End_Doc_Done"); });
  EXPECT_EQ(fromOtherTask, a);
  EXPECT_NE(RegisterWindowMessage("TaskSwitchIntercept0001"), a);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

TEST_F(MessageTest, TranslateMessagePutsTheCharacterFirst) {
  RunTask([] {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // Key input goes to the window with the focus. The pump that follows clears activation, focus
    // and paint messages so they do not end up in seen.
    SetFocus(w);
    PumpAll();
    struct Case {
      std::vector<UINT> held;
      UINT vk;
      int ch;  // -1: none
    };
    // Ctrl with a letter gives a control character: 'C' is 67, and 67 - 64 = 3.
    const Case cases[] = {
        {{}, 'A', 'a'},         {{VK_SHIFT}, 'A', 'A'},  {{VK_CONTROL}, 'C', 3},
        {{VK_SHIFT}, '1', '!'}, {{}, VK_RETURN, '\r'},   {{}, VK_F5, -1},
        {{}, VK_NUMPAD7, '7'},  {{VK_SHIFT}, 0xBF, '?'}, {{}, VK_SPACE, ' '},
    };
    for (const Case& c : cases) {
      for (UINT k : c.held) user::SimulateKey(k, true);
      user::SimulateKey(c.vk, true);
      PostMessage(w, WM_TEST, 0, 0);
      MSG msg;
      std::vector<std::pair<UINT, WPARAM>> seen;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        seen.emplace_back(msg.message, msg.wParam);
        // Translating just the key under test keeps the held modifiers out of it. The resulting
        // WM_CHAR is queued and picked up by a later pass of this loop.
        if (msg.message == WM_KEYDOWN && msg.wParam == c.vk) {
          // True for VK_F5 as well, which yields no character, so the return value does not tell
          // whether a WM_CHAR follows.
          EXPECT_TRUE(TranslateMessage(&msg));
        }
      }
      // Posted messages come before input.
      std::vector<std::pair<UINT, WPARAM>> expected{{WM_TEST, 0}};
      for (UINT k : c.held) expected.emplace_back(WM_KEYDOWN, k);
      expected.emplace_back(WM_KEYDOWN, c.vk);
      if (c.ch >= 0) expected.emplace_back(WM_CHAR, static_cast<WPARAM>(c.ch));
      EXPECT_EQ(seen, expected) << "key " << c.vk;
      // Releases everything and drains the key-up messages, so the next case starts with no
      // modifier down and an empty queue.
      user::SimulateKey(c.vk, false);
      for (UINT k : c.held) user::SimulateKey(k, false);
      PumpAll();
    }
  });
}

}  // namespace
