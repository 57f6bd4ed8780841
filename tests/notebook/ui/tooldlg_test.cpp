// The Configure Tool dialog: kinds and their style boxes, the two palettes,
// the width and its spin button, the sample and the remote pointer's
// compact layout; each kind saved as PNG and read back by ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/user/dialog.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/ui/tooldlg.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "tests/notebook/ui/nbtest.h"

namespace {

using nbtest::Sh;

using nbtest::ChildRect;
using nbtest::ClickSpin;
using nbtest::Notebook;

// Drives the tool configuration dialog from scripts and checks the tool record it returns, its
// layout and its drawing. A script has to be registered before the dialog is opened, because
// ConfigureToolDialog returns only after the script has pressed OK or Cancel. Scripts therefore
// copy what they see into locals of the test, and the checks on those follow once the dialog is
// gone. For the drawings, the window contents are saved as PNG, converted to text by ImageMagick
// and compared pixel by pixel.
std::string Text(HWND h) {
  char buf[128] = {};
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

// A control that does not exist counts as hidden, so a null handle needs no check by the caller.
bool Shown(HWND h) { return h != nullptr && IsWindowVisible(h); }

// A click on cell i of a palette of n cells in four columns.
void ClickCell(HWND palette, int i, int n) {
  RECT rc{};
  GetClientRect(palette, &rc);
  // Rounded up to whole rows: 16 cells give 19 / 4 = 4 rows, 4 cells give 7 / 4 = 1.
  const int rows = (n + 3) / 4;
  const int w = rc.right / 4, h = rc.bottom / rows;
  // Aims at the middle of the cell, away from its edges. Cell 11 of 16 lies in column 11 % 4 = 3
  // and row 11 / 4 = 2, both counted from 0.
  const LPARAM at = MAKELPARAM((i % 4) * w + w / 2, (i / 4) * h + h / 2);
  SendMessage(palette, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessage(palette, WM_LBUTTONUP, 0, at);
}

// Asks the palette control itself, so the answer is the colour selected at this moment, not the
// one the dialog will return.
COLORREF PaletteColour(user::DialogDriver& d) {
  return static_cast<COLORREF>(SendMessage(d.Item(kIdToolPalette), ZNCP_GETCOLOR, 0, 0));
}

// The outer height, borders included; as a difference of two screen positions it does not depend
// on where the window stands.
int Height(HWND h) {
  RECT rc{};
  GetWindowRect(h, &rc);
  return rc.bottom - rc.top;
}


// The pixels of a PNG as ImageMagick reads them: (x, y) -> RGB.
std::map<std::pair<int, int>, COLORREF> ReadPng(const std::string& path) {
  std::map<std::pair<int, int>, COLORREF> pixels;
  std::istringstream in(Sh("convert '" + path + "' -depth 8 txt:-"));
  std::string line;
  while (std::getline(in, line)) {
    int x = 0, y = 0;
    unsigned r = 0, g = 0, b = 0;
    // Only lines with all five numbers are kept, which skips the header line. The pattern stops
    // after blue, so whatever follows on the line does not matter.
    if (std::sscanf(line.c_str(), "%d,%d: (%u,%u,%u", &x, &y, &r, &g, &b) == 5)
      pixels[{x, y}] = RGB(r, g, b);
  }
  return pixels;
}

// The tool comes in by value and the changed copy is returned, so the caller's record stays as it
// was. pOk may be null when a test does not need the dialog's answer.
TOOLRECORD RunTool(CMainFrame& frame, TOOLRECORD tool, const user::DialogScript& script, BOOL* pOk = nullptr) {
  user::ScriptDialog(MAKEINTRESOURCE(kConfigureToolTemplate), script);
  const BOOL ok = ConfigureToolDialog(&frame, &tool);
  if (pOk != nullptr) *pOk = ok;
  return tool;
}

TEST_F(Notebook, ConfigureToolKeepsTheStyleChoicesAcrossKindChanges) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    std::vector<std::string> seen;
    BOOL ok = FALSE;
    const TOOLRECORD got = RunTool(
        frame, {kToolRectangle, RGB(128, 0, 0), 3, kToolFilled},
        [&](user::DialogDriver& d) {
          // One check box serves two purposes: it reads "&Fill" for shapes and "&Bold" for text.
          // Its label is recorded with its state to show which meaning is in force.
          seen.push_back(Text(d.Item(kIdToolBold)) + "=" + std::to_string(IsDlgButtonChecked(d.Dialog(), kIdToolBold)));
          d.Check(kIdToolPen);
          seen.push_back(std::string(Shown(d.Item(kIdToolBold)) ? "fill shown" : "fill hidden") +
                         (Shown(d.Item(kIdToolItalic)) ? ", transparent shown" : ", transparent hidden"));
          // Fill was on for the rectangle, yet Bold must come up off: the two meanings of the box
          // keep separate states.
          d.Check(kIdToolText);
          seen.push_back(Text(d.Item(kIdToolWidthLabel)) + " " + Text(d.Item(kIdToolBold)) + "=" +
                         std::to_string(IsDlgButtonChecked(d.Dialog(), kIdToolBold)));
          d.Check(kIdToolBold);  // bold on for text
          // Back on the rectangle, the box must show the stored Fill again and not the Bold set a
          // moment ago.
          d.Check(kIdToolRectangle);
          seen.push_back(Text(d.Item(kIdToolWidthLabel)) + " " + Text(d.Item(kIdToolBold)) + "=" +
                         std::to_string(IsDlgButtonChecked(d.Dialog(), kIdToolBold)));
          d.Check(kIdToolText);
          seen.push_back(Text(d.Item(kIdToolBold)) + "=" + std::to_string(IsDlgButtonChecked(d.Dialog(), kIdToolBold)));
          // A line has no inside to fill, so the first box goes while the transparent one stays
          // usable.
          d.Check(kIdToolLine);
          seen.push_back(std::string(Shown(d.Item(kIdToolBold)) ? "box shown " : "box hidden ") +
                         Text(d.Item(kIdToolItalic)) + " enabled=" +
                         std::to_string(IsWindowEnabled(d.Item(kIdToolItalic))));
          d.Check(kIdToolEllipse);
          d.Press(IDOK);
        },
        &ok);
    const std::vector<std::string> want{"&Fill=1",
                                        "fill hidden, transparent hidden",
                                        "P&oints: &Bold=0",
                                        "&Width: &Fill=1",
                                        "&Bold=1",
                                        "box hidden Tr&ansparent enabled=1"};
    EXPECT_EQ(seen, want);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got.kind, kToolEllipse);
    // The ellipse shares the rectangle's Fill, so the flag given at the start comes back. The Bold
    // chosen for text must not be mixed into it.
    EXPECT_EQ(got.flags, kToolFilled);
    EXPECT_EQ(got.size, 3);
    EXPECT_EQ(got.color, RGB(128, 0, 0));
  });
}

