// Mouse and keyboard from a real X server (driven by xdotool): the right
// window, the right point, the system's hit tests, capture, the pointer's
// clip, and the key messages with their virtual keys, bits and characters.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

#include "platform/kernel/task.h"
#include "x11test.h"

namespace {

using x11test::Logged;
using x11test::Only;
using x11test::X11Test;

// Binds keysyms (or, with none, nothing) to the highest key code that has
// none, so that xdotool presses that key as it is instead of binding a
// scratch key for the one press and unbinding it at once, which races with
// our reading of the layout. The key code, or 0.
xcb_keycode_t BindSpareKey(const std::string& display, xcb_keycode_t code, xcb_keysym_t lower,
                           xcb_keysym_t upper) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  // A failed connect still returns an object that has to be released.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return 0;
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  // Zero asks for a search. A code from an earlier call is used as it is, which is how the test
  // takes its binding off again with two zero keysyms.
  if (code == 0) {
    // Both ends count: key codes 8 to 255 make 248 keys.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
    if (map != nullptr) {
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
      const int per = map->keysyms_per_keycode;
      // Goes down from the highest code and stops at the first key found. If each key has a
      // keysym, code stays 0 and nothing is bound.
      for (int k = count - 1; k >= 0 && code == 0; --k) {
        bool empty = true;
        // The table holds per keysyms for each key, one key after another; a key is spare when all
        // of its entries are zero.
        for (int i = 0; i < per; ++i) empty = empty && syms[k * per + i] == 0;
        if (empty) code = static_cast<xcb_keycode_t>(setup->min_keycode + k);
      }
      std::free(map);
    }
  }
  if (code != 0) {
    const xcb_keysym_t syms[2] = {lower, upper};
    // The checked request waits for the server's answer, so the binding is in place when this
    // returns. One key gets two keysyms, plain and shifted. A null error means success.
    xcb_generic_error_t* e = xcb_request_check(c, xcb_change_keyboard_mapping_checked(c, 1, code, 2, syms));
    if (e != nullptr) code = 0;
    std::free(e);
  }
  xcb_disconnect(c);
  return code;
}

// The halves are signed: under capture a point left of the window arrives as 0xFFB0, which must
// read as -80 and not as 65456.
POINT PointOf(LPARAM lParam) {
  return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
}

class InputX11Test : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    // Without a display there is nothing to connect to.
    if (display_.empty()) return;
    Connect();
  }
  std::vector<Logged> Mouse() {
    return Only({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_MBUTTONDOWN,
                 WM_MBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP,
                 WM_NCMOUSEMOVE});
  }
  // Leaves out the moves, which xdotool causes on its way to the point of the click.
  std::vector<Logged> Buttons() {
    std::vector<Logged> out;
    for (const Logged& m : Mouse()) {
      if (m.msg != WM_MOUSEMOVE && m.msg != WM_NCMOUSEMOVE) out.push_back(m);
    }
    return out;
  }
  std::vector<Logged> Keys() {
    return Only({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_CHAR, WM_SYSCHAR});
  }
  POINT PointerNow() {
    const std::string out = Run("xdotool getmouselocation");
    // Stays at (-1, -1) when the output cannot be read, which matches no point the tests expect.
    POINT p{-1, -1};
    std::sscanf(out.c_str(), "x:%d y:%d", &p.x, &p.y);
    return p;
  }
  // A focused window of the test class.
  HWND FocusedWindow() {
    // The log is cleared last, so that it begins with the test's own input and not with the
    // messages of activation.
    HWND hwnd = MakeWindow(100, 100, 300, 200);
    Settle();
    SetActiveWindow(hwnd);
    SetFocus(hwnd);
    Settle();
    x11test::ClearMessages();
    return hwnd;
  }
};

