// Top-level windows on a real X server: where they are, what they show,
// exposures, stacking changed on the X side, and the close request.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>

#include "platform/kernel/display.h"
#include "platform/kernel/task.h"
#include "x11test.h"

namespace {

using x11test::Only;
using x11test::X11Test;

// Each test connects to an X server, makes windows inside a kernel task, causes a change either
// through the Windows calls or from another X client, and lets Settle run before it looks. The
// result is then checked from two sides: what the window calls report, and what outside tools read
// from the server. ExpectScreenShows joins the two by comparing the window's own pixels with the
// screen's. The order matters throughout, since a check made before Settle could see a state that
// the other side has not caught up with.
class WindowX11Test : public X11Test {
 protected:
  // The window's own pixels against the screen's at its rectangle.
  void ExpectScreenShows(HWND hwnd, const std::string& name) {
    // An ASSERT that fails here leaves only this helper; the calling test goes on with its next
    // statement.
    RECT r;
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    const std::string own = (*dir_ / (name + "-own.png")).string();
    const std::string shown = (*dir_ / (name + "-screen.png")).string();
    // The window DC covers frame and caption as well as the client area, so its picture has the
    // same extent as the GetWindowRect rectangle cropped from the screen.
    HDC dc = GetWindowDC(hwnd);
    ASSERT_TRUE(gdi::SavePNG(dc, own.c_str()));
    ReleaseDC(hwnd, dc);
    // A window at 100,80 that is 300 wide and 200 high gives "300x200+100+80".
    const std::string geometry = std::to_string(r.right - r.left) + "x" +
                                 std::to_string(r.bottom - r.top) + "+" + std::to_string(r.left) +
                                 "+" + std::to_string(r.top);
    // The +repage drops the offset that cropping leaves in the image, so both pictures start at
    // 0,0 when they are compared.
    Run("import -window root -crop " + geometry + " +repage " + shown);
    // compare prints the count of differing pixels; it answers 1 when they differ.
    const std::string line = "DISPLAY=" + display_ + " compare -metric AE " + own + " " + shown +
                             " null: 2>&1";
    // The count is written to standard error, which popen does not read, hence the 2>&1 in the
    // command.
    FILE* p = popen(line.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {};
    const std::size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(buf, n), "0") << name;
  }
};

TEST_F(WindowX11Test, WindowsShowWhatWasPaintedWithEachWayOfPutting) {
  struct Case {
    const char* name;
    bool shm;
    int bitsPerPixel;
  };
  // The 8-bit case gets a 256-entry palette and the 24-bit cases none. The model is set before
  // Connect in each round.
  for (const Case c : {Case{"shm", true, 24}, Case{"plain", false, 24}, Case{"palette", true, 8}}) {
    SCOPED_TRACE(c.name);
    kernel::DisplayModel model;
    model.bitsPerPixel = c.bitsPerPixel;
    model.paletteSize = c.bitsPerPixel == 8 ? 256 : 0;
    ASSERT_TRUE(kernel::SetDisplayModel(model));
    ASSERT_NO_FATAL_FAILURE(Connect(c.shm));
    if (c.shm) {
      // Only a round that asked for shared memory checks for it; the plain round goes without and
      // must show the same pixels.
      EXPECT_TRUE(x_->UsesShm());
    }
    kernel::RunAsTask([&] {
      // The title holds é as the single byte E9. The X side must report it as UTF-8, the two bytes
      // C3 A9, so the name check below also covers the conversion.
      HWND hwnd = MakeWindow(100, 80, 300, 200, "Caf\xE9 notes");
      ASSERT_NE(hwnd, nullptr);
      Settle();
      EXPECT_NE(Run("xdotool search --class MDTestFrame").find(XidOf(hwnd)), std::string::npos);
      const std::string geometry = Run("xdotool getwindowgeometry " + XidOf(hwnd));
      EXPECT_NE(geometry.find("Position: 100,80"), std::string::npos) << geometry;
      EXPECT_NE(geometry.find("Geometry: 300x200"), std::string::npos) << geometry;
      EXPECT_EQ(Run("xdotool getwindowname " + XidOf(hwnd)), "Caf\xC3\xA9 notes\n");
      ExpectScreenShows(hwnd, c.name);
      // Moved and grown, it shows at its new place.
      ASSERT_TRUE(MoveWindow(hwnd, 400, 300, 500, 400, TRUE));
      Settle();
      ExpectScreenShows(hwnd, std::string(c.name) + "-moved");
      DestroyWindow(hwnd);
    });
    // The backend is detached before x_ is destroyed, so the window code is not left with a
    // display that is gone; the next round connects afresh.
    user::SetDisplayBackend(nullptr);
    x_.reset();
  }
}

TEST_F(WindowX11Test, ALargeWindowGoesInPiecesUnderTheRequestSize) {
  // Without shared memory the pixels travel inside requests. A core X request holds at most 65,535
  // units of four bytes, 262,140 bytes, while 1024x768 at four bytes a pixel is 3,145,728, so one
  // such request cannot carry the window.
  ASSERT_NO_FATAL_FAILURE(Connect(false));
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(0, 0, 1024, 768, "Whole screen");
    Settle();
    ExpectScreenShows(hwnd, "large");
  });
}

