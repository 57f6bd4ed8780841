// Paths, names and strings.
#include <filesystem>
#include <string>

#include <cstring>

#include "platform/kernel/dosfile.h"
#include "platform/kernel/kstring.h"
#include "tests/setup/toolkit/toolkit_fixture.h"

namespace {

namespace fs = std::filesystem;
using zsttest::ToolkitTest;

// FIXPATH needs a buffer it can write to, so the input is copied into a local one. The std::string
// return type copies the result before that buffer goes away.
std::string Fixed(const std::string& in) {
  char buf[256] = {};
  kernel::CopyCut(buf, sizeof buf, in);
  return FIXPATH(buf);
}

TEST_F(ToolkitTest, BuildPathJoinsWithOneBackslashAndNeverPasses255) {
  char out[256] = {};
  EXPECT_STREQ(BUILDPATH(out, "C:\\", "A.TXT"), "C:\\A.TXT");
  EXPECT_STREQ(BUILDPATH(out, "C:\\DIR", "A.TXT"), "C:\\DIR\\A.TXT");
  // Output and folder are the same buffer here, so BUILDPATH must not clear or overwrite the
  // output before it has read the folder.
  char folder[256] = "C:\\DIR";
  EXPECT_STREQ(BUILDPATH(folder, folder, "B.TXT"), "C:\\DIR\\B.TXT") << "the folder's own buffer";
  // The array is larger than the 256 bytes BUILDPATH may use, so an overrun lands in the '#'
  // filling and can be seen. With 255 characters the NUL sits at index 255, and index 256 is the
  // first byte that must be untouched.
  char guarded[300];
  std::memset(guarded, '#', sizeof guarded);
  const std::string longFolder = "C:\\" + std::string(260, 'd');
  BUILDPATH(guarded, longFolder.c_str(), "A.TXT");
  EXPECT_EQ(std::strlen(guarded), 255u);
  EXPECT_EQ(guarded[256], '#') << "nothing written past the 256 bytes";
}

TEST_F(ToolkitTest, FixPathFollowsTheDosRules) {
  // Inputs without a drive take theirs from the source path, so it has to be set before the table
  // runs.
  SETSOURCEPATH("A:\\");
  // A name is cut to 8 characters and an extension to 3, so "longfilename.text" becomes
  // "longfile.tex". Blanks go, doubled and trailing backslashes shrink, but the root keeps its
  // one. "C:LONGERNAME" gets no backslash added after its drive.
  const std::pair<const char*, const char*> cases[] = {
      {" c:\\my programs\\longfilename.text", "c:\\myprograms\\longfile.tex"},
      {"VIDEO", "A:\\VIDEO"},
      {"\\VIDEO", "A:\\VIDEO"},
      {"C:\\\\DIR\\\\", "C:\\DIR"},
      {"C:\\", "C:\\"},
      {"C:LONGERNAME", "C:LONGERNA"},
      {"D:\\A.B.C", "D:\\A.B.C"},
      {"D:\\TOOLONGNAME.X", "D:\\TOOLONGN.X"},
      {"", "A:\\"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Fixed(in), out) << '"' << in << '"';
  SETSOURCEPATH("");
  EXPECT_EQ(Fixed("VIDEO"), "VIDEO") << "no source drive to put in front";
  // Three characters of "C:\" and eight of the name are left, which makes 11.
  EXPECT_EQ(Fixed("C:\\" + std::string(300, 'x')).size(), 11u);
}

TEST_F(ToolkitTest, TemporaryNamesTakeTheFirstFreeNumber) {
  char out[256] = "stale";
  EXPECT_STREQ(MAKETEMPNAME("C:\\WINDOWS\\WINSTART.BAT", out), "C:\\WINDOWS\\WINSTART.000");
  PutC("WINDOWS/WINSTART.000", "");
  // The lower-case file blocks number 001 although the name asked for is in upper case, so the
  // next free number is 002.
  PutC("WINDOWS/winstart.001", "");
  EXPECT_STREQ(MAKETEMPNAME("C:\\WINDOWS\\WINSTART.BAT", out), "C:\\WINDOWS\\WINSTART.002") << "names compare as on DOS";
  EXPECT_STREQ(MAKETEMPNAME("C:\\A.B\\FILE", out), "C:\\A.B\\FILE.000") << "a point in a folder is kept";
  // This fills the numbers 000 to 998. The call below then gives up, so 998 is the last number
  // tried, and it empties the buffer that still held the previous name.
  for (int n = 0; n < 999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "FULL/X.%03d", n);
    PutC(name, "");
  }
  EXPECT_EQ(MAKETEMPNAME("C:\\FULL\\X.TXT", out), nullptr);
  EXPECT_STREQ(out, "");
}

TEST_F(ToolkitTest, RemoveDirFromPath) {
  // The root and a bare drive come back unchanged, so a loop that climbs a path must stop when the
  // result no longer changes. A trailing backslash counts as a step of its own: "C:\ABC\DEF\"
  // loses just that backslash.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\A\\B", "C:\\A"}, {"C:\\A", "C:\\"}, {"C:\\", "C:\\"}, {"C:", "C:"}, {"C:\\ABC\\DEF\\", "C:\\ABC\\DEF"},
  };
  for (const auto& [in, out] : cases) {
    char buf[256] = {};
    kernel::CopyCut(buf, sizeof buf, in);
    EXPECT_STREQ(REMOVEDIRFROMPATH(buf), out) << in;
  }
}

