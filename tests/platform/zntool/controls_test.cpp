// The colour palette and the spin button, in a dialog template as the
// notebook's dialogs use them.
#include <array>

#include "zntest.h"

namespace {

using zntest::ZnTest;

constexpr int kPalette = 111;
constexpr int kSpin = 159;
constexpr int kWide = 212;

// A spin button takes its settings from its text: lowest value, highest value and repeats a
// second. The tests below read the first two back as the range and time the third with the clock.
constexpr std::array kItems{
    user::DialogItemTemplate{ZN_CPAL_CLASS, "", kPalette, WS_TABSTOP, 4, 4, 64, 64},
    user::DialogItemTemplate{ZN_SCROLLBUTTON_CLASS, "1,50,10", kSpin, 0x19, 80, 4, 9, 12},
    user::DialogItemTemplate{ZN_SCROLLBUTTON_CLASS, "1,10000,10", kWide, 0x19, 80, 20, 9, 12},
};
const user::DialogTemplate kDialog{WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME, 10, 10, 120, 80, "Configure Tool", kItems};

// Keeps the two messages through which the controls report to their dialog, for the tests to read
// back in order. Returning TRUE for WM_INITDIALOG accepts the default focus, and FALSE for the
// rest leaves them to default handling.
BOOL RecordingDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND || msg == WM_VSCROLL) zntest::Recorded().push_back({hwnd, msg, wParam, lParam});
  return msg == WM_INITDIALOG;
}

// The order matters: a cell's index is its place in this list. In four columns, index 5 is
// magenta, in the second row and second column, and index 9, RGB(128, 0, 0), lies right below it.
constexpr std::array<COLORREF, 16> kSixteen{
    RGB(255, 255, 255), RGB(255, 0, 0),   RGB(0, 255, 0),     RGB(0, 0, 255),   RGB(255, 255, 0), RGB(255, 0, 255),
    RGB(0, 255, 255),   RGB(192, 192, 192), RGB(0, 0, 0),     RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(0, 0, 128),
    RGB(128, 128, 0),   RGB(128, 0, 128), RGB(0, 128, 128),   RGB(128, 128, 128)};
constexpr std::array<COLORREF, 4> kFour{RGB(255, 255, 0), RGB(0, 255, 0), RGB(255, 0, 255), RGB(0, 255, 255)};

HWND MakeDialog() { return CreateDialogIndirectParam(nullptr, &kDialog, nullptr, &RecordingDlgProc, 0); }

LPARAM Colours(const COLORREF* c) { return reinterpret_cast<LPARAM>(c); }

// The centre of a palette cell in the palette's client area.
POINT CellCentre(HWND palette, int index, int columns, int rows) {
  RECT rc{};
  GetClientRect(palette, &rc);
  // Integer division drops any leftover pixels. In a client area of 128 by 128 with four columns
  // and rows a cell is 32 wide and high, so index 5 is column 1, row 1, and its centre is (48,
  // 48).
  const int w = rc.right / columns;
  const int h = rc.bottom / rows;
  return {(index % columns) * w + w / 2, (index / columns) * h + h / 2};
}

