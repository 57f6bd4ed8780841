// INI editing: fixtures in the Windows folder, named by their bare names,
// and a golden result for each change.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "tests/setup/toolkit/toolkit_fixture.h"

namespace {

namespace fs = std::filesystem;
using zsttest::ToolkitTest;

// Read in binary, because the comparisons cover the line ends too. A fixture that cannot be opened
// comes back as an empty string.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(MD_FIXTURES) + "/setup/ini/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class IniTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    for (const char* name : {"SECTIONS.INI", "SYSTEM.INI", "FIELDS.INI"}) PutC(std::string("WINDOWS/") + name, Fixture(name));
    // A file of the same name in the current folder must not be the one read.
    cwd_ = fs::current_path();
    fs::current_path(Path("c"));
    Put("c/SECTIONS.INI", "[Elsewhere]\r\n");
  }
  void TearDown() override {
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(cwd_);
    ToolkitTest::TearDown();
  }
  std::string Windows(const std::string& name) const { return GetC("WINDOWS/" + name); }
  fs::path cwd_;
};

// Upper and lower case do not matter, but the name has to match in full. A bare file name means
// the Windows folder, while a name with a path is taken literally and so reaches the decoy.
TEST_F(IniTest, SectionsMatchByTheirWholeName) {
  EXPECT_EQ(DOESINISECTIONEXIST("SECTIONS.INI", "foo"), 1);
  EXPECT_EQ(DOESINISECTIONEXIST("SECTIONS.INI", "Foo Bar"), 1);
  EXPECT_EQ(DOESINISECTIONEXIST("SECTIONS.INI", "Fo"), 0) << "[Foo] is no [Fo]";
  EXPECT_EQ(DOESINISECTIONEXIST("SECTIONS.INI", "Elsewhere"), 0) << "not the current folder's file";
  EXPECT_EQ(DOESINISECTIONEXIST("NONE.INI", "Foo"), 0);
  EXPECT_EQ(DOESINISECTIONEXIST("C:\\SECTIONS.INI", "Elsewhere"), 1) << "a path is used as it stands";
}

TEST_F(IniTest, KeysOfTheFirstMatchingSection) {
  EXPECT_EQ(DOESINIKEYEXIST("SECTIONS.INI", "Foo", "b"), 1) << "blanks around the key";
  // Foo must not run on into the section whose name merely begins with it, nor into a later
  // section of the same name.
  EXPECT_EQ(DOESINIKEYEXIST("SECTIONS.INI", "Foo", "C"), 0) << "C is in [Foo Bar]";
  EXPECT_EQ(DOESINIKEYEXIST("SECTIONS.INI", "Foo", "E"), 0) << "only the first [Foo]";
  EXPECT_EQ(DOESINIKEYEXIST("SECTIONS.INI", "Foo Bar", "C"), 1);
  EXPECT_EQ(DOESINIKEYEXIST("NONE.INI", "Foo", "A"), 0);
}

// The key must match as a whole, the value only in part, both without regard to case. Since device
// may occur many times, looking at its first line alone would miss drivers.
TEST_F(IniTest, KeyValuesAreFoundAsPartsOfEveryRepeatedKey) {
  EXPECT_EQ(DOESINIKEYVALUEEXIST("SYSTEM.INI", "386Enh", "device", "VCD"), 1);
  EXPECT_EQ(DOESINIKEYVALUEEXIST("SYSTEM.INI", "386enh", "DEVICE", "vpicd"), 1);
  EXPECT_EQ(DOESINIKEYVALUEEXIST("SYSTEM.INI", "386Enh", "device", "mydrv"), 0);
  EXPECT_EQ(DOESINIKEYVALUEEXIST("SYSTEM.INI", "386Enh", "devic", "vcd"), 0) << "devices is another key";
  EXPECT_EQ(DOESINIKEYVALUEEXIST("SYSTEM.INI", "386Enh", "devices", "vcd"), 1);
  EXPECT_EQ(DOESINIKEYVALUEEXIST("SYSTEM.INI", "boot", "shell", "PROGMAN"), 1);
  EXPECT_EQ(DOESINIKEYVALUEEXIST("SYSTEM.INI", "386", "device", "vcd"), 0);
}

