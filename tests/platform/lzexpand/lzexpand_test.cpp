// LZ expansion against Debian's mscompress: its files expand through
// LZRead and LZCopy, and what our compressor writes expands with msexpand.
#include "platform/lzexpand/lzexpand.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/dosfile.h"
#include "platform/lzexpand/szdd.h"
#include "tests/common/bytes.h"
#include "tests/common/filesizelimit.h"
#include "tests/common/tempdir.h"

namespace {

using mdtest::Bytes;

bool HaveMscompress() { return access("/usr/bin/mscompress", X_OK) == 0 && access("/usr/bin/msexpand", X_OK) == 0; }

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// Text with the repeats of real text (words from a small list).
Bytes Text(std::size_t n) {
  static const char* words[] = {"setup ", "copies ", "the ", "files ", "to ", "C:\\MUNDEO ", "\r\n", "and ", "disk "};
  Bytes b;
  std::uint32_t x = 7;
  while (b.size() < n) {
    x = x * 1103515245u + 12345u;
    for (const char* c = words[(x >> 16) % 9]; *c && b.size() < n; ++c) b.push_back(static_cast<std::uint8_t>(*c));
  }
  return b;
}

class LzTest : public mdtest::FolderTest {
 protected:
  LzTest() : FolderTest("mdlz") {}

  std::string At(const std::string& name) const { return Path(name); }

  void PutBytes(const std::string& name, const Bytes& b) const { mdtest::WriteFile(At(name), b); }
  Bytes GetBytes(const std::string& name) const { return mdtest::ReadFile(At(name)); }

