// The message-filter hook chain in the modal loop.
#include <algorithm>
#include <future>
#include <string>

#include "usertest.h"

namespace {

using usertest::MakeWindow;
using usertest::TheLog;
using usertest::UserTest;

// Checks which hooks are given a message or key, in what order, and what their return value does
// to it. The hook procedures append a line to a shared static list, and two of them pass the call
// on through a shared static handle, which a test must set before messages flow. Two tests run
// user::RunModalLoop until a window handler or WM_QUIT stops it; the others call the filter or
// fetch messages themselves.
class HookTest : public UserTest {
 protected:
  // The list is static and would otherwise keep the lines of the test before. The handle isn't
  // reset, so a test that needs it sets it itself.
  void SetUp() override {
    UserTest::SetUp();
    calls.clear();
  }

 public:
  // Public and static because the hook procedures are free functions and have no fixture object to
  // reach.
  static inline std::vector<std::string> calls;
  static inline HHOOK newer = nullptr;
};

constexpr UINT WM_END = WM_USER + 1;

// Doesn't call CallNextHookEx, so the chain stops here. Its 0 is what the newer hook returns for
// messages it passes on.
LRESULT OlderHook(int code, WPARAM, LPARAM lParam) {
  const auto* msg = reinterpret_cast<const MSG*>(lParam);
  HookTest::calls.push_back("older " + std::to_string(code) + " " + std::to_string(msg->message));
  return 0;
}

// Uses up F1 in dialogs, passes everything else on.
LRESULT F1Hook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* msg = reinterpret_cast<const MSG*>(lParam);
  HookTest::calls.push_back("newer " + std::to_string(code) + " " + std::to_string(msg->message));
  // Returning 1 without calling the next hook uses the message up: neither the older hook nor the
  // window sees it.
  if (code == MSGF_DIALOGBOX && msg->message == WM_KEYDOWN && msg->wParam == VK_F1) return 1;
  return CallNextHookEx(HookTest::newer, code, wParam, lParam);
}

// Would swallow whatever it is given, so a call in the wrong task would show both in the list and
// as lost messages.
LRESULT NeverHook(int, WPARAM, LPARAM) {
  HookTest::calls.push_back("never");
  return 1;
}

TEST_F(HookTest, TheModalLoopGivesEachMessageToTheHooksFirst) {
  bool ended = false;
  usertest::SetHandler([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_END) ended = true;
    return std::nullopt;
  });
  RunTask([&] {
    HWND dialog = MakeWindow(WS_POPUP, 0, 0, 100, 100);
    // A hook of another task that is still running is not called here.
    std::promise<HTASK> otherTask;
    std::promise<void> release;
    // This task has to stay alive while its hook is installed, because hooks for ended tasks are
    // refused. It waits on the second promise until the test lets it go.
    kernel::TaskThread other([&] {
      otherTask.set_value(GetCurrentTask());
      release.get_future().wait();
    });
    const HTASK otherHandle = otherTask.get_future().get();
    ASSERT_NE(SetWindowsHookEx(WH_MSGFILTER, NeverHook, nullptr, otherHandle), nullptr);

    const HHOOK older = SetWindowsHookEx(WH_MSGFILTER, OlderHook, nullptr, GetCurrentTask());
    // Installed last, so it is called first.
    newer = SetWindowsHookEx(WH_MSGFILTER, F1Hook, nullptr, GetCurrentTask());
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newer, nullptr);
    PostMessage(dialog, WM_KEYDOWN, VK_F1, 0);
    PostMessage(dialog, WM_KEYDOWN, VK_F2, 0);
    // Posted after the keys, so both have gone through the loop when the handler sets ended.
    PostMessage(dialog, WM_END, 0, 0);
    user::ModalLoop loop;
    loop.filterCode = MSGF_DIALOGBOX;
    loop.done = [&] { return ended; };
    EXPECT_TRUE(user::RunModalLoop(loop));
    const auto key = std::to_string(WM_KEYDOWN);
    const auto end = std::to_string(WM_END);
    // F1 stops at the newer hook and leaves one line; F2 and WM_END pass both and leave two each.
    // The 0 is MSGF_DIALOGBOX.
    EXPECT_EQ(calls, (std::vector<std::string>{"newer 0 " + key, "newer 0 " + key, "older 0 " + key,
                                               "newer 0 " + end, "older 0 " + end}));
    std::vector<WPARAM> keys;
    for (const auto& e : TheLog().Entries()) {
      if (e.msg == WM_KEYDOWN) keys.push_back(e.wParam);
    }
    EXPECT_EQ(keys, (std::vector<WPARAM>{VK_F2})) << "F1 was used up by the hook";

    // A message box's loop: the F1 hook lets its code pass.
    calls.clear();
    MSG msg{dialog, WM_KEYDOWN, VK_F1, 0, 0, {}};
    // With this code the F1 hook passes the message on, and the older hook's 0 comes back as
    // FALSE. With MSGF_DIALOGBOX it returns 1 itself.
    EXPECT_FALSE(CallMsgFilter(&msg, MSGF_MESSAGEBOX));
    EXPECT_TRUE(CallMsgFilter(&msg, MSGF_DIALOGBOX));
    EXPECT_TRUE(UnhookWindowsHookEx(newer));
    EXPECT_FALSE(UnhookWindowsHookEx(newer));
    EXPECT_FALSE(CallMsgFilter(&msg, MSGF_DIALOGBOX)) << "only the older hook is left";
    EXPECT_EQ(CallNextHookEx(older, 0, 0, reinterpret_cast<LPARAM>(&msg)), 0) << "none after it";
    EXPECT_TRUE(UnhookWindowsHookEx(older));
    // Has to come before Join, which would otherwise wait for a task that is itself waiting.
    release.set_value();
    other.Join();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "never"), 0);
  });
}

