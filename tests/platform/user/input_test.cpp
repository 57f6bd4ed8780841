// Scripted input: double clicks, capture and clipping, keys, focus and
// activation, the caret and cursors.
#include <memory>

#include "platform/user/backend.h"
#include "usertest.h"

namespace {

using usertest::kDblClass;
using usertest::MakeWindow;
using usertest::TheLog;
using usertest::UserTest;

// Scripts mouse, key and focus input through the user::Simulate calls and checks what a task then
// reads and which window it reaches. The test bodies run inside RunTask, because windows, focus
// and the message queue belong to a task. Simulated input waits in the queue until PumpCollect
// reads, translates and dispatches it; the list it returns is checked directly or narrowed by
// Presses. Messages sent straight to a window procedure are looked up in TheLog, which is cleared
// after the setup so that only the step under test shows. FocusBackend and Installed take the
// place of the real screen in one activation test.
class InputTest : public UserTest {};

// Reads until the queue is empty. A message is stored before it is translated, and the WM_CHAR
// that TranslateMessage posts is picked up by a later turn of the loop, so a typed 'a' gives
// WM_KEYDOWN and then WM_CHAR.
std::vector<MSG> PumpCollect() {
  std::vector<MSG> got;
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    got.push_back(msg);
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return got;
}

// The button presses (downs and double clicks, client and non-client) read.
std::vector<UINT> Presses(const std::vector<MSG>& msgs) {
  std::vector<UINT> out;
  for (const MSG& m : msgs) {
    // Button releases fall to the default, so one full click adds one entry. The order is kept,
    // which lets the tests compare whole sequences.
    switch (m.message) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
      case WM_NCLBUTTONDOWN:
      case WM_NCLBUTTONDBLCLK: out.push_back(m.message); break;
      default: break;
    }
  }
  return out;
}

// One row describes the second press only. The first is made at 150,150, and its button is worked
// out in the test.
struct DoubleClickCase {
  const char* what;
  bool dblClass;     // the window's class has CS_DBLCLKS
  unsigned delay;    // ms between the presses
  POINT second;      // offset of the second press
  bool otherWindow;  // the second press lands on another window
  UINT button;       // of the second press
  UINT expected;     // what the second press reads as
};

TEST_F(InputTest, DoubleClicksNeedTheClassTheTimeTheRectangleAndTheWindow) {
  // The rows sit on both sides of each limit: 499 ms still pairs and 500 ms does not, an offset of
  // 2 is inside the rectangle and 3 is outside.
  const DoubleClickCase cases[] = {
      {"quick second press", true, 100, {0, 0}, false, VK_LBUTTON, WM_LBUTTONDBLCLK},
      {"just inside the time", true, 499, {0, 0}, false, VK_LBUTTON, WM_LBUTTONDBLCLK},
      {"the time ran out", true, 500, {0, 0}, false, VK_LBUTTON, WM_LBUTTONDOWN},
      {"inside the rectangle", true, 100, {2, -2}, false, VK_LBUTTON, WM_LBUTTONDBLCLK},
      {"outside it across", true, 100, {3, 0}, false, VK_LBUTTON, WM_LBUTTONDOWN},
      {"outside it down", true, 100, {0, 3}, false, VK_LBUTTON, WM_LBUTTONDOWN},
      {"class without CS_DBLCLKS", false, 100, {0, 0}, false, VK_LBUTTON, WM_LBUTTONDOWN},
      {"another window", true, 100, {0, 0}, true, VK_LBUTTON, WM_LBUTTONDOWN},
      {"another button", true, 100, {0, 0}, false, VK_RBUTTON, WM_RBUTTONDOWN},
      {"right button twice", true, 100, {0, 0}, false, VK_RBUTTON, WM_RBUTTONDBLCLK},
  };
  for (const auto& c : cases) {
    RunTask([&] {
      const char* cls = c.dblClass ? kDblClass : usertest::kClass;
      MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 100, 100, nullptr, "", 0, cls);
      // Over the first window at 150, overlapping it at the point of the press.
      if (c.otherWindow) MakeWindow(WS_POPUP, 140, 140, 50, 50, nullptr, "", 0, cls);
      // The first press is the left button except in the row that expects WM_RBUTTONDBLCLK. The
      // row "another button" also has VK_RBUTTON but expects a plain WM_RBUTTONDOWN, so it starts
      // with the left one and the two must not pair.
      const UINT first =
          (c.button == VK_RBUTTON && c.expected == WM_RBUTTONDBLCLK) ? VK_RBUTTON : VK_LBUTTON;
      user::SimulateClick(POINT{150, 150}, first);
      // Reads the first click away, so that only the second press is left to collect below.
      PumpCollect();
      // With both filters null this takes the topmost window, which is the second one, made last.
      // It was created without WS_VISIBLE so that the first press went to the window beneath it.
      HWND other = c.otherWindow ? FindWindow(nullptr, nullptr) : nullptr;
      if (other) ShowWindow(other, SW_SHOWNA);
      // The test's own clock is moved, so 499 and 500 ms can be told apart exactly and without
      // waiting.
      user::AdvanceClock(clock_, c.delay);
      // SimulateButton takes no position, so the pointer has to be moved first. The offset {2, -2}
      // puts the press at 152,148.
      user::SimulateMouseMove(POINT{150 + c.second.x, 150 + c.second.y});
      user::SimulateButton(c.button, true);
      const auto presses = Presses(PumpCollect());
      // A failed ASSERT returns from this lambda only, so the remaining rows still run; it also
      // guards presses[0].
      ASSERT_EQ(presses.size(), 1u) << c.what;
      EXPECT_EQ(presses[0], c.expected) << c.what;
      user::SimulateButton(c.button, false);
    });
  }
}

