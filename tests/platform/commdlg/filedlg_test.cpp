// The open and save dialogs on a real folder, driven by scripts: the lists
// they show, the name they answer, the hook and a program's template, the
// checks of the flags, several files at once, and the errors.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"
#include "tests/common/tempdir.h"

namespace {

// Drives the open and save dialogs over a temporary folder mapped as drive C:, so the names and
// offsets they answer are known exactly. Each test fills a record with Ofn, registers a script for
// the template the dialog will use, and then makes the call that plays it. What a script sees is
// checked inside it or kept in locals for afterwards. The filter itself is pairs of shown text and
// pattern, each ended by a NUL, and the literal's own last NUL closes the list.
constexpr char kFilter[] = "Meeting files (*.mtg)\0*.mtg\0All files(*.*)\0*.*\0";

// Reads the entries back by message, first the count and then each text by index. List boxes and
// combo boxes use different message numbers, so combo must match the kind of control; an empty
// list gives an empty vector.
std::vector<std::string> Entries(HWND list, bool combo = false) {
  std::vector<std::string> out;
  const auto n = SendMessage(list, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    char buf[300] = {};
    SendMessage(list, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    out.push_back(buf);
  }
  return out;
}

// A folder standing for drive C: with meetings, a text and a sub-folder.
class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.mtg", "b.mtg", "notes.txt", "sub/x.mtg", "sub/y.mtg"}) {
      std::filesystem::create_directories((dir_ / name).parent_path());
      std::ofstream(dir_ / name) << "x";
    }
    // The old mapping is saved before it is replaced, because TearDown has to put it back for
    // tests that run later.
    oldC_ = kernel::DriveFolder('C');
    ASSERT_TRUE(kernel::SetDriveFolder('C', dir_.path().string()));
  }
  void TearDown() override { kernel::SetDriveFolder('C', oldC_); }

  // An OPENFILENAME over the buffer, starting in C:\.
  OPENFILENAME Ofn(DWORD flags) {
    // All records of a test share this one buffer, so a new Ofn wipes the previous answer.
    // Clearing it also keeps an old name from being taken as the dialog's initial file name.
    std::memset(file_, 0, sizeof file_);
    OPENFILENAME o;
    o.lStructSize = sizeof o;
    o.lpstrFilter = kFilter;
    o.nFilterIndex = 1;
    o.lpstrFile = file_;
    o.nMaxFile = sizeof file_;
    o.lpstrInitialDir = "C:\\";
    o.Flags = flags;
    return o;
  }

  mdtest::TempDir dir_{"md_filedlg"};
  std::string oldC_;
  char file_[260] = {};
};

