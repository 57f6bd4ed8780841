// The Resize Annotation and Preferences dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/display.h"
#include "platform/user/dialog.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/model/cache.h"
#include "notebook/model/gannotat.h"
#include "notebook/model/picfile.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/prefsdlg.h"
#include "notebook/ui/resizedlg.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "tests/notebook/ui/nbtest.h"

namespace {

using nbtest::ChildRect;
using nbtest::ClassOf;
using nbtest::ClickSpin;
using nbtest::Notebook;

// ---------------------------------------------------------------- Resize Annotation

TEST_F(Notebook, ResizeShowsPercentagesWithSpinButtonsBesideTheFields) {
  // The dialog is modal, so its script is registered first and reads everything while the windows
  // exist; the expectations then work on the saved copies after the dialog call has returned.
  Started([](CNotebookApp&, CMainFrame& frame) {
    struct Spin {
      std::string cls, text;
      RECT field{}, spin{};
      DWORD range = 0;
    } spins[2];
    std::string width, height;
    int unit = 0;
    user::ScriptDialog(MAKEINTRESOURCE(kResizeTemplate), [&](user::DialogDriver& d) {
      width = d.Text(kIdResizeWidth);
      height = d.Text(kIdResizeHeight);
      // Four horizontal dialog units make one base unit, so du.right comes back as the horizontal
      // base unit in pixels, the measure for the spin button's width below.
      RECT du{0, 0, 4, 8};
      MapDialogRect(d.Dialog(), &du);
      unit = du.right;
      for (int i = 0; i < 2; ++i) {
        // Adding i needs the height's field and spin ids to follow directly on the width's: 0
        // gives the width pair, 1 the height pair.
        HWND spin = d.Item(kIdResizeWidthSpin + i);
        ASSERT_NE(spin, nullptr);
        spins[i].cls = ClassOf(spin);
        char text[32] = {};
        GetWindowText(spin, text, sizeof text);
        spins[i].text = text;
        spins[i].field = ChildRect(d.Dialog(), d.Item(kIdResizeWidth + i));
        spins[i].spin = ChildRect(d.Dialog(), spin);
        spins[i].range = static_cast<DWORD>(SendMessage(spin, ZNSC_GETRANGE, 0, 0));
      }
      d.Press(IDCANCEL);
    });
    WORD w = 150, h = 75;
    // Cancel answers FALSE and leaves both words as they were passed in.
    EXPECT_FALSE(ResizeAnnotationDialog(&frame, &w, &h));
    EXPECT_EQ(w, 150);
    EXPECT_EQ(h, 75);
    EXPECT_EQ(width, "150%");
    EXPECT_EQ(height, "75%");
    for (const Spin& s : spins) {
      EXPECT_EQ(s.cls, "XLTScrollButton");
      // The first two numbers of the window text are the same limits that ZNSC_GETRANGE reports
      // below.
      EXPECT_EQ(s.text, "1,10000,10");
      // A rectangle's right edge is exclusive, so the + 1 leaves one free pixel column between the
      // field and its arrows.
      EXPECT_EQ(s.spin.left, s.field.right + 1);
      EXPECT_EQ(s.spin.top, s.field.top);
      EXPECT_EQ(s.spin.bottom - s.spin.top, s.field.bottom - s.field.top);
      // With a base unit of 8 pixels, for example, the button is 17 pixels wide.
      EXPECT_EQ(s.spin.right - s.spin.left, 2 * unit + 1);
      // The range comes packed in one DWORD, the minimum in the low word and the maximum in the
      // high word: 0x27100001 here.
      EXPECT_EQ(s.range, MAKELONG(1, 10000));
    }
  });
}

// The script notes a field's text after each action, and the whole list is compared once the
// dialog has closed. The order of the actions matters, since each starts from the text the one
// before it left.
TEST_F(Notebook, ResizeSpinButtonsStepWithinTheirLimits) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    std::vector<std::string> seen;
    HWND focus = nullptr, field = nullptr;
    DWORD sel = 0;
    user::ScriptDialog(MAKEINTRESOURCE(kResizeTemplate), [&](user::DialogDriver& d) {
      HWND wspin = d.Item(kIdResizeWidthSpin);
      HWND hspin = d.Item(kIdResizeHeightSpin);
      ClickSpin(wspin, false);  // at 1 % the down arrow stays at 1 %
      seen.push_back(d.Text(kIdResizeWidth));
      ClickSpin(wspin, true);
      seen.push_back(d.Text(kIdResizeWidth));
      // An arrow click also moves the focus into its field and selects the text there. EM_GETSEL
      // packs start and end, so "2%" fully selected reads as MAKELONG(0, 2).
      focus = GetFocus();
      field = d.Item(kIdResizeWidth);
      sel = static_cast<DWORD>(SendMessage(field, EM_GETSEL, 0, 0));
      // Set without a percent sign on purpose: the up arrow at the limit must not rewrite the
      // text, so "10000" is read back bare, while the step down writes "9999%" with the sign.
      d.SetText(kIdResizeHeight, "10000");
      ClickSpin(hspin, true);  // the top stays
      seen.push_back(d.Text(kIdResizeHeight));
      ClickSpin(hspin, false);
      seen.push_back(d.Text(kIdResizeHeight));
      // Thumb tracking is ignored; another code takes the notified position.
      const LPARAM from = MAKELPARAM(300, LOWORD(reinterpret_cast<std::uintptr_t>(hspin)));
      // The low word of lParam is the position and the high word the low half of the spin's
      // handle, which ties the message to the height field. Tracking leaves "9999%";
      // SB_THUMBPOSITION then gives "300%".
      SendMessage(d.Dialog(), WM_VSCROLL, SB_THUMBTRACK, from);
      seen.push_back(d.Text(kIdResizeHeight));
      SendMessage(d.Dialog(), WM_VSCROLL, SB_THUMBPOSITION, from);
      seen.push_back(d.Text(kIdResizeHeight));
      // A text without a number above 0 is left as it is by the arrows.
      d.SetText(kIdResizeWidth, "many");
      ClickSpin(wspin, true);
      seen.push_back(d.Text(kIdResizeWidth));
      // OK takes a number with or without the sign: this "42" and the height's "300%" come back as
      // 42 and 300.
      d.SetText(kIdResizeWidth, "42");
      d.Press(IDOK);
    });
    WORD w = 1, h = 100;
    EXPECT_TRUE(ResizeAnnotationDialog(&frame, &w, &h));
    const std::vector<std::string> want{"1%", "2%", "10000", "9999%", "9999%", "300%", "many"};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(focus, field);
    EXPECT_EQ(sel, MAKELONG(0, 2));
    EXPECT_EQ(w, 42);
    EXPECT_EQ(h, 300);
  });
}

