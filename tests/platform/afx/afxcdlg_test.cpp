// CFileDialog: the common open dialog through the framework, with a
// program's template whose own button reaches the derived class's map.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/afx/afxcdlg.h"
#include "platform/afx/afxmsg.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"
#include "tests/common/tempdir.h"

namespace {

// TaskState hands back one list for the running task, so a dialog's handlers and the test body add
// to and read the same lines. Both tests compare the whole list without clearing it, so each
// RunAsTask has to begin with an empty one.
std::vector<std::string>& Lines() { return kernel::TaskState<std::vector<std::string>>(); }

constexpr UINT kMerge = 174;

class CTransferDlg : public CFileDialog {
 public:
  // A name typed without an extension gets MTG. The filter string pairs a label with its pattern,
  // separated by a bar, and two bars end the list.
  CTransferDlg() : CFileDialog(TRUE, "MTG", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "Meetings (*.mtg)|*.mtg||") {}
  BOOL OnInitDialog() override {
    Lines().push_back("init");
    return CFileDialog::OnInitDialog();
  }
  // The posted IDOK ends the dialog by its ordinary OK path, but only after this handler has
  // returned and messages are pumped again. Nothing closes inside the button's own notification.
  void OnMerge() {
    Lines().push_back("merge");
    PostMessage(WM_COMMAND, IDOK, 0);
  }
  DECLARE_MESSAGE_MAP()
};

// Only kMerge is answered here; a command with no entry falls through to CFileDialog's own map.
BEGIN_MESSAGE_MAP(CTransferDlg, CFileDialog)
  ON_COMMAND(kMerge, OnMerge)
END_MESSAGE_MAP()

constexpr user::DialogItemTemplate kItems[] = {
    {"EDIT", "", edt1, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 6, 16, 90, 12},
    {"LISTBOX", "", lst1, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER, 6, 32, 90, 68},
    {"LISTBOX", "", lst2, LBS_NOTIFY | WS_VSCROLL | WS_BORDER, 110, 32, 92, 68},
    {"COMBOBOX", "", cmb1, CBS_DROPDOWNLIST, 6, 114, 90, 36},
    {"COMBOBOX", "", cmb2, CBS_DROPDOWNLIST | CBS_SORT, 110, 114, 92, 68},
    {"STATIC", "", stc1, SS_LEFT | SS_NOPREFIX, 110, 18, 92, 9},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 208, 6, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, WS_TABSTOP, 208, 24, 50, 14},
    {"BUTTON", "&Merge", kMerge, WS_TABSTOP, 208, 90, 50, 14},
};
// The controls carry the ids the common open dialog looks for, such as edt1 for the name and lst1
// for the files. A template that replaces the standard one has to keep them; kMerge is the one id
// added.
const user::DialogTemplate kTemplate{DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 36, 24, 264, 134, "Open", kItems};
const user::DialogResource kTemplates[] = {{1019, nullptr, &kTemplate}};

TEST(AfxFileDialog, TheMapSeesTheDialogAndItsOwnButton) {
  const mdtest::TempDir dir("md_afxfile");
  std::ofstream(dir / "plan.mtg") << "x";
  // The drive mapping outlives the task, so the old folder is kept here and put back at the end of
  // the test.
  const std::string oldC = kernel::DriveFolder('C');
  ASSERT_TRUE(kernel::SetDriveFolder('C', dir.path().string()));
  kernel::RunAsTask([] {
    // The table is registered under the same instance that goes into m_ofn.hInstance below;
    // template 1019 is looked up by that pair.
    user::RegisterDialogTable(AfxGetInstanceHandle(), kTemplates);
    CTransferDlg dlg;
    // The flag is added with |= so that the constructor's flags stay. Without OFN_ENABLETEMPLATE
    // the instance and template name set next are ignored.
    dlg.m_ofn.Flags |= OFN_ENABLETEMPLATE;
    dlg.m_ofn.hInstance = AfxGetInstanceHandle();
    dlg.m_ofn.lpTemplateName = MAKEINTRESOURCE(1019);
    dlg.m_ofn.lpstrInitialDir = "C:\\";
    std::vector<std::string> listed;
    // The script has to be in place before DoModal, which does not return until the dialog has
    // ended.
    user::ScriptDialog(MAKEINTRESOURCE(1019), [&](user::DialogDriver& d) {
      char buf[64] = {};
      // LB_GETTEXT copies without knowing the buffer's size; "plan.mtg" needs 9 of the 64 bytes.
      SendMessage(d.Item(lst1), LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf));
      listed.push_back(buf);
      d.SetText(edt1, "plan");  // the default extension makes it plan.MTG
      d.Press(kMerge);
      // Delivers the IDOK that OnMerge posted. The script never presses OK itself.
      d.Pump();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"init", "merge"}));
    // The list shows the name as it stands on disk, while the path below carries the extension in
    // the constructor's capitals. OFN_FILEMUSTEXIST still accepts plan.MTG for plan.mtg.
    EXPECT_EQ(listed, std::vector<std::string>{"plan.mtg"});
    EXPECT_STREQ(dlg.GetPathName(), "C:\\plan.MTG");
    EXPECT_STREQ(dlg.GetFileName(), "plan.MTG");
    EXPECT_STREQ(dlg.GetFileExt(), "MTG");
    EXPECT_STREQ(dlg.GetFileTitle(), "plan");
    EXPECT_EQ(dlg.m_hWnd, nullptr) << "the object leaves the window that went";

    // FALSE asks for the save dialog, whose standard template the script names "FileSave".
    CFileDialog plain(FALSE);
    user::ScriptDialog("FileSave", [](user::DialogDriver& d) { d.Press(IDCANCEL); });
    EXPECT_EQ(plain.DoModal(), IDCANCEL);
  });
  kernel::SetDriveFolder('C', oldC);
}

}  // namespace

