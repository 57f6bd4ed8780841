// Meeting-format files: the header block, creating, checking and unique
// numbered names.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "notebook/base/omfile.h"
#include "platform/kit/rwfilemgr.h"
#include "tests/common/bytes.h"
#include "tests/common/filesizelimit.h"
#include "tests/common/tempdir.h"
#include "tests/notebook/base/kitbytes.h"

namespace fs = std::filesystem;

namespace {

// Works in a temporary folder of its own. Create deletes the manager before it returns, so the
// file is closed when a test reads it back.
class OmFileTest : public ::testing::Test {
 protected:
  std::string At(const char* name) const { return (dir_ / name).string(); }
  kitbytes::Bytes Read(const char* name) const { return mdtest::ReadFile(dir_ / name); }
  int Create(const char* name, DWORD version, int kind) {
    // Null from the start, so the delete below does nothing if creation fails without setting it.
    RWFileManager* fm = nullptr;
    const int rc = OmCreateMeetingFile(At(name).c_str(), version, kind, &fm);
    delete fm;
    return rc;
  }

  const mdtest::TempDir dir_{"mdomfile"};
};

TEST_F(OmFileTest, CreatedFileHoldsTheHeaderBlockAsItsFirstAllocation) {
  RWFileManager* fm = nullptr;
  ASSERT_EQ(OmCreateMeetingFile(At("a.mtg").c_str(), 0xEDCBA0AE, kOmKindSwap, &fm), kOmFileOk);
  ASSERT_NE(fm, nullptr);
  EXPECT_TRUE(fm->isValid());
  // Taken while the manager still exists; it is needed after the delete to find the block in the
  // raw bytes.
  const RWoffset start = fm->start();
  delete fm;
  const kitbytes::Bytes b = Read("a.mtg");
  // The file ends right after the 64-byte block, so creation allocates nothing else.
  ASSERT_EQ(b.size(), static_cast<std::size_t>(start) + 64);
  kitbytes::Bytes block(b.begin() + start, b.end());
  kitbytes::Bytes want(64, 0);
  // The numbers are stored low byte first: AE A0 CB ED in the second group is the version
  // 0xEDCBA0AE passed to the call above.
  const kitbytes::Bytes head = {0x98, 0xA0, 0xCB, 0xED, 0xAE, 0xA0, 0xCB, 0xED, 0x01, 0x00, 0x00, 0x00};
  std::copy(head.begin(), head.end(), want.begin());
  // The block closes with the same four bytes it opens with, at offsets 60 to 63; what lies
  // between the head and this copy is zero.
  std::copy(head.begin(), head.begin() + 4, want.begin() + 60);
  EXPECT_EQ(block, want);
  struct stat st;
  ASSERT_EQ(::stat(At("a.mtg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);  // swap files are the owner's alone
  // An existing name is refused even though a different kind is asked for; nothing is overwritten.
  EXPECT_EQ(Create("a.mtg", 0xEDCBA0AE, kOmKindMeeting), kOmFileExists);
}

// The version asked for is compared with the one in the file: AE asked of an AA file is obsolete,
// AA asked of an AE file is newer. A kind that differs counts as corrupt, while the "any" values
// switch off their comparison.
TEST_F(OmFileTest, CheckAnswersByFormatVersionAndKind) {
  ASSERT_EQ(Create("cur.mtg", 0xEDCBA0AE, kOmKindMeeting), kOmFileOk);
  ASSERT_EQ(Create("old.mtg", 0xEDCBA0AA, kOmKindMeeting), kOmFileOk);
  ASSERT_EQ(Create("swap", kOmAnyVersion, kOmKindSwap), kOmFileOk);
  std::ofstream(dir_ / "text.txt") << "just some text, long enough to hold a header block ............";
  // Two bytes cannot hold a header block; this must give the same answer as a longer file with the
  // wrong content.
  std::ofstream(dir_ / "tiny") << "ab";
  struct Case {
    const char* name;
    DWORD version;
    int kind;
    int result;
  };
  const Case cases[] = {
      {"cur.mtg", 0xEDCBA0AE, kOmKindMeeting, kOmFileOk},
      {"old.mtg", 0xEDCBA0AE, kOmKindMeeting, kOmFileObsolete},
      {"cur.mtg", 0xEDCBA0AA, kOmKindMeeting, kOmFileNewer},
      {"cur.mtg", 0xEDCBA0AE, kOmKindSwap, kOmFileCorrupt},
      {"cur.mtg", 0xEDCBA0AE, kOmAnyKind, kOmFileOk},
      {"swap", kOmAnyVersion, kOmKindSwap, kOmFileOk},
      {"swap", kOmAnyVersion, kOmKindMeeting, kOmFileCorrupt},
      {"missing", kOmAnyVersion, kOmAnyKind, kOmFileMissing},
      {"text.txt", kOmAnyVersion, kOmAnyKind, kOmFileNotFormat},
      {"tiny", kOmAnyVersion, kOmAnyKind, kOmFileNotFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OmCheckMeetingFile(At(c.name).c_str(), c.version, c.kind, nullptr), c.result);
  }
  // The file's version is handed back even when no particular one is asked for, so a caller can
  // accept any layout and then see which it got.
  DWORD version = 0;
  EXPECT_EQ(OmCheckMeetingFile(At("old.mtg").c_str(), kOmAnyVersion, kOmKindMeeting, &version), kOmFileOk);
  EXPECT_EQ(version, 0xEDCBA0AAu);
}

// Asks for 300000 bytes where only 78 more fit. The write has to fail, but the header must not
// claim the missing data, so the file still passes the check afterwards.
TEST_F(OmFileTest, AFullDiskLeavesAFileThatMatchesItsHeader) {
  RWFileManager* raw = nullptr;
  ASSERT_EQ(OmCreateMeetingFile(At("a.mtg").c_str(), 0xEDCBA0AE, kOmKindMeeting, &raw), kOmFileOk);
  std::unique_ptr<RWFileManager> fm(raw);
  const auto before = fs::file_size(dir_ / "a.mtg");
  bool failed = false;
  {
    // The limit lives only in this block and is gone before the manager is destroyed and the file
    // is read.
    const mdtest::FileSizeLimit full(before + 78);
    try {
      const std::vector<unsigned char> data(300000, 0x5A);
      const RWoffset at = fm->allocate(static_cast<RWspace>(data.size()));
      // Failure may show as a false result or as an exception, and both count. Flush belongs to
      // the chain because a buffered write may not meet the limit until then.
      failed = !(fm->SeekTo(at) && fm->Write(data.data(), data.size()) && fm->Flush());
    } catch (...) {
      failed = true;
    }
  }
  fm.reset();
  EXPECT_TRUE(failed);
  const kitbytes::Bytes b = Read("a.mtg");
  // Offsets 4 to 7 hold the end of the data, low byte first; it may not exceed the real file size.
  const std::uint32_t end = b[4] | (b[5] << 8) | (b[6] << 16) | (b[7] << 24);
  EXPECT_LE(end, b.size());
  EXPECT_EQ(OmCheckMeetingFile(At("a.mtg").c_str(), 0xEDCBA0AE, kOmKindMeeting, nullptr), kOmFileOk);

  // A file whose header claims data past its end is refused.
  kitbytes::Bytes claims = b;
  const std::uint32_t past = static_cast<std::uint32_t>(b.size()) + 300000;
  // Writes the false end in the same byte order: i = 0 puts the lowest byte at offset 4.
  for (int i = 0; i < 4; ++i) claims[4 + i] = static_cast<unsigned char>(past >> (8 * i));
  std::ofstream(dir_ / "claims.mtg", std::ios::binary)
      .write(reinterpret_cast<const char*>(claims.data()), static_cast<std::streamsize>(claims.size()));
  EXPECT_EQ(OmCheckMeetingFile(At("claims.mtg").c_str(), 0xEDCBA0AE, kOmKindMeeting, nullptr),
            kOmFileCorrupt);
}

// Counting starts at 1 and skips names that exist: with ~SF1 and ~SF2 taken the answer is ~SF3.
// The result is a new char array that the caller must release with delete[].
TEST_F(OmFileTest, UniqueNameTakesTheFirstFreeNumber) {
  std::ofstream(dir_ / "~SF1");
  std::ofstream(dir_ / "~SF2");
  std::unique_ptr<char[]> name(OmUniqueFileName(dir_.path().c_str(), "~SF"));
  ASSERT_TRUE(name);
  EXPECT_EQ(std::string(name.get()), dir_.path().string() + "\\~SF3");
  // A folder that already ends in a slash keeps it; otherwise a backslash is put in, as in the
  // case above.
  std::unique_ptr<char[]> slash(OmUniqueFileName((dir_.path().string() + "/").c_str(), "X"));
  EXPECT_EQ(std::string(slash.get()), dir_.path().string() + "/X1");
}

}  // namespace