TEST_F(InputTest, AThirdPressStartsOverAndTheCaptionAlwaysDoubleClicks) {
  RunTask([this] {
    MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 100, 100, nullptr, "", 0, kDblClass);
    // The presses come at 0, 50 and 100 ms. The third is only 50 ms after the second, yet it reads
    // as a plain press, because a double click does not count as the first press of another pair.
    for (int i = 0; i < 3; ++i) {
      user::SimulateClick(POINT{120, 120});
      user::AdvanceClock(clock_, 50);
    }
    EXPECT_EQ(Presses(PumpCollect()),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));

    // This window is not given kDblClass. Presses on the caption pair without CS_DBLCLKS, since
    // that style governs the client area only.
    HWND framed = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 200, 150);
    // x is the middle of the window's 300 to 500, clear of the boxes at both ends; y is five
    // pixels below the sizing frame, within the caption.
    const POINT caption{400, 300 + GetSystemMetrics(SM_CYFRAME) + 5};
    user::SimulateClick(caption);
    user::SimulateClick(caption);
    const auto msgs = PumpCollect();
    EXPECT_EQ(Presses(msgs), (std::vector<UINT>{WM_NCLBUTTONDOWN, WM_NCLBUTTONDBLCLK}));
    for (const MSG& m : msgs) {
      if (m.message == WM_NCLBUTTONDOWN) {
        EXPECT_EQ(m.hwnd, framed);
        EXPECT_EQ(m.wParam, static_cast<WPARAM>(HTCAPTION));
        // Non-client messages carry screen coordinates, so the window's origin of 300 is not
        // subtracted.
        EXPECT_EQ(m.lParam, MAKELPARAM(400, static_cast<WORD>(caption.y)));
      }
    }
  });
}

TEST_F(InputTest, MouseMessagesCarryClientPointsAndKeyFlags) {
  RunTask([] {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
    PumpCollect();
    user::SimulateKey(VK_SHIFT, true);
    user::SimulateMouseMove(POINT{130, 140});
    user::SimulateButton(VK_LBUTTON, true);
    const auto msgs = PumpCollect();
    ASSERT_GE(msgs.size(), 3u);
    // Shift's own key message is read earlier, so the move and the press are taken from the end of
    // the list.
    const MSG& move = msgs[msgs.size() - 2];
    const MSG& down = msgs.back();
    EXPECT_EQ(move.message, WM_MOUSEMOVE);
    EXPECT_EQ(move.hwnd, w);
    // In client terms 130 - 100 = 30 and 140 - 100 = 40, whereas pt below stays in screen
    // coordinates.
    EXPECT_EQ(move.lParam, MAKELPARAM(30, 40));
    // The flags are those at the time of the event: the move came before the press and shows Shift
    // alone.
    EXPECT_EQ(move.wParam, MK_SHIFT);
    EXPECT_EQ(down.wParam, MK_SHIFT | MK_LBUTTON);
    EXPECT_EQ(down.pt, (POINT{130, 140}));
    // The high bit means down, which makes the SHORT negative. It clears only once the release has
    // been read, hence the pump before the second check.
    EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
    user::SimulateButton(VK_LBUTTON, false);
    PumpCollect();
    EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
  });
}