TEST_F(FileDialogTest, AScriptedOpenListsTheFolderAndAnswersTheName) {
  kernel::RunAsTask([&] {
    OPENFILENAME o = Ofn(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
    std::vector<std::string> files, folders, drives, types;
    // Both start true: one control not found turns ids false for good, and help can only pass its
    // check if the script really ran.
    bool ids = true, help = true;
    user::ScriptDialog("FileOpen", [&](user::DialogDriver& d) {
      for (int id : {psh15, chx1, stc1, stc2, stc3, stc4, lst1, lst2, cmb1, cmb2, edt1}) ids = ids && d.Item(id) != nullptr;
      help = IsWindowVisible(d.Item(psh15)) != FALSE;
      files = Entries(d.Item(lst1));
      folders = Entries(d.Item(lst2));
      drives = Entries(d.Item(cmb2), true);
      types = Entries(d.Item(cmb1), true);
      // The combo index counts from 0 but nFilterIndex counts from 1, so this choice comes back as
      // 2. It also lists the folder again, which brings in notes.txt.
      d.Select(cmb1, 1);  // All files
      EXPECT_EQ(Entries(d.Item(lst1)), (std::vector<std::string>{"a.mtg", "b.mtg", "notes.txt"}));
      d.Select(lst1, 1);
      EXPECT_EQ(d.Text(edt1), "b.mtg");
      d.Press(IDOK);
    });
    ASSERT_TRUE(GetOpenFileName(&o));
    EXPECT_TRUE(ids) << "the standard template has every control";
    EXPECT_FALSE(help) << "Help only with OFN_SHOWHELP";
    EXPECT_EQ(files, (std::vector<std::string>{"a.mtg", "b.mtg"}));
    EXPECT_EQ(folders, (std::vector<std::string>{"[sub]"}));
    EXPECT_NE(std::find(drives.begin(), drives.end(), "[-c-]"), drives.end());
    EXPECT_EQ(types, (std::vector<std::string>{"Meeting files (*.mtg)", "All files(*.*)"}));
    EXPECT_STREQ(o.lpstrFile, "C:\\b.mtg");
    // Offsets count from the start of C:\b.mtg: the name begins at 3, after the root, and the
    // extension at 5, after the dot.
    EXPECT_EQ(o.nFileOffset, 3);
    EXPECT_EQ(o.nFileExtension, 5);
    EXPECT_EQ(o.nFilterIndex, 2u);
    EXPECT_EQ(CommDlgExtendedError(), 0u);

    // A typed folder is entered; a typed pattern lists its files.
    o = Ofn(OFN_FILEMUSTEXIST);
    user::ScriptDialog("FileOpen", [&](user::DialogDriver& d) {
      // OK on a pattern or a folder only changes what is listed, and the dialog stays open. The
      // plain file name typed last is what ends it.
      d.SetText(edt1, "*.txt");
      d.Press(IDOK);
      EXPECT_EQ(Entries(d.Item(lst1)), std::vector<std::string>{"notes.txt"});
      d.SetText(edt1, "sub");
      d.Press(IDOK);
      EXPECT_EQ(Entries(d.Item(lst2)), std::vector<std::string>{"[..]"});
      d.SetText(edt1, "y.mtg");
      d.Press(IDOK);
    });
    ASSERT_TRUE(GetOpenFileName(&o));
    EXPECT_STREQ(o.lpstrFile, "C:\\sub\\y.mtg");

    // Cancel, and no script at all: no name and no error.
    o = Ofn(0);
    user::ScriptDialog("FileOpen", [](user::DialogDriver& d) { d.Press(IDCANCEL); });
    EXPECT_FALSE(GetOpenFileName(&o));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    // The script was used up by the call before, so this one finds none and ends like a cancel.
    EXPECT_FALSE(GetOpenFileName(&o));
  });
}

TEST_F(FileDialogTest, WithoutAnInitialFolderItStartsInTheTasksCurrentFolder) {
  kernel::RunAsTask([&] {
    // Drives count from 0 for A:, so 2 is C:.
    ASSERT_EQ(kernel::DosSetDrive(2), 0);
    ASSERT_EQ(kernel::DosChdir("C:\\sub"), 0);
    OPENFILENAME o = Ofn(OFN_HIDEREADONLY);
    o.lpstrInitialDir = nullptr;
    std::string folder;
    std::vector<std::string> files;
    user::ScriptDialog("FileOpen", [&](user::DialogDriver& d) {
      folder = d.Text(stc1);
      files = Entries(d.Item(lst1));
      d.Press(IDCANCEL);
    });
    EXPECT_FALSE(GetOpenFileName(&o));
    EXPECT_EQ(folder, "C:\\sub\\");
    EXPECT_EQ(files, (std::vector<std::string>{"x.mtg", "y.mtg"}));
  });
}

// The notebook's Open hook: Merge (174) marks the custom data and posts OK.
UINT MergeHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The hook is a plain function with no room for captures, so it keeps its log and the record's
  // address in the task's state, one slot for each type. The test reads the same log after the
  // dialog.
  auto& seen = kernel::TaskState<std::vector<std::string>>();
  if (msg == WM_INITDIALOG) {
    // WM_INITDIALOG brings the record in lParam. Later messages do not, which is why its address
    // is stored here.
    seen.push_back(reinterpret_cast<OPENFILENAME*>(lParam)->lCustData == 0 ? "init" : "init?");
    kernel::TaskState<OPENFILENAME*>() = reinterpret_cast<OPENFILENAME*>(lParam);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wParam) == 174) {
    kernel::TaskState<OPENFILENAME*>()->lCustData = 174;
    // Posted, not sent: the hook returns before OK is handled, and the script has to pump messages
    // for the dialog to end.
    PostMessage(hDlg, WM_COMMAND, IDOK, 0);
    seen.push_back("merge");
    return TRUE;
  }
  // FALSE leaves the message to the dialog's own handling.
  return FALSE;
}

