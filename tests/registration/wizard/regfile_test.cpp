// REG.TMP against golden files laid out independently of the writer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/pc/pc.h"
#include "registration/wizard/enroll.h"
#include "tests/common/bytes.h"
#include "tests/common/tempdir.h"

namespace {

using namespace enroll;
namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(MD_FIXTURES) / "registration";

class RegFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&info_, 0, sizeof info_);
    std::strcpy(info_.name, "Mundeo Personal Conferencing");
    std::strcpy(info_.version, "1.6");
    std::strcpy(info_.text, "From setup");
    selector_ = pc::HostSelector(&info_, sizeof info_);
    ASSERT_NE(selector_, 0);
    std::memset(&entry_, 0, sizeof entry_);
    std::strcpy(entry_.key, "Mundeo");
    std::strcpy(entry_.mediaName, "RivezEdevo");
    entry_.info = MAKELONG(0, selector_);
    fields_ = {"Ada Lovelace", "12 Analytical Row", "Flat 3", "Springfield", "OH", "United States",
               "45501", "ada@example.com", "555 0199", "555-0123", "555-0124", "Engines Ltd", "Analyst"};
  }
  void TearDown() override { EXPECT_EQ(FreeSelector(selector_), 0); }

  mdtest::Bytes Write(WORD flags, bool isdn, std::span<const SurveyAnswerRecord> answers = {},
                      SHORT expect = REG_WRITTEN) {
    EXPECT_EQ(WriteRegFile(path_, {&entry_, 1}, fields_, flags, date_, isdn, answers), expect);
    return mdtest::ReadFile(path_);
  }

  mdtest::TempDir dir_{"regfile"};
  std::string path_ = (dir_ / "REG.TMP").string();
  EnrollProductInfo info_{};
  EnrollProductEntry entry_{};
  WORD selector_ = 0;
  UserFields fields_;
  RegDate date_{1994, 17, 3};
};

TEST_F(RegFileTest, WithoutSurveyIs1016BytesAndOutsideIsdnLeavesItsBlocksZero) {
  // More information and the ISDN directory both answered Yes, the form
  // holding an e-mail address and an ISDN number: outside ISDN mode neither
  // the header's bit 1 nor blocks 8 and 9 carry them.
  const auto bytes = Write(ANSWER_INFO_YES | ANSWER_ISDN_DIRECTORY_YES, false);
  ASSERT_EQ(bytes.size(), 1016u);
  EXPECT_EQ(bytes, mdtest::ReadFile(kFixtures / "reg_plain.bin"));
  EXPECT_EQ(bytes[6], 0x01);
  EXPECT_EQ(mdtest::Le16(bytes, 11 + 106), 0);
  // Year, day, month.
  EXPECT_EQ(mdtest::Le16(bytes, 7), 1994);
  EXPECT_EQ(bytes[9], 17);
  EXPECT_EQ(bytes[10], 3);
  const std::size_t block8 = 11 + 108 + 7 * 69;
  EXPECT_EQ(mdtest::Bytes(bytes.begin() + block8, bytes.begin() + block8 + 138), mdtest::Bytes(138, 0));
}

TEST_F(RegFileTest, IsdnModeFillsItsBlocksAndDirectoryBit) {
  const auto bytes = Write(ANSWER_INFO_YES | ANSWER_ISDN_DIRECTORY_YES, true);
  EXPECT_EQ(bytes, mdtest::ReadFile(kFixtures / "reg_isdn.bin"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "&EN0B");
  EXPECT_EQ(bytes[6], 0x03);
  // The No answers reach nothing.
  EXPECT_EQ(Write(ANSWER_INFO_NO | ANSWER_ISDN_DIRECTORY_NO, true)[6], 0x00);
}

TEST_F(RegFileTest, TwoSurveyAnswersFollowTheFirstProduct) {
  SurveyAnswerRecord answers[2] = {};
  for (int i = 0; i < 90; ++i) {
    answers[0].data[i] = static_cast<BYTE>(i);
    answers[1].data[i] = static_cast<BYTE>(200 + i);
  }
  // The pointers of a record are not part of the file.
  answers[0].question = 0x12345678;
  answers[1].answers = 0x9ABCDEF0;
  const auto bytes = Write(ANSWER_INFO_NO, false, answers);
  ASSERT_EQ(bytes.size(), 1016u + 180);
  EXPECT_EQ(bytes, mdtest::ReadFile(kFixtures / "reg_survey.bin"));
  EXPECT_EQ(mdtest::Le16(bytes, 11 + 106), 180);
}

TEST_F(RegFileTest, NameOf64CharactersFillsItsField) {
  fields_[FIELD_NAME] = std::string(64, 'N');
  fields_[FIELD_POSTAL_CODE] = std::string(40, '9');  // longer than its 16
  const auto bytes = Write(0, false);
  const std::size_t block1 = 11 + 108;
  for (std::size_t i = 4; i <= 67; ++i) ASSERT_EQ(bytes[block1 + i], 'N') << i;
  EXPECT_EQ(bytes[block1 + 68], 0);
  const std::size_t block7 = block1 + 6 * 69;
  EXPECT_EQ(mdtest::Le16(bytes, block7 + 2), 17);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[block7 + 4])), std::string(16, '9'));
}

// The record holds the user's name, address and telephone numbers: no other
// user of the machine may read it, even when an old copy could be read.
TEST_F(RegFileTest, OnlyItsOwnerCanReadTheRecord) {
  mdtest::WriteFile(path_, mdtest::Bytes{'o', 'l', 'd'});
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(Write(ANSWER_INFO_YES, false).size(), 1016u);
  const fs::perms mode = fs::status(path_).permissions();
  EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_NE(mode & fs::perms::owner_read, fs::perms::none);
}

TEST_F(RegFileTest, AFileThatCannotBeWrittenIsAFailureAndLeavesTheOldOne) {
  const mdtest::Bytes old = {'o', 'l', 'd'};
  mdtest::WriteFile(path_, old);
  // A folder that does not exist: nothing can be created there.
  const std::string missing = (dir_ / "no" / "REG.TMP").string();
  EXPECT_EQ(WriteRegFile(missing, {&entry_, 1}, fields_, 0, date_, false, {}), REG_WRITE_FAILED);
  EXPECT_FALSE(fs::exists(missing));
  // A product whose information cannot be read: nothing replaces the old file.
  entry_.info = MAKELONG(0, 0x7FF0);
  EXPECT_EQ(Write(0, false, {}, REG_WRITE_FAILED), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator{}), 1);
}

}  // namespace
