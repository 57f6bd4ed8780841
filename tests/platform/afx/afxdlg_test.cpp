// The framework's dialogs: a modal dialog's map sees WM_INITDIALOG and
// every control notification; OK and Cancel end it; a modeless dialog
// stays and takes its keys through the dialog manager.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/afx/afxwin.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/task.h"

namespace {

constexpr int kName = 201;
constexpr int kAgree = 202;
constexpr int kList = 203;
constexpr int kCombo = 204;

constexpr std::array kItems{
    user::DialogItemTemplate{"EDIT", "", kName, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 4, 4, 80, 12},
    user::DialogItemTemplate{"BUTTON", "Agree", kAgree, BS_AUTOCHECKBOX | WS_TABSTOP, 4, 20, 60, 10},
    user::DialogItemTemplate{"LISTBOX", "", kList, LBS_STANDARD | WS_TABSTOP, 4, 34, 60, 40},
    user::DialogItemTemplate{"COMBOBOX", "", kCombo, CBS_DROPDOWN | WS_TABSTOP, 70, 34, 60, 50},
    user::DialogItemTemplate{"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 100, 4, 40, 14},
    user::DialogItemTemplate{"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 100, 20, 40, 14},
};
// The style leaves out WS_VISIBLE, and the modeless test relies on that to find the window hidden
// after Create.
const user::DialogTemplate kTemplate{DS_MODALFRAME | DS_SETFONT | WS_CAPTION | WS_SYSMENU, 0, 0, 150, 90,
                                     "Framework dialog", kItems, "MS Sans Serif", 8};
const std::array kTable{user::DialogResource{300, nullptr, &kTemplate}};

// Each handler adds a line to trace, so the test can compare the order in which the messages
// arrived. The trace and name members remain readable after DoModal has destroyed the window.
class CTestDialog : public CModalDialog {
 public:
  CTestDialog() : CModalDialog(300) {}
  std::vector<std::string> trace;
  CString name;
  CEdit m_name;
  CListBox m_list;
  CComboBox m_combo;

  BOOL OnInitDialog() override {
    trace.push_back("init");
    // The controls exist by the time WM_INITDIALOG arrives, and each member must be bound to its
    // window before the calls below can reach it.
    EXPECT_TRUE(m_name.SubclassDlgItem(kName, this));
    EXPECT_TRUE(m_list.SubclassDlgItem(kList, this));
    EXPECT_TRUE(m_combo.SubclassDlgItem(kCombo, this));
    m_list.AddString("beta");
    // LBS_STANDARD includes LBS_SORT, so "alpha" lands at index 0 although it is added second. The
    // combo box has no sort style and keeps "two" at index 1.
    m_list.AddString("alpha");
    m_combo.AddString("one");
    m_combo.AddString("two");
    m_name.LimitText(8);
    return CModalDialog::OnInitDialog();
  }
  void OnOK() override {
    trace.push_back("ok");
    // The text has to be read before the base class ends the dialog, because the edit control goes
    // with it.
    m_name.GetWindowText(name);
    CModalDialog::OnOK();
  }
  void OnCancel() override {
    trace.push_back("cancel");
    CModalDialog::OnCancel();
  }
  void OnNameChange() { trace.push_back("name changed"); }
  // An automatic check box changes its state before it reports the click, so the first click logs
  // "agree 1".
  void OnAgree() { trace.push_back("agree " + std::to_string(IsDlgButtonChecked(kAgree))); }
  // Reads the text through the current selection, which is already the new one when LBN_SELCHANGE
  // arrives.
  void OnListSelect() {
    CString s;
    m_list.GetText(m_list.GetCurSel(), s);
    trace.push_back(std::string("list ") + static_cast<LPCSTR>(s));
  }
  void OnComboSelect() { trace.push_back("combo " + std::to_string(m_combo.GetCurSel())); }
  void OnComboEdit() { trace.push_back("combo typed"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDialog, CModalDialog)
  ON_EN_CHANGE(kName, OnNameChange)
  ON_BN_CLICKED(kAgree, OnAgree)
  ON_LBN_SELCHANGE(kList, OnListSelect)
  ON_CBN_SELCHANGE(kCombo, OnComboSelect)
  ON_CBN_EDITCHANGE(kCombo, OnComboEdit)
END_MESSAGE_MAP()

template <class F>
void InTask(F body) {
  // The clock is declared outside the task so that it stays in force for the task's whole run.
  kernel::ManualClock clock(1000);
  kernel::ScopedClock scoped(clock);
  kernel::RunAsTask([&] {
    // Registration happens inside the task because GetTaskInstance answers for the task that is
    // running.
    user::RegisterDialogTable(kernel::GetTaskInstance(), kTable);
    body();
  });
}

TEST(AfxDialogTest, ModalDialogMapSeesInitAndEveryNotification) {
  InTask([] {
    user::ScriptDialog(MAKEINTRESOURCE(300), [](user::DialogDriver& d) {
      d.SetText(kName, "Grace Hopper");  // 12 characters, limited to 8
      d.Check(kAgree);
      // Index 0 is "alpha" after sorting, which gives "list alpha" in the trace.
      d.Select(kList, 0);
      d.Select(kCombo, 1);
      d.SetText(kCombo, "three");
      d.Press(IDOK);
    });
    CTestDialog dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    // LimitText(8) cuts the typed name after its eighth character, and the space counts as one.
    EXPECT_EQ(std::string(static_cast<LPCSTR>(dlg.name)), "Grace Ho");
    const std::vector<std::string> want{"init",        "name changed", "agree 1",     "list alpha",
                                        "combo 1",     "combo typed",  "ok"};
    // The combo box's edit reports each change once the text is typed.
    std::vector<std::string> seen;
    // Drops a line equal to the one before it, so several "combo typed" in a row count as one. A
    // line that came back later, after a different one, would still show up and fail the
    // comparison.
    for (const std::string& s : dlg.trace) {
      if (seen.empty() || seen.back() != s) seen.push_back(s);
    }
    EXPECT_EQ(seen, want);
  });
}

TEST(AfxDialogTest, EscapeAndMissingTemplate) {
  InTask([] {
    // Escape reaches OnCancel just as the Cancel button would, so "cancel" closes the trace.
    user::ScriptDialog(MAKEINTRESOURCE(300), [](user::DialogDriver& d) { d.Key(VK_ESCAPE); });
    CTestDialog dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_FALSE(dlg.trace.empty());
    EXPECT_EQ(dlg.trace.back(), "cancel");
    CModalDialog missing(999);
    // No template 999 is registered, so DoModal returns -1, which differs from both IDOK and
    // IDCANCEL.
    EXPECT_EQ(missing.DoModal(), -1);
  });
}

TEST(AfxDialogTest, ModelessDialogStaysAndNavigatesByKeys) {
  InTask([] {
    CDialog dlg;
    ASSERT_TRUE(dlg.Create(300));
    EXPECT_TRUE(dlg.IsWindowVisible() == FALSE);  // the template has no WS_VISIBLE
    dlg.ShowWindow(SW_SHOW);
    // The focus must stand on the name field first, since Tab moves on from the control that has
    // it.
    dlg.GotoDlgCtrl(dlg.GetDlgItem(kName));
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(dlg.m_hWnd, kName));
    // The message is built by hand and passed straight to PreTranslateMessage. TRUE means the
    // dialog manager has used the key, so a message loop would not dispatch it again.
    MSG msg{};
    msg.hwnd = ::GetFocus();
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_TAB;
    EXPECT_TRUE(dlg.PreTranslateMessage(&msg));
    // The check box follows the edit in the template and has WS_TABSTOP, so it is the next stop.
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(dlg.m_hWnd, kAgree));
    // The low word holds the id of the default button and the high word the mark that there is
    // one.
    EXPECT_EQ(dlg.GetDefID(), MAKELONG(IDOK, DC_HASDEFID));
    EXPECT_TRUE(dlg.DestroyWindow());
    EXPECT_EQ(dlg.m_hWnd, nullptr);
  });
}

}  // namespace
