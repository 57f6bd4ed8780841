// The drive table and the DOS rules the layer keeps itself (so they hold
// for root, as CI runs): read-only, hidden, write-protected drives, files
// in use by another process, dates, temporary names.
#include "platform/kernel/drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/dosfile.h"
#include "platform/kernel/lfile.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"
#include "tests/common/child.h"
#include "tests/common/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Maps three drives to folders inside the test's own folder: C: plain, A: removable and
// write-protected, D: with a set cluster size and free space. E: stays unmapped, for the tests
// that need a missing drive. The drive table outlives a test, so the former settings are put back
// afterwards.
class DriveTest : public mdtest::FolderTest {
 protected:
  DriveTest() : FolderTest("mddrives") {}
  void SetUp() override {
    // Saving comes before anything that can fail: TearDown runs even after a fatal failure in
    // SetUp and reads all four entries. E: is saved too, because one test maps it.
    for (char c : std::string("ACDE")) saved_.push_back(kernel::Drive(c));
    fs::create_directories(Path("c/WINDOWS/SYSTEM"));
    fs::create_directories(Path("a"));
    fs::create_directories(Path("d"));
    // Entries are parted by semicolons; within one, the folder comes first and its options follow
    // after commas.
    ASSERT_TRUE(kernel::SetDrives("C=" + Path("c") + ";A=" + Path("a") + ",removable,protected;D=" + Path("d") +
                                  ",cluster=512,free=1000000"));
  }
  void TearDown() override {
    // The index counts along with the letters, so this string must list the drives in the order
    // SetUp saved them.
    int i = 0;
    for (char c : std::string("ACDE")) kernel::SetDrive(c, saved_[static_cast<std::size_t>(i++)]);
  }
  std::vector<kernel::DriveSettings> saved_;
};

TEST_F(DriveTest, TheTableReadsItsEntries) {
  // GetDriveType counts drives from 0 for A:, so 2 is C: and 4 is E:. The kernel functions below
  // take the letter instead, in either case.
  EXPECT_EQ(GetDriveType(0), DRIVE_REMOVABLE);
  EXPECT_EQ(GetDriveType(2), DRIVE_FIXED);
  EXPECT_EQ(GetDriveType(4), 0u) << "E: is not mapped";
  EXPECT_EQ(kernel::Drive('d').clusterBytes, 512u);
  EXPECT_EQ(kernel::DriveFreeBytes('D'), 1000000u);
  EXPECT_GT(*kernel::DriveFreeBytes('C'), 0u) << "the file system's own figure";
  // The first two tables name a usable drive before the bad option, so E: would show up as mapped
  // if entries were applied before the whole table had been read.
  EXPECT_FALSE(kernel::SetDrives("E=/x,sideways")) << "an unknown word";
  EXPECT_FALSE(kernel::SetDrives("E=/x,cluster=0"));
  EXPECT_FALSE(kernel::SetDrives("1=/x"));
  EXPECT_EQ(GetDriveType(4), 0u) << "a table that does not read changes nothing";
}

// 5497558138880 is 5 * 2^40, whose low 32 bits are all zero: cut to 32 bits, five terabytes would
// read as a full disk. Cap32 stops at 0x7FFFFFFF, which also stays positive for a caller that
// keeps it in a signed 32-bit number.
TEST_F(DriveTest, FiveTerabytesFreeReadsAsTheLargest32BitFigure) {
  ASSERT_TRUE(kernel::SetDrives("E=" + Path("d") + ",free=5497558138880"));
  EXPECT_EQ(kernel::DriveFreeBytes('E'), 5497558138880u);
  EXPECT_EQ(kernel::Cap32(*kernel::DriveFreeBytes('E')), 0x7FFFFFFFu);
  EXPECT_EQ(kernel::Cap32(0x100000005ull), 0x7FFFFFFFu) << "not the wrapped 5";
  EXPECT_EQ(kernel::Cap32(12345), 12345u);
}

