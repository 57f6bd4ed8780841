// The dialog base (centring, the focus message) and the Import Using dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/dialog.h"
#include "platform/user/message.h"
#include "platform/user/sysmet.h"
#include "platform/user/window.h"

#include "notebook/ui/basedlg.h"
#include "notebook/ui/importdlg.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "tests/notebook/ui/nbtest.h"

namespace {

using nbtest::Notebook;

RECT WindowRect(HWND h) {
  RECT rc{};
  EXPECT_TRUE(GetWindowRect(h, &rc));
  return rc;
}

TEST(CenterPosition, KeepsTheDialogInsideTheScreenByTwoPixels) {
  struct Case {
    const char* what;
    RECT reference;
    int cx, cy;
    POINT want;
  };
  const Case cases[] = {
      {"over a frame in the middle", {100, 100, 700, 500}, 200, 100, {300, 250}},
      {"odd differences halve towards zero", {0, 0, 301, 201}, 100, 100, {100, 50}},
      {"near the top-left corner", {0, 0, 100, 80}, 300, 200, {2, 2}},
      {"only too far left", {-50, 300, 50, 500}, 300, 100, {2, 350}},
      {"past the right edge", {900, 100, 1100, 300}, 300, 100, {1024 - 300 - 2, 150}},
      {"past the bottom edge", {100, 700, 300, 900}, 100, 300, {150, 768 - 300 - 2}},
      {"wider than the screen", {0, 0, 1024, 768}, 1100, 100, {1024 - 1100 - 2, 334}},
      {"taller than the screen", {0, 0, 1024, 768}, 100, 800, {462, 768 - 800 - 2}},
  };
  for (const Case& c : cases) {
    const POINT at = CBaseDialog::CenterPosition(c.reference, c.cx, c.cy, 1024, 768);
    EXPECT_EQ(at.x, c.want.x) << c.what;
    EXPECT_EQ(at.y, c.want.y) << c.what;
  }
}

TEST_F(Notebook, ADialogIsCentredOverTheFrameAndWithoutOneOverTheDesktop) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    ASSERT_TRUE(MoveWindow(frame.m_hWnd, 200, 100, 600, 500, TRUE));
    RECT dialog{};
    user::ScriptDialog(MAKEINTRESOURCE(kImportUsingTemplate), [&](user::DialogDriver& d) {
      dialog = WindowRect(d.Dialog());
      d.Press(IDCANCEL);
    });
    EXPECT_EQ(ImportUsingDialog(&frame, "PICTURE.PCX", 1), -1);
    const int cx = dialog.right - dialog.left;
    const int cy = dialog.bottom - dialog.top;
    EXPECT_GT(cx, 0);
    EXPECT_EQ(dialog.left, 200 + (600 - cx) / 2);
    EXPECT_EQ(dialog.top, 100 + (500 - cy) / 2);

    // Near the top-left corner the dialog starts 2 pixels inside the screen.
    ASSERT_TRUE(MoveWindow(frame.m_hWnd, 0, 0, 60, 40, TRUE));
    user::ScriptDialog(MAKEINTRESOURCE(kImportUsingTemplate), [&](user::DialogDriver& d) {
      dialog = WindowRect(d.Dialog());
      d.Press(IDCANCEL);
    });
    EXPECT_EQ(ImportUsingDialog(&frame, "PICTURE.PCX", 1), -1);
    EXPECT_EQ(dialog.left, 2);
    EXPECT_EQ(dialog.top, 2);
  });
  InProgram({}, [](CNotebookApp&) {
    ASSERT_EQ(NbMainFrame(), nullptr);
    RECT dialog{};
    user::ScriptDialog(MAKEINTRESOURCE(kImportUsingTemplate), [&](user::DialogDriver& d) {
      dialog = WindowRect(d.Dialog());
      d.Press(IDCANCEL);
    });
    EXPECT_EQ(ImportUsingDialog(nullptr, "PICTURE.PCX", 1), -1);
    const RECT desk = WindowRect(GetDesktopWindow());
    EXPECT_EQ(dialog.left, desk.left + (desk.right - desk.left - (dialog.right - dialog.left)) / 2);
    EXPECT_EQ(dialog.top, desk.top + (desk.bottom - desk.top - (dialog.bottom - dialog.top)) / 2);
  });
}

// A dialog of the base over a template of the test's, with an edit field
// and a combo box.
constexpr int kEdit = 301;
constexpr int kCombo = 302;
constexpr int kOther = 303;
constexpr user::DialogItemTemplate kFieldItems[] = {
    {"EDIT", "twelve chars", kEdit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 4, 4, 80, 12},
    {"COMBOBOX", "", kCombo, CBS_DROPDOWN | WS_TABSTOP, 4, 20, 80, 50},
    {"BUTTON", "Other", kOther, BS_PUSHBUTTON | WS_TABSTOP, 90, 4, 40, 14},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 90, 20, 40, 14},
};
constexpr user::DialogTemplate kFieldTemplate{DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION, 0, 0, 140, 80,
                                              "Fields", kFieldItems, "MS Sans Serif", 8};

class CFieldDialog : public CBaseDialog {
 public:
  explicit CFieldDialog(CWnd* parent) : CBaseDialog(0, parent) {
    m_lpDialogTemplate = nullptr;
    m_lpIndirect = &kFieldTemplate;
  }
  BOOL OnInitDialog() override {
    CBaseDialog::OnInitDialog();
    SendDlgItemMessage(kCombo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("combo text"));
    return TRUE;
  }
};

