// The non-client area: what DefWindowProc draws there, the mouse on the
// window's scroll bars and caption, ScrollWindow, and message boxes and
// dialogs as pictures that ImageMagick reads.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "tests/common/pictures.h"
#include "usertest.h"

namespace {

using usertest::MakeWindow;
using usertest::TheLog;
using usertest::UserTest;

// Drains the queue and returns as soon as it is empty, without waiting. Simulated input therefore
// has to be queued before the call.
void Pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// Reads one pixel in window coordinates, where 0,0 is the outer corner of the frame, because
// GetWindowDC covers the non-client area too. The DC is released before returning, as each
// GetWindowDC needs its ReleaseDC.
COLORREF WindowPixel(HWND hwnd, int x, int y) {
  HDC dc = GetWindowDC(hwnd);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return c;
}

// Gives the outer size as "width height", the form that mdtest::PictureSize is compared with: a
// window of 300 by 200 gives "300 200".
std::string Size(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top);
}

class NonClientTest : public UserTest {};

constexpr DWORD kFrame = WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE;

TEST_F(NonClientTest, FrameCaptionMenuBarAndScrollBarsAreDrawn) {
  RunTask([] {
    // Created hidden, so that the menu is attached before anything is drawn. ShowWindow and
    // UpdateWindow then draw the finished window without a message loop.
    HWND w = MakeWindow(kFrame & ~WS_VISIBLE, 20, 20, 300, 200, nullptr, "Notebook");
    HMENU menu = CreateMenu();
    AppendMenu(menu, MF_STRING, 1, "&File");
    AppendMenu(menu, MF_STRING | MF_GRAYED, 2, "&Edit");
    ASSERT_TRUE(SetMenu(w, menu));
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    RECT wr{};
    RECT cr{};
    GetWindowRect(w, &wr);
    GetClientRect(w, &cr);
    POINT c{0, 0};
    ClientToScreen(w, &c);
    // Both origins are in screen coordinates, so their difference is the width of the non-client
    // area to the left of the client area.
    const int left = c.x - wr.left;  // the client area in window coordinates
    const int top = c.y - wr.top;
    const int width = wr.right - wr.left;
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    const int frame = GetSystemMetrics(SM_CYFRAME);
    EXPECT_EQ(WindowPixel(w, 0, 0), GetSysColor(COLOR_WINDOWFRAME));
    // Three pixels below the frame is near the top of the caption. A probe that hit a letter of
    // the title would read the text colour instead.
    EXPECT_EQ(WindowPixel(w, width / 2, frame + 3), GetSysColor(COLOR_ACTIVECAPTION));
    // Three pixels below the caption lies in the menu bar, and three button widths in from the
    // right is well away from the two items at its left end.
    EXPECT_EQ(WindowPixel(w, width - frame - GetSystemMetrics(SM_CXSIZE) * 3, frame + caption + 3),
              GetSysColor(COLOR_MENU));
    // The vertical bar starts where the client area ends, so half a bar width further is its
    // middle. With the position at 0 the thumb is at the top, and half the client height down
    // shows the shaft.
    const int vbar = left + cr.right + GetSystemMetrics(SM_CXVSCROLL) / 2;
    EXPECT_EQ(WindowPixel(w, vbar, top + cr.bottom / 2), GetSysColor(COLOR_SCROLLBAR));
    EXPECT_EQ(WindowPixel(w, frame + 2, frame + caption / 2), GetSysColor(COLOR_BTNFACE)) << "the system-menu box";
    // Another window takes the activation: the caption goes inactive.
    HWND other = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 400, 100, 100);
    SetActiveWindow(other);
    EXPECT_EQ(WindowPixel(w, width / 2, frame + 3), GetSysColor(COLOR_INACTIVECAPTION));
    // A changed title is drawn at once.
    SetWindowText(w, "");
    // The title is now empty, so even the middle of the caption, where text would stand, must show
    // plain background.
    EXPECT_EQ(WindowPixel(w, width / 2, frame + caption / 2), GetSysColor(COLOR_INACTIVECAPTION));
  });
}