namespace {

// A print dialog whose Setup button's dialog is an object of its own kind,
// as the notebook's print dialog makes it.
class CJobPrintDialog : public CPrintDialog {
 public:
  explicit CJobPrintDialog(BOOL setupOnly, CWnd* parent = nullptr)
      : CPrintDialog(setupOnly, PD_PAGENUMS | PD_COLLATE, parent) {
    // Page 7, typed by the script below, has to lie within this upper limit.
    m_pd.nMaxPage = 9;
  }
  // One class serves both dialogs, so the PD_PRINTSETUP flag decides which line is logged.
  BOOL OnInitDialog() override {
    Lines().push_back((m_pd.Flags & PD_PRINTSETUP) ? "setup init" : "print init");
    return CPrintDialog::OnInitDialog();
  }

 protected:
  // Passing TRUE gives the new object the PD_PRINTSETUP flag, and that is why its OnInitDialog
  // logs "setup init" and not "print init".
  CPrintDialog* AttachOnSetup() override { return new CJobPrintDialog(TRUE, this); }
};

TEST(AfxPrintDialog, TheSetupButtonsDialogIsBoundToTheObjectAttachOnSetupMakes) {
  const mdtest::TempDir windows("md_afxprint");
  const mdtest::EnvVar windir("MDWINDIR", windows.path().c_str());
  // A devices entry reads driver, comma, port. The part before the comma comes back later from
  // GetDriverName as LABDRV.
  ASSERT_TRUE(WriteProfileString("devices", "Lab Printer", ("LABDRV," + windows.path().string()).c_str()));
  kernel::RunAsTask([] {
    CJobPrintDialog dlg(FALSE);
    // Pressing psh1 opens the setup dialog inside this script, so the "PrintSetupDlg" script runs
    // to its end before edt2 is filled. Both scripts are therefore registered before DoModal.
    user::ScriptDialog("PrintDlg", [](user::DialogDriver& d) {
      d.Press(psh1);
      d.SetText(edt2, "7");
      d.SetText(edt3, "2");
      d.Press(IDOK);
    });
    user::ScriptDialog("PrintSetupDlg", [](user::DialogDriver& d) {
      d.Check(rad4);
      d.SelectString(cmb1, "Lab Printer");
      d.Press(IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"print init", "setup init"}));
    EXPECT_STREQ(dlg.GetDeviceName(), "Lab Printer");
    EXPECT_STREQ(dlg.GetDriverName(), "LABDRV");
    EXPECT_TRUE(dlg.PrintRange());
    EXPECT_TRUE(dlg.PrintCollate());
    // The script leaves the from page alone, so it keeps 1; edt2 gave the to page 7 and edt3 the 2
    // copies.
    EXPECT_EQ(dlg.GetFromPage(), 1);
    EXPECT_EQ(dlg.GetToPage(), 7);
    EXPECT_EQ(dlg.GetCopies(), 2);
    ASSERT_NE(dlg.GetPrinterDC(), nullptr);
    // The DC and the two global blocks are left to the caller once DoModal returns, so the test
    // frees them itself.
    DeleteDC(dlg.GetPrinterDC());
    GlobalFree(dlg.m_pd.hDevNames);
    GlobalFree(dlg.m_pd.hDevMode);
  });
}

}  // namespace