// A program's template has to carry the control ids the dialog works with, the same ones the
// standard template is checked for. Button 174 is the extra one, and only the hook knows it.
constexpr user::DialogItemTemplate kOpenItems[] = {
    {"STATIC", "File &Name:", stc3, SS_LEFT, 6, 6, 76, 9},
    {"EDIT", "", edt1, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 6, 16, 90, 12},
    {"LISTBOX", "", lst1, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER, 6, 32, 90, 68},
    {"STATIC", "", stc1, SS_LEFT | SS_NOPREFIX, 110, 18, 92, 9},
    {"LISTBOX", "", lst2, LBS_NOTIFY | WS_VSCROLL | WS_BORDER, 110, 32, 92, 68},
    {"STATIC", "List Files of &Type:", stc2, SS_LEFT, 6, 104, 90, 9},
    {"COMBOBOX", "", cmb1, CBS_DROPDOWNLIST, 6, 114, 90, 36},
    {"STATIC", "Dri&ves:", stc4, SS_LEFT, 110, 104, 92, 9},
    {"COMBOBOX", "", cmb2, CBS_DROPDOWNLIST | CBS_SORT, 110, 114, 92, 68},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 208, 6, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, WS_TABSTOP, 208, 24, 50, 14},
    {"BUTTON", "&Help", psh15, WS_TABSTOP, 208, 46, 50, 14},
    {"BUTTON", "&Read Only", chx1, BS_AUTOCHECKBOX, 208, 68, 50, 12},
    {"BUTTON", "&Merge", 174, WS_TABSTOP, 208, 90, 50, 14},
};
const user::DialogTemplate kProgramOpen{DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 36, 24, 264, 134, "Open", kOpenItems};
// Ties number 1019 to the template; 1020 is not in the table, which the missing template case
// relies on.
const user::DialogResource kProgramTemplates[] = {{1019, nullptr, &kProgramOpen}};

TEST_F(FileDialogTest, TheHookAndAProgramTemplateWithItsOwnButton) {
  kernel::RunAsTask([&] {
    // A made-up handle: it only has to be the same in the table's registration and in the record.
    const HINSTANCE inst = HandleFrom<HINSTANCE>(std::uintptr_t{0x7171});
    user::RegisterDialogTable(inst, kProgramTemplates);
    OPENFILENAME o = Ofn(OFN_FILEMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_SHOWHELP | OFN_HIDEREADONLY);
    o.hInstance = inst;
    o.lpTemplateName = MAKEINTRESOURCE(1019);
    o.lpfnHook = &MergeHook;
    o.lpstrTitle = "Open";
    user::ScriptDialog(MAKEINTRESOURCE(1019), [](user::DialogDriver& d) {
      d.SetText(edt1, "a.mtg");
      d.Press(174);
      // Lets the OK that the hook posted arrive.
      d.Pump();
    });
    ASSERT_TRUE(GetOpenFileName(&o));
    EXPECT_STREQ(o.lpstrFile, "C:\\a.mtg");
    EXPECT_EQ(o.lCustData, 174);
    EXPECT_EQ(kernel::TaskState<std::vector<std::string>>(), (std::vector<std::string>{"init", "merge"}));

    o.lpTemplateName = MAKEINTRESOURCE(1020);
    EXPECT_FALSE(GetOpenFileName(&o));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_FINDRESFAILURE) << "a missing template";
    o.lStructSize = 10;
    // The template number is still the missing 1020, so this error also shows that the size is
    // checked first.
    EXPECT_FALSE(GetOpenFileName(&o));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  });
}