TEST_F(IniTest, CountingASection) {
  EXPECT_EQ(COUNTINISECTION("SECTIONS.INI", "Count"), 2) << "two keys, a blank and a comment line";
  EXPECT_EQ(COUNTINISECTION("SECTIONS.INI", "Foo Bar"), 1);
  EXPECT_EQ(COUNTINISECTION("SECTIONS.INI", "Foo"), 4) << "both sections of the name, each header counted";
  // Unlike the key lookup, the count goes on into the second [Foo] and adds the headers to the
  // keys.
  EXPECT_EQ(COUNTINISECTION("SECTIONS.INI", "Fo"), -1);
  // A missing section and a missing file are told apart, -1 against -2.
  EXPECT_EQ(COUNTINISECTION("NONE.INI", "Foo"), -2);
}

TEST_F(IniTest, RemovingASectionLeavesTheNamesThatBeginAlike) {
  EXPECT_EQ(REMOVEINISECTION("SECTIONS.INI", "FOO", 0), 1);
  EXPECT_EQ(Windows("SECTIONS.INI"), Fixture("SECTIONS_removed.INI"));
  EXPECT_EQ(REMOVEINISECTION("NONE.INI", "Foo", 0), 0);
  // A removal that finds no file must not create an empty one.
  EXPECT_FALSE(fs::exists(Path("c/WINDOWS/NONE.INI")));
  // Makes sure that the folder has entries, as the loop below would otherwise pass without
  // checking anything.
  EXPECT_EQ(fs::directory_iterator(Path("c/WINDOWS")) != fs::directory_iterator(), true);
  for (const auto& e : fs::directory_iterator(Path("c/WINDOWS"))) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "no work file left";
  }
}

TEST_F(IniTest, AFileTooLargeToReadIsRefusedAndLeftAsItWas) {
  // The seven bytes of the header line put the file just past the limit. Working on a cut-off copy
  // would lose the rest of the file when it is written back.
  const std::string big = "[Foo]\r\n" + std::string(zst::kMaxTextFile, ';');
  PutC("WINDOWS/BIG.INI", big);
  EXPECT_EQ(REMOVEINISECTION("BIG.INI", "Foo", 0), 0);
  EXPECT_EQ(CREATESYSINIKEYVALUE("BIG.INI", "Foo", "a", "1", 0), 0);
  EXPECT_EQ(Windows("BIG.INI"), big);
}