TEST_F(InputX11Test, ButtonsReachTheWindowAtTheClientPoint) {
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(100, 100, 300, 200);
    Settle();
    struct Case {
      int button;
      UINT down;
      UINT up;
    };
    // X reports the wheel as buttons 4 and 5, which must give no button message; zero marks them
    // in the table.
    for (const Case c : {Case{1, WM_LBUTTONDOWN, WM_LBUTTONUP}, Case{2, WM_MBUTTONDOWN, WM_MBUTTONUP},
                         Case{3, WM_RBUTTONDOWN, WM_RBUTTONUP}, Case{4, 0, 0}, Case{5, 0, 0}}) {
      SCOPED_TRACE(c.button);
      x11test::ClearMessages();
      Run("xdotool mousemove 150 130 click " + std::to_string(c.button));
      Settle();
      const auto buttons = Buttons();
      if (c.down == 0) {  // the wheel
        EXPECT_TRUE(buttons.empty());
        continue;
      }
      ASSERT_EQ(buttons.size(), 2u);
      EXPECT_EQ(buttons[0].hwnd, hwnd);
      EXPECT_EQ(buttons[0].msg, c.down);
      EXPECT_EQ(buttons[1].msg, c.up);
      // The window's corner is at (100, 100) and it has no frame, so screen point (150, 130) is
      // client point (50, 30).
      EXPECT_EQ(PointOf(buttons[0].lParam).x, 50);
      EXPECT_EQ(PointOf(buttons[0].lParam).y, 30);
    }
    // A second click at once is a double click (the clock does not move).
    x11test::ClearMessages();
    Run("xdotool mousemove 160 140 click --repeat 2 --delay 1 1");
    Settle();
    std::vector<UINT> got;
    for (const Logged& m : Buttons()) got.push_back(m.msg);
    // The second press arrives as a double click in place of a second WM_LBUTTONDOWN, while both
    // releases stay ordinary.
    EXPECT_EQ(got, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    // A move arrives at its client point.
    x11test::ClearMessages();
    Run("xdotool mousemove 210 250");
    Settle();
    const auto moves = Only({WM_MOUSEMOVE});
    // The last move is the one that counts, as others may come before it. Screen (210, 250) is
    // client (110, 150).
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(PointOf(moves.back().lParam).x, 110);
    EXPECT_EQ(PointOf(moves.back().lParam).y, 150);
  });
}

TEST_F(InputX11Test, TheFrameIsHitTestedByTheSystem) {
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(100, 100, 300, 200, "Framed", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE);
    Settle();
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    // Tells where the client area begins on the screen; the space between the window's top at 100
    // and this point is the frame with its caption.
    ClientToScreen(hwnd, &origin);
    ASSERT_GT(origin.y, 100);  // the caption lies above the client area
    x11test::ClearMessages();
    // Halfway between the window's top and the client area: if the client began at 120, the click
    // would land at 110, in the caption.
    Run("xdotool mousemove 200 " + std::to_string((100 + origin.y) / 2) + " click 1");
    Settle();
    const auto nc = Only({WM_NCLBUTTONDOWN});
    ASSERT_EQ(nc.size(), 1u);
    // A press on the frame carries the hit test's answer in wParam, and no client message may come
    // beside it.
    EXPECT_EQ(nc[0].wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_TRUE(Only({WM_LBUTTONDOWN}).empty());
  });
}

TEST_F(InputX11Test, CaptureClipAndWarpHoldTheRealPointer) {
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(100, 100, 300, 200);
    Settle();
    // Capture sends the moves here even when the pointer is outside the window: screen (20, 30)
    // becomes client (-80, -70).
    SetCapture(hwnd);
    x11test::ClearMessages();
    Run("xdotool mousemove 20 30");
    Settle();
    const auto moves = Only({WM_MOUSEMOVE});
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().hwnd, hwnd);
    EXPECT_EQ(PointOf(moves.back().lParam).x, -80);
    EXPECT_EQ(PointOf(moves.back().lParam).y, -70);
    ReleaseCapture();

    // The right and bottom edges do not belong to the rectangle, so the pointer stops at 259 and
    // 189, while the left and top edges at 200 and 150 can be reached.
    const RECT clip{200, 150, 260, 190};
    ClipCursor(&clip);
    Settle();
    Run("xdotool mousemove 0 0");
    Settle();
    // Read from the X server through xdotool, so it is the real pointer that is checked and not
    // this system's idea of it.
    POINT p = PointerNow();
    EXPECT_EQ(p.x, 200);
    EXPECT_EQ(p.y, 150);
    Run("xdotool mousemove 1000 700");
    p = PointerNow();
    EXPECT_EQ(p.x, 259);
    EXPECT_EQ(p.y, 189);
    // A null rectangle lifts the clip, so the pointer reaches (5, 6) again.
    ClipCursor(nullptr);
    Settle();
    Run("xdotool mousemove 5 6");
    p = PointerNow();
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);

    SetCursorPos(321, 222);
    Settle();
    p = PointerNow();
    EXPECT_EQ(p.x, 321);
    EXPECT_EQ(p.y, 222);
  });
}