TEST_F(NonClientTest, ClicksOnTheWindowScrollBarScroll) {
  RunTask([] {
    HWND w = MakeWindow(kFrame, 20, 20, 300, 200);
    SetScrollRange(w, SB_VERT, 0, 100, TRUE);
    SetActiveWindow(w);
    RECT wr{};
    RECT cr{};
    GetWindowRect(w, &wr);
    GetClientRect(w, &cr);
    POINT c{0, 0};
    ClientToScreen(w, &c);
    const int x = c.x + cr.right + GetSystemMetrics(SM_CXVSCROLL) / 2;
    // Drops the messages of creation and activation, so that only the click is examined.
    TheLog().Clear();
    // The bar is as tall as the client area, so three pixels above the client's bottom edge falls
    // on its last arrow.
    user::SimulateClick(POINT{x, c.y + cr.bottom - 3});  // the down arrow
    Pump();
    std::vector<WPARAM> codes;
    for (const auto& e : TheLog().Entries()) {
      if (e.hwnd == w && e.msg == WM_VSCROLL) codes.push_back(e.wParam);
    }
    // The press gives SB_LINEDOWN and the release SB_ENDSCROLL.
    EXPECT_EQ(codes, (std::vector<WPARAM>{SB_LINEDOWN, SB_ENDSCROLL}));
    // Dragging the thumb tracks and then sets the position.
    TheLog().Clear();
    const int arrow = GetSystemMetrics(SM_CXVSCROLL);
    // Nothing answered SB_LINEDOWN with a new position, so the thumb still sits at 0, directly
    // below the up arrow. Half an arrow further down is a point on it.
    user::SimulateMouseMove(POINT{x, c.y + arrow + arrow / 2});
    user::SimulateButton(VK_LBUTTON, true);
    user::SimulateMouseMove(POINT{x, c.y + cr.bottom / 2});
    user::SimulateButton(VK_LBUTTON, false);
    Pump();
    codes.clear();
    WPARAM lastPos = 0;
    for (const auto& e : TheLog().Entries()) {
      if (e.hwnd != w || e.msg != WM_VSCROLL) continue;
      codes.push_back(e.wParam);
      // Here wParam holds just the scroll code and the low word of lParam the position. The 32-bit
      // Windows layout, with the position in the high word of wParam, would need other unpacking.
      if (e.wParam == SB_THUMBPOSITION) lastPos = LOWORD(static_cast<DWORD>(e.lParam));
    }
    // At least one tracking code must come before the final two. The check also keeps the index
    // size() - 2 in range.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes[codes.size() - 2], SB_THUMBPOSITION);
    EXPECT_EQ(codes.back(), SB_ENDSCROLL);
    // Dropping the thumb halfway down a range of 0 to 100 should give about 50. The wide limits
    // leave room for the thumb's own size and for rounding.
    EXPECT_GT(lastPos, 20u);
    EXPECT_LT(lastPos, 80u);
  });
}

TEST_F(NonClientTest, CaptionDragMovesAndTheMaximiseBoxMaximises) {
  RunTask([] {
    HWND w = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 300, 200);
    SetActiveWindow(w);
    RECT before{};
    GetWindowRect(w, &before);
    // Halfway along the 300 pixel width and five pixels below the frame is a point in the caption,
    // clear of the boxes at both ends.
    const POINT grab{before.left + 150, before.top + GetSystemMetrics(SM_CYFRAME) + 5};
    user::SimulateMouseMove(grab);
    user::SimulateButton(VK_LBUTTON, true);
    user::SimulateMouseMove(POINT{grab.x + 30, grab.y + 20});
    user::SimulateButton(VK_LBUTTON, false);
    Pump();
    RECT after{};
    GetWindowRect(w, &after);
    EXPECT_EQ(after.left, before.left + 30);
    EXPECT_EQ(after.top, before.top + 20);
    EXPECT_EQ(after.right - after.left, 300);
    // The maximise box at the caption's right end.
    const int box = GetSystemMetrics(SM_CXSIZE);
    // Computed from the rectangle after the drag, since the window has moved. Going in by the
    // frame and half a box from the right edge hits the middle of the last box.
    user::SimulateClick(POINT{after.right - GetSystemMetrics(SM_CXFRAME) - box / 2,
                              after.top + GetSystemMetrics(SM_CYFRAME) + 5});
    Pump();
    EXPECT_TRUE(IsZoomed(w));
  });
}