TEST_F(DriveTest, FoldersInsideAMappedDriveAreDrivePaths) {
  // The variable holds a host path. As it lies inside the folder mapped to C:, both functions must
  // turn it into a drive path.
  mdtest::EnvVar win("MDWINDIR", Path("c/WINDOWS").c_str());
  char buf[260];
  GetWindowsDirectory(buf, sizeof buf);
  EXPECT_STREQ(buf, "C:\\WINDOWS");
  GetSystemDirectory(buf, sizeof buf);
  EXPECT_STREQ(buf, "C:\\WINDOWS\\SYSTEM");
  EXPECT_EQ(kernel::DrivePathOf(Path("c")), "C:\\");
  // "cx" begins with the same characters as "c", so comparing the paths as plain text would
  // wrongly place it on C:; whole folder names have to match.
  EXPECT_EQ(kernel::DrivePathOf(Path("cx")), std::nullopt) << "a folder beside the drive's";
}

TEST_F(DriveTest, TemporaryNamesAreCreatedExclusively) {
  fs::create_directories(Path("c/TEMP"));
  mdtest::EnvVar temp("TEMP", Path("c/TEMP").c_str());
  char name[144];
  // Number 0 asks for a free number and creates the file; another number is used as given and
  // comes back as the result.
  const int n = GetTempFileName(0, "STP", 0, name);
  ASSERT_NE(n, 0);
  EXPECT_EQ(std::string(name).rfind("C:\\TEMP\\~STP", 0), 0u) << name;
  EXPECT_TRUE(fs::exists(*kernel::ResolvePath(name)));
  // The drive letter wins over TEMP here: the name lies in the root of D:. The number is written
  // as four hex digits after the prefix, so 0x1A2B gives ~X1A2B.TMP.
  EXPECT_EQ(GetTempFileName('D', "X", 0x1A2B, name), 0x1A2B);
  EXPECT_STREQ(name, "D:\\~X1A2B.TMP");
  // Two setups at once never get one name.
  std::vector<std::string> a(50), b(50);
  // Both threads ask with the same prefix and in the same folder, so they compete for the same
  // numbers. Looking for a free name and creating it in two separate steps could give one name to
  // both.
  auto take = [](std::vector<std::string>& out) {
    char n[144];
    for (auto& s : out) {
      EXPECT_NE(GetTempFileName(0, "TWO", 0, n), 0);
      s = n;
    }
  };
  std::thread t1(take, std::ref(a)), t2(take, std::ref(b));
  t1.join();
  t2.join();
  // A set drops duplicates, so 50 + 50 names give 100 entries only if no name was handed out
  // twice.
  std::set<std::string> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_EQ(all.size(), 100u);
  mdtest::EnvVar outside("TEMP", "/nonexistent-temp");
  ASSERT_NE(GetTempFileName(0, "N", 0, name), 0);
  EXPECT_EQ(std::string(name).rfind("C:\\~N", 0), 0u) << "TEMP outside the drives: C:";
}