TEST_F(Notebook, ConfigureToolOpenedOnAPenEnablesBothBoxesForARectangle) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    bool fill = false, transparent = false;
    // For a pen both boxes start out hidden; the change of kind has to show them and enable them
    // as well.
    const TOOLRECORD got = RunTool(frame, {kToolPen, RGB(0, 0, 128), 3, 0}, [&](user::DialogDriver& d) {
      d.Check(kIdToolRectangle);
      fill = IsWindowEnabled(d.Item(kIdToolBold)) && Shown(d.Item(kIdToolBold));
      transparent = IsWindowEnabled(d.Item(kIdToolItalic)) && Shown(d.Item(kIdToolItalic));
      d.Check(kIdToolItalic);
      d.Press(IDOK);
    });
    EXPECT_TRUE(fill);
    EXPECT_TRUE(transparent);
    // Only the box checked after the change counts; Fill was left off and must not appear.
    EXPECT_EQ(got.flags, kToolTransparent);
  });
}

TEST_F(Notebook, ConfigureToolSwitchesPalettesAndRemembersEachOnesColour) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    std::vector<COLORREF> colours;
    int full = 0, shortHeight = 0, fullAgain = 0;
    const TOOLRECORD got = RunTool(frame, {kToolRectangle, RGB(255, 0, 0), 3, 0}, [&](user::DialogDriver& d) {
      HWND palette = d.Item(kIdToolPalette);
      // Taken before any change, as the measure for the two later heights.
      full = Height(palette);
      colours.push_back(PaletteColour(d));  // red among the sixteen
      d.Check(kIdToolItalic);               // transparent: the four colours
      shortHeight = Height(palette);
      colours.push_back(PaletteColour(d));  // red is not among them: the first
      ClickCell(palette, 2, 4);             // magenta
      colours.push_back(PaletteColour(d));
      d.Check(kIdToolItalic, 0);
      fullAgain = Height(palette);
      colours.push_back(PaletteColour(d));  // red again
      // Cell 11 is chosen while the sixteen colours show, so it must replace red as the remembered
      // colour of this palette only.
      ClickCell(palette, 11, 16);           // dark blue
      d.Check(kIdToolItalic);
      colours.push_back(PaletteColour(d));  // magenta again
      d.Check(kIdToolItalic, 0);
      colours.push_back(PaletteColour(d));  // dark blue again
      d.Check(kIdToolHighlighter);          // the highlighter always has four
      // Transparent is off by now, but the highlighter uses the four colours too and so finds the
      // magenta chosen there.
      colours.push_back(PaletteColour(d));
      d.Press(IDOK);
    });
    const std::vector<COLORREF> want{RGB(255, 0, 0),   RGB(255, 255, 0), RGB(255, 0, 255), RGB(255, 0, 0),
                                     RGB(255, 0, 255), RGB(0, 0, 128),   RGB(255, 0, 255)};
    EXPECT_EQ(colours, want);
    // Four rows shrink to one. The extra 3 pixels are there because the borders do not shrink
    // along with the cells.
    EXPECT_EQ(shortHeight, full / 4 + 3);
    EXPECT_EQ(fullAgain, full);
    EXPECT_EQ(got.kind, kToolHighlighter);
    EXPECT_EQ(got.color, RGB(255, 0, 255));
    EXPECT_EQ(got.flags, 0);
  });
}