TEST_F(InputTest, CaptureTakesEveryMouseMessage) {
  RunTask([] {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
    HWND b = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 300, 100, 100);
    PumpCollect();
    EXPECT_EQ(SetCapture(a), nullptr);
    user::SimulateMouseMove(POINT{50, 60});
    user::SimulateMouseMove(POINT{350, 350});
    auto msgs = PumpCollect();
    // Both moves are read; the second does not replace the first.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].hwnd, a);
    // Left of and above the window the client point is negative: 50 - 100 = -50 and 60 - 100 =
    // -40. Each half is packed into 16 bits, so a reader has to widen it as signed.
    EXPECT_EQ(msgs[0].lParam, MAKELPARAM(static_cast<WORD>(-50), static_cast<WORD>(-40)));
    EXPECT_EQ(msgs[1].hwnd, a) << "over b, still a";
    EXPECT_EQ(SetCapture(b), a);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    user::SimulateMouseMove(POINT{351, 351});
    msgs = PumpCollect();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].hwnd, b);
    SetCapture(b);
    // Destroying the window that holds the capture must also end the capture, or later moves would
    // go to a dead handle.
    DestroyWindow(b);
    EXPECT_EQ(GetCapture(), nullptr);
    user::SimulateMouseMove(POINT{10, 10});
    EXPECT_TRUE(PumpCollect().empty()) << "over no window of the task";
  });
}

TEST_F(InputTest, ClipCursorKeepsThePointerInside) {
  RunTask([] {
    const RECT clip{100, 100, 200, 200};
    ClipCursor(&clip);
    RECT got;
    GetClipCursor(&got);
    EXPECT_EQ(got, clip);
    POINT pt;
    GetCursorPos(&pt);
    // The right and bottom edges are exclusive, so the centre of the 1024 by 768 screen, 512,384,
    // is pulled to 199,199.
    EXPECT_EQ(pt, (POINT{199, 199})) << "moved inside from the screen's centre";
    // Each axis is limited on its own: 500 becomes 199 and 50 becomes 100.
    user::SimulateMouseMove(POINT{500, 50});
    GetCursorPos(&pt);
    EXPECT_EQ(pt, (POINT{199, 100}));
    SetCursorPos(0, 150);
    GetCursorPos(&pt);
    EXPECT_EQ(pt, (POINT{100, 150}));
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    PumpCollect();
    user::SimulateMouseMove(POINT{250, 250});
    const auto msgs = PumpCollect();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].hwnd, w);
    // The window covers 250,250, but the message reports the limited position, not the requested
    // one.
    EXPECT_EQ(msgs[0].pt, (POINT{199, 199}));
    ClipCursor(nullptr);
    GetClipCursor(&got);
    // With no clip the whole screen is reported, and it still limits the pointer: below, 5000
    // becomes 1023 and -5 becomes 0.
    EXPECT_EQ(got, (RECT{0, 0, 1024, 768}));
    SetCursorPos(5000, -5);
    GetCursorPos(&pt);
    EXPECT_EQ(pt, (POINT{1023, 0})) << "still on the screen";
  });
}