// A TEMP folder too long for the whole name in 144 bytes gives no name and
// makes no file, rather than a cut name that is not the file made; one
// that just fits gives the whole name of the file it made.
TEST_F(DriveTest, ATemporaryNameIsWholeOrNone) {
  const std::string tail = "\\~STP0000.TMP";  // the name's bytes after the folder
  // The caller's buffer has 144 bytes including the closing zero, so 143 is the longest name that
  // fits and 144 the shortest that does not.
  for (const std::size_t length : {std::size_t{143}, std::size_t{144}, std::size_t{200}}) {
    SCOPED_TRACE(length);
    // C:\ then folders of 9 characters, then one that makes the length.
    std::string dos = "C:";
    while (dos.size() + 10 + tail.size() + 1 < length) dos += "\\" + std::string(9, 'D');
    // For length 143 the loop stops at 122 characters; a backslash and 7 times E make 130, and the
    // tail's 13 bytes make 143. The loop's margin leaves at least one E for each length.
    dos += "\\" + std::string(length - dos.size() - 1 - tail.size(), 'E');
    ASSERT_EQ(dos.size() + tail.size(), length);
    const fs::path host = *kernel::ResolvePath(dos);
    fs::create_directories(host);
    mdtest::EnvVar temp("TEMP", host.c_str());
    char name[144 + 8];
    // The filling makes the name non-empty beforehand, so an empty name after a failure must have
    // been written by the call.
    std::memset(name, 'x', sizeof name);
    const int n = GetTempFileName(0, "STP", 0, name);
    const bool fits = length < 144;
    EXPECT_EQ(n != 0, fits);
    // Counts the folder's entries: a failed call must not leave a file behind that its caller has
    // no name for.
    EXPECT_EQ(std::distance(fs::directory_iterator(host), fs::directory_iterator()), fits ? 1 : 0);
    if (fits) {
      EXPECT_EQ(std::strlen(name), length);
      EXPECT_TRUE(fs::exists(*kernel::ResolvePath(name))) << name;
    } else {
      EXPECT_STREQ(name, "");
      EXPECT_EQ(GetTempFileName(0, "STP", 0x1234, name), 0) << "a given number fails alike";
    }
    // Each of the long paths starts with this folder, so removing it takes the chain below it
    // along and the next length starts without leftovers.
    fs::remove_all(*kernel::ResolvePath("C:\\DDDDDDDDD"));
    fs::remove_all(host);
  }
}

TEST_F(DriveTest, AReadOnlyFileRefusesChangesEvenToRoot) {
  Put("c/RO.TXT", "keep");
  ASSERT_EQ(kernel::DosSetAttributes("C:\\RO.TXT", kernel::DOS_ATTR_READONLY), 0);
  // The attribute was set under the upper-case name and is read under the lower-case one: both
  // must reach the same file.
  EXPECT_EQ(kernel::DosGetAttributes("C:\\ro.txt"), kernel::DOS_ATTR_READONLY);
  // The rename below needs a source that exists, so that its refusal can come from the read-only
  // target.
  Put("c/OTHER.TXT", "x");
  struct Case {
    const char* what;
    int result;
  };
  // The calls run while the table is built, from top to bottom, since a braced list is evaluated
  // in order. The loop afterwards just compares their results.
  const Case cases[] = {
      {"open for writing", kernel::DosOpen("C:\\RO.TXT", kernel::DOS_WRITE)},
      {"create over it", kernel::DosCreate("C:\\RO.TXT")},
      {"delete", kernel::DosDelete("C:\\RO.TXT")},
      {"rename onto it", kernel::DosRename("C:\\OTHER.TXT", "C:\\RO.TXT")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, -1) << c.what;
  }
  // The code is that of the rename, the last call made before this line.
  EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_ACCESS_DENIED);
  EXPECT_EQ(Get("c/RO.TXT"), "keep");
  const int h = kernel::DosOpen("C:\\RO.TXT", kernel::DOS_READ);
  EXPECT_GE(h, 0) << "reading is allowed";
  EXPECT_EQ(kernel::DosClose(h), 0);
  // With the attribute gone the same delete succeeds, so it was the attribute that stood in the
  // way.
  ASSERT_EQ(kernel::DosSetAttributes("C:\\RO.TXT", kernel::DOS_ATTR_NORMAL), 0);
  EXPECT_EQ(kernel::DosDelete("C:\\RO.TXT"), 0);
}