TEST_F(Notebook, ConfigureToolRefusesWidthsOutsideOneToFiftyAndTheSpinStopsThere) {
  Started([this](CNotebookApp&, CMainFrame& frame) {
    // 0 and 51 lie just outside the range, "ab" is no number, "2x" begins like one and the last is
    // empty; each must be refused in the same way.
    for (const char* bad : {"0", "51", "ab", "2x", ""}) {
      boxes.clear();
      bool stayed = false;
      // Starts as TRUE, so the FALSE expected below can only come from the dialog.
      BOOL ok = TRUE;
      RunTool(
          frame, {kToolPen, RGB(0, 0, 128), 3, 0},
          [&](user::DialogDriver& d) {
            d.SetText(kIdToolWidth, bad);
            // OK must raise the box and leave the dialog open. Cancel then ends it without testing
            // the width again, which is why exactly one box is expected.
            d.Press(IDOK);
            stayed = d.Open();
            d.Press(IDCANCEL);
          },
          &ok);
      EXPECT_TRUE(stayed) << bad;
      EXPECT_FALSE(ok) << bad;
      ASSERT_EQ(boxes.size(), 1u) << bad;
      EXPECT_EQ(boxes[0].text, "You must specify a valid integer width between 1 and 50.");
      EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
    }
    std::vector<std::string> seen;
    std::string spinText;
    const TOOLRECORD got = RunTool(frame, {kToolPen, RGB(0, 0, 128), 1, 0}, [&](user::DialogDriver& d) {
      HWND spin = d.Item(kIdToolWidthSpin);
      ASSERT_NE(spin, nullptr);
      char text[32] = {};
      GetWindowText(spin, text, sizeof text);
      spinText = text;
      // A click downwards at 1 stays at 1. The field is then set to 50, where a click upwards
      // stays at 50 and one downwards gives 49.
      ClickSpin(spin, false);
      seen.push_back(d.Text(kIdToolWidth));
      d.SetText(kIdToolWidth, "50");
      ClickSpin(spin, true);
      seen.push_back(d.Text(kIdToolWidth));
      ClickSpin(spin, false);
      seen.push_back(d.Text(kIdToolWidth));
      d.Press(IDOK);
    });
    // The spin button carries its settings in its window text; the first two numbers are the
    // limits that the clicks run into.
    EXPECT_EQ(spinText, "1,50,10");
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "50", "49"}));
    EXPECT_EQ(got.size, 49);
  });
}