TEST_F(FileDialogTest, TheFlagsCheckTheNameBeforeTheDialogEnds) {
  kernel::RunAsTask([&] {
    std::vector<std::string> boxes;
    // Captured by reference, so a script can change the reply while its dialog is still open.
    int answer = IDOK;
    user::SetMessageBoxScript([&](std::string_view text, std::string_view, UINT) {
      boxes.emplace_back(text);
      return answer;
    });
    // Open: a missing file keeps the dialog up.
    OPENFILENAME o = Ofn(OFN_FILEMUSTEXIST);
    user::ScriptDialog("FileOpen", [](user::DialogDriver& d) {
      d.SetText(edt1, "nosuch.mtg");
      d.Press(IDOK);
      EXPECT_TRUE(d.Open());
      d.SetText(edt1, "a.mtg");
      d.Press(IDOK);
    });
    ASSERT_TRUE(GetOpenFileName(&o));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("File not found"), std::string::npos);

    // Save: the folder must exist; an existing file is replaced only on Yes;
    // the default extension is added.
    boxes.clear();
    o = Ofn(OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT);
    o.lpstrDefExt = "MTG";
    // Three boxes come up: the missing folder, the existing file answered No, and the same file
    // answered Yes. Only the last lets the dialog end.
    user::ScriptDialog("FileSave", [&](user::DialogDriver& d) {
      d.SetText(edt1, "C:\\NOWHERE\\x.mtg");
      d.Press(IDOK);
      answer = IDNO;
      d.SetText(edt1, "a.mtg");
      d.Press(IDOK);
      EXPECT_TRUE(d.Open()) << "No keeps the old file";
      answer = IDYES;
      d.Press(IDOK);
    });
    ASSERT_TRUE(GetSaveFileName(&o));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[0].find("Path does not exist"), std::string::npos);
    EXPECT_NE(boxes[1].find("already exists"), std::string::npos);
    EXPECT_STREQ(o.lpstrFile, "C:\\a.mtg");
    // mtg and the default MTG count as the same extension, so case makes no difference.
    EXPECT_EQ(o.Flags & OFN_EXTENSIONDIFFERENT, 0u);

    user::ScriptDialog("FileSave", [](user::DialogDriver& d) {
      // No extension is typed, so the default is added just as the record spells it. No such file
      // exists, so nothing is asked.
      d.SetText(edt1, "minutes");
      d.Press(IDOK);
    });
    ASSERT_TRUE(GetSaveFileName(&o));
    EXPECT_STREQ(o.lpstrFile, "C:\\minutes.MTG");

    // An answer that does not fit the buffer is an error, with the size needed.
    o = Ofn(0);
    o.nMaxFile = 6;
    user::ScriptDialog("FileOpen", [](user::DialogDriver& d) {
      d.SetText(edt1, "a.mtg");
      d.Press(IDOK);
    });
    EXPECT_FALSE(GetOpenFileName(&o));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    // On this error the first two bytes of the buffer hold the size needed instead of a name:
    // C:\a.mtg is 8 characters, and its NUL makes 9.
    WORD need = 0;
    std::memcpy(&need, o.lpstrFile, sizeof need);
    EXPECT_EQ(need, 9);
    user::SetMessageBoxScript(nullptr);
  });
}

TEST_F(FileDialogTest, SeveralFilesComeAsTheFolderAndTheirNames) {
  kernel::RunAsTask([&] {
    OPENFILENAME o = Ofn(OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST);
    o.lpstrInitialDir = "C:\\SUB";
    user::ScriptDialog("FileOpenMulti", [](user::DialogDriver& d) {
      EXPECT_NE(GetWindowLong(d.Item(lst1), GWL_STYLE) & LBS_EXTENDEDSEL, 0);
      SendMessage(d.Item(lst1), LB_SETSEL, TRUE, 0);
      SendMessage(d.Item(lst1), LB_SETSEL, TRUE, 1);
      // LB_SETSEL sends no notification to the dialog, so the script sends the selection change
      // itself; without it the name field would not be filled.
      SendMessage(d.Dialog(), WM_COMMAND, lst1, MAKELPARAM(0, LBN_SELCHANGE));
      EXPECT_EQ(d.Text(edt1), "x.mtg y.mtg");
      d.Press(IDOK);
    });
    ASSERT_TRUE(GetOpenFileName(&o));
    EXPECT_STREQ(o.lpstrFile, "C:\\SUB x.mtg y.mtg");
    // C:\SUB takes 6 characters and the space one more, so the first name starts at 7.
    EXPECT_EQ(o.nFileOffset, 7);
  });
}

}  // namespace