// The search attributes add to the plain files rather than select: 0 finds SEEN.TXT alone, while
// hidden and system together find all three.
TEST_F(DriveTest, AHiddenFileEscapesASearchWithAttributesZero) {
  Put("c/SEEN.TXT", "1");
  Put("c/HIDDEN.TXT", "2");
  Put("c/SYSTEM.TXT", "3");
  ASSERT_EQ(kernel::DosSetAttributes("C:\\HIDDEN.TXT", kernel::DOS_ATTR_HIDDEN | kernel::DOS_ATTR_ARCHIVE), 0);
  ASSERT_EQ(kernel::DosSetAttributes("C:\\SYSTEM.TXT", kernel::DOS_ATTR_SYSTEM), 0);
  EXPECT_EQ(kernel::DosGetAttributes("C:\\HIDDEN.TXT"), kernel::DOS_ATTR_HIDDEN | kernel::DOS_ATTR_ARCHIVE);
  auto names = [](BYTE attributes) {
    std::vector<std::string> out;
    // The search keeps its place in this record: DosFindFirst starts it, and DosFindNext moves on
    // until its result is no longer 0.
    kernel::DosFindData d{};
    for (int r = kernel::DosFindFirst("C:\\*.TXT", attributes, d); r == 0; r = kernel::DosFindNext(d)) out.push_back(d.name);
    return out;
  };
  EXPECT_EQ(names(0), std::vector<std::string>{"SEEN.TXT"});
  // The vectors are compared in order, so the search has to hand out the names alphabetically.
  EXPECT_EQ(names(kernel::DOS_ATTR_HIDDEN | kernel::DOS_ATTR_SYSTEM),
            (std::vector<std::string>{"HIDDEN.TXT", "SEEN.TXT", "SYSTEM.TXT"}));
}

TEST_F(DriveTest, AWriteProtectedDriveRefusesWithNineteen) {
  // Put takes a path in the test's folder, not a drive path, so it can place a file on a drive
  // that refuses writing.
  Put("a/DISK1.TAG", "tag");
  EXPECT_EQ(kernel::DosCreate("A:\\NEW.TXT"), -1);
  EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_WRITE_PROTECT);
  EXPECT_EQ(kernel::DosOpen("A:\\DISK1.TAG", kernel::DOS_READWRITE), -1);
  EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_WRITE_PROTECT);
  EXPECT_EQ(kernel::DosDelete("A:\\DISK1.TAG"), -1);
  EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_WRITE_PROTECT);
  EXPECT_EQ(kernel::DosRename("A:\\DISK1.TAG", "A:\\X.TAG"), -1);
  EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_WRITE_PROTECT);
  const int h = kernel::DosOpen("A:\\DISK1.TAG", kernel::DOS_READ);
  EXPECT_GE(h, 0);
  EXPECT_EQ(kernel::DosClose(h), 0);
  // The refusal has to come before the host file is made; a create that failed afterwards would
  // leave an empty file.
  EXPECT_FALSE(fs::exists(Path("a/NEW.TXT")));
  EXPECT_EQ(kernel::DosMkdir("A:\\SUB"), -1);
  EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_WRITE_PROTECT);
}

// The steps build on each other and must keep their order: the folder made first is the one found
// existing, found not empty, and at last found missing.
TEST_F(DriveTest, FoldersAreMadeAndRemovedWithDosCodes) {
  struct Step {
    const char* what;
    // Making and removing share one signature, so a single table can hold both in the order they
    // have to run.
    int (*call)(std::string_view);
    const char* path;
    int result;
    WORD error;
  };
  const Step steps[] = {
      {"make", kernel::DosMkdir, "C:\\NEW", 0, 0},
      {"make it again", kernel::DosMkdir, "C:\\new", -1, kernel::DOSERR_ACCESS_DENIED},
      {"make below a missing folder", kernel::DosMkdir, "C:\\NONE\\SUB", -1, kernel::DOSERR_PATH_NOT_FOUND},
      {"make inside", kernel::DosMkdir, "C:\\NEW\\SUB", 0, 0},
      {"remove one that is not empty", kernel::DosRmdir, "C:\\NEW", -1, kernel::DOSERR_ACCESS_DENIED},
      {"remove the inner one", kernel::DosRmdir, "C:\\NEW\\SUB", 0, 0},
      {"remove", kernel::DosRmdir, "C:\\NEW", 0, 0},
      {"remove a missing one", kernel::DosRmdir, "C:\\NEW", -1, kernel::DOSERR_PATH_NOT_FOUND},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.call(s.path), s.result) << s.what;
    // The last error is compared after failures alone; the 0 beside the successful steps is not
    // checked.
    if (s.result != 0) {
      EXPECT_EQ(kernel::DosLastError(), s.error) << s.what;
    }
  }
}