TEST_F(InputTest, KeyStateFollowsTheMessagesRead) {
  RunTask([] {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    EXPECT_EQ(GetFocus(), w);
    user::SimulateKey(VK_SHIFT, true);
    // GetAsyncKeyState sees the key at once, while GetKeyState changes only when the task reads
    // the message. This call also clears the pressed-since bit, which is why the check after the
    // release can expect exactly 0.
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "not read yet";
    PumpCollect();
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    user::SimulateKey(VK_SHIFT, false);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    user::SimulateKey(VK_CONTROL, true);
    user::SimulateKey(VK_CONTROL, false);
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0x0001) << "up, but pressed since last asked";
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);

    // Two full presses turn Caps Lock on and off again. It has to end off, because the WM_CHAR
    // checks below expect lower-case letters. The pump also empties the queue before the next
    // sequence.
    for (int i = 0; i < 2; ++i) {
      user::SimulateKey(VK_CAPITAL, true);
      user::SimulateKey(VK_CAPITAL, false);
      PumpCollect();
      EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, i == 0 ? 1 : 0) << "toggled";
    }

    user::SimulateKey('A', true);
    // A repeat count of 3 still gives one WM_KEYDOWN and one WM_CHAR; the count travels in lParam.
    user::SimulateKey('A', true, 3);
    user::SimulateKey(VK_MENU, true);
    user::SimulateKey('X', true);
    user::SimulateKey('X', false);
    user::SimulateKey(VK_MENU, false);
    user::SimulateKey('A', false);
    const auto msgs = PumpCollect();
    std::vector<std::pair<UINT, WPARAM>> keys;
    for (const MSG& m : msgs) keys.emplace_back(m.message, m.wParam);
    // While Alt is held, X arrives as system messages. A is released after Alt is up, so it ends
    // with an ordinary WM_KEYUP.
    EXPECT_EQ(keys, (std::vector<std::pair<UINT, WPARAM>>{
                        {WM_KEYDOWN, 'A'},
                        {WM_CHAR, 'a'},
                        {WM_KEYDOWN, 'A'},
                        {WM_CHAR, 'a'},
                        {WM_SYSKEYDOWN, VK_MENU},
                        {WM_SYSKEYDOWN, 'X'},
                        {WM_SYSCHAR, 'x'},
                        {WM_SYSKEYUP, 'X'},
                        {WM_SYSKEYUP, VK_MENU},
                        {WM_KEYUP, 'A'},
                    }));
    ASSERT_EQ(msgs.size(), 10u);
    // The low word holds the repeat count and bit 30 says that the key was already down; a first
    // press has a count of one and nothing else set.
    EXPECT_EQ(msgs[0].lParam, 1);
    EXPECT_EQ(msgs[2].lParam, 3 | (LPARAM{1} << 30)) << "a repeat: three, and down before";
    EXPECT_NE(msgs[5].lParam & (LPARAM{1} << 29), 0) << "with Alt";
    // Cut to 32 bits first, so that the shift leaves just bits 30 and 31: was down and is being
    // released, together 3.
    EXPECT_EQ(static_cast<DWORD>(msgs[9].lParam) >> 30, 3u) << "released, was down";

    SetFocus(nullptr);
    user::SimulateKey('B', true);
    const auto unfocused = PumpCollect();
    ASSERT_FALSE(unfocused.empty());
    EXPECT_EQ(unfocused[0].message, WM_SYSKEYDOWN) << "to the active window, as a system key";
    EXPECT_EQ(unfocused[0].hwnd, w);
  });
}