// Refusal has three signs, checked together for each pair: the dialog stays open after OK, one
// warning box appears, and the caller's value is not touched.
TEST_F(Notebook, ResizeRefusesPercentagesOutsideOneToTenThousand) {
  Started([this](CNotebookApp&, CMainFrame& frame) {
    struct Case {
      const char* width;
      const char* height;
      bool accepted;
    };
    // The pairs sit on both sides of the limits: 0 and 10001 are refused, 1 and 10000 accepted.
    // Blanks around the number and before the sign are allowed, but a stray letter as in "5x%" is
    // not.
    const Case cases[] = {
        {"0", "50%", false},   {"10001", "50%", false}, {"50%", "0%", false},  {"5x%", "50%", false},
        {"", "50%", false},    {"-5", "50%", false},    {"1", "10000", true}, {" 25 % ", "75%", true},
    };
    for (const Case& c : cases) {
      // The fixture keeps adding to this list, so it is emptied for each pair to let the counts
      // below be exact.
      boxes.clear();
      bool stayed = false;
      user::ScriptDialog(MAKEINTRESOURCE(kResizeTemplate), [&](user::DialogDriver& d) {
        d.SetText(kIdResizeWidth, c.width);
        d.SetText(kIdResizeHeight, c.height);
        d.Press(IDOK);
        stayed = d.Open();
        // A refused OK leaves the modal dialog running; Cancel ends it so that the call below can
        // return.
        if (stayed) d.Press(IDCANCEL);
      });
      WORD w = 100, h = 100;
      EXPECT_EQ(ResizeAnnotationDialog(&frame, &w, &h), c.accepted ? TRUE : FALSE) << c.width << " " << c.height;
      EXPECT_EQ(stayed, !c.accepted) << c.width << " " << c.height;
      EXPECT_EQ(CountBoxes("You must specify a valid integer percentage between 1 and 10000."), c.accepted ? 0 : 1)
          << c.width;
      if (!c.accepted) {
        ASSERT_EQ(boxes.size(), 1u);
        // The type word also holds the button bits, so the mask picks out the icon alone.
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
        EXPECT_EQ(w, 100);
      }
    }
  });
}

