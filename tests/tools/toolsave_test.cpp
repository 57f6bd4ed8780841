// The tools' saves, run as a user runs them: a failed write keeps the old
// file, links planted beside the output are not followed, and what a
// killed run left is gone after the next.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/common/tempdir.h"

namespace fs = std::filesystem;

namespace {

class ToolSave : public mdtest::FolderTest {
 protected:
  ToolSave() : FolderTest("mdtoolsave") {}
  // Runs a command in the folder under a file-size limit of blocks of 512
  // bytes (-1: none); a write past it fails as on a full disk.
  int Run(const std::string& command, int blocks = -1) const {
    std::string line = "cd '" + dir_.path().string() + "' && ";
    if (blocks >= 0) line += "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; ";
    line += command + " 2>/dev/null >/dev/null";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(ToolSave, MdpackKeepsTheOldOutputWhenTheWriteFails) {
  std::string noise(200000, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  Put("in", noise);
  Put("out", "precious");
  EXPECT_EQ(Run(std::string("'") + MD_MDPACK + "' -c in out", 100), 1);
  EXPECT_TRUE(Get("out") == "precious") << "the old output was replaced";
  EXPECT_EQ(Entries(), (std::vector<std::string>{"in", "out"}));
  // Without the limit the same command replaces it.
  EXPECT_EQ(Run(std::string("'") + MD_MDPACK + "' -c in out"), 0);
  EXPECT_GT(Get("out").size(), 1000u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"in", "out"}));
  // Unpacking writes while it unpacks; a write that fails part way leaves
  // the old output too.
  std::string text;
  for (int i = 0; text.size() < 600000; ++i) text += "line " + std::to_string(i % 977) + " of the text\n";
  Put("text", text);
  ASSERT_EQ(Run(std::string("'") + MD_MDPACK + "' -c text packed"), 0);
  Put("back", "precious");
  EXPECT_EQ(Run(std::string("'") + MD_MDPACK + "' -d packed back", 700), 1);
  EXPECT_TRUE(Get("back") == "precious") << "the old output was replaced";
  EXPECT_EQ(Entries(), (std::vector<std::string>{"back", "in", "out", "packed", "text"}));
  EXPECT_EQ(Run(std::string("'") + MD_MDPACK + "' -d packed back"), 0);
  EXPECT_TRUE(Get("back") == text);
  // An output that cannot be made at all ends the unpacking (whose second
  // thread is then already making pages) with the error.
  EXPECT_EQ(Run(std::string("'") + MD_MDPACK + "' -d packed missing/back"), 1);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"back", "in", "out", "packed", "text"}));
}

// A block cut short fails part way through the unpacking, after the tool
// has begun to write its output: the old output stays, and the new one goes.
TEST_F(ToolSave, MdpackKeepsTheOldOutputWhenTheBlockIsCutShort) {
  std::string text;
  std::mt19937 random(5);
  while (text.size() < (std::size_t{3} << 20))
    text += "entry " + std::to_string(random() % 20000) + (random() % 2 ? " open\n" : " closed again\n");
  Put("text", text);
  ASSERT_EQ(Run(std::string("'") + MD_MDPACK + "' -c text packed"), 0);
  const std::string packed = Get("packed");
  Put("cut", packed.substr(0, packed.size() * 3 / 5));
  Put("back", "precious");
  EXPECT_EQ(Run(std::string("'") + MD_MDPACK + "' -d cut back"), 1);
  EXPECT_TRUE(Get("back") == "precious") << "the old output was replaced";
  EXPECT_EQ(Entries(), (std::vector<std::string>{"back", "cut", "packed", "text"}));
}

// An output of several huge pages, whose later pages the tool makes ahead
// of the unpacking on its second thread, comes back whole.
TEST_F(ToolSave, MdpackUnpacksAnOutputOfSeveralHugePagesWhole) {
  std::string text;
  std::mt19937 random(11);
  while (text.size() < (std::size_t{5} << 20) + 12345)
    text += "record " + std::to_string(random() % 5000) + (random() % 3 ? " kept\n" : " dropped at once\n");
  Put("text", text);
  ASSERT_EQ(Run(std::string("'") + MD_MDPACK + "' -c text packed"), 0);
  ASSERT_EQ(Run(std::string("'") + MD_MDPACK + "' -d packed back"), 0);
  EXPECT_TRUE(Get("back") == text);
}

// An OUT that is a pipe (or a device, such as /dev/null) is written into,
// as a shell's redirection does, not replaced by a file.
TEST_F(ToolSave, MdpackWritesIntoAPipeAtTheOutputsName) {
  std::string text;
  while (text.size() < 6000) text += "the packer writes into a pipe; ";
  Put("in", text);
  ASSERT_EQ(Run(std::string("'") + MD_MDPACK + "' -c in packed"), 0);
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  // Opened for reading first, without waiting, so that the tool's open for
  // writing finds a reader; what it writes fits the pipe's buffer.
  const int reader = ::open((dir_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Run(std::string("'") + MD_MDPACK + "' -d packed pipe"), 0);
  std::string back(text.size() + 1, '\0');
  const ssize_t n = ::read(reader, back.data(), back.size());
  ::close(reader);
  ASSERT_GE(n, 0);
  back.resize(static_cast<std::size_t>(n));
  EXPECT_TRUE(back == text) << "read " << n << " bytes";
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "pipe")));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"in", "packed", "pipe"}));
}

TEST_F(ToolSave, SamplesAreSavedBesidePlantedLinksAndLeftoversGo) {
  Put("victim", "precious");
  for (const char* name : {"sample.vs.new", "sample.mtg.new", "sample.vs.tmp", "sample.mtg.tmp"}) {
    fs::create_symlink(dir_ / "victim", dir_ / name);
  }
  Put(".sample.vs.00000000deadbeef.tmp", "half");
  Put(".sample.mtg.00000000deadbeef.tmp", "half");
  ASSERT_EQ(Run(std::string("'") + MD_NBSAMPLE + "' ."), 0);
  EXPECT_EQ(Get("victim"), "precious");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"meeting.mtg", "sample.mtg", "sample.mtg.new", "sample.mtg.tmp",
                                                 "sample.vs", "sample.vs.new", "sample.vs.tmp",
                                                 "victim"}));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "sample.mtg")));
  // A run that fails on a full disk leaves the samples it could not replace
  // as they were, and nothing of its own.
  const std::string before = Get("sample.mtg");
  EXPECT_NE(Run(std::string("'") + MD_NBSAMPLE + "' .", 0), 0);
  EXPECT_EQ(Get("sample.mtg"), before);
  EXPECT_EQ(Entries().size(), 8u);
}

}  // namespace