TEST_F(DriveTest, AFileHeldByAnotherProcessRefusesWithThirtyTwo) {
  Put("c/HELD.DLL", "code");
  // The child is given a drive table of its own with C: on the same folder, so that both processes
  // reach one host file under one DOS name.
  mdtest::Child holder(MD_MDSANDBOX, {"hold", "C:\\HELD.DLL"},
                       {"MD_DRIVES=C=" + Path("c")});
  // Waits until the child reports that it holds the file; without this the opens below could come
  // first and succeed.
  ASSERT_TRUE(holder.WaitFor([](const std::string& l) { return l.rfind("holding ", 0) == 0; }, std::chrono::seconds(20)));
  EXPECT_EQ(kernel::DosOpen("C:\\HELD.DLL", kernel::DOS_READ | kernel::DOS_EXCLUSIVE), -1);
  EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_SHARING_VIOLATION);
  // Denying writing to others is enough to clash with the holder, just as asking for exclusive use
  // is.
  EXPECT_EQ(kernel::DosOpen("C:\\HELD.DLL", kernel::DOS_READWRITE | kernel::DOS_DENY_WRITE), -1);
  EXPECT_EQ(kernel::DosDelete("C:\\HELD.DLL"), -1);
  EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_SHARING_VIOLATION);
  EXPECT_EQ(kernel::DosRename("C:\\HELD.DLL", "C:\\OLD.DLL"), -1);
  EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_SHARING_VIOLATION);
  const int h = kernel::DosOpen("C:\\HELD.DLL", kernel::DOS_READ);
  EXPECT_GE(h, 0) << "a compatible open still works";
  EXPECT_EQ(kernel::DosClose(h), 0);
  EXPECT_EQ(Get("c/HELD.DLL"), "code");
}

