// ENRMDDATA loaded by name, with a stand-in ENROLL that records the blocks
// it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/pc/pc.h"
#include "platform/user/msgbox.h"
#include "registration/product/enrmddata.h"
#include "registration/wizard/enroll.h"
#include "tests/common/tempdir.h"

namespace {

using namespace enroll;
namespace fs = std::filesystem;

// Its subfolders serve as home folders: wizard must work, noentry must fail, and decoy must not be
// picked up from the current folder.
const fs::path kStandins = MD_STANDIN_DIR;

// What the wizard received, read back from its record file: four blocks as raw bytes, then the
// texts they pointed to, then the mode.
struct Record {
  EnrollAppBlock app{};
  EnrollProductEntry entry{};
  EnrollProductInfo info{};
  EnrollCommBlock comm{};
  std::vector<std::string> texts;  // media path, init, number, login 1 and 2, short, abort
  std::string mode;
};

class ProductTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A private copy of the settings, so tests can change or delete keys without touching the
    // original.
    fs::copy_file(MD_ENRMDDATA_INI, win_ / "ENRMDDATA.INI");
    // The library takes its texts as 16-bit far pointers, so each buffer needs a selector. The
    // buffers are members and therefore outlive each call made with them.
    textSel_ = pc::HostSelector(text_, sizeof text_);
    initSel_ = pc::HostSelector(init_, sizeof init_);
    ASSERT_NE(textSel_, 0);
    ASSERT_NE(initSel_, 0);
    std::strcpy(init_, "ATZ&F");
    SetText("Setup 1.6");
  }
  void TearDown() override {
    // The library goes first, before the selectors it was given are freed.
    Unload();
    EXPECT_EQ(FreeSelector(textSel_), 0);
    EXPECT_EQ(FreeSelector(initSel_), 0);
    user::ClearMessageBoxLog();
  }

  // Not part of SetUp, because some tests prepare settings first or load a copy from another
  // folder.
  void Load(const std::string& file = MD_ENRMDDATA_FILE) {
    lib_ = LoadLibrary(file.c_str());
    ASSERT_GE(reinterpret_cast<std::uintptr_t>(lib_), HINSTANCE_ERROR) << kernel::LastLoadError();
    enroll_ = reinterpret_cast<decltype(&ENROLLPRODUCT)>(GetProcAddress(lib_, "EnrollProduct"));
    ASSERT_NE(enroll_, nullptr);
  }
  void Unload() {
    if (lib_) {
      EXPECT_TRUE(FreeLibrary(lib_));
    }
    lib_ = nullptr;
  }
  void SetHome(const std::string& dir) {
    ASSERT_TRUE(WritePrivateProfileString("Enrollment", "HOMEDIR", dir.c_str(), "ZCOMM.INI"));
  }
  // Clears the old text first, so a shorter one leaves no tail behind. The text must stay under 64
  // bytes to keep its NUL.
  void SetText(const std::string& t) {
    std::memset(text_, 0, sizeof text_);
    std::memcpy(text_, t.data(), t.size());
  }
  // The port packs the interrupt in the low word and the base address in the high word: the
  // default is interrupt 4 at 0x3F8.
  SHORT Run(WORD modemPresent = 1, WORD dialling = 1, DWORD port = MAKELONG(4, 0x3F8), WORD speed = 7,
            HWND owner = nullptr) {
    // Without removing the old record, a run that never reached the wizard would be judged by the
    // one before. A file that is not there yet is no error.
    std::error_code ec;
    fs::remove(recordFile_, ec);
    // Each text is passed as offset 0 in its selector, which makes the selector the high word.
    return enroll_(3, MAKELONG(0, textSel_), owner, port, MAKELONG(0, initSel_), speed, dialling, modemPresent);
  }
  // The reads must follow the order and layout in which the wizard wrote the blocks.
  Record Recorded() {
    Record r;
    std::ifstream in(recordFile_, std::ios::binary);
    EXPECT_TRUE(in) << "the wizard was not called";
    in.read(reinterpret_cast<char*>(&r.app), sizeof r.app);
    in.read(reinterpret_cast<char*>(&r.entry), sizeof r.entry);
    in.read(reinterpret_cast<char*>(&r.info), sizeof r.info);
    in.read(reinterpret_cast<char*>(&r.comm), sizeof r.comm);
    std::string line;
    // Each text ends in a NUL, and the empty ones count too, so exactly seven are taken before the
    // mode.
    for (int i = 0; i < 7 && std::getline(in, line, '\0'); ++i) r.texts.push_back(line);
    std::getline(in, r.mode);
    EXPECT_EQ(r.texts.size(), 7u);
    return r;
  }

  // Later members use earlier ones: both variables point into the folder, and the second needs the
  // record file's name. Moving them would read a member before it is made.
  mdtest::TempDir win_{"enrmddata"};
  mdtest::EnvVar winDir_{"MDWINDIR", win_.path().c_str()};
  std::string recordFile_ = (win_ / "record.bin").string();
  mdtest::EnvVar record_{"MD_STANDIN_RECORD", recordFile_.c_str()};
  HINSTANCE lib_ = nullptr;
  decltype(&ENROLLPRODUCT) enroll_ = nullptr;
  char text_[64] = {};
  char init_[32] = {};
  WORD textSel_ = 0;
  WORD initSel_ = 0;
};

