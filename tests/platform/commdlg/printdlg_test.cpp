// The print and print-setup dialogs driven by scripts: the printers WIN.INI
// names, the range, copies and collation a print answers, the checks of
// its fields, the setup dialog run from Print, and the blocks and DC that
// come back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "tests/common/tempdir.h"

namespace {

// Owned copies of the strings in a DEVNAMES block, so a test can still compare them once the block
// is unlocked or freed.
struct Names {
  std::string driver, device, port;
  WORD isDefault;
};

// The offsets in a DEVNAMES count from the start of the block, so the strings are found from p and
// not from the copied header. They are copied before the unlock, and the block stays the caller's
// to free. A handle that can't be locked gives empty names, which fails a comparison instead of
// reading through a null pointer.
Names NamesOf(HGLOBAL block) {
  const auto* p = static_cast<const char*>(GlobalLock(block));
  if (p == nullptr) return {};
  DEVNAMES dn;
  std::memcpy(&dn, p, sizeof dn);
  Names n{p + dn.wDriverOffset, p + dn.wDeviceOffset, p + dn.wOutputOffset, dn.wDefault};
  GlobalUnlock(block);
  return n;
}

std::vector<std::string> Entries(HWND combo) {
  std::vector<std::string> out;
  const auto n = SendMessage(combo, CB_GETCOUNT, 0, 0);
  // n is signed, so a CB_ERR answer (-1) leaves the list empty.
  for (LRESULT i = 0; i < n; ++i) {
    // CB_GETLBTEXT is told no buffer size: an entry, with the port's folder in it, must fit in 299
    // characters and a NUL.
    char buf[300] = {};
    SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    out.push_back(buf);
  }
  return out;
}

// WIN.INI in a Windows folder of its own, with two printers of [devices]
// and the second one the default.
class PrintDialogTest : public ::testing::Test {
 protected:
  // Both printers share one port, the lab folder. A [devices] value is "driver,port" under the
  // device's name, while the default in [windows] is "device,driver,port". The setup test expects
  // its list in the order written here, Lab before Hall.
  void SetUp() override {
    std::filesystem::create_directories(sheets_.path() / "lab");
    ASSERT_TRUE(WriteProfileString("devices", "Lab Printer", ("LABDRV," + Lab()).c_str()));
    ASSERT_TRUE(WriteProfileString("devices", "Hall Printer", ("HALLDRV," + Lab()).c_str()));
    ASSERT_TRUE(WriteProfileString("windows", "device", ("Hall Printer,HALLDRV," + Lab()).c_str()));
  }
  std::string Lab() const { return (sheets_.path() / "lab").string(); }

  PRINTDLG Record(DWORD flags) const {
    PRINTDLG pd;
    pd.lStructSize = kPrintDlgRecordSize;  // as a program stores it
    pd.Flags = flags;
    pd.nMinPage = 1;
    pd.nMaxPage = 5;
    pd.nFromPage = 1;
    pd.nToPage = 1;
    pd.nCopies = 1;
    return pd;
  }

