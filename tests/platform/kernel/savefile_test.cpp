// Saves through a temporary file: planted links, failures on a full disk,
// and what a killed writer left.
#include "platform/kernel/savefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/filesizelimit.h"
#include "tests/common/tempdir.h"

namespace fs = std::filesystem;

namespace {

class SaveFile : public mdtest::FolderTest {
 protected:
  SaveFile() : FolderTest("mdsave") {}
  static std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
};

TEST_F(SaveFile, ALinkAtTheNameIsReplacedNotWrittenThrough) {
  Put("victim", "precious");
  fs::create_symlink(dir_ / "victim", dir_ / "out");
  ASSERT_TRUE(kernel::SaveFileReplacing(Path("out"), Bytes("new")));
  EXPECT_EQ(Get("victim"), "precious");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir_ / "out")));
  EXPECT_EQ(Get("out"), "new");
  // The whole listing is compared, so a temporary file left beside the saved one would show up as
  // a third name. The link itself gives way to a regular file, and its old target keeps its text.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"out", "victim"}));
}

TEST_F(SaveFile, APipeAtTheNameStaysAndTheSaveFails) {
  ASSERT_EQ(::mkfifo(Path("out").c_str(), 0600), 0);
  // Nothing reads from this pipe. A save that opened it for writing in the usual blocking way
  // would hang here instead of returning false.
  EXPECT_FALSE(kernel::SaveFileReplacing(Path("out"), Bytes("new")));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "out")));
  EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
}

TEST_F(SaveFile, ExistingPermissionsStay) {
  Put("f", "old");
  // 0604 is neither 0600 nor the 0644 a common umask gives, so a save that let the new file take
  // default permissions would be noticed.
  fs::permissions(dir_ / "f", fs::perms(0604));
  ASSERT_TRUE(kernel::SaveFileReplacing(Path("f"), Bytes("new")));
  EXPECT_EQ(fs::status(dir_ / "f").permissions(), fs::perms(0604));
}

TEST_F(SaveFile, AFullDiskLeavesTheOldFileAndNoTemporary) {
  Put("f", "old");
  bool saved_ok = true;
  {
    const mdtest::FileSizeLimit full(1000);
    // 5000 bytes against a limit of 1000 makes the write fail partway. The result is carried out
    // of the block, so the checks run after the limit object is gone.
    saved_ok = kernel::SaveFileReplacing(Path("f"), std::vector<std::uint8_t>(5000, 'x'));
  }
  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(Get("f"), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"f"});
}

TEST_F(SaveFile, AFolderThatCannotBeWrittenFailsCleanly) {
  EXPECT_FALSE(kernel::SaveFileReplacing(Path("none/f"), Bytes("x")));
  EXPECT_FALSE(kernel::TemporaryFile(Path("none/f")).ok());
  EXPECT_TRUE(Entries().empty());
}

TEST_F(SaveFile, LeftoversOfOneFileAreRecognisedByName) {
  struct Case {
    std::string name;
    bool leftover;
  };
  // A leftover's name is a dot, the file's name, a dot, sixteen hex digits of either case and
  // ".tmp", with nothing before or after.
  const Case cases[] = {
      {".f.0123456789abcdef.tmp", true},
      {".f.0123456789ABCDEF.tmp", true},
      {".f.0123456789abcde.tmp", false},   // one digit short
      {".f.0123456789abcdeg.tmp", false},  // not hex
      {".g.0123456789abcdef.tmp", false},  // another file's
      {"f.0123456789abcdef.tmp", false},
      {".f.0123456789abcdef.tmpx", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kernel::IsTemporaryOf(Path("f"), c.name), c.leftover) << c.name;
    // All seven names are put on disk, so the removal below has two files to take and five it must
    // leave.
    Put(c.name, "");
  }
  kernel::RemoveLeftoverTemporaries(Path("f"));
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.leftover) << c.name;
  // A temporary file that is dropped is removed; one committed becomes the file.
  {
    kernel::TemporaryFile dropped(Path("f"));
    ASSERT_TRUE(dropped.ok());
    EXPECT_TRUE(kernel::IsTemporaryOf(Path("f"), fs::path(dropped.path()).filename().string()));
  }
  kernel::TemporaryFile kept(Path("f"));
  ASSERT_TRUE(kept.Write(Bytes("done")));
  // The committed object is still alive when the folder is counted, so its temporary name must
  // already be gone by then: five files plus f make six.
  ASSERT_TRUE(kept.Commit());
  EXPECT_EQ(Get("f"), "done");
  EXPECT_EQ(Entries().size(), 6u);  // f and the five that are not leftovers
}

}  // namespace