// Whether another X client can take the pointer now (nobody holds it).
bool PointerFree(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // Tries to take the pointer itself: the server refuses while another client holds it. A missing
  // reply counts as not free.
  xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(
      c, xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                          XCB_CURRENT_TIME),
      nullptr);
  const bool free = r != nullptr && r->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(r);
  // Gives the pointer up at once, so that the probe does not hold what it tests.
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  xcb_disconnect(c);
  return free;
}

TEST_F(InputX11Test, ACaptureInAChildThatGoesFreesTheRealPointer) {
  kernel::RunAsTask([&] {
    HWND top = MakeWindow(100, 100, 300, 200);
    Settle();
    // The capture must end both when its window is destroyed and when it is merely hidden.
    for (const bool destroy : {true, false}) {
      SCOPED_TRACE(destroy ? "destroyed" : "hidden");
      HWND child = CreateWindow(x11test::kClass, "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top, nullptr,
                                nullptr, nullptr);
      ASSERT_NE(child, nullptr);
      SetCapture(child);
      Settle();
      // Shows that the capture really held the pointer; without this, finding it free later would
      // prove nothing.
      ASSERT_FALSE(PointerFree(display_));
      if (destroy)
        DestroyWindow(child);
      else
        ShowWindow(child, SW_HIDE);
      Settle();
      EXPECT_EQ(GetCapture(), nullptr);
      EXPECT_TRUE(PointerFree(display_)) << "other programs get their clicks again";
      // A hidden child still exists and is removed here; the destroyed one is gone already.
      if (!destroy) DestroyWindow(child);
    }
  });
}

TEST_F(InputX11Test, FocusChangesOnTheXSideActivateAndDeactivate) {
  kernel::RunAsTask([&] {
    HWND a = MakeWindow(50, 50, 200, 150, "A");
    HWND b = MakeWindow(400, 50, 200, 150, "B");
    Settle();
    x11test::ClearMessages();
    Run("xdotool windowfocus --sync " + XidOf(a));
    Settle();
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    // Collected over the whole log, so the order of the three messages does not matter, but all of
    // them must have reached a.
    bool activated = false, ncActivated = false, focused = false;
    for (const Logged& m : x11test::Messages()) {
      if (m.hwnd != a) continue;
      // The low word holds the kind of activation; the high word says whether the window is
      // minimized.
      activated |= m.msg == WM_ACTIVATE && LOWORD(m.wParam) == WA_ACTIVE;
      ncActivated |= m.msg == WM_NCACTIVATE && m.wParam == TRUE;
      focused |= m.msg == WM_SETFOCUS;
    }
    EXPECT_TRUE(activated && ncActivated && focused);
    Run("xdotool windowfocus --sync " + XidOf(b));
    Settle();
    EXPECT_EQ(GetActiveWindow(), b);
    // The focus going to the root (another program) leaves none active.
    x11test::ClearMessages();
    const std::string root = Run("xwininfo -root");
    const auto at = root.find("Window id: ");
    ASSERT_NE(at, std::string::npos);
    // Takes the id from the output of xwininfo: "Window id: " is 11 characters long, and the id
    // runs from there to the next space.
    Run("xdotool windowfocus --sync " + root.substr(at + 11, root.find(' ', at + 11) - at - 11));
    Settle();
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(Only({WM_KILLFOCUS}).empty());
  });
}