TEST_F(ZnTest, ThePaletteTakesItsColoursAndAnswersTheChosenOne) {
  RunTask([] {
    HWND dlg = MakeDialog();
    ASSERT_NE(dlg, nullptr);
    HWND pal = GetDlgItem(dlg, kPalette);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(SendMessage(pal, ZNCP_SETCOLUMNS, 4, 0), 1);
    EXPECT_EQ(SendMessage(pal, ZNCP_SETCOLORS, kSixteen.size(), Colours(kSixteen.data())), 1);
    // A wParam of -1 asks for the cell whose colour is in lParam. Any other value is a cell index,
    // which is why 16 is refused below for a palette whose cells run from 0 to 15.
    EXPECT_EQ(SendMessage(pal, ZNCP_SELECT, static_cast<WPARAM>(-1), RGB(0, 0, 128)), 1);
    EXPECT_EQ(static_cast<COLORREF>(SendMessage(pal, ZNCP_GETCOLOR, 0, 0)), RGB(0, 0, 128));

    // What it cannot take answers 0 and keeps the palette as it was.
    const std::array<COLORREF, 65> tooMany{};
    EXPECT_EQ(SendMessage(pal, ZNCP_SELECT, static_cast<WPARAM>(-1), RGB(1, 2, 3)), 0);
    EXPECT_EQ(SendMessage(pal, ZNCP_SELECT, 16, 0), 0);
    EXPECT_EQ(SendMessage(pal, ZNCP_SETCOLORS, tooMany.size(), Colours(tooMany.data())), 0);
    EXPECT_EQ(SendMessage(pal, ZNCP_SETCOLORS, 3, 0), 0);
    EXPECT_EQ(SendMessage(pal, ZNCP_SETCOLUMNS, 0, 0), 0);
    EXPECT_EQ(SendMessage(pal, ZNCP_SETCOLUMNS, 65, 0), 0);
    // The earlier choice must outlast all six refusals, which shows that none of them changed the
    // palette halfway.
    EXPECT_EQ(static_cast<COLORREF>(SendMessage(pal, ZNCP_GETCOLOR, 0, 0)), RGB(0, 0, 128));

    // Clicks and arrows choose a cell and tell the dialog.
    zntest::Recorded().clear();
    const POINT magenta = CellCentre(pal, 5, 4, 4);
    zntest::ClickAt(pal, magenta.x, magenta.y);
    EXPECT_EQ(static_cast<COLORREF>(SendMessage(pal, ZNCP_GETCOLOR, 0, 0)), RGB(255, 0, 255));
    // Simulated keys go to the window with the focus, so the palette needs it before the arrow is
    // pressed.
    SetFocus(pal);
    user::SimulateKey(VK_DOWN, true);
    user::SimulateKey(VK_DOWN, false);
    user::PumpMessages();
    EXPECT_EQ(static_cast<COLORREF>(SendMessage(pal, ZNCP_GETCOLOR, 0, 0)), RGB(128, 0, 0));  // one row down
    const auto heard = zntest::Notifications();
    // One notification comes from the click and one from the arrow key. The release of the key
    // adds none.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], std::make_pair(kPalette, static_cast<int>(ZNCPN_CLICKED)));
    EXPECT_EQ(heard[1], std::make_pair(kPalette, static_cast<int>(ZNCPN_CLICKED)));

    // The four-colour palette: a colour it lacks leaves the first cell chosen.
    EXPECT_EQ(SendMessage(pal, ZNCP_SETCOLORS, kFour.size(), Colours(kFour.data())), 1);
    // The cell chosen before was index 9, which four colours do not have, so the choice falls back
    // to index 0, yellow.
    EXPECT_EQ(static_cast<COLORREF>(SendMessage(pal, ZNCP_GETCOLOR, 0, 0)), RGB(255, 255, 0));
    EXPECT_EQ(SendMessage(pal, ZNCP_SELECT, static_cast<WPARAM>(-1), RGB(0, 255, 255)), 1);
    EXPECT_EQ(static_cast<COLORREF>(SendMessage(pal, ZNCP_GETCOLOR, 0, 0)), RGB(0, 255, 255));
    DestroyWindow(dlg);
  });
}