// ---------------------------------------------------------------- Preferences

// The check boxes of the view flags: id, bit, on when the bit is clear.
struct FlagCase {
  int id;
  WORD bit;
  // For example box 103 is on while 0x0080 is 0, whereas box 120 is on while 0x0200 is 1.
  bool onWhenClear;
};
// Together these bits make 0x4FB0. The tests walk this table, so a new flag box needs a row here
// and its bit must stay out of kOthers below.
constexpr FlagCase kFlags[] = {
    {103, 0x0080, true},  {162, 0x0020, true},  {152, 0x0010, true},  {160, 0x0100, true},
    {167, 0x0800, true},  {120, 0x0200, false}, {173, 0x0400, false}, {187, 0x4000, false},
};

// Changes the colour depth of the program-wide display model for one scope and puts the saved
// model back at its end, also when an assertion leaves the scope early. Copying is barred because
// a second destructor would restore the model again, at the wrong moment.
class ScopedDisplay {
 public:
  explicit ScopedDisplay(int bits) : m_saved(kernel::GetDisplayModel()) {
    // Starting from the saved model keeps its other fields; only depth and palette size change.
    kernel::DisplayModel m = m_saved;
    m.bitsPerPixel = bits;
    // Only the 8-bit display gets a palette, of 256 entries; 4 and 24 bits get 0.
    m.paletteSize = bits == 8 ? 256 : 0;
    // An ASSERT cannot be used in a constructor, as it returns from the function.
    EXPECT_TRUE(kernel::SetDisplayModel(m));
  }
  ~ScopedDisplay() { static_cast<void>(kernel::SetDisplayModel(m_saved)); }
  ScopedDisplay(const ScopedDisplay&) = delete;
  ScopedDisplay& operator=(const ScopedDisplay&) = delete;

 private:
  kernel::DisplayModel m_saved;
};

// Each round starts with one shown bit set, toggles that bit's box and presses OK, so the bit must
// end up clear whichever way round the box works.
TEST_F(Notebook, PreferencesMapsEveryViewFlagBothWays) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    // Bits the dialog does not show ride through unchanged.
    constexpr WORD kOthers = 0x1043;
    for (const FlagCase& f : kFlags) {
      std::vector<std::pair<int, UINT>> states;
      user::ScriptDialog(MAKEINTRESOURCE(kPreferencesTemplate), [&](user::DialogDriver& d) {
        // All states are read before the toggle, so they show how the stored flags were mapped to
        // the boxes.
        for (const FlagCase& g : kFlags) states.emplace_back(g.id, IsDlgButtonChecked(d.Dialog(), g.id));
        d.Check(f.id, IsDlgButtonChecked(d.Dialog(), f.id) ? 0 : 1);
        d.Press(IDOK);
      });
      // The | yields an int, which the braces would not narrow to a WORD without the cast.
      NbPreferences prefs{static_cast<WORD>(kOthers | f.bit), 0, 0};
      WORD changed = 0;
      ASSERT_EQ(PreferencesDialog(frame, prefs, &changed), IDOK);
      ASSERT_EQ(states.size(), std::size(kFlags));
      for (std::size_t i = 0; i < states.size(); ++i) {
        const FlagCase& g = kFlags[i];
        const bool set = g.bit == f.bit;
        // With 0x0080 set, box 103 is off (true != true), box 162 is on (false != true) and box
        // 120 is off (false != false).
        EXPECT_EQ(states[i].second != 0, set != g.onWhenClear) << "box " << g.id << " with bit " << std::hex << f.bit;
      }
      EXPECT_EQ(prefs.modeFlags, kOthers) << "box " << f.id;
      // The third argument receives the bits that differ from before, here just the toggled one.
      EXPECT_EQ(changed, f.bit) << "box " << f.id;
    }
  });
}