TEST_F(InputTest, FocusMovesWithItsMessagesAndActivatesFirst) {
  RunTask([] {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, a);
    HWND b = MakeWindow(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetFocus(), b);
    auto& log = TheLog();
    log.Name(a, "a");
    log.Name(child, "child");
    log.Name(b, "b");
    // Creating the windows logged activations too; they are dropped so that the trace holds the
    // work of SetFocus alone.
    log.Clear();
    EXPECT_EQ(SetFocus(child), b);
    const auto n = [](UINT m) { return std::to_string(m); };
    // The child's top-level window is activated first, and that gives a the focus for a moment.
    // The focus therefore goes from b to a to child, and the child's WM_SETFOCUS names a as the
    // loser although SetFocus returns b.
    EXPECT_EQ(log.Trace({WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS}),
              (std::vector<std::string>{"b:" + n(WM_NCACTIVATE), "b:" + n(WM_ACTIVATE),
                                        "a:" + n(WM_NCACTIVATE), "a:" + n(WM_ACTIVATE),
                                        "b:" + n(WM_KILLFOCUS), "a:" + n(WM_SETFOCUS),
                                        "a:" + n(WM_KILLFOCUS), "child:" + n(WM_SETFOCUS)}));
    for (const auto& e : log.Entries()) {
      if (e.msg == WM_ACTIVATE && e.hwnd == b) {
        EXPECT_EQ(e.wParam, WA_INACTIVE);
      }
      if (e.msg == WM_ACTIVATE && e.hwnd == a) {
        EXPECT_EQ(e.wParam, WA_ACTIVE);
        // The low word of lParam names the window losing the activation, so only the low 16 bits
        // of b's handle can be compared.
        EXPECT_EQ(LOWORD(static_cast<DWORD>(e.lParam)), HandleValue(b) & 0xFFFF);
      }
      if (e.msg == WM_SETFOCUS && e.hwnd == child) {
        EXPECT_EQ(e.wParam, reinterpret_cast<WPARAM>(a));
      }
    }
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDFIRST), a) << "activation brings it to the top";

    HWND theirs = nullptr;
    // A second task runs in the middle of this one. The refusal is tried in both directions, and
    // the focus must stay on child.
    kernel::RunAsTask([&] {
      theirs = MakeWindow(WS_POPUP, 0, 0, 10, 10);
      EXPECT_EQ(SetFocus(child), nullptr) << "another task's window";
    });
    EXPECT_EQ(SetFocus(theirs), nullptr);
    EXPECT_EQ(GetFocus(), child);
    // The focus is not handed to the parent when the focused child goes.
    DestroyWindow(child);
    EXPECT_EQ(GetFocus(), nullptr);
  });
}

TEST_F(InputTest, PressesActivateAndDisabledWindowsTakeNone) {
  // The handler's answer to WM_MOUSEACTIVATE, changed between clicks through the captured
  // reference; 0 makes the handler leave the message alone.
  int eat = 0;
  usertest::SetHandler([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_MOUSEACTIVATE && eat) return eat;
    return std::nullopt;
  });
  RunTask([&] {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, a);
    HWND b = MakeWindow(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    PumpCollect();
    TheLog().Clear();
    user::SimulateClick(POINT{50, 50});
    auto msgs = PumpCollect();
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(Presses(msgs), (std::vector<UINT>{WM_LBUTTONDOWN}));
    bool clickActive = false;
    for (const auto& e : TheLog().Entries()) {
      if (e.hwnd == a && e.msg == WM_ACTIVATE) clickActive = e.wParam == WA_CLICKACTIVE;
    }
    EXPECT_TRUE(clickActive);

    // The eaten press still activates b. MA_NOACTIVATE below does the reverse: the press is
    // delivered and b stays active.
    eat = MA_ACTIVATEANDEAT;
    user::SimulateClick(POINT{250, 50});
    EXPECT_TRUE(Presses(PumpCollect()).empty()) << "eaten";
    EXPECT_EQ(GetActiveWindow(), b);
    eat = MA_NOACTIVATE;
    user::SimulateClick(POINT{50, 50});
    EXPECT_EQ(Presses(PumpCollect()).size(), 1u);
    EXPECT_EQ(GetActiveWindow(), b) << "not activated";
    eat = 0;

    EnableWindow(child, FALSE);
    user::SimulateClick(POINT{15, 15});
    msgs = PumpCollect();
    ASSERT_EQ(Presses(msgs).size(), 1u);
    for (const MSG& m : msgs) {
      if (m.message == WM_LBUTTONDOWN) {
        EXPECT_EQ(m.hwnd, a) << "a disabled child's press goes to its parent";
        // The point is in a's client coordinates; relative to the child at 10,10 it would be 5,5.
        EXPECT_EQ(m.lParam, MAKELPARAM(15, 15));
      }
    }
    EnableWindow(b, FALSE);
    user::ClearBeepLog();
    user::SimulateClick(POINT{250, 50});
    EXPECT_TRUE(Presses(PumpCollect()).empty());
    EXPECT_EQ(user::BeepLog(), (std::vector<UINT>{0})) << "a press on a disabled window beeps";
  });
}