TEST_F(WindowX11Test, AnExposureIsPaintedAgain) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(50, 50, 200, 150);
    Settle();
    // Messages from the first showing are dropped, so a WM_PAINT found later can only come from
    // the unmap and map.
    x11test::ClearMessages();
    Run("xdotool windowunmap --sync " + XidOf(hwnd) + " windowmap --sync " + XidOf(hwnd));
    Settle();
    EXPECT_FALSE(Only({WM_PAINT}).empty());
    ExpectScreenShows(hwnd, "exposed");
  });
}

TEST_F(WindowX11Test, StackingChangedOnTheXSideBecomesOurs) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND a = MakeWindow(50, 50, 300, 200, "A");
    HWND b = MakeWindow(150, 100, 300, 200, "B");
    Settle();
    // The desktop's first child is the topmost window; b was made last and so starts above a.
    ASSERT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), b);
    Run("xdotool windowraise " + XidOf(a));
    Settle();
    EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), a);
    ExpectScreenShows(a, "raised");
  });
}

TEST_F(WindowX11Test, TheCloseRequestBecomesSysCommandClose) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(50, 50, 200, 150);
    Settle();
    // Another X client asks, as a window manager's close button does.
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    auto atom = [&](const char* name) {
      // The 0 lets the server create the atom if it does not exist yet. The reply is allocated by
      // xcb and must be freed here; a failed request gives atom 0.
      xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
      const xcb_atom_t a = r ? r->atom : 0;
      std::free(r);
      return a;
    };
    // Zeroing the event leaves the second data word, the timestamp of a WM_DELETE_WINDOW message,
    // at 0, which is CurrentTime.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = x_->XWindowOf(hwnd);
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    xcb_send_event(c, 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    // The reply itself is not wanted. Waiting for it flushes the buffered event and proves that
    // the server has handled it before the connection closes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    Settle();
    const auto sys = Only({WM_SYSCOMMAND});
    ASSERT_EQ(sys.size(), 1u);
    EXPECT_EQ(sys[0].hwnd, hwnd);
    EXPECT_EQ(sys[0].wParam, SC_CLOSE);
  });
}