// A window manager gives the X focus to whatever the user clicks, a frame
// disabled under its modal dialog too; the dialog keeps the activation.
TEST_F(InputX11Test, TheXFocusOnADisabledOwnerGoesToItsEnabledPopup) {
  kernel::RunAsTask([&] {
    HWND frame = MakeWindow(50, 50, 400, 300, "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // For a popup the parent argument names its owner, which ties the dialog to the frame.
    HWND dialog = CreateWindow(x11test::kClass, "Dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, 150, 100, 200, 120,
                               frame, nullptr, nullptr, nullptr);
    HWND lone = MakeWindow(600, 50, 100, 100, "Alone");
    // From here on the frame is what a modal dialog's owner is: visible but disabled.
    EnableWindow(frame, FALSE);
    SetActiveWindow(dialog);
    Settle();
    ASSERT_EQ(GetActiveWindow(), dialog);
    x11test::ClearMessages();
    Run("xdotool windowfocus --sync " + XidOf(frame));
    Settle();
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(GetFocus(), dialog);
    for (const Logged& m : Only({WM_ACTIVATE, WM_SETFOCUS})) {
      EXPECT_NE(m.hwnd, frame) << "the disabled frame takes neither activation nor focus";
    }
    // The X focus itself must have moved on to the dialog, or keys typed next would still go to
    // the frame. xdotool ends the id with a line feed.
    EXPECT_EQ(Run("xdotool getwindowfocus"), XidOf(dialog) + "\n");

    // With nothing of its own to take over, a disabled window stays inactive.
    EnableWindow(lone, FALSE);
    Settle();
    x11test::ClearMessages();
    Run("xdotool windowfocus --sync " + XidOf(lone));
    Settle();
    EXPECT_NE(GetActiveWindow(), lone);
    EXPECT_NE(GetFocus(), lone);
    for (const Logged& m : Only({WM_ACTIVATE, WM_SETFOCUS})) EXPECT_NE(m.hwnd, lone);
  });
}

// One xdotool key press and what it must give. The flags are compared with the bits of lParam, and
// alone is false where another key with the same virtual key is held down at the same time.
struct KeyCase {
  const char* keys;  // as xdotool names them
  UINT vk;           // the last key pressed
  bool extended;
  int character;  // WM_CHAR or WM_SYSCHAR, -1 for none
  bool sys;       // WM_SYSKEYDOWN
  // xdotool holds the left Ctrl for the right one, so that VK_CONTROL is
  // already down when it arrives.
  bool alone = true;
};

TEST_F(InputX11Test, KeysGiveTheirVirtualKeysBitsAndCharacters) {
  // The extended bit separates keys that share a virtual key: Return from the keypad's Enter, the
  // left Ctrl from the right. Ctrl with a letter gives a control code, so ctrl+a is 0x01; Alt
  // makes the messages WM_SYS ones; function keys and arrows give no character.
  const KeyCase cases[] = {
      {"a", 'A', false, 'a', false},          {"shift+a", 'A', false, 'A', false},
      {"z", 'Z', false, 'z', false},          {"shift+z", 'Z', false, 'Z', false},
      {"1", '1', false, '1', false},          {"shift+1", '1', false, '!', false},
      {"0", '0', false, '0', false},          {"F1", VK_F1, false, -1, false},
      {"F5", VK_F1 + 4, false, -1, false},    {"F12", VK_F12, false, -1, false},
      {"Left", VK_LEFT, true, -1, false},     {"Right", VK_RIGHT, true, -1, false},
      {"Up", VK_UP, true, -1, false},         {"Down", VK_DOWN, true, -1, false},
      {"Home", VK_HOME, true, -1, false},     {"End", VK_END, true, -1, false},
      {"Prior", VK_PRIOR, true, -1, false},   {"Next", VK_NEXT, true, -1, false},
      {"Insert", VK_INSERT, true, -1, false}, {"Delete", VK_DELETE, true, -1, false},
      {"Escape", VK_ESCAPE, false, 0x1B, false}, {"Return", VK_RETURN, false, 0x0D, false},
      {"KP_Enter", VK_RETURN, true, 0x0D, false}, {"Tab", VK_TAB, false, 0x09, false},
      {"shift+Tab", VK_TAB, false, 0x09, false}, {"BackSpace", VK_BACK, false, 0x08, false},
      {"ctrl+a", 'A', false, 0x01, false},    {"ctrl+shift+Home", VK_HOME, true, -1, false},
      {"alt+a", 'A', false, 'a', true},       {"alt+F4", VK_F1 + 3, false, -1, true},
      {"shift", VK_SHIFT, false, -1, false},  {"ctrl", VK_CONTROL, false, -1, false},
      {"Control_R", VK_CONTROL, true, -1, false, false}, {"alt", VK_MENU, false, -1, true},
      {"space", VK_SPACE, false, ' ', false}, {"eacute", 0xDF, false, 0xE9, false},
  };
  // é has no key in the server's layout: it gets one for the test.
  const xcb_keycode_t spare = BindSpareKey(display_, 0, 0xE9, 0xC9);
  ASSERT_NE(spare, 0);
  kernel::RunAsTask([&] {
    Settle();  // the backend reads the changed layout
    HWND hwnd = FocusedWindow();
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(c.keys);
      x11test::ClearMessages();
      Run(std::string("xdotool key ") + c.keys);
      Settle();
      // Holds the messages for the whole round, because down, up and ch point into it.
      const auto keys = Keys();
      const Logged* down = nullptr;
      const Logged* up = nullptr;
      const Logged* ch = nullptr;
      for (const Logged& m : keys) {
        // Matching by virtual key passes over the modifiers that xdotool presses first, such as
        // Shift in "shift+a".
        if ((m.msg == WM_KEYDOWN || m.msg == WM_SYSKEYDOWN) && m.wParam == c.vk) down = &m;
        // The release must follow the press and have the same scan code, bits 16 to 23. This keeps
        // apart the two Ctrl keys, which share VK_CONTROL.
        if ((m.msg == WM_KEYUP || m.msg == WM_SYSKEYUP) && m.wParam == c.vk && down &&
            ((m.lParam ^ down->lParam) & 0xFF0000) == 0)
          up = &m;
        if (m.msg == WM_CHAR || m.msg == WM_SYSCHAR) ch = &m;
      }
      // alt+F4 closes the window by default: a fresh one for the rest.
      if (std::string(c.keys) == "alt+F4") {
        ASSERT_NE(down, nullptr);
        EXPECT_EQ(down->msg, static_cast<UINT>(WM_SYSKEYDOWN));
        // The later cases need a window that is alive and has the focus.
        if (!IsWindow(hwnd)) hwnd = FocusedWindow();
        continue;
      }
      ASSERT_NE(down, nullptr);
      ASSERT_NE(up, nullptr);
      EXPECT_EQ(down->hwnd, hwnd);
      EXPECT_EQ(down->msg, static_cast<UINT>(c.sys ? WM_SYSKEYDOWN : WM_KEYDOWN));
      const LPARAM d = down->lParam;
      EXPECT_EQ(d & 0xFFFF, 1);                                    // repeat count
      EXPECT_NE((d >> 16) & 0xFF, 0);                              // scan code
      EXPECT_EQ(((d >> 24) & 1) != 0, c.extended);                 // extended
      EXPECT_EQ(((d >> 29) & 1) != 0, c.sys);                      // Alt context
      if (c.alone) {
        EXPECT_EQ((d >> 30) & 1, 0);  // was up
      }
      EXPECT_EQ((d >> 31) & 1, 0);                                 // going down
      EXPECT_EQ((up->lParam >> 16) & 0xFF, (d >> 16) & 0xFF);      // the same key
      // Bits 30 and 31 together: both set gives 3.
      EXPECT_EQ((up->lParam >> 30) & 3, 3);                        // was down, going up
      if (c.character < 0) {
        EXPECT_EQ(ch, nullptr);
      } else {
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->wParam, static_cast<WPARAM>(c.character));
        EXPECT_EQ(ch->msg, static_cast<UINT>(c.sys ? WM_SYSCHAR : WM_CHAR));
      }
    }
  });
  // Takes the test's binding off the key; the function returns the same code when the server has
  // accepted the change.
  EXPECT_EQ(BindSpareKey(display_, spare, 0, 0), spare);
}

