// The dialog manager and the standard controls, driven by scripts and keys.
#include <algorithm>
#include <array>
#include <cstring>

#include "usertest.h"

namespace {

using usertest::UserTest;

// Opens dialogs built from one in-memory template and checks what scripts, simulated keys and
// direct calls do to them. SetUp registers the template under number 1 and under "FONTBOX". The
// dialog procedure fills the two lists and records messages, plus the values present at OK, in one
// static record, which a test reads once the box has closed. A script runs inside the call that
// creates the dialog, so it has to be registered before that call. The parameterized test at the
// end checks which window is active and focused after a box has gone.
DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }

constexpr int kName = 101;
constexpr int kNotes = 102;
constexpr int kAgree = 103;
constexpr int kRadioA = 104;
constexpr int kRadioB = 105;
constexpr int kRadioC = 106;
constexpr int kList = 107;
constexpr int kCombo = 108;
constexpr int kBar = 109;
constexpr int kLabel = 110;
constexpr int kApply = 111;

constexpr DWORD kTab = WS_TABSTOP;
// The order of the items is behaviour. Tab follows it, a static's mnemonic goes to the item behind
// it, so the label must stay directly before kName, and WS_GROUP starts a new arrow-key group.
// kRadioA has that flag and the next two buttons don't, so the group is those three and ends where
// the list box begins its own.
constexpr std::array kItems{
    user::DialogItemTemplate{"STATIC", "&Name:", kLabel, SS_LEFT, 4, 4, 40, 8},
    user::DialogItemTemplate{"EDIT", "", kName, WS_BORDER | ES_AUTOHSCROLL | kTab | WS_GROUP, 48, 4, 100, 12},
    user::DialogItemTemplate{"EDIT", "", kNotes, WS_BORDER | ES_MULTILINE | kTab | WS_GROUP, 4, 20, 60, 30},
    user::DialogItemTemplate{"BUTTON", "&Agree", kAgree, BS_AUTOCHECKBOX | kTab | WS_GROUP, 70, 20, 60, 10},
    user::DialogItemTemplate{"BUTTON", "One", kRadioA, BS_AUTORADIOBUTTON | kTab | WS_GROUP, 70, 32, 40, 10},
    user::DialogItemTemplate{"BUTTON", "Two", kRadioB, BS_AUTORADIOBUTTON, 70, 42, 40, 10},
    user::DialogItemTemplate{"BUTTON", "Three", kRadioC, BS_AUTORADIOBUTTON, 70, 52, 40, 10},
    user::DialogItemTemplate{"LISTBOX", "", kList, LBS_STANDARD | kTab | WS_GROUP, 4, 64, 60, 40},
    user::DialogItemTemplate{"COMBOBOX", "", kCombo, CBS_DROPDOWNLIST | kTab | WS_GROUP, 70, 64, 60, 50},
    user::DialogItemTemplate{"SCROLLBAR", "", kBar, SBS_HORZ, 4, 110, 100, 10},
    user::DialogItemTemplate{"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | kTab | WS_GROUP, 150, 4, 40, 14},
    user::DialogItemTemplate{"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | kTab, 150, 22, 40, 14},
    user::DialogItemTemplate{"BUTTON", "A&pply", kApply, BS_PUSHBUTTON | kTab, 150, 40, 40, 14},
};
const user::DialogTemplate kDialog{DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 10, 10, 200, 130,
                                   "Every control", kItems, nullptr, 0};
// Has the same items and size as kDialog, so the rectangle test can map the same template units
// under a second font. DS_SETFONT is what puts the face and point size at the end into use.
const user::DialogTemplate kFontDialog{DS_MODALFRAME | DS_SETFONT | WS_CAPTION, 10, 10, 200, 130,
                                       "With a font", kItems, "MS Sans Serif", 8};
// An entry is found by number or by name: the first has number 1 and no name, the second a name
// and number 0. Entries point to the templates, which therefore have to live as long as the table
// is registered.
const std::array kDialogs{user::DialogResource{1, nullptr, &kDialog},
                          user::DialogResource{0, "FONTBOX", &kFontDialog}};

// What the dialog procedure saw, for the test to read.
struct Seen {
  std::vector<std::pair<int, UINT>> commands;  // (id, code)
  std::vector<UINT> messages;
  // This and the next two are copied while the dialog still exists; its controls can't be asked
  // once Run has returned.
  std::string nameAtOk;
  UINT agreeAtOk = 0;
  // Stays -1 if OK was never pressed, but LB_GETCURSEL also gives -1 (LB_ERR) when nothing is
  // selected.
  int listAtOk = -1;
};

// One record shared by the dialog procedure and the test bodies. It is reset by assignment, so a
// reference taken from here stays valid.
Seen& TheSeen() {
  static Seen seen;
  return seen;
}

// Returning TRUE from WM_INITDIALOG lets the dialog manager set the first focus, which the key
// test relies on to start in kName. FALSE for the messages not listed leaves them to the default
// handling, such as DM_GETDEFID.
BOOL TestDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  Seen& s = TheSeen();
  s.messages.push_back(msg);
  switch (msg) {
    case WM_INITDIALOG:
      // LBS_STANDARD includes sorting, so the order of adding is lost. Case is ignored: "Banana"
      // lands between "apple" and "pear", although 'B' comes before 'a' in ASCII.
      for (const char* t : {"pear", "apple", "Banana"})
        SendDlgItemMessage(hDlg, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
      // No CBS_SORT in the template, so these keep the order red, green, blue.
      for (const char* t : {"red", "green", "blue"})
        SendDlgItemMessage(hDlg, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
      return TRUE;
    case WM_COMMAND: {
      const int id = static_cast<int>(wParam);
      // The id comes in wParam and the notification code in the high word of lParam. BN_CLICKED is
      // 0, so a command without a code is recorded as a click too.
      s.commands.emplace_back(id, HIWORD(static_cast<DWORD>(lParam)));
      if (id == IDOK) {
        char text[64];
        // Has to happen before EndDialog, while the controls can still answer. Text beyond 63
        // characters would be cut to fit the terminator.
        GetDlgItemText(hDlg, kName, text, sizeof text);
        s.nameAtOk = text;
        s.agreeAtOk = IsDlgButtonChecked(hDlg, kAgree);
        s.listAtOk = static_cast<int>(SendDlgItemMessage(hDlg, kList, LB_GETCURSEL, 0, 0));
        EndDialog(hDlg, IDOK);
      } else if (id == IDCANCEL) {
        EndDialog(hDlg, IDCANCEL);
      } else if (id == kApply) {
        // Ending with its own id lets a test tell from Run's result that Enter pressed this button
        // and not OK.
        EndDialog(hDlg, kApply);
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

// Matches id and code together, over all the dialogs run since SetUp, because the record isn't
// emptied between two boxes in one test.
bool Saw(int id, UINT code) {
  const auto& c = TheSeen().commands;
  return std::find(c.begin(), c.end(), std::make_pair(id, code)) != c.end();
}

class DialogTest : public UserTest {
 protected:
  // The record is static, so without the reset the commands of an earlier test would still satisfy
  // Saw.
  void SetUp() override {
    UserTest::SetUp();
    TheSeen() = Seen{};
    user::RegisterDialogTable(Instance(), kDialogs);
  }
  // Registration and lookup must use the same value; the table isn't found under a null instance,
  // as the first test checks.
  static HINSTANCE Instance() { return HandleFrom<HINSTANCE>(0x4D); }
  // Returns only when the dialog has ended, with the value given to EndDialog. With no script
  // registered, a headless run ends the box with IDCANCEL.
  int Run(LPCSTR name, HWND owner = nullptr) {
    return DialogBox(Instance(), name, owner, &TestDlgProc);
  }
};

TEST_F(DialogTest, AMissingTemplateFailsWithTheOriginalValues) {
  RunTask([] {
    // The modal calls report failure as -1 and the modeless one as a null handle, so callers can't
    // share one check.
    EXPECT_EQ(DialogBox(Instance(), MAKEINTRESOURCE(77), nullptr, &TestDlgProc), -1);
    EXPECT_EQ(CreateDialog(Instance(), "NOSUCH", nullptr, &TestDlgProc), nullptr);
    EXPECT_EQ(DialogBoxIndirectParam(Instance(), nullptr, nullptr, &TestDlgProc, 0), -1);
    // Number 1 does exist, but only under Instance().
    EXPECT_EQ(user::FindDialogTemplate(nullptr, MAKEINTRESOURCE(1)), nullptr);
  });
}

// Whoever holds the owner disabled while a dialog runs keeps it disabled
// when the dialog ends; the owner is enabled when the last hold goes, and
// plain enables meanwhile only say what it becomes then.
TEST_F(DialogTest, AHoldThatOutlastsTheDialogKeepsItsOwnerDisabled) {
  RunTask([this] {
    const HWND frame = usertest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    // The script runs while the dialog has its own hold on the frame, so there are two holds here.
    // The dialog's end removes one, and the script's remains.
    user::ScriptNextDialog([frame](user::DialogDriver& d) {
      EXPECT_TRUE(user::HoldDisabled(frame));
      d.End(IDOK);
    });
    EXPECT_EQ(Run(MAKEINTRESOURCE(1), frame), IDOK);
    EXPECT_FALSE(IsWindowEnabled(frame)) << "still held";
    // While held, EnableWindow reads and writes only the remembered state. This call returns FALSE
    // because the remembered state was enabled, and leaves it disabled; the next returns TRUE for
    // that reason and sets it back to enabled. The window itself stays disabled until the release.
    EXPECT_FALSE(EnableWindow(frame, FALSE)) << "enabled when the hold goes";
    EXPECT_TRUE(EnableWindow(frame, TRUE));
    EXPECT_FALSE(IsWindowEnabled(frame));
    EXPECT_TRUE(user::ReleaseDisabled(frame));
    EXPECT_TRUE(IsWindowEnabled(frame));
    EXPECT_FALSE(user::ReleaseDisabled(frame)) << "not held";

    // Held before the dialog and let go during it: the dialog's end frees it.
    EXPECT_TRUE(user::HoldDisabled(frame));
    // Holds are counted: one before the box, two while it runs, one after this release and none
    // when the dialog ends. Only that last step enables the frame.
    user::ScriptNextDialog([frame](user::DialogDriver& d) {
      EXPECT_TRUE(user::ReleaseDisabled(frame));
      EXPECT_FALSE(IsWindowEnabled(frame)) << "the dialog still holds it";
      d.End(IDOK);
    });
    EXPECT_EQ(Run(MAKEINTRESOURCE(1), frame), IDOK);
    EXPECT_TRUE(IsWindowEnabled(frame));

    // A window disabled before the first hold stays so after the last.
    EXPECT_FALSE(EnableWindow(frame, FALSE));
    // The hold must remember that the frame was already disabled, or the release would enable it.
    EXPECT_TRUE(user::HoldDisabled(frame));
    EXPECT_TRUE(user::ReleaseDisabled(frame));
    EXPECT_FALSE(IsWindowEnabled(frame));
    EXPECT_FALSE(user::HoldDisabled(nullptr));
  });
}

HWND g_idleOwner = nullptr;
std::vector<int> g_filterCodes;

// Returning 0 lets the message go on to the dialog, so the hook only watches.
LRESULT FilterHook(int code, WPARAM, LPARAM) {
  g_filterCodes.push_back(code);
  return 0;
}

TEST_F(DialogTest, HeadlessDialogWithoutScriptEndsWithCancelAfterIdleAndFilter) {
  RunTask([&] {
    HWND owner = usertest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    g_filterCodes.clear();
    HHOOK hook = SetWindowsHookEx(WH_MSGFILTER, &FilterHook, nullptr, GetCurrentTask());
    ASSERT_NE(hook, nullptr);
    // Cleared after the owner is made, so the entries searched below come from the dialog's run.
    usertest::TheLog().Clear();
    EXPECT_EQ(Run(MAKEINTRESOURCE(1), owner), IDCANCEL);
    UnhookWindowsHookEx(hook);
    // The owner was told the loop went idle, with the dialog's code.
    bool idle = false;
    for (const auto& e : usertest::TheLog().Entries()) {
      if (e.hwnd == owner && e.msg == WM_ENTERIDLE && e.wParam == MSGF_DIALOGBOX) idle = true;
    }
    EXPECT_TRUE(idle);
    // all_of is true for an empty range, so without this check a hook that was never called would
    // pass.
    ASSERT_FALSE(g_filterCodes.empty());
    EXPECT_TRUE(std::all_of(g_filterCodes.begin(), g_filterCodes.end(),
                            [](int c) { return c == MSGF_DIALOGBOX; }));
    // The owner is enabled again, and the box was logged.
    EXPECT_TRUE(IsWindowEnabled(owner));
    const auto& log = user::DialogLog();
    ASSERT_EQ(log.size(), 1u);
    // A template given by number is logged as "#" and the number, one given by name would have no
    // such form.
    EXPECT_EQ(log[0].templateName, "#1");
    EXPECT_EQ(log[0].caption, "Every control");
    EXPECT_TRUE(log[0].modal);
    EXPECT_TRUE(log[0].byDefault);
    EXPECT_EQ(log[0].result, IDCANCEL);
  });
}

TEST_F(DialogTest, ScriptSetsChecksSelectsAndPressesById) {
  RunTask([&] {
    user::ScriptDialog(MAKEINTRESOURCE(1), [](user::DialogDriver& d) {
      d.SetText(kName, "Ada");
      d.Check(kAgree);
      // The index counts in sorted order, so 1 is "Banana", and listAtOk has to come back as 1.
      d.Select(kList, 1);  // sorted: apple, Banana, pear
      d.SelectString(kCombo, "gr");
      EXPECT_EQ(d.Text(kCombo), "green");
      d.Press(IDOK);
    });
    EXPECT_EQ(Run(MAKEINTRESOURCE(1)), IDOK);
    const Seen& s = TheSeen();
    EXPECT_EQ(s.nameAtOk, "Ada");
    EXPECT_EQ(s.agreeAtOk, 1u);
    EXPECT_EQ(s.listAtOk, 1);
    // Every notification reached the dialog procedure.
    EXPECT_TRUE(Saw(kName, EN_CHANGE));
    EXPECT_TRUE(Saw(kName, EN_UPDATE));
    EXPECT_TRUE(Saw(kName, EN_SETFOCUS));
    EXPECT_TRUE(Saw(kAgree, BN_CLICKED));
    // A plain LB_SETCURSEL sends no LBN_SELCHANGE. The driver's selection has to notify the dialog
    // as a user's choice would, and the same goes for the combo box below.
    EXPECT_TRUE(Saw(kList, LBN_SELCHANGE));
    EXPECT_TRUE(Saw(kCombo, CBN_SELCHANGE));
    const auto& log = user::DialogLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].scripted);
    EXPECT_FALSE(log[0].byDefault);
    EXPECT_EQ(log[0].result, IDOK);
  });
}

TEST_F(DialogTest, ControlRectanglesAreDialogUnitsTimesBaseUnits) {
  RunTask([&] {
    for (LPCSTR name : {MAKEINTRESOURCE(1), static_cast<LPCSTR>("FONTBOX")}) {
      user::ScriptDialog(name, [](user::DialogDriver& d) {
        // The template gives position and size, a RECT gives edges: 48 + 100 = 148 and 4 + 12 =
        // 16. With base units of 8 by 16 this maps to 96, 8, 296, 32.
        RECT units{48, 4, 148, 16};  // the name field
        MapDialogRect(d.Dialog(), &units);
        RECT rc{};
        GetWindowRect(d.Item(kName), &rc);
        // GetWindowRect answers in screen coordinates, so the dialog's client origin is subtracted
        // before comparing.
        POINT origin{0, 0};
        ClientToScreen(d.Dialog(), &origin);
        EXPECT_EQ(rc.left - origin.x, units.left);
        EXPECT_EQ(rc.top - origin.y, units.top);
        EXPECT_EQ(rc.right - rc.left, units.right - units.left);
        EXPECT_EQ(rc.bottom - rc.top, units.bottom - units.top);
        RECT client{};
        GetClientRect(d.Dialog(), &client);
        // The size in the template is that of the client area; caption and frame come on top of
        // it.
        RECT all{0, 0, 200, 130};
        MapDialogRect(d.Dialog(), &all);
        EXPECT_EQ(client.right, all.right);
        EXPECT_EQ(client.bottom, all.bottom);
        d.End(IDOK);
      });
      EXPECT_EQ(Run(name), IDOK);
    }
    // Without a font the unit is the system's: 8 by 16 pixels at 96 dpi.
    user::ScriptDialog(MAKEINTRESOURCE(1), [](user::DialogDriver& d) {
      // A base unit is 4 horizontal or 8 vertical dialog units, so this rectangle maps to exactly
      // one: 4 * 8 / 4 = 8 and 8 * 16 / 8 = 16.
      RECT r{0, 0, 4, 8};
      MapDialogRect(d.Dialog(), &r);
      EXPECT_EQ(r.right, LOWORD(GetDialogBaseUnits()));
      EXPECT_EQ(r.bottom, HIWORD(GetDialogBaseUnits()));
      d.End(IDOK);
    });
    EXPECT_EQ(Run(MAKEINTRESOURCE(1)), IDOK);
  });
}

TEST_F(DialogTest, KeysMoveTheFocusAndPressButtons) {
  RunTask([&] {
    user::ScriptDialog(MAKEINTRESOURCE(1), [](user::DialogDriver& d) {
      // The first tab stop has the focus; Tab and Shift+Tab follow the template.
      EXPECT_EQ(GetFocus(), d.Item(kName));
      d.Key(VK_TAB);
      EXPECT_EQ(GetFocus(), d.Item(kNotes));
      d.Key(VK_TAB);
      EXPECT_EQ(GetFocus(), d.Item(kAgree));
      // The second argument is Shift; in the mnemonic calls below the fourth is Alt.
      d.Key(VK_TAB, true);
      EXPECT_EQ(GetFocus(), d.Item(kNotes));
      // Arrows move inside the radio group and check the automatic buttons.
      d.Focus(kRadioA);
      d.Key(VK_DOWN);
      EXPECT_EQ(GetFocus(), d.Item(kRadioB));
      EXPECT_EQ(IsDlgButtonChecked(d.Dialog(), kRadioB), 1u);
      // From kRadioB this goes to kRadioC, and the next press returns to kRadioA. Each move checks
      // the button reached and clears the others of the group.
      d.Key(VK_DOWN);
      d.Key(VK_DOWN);  // wraps inside the group
      EXPECT_EQ(GetFocus(), d.Item(kRadioA));
      EXPECT_EQ(IsDlgButtonChecked(d.Dialog(), kRadioA), 1u);
      EXPECT_EQ(IsDlgButtonChecked(d.Dialog(), kRadioB), 0u);
      // Alt and a static's mnemonic go to the control after it.
      d.Key('N', false, false, true);
      EXPECT_EQ(GetFocus(), d.Item(kName));
      // Alt and a button's mnemonic click it.
      d.Key('A', false, false, true);
      EXPECT_EQ(IsDlgButtonChecked(d.Dialog(), kAgree), 1u);
      // DM_SETDEFID moves the default button that Enter presses.
      SendMessage(d.Dialog(), DM_SETDEFID, kApply, 0);
      // The low word is the id, the high word DC_HASDEFID says that there is a default button at
      // all.
      EXPECT_EQ(SendMessage(d.Dialog(), DM_GETDEFID, 0, 0), MAKELONG(kApply, DC_HASDEFID));
      // The type is a value in the low style bits, so it is masked out before comparing. The old
      // default must lose its type as the new one gains it, or two buttons would look like the
      // default.
      EXPECT_EQ(StyleOf(d.Item(kApply)) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
      EXPECT_EQ(StyleOf(d.Item(IDOK)) & BS_TYPEMASK, BS_PUSHBUTTON);
      // Enter on a focused push button presses that button, so the focus goes to an edit field to
      // reach the default.
      d.Focus(kName);
      d.Key(VK_RETURN);
    });
    EXPECT_EQ(Run(MAKEINTRESOURCE(1)), kApply);
    // Esc is IDCANCEL.
    user::ScriptDialog(MAKEINTRESOURCE(1), [](user::DialogDriver& d) { d.Key(VK_ESCAPE); });
    EXPECT_EQ(Run(MAKEINTRESOURCE(1)), IDCANCEL);
    EXPECT_TRUE(Saw(IDCANCEL, BN_CLICKED));
    // Enter with the default button: IDOK.
    user::ScriptDialog(MAKEINTRESOURCE(1), [](user::DialogDriver& d) { d.Key(VK_RETURN); });
    EXPECT_EQ(Run(MAKEINTRESOURCE(1)), IDOK);
  });
}

TEST_F(DialogTest, ModelessDialogRunsItsScriptAndStays) {
  RunTask([&] {
    bool ran = false;
    // Captures by reference are fine because the script has run by the time CreateDialog returns.
    user::ScriptDialog(MAKEINTRESOURCE(1), [&](user::DialogDriver& d) {
      ran = true;
      d.SetText(kName, "x");
    });
    HWND dlg = CreateDialog(Instance(), MAKEINTRESOURCE(1), nullptr, &TestDlgProc);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(ran);
    char text[8];
    GetDlgItemText(dlg, kName, text, sizeof text);
    EXPECT_STREQ(text, "x");
    EXPECT_EQ(user::DialogLog().size(), 1u);
    EXPECT_FALSE(user::DialogLog()[0].modal);
    // The script ended nothing, so the window is still there and the test has to destroy it.
    EXPECT_TRUE(DestroyWindow(dlg));
  });
}

TEST_F(DialogTest, ItemIntegersAreCheckedTexts) {
  RunTask([&] {
    HWND dlg = CreateDialog(Instance(), MAKEINTRESOURCE(1), nullptr, &TestDlgProc);
    ASSERT_NE(dlg, nullptr);
    struct Case {
      const char* text;
      BOOL fSigned;
      UINT value;
      BOOL ok;
    };
    // Numbers are limited to 16 bits: 65536 is one past the unsigned maximum, and 40000 is above
    // the signed maximum of 32767. Spaces around a number are skipped, letters after it are an
    // error. A failure gives 0, so only the flag tells it from a real 0.
    for (const Case& c : {Case{"42", FALSE, 42, TRUE}, Case{" -7 ", TRUE, static_cast<UINT>(-7), TRUE},
                          Case{"-7", FALSE, 0, FALSE}, Case{"65536", FALSE, 0, FALSE},
                          Case{"40000", TRUE, 0, FALSE}, Case{"12ab", FALSE, 0, FALSE},
                          Case{"", FALSE, 0, FALSE}}) {
      SetDlgItemText(dlg, kName, c.text);
      // Neither TRUE nor FALSE, so a call that doesn't write the flag fails the check.
      BOOL ok = 2;
      EXPECT_EQ(GetDlgItemInt(dlg, kName, &ok, c.fSigned), c.value) << c.text;
      EXPECT_EQ(ok, c.ok) << c.text;
    }
    SetDlgItemInt(dlg, kName, static_cast<UINT>(-5), TRUE);
    char text[8];
    GetDlgItemText(dlg, kName, text, sizeof text);
    EXPECT_STREQ(text, "-5");
    // Clears the buttons from the first to the last id and checks the one given third.
    EXPECT_TRUE(CheckRadioButton(dlg, kRadioA, kRadioC, kRadioC));
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioC), 1u);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioA), 0u);
    DestroyWindow(dlg);
  });
}

// How a modal dialog or message box ends, and what the user had before it:
// a frame with a focused child that eats a click that only activates it
// (as the notebook's pane does), and a tool window owned by the frame.
struct GiveBackCase {
  // Becomes part of the test's name, so only letters and digits will do.
  const char* name;
  bool box;              // a message box, else a dialog
  bool ownedByTool;      // the box's owner is the tool window, not the frame
  bool frameDisabled;    // the caller disables the frame around the box
  bool destroyOther;     // the window active at the start goes meanwhile
};

class GiveBack : public DialogTest, public ::testing::WithParamInterface<GiveBackCase> {};

TEST_P(GiveBack, TheFrameIsActiveAgainWithItsFocusAndTakesTheNextPress) {
  const GiveBackCase c = GetParam();
  HWND frame = nullptr;
  int presses = 0;
  // The pane eats a click that arrives while the frame isn't active. A press is therefore counted
  // only if the frame was active again before the click. frame is captured by reference because it
  // is created later, inside the task.
  usertest::SetHandler([&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_MOUSEACTIVATE && GetParent(hwnd) == frame)
      return GetActiveWindow() == frame ? MA_ACTIVATE : MA_ACTIVATEANDEAT;
    if (msg == WM_LBUTTONDOWN && GetParent(hwnd) == frame) ++presses;
    return std::nullopt;
  });
  RunTask([&] {
    frame = usertest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    const HWND pane = usertest::MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 200, 200, frame);
    const HWND tool = usertest::MakeWindow(WS_POPUP | WS_CAPTION | WS_VISIBLE, 500, 0, 80, 200, frame);
    HWND startActive = frame;
    // A popup without an owner, so that its going leaves the frame and the tool window alone.
    if (c.destroyOther) startActive = usertest::MakeWindow(WS_POPUP | WS_VISIBLE, 600, 400, 50, 50);
    SetActiveWindow(startActive);
    if (!c.destroyOther) SetFocus(pane);
    ASSERT_EQ(GetActiveWindow(), startActive);
    if (c.destroyOther) {
      // Also scripts the message box in the case that has both flags set. The window to return to
      // is destroyed while the box is up, which forces the fallback to the owner.
      user::ScriptNextDialog([startActive](user::DialogDriver& d) {
        DestroyWindow(startActive);
        d.End(IDCANCEL);
      });
    }
    const HWND owner = c.ownedByTool ? tool : frame;
    if (c.frameDisabled) EnableWindow(frame, FALSE);
    if (c.box)
      MessageBox(owner, "Something went wrong.", "Notebook", MB_OK | MB_ICONEXCLAMATION);
    else
      Run(MAKEINTRESOURCE(1), owner);
    if (c.frameDisabled) EnableWindow(frame, TRUE);

    // The window active at the start gets activation back even if the tool window owned the box;
    // the owner gets it only when that window is gone.
    const HWND expectActive = c.destroyOther ? owner : frame;
    EXPECT_EQ(GetActiveWindow(), expectActive);
    EXPECT_TRUE(IsWindowEnabled(frame));
    if (!c.destroyOther) {
      // Disabling the frame took the focus from the pane before the box
      // began; the frame activated takes it then.
      EXPECT_EQ(GetFocus(), c.frameDisabled ? frame : pane) << "the focus is back where it was";
      // The point lies over the pane. The click is only queued here and gets delivered by the pump
      // on the next line.
      user::SimulateClick(POINT{50, 50});
      static_cast<void>(user::PumpMessages());
      EXPECT_EQ(presses, 1) << "the first press after the box reaches the pane";
    }
  });
  // The handler refers to locals of this test, so it must be gone before they are.
  usertest::SetHandler(nullptr);
}

// The flags are, in order, box, ownedByTool, frameDisabled and destroyOther. The second case has
// the frame disabled when the box ends, and still wants it active with the focus on itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, GiveBack,
    ::testing::Values(GiveBackCase{"MessageBoxOfTheFrame", true, false, false, false},
                      GiveBackCase{"MessageBoxOfTheToolWindowAroundADisabledFrame", true, true, true, false},
                      GiveBackCase{"DialogOfTheFrame", false, false, false, false},
                      GiveBackCase{"DialogOfTheToolWindow", false, true, false, false},
                      GiveBackCase{"MessageBoxWhoseStartWindowWentGivesItToTheOwner", true, true, false, true},
                      GiveBackCase{"DialogWhoseStartWindowWentGivesItToTheOwner", false, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