TEST_F(Notebook, ConfigureRemotePointerShowsOnlyThePaletteThePreviewAndTheButtons) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    std::string caption;
    std::vector<int> shown;
    // Measured while the dialog is open, in its child coordinates except for window, and compared
    // after it has closed.
    RECT group{}, palette{}, ok{}, cancel{}, preview{}, help{}, window{};
    int red = 0, black = 0;
    user::ScriptDialog(MAKEINTRESOURCE(kConfigureToolTemplate), [&](user::DialogDriver& d) {
      caption = Text(d.Dialog());
      // Goes through all child windows in their sibling order and notes those that can be seen, so
      // a control left visible by mistake would show up as an extra id.
      for (HWND c = GetWindow(d.Dialog(), GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
        if (IsWindowVisible(c)) shown.push_back(GetDlgCtrlID(c));
      group = ChildRect(d.Dialog(), d.Item(kIdToolGroup));
      palette = ChildRect(d.Dialog(), d.Item(kIdToolPalette));
      ok = ChildRect(d.Dialog(), d.Item(IDOK));
      cancel = ChildRect(d.Dialog(), d.Item(IDCANCEL));
      preview = ChildRect(d.Dialog(), d.Item(kIdToolPreview));
      help = ChildRect(d.Dialog(), d.Item(kIdHelp));
      GetWindowRect(d.Dialog(), &window);
      ClickCell(d.Item(kIdToolPalette), 8, 16);  // black
      // The preview follows the palette at once.
      HWND item = d.Item(kIdToolPreview);
      // Has any pending repaint done now; otherwise the pixels read next could still show the old
      // colour.
      UpdateWindow(item);
      HDC dc = GetDC(item);
      for (int y = 0; y < ZN_TOOLIMAGE_SIZE; ++y)
        for (int x = 0; x < ZN_TOOLIMAGE_SIZE; ++x) {
          const COLORREF p = GetPixel(dc, x, y);
          red += p == RGB(255, 0, 0) ? 1 : 0;
          black += p == RGB(0, 0, 0) ? 1 : 0;
        }
      ReleaseDC(item, dc);
      d.Press(IDOK);
    });
    // Width 0 would be refused for a pen. Here the width field is hidden and the user could not
    // correct it, so OK must not test it.
    TOOLRECORD tool{kToolRemotePointer, RGB(255, 0, 0), 0, 0};
    ASSERT_TRUE(ConfigureToolDialog(&frame, &tool)) << "a pointer stored with width 0 still takes OK";
    EXPECT_EQ(caption, "Configure Remote Pointer");
    // The order of the child windows does not matter, so the ids are sorted before they are
    // compared with the ascending list.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<int>{IDOK, IDCANCEL, kIdToolPreview, kIdToolPalette, kIdHelp}));
    const int left = group.left;
    const int h = ok.bottom - ok.top;
    EXPECT_EQ(palette.left, left);
    EXPECT_EQ(palette.top, 2 * group.top);
    // The palette starts one margin from the left; its width and two more margins lead to the
    // column that the buttons and the preview share.
    const int column = 3 * left + (palette.right - palette.left);
    for (const RECT& r : {ok, cancel, preview, help}) EXPECT_EQ(r.left, column);
    EXPECT_EQ(ok.top, palette.top);
    // The steps are one and a half button heights in whole numbers: a height of 23 gives 69 / 2 =
    // 34.
    EXPECT_EQ(cancel.top, ok.top + h * 3 / 2);
    EXPECT_EQ(preview.top, cancel.top + h * 3 / 2);
    EXPECT_EQ(help.top, preview.top + h * 3 / 2);
    EXPECT_EQ(window.right - window.left, ok.right + 2 * left);
    EXPECT_EQ(window.bottom - window.top, help.bottom + h * 5 / 2);
    EXPECT_EQ(tool.kind, kToolRemotePointer);
    EXPECT_EQ(tool.color, RGB(0, 0, 0));
    // The width of 0 comes back unchanged; OK does not raise it to the least width allowed for
    // other kinds.
    EXPECT_EQ(tool.size, 0);
    EXPECT_EQ(red, 0);
    EXPECT_GT(black, 0);
  });
}