  // Every byte of the file through LZRead in reads of `chunk` bytes.
  Bytes ReadAll(const std::string& name, int chunk, int* error = nullptr) const {
    OFSTRUCT of;
    const HFILE h = LZOpenFile(At(name).c_str(), &of, OF_READ);
    if (h < 0) {
      if (error) *error = h;
      return {};
    }
    Bytes out;
    std::vector<char> buf(static_cast<std::size_t>(chunk));
    for (;;) {
      const int n = LZRead(h, buf.data(), chunk);
      if (n < 0) {
        if (error) *error = n;
        break;
      }
      if (n == 0) break;
      out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    LZClose(h);
    return out;
  }

  // LZCopy of the file to another: its result.
  LONG Copy(const std::string& from, const std::string& to) const {
    OFSTRUCT in, out;
    const HFILE src = LZOpenFile(At(from).c_str(), &in, OF_READ);
    if (src < 0) return src;
    const HFILE dst = LZOpenFile(At(to).c_str(), &out, OF_CREATE);
    EXPECT_GE(dst, 0);
    const LONG r = LZCopy(src, dst);
    LZClose(src);
    LZClose(dst);
    return r;
  }
};

TEST_F(LzTest, MscompressFilesExpandByteIdentical) {
  if (!HaveMscompress()) GTEST_SKIP() << "mscompress is not installed";
  struct Case {
    std::size_t size;
    bool text;
  };
  // mscompress writes wrong bytes for files under 16 bytes: none shorter.
  const Case cases[] = {{16, true},    {16, false},   {4095, true},    {4095, false},   {4096, true},
                        {4096, false}, {4097, true},  {4097, false},   {3 << 20, true}, {3 << 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.text ? " text" : " random"));
    const Bytes data = c.text ? Text(c.size) : mdtest::Pattern(c.size, static_cast<std::uint32_t>(c.size));
    PutBytes("in.bin", data);
    ASSERT_EQ(Shell("cd '" + dir_.path().string() + "' && rm -f in.bin_ && mscompress in.bin >/dev/null 2>&1"), 0);
    ASSERT_EQ(GetBytes("in.bin_").size() > 14, true);
    EXPECT_EQ(ReadAll("in.bin_", 10240), data);
    EXPECT_EQ(ReadAll("in.bin_", 7), data) << "reads that end inside a match";
    EXPECT_EQ(Copy("in.bin_", "out.bin"), static_cast<LONG>(data.size()));
    EXPECT_EQ(GetBytes("out.bin"), data);
  }
}

TEST_F(LzTest, OurCompressedFilesExpandWithMsexpand) {
  if (!HaveMscompress()) GTEST_SKIP() << "mscompress is not installed";
  std::vector<Bytes> inputs;
  for (std::size_t n : {0, 1, 2, 3, 4, 15, 17, 18, 19, 4078, 4095, 4096, 4097, 100000}) inputs.push_back(Text(n));
  inputs.push_back(mdtest::Pattern(1 << 20, 3));
  inputs.push_back(Bytes(50000, 0x20));  // all blanks, the window's own fill
  inputs.push_back(Bytes(50000, 0xAB));  // long runs: overlapping matches
  for (const Bytes& data : inputs) {
    SCOPED_TRACE(data.size());
    const std::vector<BYTE> packed = lz::Compress(data, 'T');
    PutBytes("our.tx_", Bytes(packed.begin(), packed.end()));
    // msexpand names files itself otherwise: standard input and output.
    ASSERT_EQ(Shell("msexpand < '" + At("our.tx_") + "' > '" + At("ms.out") + "' 2>/dev/null"), 0);
    EXPECT_EQ(GetBytes("ms.out"), data);
    EXPECT_EQ(ReadAll("our.tx_", 4096), data);
  }
  const std::vector<BYTE> text = lz::Compress(Text(100000), 0);
  EXPECT_LT(text.size(), 100000u / 3) << "text shrinks";
}

TEST_F(LzTest, AFileWithoutTheHeaderReadsUnchanged) {
  for (const Bytes& data : {Bytes{}, Bytes{'S', 'Z', 'D'}, Text(5000)}) {
    PutBytes("plain.txt", data);
    EXPECT_EQ(ReadAll("plain.txt", 100), data);
    EXPECT_EQ(Copy("plain.txt", "copy.txt"), static_cast<LONG>(data.size()));
    EXPECT_EQ(GetBytes("copy.txt"), data);
  }
}

TEST_F(LzTest, BadInputGetsItsCode) {
  const Bytes data = mdtest::Pattern(20000, 9);
  const std::vector<BYTE> packed = lz::Compress(data, 0);
  struct Case {
    const char* what;
    Bytes file;
    int code;
  };
  Bytes unknown(packed.begin(), packed.end());
  unknown[8] = 'Q';
  const Case cases[] = {
      {"stream cut in half", Bytes(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)), LZERROR_READ},
      {"stream cut by one byte", Bytes(packed.begin(), packed.end() - 1), LZERROR_READ},
      {"header only", Bytes(packed.begin(), packed.begin() + 14), LZERROR_READ},
      {"header cut", Bytes(packed.begin(), packed.begin() + 11), LZERROR_READ},
      {"unknown method", unknown, LZERROR_UNKNOWNALG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutBytes("bad.bi_", c.file);
    int error = 0;
    const Bytes got = ReadAll("bad.bi_", 4096, &error);
    EXPECT_EQ(error, c.code);
    EXPECT_LT(got.size(), data.size());
    EXPECT_EQ(Copy("bad.bi_", "out.bin"), c.code);
  }
}

TEST_F(LzTest, BadHandlesAndAFullDisk) {
  const Bytes data = Text(30000);
  const std::vector<BYTE> packed = lz::Compress(data, 0);
  PutBytes("a.tx_", Bytes(packed.begin(), packed.end()));
  char buf[16];
  EXPECT_EQ(LZRead(LZ_TABLE_BIAS + 3, buf, 16), LZERROR_BADINHANDLE) << "an LZ handle never given out";
  EXPECT_EQ(LZRead(-5, buf, 16), LZERROR_BADINHANDLE);
  EXPECT_EQ(LZInit(-1), LZERROR_BADINHANDLE);
  OFSTRUCT of;
  const HFILE src = LZOpenFile(At("a.tx_").c_str(), &of, OF_READ);
  ASSERT_GE(src, LZ_TABLE_BIAS);
  EXPECT_EQ(LZCopy(src, LZ_TABLE_BIAS + 5), LZERROR_BADOUTHANDLE);
  EXPECT_EQ(LZCopy(LZ_TABLE_BIAS + 7, 1), LZERROR_BADINHANDLE);
  LZClose(src);
  EXPECT_EQ(LZRead(src, buf, 16), LZERROR_BADINHANDLE) << "a closed handle";

  // A file-size limit: the copy stops short with the write error.
  OFSTRUCT in, out;
  const HFILE again = LZOpenFile(At("a.tx_").c_str(), &in, OF_READ);
  const HFILE limited = OpenFile(At("limited.txt").c_str(), &out, OF_CREATE);
  ASSERT_GE(again, 0);
  ASSERT_GE(limited, 0);
  {
    mdtest::FileSizeLimit limit(1000);
    EXPECT_EQ(LZCopy(again, limited), LZERROR_WRITE);
  }
  LZClose(again);
  LZClose(limited);
  EXPECT_EQ(GetBytes("limited.txt").size(), 1000u);
}

// With the process's lower descriptors all taken, the next file would get
// a number of the LZ handles' range: the DOS layer keeps its handles off
// it, so the LZ calls take a plain file's handle for what it is.
TEST_F(LzTest, AFileHandleIsNeverTakenForAnLzHandle) {
  const Bytes data = Text(3000);
  PutBytes("plain.txt", data);
  std::vector<int> filler;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
    if (fd >= LZ_TABLE_BIAS) {
      ::close(fd);
      break;
    }
    filler.push_back(fd);
  }
  OFSTRUCT of;
  const HFILE h = LZOpenFile(At("plain.txt").c_str(), &of, OF_READ);
  for (int fd : filler) ::close(fd);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(h < LZ_TABLE_BIAS || h >= LZ_TABLE_BIAS + MAX_LZFILES) << h;
  std::vector<char> buf(data.size() + 1);
  EXPECT_EQ(LZRead(h, buf.data(), static_cast<int>(buf.size())), static_cast<int>(data.size()));
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(data.size())), data);
  LZClose(h);
  EXPECT_EQ(_llseek(h, 0, 0), HFILE_ERROR) << "closed by LZClose";
}