TEST_F(ProductTest, PacksTheFourBlocks) {
  const std::string home = (kStandins / "wizard").string();
  SetHome(home);
  Load();
  // The second row, with no modem and a dialling value of 0, turns the flags from 0x80 into 0xC0
  // and asks for pulse dialling. The third shows that 0xFFFF and 2 count as yes just as 1 does.
  struct Case {
    WORD modemPresent;
    WORD dialling;
    DWORD port;
    WORD speed;
    DWORD flags;
    WORD pulse;
  } cases[] = {
      {1, 1, MAKELONG(4, 0x3F8), 7, 0x80, 0},
      {0, 0, MAKELONG(3, 0x2F8), 5, 0xC0, 1},
      {0xFFFF, 2, MAKELONG(0xABCD, 0x1234), 6, 0x80, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    ASSERT_EQ(Run(c.modemPresent, c.dialling, c.port, c.speed, reinterpret_cast<HWND>(0x12345)), 1);
    const Record r = Recorded();
    EXPECT_EQ(r.app.reserved0, 0);
    // Window handles are 16 bits wide in the block, so 0x12345 arrives as 0x2345.
    EXPECT_EQ(r.app.owner, 0x2345);
    EXPECT_EQ(r.app.flags, c.flags);
    EXPECT_EQ(r.app.reserved1, 0u);
    EXPECT_EQ(r.app.reserved2, 0u);
    EXPECT_EQ(r.app.surveyProc, 0u);
    EXPECT_EQ(r.app.mediaModule, 0);
    EXPECT_EQ(r.entry.reserved, 0);
    EXPECT_STREQ(r.entry.key, "Mundeo");
    EXPECT_STREQ(r.entry.mediaName, "RivezEdevo");
    EXPECT_STREQ(r.info.name, "Mundeo Personal Conferencing");
    EXPECT_STREQ(r.info.version, "1.6");
    EXPECT_STREQ(r.info.text, "Setup 1.6");
    const EnrollCommBlock& m = r.comm;
    EXPECT_EQ(m.linePrefix[0], 0);
    // The two halves of the port are passed on unchanged, even the odd values of the third row.
    EXPECT_EQ(m.portBase, HIWORD(c.port));
    EXPECT_EQ(m.portIrq, LOWORD(c.port));
    EXPECT_EQ(m.speedCode, c.speed);
    EXPECT_EQ(m.pulseDialling, c.pulse);
    // The words that do not depend on the caller. The two arrays are compared in step, so they
    // must keep the same order.
    const WORD words[] = {m.reserved10, m.reserved18, m.const1A, m.reserved1C, m.reserved1E, m.const20, m.const24, m.const26};
    const WORD expect[] = {0, 0, 3, 0, 0, 4, 1, 1000};
    EXPECT_TRUE(std::equal(std::begin(words), std::end(words), std::begin(expect)));
    EXPECT_EQ(m.initText, MAKELONG(0, initSel_));  // kept by pointer
    // The number and the two logins come from the settings and get a line end added; the caller's
    // ATZ&F arrives as it was given.
    const std::vector<std::string> texts = {home + "\\PHONELNK.dll", "ATZ&F", "8005550100\r\n", "TEST\r\n", "Duvida\r\n",
                                            "", "Hit Control-X to abort the transfer"};
    EXPECT_EQ(r.texts, texts);
    EXPECT_EQ(r.mode, "3");
  }
}

TEST_F(ProductTest, ServiceTextsAreSettings) {
  // Writing NULL deletes the key, which is how the missing login is made. The short text gets no
  // line end, unlike the number and logins.
  ASSERT_TRUE(WritePrivateProfileString("Service", "Number", "5550199", "ENRMDDATA.INI"));
  ASSERT_TRUE(WritePrivateProfileString("Service", "Login1", NULL, "ENRMDDATA.INI"));
  ASSERT_TRUE(WritePrivateProfileString("Service", "Text", "xyzzy", "ENRMDDATA.INI"));
  SetHome((kStandins / "wizard").string());
  Load();
  ASSERT_EQ(Run(), 1);
  const Record r = Recorded();
  EXPECT_EQ(r.texts[2], "5550199\r\n");
  EXPECT_EQ(r.texts[3], "\r\n");  // a missing key is an empty text
  EXPECT_EQ(r.texts[5], "xyzzy");
}

TEST_F(ProductTest, CallersTextIsCutTo31Characters) {
  SetHome((kStandins / "wizard").string());
  Load();
  // The field holds 32 bytes. 31 characters just fit with their NUL, and 50 are cut to the first
  // 31. Comparing the whole array also checks that last NUL.
  for (const std::string& t : {std::string(31, 'a'), std::string(50, 'b')}) {
    SetText(t);
    ASSERT_EQ(Run(), 1);
    const Record r = Recorded();
    EXPECT_EQ(std::string(r.info.text, sizeof r.info.text), t.substr(0, 31) + '\0');
  }
}

TEST_F(ProductTest, HomeDirWithOrWithoutItsSeparator) {
  const std::string home = (kStandins / "wizard").string();
  for (const std::string& dir : {home, home + "\\", home + "/"}) {
    SCOPED_TRACE(dir);
    SetHome(dir);
    Load();
    ASSERT_EQ(Run(), 1);
    const Record r = Recorded();
    // A backslash is added only when the folder ends in neither kind of slash.
    const std::string sep = dir == home ? "\\" : "";
    EXPECT_EQ(r.texts[0], dir + sep + "PHONELNK.dll");
    // The next pass loads again and overwrites the handle, so this load has to be released here.
    Unload();
  }
}

TEST_F(ProductTest, WizardsResultPassesThrough) {
  SetHome((kStandins / "wizard").string());
  Load();
  for (const char* result : {"1", "2", "-21", "-3"}) {
    // Sets the answer the wizard gives for this pass only.
    mdtest::EnvVar r("MD_STANDIN_RESULT", result);
    EXPECT_EQ(Run(), std::atoi(result));
  }
  // Even a negative answer from the wizard is just passed on, with no box shown.
  EXPECT_TRUE(user::MessageBoxLog().empty());
}

TEST_F(ProductTest, WithoutTheWizardABoxAndMinusTwo) {
  // 251 characters, to which \PHONELNK.dll adds 13. The 264 do not fit, so the box shows the first
  // 255, ending in \PHO.
  const std::string tooLong = "/" + std::string(250, 'd');
  const struct {
    std::string home;
    std::string boxText;
  } cases[] = {
      {win_.path().string(), win_.path().string() + "\\ENROLL.DLL"},  // no ENROLL there
      {(kStandins / "noentry").string(), (kStandins / "noentry").string() + "\\ENROLL.DLL"},
      // A folder too long for the 256-byte paths (the media library's is
      // joined first).
      {tooLong, (tooLong + "\\PHONELNK.dll").substr(0, 255)},
  };
  // Loaded once for all the cases: the home folder is read at each call, so changing the setting
  // is enough.
  Load();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home);
    SetHome(c.home);
    user::ClearMessageBoxLog();
    EXPECT_EQ(Run(), enrmddata::ENROLL_LOAD_FAILED);
    ASSERT_EQ(user::MessageBoxLog().size(), 1u);
    const auto& box = user::MessageBoxLog()[0];
    EXPECT_EQ(box.text, c.boxText);
    EXPECT_EQ(box.caption, "Enrollment Failure");
    EXPECT_EQ(box.type & MB_ICONMASK, MB_ICONSTOP);
    // No record file means that no wizard ran.
    EXPECT_FALSE(fs::exists(recordFile_));
  }
  // The failed attempts must not leave a wizard loaded.
  EXPECT_EQ(GetModuleHandle("ENROLL"), nullptr);
}

TEST_F(ProductTest, WithoutHomeDirTheWizardComesFromOurOwnFolder) {
  // A copy of the library with the wizard beside it, and a decoy wizard in
  // the current folder.
  mdtest::TempDir own("enrmddata-own");
  fs::copy_file(MD_ENRMDDATA_FILE, own / "ENRMDDATA.so");
  fs::copy_file(kStandins / "wizard" / "ENROLL.so", own / "ENROLL.so");
  // The current folder belongs to the whole process, so it is put back right after the call and
  // before the checks.
  const fs::path cwd = fs::current_path();
  fs::current_path(kStandins / "decoy");
  Load((own / "ENRMDDATA.so").string());
  const SHORT result = Run();
  fs::current_path(cwd);
  EXPECT_EQ(result, 1);
  const Record r = Recorded();
  // The media library is looked for in the Windows folder.
  EXPECT_EQ(r.texts[0], win_.path().string() + "\\PHONELNK.dll");
}

}  // namespace
