// The host's stand-in as a user runs it: record a scene, list it, replay it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/common/pictures.h"
#include "tests/common/tempdir.h"
#include "tools/sharestream/stream.h"

namespace {

// Runs the packet tool as a user would, through a command line, and judges it by its exit status
// and its printed text. The helper folds standard error into the returned text, so a refusal's
// reason can be matched the same way as normal output. The first test passes one file through
// record, list and replay in that order, since each later step reads what record wrote. The second
// feeds hand-made broken files to the list command, then calls the parser directly for the empty
// case.
std::string Tool(const std::string& args, int* status) {
  return mdtest::ToolOutput(std::string(MD_SHARESTREAM) + " " + args + " 2>&1", status);
}

TEST(ShareStream, RecordListAndReplayAScene) {
  mdtest::TempDir dir("sharestream");
  mdtest::EnvVar windows("MDWINDIR", dir.path().c_str());
  const std::string file = (dir / "all.pkt").string(), png = (dir / "all.png").string();
  int status = 0;
  const std::string recorded = Tool("record all " + file, &status);
  ASSERT_EQ(status, 0) << recorded;
  EXPECT_NE(recorded.find("packet 0: 9 bytes, changed (0, 0, 640, 480)"), std::string::npos) << recorded;

  const std::string listed = Tool("list " + file, &status);
  ASSERT_EQ(status, 0) << listed;
  for (const char* line : {"packet 1: 20 command bytes", "      0  opcode 188  20 bytes", "opcode 114  270 bytes",
                           "command bytes, packed", "opcode 138  ends the packet"})
    EXPECT_NE(listed.find(line), std::string::npos) << line << "\n" << listed;

  // A successful replay prints nothing, so any text at all, including an error, fails the
  // comparison.
  ASSERT_EQ(Tool("replay " + file + " " + png, &status), "");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(mdtest::PixelsDiffering(png, "-size 320x200 xc:black"), "0");
}

TEST(ShareStream, ABrokenPacketFileIsRefusedWithItsReason) {
  mdtest::TempDir dir("sharestream");
  mdtest::EnvVar windows("MDWINDIR", dir.path().c_str());
  struct Case {
    std::string bytes;
    const char* reason;
  };
  // The explicit sizes matter because the bytes hold zeros, at which a plain C string would end.
  // The length is four bytes, low byte first: the first case stops after three of them, the second
  // promises 5 bytes and brings 2, and the third asks for 0x200000.
  const Case cases[] = {{std::string("\x05\x00\x00", 3), "ends inside a packet's length"},
                        {std::string("\x05\x00\x00\x00\x00\x01", 6), "ends inside a packet"},
                        {std::string("\x00\x00\x20\x00", 4), "a packet's length is above"}};
  for (const Case& c : cases) {
    const std::string file = (dir / "broken.pkt").string();
    std::ofstream(file, std::ios::binary) << c.bytes;
    int status = 0;
    const std::string out = Tool("list " + file, &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find(c.reason), std::string::npos) << out;
  }
  std::string why;
  // No bytes at all is a valid stream of no packets: the result is present but empty, unlike the
  // failures above.
  const auto empty = sharestream::ParsePackets(nullptr, 0, &why);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