// Whether /proc/locks shows a process waiting for a flock on the file
// whose inode is given (nullopt when the table cannot be read).
std::optional<bool> SomeoneWaitsFor(ino_t inode) {
  std::ifstream locks("/proc/locks");
  if (!locks) return std::nullopt;
  // The colon and the blank enclose the number, so that inode 12 matches neither 112 nor 123.
  const std::string id = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    // In /proc/locks an arrow marks a process that waits; lines without one are locks already
    // held.
    if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
        line.find(id) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Another program that writes the file through the profile functions holds
// the lock file beside it from its read to its rename: a rewrite waits for
// it, reads the other program's change and keeps it.
TEST_F(IniTest, RewritesWaitForAnotherProgramsProfileWriteAndKeepIt) {
  const std::string lockPath = Path("c/WINDOWS/.SECTIONS.INI.lock");
  // A flock belongs to the open file, not to the process. A second open of the lock file in
  // another thread therefore has to wait like another program would, and one process can play both
  // parts.
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  struct stat st {};
  ASSERT_EQ(::fstat(lock, &st), 0);
  // Asks only whether the table can be read: a result that holds false passes, and only nullopt
  // skips the test.
  if (!SomeoneWaitsFor(st.st_ino)) {
    (void)::close(lock);
    GTEST_SKIP() << "no /proc/locks here";
  }
  std::atomic<bool> done{false};
  std::thread rewrite([&] {
    EXPECT_EQ(REMOVEINISECTION("SECTIONS.INI", "FOO", 0), 1);
    done = true;
  });
  bool waiting = false;
  // Ends as soon as the waiter shows up or the rewrite finishes. The limit keeps the test from
  // hanging if neither happens.
  for (int i = 0; i < 200000 && !done && !waiting; ++i) {
    waiting = SomeoneWaitsFor(st.st_ino).value_or(false);
    std::this_thread::yield();
  }
  // Not an ASSERT: leaving the test here would destroy a thread that has not been joined, which
  // ends the whole program.
  EXPECT_FALSE(done) << "the rewrite went on while the other program held the file";
  EXPECT_TRUE(waiting);
  // The other program's change, made under its lock.
  PutC("WINDOWS/SECTIONS.INI", Fixture("SECTIONS.INI") + "[Other]\r\nNew=1\r\n");
  // Closing the only descriptor of this open file releases the lock. The change above must be
  // written before that, as the rewrite may read the file at once.
  ASSERT_EQ(::close(lock), 0);
  rewrite.join();
  // Both changes are there. A rewrite that had read the file before it got the lock would have
  // dropped [Other].
  EXPECT_EQ(Windows("SECTIONS.INI"), Fixture("SECTIONS_removed.INI") + "[Other]\r\nNew=1\r\n");
}

// A link in the Windows folder stands for the INI file it names, as for the
// profile functions: a rewrite changes that file and keeps the link.
TEST_F(IniTest, RewritesOfALinkedFileChangeTheFileItNames) {
  fs::create_directories(Path("c/SHARED"));
  Put("c/SHARED/SECTIONS.INI", Fixture("SECTIONS.INI"));
  // The link cannot be created while the copy from SetUp still has the name.
  fs::remove(Path("c/WINDOWS/SECTIONS.INI"));
  fs::create_symlink(Path("c/SHARED/SECTIONS.INI"), Path("c/WINDOWS/SECTIONS.INI"));
  EXPECT_EQ(REMOVEINISECTION("SECTIONS.INI", "FOO", 0), 1);
  EXPECT_TRUE(fs::is_symlink(Path("c/WINDOWS/SECTIONS.INI")));
  EXPECT_EQ(Get("c/SHARED/SECTIONS.INI"), Fixture("SECTIONS_removed.INI"));
  // The second way of rewriting, adding a key, has to follow the link just as the removal did. A
  // rewrite that renamed its work file over the link would leave a plain file there and SHARED
  // unchanged.
  EXPECT_EQ(CREATESYSINIKEYVALUE("SECTIONS.INI", "Count", "K0", "0", 0), 1);
  EXPECT_TRUE(fs::is_symlink(Path("c/WINDOWS/SECTIONS.INI")));
  EXPECT_NE(Get("c/SHARED/SECTIONS.INI").find("[Count]\r\nK0=0\r\n"), std::string::npos);
}

TEST_F(IniTest, CommentingASectionWritesTheBannerOfTheProductLibrary) {
  const HINSTANCE cust = LoadLibrary(MD_ZSTCUST_STANDIN);
  // Values below HINSTANCE_ERROR are error codes, not handles.
  ASSERT_GE(reinterpret_cast<std::uintptr_t>(cust), HINSTANCE_ERROR);
  EXPECT_EQ(COMMENTINISECTION("SECTIONS.INI", "Foo", 0), 1);
  // Unloaded before the second half, which needs the library to be absent. The first result is
  // already on disk and can be compared afterwards.
  EXPECT_TRUE(FreeLibrary(cust));
  EXPECT_EQ(Windows("SECTIONS.INI"), Fixture("SECTIONS_commented.INI"));
  // Without the product library the banner's middle line is empty.
  PutC("WINDOWS/ONE.INI", "[Foo]\r\nA=1\r\n");
  EXPECT_EQ(COMMENTINISECTION("ONE.INI", "Foo", 0), 1);
  // The banner is a line of 65 dashes and two lines that hold only a semicolon here; after it
  // every line of the section gets a semicolon in front, the header included.
  EXPECT_EQ(Windows("ONE.INI"), ";" + std::string(65, '-') + "\r\n;\r\n;\r\n;[Foo]\r\n;A=1\r\n");
}

// DOESINIKEYVALUEEXIST accepts vcd as a part of a value, but here a key counts as present only if
// its whole value is equal, ignoring case and outer blanks. The second call therefore succeeds
// without adding a line. A section that is missing is added.
TEST_F(IniTest, SystemKeysGoUnderTheHeaderUnlessTheWholeValueIsThere) {
  EXPECT_EQ(CREATESYSINIKEYVALUE("SYSTEM.INI", "386Enh", "device", "vcd", 0), 1);
  EXPECT_EQ(CREATESYSINIKEYVALUE("SYSTEM.INI", "386Enh", "DEVICE", " VCD ", 0), 1) << "there now";
  EXPECT_EQ(CREATESYSINIKEYVALUE("SYSTEM.INI", "386Enh", "device", "*vpicd", 0), 1);
  EXPECT_EQ(CREATESYSINIKEYVALUE("SYSTEM.INI", "New Drivers", "drv", "x.386", 0), 1);
  EXPECT_EQ(Windows("SYSTEM.INI"), Fixture("SYSTEM_created.INI"));
}

TEST_F(IniTest, SystemKeysCreateOnlyAMissingFile) {
  EXPECT_EQ(CREATESYSINIKEYVALUE("NEW.INI", "386Enh", "device", "x.386", 0), 1);
  // The section is written after an empty line, even at the top of a new file.
  EXPECT_EQ(Windows("NEW.INI"), "\r\n[386Enh]\r\ndevice=x.386\r\n");
  // A folder of that name exists but cannot be read as a file. Taking it for a missing file would
  // lead to an attempt to create one in its place.
  fs::create_directories(Path("c/WINDOWS/UNREAD.INI"));
  EXPECT_EQ(CREATESYSINIKEYVALUE("UNREAD.INI", "386Enh", "device", "x.386", 0), 0) << "there but unreadable";
  EXPECT_TRUE(fs::is_directory(Path("c/WINDOWS/UNREAD.INI")));
  // Written as given, this value would start a second [boot] section. The bracket in the section
  // name below would end the header too early. Both are refused before the file is touched.
  EXPECT_EQ(CREATESYSINIKEYVALUE("SYSTEM.INI", "386Enh", "device", "x.386\r\n[boot]", 0), 0) << "a line break";
  EXPECT_EQ(CREATESYSINIKEYVALUE("SYSTEM.INI", "386Enh]x", "device", "x.386", 0), 0);
  EXPECT_EQ(Windows("SYSTEM.INI"), Fixture("SYSTEM.INI"));
  // Reaches the same file through a second drive that is mapped as protected, so the refusal must
  // come from the drive and not from the file.
  ASSERT_TRUE(kernel::SetDrives("A=" + Path("c/WINDOWS") + ",protected"));
  EXPECT_EQ(CREATESYSINIKEYVALUE("A:\\SYSTEM.INI", "386Enh", "device", "y.386", 0), 0) << "write-protected";
  EXPECT_EQ(Windows("SYSTEM.INI"), Fixture("SYSTEM.INI"));
}

// The edits build on each other and are compared once at the end, so a changed step or order also
// changes the golden file. The key fresh, for example, is made by one call and removed again by a
// later one.
TEST_F(IniTest, FieldsOfAKeyAreAddedAndRemovedKeepingTheRestAsItStands) {
  char buf[8] = {};
  // A buffer of 3 bytes holds two characters and the terminating zero.
  EXPECT_STREQ(GETINIKEYSTRING("FIELDS.INI", "windows", "run", buf, 3), "x,");
  EXPECT_STREQ(GETINIKEYSTRING("FIELDS.INI", "windows", "none", buf, sizeof buf), "");
  EXPECT_EQ(ADDFIELDTOINIKEY("FIELDS.INI", "windows", "run", "Y", ','), 1) << "there: nothing changes";
  EXPECT_EQ(ADDFIELDTOINIKEY("FIELDS.INI", "windows", "run", "Z", ','), 1);
  // A key without a value and a key that does not exist must both end up with the field alone,
  // without a separator in front.
  EXPECT_EQ(ADDFIELDTOINIKEY("FIELDS.INI", "windows", "empty", "e", ','), 1);
  EXPECT_EQ(ADDFIELDTOINIKEY("FIELDS.INI", "windows", "fresh", "f", ','), 1);
  EXPECT_EQ(REMOVEFIELDFROMINIKEY("FIELDS.INI", "windows", "load", "SYSHOOK.DLL", ' '), 1);
  EXPECT_EQ(REMOVEFIELDFROMINIKEY("FIELDS.INI", "windows", "load", "hook", ' '), 0) << "only whole fields";
  EXPECT_EQ(REMOVEFIELDFROMINIKEY("FIELDS.INI", "windows", "load", "b.drv", ' '), 1);
  EXPECT_EQ(REMOVEFIELDFROMINIKEY("FIELDS.INI", "windows", "drivers", "b", ','), 1);
  EXPECT_EQ(REMOVEFIELDFROMINIKEY("FIELDS.INI", "windows", "none", "b", ','), 0);
  // Here a part is enough to match, unlike the removal of fields above: hook also takes out a word
  // that merely contains it.
  EXPECT_EQ(REMOVESTRINGFROMINIKEY("FIELDS.INI", "windows", "Words", "hook"), 1);
  EXPECT_EQ(REMOVESTRINGFROMINIKEY("FIELDS.INI", "windows", "none", "hook"), 0);
  EXPECT_TRUE(REMOVEINIKEY("FIELDS.INI", "windows", "fresh", 0));
  EXPECT_TRUE(CREATEINIKEYVALUE("FIELDS.INI", "windows", "made", "m", 0));
  EXPECT_EQ(Windows("FIELDS.INI"), Fixture("FIELDS_edited.INI"));
}

// The field is added through the profile functions, so whether the key is
// there is theirs to say: a header they read with blanks inside its
// brackets, or a stray "[" line they do not take for a header, must not
// make the key look missing and its old fields be written over.
TEST_F(IniTest, AddingAFieldKeepsTheFieldsTheProfileReadsThere) {
  struct Case {
    const char* what;
    std::string before, after;
  };
  const Case cases[] = {
      {"blanks inside the brackets", "[ windows ]\r\nload=a.exe\r\n", "[ windows ]\r\nload=a.exe b.exe\r\n"},
      {"a stray [ line", "[windows]\r\n[fonts\r\nload=a.exe\r\n", "[windows]\r\n[fonts\r\nload=a.exe b.exe\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutC("WINDOWS/ODD.INI", c.before);
    // If the key were judged missing, the result would be load=b.exe, and a.exe would be lost.
    EXPECT_EQ(ADDFIELDTOINIKEY("ODD.INI", "windows", "load", "b.exe", ' '), 1);
    EXPECT_EQ(Windows("ODD.INI"), c.after);
  }
}

// A UTF-8 byte-order mark in front of the file hides no section from the
// scans and the rewrites, and the rewrites keep it.
TEST_F(IniTest, AByteOrderMarkHidesNoSectionAndStays) {
  // The three bytes stand directly before the first bracket, so a scan that expects the bracket at
  // the start of the line would miss exactly the first section.
  const std::string mark = "\xEF\xBB\xBF";
  const std::string before = mark + "[386Enh]\r\ndevice=a.386\r\n[boot]\r\nshell=progman.exe\r\n";
  PutC("WINDOWS/BOM.INI", before);
  EXPECT_EQ(DOESINISECTIONEXIST("BOM.INI", "386Enh"), 1);
  EXPECT_EQ(DOESINIKEYEXIST("BOM.INI", "386Enh", "device"), 1);
  EXPECT_EQ(DOESINIKEYVALUEEXIST("BOM.INI", "386Enh", "device", "a.386"), 1);
  EXPECT_EQ(COUNTINISECTION("BOM.INI", "386Enh"), 1);
  EXPECT_EQ(CREATESYSINIKEYVALUE("BOM.INI", "386Enh", "device", "b.386", 0), 1);
  EXPECT_EQ(Windows("BOM.INI"),
            mark + "[386Enh]\r\ndevice=b.386\r\ndevice=a.386\r\n[boot]\r\nshell=progman.exe\r\n");
  EXPECT_EQ(REMOVEINISECTION("BOM.INI", "386Enh", 0), 1);
  // The section removed is the one right behind the mark. The mark belongs to the file and not to
  // that section, so it stays and now precedes [boot].
  EXPECT_EQ(Windows("BOM.INI"), mark + "[boot]\r\nshell=progman.exe\r\n");
}

// A FIFO where an INI file is expected is taken as a file that cannot be
// opened, at once, and stays as it was.
TEST_F(IniTest, AFifoAtAnIniNameIsRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo(Path("c/WINDOWS/PIPE.INI").c_str(), 0600), 0);
  EXPECT_EQ(DOESINISECTIONEXIST("PIPE.INI", "boot"), 0);
  EXPECT_EQ(DOESINIKEYEXIST("PIPE.INI", "boot", "shell"), 0);
  // The same result as for a missing file. The calls that change files return 0 all the same and
  // do not put a new file in its place, although they create one when the name is free.
  EXPECT_EQ(COUNTINISECTION("PIPE.INI", "boot"), -2);
  EXPECT_EQ(CREATESYSINIKEYVALUE("PIPE.INI", "386Enh", "device", "x.386", 0), 0);
  EXPECT_EQ(REMOVEINISECTION("PIPE.INI", "boot", 0), 0);
  EXPECT_EQ(ADDFIELDTOINIKEY("PIPE.INI", "windows", "load", "a.exe", ' '), 0);
  EXPECT_TRUE(fs::is_fifo(Path("c/WINDOWS/PIPE.INI")));
}

// A field edit changes one line: the other lines stay byte for byte, and
// the changed value keeps its quotes, so the profile reads it back with
// the blanks and quotes it had; a value whose own quotes the reader would
// take for its quoting is put in quotes.
TEST_F(IniTest, AFieldEditKeepsTheValuesQuotes) {
  // Both kinds of quotes on lines the edit does not concern: if the file were rebuilt from parsed
  // values, these would be lost.
  const std::string other = "other=\" x \"\r\nlast='y'\r\n";
  struct Case {
    const char* what;
    std::string line;
    // A plain function pointer, which the lambdas can become because they capture nothing. They
    // therefore all name Q.INI and the key load themselves.
    int (*edit)();
    std::string after, read;
  };
  // The fifth case in steps: the single quote in front of a is no quoting, so the value is \"a.
  // Adding b\" gives \"a,b\", whose outer quotes the reader would strip. Another pair is put
  // around it, and the read returns the value with its own quotes.
  const Case cases[] = {
      {"add to a quoted value", "load=\"a b\"",
       [] { return ADDFIELDTOINIKEY("Q.INI", "windows", "load", "c", ','); }, "load=\"a b,c\"", "a b,c"},
      {"add keeps the blanks in the quotes", "load=' a '",
       [] { return ADDFIELDTOINIKEY("Q.INI", "windows", "load", "c", ','); }, "load=' a ,c'", " a ,c"},
      {"remove a field", "load=\"a b c\"",
       [] { return REMOVEFIELDFROMINIKEY("Q.INI", "windows", "load", "b", ' '); }, "load=\"a c\"", "a c"},
      {"remove a word", "load=\"ahook b\"",
       [] { return REMOVESTRINGFROMINIKEY("Q.INI", "windows", "load", "hook"); }, "load=\"b\"", "b"},
      {"quotes of the value's own", "load=\"a",
       [] { return ADDFIELDTOINIKEY("Q.INI", "windows", "load", "b\"", ','); }, "load=\"\"a,b\"\"", "\"a,b\""},
      {"an unquoted value stays so", "load=a",
       [] { return ADDFIELDTOINIKEY("Q.INI", "windows", "load", "b", ' '); }, "load=a b", "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutC("WINDOWS/Q.INI", "[windows]\r\n" + c.line + "\r\n" + other);
    EXPECT_EQ(c.edit(), 1);
    // Checks the raw line and its neighbours; the read below checks that the profile gets the
    // intended value out of it.
    EXPECT_EQ(Windows("Q.INI"), "[windows]\r\n" + c.after + "\r\n" + other);
    char back[64] = {};
    EXPECT_STREQ(GETINIKEYSTRING("Q.INI", "windows", "load", back, sizeof back), c.read.c_str());
  }
}

TEST_F(IniTest, LongValuesAreReadAndWrittenWhole) {
  // The field is added behind 3000 characters, so an edit that read the value into a shorter
  // buffer would write back a cut value. The buffer for the check has to hold 3005 characters and
  // the zero.
  const std::string value(3000, 'v');
  ASSERT_TRUE(CREATEINIKEYVALUE("FIELDS.INI", "windows", "long", value.c_str(), 0));
  EXPECT_EQ(ADDFIELDTOINIKEY("FIELDS.INI", "windows", "long", "tail", ','), 1);
  char back[4000] = {};
  EXPECT_EQ(std::string(GETINIKEYSTRING("FIELDS.INI", "windows", "long", back, sizeof back)), value + ",tail");
  EXPECT_EQ(REMOVEFIELDFROMINIKEY("FIELDS.INI", "windows", "long", "tail", ','), 1);
  EXPECT_EQ(std::string(GETINIKEYSTRING("FIELDS.INI", "windows", "long", back, sizeof back)), value);
}

// The file name works in either case, and each call must see what the one before it wrote. The
// whole path is a single field here, since the separator is a blank; it is found by a part of its
// name but removed only as a whole, again without regard to case.
TEST_F(IniTest, WinIniGoesThroughTheWinIniProfile) {
  EXPECT_TRUE(CREATEINIKEYVALUE("win.ini", "windows", "load", "a.exe", 0));
  EXPECT_EQ(ADDFIELDTOINIKEY("WIN.INI", "windows", "load", "C:\\SETUP\\STPSYS.EXE", ' '), 1);
  char buf[64] = {};
  EXPECT_STREQ(GETINIKEYSTRING("WIN.INI", "windows", "load", buf, sizeof buf), "a.exe C:\\SETUP\\STPSYS.EXE");
  EXPECT_EQ(DOESINIKEYVALUEEXIST("WIN.INI", "windows", "load", "stpsys"), 1);
  EXPECT_EQ(REMOVEFIELDFROMINIKEY("WIN.INI", "windows", "load", "c:\\setup\\stpsys.exe", ' '), 1);
  EXPECT_STREQ(GETINIKEYSTRING("WIN.INI", "windows", "load", buf, sizeof buf), "a.exe");
  EXPECT_TRUE(REMOVEINIKEY("WIN.INI", "windows", "load", 0));
  EXPECT_EQ(DOESINIKEYEXIST("WIN.INI", "windows", "load"), 0);
}

TEST_F(ToolkitTest, NthFieldOfAText) {
  struct Case {
    const char* text;
    int n;
    char separator;
    const char* field;  // nullptr: no such field
  };
  // With a blank as separator, a run of blanks separates once and leading blanks are skipped. With
  // a comma each one separates: in \"A , ,C\" field 2 is empty and field 3 is C. Blanks around a
  // field are dropped. Nothing after the last separator means no such field, and a number of 0 is
  // taken as 1.
  const Case cases[] = {
      {"a.drv  b.drv", 2, ' ', "b.drv"},
      {"a.drv  b.drv", 3, ' ', nullptr},
      {"  a.drv b.drv", 1, ' ', "a.drv"},
      {"A ,C", 2, ',', "C"},
      {"A , ,C", 2, ',', ""},
      {"A , ,C", 3, ',', "C"},
      {"A,,", 3, ',', nullptr},
      {"", 1, ',', nullptr},
      {"  x  ", 1, ',', "x"},
      {"one,two", 0, ',', "one"},
  };
  for (const Case& c : cases) {
    // The old text shows that the buffer is emptied even when there is no such field. Null and an
    // empty string thus tell a missing field from an empty one.
    char buf[32] = "stale";
    LPSTR got = GETNTHFIELDFROMINISTRING(c.text, c.n, buf, sizeof buf, c.separator);
    if (!c.field) {
      EXPECT_EQ(got, nullptr) << c.text << " #" << c.n;
      EXPECT_STREQ(buf, "");
    } else {
      EXPECT_EQ(got, buf) << c.text << " #" << c.n;
      EXPECT_STREQ(buf, c.field) << c.text << " #" << c.n;
    }
  }
  // Four bytes leave room for three characters; a longer field is cut and still ends with a zero.
  char small[4];
  EXPECT_STREQ(GETNTHFIELDFROMINISTRING("abcdef,g", 1, small, sizeof small, ','), "abc");
}

TEST_F(ToolkitTest, AllWhiteSpace) {
  EXPECT_EQ(ALLWHITESPACE(""), 1);
  // A null pointer counts as an empty text, and an empty text as white space.
  EXPECT_EQ(ALLWHITESPACE(nullptr), 1);
  EXPECT_EQ(ALLWHITESPACE(" \t\r\n\v\f"), 1);
  EXPECT_EQ(ALLWHITESPACE("  ;"), 0);
}

}  // namespace