TEST_F(InputX11Test, ScanCodesAreKeyCodesLessEight) {
  kernel::RunAsTask([&] {
    FocusedWindow();
    Run("xdotool key a Escape");
    Settle();
    const auto downs = Only({WM_KEYDOWN});
    ASSERT_EQ(downs.size(), 2u);
    // Key code 38 less 8 is 30, or 0x1E; Escape is 9 less 8, or 1.
    EXPECT_EQ((downs[0].lParam >> 16) & 0xFF, 0x1E);  // 'a' on a PC keyboard
    EXPECT_EQ((downs[1].lParam >> 16) & 0xFF, 0x01);  // Esc
  });
}

TEST_F(InputX11Test, AHeldKeyRepeatsAsPresses) {
  kernel::RunAsTask([&] {
    FocusedWindow();
    // The server repeats a held key after its delay (660 ms by default);
    // xdotool holds it that long.
    Run("xdotool keydown b sleep 0.9 keyup b");
    Settle();
    const auto keys = Only({WM_KEYDOWN, WM_KEYUP});
    // At least the first press, one repeat and the release. The exact number depends on the
    // server's repeat rate, so it is not checked.
    ASSERT_GE(keys.size(), 3u);
    // Everything but the last message must be a press: a repeat must not show up as a release
    // followed by a new press.
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
      EXPECT_EQ(keys[i].msg, static_cast<UINT>(WM_KEYDOWN));
      EXPECT_EQ((keys[i].lParam >> 30) & 1, i == 0 ? 0 : 1);  // a repeat: it was down already
    }
    EXPECT_EQ(keys.back().msg, static_cast<UINT>(WM_KEYUP));
    // Each press, repeated or not, gives one character; the one message left out is the release.
    EXPECT_EQ(Only({WM_CHAR}).size(), keys.size() - 1);
  });
}

