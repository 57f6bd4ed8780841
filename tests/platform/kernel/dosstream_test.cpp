// Text streams on DOS paths (CR LF on disk) and access modes.
#include "platform/kernel/dosstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel/dosfile.h"
#include "tests/common/tempdir.h"

namespace {

class DosStreamTest : public mdtest::FolderTest {
 protected:
  DosStreamTest() : FolderTest("mddosstream") {}

  std::string ReadStream(const std::string& name, const char* mode) const {
    std::FILE* f = kernel::DosFopen(Path(name), mode);
    if (!f) return "<none>";
    std::string out;
    for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
    EXPECT_EQ(std::fclose(f), 0);
    return out;
  }
  bool WriteStream(const std::string& name, const char* mode, const std::string& text) const {
    std::FILE* f = kernel::DosFopen(Path(name), mode);
    if (!f) return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
  }
};

TEST_F(DosStreamTest, TextModeKeepsCrLfOnDisk) {
  ASSERT_TRUE(WriteStream("A.TXT", "wt", "one\ntwo\n"));
  EXPECT_EQ(Get("A.TXT"), "one\r\ntwo\r\n");
  ASSERT_TRUE(WriteStream("A.TXT", "at", "three\n"));
  EXPECT_EQ(Get("A.TXT"), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(ReadStream("A.TXT", "rt"), "one\ntwo\nthree\n");
  EXPECT_EQ(ReadStream("A.TXT", "rb"), "one\r\ntwo\r\nthree\r\n");
  ASSERT_TRUE(WriteStream("NEW.TXT", "at", "x\n")) << "append creates";
  EXPECT_EQ(Get("NEW.TXT"), "x\r\n");

  // A CR LF across the stream's reads, and CRs that end no line.
  const std::string edge = std::string(4095, 'x') + "\r\n" + "a\rb\r";
  Put("EDGE.TXT", edge);
  EXPECT_EQ(ReadStream("EDGE.TXT", "rt"), std::string(4095, 'x') + "\n" + "a\rb\r");
  EXPECT_EQ(ReadStream("MISSING.TXT", "rt"), "<none>");
  EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_FILE_NOT_FOUND);
}

// A stream asks for as many bytes as its buffer holds: a CR that turns
// out to end no line is handed out in the next read, never past the bytes
// asked for (here into a four-byte buffer with guard bytes behind it).
TEST_F(DosStreamTest, TextReadsNeverHandOutMoreThanAskedFor) {
  Put("CR.TXT", "abc\rdefg\r\nh\r\ri\r");
  std::FILE* f = kernel::DosFopen(Path("CR.TXT"), "rt");
  ASSERT_NE(f, nullptr);
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(std::setvbuf(f, buffer, _IOFBF, 4), 0);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(out, "abc\rdefg\nh\r\ri\r");
  EXPECT_EQ(std::string(buffer + 4, 4), "####") << "nothing was written past the stream's buffer";
}

TEST_F(DosStreamTest, AReadOnlyFileRefusesWritingStreamsAndAccess) {
  Put("RO.TXT", "keep\r\n");
  ASSERT_EQ(kernel::DosSetAttributes(Path("RO.TXT"), kernel::DOS_ATTR_READONLY), 0);
  EXPECT_FALSE(WriteStream("RO.TXT", "wt", "lost\n"));
  EXPECT_FALSE(WriteStream("RO.TXT", "at", "lost\n"));
  EXPECT_EQ(Get("RO.TXT"), "keep\r\n");
  struct Case {
    const char* name;
    int mode;
    int result;
  };
  Put("RW.TXT", "");
  const Case cases[] = {{"RO.TXT", 0, 0}, {"RO.TXT", 4, 0}, {"RO.TXT", 2, -1}, {"RO.TXT", 6, -1},
                        {"RW.TXT", 6, 0}, {"NONE.TXT", 0, -1}, {"", 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(kernel::DosAccess(Path(c.name), c.mode), c.result) << c.name << " mode " << c.mode;
  }
  ASSERT_EQ(kernel::DosSetAttributes(Path("RO.TXT"), kernel::DOS_ATTR_NORMAL), 0);
}

}  // namespace