// Each kind's dialog as PNG, read back by ImageMagick; the sample's
// pixels checked for the kind's drawing.
TEST_F(Notebook, EachKindsDialogIsSavedAsPngAndItsSampleDrawsTheTool) {
  Started([this](CNotebookApp&, CMainFrame& frame) {
    struct Case {
      const char* name;
      TOOLRECORD tool;
      // The number handed to ZnCreateToolImage to build the picture that the button preview is
      // compared with.
      WORD picture;
    };
    const Case cases[] = {
        {"pen", {kToolPen, RGB(255, 0, 0), 5, 0}, 2},
        {"text", {kToolText, RGB(0, 0, 128), 12, kToolBold}, 1},
        {"highlighter", {kToolHighlighter, RGB(0, 255, 0), 9, 0}, 8},
        {"rectangle", {kToolRectangle, RGB(128, 0, 0), 3, kToolFilled}, 22},
        {"ellipse", {kToolEllipse, RGB(0, 255, 0), 4, kToolTransparent}, 16},
        {"line", {kToolLine, RGB(0, 0, 0), 2, 0}, 25},
        {"pointer", {kToolRemotePointer, RGB(255, 0, 0), 10, 0}, 6},
        {"white pen", {kToolPen, RGB(255, 255, 255), 7, 0}, 2},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // One of the names contains a space, so the paths are put in quotes wherever they go to the
      // shell.
      const std::string base = (dir.path() / c.name).string();
      RECT sample{};
      std::string size;
      user::ScriptDialog(MAKEINTRESOURCE(kConfigureToolTemplate), [&](user::DialogDriver& d) {
        // The dialog and then each child paint what is still pending, so that the picture saved
        // below is complete.
        UpdateWindow(d.Dialog());
        for (HWND child = GetWindow(d.Dialog(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
          UpdateWindow(child);
        // The device context of the whole window, title and borders included, so the PNG must be
        // as large as the rectangle from GetWindowRect.
        HDC dc = GetWindowDC(d.Dialog());
        EXPECT_TRUE(gdi::SavePNG(dc, (base + ".png").c_str()));
        ReleaseDC(d.Dialog(), dc);
        RECT w{};
        GetWindowRect(d.Dialog(), &w);
        size = std::to_string(w.right - w.left) + "x" + std::to_string(w.bottom - w.top);
        HWND item = d.Item(kIdToolSample);
        GetClientRect(item, &sample);
        // The remote pointer has no visible sample, so no sample file is written for it and the
        // loop below leaves before reading one.
        if (IsWindowVisible(item)) {
          HDC sdc = GetDC(item);
          EXPECT_TRUE(gdi::SavePNG(sdc, (base + "-sample.png").c_str()));
          ReleaseDC(item, sdc);
        }
        HDC pdc = GetDC(d.Item(kIdToolPreview));
        EXPECT_TRUE(gdi::SavePNG(pdc, (base + "-preview.png").c_str()));
        ReleaseDC(d.Item(kIdToolPreview), pdc);
        d.Press(IDCANCEL);
      });
      // The dialog needs a record it may change, and the cases are constant.
      TOOLRECORD tool = c.tool;
      EXPECT_FALSE(ConfigureToolDialog(&frame, &tool));
      EXPECT_EQ(Sh("identify -format '%m %wx%h' '" + base + ".png'"), "PNG " + size);

      // The button preview: the tool's picture at 0,0 on light grey.
      const auto preview = ReadPng(base + "-preview.png");
      const ZNTOOLIMAGE image{c.picture, c.tool.color};
      HBITMAP want = ZnCreateToolImage(&image);
      ASSERT_NE(want, nullptr);
      HDC mem = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(mem, want);
      int differ = 0;
      for (int y = 0; y < ZN_TOOLIMAGE_SIZE; ++y)
        for (int x = 0; x < ZN_TOOLIMAGE_SIZE; ++x) differ += preview.at({x, y}) != GetPixel(mem, x, y) ? 1 : 0;
      // The bitmap has to be out of the device context before it is deleted, so the old object is
      // put back first.
      SelectObject(mem, old);
      DeleteDC(mem);
      DeleteObject(want);
      EXPECT_EQ(differ, 0);
      // One pixel past the picture on both axes, where only the button's own background can be.
      EXPECT_EQ(preview.at({ZN_TOOLIMAGE_SIZE + 1, ZN_TOOLIMAGE_SIZE + 1}), RGB(192, 192, 192));

      if (c.tool.kind == kToolRemotePointer) continue;  // its sample is hidden
      const auto pixels = ReadPng(base + "-sample.png");
      // One entry for every pixel of the client area shows that the conversion was read in full,
      // before single pixels are looked up.
      ASSERT_EQ(pixels.size(), static_cast<std::size_t>(sample.right * sample.bottom));
      // A white tool would vanish on white, so its sample is expected on light grey; the other
      // samples use white.
      const COLORREF background =
          c.tool.color == RGB(255, 255, 255) || c.tool.kind == kToolRemotePointer ? RGB(192, 192, 192)
                                                                                   : RGB(255, 255, 255);
      // Left of the drawing area, inside the frame.
      EXPECT_EQ(pixels.at({6, sample.bottom / 2}), background);
      // Dark grey at the top left and white at the bottom right make the frame look sunken.
      EXPECT_EQ(pixels.at({0, 0}), RGB(128, 128, 128));
      EXPECT_EQ(pixels.at({sample.right - 1, sample.bottom - 1}), RGB(255, 255, 255));
      int inColour = 0;
      for (const auto& [at, colour] : pixels) inColour += colour == c.tool.color ? 1 : 0;
      EXPECT_GT(inColour, 0) << "the tool's colour is drawn";
      if (c.tool.kind == kToolPen) {
        // The middle row carries the pen across the area; the middle column
        // is as many pixels of it as the pen is wide.
        const int mid = sample.bottom / 2;
        // 16 pixels are left out at either end, so the check does not depend on where the stroke
        // begins and ends.
        for (int x = 16; x < sample.right - 16; ++x)
          EXPECT_EQ(pixels.at({x, mid}), c.tool.color) << "x " << x;
        int rows = 0;
        // The two outer rows at top and bottom belong to the frame and are skipped; for the white
        // pen its white edge could be counted as ink. A pen of width 5 must give exactly 5 rows.
        for (int y = 2; y < sample.bottom - 2; ++y) rows += pixels.at({sample.right / 2, y}) == c.tool.color ? 1 : 0;
        EXPECT_EQ(rows, c.tool.size);
      }
    }
  });
}

}  // namespace