TEST_F(InputTest, ActivationReturnsToTheOwner) {
  RunTask([] {
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    // Made after the owner, so it stands above it. Stacking order alone would pick this window
    // when the popup goes, but the owner must win until it is hidden.
    HWND unrelated = MakeWindow(WS_POPUP | WS_VISIBLE, 400, 0, 100, 100);
    HWND popup = MakeWindow(WS_POPUP | WS_VISIBLE, 50, 50, 100, 100, owner);
    EXPECT_EQ(GetActiveWindow(), popup);
    DestroyWindow(popup);
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(GetFocus(), owner);
    ShowWindow(owner, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), unrelated);
  });
}

// A screen that only records where the window system asks for the real
// focus.
class FocusBackend : public user::DisplayBackend {
 public:
  void SyncWindows(const std::vector<user::TopLevelView>&) override {}
  void Show(const RECT&) override {}
  void Capture(HWND) override {}
  void Confine(const RECT*) override {}
  void Warp(POINT) override {}
  // Entries are never removed, so the size of the list is the number of requests so far, and a
  // focus report stamped with a smaller count is out of date.
  void Activated(HWND top) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(top);
  }
  std::uint64_t FocusRequests() const override {
    std::lock_guard lock(mutex_);
    return asked_.size();
  }
  void SetCursorImage(const user::CursorImage*) override {}
  void TakeClipboard() override {}
  bool ForeignClipboardData(user::ForeignClipboard*) override { return false; }
  std::shared_ptr<gdi::Surface> ReadScreen() override { return nullptr; }
  void WriteScreen(const gdi::Surface&, const RECT&) override {}
  HWND LastAsked() const {
    std::lock_guard lock(mutex_);
    return asked_.empty() ? nullptr : asked_.back();
  }

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex mutex_;
  std::vector<HWND> asked_;
};

// The installed backend for one scope.
struct Installed {
  explicit Installed(std::shared_ptr<user::DisplayBackend> backend) { user::SetDisplayBackend(std::move(backend)); }
  // Runs on every way out of the scope, a failed ASSERT included, so that a later test does not
  // inherit this backend.
  ~Installed() { user::SetDisplayBackend(nullptr); }
  // A copy would uninstall the backend when it ended, while the original was still in use.
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

TEST_F(InputTest, TheActivationFollowsOnlyRealFocusChangesSinceTheLatestRequest) {
  RunTask([] {
    const auto screen = std::make_shared<FocusBackend>();
    const Installed installed(screen);
    HWND frame = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    HWND dialog = MakeWindow(WS_POPUP | WS_VISIBLE, 50, 50, 100, 100, frame);
    HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, 400, 0, 100, 100);
    PumpCollect();
    ASSERT_EQ(GetActiveWindow(), other);

    // The screen saw the dialog lose the focus to our request for the other
    // window; the dialog is activated again before the task reads it.
    user::ReportFocus(dialog, false, screen->FocusRequests());
    user::ReportFocus(other, true, screen->FocusRequests());
    // Makes a newer request, so the two reports above carry an older count when the pump reads
    // them and must change nothing.
    SetActiveWindow(dialog);
    TheLog().Clear();
    PumpCollect();
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(GetFocus(), dialog);
    EXPECT_TRUE(TheLog().Messages(nullptr, {WM_ACTIVATE, WM_NCACTIVATE, WM_KILLFOCUS}).empty());
    EXPECT_EQ(screen->LastAsked(), dialog);

    // Changes since the latest request are followed, without asking the
    // screen for a focus it already gave.
    const std::uint64_t asked = screen->FocusRequests();
    // No request was made since asked was taken, so this report is current and leaves the task
    // without an active window.
    user::ReportFocus(dialog, false, asked);
    PumpCollect();
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    user::ReportFocus(other, true, asked);
    user::ReportFocus(other, false, asked);
    user::ReportFocus(frame, true, asked);
    PumpCollect();
    EXPECT_EQ(GetActiveWindow(), frame) << "the last of several changes the task had not read";
    EXPECT_EQ(screen->FocusRequests(), asked);

    // The focus on a disabled owner goes on to its popup, and the screen is
    // asked to put it there.
    EnableWindow(frame, FALSE);
    // Makes a new request, so the reports below read the count afresh instead of using asked.
    SetActiveWindow(other);
    user::ReportFocus(other, false, screen->FocusRequests());
    user::ReportFocus(frame, true, screen->FocusRequests());
    PumpCollect();
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(screen->LastAsked(), dialog);
  });
}