TEST_F(ToolkitTest, CreateDirAndWritableFoldersOnSandboxDrives) {
  EXPECT_EQ(CREATEDIR("C:\\NEW"), 1);
  EXPECT_TRUE(fs::is_directory(Path("c/NEW")));
  EXPECT_EQ(CREATEDIR("C:\\NEW"), 1) << "there already and writable";
  EXPECT_EQ(CREATEDIR("C:\\NO\\SUCH"), 0) << "one level only";
  // The file takes a name the write probe might use, so the probe has to choose another and must
  // leave this one in place.
  PutC("NEW/~ZSETTMP.000", "a file in the way");
  EXPECT_EQ(ISDIRWRITABLE("C:\\NEW\\"), 1);
  EXPECT_EQ(fs::directory_iterator(Path("c/NEW"))->path().filename(), "~ZSETTMP.000") << "the probe is gone again";
  // A missing folder whose parent can be written counts as writable, and the check leaves no
  // folder behind.
  EXPECT_EQ(ISDIRWRITABLE("C:\\LATER"), 1);
  EXPECT_FALSE(fs::exists(Path("c/LATER")));
  EXPECT_EQ(ISDIRWRITABLE("A:\\"), 0) << "write-protected";
  EXPECT_EQ(ISDIRWRITABLE("A:\\SETUP"), 0);
  EXPECT_EQ(CREATEDIR("A:\\SETUP"), 0);
  EXPECT_TRUE(fs::is_empty(Path("a"))) << "nothing kept";
  EXPECT_EQ(ISDIRWRITABLE("F:\\"), 0) << "not mapped";
}

TEST_F(ToolkitTest, AnsiAccessOnReadOnlyAndMissingFiles) {
  PutC("RO.TXT", "x");
  ASSERT_EQ(kernel::DosSetAttributes("C:\\RO.TXT", kernel::DOS_ATTR_READONLY), 0);
  EXPECT_EQ(ANSIACCESS("C:\\RO.TXT", 0), 0);
  EXPECT_EQ(ANSIACCESS("C:\\RO.TXT", 4), 0);
  // The modes are those of the C access function: 0 asks for existence, 2 for writing, 4 for
  // reading and 6 for both. A read-only file therefore fails 2 and 6.
  EXPECT_EQ(ANSIACCESS("C:\\RO.TXT", 2), -1);
  EXPECT_EQ(ANSIACCESS("C:\\RO.TXT", 6), -1);
  EXPECT_EQ(ANSIACCESS("C:\\MISSING.TXT", 0), -1);
  EXPECT_EQ(ANSIACCESS("C:\\WINDOWS", 0), 0) << "a folder";
  // Unlike CREATEDIR, which accepts a writable folder that is already there, ANSIMKDIR reports an
  // existing one as an error.
  EXPECT_EQ(ANSIMKDIR("C:\\WINDOWS"), -1);
  std::FILE* f = ANSIFOPEN("C:\\RO.TXT", "rt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(ANSIFOPEN("C:\\RO.TXT", "wt"), nullptr);
}

TEST_F(ToolkitTest, CaseBlindComparisonsAndBoundedAppend) {
  EXPECT_EQ(CHRICMP('a', 'A'), 0);
  EXPECT_EQ(CHRICMP(0xE9, 0xC9), 0) << "é and É";
  EXPECT_LT(CHRICMP('a', 'b'), 0);
  EXPECT_EQ(LSTRCMPNI("syshook.dll", "SYSHOOK", 7), 0);
  EXPECT_EQ(LSTRCMPNI("ab", "AB", 10), 0) << "ends at the NUL both share";
  EXPECT_EQ(LSTRCMPNI("abc", "abd", 3), 'C' - 'D');
  EXPECT_GT(LSTRCMPNI("abc", "ab", 3), 0);
  char buf[8] = "abc";
  // The size is that of the whole buffer, not of the space left: 3 characters are present, 4 more
  // fit, and the eighth byte is the NUL. A further append to the full buffer changes nothing.
  EXPECT_STREQ(LSTRCATN(buf, "defghij", sizeof buf), "abcdefg");
  EXPECT_STREQ(LSTRCATN(buf, "x", sizeof buf), "abcdefg");
  char small[4] = "ab";
  EXPECT_STREQ(LSTRCATN(small, "", 4), "ab");
}

}  // namespace
