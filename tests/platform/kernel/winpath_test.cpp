// The Windows folder, the drive table and the mapping of system paths to
// files, all inside a temporary folder of the test's own.
#include "platform/kernel/winpath.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/common/tempdir.h"

namespace fs = std::filesystem;

namespace {

using mdtest::EnvVar;

// The drive table is shared beyond a single test, so drive C's folder is saved before each test
// and restored after it. A test may map C to its own folder without cleaning up.
class WinPathTest : public ::testing::Test {
 protected:
  void SetUp() override { oldC_ = kernel::DriveFolder('C'); }
  void TearDown() override { kernel::SetDriveFolder('C', oldC_); }
  std::string At(const std::string& rel) const { return (dir_ / rel).string(); }

  const mdtest::TempDir dir_{"mdwinpath"};
  std::string oldC_;
};

TEST_F(WinPathTest, WindowsFolderComesFromMdWinDirAndIsCreated) {
  // Neither "sub" nor "win" exists yet, so the call has to create both levels.
  EnvVar win("MDWINDIR", At("sub/win").c_str());
  char buf[512];
  UINT n = GetWindowsDirectory(buf, sizeof buf);
  EXPECT_EQ(std::string(buf), At("sub/win"));
  EXPECT_EQ(n, std::strlen(buf));
  EXPECT_TRUE(fs::is_directory(At("sub/win")));

  // Too small a buffer: the size needed, nothing written.
  char small[4] = {'x', 'x', 'x', 'x'};
  // On failure the result counts the closing null, n + 1; on success it does not, n. A buffer of
  // exactly n + 1 bytes is therefore enough, as the call below shows.
  EXPECT_EQ(GetWindowsDirectory(small, sizeof small), n + 1);
  EXPECT_EQ(small[0], 'x');
  EXPECT_EQ(GetWindowsDirectory(buf, n + 1), n);

  // The system folder's path is longer by a separator and the six letters of SYSTEM, hence 7.
  EXPECT_EQ(GetSystemDirectory(buf, sizeof buf), n + 7);
  EXPECT_EQ(std::string(buf), At("sub/win/SYSTEM"));
  EXPECT_TRUE(fs::is_directory(At("sub/win/SYSTEM")));
}

TEST_F(WinPathTest, SystemFolderOfAnyCaseIsReused) {
  EnvVar win("MDWINDIR", At("w").c_str());
  fs::create_directories(At("w/system"));
  EXPECT_EQ(kernel::SystemFolder(), At("w/system"));
  EXPECT_FALSE(fs::exists(At("w/SYSTEM")));
}

TEST_F(WinPathTest, DefaultWindowsFolderIsInTheUserDataFolder) {
  EnvVar win("MDWINDIR", nullptr);
  EnvVar data("XDG_DATA_HOME", At("data").c_str());
  EXPECT_EQ(kernel::WindowsFolder(), At("data/mdsuite/windows"));
  EXPECT_TRUE(fs::is_directory(At("data/mdsuite/windows")));
  // An empty value counts as no value and leads to the same default folder.
  EnvVar empty("MDWINDIR", "");
  EXPECT_EQ(kernel::WindowsFolder(), At("data/mdsuite/windows"));
}

TEST_F(WinPathTest, DriveTable) {
  EXPECT_FALSE(kernel::SetDriveFolder('1', "/x"));
  EXPECT_TRUE(kernel::SetDriveFolder('d', At("d")));
  EXPECT_EQ(kernel::DriveFolder('D'), At("d"));
  // An empty folder takes the drive out of the table, after which paths on it resolve to nothing.
  EXPECT_TRUE(kernel::SetDriveFolder('D', ""));
  EXPECT_EQ(kernel::DriveFolder('d'), "");
  EXPECT_EQ(kernel::ResolvePath("D:\\x"), std::nullopt);
}

TEST_F(WinPathTest, PathsResolveWithoutRegardToCase) {
  fs::create_directories(At("Dir/Sub"));
  std::ofstream(At("Dir/File.TXT")) << "x";
  fs::create_directories(At("Caf\xC3\xA9"));  // "Café" on disk, in UTF-8
  fs::create_directories(At("abc"));
  // Two folders that differ only in case need a file system that tells case apart; the ABC cases
  // below depend on both.
  fs::create_directories(At("ABC"));
  ASSERT_TRUE(kernel::SetDriveFolder('C', dir_.path().string()));
  std::string root = dir_.path().string();
  std::string rootBack = root;
  // Gives the root with backslashes and no drive letter, for the case that mixes a system path
  // with DOS separators.
  for (char& c : rootBack) c = c == '/' ? '\\' : c;

  struct Case {
    std::string path;
    std::optional<std::string> want;
  };
  // Names found on disk take the disk's spelling, and missing ones keep the caller's. A missing
  // folder followed by ".." simply cancels out, so "C:\nodir\..\dir" still finds Dir. Input is
  // Windows-1252 and output UTF-8: the byte E9 becomes C3 A9. For "Abc" no exact match exists, and
  // ABC wins because 'A' (0x41) sorts before 'a' (0x61).
  const Case cases[] = {
      {"C:\\DIR\\FILE.TXT", At("Dir/File.TXT")},
      {"c:/dir/file.txt", At("Dir/File.TXT")},
      {"C:\\DIR\\SUB\\", At("Dir/Sub")},
      {"C:\\Dir\\New.txt", At("Dir/New.txt")},  // a new file keeps its spelling
      {"C:\\NoDir\\FILE.TXT", At("NoDir/FILE.TXT")},
      {"C:\\..\\..\\dir\\.\\file.txt", At("Dir/File.TXT")},  // never above the drive
      {"C:\\nodir\\..\\dir\\file.txt", At("Dir/File.TXT")},
      {"C:dir\\file.txt", At("Dir/File.TXT")},
      {"C:\\CAF\xC9", At("Caf\xC3\xA9")},  // É is é's capital in Windows-1252
      {"C:\\Caf\xE9\\N\xE9w", At("Caf\xC3\xA9/N\xC3\xA9w")},
      {"C:\\ABC", At("ABC")},  // the exact spelling first
      {"C:\\abc", At("abc")},
      {"C:\\Abc", At("ABC")},  // else the first in byte order
      {rootBack + "\\DIR\\file.txt", At("Dir/File.TXT")},
      {root + "/dir/FILE.txt", At("Dir/File.TXT")},
      {"C:\\", root},
      {"Q:\\x", std::nullopt},
      {"", std::nullopt},
  };
  // Makes sure Q is unmapped, so its case does not depend on earlier use of the table.
  kernel::SetDriveFolder('Q', "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(kernel::ResolvePath(c.path), c.want);
  }
  EXPECT_EQ(kernel::ResolvePathIn(At("Dir"), "sub\\..\\FILE.TXT"), At("Dir/File.TXT"));
  // The given folder is the ceiling here: both ".." steps stop at Dir, and x lands inside it.
  EXPECT_EQ(kernel::ResolvePathIn(At("Dir"), "..\\..\\x"), At("Dir/x"));
  // A path with a drive leaves the given folder aside and goes through the drive table: C is the
  // test's root, so "\dir" is Dir itself and not Dir/dir.
  EXPECT_EQ(kernel::ResolvePathIn(At("Dir"), "C:\\dir"), At("Dir"));
}

TEST_F(WinPathTest, OutsideNamesAreReducedToPlainFileNames) {
  struct Case {
    const char* name;
    const char* plain;
  };
  // What follows the last slash, backslash or colon is kept. Nothing remains if that part is
  // empty, "." or "..", or holds a control character such as 0x01; the byte E9 passes unchanged.
  const Case cases[] = {
      {"report.txt", "report.txt"},
      {"..\\..\\WINDOWS\\WIN.INI", "WIN.INI"},
      {"/etc/passwd", "passwd"},
      {"C:autoexec.bat", "autoexec.bat"},
      {"dir/", ""},
      {"..", ""},
      {"a\\.", ""},
      {"", ""},
      {"bad\x01name", ""},
      {"caf\xE9.txt", "caf\xE9.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kernel::PlainFileName(c.name), c.plain);
  }
  // A separator is added only where the folder lacks one, so the second call, whose folder ends in
  // a backslash, gets none. A name that reduces to nothing yields no path at all, rather than the
  // folder itself.
  EXPECT_EQ(kernel::FileInFolder("C:/IN", "..\\..\\x.mtg"), "C:/IN/x.mtg");
  EXPECT_EQ(kernel::FileInFolder("C:\\IN\\", "x.mtg"), "C:\\IN\\x.mtg");
  EXPECT_EQ(kernel::FileInFolder("C:/IN", "../.."), std::nullopt);
}

}  // namespace