TEST_F(HookTest, IdleOwnerHearsOfItAndQuitEndsTheLoop) {
  // Differs from the expected code, so the check below can't pass unless WM_ENTERIDLE arrived.
  WPARAM idleCode = 99;
  LPARAM idleSource = 0;
  bool ended = false;
  usertest::SetHandler([&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg == WM_ENTERIDLE) {
      idleCode = wParam;
      idleSource = lParam;
      ended = true;
    }
    return std::nullopt;
  });
  RunTask([&] {
    HWND owner = MakeWindow(WS_POPUP, 0, 0, 100, 100);
    HWND box = MakeWindow(WS_POPUP, 0, 0, 100, 100, owner);
    user::ModalLoop loop;
    loop.filterCode = MSGF_MESSAGEBOX;
    loop.owner = owner;
    loop.idleSource = box;
    loop.done = [&] { return ended; };
    EXPECT_TRUE(user::RunModalLoop(loop));
    EXPECT_EQ(idleCode, static_cast<WPARAM>(MSGF_MESSAGEBOX));
    EXPECT_EQ(idleSource, reinterpret_cast<LPARAM>(box));

    ended = false;
    // Quit is posted before WM_USER but comes out after it, since WM_QUIT is given only when no
    // posted message is left. That is why handled reaches 1.
    PostQuitMessage(5);
    // Without an owner no WM_ENTERIDLE can set ended, so this run can stop only by the quit, for
    // which the loop returns false.
    loop.owner = nullptr;
    int handled = 0;
    loop.handle = [&](MSG&) {
      ++handled;
      return true;
    };
    PostMessage(box, WM_USER, 0, 0);
    EXPECT_FALSE(user::RunModalLoop(loop));
    EXPECT_EQ(handled, 1) << "the loop's own handling took the message";
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT) << "posted again for the main loop";
    EXPECT_EQ(msg.wParam, 5u);
  });
}

TEST_F(HookTest, OnlyFilterAndKeyboardHooksForLiveTasks) {
  EXPECT_EQ(SetWindowsHookEx(WH_CBT, NeverHook, nullptr, nullptr), nullptr);
  EXPECT_EQ(SetWindowsHookEx(WH_MSGFILTER, nullptr, nullptr, nullptr), nullptr);
  HTASK ended = nullptr;
  // The task is over when RunAsTask returns, so the handle it stored no longer names a live one.
  kernel::RunAsTask([&] { ended = GetCurrentTask(); });
  EXPECT_EQ(SetWindowsHookEx(WH_MSGFILTER, NeverHook, nullptr, ended), nullptr);

  // A hook for every task reaches each of them.
  const HHOOK all = SetWindowsHookEx(WH_MSGFILTER, NeverHook, nullptr, nullptr);
  ASSERT_NE(all, nullptr);
  MSG msg{};
  BOOL used = FALSE;
  kernel::RunAsTask([&] { used = CallMsgFilter(&msg, MSGF_DIALOGBOX); });
  EXPECT_TRUE(used);
  EXPECT_TRUE(UnhookWindowsHookEx(all));
}

// Records each key and swallows F2.
LRESULT KeyHook(int code, WPARAM wParam, LPARAM lParam) {
  // Bit 15 of the high word is bit 31 of lParam, set when the key is released.
  HookTest::calls.push_back("hook " + std::to_string(code) + " " + std::to_string(wParam) +
                            (HIWORD(lParam) & 0x8000 ? " up" : " down"));
  if (wParam == VK_F2) return 1;
  return CallNextHookEx(HookTest::newer, code, wParam, lParam);
}

TEST_F(HookTest, KeyboardHookSeesEachKeyFirstAndCanSwallowIt) {
  RunTask([] {
    const HWND w = MakeWindow(WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100);
    SetFocus(w);
    HookTest::newer = SetWindowsHookEx(WH_KEYBOARD, KeyHook, nullptr, GetCurrentTask());
    ASSERT_NE(HookTest::newer, nullptr);
    // Fetches what creating and focusing the window left in the queue, so the loop below starts
    // with the simulated keys.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    TheLog().Clear();
    user::SimulateKey(VK_F1, true);
    user::SimulateKey(VK_F2, true);
    user::SimulateKey(VK_F2, false);
    user::SimulateKey(VK_F1, false);
    std::vector<std::string> seen;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) {
        // The hook runs while PeekMessage fetches, so the last line belongs to the message just
        // returned. The second key fetch swallows both F2 events on its way and returns F1 up,
        // with that event's line at the end.
        seen.push_back(HookTest::calls.back() + " -> window " + std::to_string(msg.wParam));
      }
      DispatchMessage(&msg);
    }
    const std::vector<std::string> want = {"hook 0 112 down -> window 112", "hook 0 112 up -> window 112"};
    EXPECT_EQ(seen, want) << "F2 (113) never reaches the window";
    EXPECT_EQ(HookTest::calls.size(), 4u) << "the hook saw all four";
    EXPECT_EQ(GetKeyState(VK_F2) & 0x8000, 0) << "a swallowed key still counts as released";
    EXPECT_TRUE(UnhookWindowsHookEx(HookTest::newer));
  });
}

}  // namespace