TEST_F(InputTest, CaretCountsItsHidingAndPaintingHidesIt) {
  // Starts true, so the test fails if no WM_PAINT arrives.
  bool visibleWhilePainting = true;
  usertest::SetHandler([&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    visibleWhilePainting = user::GetCaretInfo().visible;
    EndPaint(hwnd, &ps);
    return 0;
  });
  RunTask([&] {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // A width of 0 stands for the border width. The new caret counts as hidden once, so one
    // ShowCaret brings it out.
    CreateCaret(w, nullptr, 0, 12);
    auto caret = user::GetCaretInfo();
    EXPECT_EQ(caret.hwnd, w);
    EXPECT_EQ(caret.width, GetSystemMetrics(SM_CXBORDER));
    EXPECT_EQ(caret.height, 12);
    EXPECT_FALSE(caret.visible) << "made hidden";
    ShowCaret(w);
    EXPECT_TRUE(user::GetCaretInfo().visible);
    // Null hides the caret without naming its window. Two hides need two shows: after the first
    // ShowCaret one hide is still open.
    HideCaret(nullptr);
    HideCaret(w);
    ShowCaret(w);
    EXPECT_FALSE(user::GetCaretInfo().visible);
    ShowCaret(w);
    // The hide count does not drop below zero, so a single hide afterwards is enough.
    ShowCaret(w);  // no credit for later hides
    HideCaret(w);
    EXPECT_FALSE(user::GetCaretInfo().visible);
    // Shown before the pump, so that its being hidden during WM_PAINT can only come from
    // BeginPaint.
    ShowCaret(w);
    SetCaretPos(5, 7);
    POINT pt;
    GetCaretPos(&pt);
    EXPECT_EQ(pt, (POINT{5, 7}));
    user::PumpMessages();
    EXPECT_FALSE(visibleWhilePainting);
    EXPECT_TRUE(user::GetCaretInfo().visible) << "shown again by EndPaint";
    DestroyWindow(w);
    EXPECT_EQ(user::GetCaretInfo().hwnd, nullptr);
  });
}

TEST_F(InputTest, CursorsLoadOnceAndTheClassCursorShowsOverTheClient) {
  const HINSTANCE module = HandleFrom<HINSTANCE>(0x77);
  // One cursor goes by number and one by name, to try both ways of asking.
  static constexpr user::CursorResource kTable[] = {{12, nullptr}, {0, "Hand"}};
  user::RegisterCursorTable(module, kTable);
  RunTask([&] {
    const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(LoadCursor(nullptr, IDC_ARROW), arrow);
    EXPECT_NE(LoadCursor(nullptr, IDC_WAIT), arrow);
    EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(5)), nullptr);
    const HCURSOR help = LoadCursor(module, MAKEINTRESOURCE(12));
    EXPECT_NE(help, nullptr);
    EXPECT_EQ(LoadCursor(module, "HAND"), LoadCursor(module, "hand"));
    EXPECT_EQ(LoadCursor(module, "Nothing"), nullptr);
    EXPECT_EQ(LoadCursor(HandleFrom<HINSTANCE>(0x78), MAKEINTRESOURCE(12)), nullptr);
    // The handle is used again below, so destroying a cursor from the table must not make it
    // unusable.
    EXPECT_TRUE(DestroyCursor(help));

    EXPECT_EQ(SetCursor(help), nullptr);
    EXPECT_EQ(SetCursor(arrow), help);
    // ShowCursor returns a running count, which goes from 0 to -1 and back.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);

    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // A class word has 16 bits, so the handle is compared by its value in that width.
    const WORD cross = static_cast<WORD>(HandleValue(LoadCursor(nullptr, IDC_CROSS)));
    SetClassWord(w, GCW_HCURSOR, cross);
    user::SimulateMouseMove(POINT{50, 50});
    user::PumpMessages();
    EXPECT_EQ(HandleValue(GetCursor()), cross);
    // The word belongs to the class and outlives this window, so it is cleared for other windows
    // of the class.
    SetClassWord(w, GCW_HCURSOR, 0);
  });
}

}  // namespace