TEST_F(Notebook, TheFocusMessageMovesTheFocusAndSelectsAFieldsWholeText) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    struct Seen {
      bool edit = false, combo = false;
      DWORD editSel = 0, comboSel = 0;
    } seen;
    auto open = [&](const std::function<void(HWND)>& body) {
      CFieldDialog dlg(&frame);
      user::ScriptNextDialog([&](user::DialogDriver& d) {
        body(d.Dialog());
        d.End(IDOK);
      });
      EXPECT_EQ(dlg.DoModal(), IDOK);
    };
    open([&](HWND h) {
      SetFocus(GetDlgItem(h, kOther));
      EXPECT_EQ(SendMessage(h, kMsgFocusField, kEdit, MAKELPARAM(kFieldEdit, 0)), 0);
      seen.edit = GetFocus() == GetDlgItem(h, kEdit);
      seen.editSel = static_cast<DWORD>(SendDlgItemMessage(h, kEdit, EM_GETSEL, 0, 0));
    });
    EXPECT_TRUE(seen.edit);
    EXPECT_EQ(seen.editSel, MAKELONG(0, 12));

    open([&](HWND h) {
      SetFocus(GetDlgItem(h, kOther));
      SendDlgItemMessage(h, kCombo, CB_SETEDITSEL, 0, MAKELPARAM(3, 3));
      PostMessage(h, kMsgFocusField, kCombo, MAKELPARAM(kFieldCombo, 0));
      static_cast<void>(user::PumpMessages());
      HWND combo = GetDlgItem(h, kCombo);
      seen.combo = GetFocus() == combo || IsChild(combo, GetFocus());
      seen.comboSel = static_cast<DWORD>(SendMessage(combo, CB_GETEDITSEL, 0, 0));
    });
    EXPECT_TRUE(seen.combo);
    EXPECT_EQ(seen.comboSel, MAKELONG(0, 10));

    // With the keep-selection word only the focus moves; an unknown id
    // changes nothing.
    bool kept = false;
    open([&](HWND h) {
      SetFocus(GetDlgItem(h, kOther));
      SendMessage(h, kMsgFocusField, 999, MAKELPARAM(kFieldEdit, 0));
      kept = GetFocus() == GetDlgItem(h, kOther);
      SendMessage(h, kMsgFocusField, kEdit, MAKELPARAM(kFieldEdit, 1));
      seen.edit = GetFocus() == GetDlgItem(h, kEdit);
    });
    EXPECT_TRUE(kept);
    EXPECT_TRUE(seen.edit);
  });
}

TEST_F(Notebook, ImportUsingListsTheKindsWithTheFilesKindChosen) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    std::string label;
    std::vector<std::string> kinds;
    LRESULT preselected = -2;
    UINT context = 0;
    user::ScriptDialog(MAKEINTRESOURCE(kImportUsingTemplate), [&](user::DialogDriver& d) {
      label = d.Text(kIdImportLabel);
      HWND list = d.Item(kIdImportList);
      for (int i = 0; i < SendMessage(list, LB_GETCOUNT, 0, 0); ++i) {
        char buf[64] = {};
        SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        kinds.emplace_back(buf);
      }
      preselected = SendMessage(list, LB_GETCURSEL, 0, 0);
      context = NbHelpContext();
      d.Press(kIdHelp);
      d.Press(IDOK);
    });
    EXPECT_EQ(ImportUsingDialog(&frame, "SCAN.TIF", 2), 2);
    EXPECT_EQ(label, "Import SCAN.TIF using:");
    const std::vector<std::string> want{"Print Capture",
                                        "ZSoft PC Paintbrush (PCX)",
                                        "Tag Image File Format (TIFF)",
                                        "Bitmap (BMP)",
                                        "Device Independent Bitmap (DIB)",
                                        "Targa (TGA)",
                                        "Graphics Interchange Format (GIF)",
                                        "Text File (ASCII)"};
    EXPECT_EQ(kinds, want);
    EXPECT_EQ(preselected, 2);
    EXPECT_EQ(context, 26125u);
    EXPECT_EQ(NbHelpContext(), 0u);
    EXPECT_EQ(NbProgram().helpTopics, std::vector<DWORD>{26125});

    // Another kind chosen, by OK and by a double click; Cancel gives -1.
    user::ScriptDialog(MAKEINTRESOURCE(kImportUsingTemplate), [](user::DialogDriver& d) {
      d.Select(kIdImportList, 5);
      d.Press(IDOK);
    });
    EXPECT_EQ(ImportUsingDialog(&frame, "A.BMP", 3), 5);
    user::ScriptDialog(MAKEINTRESOURCE(kImportUsingTemplate), [](user::DialogDriver& d) {
      HWND list = d.Item(kIdImportList);
      SendMessage(list, LB_SETCURSEL, 6, 0);
      SendMessage(d.Dialog(), WM_COMMAND, kIdImportList,
                  MAKELPARAM(LOWORD(reinterpret_cast<std::uintptr_t>(list)), LBN_DBLCLK));
    });
    EXPECT_EQ(ImportUsingDialog(&frame, "A.GIF", 0), 6);
    user::ScriptDialog(MAKEINTRESOURCE(kImportUsingTemplate), [](user::DialogDriver& d) {
      d.Select(kIdImportList, 4);
      d.Press(IDCANCEL);
    });
    EXPECT_EQ(ImportUsingDialog(&frame, "A.DIB", 4), -1);
    // An unknown kind selects nothing, and OK then chooses nothing.
    user::ScriptDialog(MAKEINTRESOURCE(kImportUsingTemplate), [&](user::DialogDriver& d) {
      preselected = SendMessage(d.Item(kIdImportList), LB_GETCURSEL, 0, 0);
      d.Press(IDOK);
    });
    EXPECT_EQ(ImportUsingDialog(&frame, "A.XYZ", 12), -1);
    EXPECT_EQ(preselected, LB_ERR);
  });
}

}  // namespace