TEST_F(ZnTest, TheSpinButtonAnswersItsLimitsAndItsArrowsScrollTheDialog) {
  // The lambda captures this because the repeat check further down moves the fixture's clock.
  RunTask([this] {
    HWND dlg = MakeDialog();
    HWND spin = GetDlgItem(dlg, kSpin);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(SendMessage(spin, ZNSC_GETRANGE, 0, 0), static_cast<LRESULT>(MAKELONG(1, 50)));
    EXPECT_EQ(SendMessage(GetDlgItem(dlg, kWide), ZNSC_GETRANGE, 0, 0), static_cast<LRESULT>(MAKELONG(1, 10000)));
    EXPECT_EQ(SendMessage(spin, ZNSC_SETPOS, 20, 0), 1);
    EXPECT_EQ(SendMessage(spin, ZNSC_GETPOS, 0, 0), 20);
    SendMessage(spin, ZNSC_SETPOS, 99, 0);
    // A position above the range is pulled back to its end, 99 to 50, rather than refused.
    EXPECT_EQ(SendMessage(spin, ZNSC_GETPOS, 0, 0), 50);
    // Puts a known position back, since the scroll messages checked below carry it.
    SendMessage(spin, ZNSC_SETPOS, 20, 0);

    RECT rc{};
    GetClientRect(spin, &rc);
    zntest::Recorded().clear();
    zntest::ClickAt(spin, rc.right / 2, 1);                // up
    zntest::ClickAt(spin, rc.right / 2, rc.bottom - 2);    // down
    auto heard = zntest::Recorded(WM_VSCROLL);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].wParam, SB_LINEUP);
    EXPECT_EQ(heard[1].wParam, SB_LINEDOWN);
    for (const auto& h : heard) {
      EXPECT_EQ(h.hwnd, dlg);
      // Both messages carry 20, the second one too, so a click reports the position without moving
      // it. The high word holds the low 16 bits of the button's handle, by which the dialog can
      // tell its spin buttons apart.
      EXPECT_EQ(LOWORD(static_cast<DWORD>(h.lParam)), 20);
      EXPECT_EQ(HIWORD(static_cast<DWORD>(h.lParam)), HandleValue(spin) & 0xFFFF);
    }

    // Held down, the arrow repeats ten times a second after a pause.
    zntest::Recorded().clear();
    user::SimulateMouseMove(zntest::ScreenOf(spin, rc.right / 2, 1));
    user::SimulateButton(VK_LBUTTON, true);
    user::PumpMessages();
    // The messages are pumped after each step, so a timer that has come due is handled before the
    // clock moves on. The total of 3 fits one message at the press, one within the first 400 ms
    // and one in the next 100 ms. The last 500 ms pass with the button up and must add nothing.
    user::AdvanceClock(clock_, 400);
    user::PumpMessages();
    user::AdvanceClock(clock_, 100);
    user::PumpMessages();
    user::SimulateButton(VK_LBUTTON, false);
    user::PumpMessages();
    user::AdvanceClock(clock_, 500);
    user::PumpMessages();
    EXPECT_EQ(zntest::Recorded(WM_VSCROLL).size(), 3u);
    DestroyWindow(dlg);
  });
}

TEST_F(ZnTest, TheSpinButtonReadsWhatItCanOfItsText) {
  RunTask([] {
    // Parts that are missing or unreadable fall back to 0 and 100. A highest value below the
    // lowest is raised to it, so "5,2,0" gives 5 to 5, and 99999 is cut to 32767, the largest
    // signed 16-bit number. A negative lowest value is kept as its 16-bit pattern, so -3 sits in
    // the low word as 0xFFFD.
    const std::pair<const char*, DWORD> cases[] = {
        {"1,50,10", MAKELONG(1, 50)}, {"garbage", MAKELONG(0, 100)}, {"5,2,0", MAKELONG(5, 5)},
        {"-3", MAKELONG(static_cast<WORD>(-3), 100)}, {"1,99999", MAKELONG(1, 32767)}, {"", MAKELONG(0, 100)},
    };
    for (const auto& [text, range] : cases) {
      HWND spin = CreateWindow(ZN_SCROLLBUTTON_CLASS, text, WS_POPUP, 0, 0, 10, 20, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(spin, nullptr) << text;
      EXPECT_EQ(SendMessage(spin, ZNSC_GETRANGE, 0, 0), static_cast<LRESULT>(range)) << text;
      // A timer message that is none of its own, with an arrow held and no repeat rate.
      SendMessage(spin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
      SendMessage(spin, WM_TIMER, 1, 0);
      SendMessage(spin, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
      DestroyWindow(spin);
    }
  });
}

}  // namespace