TEST_F(NonClientTest, ScrollWindowMovesPixelsAndInvalidatesWhatItUncovers) {
  RunTask([] {
    HWND w = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300, 200);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 50, 60, 20, 20, w);
    UpdateWindow(w);
    // Leaves the update region empty, so that what GetUpdateRect reports later comes from
    // ScrollWindow alone.
    ValidateRect(w, nullptr);
    HDC dc = GetDC(w);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT mark{10, 10, 20, 20};
    // FillRect leaves out the right and bottom edges, so the mark covers pixels 10 to 19 each way.
    FillRect(dc, &mark, red);
    DeleteObject(red);
    ReleaseDC(w, dc);
    ScrollWindow(w, 0, 15, nullptr, nullptr);
    HDC check = GetDC(w);
    // The pixel that was at 12,12 has moved down by 15 to 12,27.
    EXPECT_EQ(GetPixel(check, 12, 27), RGB(255, 0, 0));
    ReleaseDC(w, check);
    RECT update{};
    ASSERT_TRUE(GetUpdateRect(w, &update, FALSE));
    // Moving the contents down by 15 uncovers a strip of that height at the top, rows 0 to 14.
    EXPECT_EQ(update.top, 0);
    EXPECT_EQ(update.bottom, 15);
    RECT cr{};
    GetWindowRect(child, &cr);
    POINT o{0, 0};
    ClientToScreen(w, &o);
    // The child was created at y 60, and 60 + 15 = 75, measured from the client origin because
    // GetWindowRect gives screen coordinates.
    EXPECT_EQ(cr.top - o.y, 75) << "children move with the contents";
  });
}

TEST_F(NonClientTest, MessageBoxIsADialogAndBothSaveAsPng) {
  RunTask([] {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("md_nonclient_" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(dir);
    const std::string boxPng = (dir / "box.png").string();
    std::string boxSize;
    bool hadButtons = false;
    // Must be set before the box opens. The script runs while MessageBox is still in its call, so
    // the locals captured by reference are alive and are filled in when it returns.
    user::ScriptNextDialog([&](user::DialogDriver& d) {
      hadButtons = d.Item(IDYES) != nullptr && d.Item(IDNO) != nullptr && d.Item(IDCANCEL) != nullptr;
      EXPECT_EQ(GetFocus(), d.Item(IDNO)) << "the default button has the focus";
      HDC dc = GetWindowDC(d.Dialog());
      // The picture is taken from the window DC, so it includes the frame and must match the outer
      // size that Size reports.
      EXPECT_TRUE(gdi::SavePNG(dc, boxPng.c_str()));
      ReleaseDC(d.Dialog(), dc);
      boxSize = Size(d.Dialog());
      // Enter presses the default button, which MB_DEFBUTTON2 makes No.
      d.Key(VK_RETURN);
    });
    EXPECT_EQ(MessageBox(nullptr, "Save the changes to the meeting?", "Notebook",
                         MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2),
              IDNO);
    EXPECT_TRUE(hadButtons);
    EXPECT_EQ(mdtest::PictureSize(boxPng), boxSize);
    ASSERT_EQ(user::MessageBoxLog().size(), 1u);
    EXPECT_EQ(user::MessageBoxLog()[0].answer, IDNO);
    // The box's own script still answers, and Esc on an OK box is OK.
    user::SetMessageBoxScript([](std::string_view, std::string_view, UINT) { return IDRETRY; });
    EXPECT_EQ(MessageBox(nullptr, "Again?", "Notebook", MB_RETRYCANCEL), IDRETRY);
    // The message box script has to go first, or it would answer the next box with IDRETRY.
    user::SetMessageBoxScript(nullptr);
    user::ScriptNextDialog([](user::DialogDriver& d) { d.Key(VK_ESCAPE); });
    EXPECT_EQ(MessageBox(nullptr, "Done.", "Notebook", MB_OK), IDOK);
    // A dialog of controls as a picture.
    static constexpr user::DialogItemTemplate items[] = {
        {"STATIC", "&Name:", -1, SS_LEFT, 4, 4, 40, 8},
        {"EDIT", "Ada", 10, WS_BORDER | WS_TABSTOP, 48, 4, 80, 12},
        {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 48, 24, 40, 14}};
    static const user::DialogTemplate tmpl{DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 10, 10, 140, 46,
                                           "Picture", items};
    const std::string dlgPng = (dir / "dialog.png").string();
    std::string dlgSize;
    user::ScriptNextDialog([&](user::DialogDriver& d) {
      HDC dc = GetWindowDC(d.Dialog());
      EXPECT_TRUE(gdi::SavePNG(dc, dlgPng.c_str()));
      ReleaseDC(d.Dialog(), dc);
      dlgSize = Size(d.Dialog());
      d.Press(IDOK);
    });
    // The result is IDCANCEL although the script pressed OK.
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, &tmpl, nullptr, nullptr, 0), IDCANCEL)
        << "without a procedure nothing ends it but the default";
    EXPECT_EQ(mdtest::PictureSize(dlgPng), dlgSize);
    std::filesystem::remove_all(dir);
  });
}

}  // namespace
