// File comparison and version information: DOS time stamps, version
// resources of resource-only DLLs that Debian's mingw binutils build at
// test time and of the suite's own libraries, the formatted date, the VER
// check, the version list's rows and the list box subclass.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/kernel/dosfile.h"
#include "platform/user/controls.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "setup/toolkit/compare_impl.h"
#include "setup/toolkit/res/zstbasic_res.h"
#include "tests/setup/toolkit/toolkit_fixture.h"

namespace {

namespace fs = std::filesystem;
using zsttest::ToolkitTest;

// A DOS date packs the years since 1980, the month and the day: 15 March 1994 is 14 * 512 + 3 * 32
// + 15 = 7279.
constexpr WORD Date(int y, int m, int d) { return static_cast<WORD>((y - 1980) * 512 + m * 32 + d); }
// DOS times count in steps of two seconds, so an odd second is lost: 10:20:30 gives 21135 and
// 10:20:32 gives 21136.
constexpr WORD Time(int h, int m, int s) { return static_cast<WORD>(h * 2048 + m * 32 + s / 2); }

// Dll runs both programs, so a test that calls it asks here first and skips if either cannot be
// executed.
bool HaveMingw() {
  return access("/usr/bin/i686-w64-mingw32-windres", X_OK) == 0 && access("/usr/bin/i686-w64-mingw32-ld", X_OK) == 0;
}

// The values are pasted into the resource script as text and so follow its syntax, with commas
// between the parts of a version. A test names only the fields in which its library differs from
// the defaults.
struct Version {
  const char* file = "1,0,0,0";
  const char* product = "1,0,0,0";
  const char* os = "0x10001";
  const char* type = "2";
  const char* subtype = "0";
  const char* flags = "0";
  bool strings = true;
};

class CompareTest : public ToolkitTest {
 protected:
  // The asserts need a function that returns void, and a failed one leaves only Stamp, not the
  // test that called it.
  void Stamp(const std::string& dosPath, WORD date, WORD time) {
    const int h = kernel::DosOpen(dosPath, kernel::DOS_READWRITE);
    ASSERT_GE(h, 0) << dosPath;
    EXPECT_EQ(kernel::DosSetFileTime(h, date, time), 0);
    EXPECT_EQ(kernel::DosClose(h), 0);
  }
  // A file on C: with a DOS date and time.
  std::string File(const std::string& name, WORD date, WORD time) {
    PutC(name, "data of " + name);
    const std::string dos = "C:\\" + name;
    // Comes after the content is written, because writing would set the modification time anew.
    Stamp(dos, date, time);
    return dos;
  }
  // A resource-only DLL on C: with that version block.
  std::string Dll(const std::string& name, const Version& v) {
    const std::string rc = Path(name + ".rc"), obj = Path(name + ".o");
    std::string text = std::string("1 VERSIONINFO\nFILEVERSION ") + v.file + "\nPRODUCTVERSION " + v.product +
                       "\nFILEFLAGSMASK 0x3F\nFILEFLAGS " + v.flags + "\nFILEOS " + v.os + "\nFILETYPE " + v.type +
                       "\nFILESUBTYPE " + v.subtype + "\nBEGIN\n";
    // The block name is the language and code page in hex: 040904E4 is 0x409 and 1252, the pair
    // that Translation names below. The other block, 040704B0, does not match that pair, so a
    // lookup by the translation finds no strings, which the version list test relies on.
    if (v.strings) {
      text += "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904E4\"\n    BEGIN\n"
              "      VALUE \"CompanyName\", \"Example Tools\"\n      VALUE \"ProductName\", \"Sample\"\n"
              "    END\n  END\n";
    } else {
      text += "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040704B0\"\n    BEGIN\n"
              "      VALUE \"CompanyName\", \"Beispiel\"\n    END\n  END\n";
    }
    text += "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1252\n  END\nEND\n";
    Put(name + ".rc", text);
    // The object is linked without libraries and with entry point 0, since the DLL holds nothing
    // but resources. The linker runs only if the resource compiler succeeded.
    const std::string cmd = "i686-w64-mingw32-windres --preprocessor=cpp -i '" + rc + "' -o '" + obj +
                            "' && i686-w64-mingw32-ld --dll -nostdlib --entry 0 -o '" + Path("c/" + name) + "' '" + obj + "'";
    // EXPECT rather than ASSERT, because a function that returns a string cannot use the fatal
    // form.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return "C:\\" + name;
  }
};

TEST_F(CompareTest, TimeStampsTwoSecondsApartBothWays) {
  const std::string a = File("A.DAT", Date(1994, 3, 15), Time(10, 20, 30));
  // Two seconds is the smallest difference a DOS time can hold, so this pair differs by a single
  // unit.
  const std::string b = File("B.DAT", Date(1994, 3, 15), Time(10, 20, 32));
  const std::string c = File("C.DAT", Date(1994, 3, 15), Time(10, 20, 30));
  EXPECT_EQ(COMPAREFILETIMESTAMPS(a.c_str(), b.c_str()), 3) << "the second is newer";
  EXPECT_EQ(COMPAREFILETIMESTAMPS(b.c_str(), a.c_str()), 2);
  EXPECT_EQ(COMPAREFILETIMESTAMPS(a.c_str(), c.c_str()), 4);
  // The results seen here are 0 when the first file is missing, 1 when the second is, 2 when the
  // first is newer, 3 when the second is newer and 4 when they are the same.
  EXPECT_EQ(COMPAREFILETIMESTAMPS("C:\\NONE.DAT", a.c_str()), 0);
  EXPECT_EQ(COMPAREFILETIMESTAMPS(a.c_str(), "C:\\NONE.DAT"), 1);
  // The time of day is earlier than that of B.DAT, so comparing the times before the dates would
  // give the opposite answer.
  const std::string later = File("D.DAT", Date(1994, 3, 16), Time(0, 0, 0));
  EXPECT_EQ(COMPAREFILETIMESTAMPS(b.c_str(), later.c_str()), 3) << "the date first";
}

// The exception is bound to the file name and to the order. The same two dates give 3 when the
// second file has another name, and 2 when the newer driver comes first.
TEST_F(CompareTest, TheOldBtrieveDriverCountsAsTheSame) {
  const std::string old = File("NEW/WBTRCALL.DLL", Date(1990, 8, 28), Time(12, 0, 0));
  const std::string mine = File("APP/WBTRCALL.DLL", Date(1993, 10, 13), Time(9, 0, 0));
  const std::string other = File("APP/OTHER.DLL", Date(1993, 10, 13), Time(9, 0, 0));
  EXPECT_EQ(COMPAREFILETIMESTAMPS(old.c_str(), mine.c_str()), 4);
  EXPECT_EQ(COMPAREFILETIMESTAMPS(old.c_str(), other.c_str()), 3);
  EXPECT_EQ(COMPAREFILETIMESTAMPS(mine.c_str(), old.c_str()), 2);
}

// The first argument is the file about to be installed, the second the one already there. Only an
// existing file that is newer is a finding; an older or missing one gives 0.
TEST_F(CompareTest, WithoutVersionBlocksTheDatesDecide) {
  const std::string fresh = File("NEW.DAT", Date(1994, 3, 15), Time(10, 0, 0));
  const std::string existing = File("OLD.DAT", Date(1994, 3, 16), Time(10, 0, 0));
  EXPECT_EQ(COMPAREVERINFO(fresh.c_str(), existing.c_str()), zst::kDateExistingNewer);
  EXPECT_EQ(COMPAREVERINFO(existing.c_str(), fresh.c_str()), 0u);
  EXPECT_EQ(COMPAREVERINFO(fresh.c_str(), "C:\\NONE.DAT"), 0u) << "nothing to compare with";
}

TEST_F(CompareTest, VersionBlocksDecideWhenBothHaveThem) {
  if (!HaveMingw()) GTEST_SKIP() << "binutils-mingw-w64-i686 is not installed";
  const std::string base = Dll("BASE.DLL", {});
  const std::string newerFile = Dll("NEWFILE.DLL", {.file = "2,0,0,0"});
  const std::string newerProduct = Dll("NEWPROD.DLL", {.product = "1,5,0,0"});
  const std::string otherSystem = Dll("WIN32.DLL", {.os = "0x40004"});
  fs::create_directories(Path("c/SYS"));
  // The same bytes as NEWPROD.DLL, which counts as newer than BASE.DLL in the table below. Under
  // this path and name they yield no finding, so the result hangs on the name and not on the
  // content.
  fs::copy_file(Path("c/NEWPROD.DLL"), Path("c/SYS/CTL3D.DLL"));
  const std::string text = File("TEXT.DLL", Date(1994, 1, 1), Time(0, 0, 0));
  struct Case {
    std::string fresh, existing;
    DWORD findings;
  };
  // File and product version count separately: NEWPROD.DLL has the file version of BASE.DLL and is
  // still newer by its product version, 1.5 against 1.0. A missing version block is a finding only
  // on the side of the new file.
  const Case cases[] = {
      {base, newerFile, zst::kVerExistingNewer},
      {newerFile, base, 0},
      {base, newerProduct, zst::kVerExistingNewer},
      {base, "C:\\SYS\\CTL3D.DLL", 0},
      {base, otherSystem, zst::kVerOtherSystem},
      {text, base, zst::kVerNewHasNone},
      {base, text, 0},
      {base, base, 0},
      {MD_PORTDRV_FILE, MD_PORTDRV_FILE, 0},
      {text, MD_PORTDRV_FILE, zst::kVerNewHasNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(COMPAREVERINFO(c.fresh.c_str(), c.existing.c_str()), c.findings) << c.fresh << " over " << c.existing;
  }
  // Findings are bits and add up: a newer version and another system in one file set both.
  const std::string both = Dll("BOTH.DLL", {.file = "3,0,0,0", .os = "0x40004"});
  EXPECT_EQ(COMPAREVERINFO(base.c_str(), both.c_str()), zst::kVerExistingNewer | zst::kVerOtherSystem);
  // The old text shows that the call overwrites the buffer. A file without a version block also
  // counts as success, but must leave an empty string instead of the previous result.
  char buf[256] = "stale";
  EXPECT_EQ(GETFILEVERSION(newerFile.c_str(), buf), 1);
  EXPECT_STREQ(buf, "2.0.0.0");
  EXPECT_EQ(GETFILEVERSION(MD_PORTDRV_FILE, buf), 1);
  EXPECT_STREQ(buf, "1.6.0.0");
  EXPECT_EQ(GETFILEVERSION(text.c_str(), buf), 1);
  EXPECT_STREQ(buf, "") << "no version information";
}

TEST_F(CompareTest, FormattedDatesUseTheTwelveHourClock) {
  char buf[256] = {};
  struct Case {
    WORD date, time;
    const char* text;
  };
  // Hours 0 and 12 both print as 12, told apart by a and p, and 23 prints as 11. The day has no
  // leading zero, while minutes and seconds do. The seconds are even because the file stamp cannot
  // keep odd ones.
  const Case cases[] = {
      {Date(1994, 3, 15), Time(12, 30, 8), "Mar 15, 1994 at 12:30:08p"},
      {Date(1994, 3, 15), Time(0, 5, 0), "Mar 15, 1994 at 12:05:00a"},
      {Date(1993, 9, 9), Time(23, 59, 58), "Sept 9, 1993 at 11:59:58p"},
      {Date(2026, 12, 1), Time(11, 0, 2), "Dec 1, 2026 at 11:00:02a"},
  };
  for (const Case& c : cases) {
    const std::string f = File("DATED.DAT", c.date, c.time);
    EXPECT_STREQ(GETFORMATDATEOFFILE(f.c_str(), buf), c.text);
  }
  // A missing file gives a null pointer, not an empty text.
  EXPECT_EQ(GETFORMATDATEOFFILE("C:\\NONE.DAT", buf), nullptr);
}

TEST_F(CompareTest, TheVerCheckNeedsTheLoadedLibrary) {
  EXPECT_TRUE(zst::VersionRowsInFull()) << "our VER has no version block of its own";
  // Checked between the two calls, so that the single box counted below must come from the failing
  // one.
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(zst::VersionRowsInFull("NOSUCHVER"));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "WARNING: VER.DLL has not been loaded into memory.");
}

TEST_F(CompareTest, TheVersionListsRows) {
  if (!HaveMingw()) GTEST_SKIP() << "binutils-mingw-w64-i686 is not installed";
  // Flags 0x0A are 0x02, pre-release, and 0x08, private build. Each name is written with a blank
  // after it, hence the blank at the end of the row.
  const std::string dll = Dll("ROWS.DLL", {.file = "3,10,0,61", .product = "3,10,0,103", .flags = "0x0A"});
  const std::vector<std::string> rows = zst::VersionRows(dll.c_str(), true);
  ASSERT_EQ(rows.size(), 18u);
  EXPECT_EQ(rows[0], "File version:\t3.10.0.61");
  EXPECT_EQ(rows[1], "Product version:\t3.10.0.103");
  EXPECT_EQ(rows[2], "File flags:\tPre-release Private ");
  EXPECT_EQ(rows[3], "Operating sys:\tWindows 3.0 or later under DOS");
  EXPECT_EQ(rows[4], "File type:\tDynamic-link library");
  EXPECT_EQ(rows[5], "Language:\tU.S. English");
  // The script defines only the company and product names; a string that is absent still gets its
  // row, with Unknown as its value.
  EXPECT_EQ(rows[6], "Comments:\tUnknown");
  EXPECT_EQ(rows[7], "Company:\tExample Tools");
  EXPECT_EQ(rows[15], "Product name:\tSample");
  // The short form stops after the file type, so the rows with index 3 and 4 can still be read
  // from it further down.
  EXPECT_EQ(zst::VersionRows(dll.c_str(), false).size(), 5u);

  const std::string german = Dll("OTHER.DLL", {.type = "3", .subtype = "4", .strings = false});
  const std::vector<std::string> other = zst::VersionRows(german.c_str(), true);
  ASSERT_EQ(other.size(), 18u);
  EXPECT_EQ(other[2], "File flags:\tNo flags");
  EXPECT_EQ(other[4], "File type:\tDevice driver (Display)");
  // Starts behind the language row, which comes from the translation and not from the strings. The
  // part from the tab on is compared, because the labels differ.
  for (std::size_t i = 6; i < 18; ++i) EXPECT_EQ(other[i].substr(other[i].find('\t')), "\tUnknown") << other[i];
  // Values without a name of their own: the system becomes Unknown, and the subtype of a virtual
  // device is printed as its number.
  const std::string vxd = Dll("VXD.DLL", {.os = "0x77", .type = "5", .subtype = "1234"});
  EXPECT_EQ(zst::VersionRows(vxd.c_str(), false)[3], "Operating sys:\tUnknown");
  EXPECT_EQ(zst::VersionRows(vxd.c_str(), false)[4], "File type:\tVirtual device (1234)");
  const std::string text = File("TEXT.DAT", Date(1994, 1, 1), Time(0, 0, 0));
  EXPECT_EQ(zst::VersionRows(text.c_str(), true), std::vector<std::string>{"File does not contain Version Information"});
}

// The subclass has to pass messages on to the list box, which adding and counting a row shows, and
// also report a scroll to the parent.
TEST_F(ToolkitTest, TheListBoxSubclassTellsItsParentOfScrolling) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "ZstListParent";
  (void)RegisterClass(&wc);
  const HWND parent = CreateWindow("ZstListParent", "", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
  const HWND list = CreateWindow("LISTBOX", "", WS_CHILD | WS_VSCROLL, 0, 0, 100, 100, parent,
                                 reinterpret_cast<HMENU>(std::uintptr_t{101}), nullptr, nullptr);
  ASSERT_TRUE(zst::SubclassVersionList(list));
  EXPECT_EQ(SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("row")), 0) << "the list box's own procedure";
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 1);
  (void)SendMessage(list, WM_VSCROLL, 1, 0);
  MSG m{};
  // PeekMessage finds the notice in the parent's queue. It is packed in the 16-bit manner: the
  // control's id in wParam, the low word of the list's handle and the code 1 in lParam.
  ASSERT_TRUE(PeekMessage(&m, parent, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(m.wParam, 101u);
  EXPECT_EQ(HIWORD(m.lParam), 1);
  EXPECT_EQ(LOWORD(m.lParam), static_cast<WORD>(reinterpret_cast<std::uintptr_t>(list)));
  // Filled with a file's rows, the earlier content gone.
  ASSERT_TRUE(zst::FillVersionList(list, MD_PORTDRV_FILE));
  // 18 and not 19: the row added above is gone, and the list shows the full form of the rows.
  ASSERT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 18);
  char row[128] = {};
  (void)SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row));
  EXPECT_STREQ(row, "File version:\t1.6.0.0");
  EXPECT_TRUE(DestroyWindow(parent));
}

}  // namespace