// Two opens agree only if neither denies what the other does. Both directions count: a reader that
// denies writing is refused after a writer that denies nothing, and a writer is refused after a
// reader that denies writing.
TEST_F(DriveTest, TwoOpensOfOneFileFollowTheirSharingModes) {
  using namespace kernel;
  Put("c/SHARED.DAT", "data");
  // The compatibility mode is the absence of sharing bits; the name makes its rows readable in the
  // table.
  constexpr WORD kCompat = 0;
  const struct {
    WORD first, second;
    bool secondOpens;
  } cases[] = {
      {DOS_READ | DOS_DENY_NONE, DOS_READ | DOS_DENY_NONE, true},
      {DOS_READ | DOS_DENY_NONE, DOS_WRITE | DOS_DENY_NONE, true},
      {DOS_READ | DOS_DENY_WRITE, DOS_WRITE | DOS_DENY_NONE, false},
      {DOS_READ | DOS_DENY_WRITE, DOS_READ | DOS_DENY_WRITE, true},
      {DOS_READWRITE | DOS_DENY_NONE, DOS_READ | DOS_DENY_WRITE, false},
      {DOS_READ | DOS_EXCLUSIVE, DOS_READ | DOS_DENY_NONE, false},
      {DOS_READ | DOS_DENY_NONE, DOS_READ | DOS_EXCLUSIVE, false},
      {DOS_WRITE | DOS_DENY_READ, DOS_READ | DOS_DENY_NONE, false},
      {DOS_WRITE | DOS_DENY_READ, DOS_WRITE | DOS_DENY_NONE, true},
      {DOS_READ | DOS_EXCLUSIVE, DOS_READ | kCompat, false},
      // The compatibility mode checks but leaves no mark.
      {DOS_READ | kCompat, DOS_READ | DOS_EXCLUSIVE, true},
  };
  for (const auto& c : cases) {
    const int a = DosOpen("C:\\SHARED.DAT", c.first);
    ASSERT_GE(a, 0) << c.first;
    const int b = DosOpen("C:\\SHARED.DAT", c.second);
    EXPECT_EQ(b >= 0, c.secondOpens) << std::hex << c.first << " then " << c.second;
    if (b < 0) {
      EXPECT_EQ(DosLastError(), DOSERR_SHARING_VIOLATION);
    } else {
      EXPECT_EQ(DosClose(b), 0);
    }
    EXPECT_EQ(DosClose(a), 0);
    // Opens the file in the second mode alone. This must work in each row, including the refused
    // ones, or the refusal did not come from the first handle.
    const int again = DosOpen("C:\\SHARED.DAT", c.second);
    EXPECT_GE(again, 0) << "the first handle's marks went with it";
    EXPECT_EQ(DosClose(again), 0);
  }

  // An open under a sharing mode keeps the file from being deleted,
  // renamed or created over (when it denies writing); one in the
  // compatibility mode does not.
  int h = DosOpen("C:\\SHARED.DAT", DOS_READ | DOS_DENY_WRITE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(DosDelete("C:\\SHARED.DAT"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_SHARING_VIOLATION);
  EXPECT_EQ(DosRename("C:\\SHARED.DAT", "C:\\OTHER.DAT"), -1);
  // Creating over the file would empty it, which counts as writing and clashes with the open
  // handle; the contents are checked below.
  EXPECT_EQ(DosCreate("C:\\SHARED.DAT"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_SHARING_VIOLATION);
  EXPECT_EQ(Get("c/SHARED.DAT"), "data");
  EXPECT_EQ(DosClose(h), 0);
  h = DosOpen("C:\\SHARED.DAT", DOS_READ);
  ASSERT_GE(h, 0);
  // The handle is still open while its file is deleted, and closing it afterwards must succeed all
  // the same.
  EXPECT_EQ(DosDelete("C:\\SHARED.DAT"), 0);
  EXPECT_EQ(DosClose(h), 0);
}

TEST_F(DriveTest, FileTimesGoInTwoSecondSteps) {
  Put("c/T.TXT", "t");
  const int h = kernel::DosOpen("C:\\T.TXT", kernel::DOS_READWRITE);
  ASSERT_GE(h, 0);
  // A DOS date holds the year since 1980 from bit 9, the month from bit 5 and the day below: (14
  // << 9) | (3 << 5) | 15 is 0x1C6F.
  const WORD date = static_cast<WORD>(((1994 - 1980) << 9) | (3 << 5) | 15);
  // The hour starts at bit 11 and the minute at bit 5. The low five bits count pairs of seconds,
  // so 9 / 2 gives 4 and the odd second is lost; the whole is 0x63C4.
  const WORD time = static_cast<WORD>((12 << 11) | (30 << 5) | (9 / 2));  // 12:30:08
  ASSERT_EQ(kernel::DosSetFileTime(h, date, time), 0);
  WORD d = 0, t = 0;
  ASSERT_EQ(kernel::DosGetFileTime(h, d, t), 0);
  EXPECT_EQ(d, date);
  EXPECT_EQ(t, time);
  EXPECT_EQ(t & 0x1F, 4) << "seconds / 2";
  // The month has four bits, so 13 can be written into a date and has to be refused by its value.
  EXPECT_EQ(kernel::DosSetFileTime(h, static_cast<WORD>((14 << 9) | (13 << 5) | 1), time), -1) << "month 13";
  EXPECT_EQ(kernel::DosClose(h), 0);
}

TEST_F(DriveTest, ALibraryStoredUnderItsDosNameLoadsAndNamesItsDrivePath) {
  fs::create_directories(Path("c/MUNDEO"));
  fs::copy_file(MD_KERNEL_TESTLIB, Path("c/MUNDEO/MDTESTLB.DLL"));
  const HINSTANCE h = LoadLibrary("C:\\MUNDEO\\MDTESTLB.DLL");
  // LoadLibrary returns an error number below HINSTANCE_ERROR when it fails, so testing the handle
  // for null would not be enough.
  ASSERT_GE(HandleValue(h), HINSTANCE_ERROR) << kernel::LastLoadError();
  char name[260];
  ASSERT_GT(GetModuleFileName(h, name, sizeof name), 0);
  // The library was loaded from a host file, but a program must see the name it could open again
  // itself.
  EXPECT_STREQ(name, "C:\\MUNDEO\\MDTESTLB.DLL");
  // Loaded, it is in use: setup cannot replace it under the program.
  EXPECT_EQ(kernel::DosDelete("C:\\MUNDEO\\MDTESTLB.DLL"), -1);
  EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_SHARING_VIOLATION);
  // Freeing the library ends its use of the file, so the delete refused above now succeeds.
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(kernel::DosDelete("C:\\MUNDEO\\MDTESTLB.DLL"), 0);
}

}  // namespace

namespace {

// Runs body as a task of its own, so that the current folders it changes
// end with it.
void InTask(const std::function<void()>& body) { kernel::RunAsTask(body); }

// Drive numbers differ between the calls: here 0 is the current drive and 1 is A:, while
// DosSetDrive and DosGetDrive count from 0 for A:. D: is thus 4 here and 3 there.
std::string Current(int drive) { return kernel::DosCurrentFolder(drive).value_or("(none)"); }

}  // namespace

TEST_F(DriveTest, EachDriveKeepsItsCurrentFolderAndTheCurrentDriveIsTheWorkingFolder) {
  fs::create_directories(Path("c/MUNDEO/SUB"));
  fs::create_directories(Path("d/Data"));
  std::ofstream(Path("c/MUNDEO/SUB/a.txt")) << "a";
  std::ofstream(Path("d/Data/b.txt")) << "b";
  InTask([&] {
    ASSERT_EQ(kernel::DosSetDrive(2), 0);
    EXPECT_EQ(kernel::DosGetDrive(), 2);
    EXPECT_EQ(Current(0), "C:\\");
    // A leading backslash starts at the current drive's root, and the lower-case name finds the
    // folder MUNDEO.
    ASSERT_EQ(kernel::DosChdir("\\mundeo"), 0);
    ASSERT_EQ(kernel::DosChdir("SUB"), 0) << "relative to C:'s current folder";
    EXPECT_EQ(Current(0), "C:\\MUNDEO\\SUB");
    EXPECT_EQ(kernel::ResolvePath("A.TXT"), Path("c/MUNDEO/SUB/a.txt"));
    // The current folder is two levels deep, so the third and fourth ".." have nothing left to
    // climb and are dropped.
    EXPECT_EQ(kernel::ResolvePath("..\\..\\..\\..\\WINDOWS"), Path("c/WINDOWS")) << "never above the root";
    EXPECT_EQ(kernel::ResolvePath("\\WINDOWS"), Path("c/WINDOWS")) << "the current drive's root";

    ASSERT_EQ(kernel::DosChdir("D:\\DATA"), 0) << "another drive's folder";
    EXPECT_EQ(kernel::DosGetDrive(), 2) << "the current drive stays";
    // The folder is reported as it is spelled on disk, not as it was typed in the call.
    EXPECT_EQ(Current(4), "D:\\Data");
    // Without a backslash after the colon the name is relative to D:'s own current folder, though
    // C: is the current drive.
    EXPECT_EQ(kernel::ResolvePath("D:B.TXT"), Path("d/Data/b.txt"));
    EXPECT_EQ(kernel::ResolvePath("D:\\Data\\b.txt"), Path("d/Data/b.txt"));
    ASSERT_EQ(kernel::DosSetDrive(3), 0);
    EXPECT_EQ(kernel::ResolvePath("b.txt"), Path("d/Data/b.txt"));
    ASSERT_EQ(kernel::DosSetDrive(2), 0);
    EXPECT_EQ(Current(0), "C:\\MUNDEO\\SUB") << "C: kept its folder";
    kernel::DosFindData found{};
    ASSERT_EQ(kernel::DosFindFirst("*.TXT", 0, found), 0) << "a search without a folder looks in the current one";
    EXPECT_STREQ(found.name, "a.txt");
    // The search stops after its first match, so it is closed here rather than by running to its
    // end.
    kernel::DosFindClose(found);
    ASSERT_EQ(kernel::DosChdir("\\"), 0);
    EXPECT_EQ(Current(0), "C:\\");
  });
}

TEST_F(DriveTest, ChangingFolderOrDriveFailsWithDosCodes) {
  std::ofstream(Path("c/file.txt")) << "x";
  InTask([&] {
    ASSERT_EQ(kernel::DosSetDrive(2), 0);
    // Besides a missing folder, a file that exists but is no folder and an empty path count as
    // path not found; an unmapped drive has a code of its own.
    struct Case {
      const char* path;
      WORD code;
    } const cases[] = {
        {"\\NOWHERE", kernel::DOSERR_PATH_NOT_FOUND},
        {"file.txt", kernel::DOSERR_PATH_NOT_FOUND},
        {"", kernel::DOSERR_PATH_NOT_FOUND},
        {"E:\\", kernel::DOSERR_INVALID_DRIVE},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(kernel::DosChdir(c.path), -1) << c.path;
      EXPECT_EQ(kernel::DosLastError(), c.code) << c.path;
    }
    EXPECT_EQ(Current(0), "C:\\") << "nothing changed";
    EXPECT_EQ(kernel::DosSetDrive(4), -1) << "E: is not mapped";
    EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_INVALID_DRIVE);
    // 25 would be Z:, so 26 is the first number past the alphabet.
    EXPECT_EQ(kernel::DosSetDrive(26), -1);
    EXPECT_EQ(kernel::DosGetDrive(), 2);
    EXPECT_FALSE(kernel::DosCurrentFolder(5).has_value());
  });
}