TEST_F(Notebook, PreferencesMapsCallScreeningAndTheMergeChoice) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    struct Case {
      WORD screening, merge;
      int radio;            // the radio button on at the start
      int choose;           // the one the user chooses
      WORD wantMerge;
    };
    // Merge, close and prompt are stored as 0, 1 and 2. In the last row OK turns the stored 7 into
    // 2, so the unknown value does not survive.
    const Case cases[] = {
        {0, 0, kIdPrefMerge, kIdPrefClose, 1},
        {1, 1, kIdPrefClose, kIdPrefPrompt, 2},
        {0, 2, kIdPrefPrompt, kIdPrefMerge, 0},
        {1, 7, kIdPrefPrompt, kIdPrefPrompt, 2},  // an unknown stored value reads as "prompt"
    };
    for (const Case& c : cases) {
      // 9 is no answer of IsDlgButtonChecked, so a script that never ran cannot pass for an
      // unchecked box.
      UINT screeningShown = 9;
      int radioShown = 0;
      user::ScriptDialog(MAKEINTRESOURCE(kPreferencesTemplate), [&](user::DialogDriver& d) {
        screeningShown = IsDlgButtonChecked(d.Dialog(), kIdPrefCallScreening);
        // This walk needs the radio buttons' ids to be consecutive, from merge to prompt.
        for (int id = kIdPrefMerge; id <= kIdPrefPrompt; ++id)
          if (IsDlgButtonChecked(d.Dialog(), id)) radioShown = id;
        d.Check(kIdPrefCallScreening, screeningShown ? 0 : 1);
        d.Check(c.choose);
        d.Press(IDOK);
      });
      NbPreferences prefs{0, c.screening, c.merge};
      ASSERT_EQ(PreferencesDialog(frame, prefs), IDOK);
      EXPECT_EQ(screeningShown, c.screening);
      EXPECT_EQ(radioShown, c.radio);
      EXPECT_EQ(prefs.callScreening, c.screening ? 0 : 1);
      EXPECT_EQ(prefs.mergeControl, c.wantMerge);
    }
    // Cancel changes nothing.
    user::ScriptDialog(MAKEINTRESOURCE(kPreferencesTemplate), [](user::DialogDriver& d) {
      d.Check(kIdPrefClose);
      d.Check(103, 0);
      d.Press(IDCANCEL);
    });
    NbPreferences prefs{0x0400, 1, 0};
    // The 7 must become 0: Cancel still writes the result, reporting no changed bits.
    WORD changed = 7;
    EXPECT_EQ(PreferencesDialog(frame, prefs, &changed), IDCANCEL);
    EXPECT_EQ(prefs.modeFlags, 0x0400);
    EXPECT_EQ(prefs.mergeControl, 0);
    EXPECT_EQ(changed, 0);
  });
}

TEST_F(Notebook, PreferencesOffersOnlyTheColourDepthsTheScreenHas) {
  struct Case {
    int bits;
    bool enabled256, enabledTrue;
  };
  for (const Case c : {Case{4, false, false}, Case{8, true, false}, Case{24, true, true}}) {
    // Set before the program starts and restored at the end of each round, so the next round saves
    // the real model and not the last test depth.
    ScopedDisplay display(c.bits);
    Started([&](CNotebookApp&, CMainFrame& frame) {
      bool e16 = false, e256 = false, eTrue = false;
      user::ScriptDialog(MAKEINTRESOURCE(kPreferencesTemplate), [&](user::DialogDriver& d) {
        e16 = IsWindowEnabled(d.Item(kIdPrefColors16)) != 0;
        e256 = IsWindowEnabled(d.Item(kIdPrefColors256)) != 0;
        eTrue = IsWindowEnabled(d.Item(kIdPrefColorsTrue)) != 0;
        d.Press(IDCANCEL);
      });
      NbPreferences prefs;
      EXPECT_EQ(PreferencesDialog(frame, prefs), IDCANCEL);
      // Sixteen colours are offered at every depth tried; 256 needs 8 bits and true colour 24.
      EXPECT_TRUE(e16) << c.bits;
      EXPECT_EQ(e256, c.enabled256) << c.bits;
      EXPECT_EQ(eTrue, c.enabledTrue) << c.bits;
    });
  }
}

TEST_F(Notebook, PreferencesNamesButtonRunsTheNamesDialogUnderItsOwnHelp) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    UINT during = 0, after = 0;
    // The help context is read before and after the Names button, and Help is pressed only after
    // it, so the recorded topic also shows that the dialog's own context was put back.
    user::ScriptDialog(MAKEINTRESOURCE(kPreferencesTemplate), [&](user::DialogDriver& d) {
      during = NbHelpContext();
      d.Press(kIdPrefNames);
      after = NbHelpContext();
      d.Press(kIdHelp);
      d.Press(IDCANCEL);
    });
    NbPreferences prefs;
    EXPECT_EQ(PreferencesDialog(frame, prefs), IDCANCEL);
    // The connection manager noted the context in force while the names dialog ran, 26535, not the
    // 26310 of Preferences.
    EXPECT_EQ(frame.ConnectionManager()->namesDialogContexts, std::vector<UINT>{26535});
    EXPECT_EQ(during, 26310u);
    EXPECT_EQ(after, 26310u);
    EXPECT_EQ(NbProgram().helpTopics, std::vector<DWORD>{26310});
  });
}