TEST_F(InputX11Test, LockKeysToggle) {
  kernel::RunAsTask([&] {
    FocusedWindow();
    // The low bit of the key state is the toggle. The test works from whatever state the server is
    // in and returns to it.
    const bool capsBefore = (GetKeyState(VK_CAPITAL) & 1) != 0;
    Run("xdotool key Caps_Lock");
    Settle();
    EXPECT_NE((GetKeyState(VK_CAPITAL) & 1) != 0, capsBefore);
    x11test::ClearMessages();
    Run("xdotool key a");
    Settle();
    auto chars = Only({WM_CHAR});
    ASSERT_EQ(chars.size(), 1u);
    // The lock has just been switched, so if it was on before, the letter is now small.
    EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>(capsBefore ? 'a' : 'A'));
    Run("xdotool key Caps_Lock");
    Settle();
    EXPECT_EQ((GetKeyState(VK_CAPITAL) & 1) != 0, capsBefore);

    // The keypad types digits with Num Lock on and moves with it off.
    const bool numBefore = (GetKeyState(VK_NUMLOCK) & 1) != 0;
    // Each round ends by pressing Num Lock, so two rounds cover both states and bring back the
    // first.
    for (int round = 0; round < 2; ++round) {
      const bool num = (GetKeyState(VK_NUMLOCK) & 1) != 0;
      SCOPED_TRACE(num ? "Num Lock on" : "Num Lock off");
      x11test::ClearMessages();
      Run("xdotool key KP_End");
      Settle();
      const auto downs = Only({WM_KEYDOWN});
      ASSERT_FALSE(downs.empty());
      // The key carries both 1 and End: with the lock on it must give the keypad's 1, with the
      // lock off End.
      EXPECT_EQ(downs.back().wParam, num ? VK_NUMPAD0 + 1 : VK_END);
      // The keypad's End is not extended, unlike the separate End key, so programs can tell the
      // two apart.
      EXPECT_EQ((downs.back().lParam >> 24) & 1, 0);
      Run("xdotool key Num_Lock");
      Settle();
      EXPECT_NE((GetKeyState(VK_NUMLOCK) & 1) != 0, num);
    }
    EXPECT_EQ((GetKeyState(VK_NUMLOCK) & 1) != 0, numBefore);
  });
}

}  // namespace