// Where the X server has the window: left, top, right, bottom.
RECT Geometry(const std::string& out) {
  int x = -1, y = -1, cx = 0, cy = 0;
  const std::size_t at = out.find("Position:"), size = out.find("Geometry:");
  // Both labels must be found before their offsets are added to the string. Output that cannot be
  // read gives all -1, which matches no rectangle the tests want. "Position: 100,80" with
  // "Geometry: 300x200" gives 100,80,400,280.
  if (at == std::string::npos || size == std::string::npos ||
      std::sscanf(out.c_str() + at, "Position: %d,%d", &x, &y) != 2 ||
      std::sscanf(out.c_str() + size, "Geometry: %dx%d", &cx, &cy) != 2)
    return RECT{-1, -1, -1, -1};
  return RECT{x, y, x + cx, y + cy};
}

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(WindowX11Test, DraggingTheCaptionOrBorderMovesOrSizesTheXWindow) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(100, 100, 300, 200, "Dragged", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    Settle();
    const auto hit = [&](int x, int y) {
      return SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y));
    };
    // Halfway down the caption, below the top sizing border. The hit tests that follow make sure
    // the drags really start on the caption and on the corner; 398,298 lies just inside the
    // exclusive edges 400,300.
    const int captionY = 100 + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
    ASSERT_EQ(hit(250, captionY), HTCAPTION);
    ASSERT_EQ(hit(398, 298), HTBOTTOMRIGHT);
    struct Case {
      const char* name;
      POINT from;
      POINT to;
      RECT want;
    };
    // Each drag starts from where the one before left the window.
    for (const Case& c : {Case{"caption", {250, captionY}, {310, captionY + 40}, {160, 140, 460, 340}},
                          Case{"corner", {458, 338}, {508, 368}, {160, 140, 510, 370}},
                          Case{"left-border", {161, 250}, {131, 250}, {130, 140, 510, 370}}}) {
      // The caption drag goes 60 right and 40 down, so both corners shift by that. The corner drag
      // adds 50 and 30 to right and bottom only, and the border drag takes 30 off the left while
      // the right edge stays at 510.
      SCOPED_TRACE(c.name);
      Run("xdotool mousemove " + std::to_string(c.from.x) + " " + std::to_string(c.from.y) +
          " mousedown 1 mousemove " + std::to_string(c.to.x) + " " + std::to_string(c.to.y) +
          " mouseup 1");
      Settle();
      RECT ours{};
      ASSERT_TRUE(GetWindowRect(hwnd, &ours));
      EXPECT_TRUE(Same(ours, c.want))
          << ours.left << "," << ours.top << " " << ours.right << "," << ours.bottom;
      const RECT theirs = Geometry(Run("xdotool getwindowgeometry " + XidOf(hwnd)));
      EXPECT_TRUE(Same(theirs, c.want))
          << theirs.left << "," << theirs.top << " " << theirs.right << "," << theirs.bottom;
      ExpectScreenShows(hwnd, c.name);
    }
  });
}

// Moves and sizes that another X client makes (a window manager, a tool).
class ForeignMoveX11Test : public WindowX11Test {
 protected:
  // EXPECT is used because ASSERT cannot stand in a function that returns a value; on failure the
  // result is the zeroed rectangle.
  RECT Ours(HWND hwnd) {
    RECT r{};
    EXPECT_TRUE(GetWindowRect(hwnd, &r));
    return r;
  }
  RECT Theirs(HWND hwnd) { return Geometry(Run("xdotool getwindowgeometry " + XidOf(hwnd))); }
  static std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }
};

TEST_F(ForeignMoveX11Test, AMoveOrSizeByAnotherClientBecomesTheWindowsOwnWithItsMessages) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(100, 100, 300, 200, "Moved", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    Settle();
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // Distance from the window's corner to its client area. WM_MOVE reports the client origin, not
    // the window's, so the expected lParam needs it.
    const int frameX = origin.x - 100;
    const int frameY = origin.y - 100;
    struct Case {
      const char* name;
      std::string command;
      RECT want;
      UINT message;  // WM_MOVE or WM_SIZE
      LPARAM lParam;
    };
    const std::string xid = XidOf(hwnd);
    // The size case starts from where the move left the window: 250+400 and 180+260 give 650,440.
    // Going from 300x200 to 400x260 with an unchanged frame, the client area grows by the same 100
    // and 60, which is what WM_SIZE must carry.
    for (const Case& c :
         {Case{"move", "windowmove --sync " + xid + " 250 180", {250, 180, 550, 380}, WM_MOVE,
               MAKELPARAM(250 + frameX, 180 + frameY)},
          Case{"size", "windowsize --sync " + xid + " 400 260", {250, 180, 650, 440}, WM_SIZE,
               MAKELPARAM(client.right + 100, client.bottom + 60)}}) {
      SCOPED_TRACE(c.name);
      x11test::ClearMessages();
      Run("xdotool " + c.command);
      Settle();
      EXPECT_EQ(Ours(hwnd), c.want) << Text(Ours(hwnd));
      EXPECT_EQ(Theirs(hwnd), c.want) << Text(Theirs(hwnd));
      EXPECT_EQ(Only({WM_WINDOWPOSCHANGING}).size(), 1u);
      EXPECT_EQ(Only({WM_WINDOWPOSCHANGED}).size(), 1u) << "no second round from our own request";
      const auto told = Only({c.message});
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].lParam, c.lParam);
      ExpectScreenShows(hwnd, c.name);
    }
  });
}