  // Members are built in this order: windir_ takes the path of windows_, so it must stay below it.
  mdtest::TempDir windows_{"md_printwin"};
  mdtest::EnvVar windir_{"MDWINDIR", windows_.path().c_str()};
  mdtest::TempDir sheets_{"md_prints"};
};

TEST_F(PrintDialogTest, APrintAnswersItsRangeCopiesAndTheDefaultPrintersDC) {
  kernel::RunAsTask([&] {
    PRINTDLG pd = Record(PD_PAGENUMS | PD_COLLATE | PD_RETURNDC | PD_SHOWHELP);
    pd.nFromPage = 2;
    pd.nToPage = 3;
    std::string printer, from;
    bool pages = false, collate = false, help = false;
    // The script is registered first and runs inside the PrintDlg call below. It reads the fields
    // before changing them and keeps the answers in locals, which are checked after the dialog has
    // closed.
    user::ScriptDialog("PrintDlg", [&](user::DialogDriver& d) {
      printer = d.Text(stc1);
      from = d.Text(edt1);
      pages = IsDlgButtonChecked(d.Dialog(), rad3) != 0;
      collate = IsDlgButtonChecked(d.Dialog(), chx2) != 0;
      help = IsWindowVisible(d.Item(psh15)) != FALSE;
      // Only the end page is edited, so 2-3 becomes 2-4, still within the record's pages 1 to 5.
      d.SetText(edt2, "4");
      d.SetText(edt3, "3");
      d.Check(chx2, 0);
      d.Press(IDOK);
    });
    ASSERT_TRUE(PrintDlg(&pd)) << CommDlgExtendedError();
    EXPECT_EQ(printer, "Default Printer (Hall Printer on " + Lab() + ")");
    EXPECT_EQ(from, "2");
    EXPECT_TRUE(pages);
    EXPECT_TRUE(collate);
    EXPECT_TRUE(help);
    EXPECT_EQ(pd.nFromPage, 2);
    EXPECT_EQ(pd.nToPage, 4);
    EXPECT_EQ(pd.nCopies, 3);
    // Comparing the whole mask also proves that PD_COLLATE, set on the way in, was cleared by the
    // unchecked box.
    EXPECT_EQ(pd.Flags & (PD_PAGENUMS | PD_SELECTION | PD_COLLATE), PD_PAGENUMS);
    const Names n = NamesOf(pd.hDevNames);
    EXPECT_EQ(n.device, "Hall Printer");
    EXPECT_EQ(n.driver, "HALLDRV");
    EXPECT_EQ(n.port, Lab());
    EXPECT_EQ(n.isDefault, DN_DEFAULTPRN);
    const auto* dm = static_cast<const DEVMODE*>(GlobalLock(pd.hDevMode));
    ASSERT_NE(dm, nullptr);
    EXPECT_STREQ(dm->dmDeviceName, "Hall Printer");
    GlobalUnlock(pd.hDevMode);

    // The DC prints on that printer: its sheet lands in the port's folder.
    ASSERT_NE(pd.hDC, nullptr);
    DOCINFO doc;
    doc.lpszDocName = "range";
    ASSERT_GT(StartDoc(pd.hDC, &doc), 0);
    ASSERT_GT(StartPage(pd.hDC), 0);
    ASSERT_GT(EndPage(pd.hDC), 0);
    ASSERT_GT(EndDoc(pd.hDC), 0);
    // The file is named after the document and its page: "range" and page 1.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(Lab()) / "range-1.png"));
    DeleteDC(pd.hDC);
    GlobalFree(pd.hDevNames);
    GlobalFree(pd.hDevMode);
  });
}

TEST_F(PrintDialogTest, FieldsThatHoldNoAllowedNumberKeepTheDialogOpen) {
  kernel::RunAsTask([&] {
    std::vector<std::string> boxes;
    // Counts the complaints and answers them with OK. It refers to the local boxes, so it is taken
    // out again before this lambda ends.
    user::SetMessageBoxScript([&](std::string_view text, std::string_view, UINT) {
      boxes.emplace_back(text);
      return IDOK;
    });
    // With pages 1 to 5 allowed, 0 and 6 are out of range, 3-2 runs backwards, and "abc", "x" and
    // 0 copies are no usable numbers. An empty end page passes, and so does the single page 5-5.
    const struct {
      const char *from, *to, *copies;
      bool accepted;
    } cases[] = {
        {"abc", "2", "1", false}, {"0", "2", "1", false}, {"2", "6", "1", false}, {"3", "2", "1", false},
        {"1", "5", "0", false},   {"1", "5", "x", false}, {"1", "", "1", true},   {"5", "5", "9999", true},
    };
    for (const auto& c : cases) {
      PRINTDLG pd = Record(PD_PAGENUMS);
      boxes.clear();
      bool open = false;
      user::ScriptDialog("PrintDlg", [&](user::DialogDriver& d) {
        d.SetText(edt1, c.from);
        d.SetText(edt2, c.to);
        d.SetText(edt3, c.copies);
        d.Press(IDOK);
        // A refused OK leaves the dialog up, and Cancel must then end it or PrintDlg would not
        // return. Cancel adds no message, so a refused case counts exactly one box.
        open = d.Open();
        if (open) d.Press(IDCANCEL);
      });
      EXPECT_EQ(PrintDlg(&pd) != FALSE, c.accepted) << c.from << "-" << c.to << " x" << c.copies;
      EXPECT_EQ(open, !c.accepted);
      EXPECT_EQ(boxes.size(), c.accepted ? 0u : 1u);
      EXPECT_EQ(CommDlgExtendedError(), 0u) << "Cancel is no error";
      if (c.accepted) {
        GlobalFree(pd.hDevNames);
        GlobalFree(pd.hDevMode);
      }
    }
    user::SetMessageBoxScript(nullptr);
  });
}

TEST_F(PrintDialogTest, SetupChoosesASpecificPrinterThatTheNextPrintShows) {
  kernel::RunAsTask([&] {
    PRINTDLG pd = Record(PD_PRINTSETUP);
    std::vector<std::string> printers;
    std::string current;
    user::ScriptDialog("PrintSetupDlg", [&](user::DialogDriver& d) {
      printers = Entries(d.Item(cmb1));
      current = d.Text(stc1);
      d.Check(rad4);
      d.SelectString(cmb1, "Lab Printer");
      d.Press(IDOK);
    });
    ASSERT_TRUE(PrintDlg(&pd));
    // The platform's own printer comes first, then those of [devices] in the order SetUp wrote
    // them.
    EXPECT_EQ(printers, (std::vector<std::string>{std::string(gdi::kPagePrinter) + " on PRINTS", "Lab Printer on " + Lab(),
                                                  "Hall Printer on " + Lab()}));
    EXPECT_EQ(current, "(currently Hall Printer on " + Lab() + ")");
    Names n = NamesOf(pd.hDevNames);
    EXPECT_EQ(n.device, "Lab Printer");
    EXPECT_EQ(n.isDefault, 0);

    // The print dialog shows the record's printer; its Setup button runs
    // the setup dialog over the same choice, and the print keeps what
    // setup chose there.
    pd.Flags = PD_NOPAGENUMS;
    // The blocks from the first call stay in pd, and through them this call learns of the Lab
    // Printer.
    std::string before, after;
    user::ScriptDialog("PrintDlg", [&](user::DialogDriver& d) {
      before = d.Text(stc1);
      EXPECT_FALSE(IsWindowEnabled(d.Item(edt1))) << "PD_NOPAGENUMS";
      // The setup dialog runs to its end inside this press, so the text read next already shows
      // its choice. Its script is registered below, but still before PrintDlg starts.
      d.Press(psh1);
      after = d.Text(stc1);
      d.Press(IDOK);
    });
    user::ScriptDialog("PrintSetupDlg", [&](user::DialogDriver& d) {
      // Control ids belong to a template: rad3 means the default printer here, but the page range
      // in the print dialog.
      d.Check(rad3);
      d.Press(IDOK);
    });
    ASSERT_TRUE(PrintDlg(&pd));
    EXPECT_EQ(before, "Lab Printer on " + Lab());
    EXPECT_EQ(after, "Default Printer (Hall Printer on " + Lab() + ")");
    n = NamesOf(pd.hDevNames);
    EXPECT_EQ(n.device, "Hall Printer");
    EXPECT_EQ(n.isDefault, DN_DEFAULTPRN);
    GlobalFree(pd.hDevNames);
    GlobalFree(pd.hDevMode);
  });
}

TEST_F(PrintDialogTest, TheDefaultPrinterWithoutADialogAndTheRecordsErrors) {
  kernel::RunAsTask([&] {
    PRINTDLG pd = Record(PD_RETURNDEFAULT);
    ASSERT_TRUE(PrintDlg(&pd));
    EXPECT_EQ(NamesOf(pd.hDevNames).device, "Hall Printer");
    // The record still holds the blocks of the first call, and PD_RETURNDEFAULT demands empty
    // handles. The refused call leaves them to the test, which frees them below.
    EXPECT_FALSE(PrintDlg(&pd)) << "blocks given with PD_RETURNDEFAULT";
    EXPECT_EQ(CommDlgExtendedError(), PDERR_RETDEFFAILURE);
    GlobalFree(pd.hDevNames);
    GlobalFree(pd.hDevMode);

    // Without a default in WIN.INI, the platform's own printer is it.
    ASSERT_TRUE(WriteProfileString("windows", "device", nullptr));
    pd = Record(PD_RETURNDEFAULT);
    ASSERT_TRUE(PrintDlg(&pd));
    EXPECT_EQ(NamesOf(pd.hDevNames).device, gdi::kPagePrinter);
    GlobalFree(pd.hDevNames);
    GlobalFree(pd.hDevMode);

    pd = Record(PD_ENABLEPRINTTEMPLATE);
    pd.lpPrintTemplateName = "NOSUCH";
    EXPECT_FALSE(PrintDlg(&pd));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_FINDRESFAILURE);
    // The template name is still a bad one, so this error shows that the size is checked before
    // the template is looked for.
    pd.lStructSize = 40;
    EXPECT_FALSE(PrintDlg(&pd));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  });
}

}  // namespace