TEST_F(LzTest, SeekMovesInTheExpandedBytes) {
  const Bytes data = Text(20000);
  const std::vector<BYTE> packed = lz::Compress(data, 0);
  PutBytes("s.tx_", Bytes(packed.begin(), packed.end()));
  OFSTRUCT of;
  const HFILE h = LZOpenFile(At("s.tx_").c_str(), &of, OF_READ);
  ASSERT_GE(h, LZ_TABLE_BIAS);
  char buf[10];
  struct Step {
    LONG offset;
    int origin;
    LONG at;
  };
  const Step steps[] = {{12345, 0, 12345}, {-5000, 1, 7345}, {-10, 2, 19990}, {100, 0, 100}, {0, 1, 100}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    ASSERT_EQ(LZSeek(h, s.offset, s.origin), s.at);
    ASSERT_EQ(LZRead(h, buf, 10), 10);
    EXPECT_EQ(Bytes(buf, buf + 10), Bytes(data.begin() + s.at, data.begin() + s.at + 10));
    ASSERT_EQ(LZSeek(h, -10, 1), s.at);
  }
  EXPECT_EQ(LZSeek(h, -1, 0), LZERROR_BADVALUE);
  EXPECT_EQ(LZSeek(h, 1, 2), LZERROR_BADVALUE);
  EXPECT_EQ(LZSeek(h, 0, 3), LZERROR_BADVALUE);
  EXPECT_EQ(LZSeek(h, 0, 2), 20000);
  EXPECT_EQ(LZRead(h, buf, 10), 0);
  LZClose(h);
}

TEST(LzName, CompressedNames) {
  struct Case {
    const char* name;
    const char* packed;
    BYTE replaced;
  };
  const Case cases[] = {{"README.TXT", "README.TX_", 'T'}, {"MAKEFILE", "MAKEFILE_", 0},
                        {"A.B", "A.B_", 0},                 {"PORTDRV.DLL", "PORTDRV.DL_", 'L'},
                        {".INI", ".IN_", 'I'}};
  for (const Case& c : cases) {
    BYTE replaced = 0xFF;
    EXPECT_EQ(lz::CompressedName(c.name, &replaced), c.packed);
    EXPECT_EQ(replaced, c.replaced) << c.name;
  }
}

}  // namespace