// A window that keeps its place refuses the move; X shows it where it is.
LRESULT KeepsItsPlace(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The flags are changed in place before DefWindowProc sees the structure, which cancels both the
  // move and the size.
  if (msg == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOMOVE | SWP_NOSIZE;
  if (msg == WM_PAINT) {
    x11test::PaintPicture(hwnd);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(ForeignMoveX11Test, APlaceTheWindowRefusesGoesBackOnTheScreen) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  WNDCLASS wc{};
  wc.lpfnWndProc = KeepsItsPlace;
  wc.lpszClassName = "MDTestFixed";
  ASSERT_NE(RegisterClass(&wc), 0);
  kernel::RunAsTask([&] {
    HWND hwnd = CreateWindow("MDTestFixed", "Fixed", WS_POPUP | WS_VISIBLE, 60, 60, 200, 150, nullptr,
                             nullptr, nullptr, nullptr);
    Settle();
    Run("xdotool windowmove --sync " + XidOf(hwnd) + " 300 300 windowsize --sync " + XidOf(hwnd) + " 90 90");
    Settle();
    // The original place and size: 60+200 and 60+150. Both the window's own record and the server
    // must agree on it again.
    const RECT want{60, 60, 260, 210};
    EXPECT_EQ(Ours(hwnd), want) << Text(Ours(hwnd));
    EXPECT_EQ(Theirs(hwnd), want) << Text(Theirs(hwnd));
    ExpectScreenShows(hwnd, "fixed");
    // The window must go first, since a class cannot be unregistered while a window of it exists.
    DestroyWindow(hwnd);
  });
  EXPECT_TRUE(UnregisterClass("MDTestFixed", nullptr));
}

// Our own quick moves, and rectangles X cannot hold as they are (empty,
// beyond 16 bits), are not taken back from the server's notifications.
TEST_F(ForeignMoveX11Test, OurOwnPlacesAreNotTakenBackFromTheServer) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(100, 100, 200, 150, "Ours");
    Settle();
    // There is no Settle between these moves, so notifications about earlier places may be read
    // when the window is already elsewhere. X allows no window of zero width or height, and its
    // positions are signed 16-bit, so 40000 and -40000 do not fit.
    for (const RECT& r : {RECT{110, 120, 310, 270}, RECT{130, 140, 330, 290}, RECT{150, 160, 350, 310},
                          RECT{200, 200, 200, 200}, RECT{40000, 10, 40100, 110}, RECT{-40000, 10, -39900, 110}}) {
      ASSERT_TRUE(MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE));
    }
    // The moves above produced their own messages; after this, a WM_WINDOWPOSCHANGED could only
    // come from handling the server's notifications.
    x11test::ClearMessages();
    Settle();
    EXPECT_EQ(Ours(hwnd), (RECT{-40000, 10, -39900, 110})) << Text(Ours(hwnd));
    EXPECT_TRUE(Only({WM_WINDOWPOSCHANGED}).empty());
    // From empty back to a rectangle X can hold: only now can the server's geometry be compared as
    // well, and it must match exactly.
    ASSERT_TRUE(MoveWindow(hwnd, 150, 160, 0, 0, TRUE));
    ASSERT_TRUE(MoveWindow(hwnd, 150, 160, 200, 150, TRUE));
    Settle();
    EXPECT_EQ(Ours(hwnd), (RECT{150, 160, 350, 310}));
    EXPECT_EQ(Theirs(hwnd), (RECT{150, 160, 350, 310}));
  });
}

}  // namespace