TEST_F(DriveTest, CurrentFoldersBelongToTheTaskAndFollowTheWorkingFolderUntilChanged) {
  fs::create_directories(Path("c/MUNDEO"));
  fs::create_directories(Path("d/Data"));
  // The working folder belongs to the whole process, so it is remembered here and set back before
  // the test ends.
  const fs::path old = fs::current_path();
  fs::current_path(Path("c/MUNDEO"));
  InTask([&] {
    // This task has not chosen a drive or folder yet, so both are worked out from the process's
    // working folder, which lies inside C:'s folder.
    EXPECT_EQ(kernel::DosGetDrive(), 2) << "the working folder's drive";
    EXPECT_EQ(Current(0), "C:\\MUNDEO");
    ASSERT_EQ(kernel::DosChdir("D:\\DATA"), 0);
    ASSERT_EQ(kernel::DosSetDrive(3), 0);
    // The inner task starts from the working folder again and does not inherit D: from the task
    // that runs it.
    InTask([&] { EXPECT_EQ(kernel::DosGetDrive(), 2) << "another task keeps its own"; });
    // The file does not exist; its name still resolves, to the place where it would be created.
    EXPECT_EQ(kernel::ResolvePath("x.new"), Path("d/Data/x.new"));
    EXPECT_EQ(fs::current_path(), Path("c/MUNDEO")) << "the process's working folder is not changed";
  });
  fs::current_path(old);
  // The original working folder belongs to no mapped drive: there is no drive number to give, and
  // the current folder is the plain host path.
  InTask([&] {
    EXPECT_EQ(kernel::DosGetDrive(), -1) << "outside every mapped drive";
    EXPECT_EQ(kernel::DosCurrentFolder(0), old.string());
  });
}

TEST_F(DriveTest, TheErrorModeIsTheTasksOwn) {
  InTask([] {
    // SetErrorMode returns the mode it replaces, so each call also reads what was set before it.
    EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX), 0u);
    InTask([] { EXPECT_EQ(SetErrorMode(0), 0u) << "a new task starts at 0"; });
    // The inner task set its own mode in between; getting the two flags back shows that this
    // task's mode was left alone.
    EXPECT_EQ(SetErrorMode(0), SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  });
}