// A 24-bit BMP of w x h pixels with many colours.
void WriteGradient(const std::filesystem::path& path, int w, int h) {
  // BMP rows are padded to a multiple of 4 bytes: 64 pixels need 192 and no padding, 5 pixels need
  // 15 and take 16.
  const int row = (w * 3 + 3) & ~3;
  // 54 is the 14-byte file header plus the 40-byte info header. The vector starts zeroed, so
  // header fields not set below, such as the compression, are 0.
  std::vector<unsigned char> bytes(54 + static_cast<std::size_t>(row) * h);
  // BMP header numbers are little-endian, so the lowest byte goes first on any machine.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, static_cast<std::uint32_t>(bytes.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  bytes[26] = 1;
  bytes[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &bytes[54 + static_cast<std::size_t>(y) * row + x * 3];
      // Dividing by w - 1 and h - 1 spreads the ramps over 0 to 255 but needs both sizes to be at
      // least 2. The bytes are in the order blue, green, red.
      p[0] = static_cast<unsigned char>(x * 255 / (w - 1));
      p[1] = static_cast<unsigned char>(y * 255 / (h - 1));
      p[2] = static_cast<unsigned char>((x * y) % 256);
    }
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // anyone reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// Counts the distinct colours of a palette and deletes it, so callers can pass a fresh handle
// straight in but must not use it afterwards. Null counts as 0, and repeated entries count once.
std::size_t PaletteColours(HPALETTE pal) {
  if (pal == nullptr) return 0;
  PALETTEENTRY entries[256];
  const UINT n = GetPaletteEntries(pal, 0, 256, entries);
  std::set<std::uint32_t> distinct;
  for (UINT i = 0; i < n; ++i) distinct.insert(RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue));
  DeleteObject(pal);
  return distinct.size();
}

TEST_F(Notebook, ANewColourDepthIsStoredAndThePicturesDecodedAgainInIt) {
  WriteGradient(dir.path() / "grad.bmp", 64, 64);
  // Written before the program starts, so that it begins at 8 bits and the later change to 4 is a
  // real one.
  SetKey("ColorDepth", "8");
  Started([this](CNotebookApp&, CMainFrame& frame) {
    CCGRAPHICANNOTATION* picture = nullptr;
    ASSERT_EQ(ImportPictureFile((dir.path() / "grad.bmp").string().c_str(), 124 * 1024, &picture), 0u);
    ASSERT_NE(frame.ObjectManager()->AddAnnotation(picture, FALSE), 0);
    frame.RebuildPagePalette();
    const std::size_t before = PaletteColours(picture->CreatePalette(nullptr, FALSE));
    // A count this high keeps the two depths apart: the 17 or fewer expected at the end cannot
    // come from the 8-bit decoding.
    EXPECT_GT(before, 100u);

    // The same depth again changes nothing.
    user::ScriptDialog(MAKEINTRESOURCE(kPreferencesTemplate), [](user::DialogDriver& d) { d.Press(IDOK); });
    NbPreferences prefs{frame.ModeFlags(), 0, 0};
    ASSERT_EQ(PreferencesDialog(frame, prefs), IDOK);
    EXPECT_EQ(PaletteColours(picture->CreatePalette(nullptr, FALSE)), before);

    user::ScriptDialog(MAKEINTRESOURCE(kPreferencesTemplate), [](user::DialogDriver& d) {
      d.Check(kIdPrefColors16);
      d.Press(IDOK);
    });
    ASSERT_EQ(PreferencesDialog(frame, prefs), IDOK);
    // The new depth must arrive in four places: the frame, the picture code, the INI file and the
    // picture already on the page.
    EXPECT_EQ(frame.GetColorDepth(), 4);
    EXPECT_EQ(PictureColorDepth(), 4);
    EXPECT_EQ(GetKey("ColorDepth"), "4");
    EXPECT_LE(PaletteColours(picture->CreatePalette(nullptr, FALSE)), 17u);
  });
}

}  // namespace
