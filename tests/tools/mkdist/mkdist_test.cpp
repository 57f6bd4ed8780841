// mkdist run as a user runs it: a small two-disk template and a staging
// folder give the tree and the PRODUCTS.INF of the golden files, and each
// compressed file expands with msexpand to its staged bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/stagetime.h"
#include "tests/common/bytes.h"
#include "tests/common/tempdir.h"

namespace fs = std::filesystem;

namespace {

using mdtest::Bytes;

// The single quotes keep the shell from splitting or expanding the path, which must not contain a
// single quote itself.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

class MkdistTest : public ::testing::Test {
 protected:
  // The time is set last, because writing gives the file a new modification time.
  void Stage(const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir_ / "stage");
    mdtest::WriteFile(dir_ / "stage" / name, bytes);
    mdtest::SetStagedTime(dir_ / "stage" / name);
  }

  // Returns the status of std::system, not the plain exit code, so callers compare it with zero
  // only. extra goes in unquoted and may be empty or hold several arguments. The shell empties
  // err.txt at each run, so it holds the messages of the latest run alone.
  int Mkdist(const fs::path& templ, const std::string& extra = "") {
    const std::string cmd = std::string(MD_MKDIST) + " " + Quote(templ) + " " + Quote(dir_ / "stage") + " " +
                            Quote(dir_ / "out") + " " + extra + " 2>" + Quote(dir_ / "err.txt");
    return std::system(cmd.c_str());
  }

  // Folders end in a slash. The names are sorted because the iterator promises no order, so an
  // expected list must be in byte order too. The out folder must exist, or the iterator throws.
  std::vector<std::string> Tree() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "out")) {
      names.push_back(fs::relative(e.path(), dir_ / "out").string() + (e.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  const mdtest::TempDir dir_{"mdmkdist"};
};

std::string ReadText(const fs::path& p) {
  const Bytes b = mdtest::ReadFile(p);
  return std::string(b.begin(), b.end());
}

TEST_F(MkdistTest, TwoDisksGiveTheGoldenTreeAndDescription) {
  // The packed files are checked with this external program, so without it the test is skipped
  // rather than failed.
  if (access("/usr/bin/msexpand", X_OK) != 0) GTEST_SKIP() << "mscompress is not installed";
  const Bytes readme(mdtest::Pattern(3000, 5));
  const Bytes driver = mdtest::ReadFile(MD_PORTDRV_FILE);
  const std::string makeText = "all:\r\n\tcc -o x x.c\r\n";
  const Bytes make(makeText.begin(), makeText.end());
  const Bytes plain = {1, 2, 3, 4, 5};
  const Bytes launcher = mdtest::Pattern(5000, 8);
  Stage("README.TXT", readme);
  Stage("portdrv.dll", driver);  // found without regard to case
  Stage("MAKEFILE", make);
  Stage("PLAIN.DAT", plain);
  Stage("ZSETUP.EXE", launcher);
  ASSERT_EQ(Mkdist(MD_FIXTURES "/mkdist/template.inf", "ZSETUP.EXE"), 0) << ReadText(dir_ / "err.txt");

  // Disk 1 fills the root and disk 2 its own folder. A packed file has the last character of its
  // extension replaced, README.TXT becoming README.TX_, while MAKEFILE has no extension and gains
  // an underscore. PLAIN.DAT is stored unpacked and keeps its name.
  const std::vector<std::string> tree = {"DISK1.TAG", "DISK2/",       "DISK2/DISK2.TAG", "DISK2/MAKEFILE_", "DISK2/PLAIN.DAT",
                                         "PORTDRV.DL_", "PRODUCTS.INF", "README.TX_",     "ZSETUP.EX_"};
  EXPECT_EQ(Tree(), tree);

  std::string golden = ReadText(MD_FIXTURES "/mkdist/PRODUCTS.INF");
  const std::string mark = "@DRIVERSIZE@";
  // The driver is a built file whose size can change, so the golden text holds a mark in its
  // place. The mark must be present: replace throws when find returns npos.
  golden.replace(golden.find(mark), mark.size(), std::to_string(driver.size()));
  EXPECT_EQ(ReadText(dir_ / "out/PRODUCTS.INF"), golden);
  EXPECT_EQ(ReadText(dir_ / "out/DISK2/DISK2.TAG"), "Sample Disk 2\r\n");

  struct Packed {
    const char* file;
    const Bytes* bytes;
    // Zero where the underscore was added and took no character's place.
    char replaced;
  };
  const Packed packed[] = {{"README.TX_", &readme, 'T'}, {"PORTDRV.DL_", &driver, 'L'},
                           {"DISK2/MAKEFILE_", &make, 0}, {"ZSETUP.EX_", &launcher, 'E'}};
  for (const Packed& p : packed) {
    SCOPED_TRACE(p.file);
    const Bytes file = mdtest::ReadFile(dir_ / "out" / p.file);
    // ASSERT, so that a short file ends the test before index 9 is read.
    ASSERT_GT(file.size(), 14u);
    EXPECT_EQ(static_cast<char>(file[9]), p.replaced) << "the replaced character in the header";
    const std::string cmd = "msexpand < " + Quote(dir_ / "out" / p.file) + " > " + Quote(dir_ / "expanded");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(mdtest::ReadFile(dir_ / "expanded"), *p.bytes);
  }
  EXPECT_EQ(mdtest::ReadFile(dir_ / "out/DISK2/PLAIN.DAT"), plain);
}

TEST_F(MkdistTest, NamesThatLeaveTheDistributionAreRefused) {
  // A.TXT is staged, so the cases that name it must fail for their path, disk or zero byte and not
  // for a missing file.
  Stage("A.TXT", {'a'});
  // With out in place, a climbing name such as ..\A.TXT would have a folder to climb from and
  // would land in dir_, where the checks below look.
  fs::create_directories(dir_ / "out");
  // The section stays open at the end, so a case can add a second disk line before its [F].
  const char* head = "[Source Media Descriptions]\r\n\"1\",\"D1\",\"D1.TAG\",\"\"\r\n";
  struct Case {
    const char* what;
    std::string lines;
  };
  // The last case passes its length of 34, because a string built from the bare literal would end
  // at the zero byte.
  const Case cases[] = {
      {"a file name that climbs", "[F]\r\n1,..\\A.TXT,,,,,,,,,,,,,,,,,,,\r\n"},
      {"a file name with a folder", "[F]\r\n1,SUB\\A.TXT,,,,,,,,,,,,,,,,,,,\r\n"},
      {"a file name with a drive", "[F]\r\n1,C:A.TXT,,,,,,,,,,,,,,,,,,,\r\n"},
      {"an absolute disk folder", "\"2\",\"D2\",\"D2.TAG\",\"/tmp/evil\"\r\n[F]\r\n2,A.TXT,,,,,,,,,,,,,,,,,,,\r\n"},
      {"a disk folder that climbs", "\"2\",\"D2\",\"D2.TAG\",\"..\\..\\evil\"\r\n[F]\r\n2,A.TXT,,,,,,,,,,,,,,,,,,,\r\n"},
      {"a tag file that climbs", "\"2\",\"D2\",\"..\\D2.TAG\",\"D2\"\r\n"},
      {"a file the staging folder lacks", "[F]\r\n1,B.TXT,,,,,,,,,,,,,,,,,,,\r\n"},
      {"a disk that is not described", "[F]\r\n3,A.TXT,,,,,,,,,,,,,,,,,,,\r\n"},
      {"a zero byte in a file line", std::string("[F]\r\n1,A.TXT,,,,\0,,,,,,,,,,,,,,,\r\n", 34)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mdtest::WriteFile(dir_ / "t.inf", Bytes());
    std::ofstream(dir_ / "t.inf", std::ios::binary) << head << c.lines;
    EXPECT_NE(Mkdist(dir_ / "t.inf"), 0);
    // The program's own prefix shows that it refused the template, and did not merely crash or
    // fail to start.
    EXPECT_NE(ReadText(dir_ / "err.txt").find("mkdist: "), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "A.TXT"));
    EXPECT_FALSE(fs::exists(dir_ / "D2.TAG"));
    EXPECT_FALSE(fs::exists("/tmp/evil"));
    EXPECT_FALSE(fs::exists(dir_ / "out/PRODUCTS.INF")) << "no description for a failed build";
  }
}

// A file that cannot take its place in the distribution fails the build
// and leaves no work file beside it.
TEST_F(MkdistTest, AFailedWriteLeavesNoWorkFile) {
  Stage("A.TXT", {'a'});
  // A folder already has the name of the packed A.TXT, so the finished file cannot take its place.
  fs::create_directories(dir_ / "out/A.TX_");
  std::ofstream(dir_ / "t.inf", std::ios::binary) << "[F]\r\n1,A.TXT,,,,,,,,,,,,,,,,,,,\r\n";
  EXPECT_NE(Mkdist(dir_ / "t.inf"), 0);
  // The exact message shows that the build got as far as writing and did not stop at the template.
  EXPECT_NE(ReadText(dir_ / "err.txt").find("mkdist: cannot write"), std::string::npos);
  // The listing is recursive, so a work file inside the blocking folder would show as well, and so
  // would a PRODUCTS.INF.
  EXPECT_EQ(Tree(), std::vector<std::string>{"A.TX_/"});
}

}  // namespace
