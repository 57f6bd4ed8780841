// The modem database with the user's overrides, over fixture files in a
// Windows folder of the test's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "notebook/link/modemset.h"
#include "notebook/res/strings.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "platform/user/msgbox.h"
#include "tests/common/tempdir.h"

namespace {

namespace fs = std::filesystem;

class ModemTest : public mdtest::FolderTest {
 protected:
  ModemTest() : FolderTest("modemdb") {}

  // copy_file throws if the target exists, so call this once per test, and not after Put has
  // written the same file.
  void UseDatabase() const {
    fs::copy_file(fs::path(MD_FIXTURES) / "modem" / "MDMODEMS.INI", dir_ / "MDMODEMS.INI");
  }
  template <class F>
  void Run(F body) {
    // The string table is registered before the body runs, because constructing CModemSettings can
    // already show a message.
    kernel::RunAsTask([&] {
      MdRegisterStringTable(kernel::RegisterProgram("MODEMTEST"));
      body();
    });
  }
  static std::string User(const char* section, const char* key) {
    char buf[128] = {};
    GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, "MDDATA.INI");
    return buf;
  }
  static void SetUser(const char* section, const char* key, const char* value) {
    // A failing ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(WritePrivateProfileString(section, key, value, "MDDATA.INI"));
  }
  // Reads the user's file with an outside program, so what Save wrote is checked without the
  // profile functions that wrote it.
  std::string Crudini(const char* section, const char* key) const {
    // The arguments stand in single quotes for the shell, so none may contain one. Error output is
    // joined to the result and shown when the exit status is not 0.
    const std::string cmd = "crudini --get '" + Path("MDDATA.INI") + "' '" + section + "' '" + key + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
      EXPECT_EQ(pclose(p), 0) << out;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : user::MessageBoxLog()) texts.push_back(box.text);
    return texts;
  }

  // dir_ belongs to the base class and is already constructed when this initializer uses it.
  mdtest::EnvVar winDir_{"MDWINDIR", dir_.path().c_str()};
};

constexpr const char* kUser = "MDDATA User Info";

TEST_F(ModemTest, LoadReadsDefaultThenTheSectionThenTheSettingsThenTheUsersSection) {
  UseDatabase();
  Run([&] {
    // The user's entries must be written before CModemSettings is constructed, since the
    // constructor does the loading.
    SetUser(kUser, "ModemID", "US Robotics Sportster");
    // The fields are port, baud rate, parity and stop bits.
    SetUser(kUser, "ModemSettings", "1,19200,E,2");
    SetUser("USR", "INITIALIZE", "ATUSER");
    // The key ending in LOW goes to levels[0], checked below.
    SetUser("USR", "BAUD LOW", "300");
    CModemSettings m;
    const CModemBlock& b = m.m_block;
    EXPECT_EQ(b.Word(CModemBlock::kPort), 1);
    EXPECT_EQ(b.Dword(CModemBlock::kBaud), 19200u);
    EXPECT_EQ(b.bytes[CModemBlock::kParity], 'E');
    EXPECT_EQ(b.Word(CModemBlock::kStopBits), 2);
    // The file holds "ATUSER" without a carriage return; loading adds it. The dial string gets
    // none, because the number still has to follow.
    EXPECT_EQ(b.Text(CModemBlock::kInit), "ATUSER\r");  // the user's section last
    EXPECT_EQ(b.Text(CModemBlock::kAnswer), "ATA\r");   // the type's section
    EXPECT_EQ(b.Text(CModemBlock::kDial), "ATDP");
    EXPECT_EQ(b.Text(CModemBlock::kName), "US Robotics Sportster");
    const CModemType& t = m.m_type;
    EXPECT_STREQ(t.szSection, "USR");
    EXPECT_EQ(t.dwMaxBaud, 57600u);
    EXPECT_STREQ(t.szSpeakerOn, "M2");
    EXPECT_STREQ(t.szSpeakerOff, "M0");  // inherited from DEFAULT
    EXPECT_EQ(t.levels[0].dwBaud, 300u);
    EXPECT_STREQ(t.levels[0].szInit, "AT &F L\r");
    EXPECT_EQ(t.levels[1].dwBaud, 14400u);
    EXPECT_STREQ(t.levels[2].szInit, "AT&F1&K3\r");
    EXPECT_EQ(t.levels[2].dwBaud, 19200u);  // the built-in default
    EXPECT_TRUE(Boxes().empty());
    // The modem record and the defaults of new modem records carry the block.
    CTransportAddress a;
    m.GetModemAddress(a);
    EXPECT_EQ(a.Text(CModemBlock::kInit, 80), "ATUSER\r");
    EXPECT_EQ(CTransportAddress(CM_MODEM).Text(CModemBlock::kDial, 80), "ATDP");
  });
}

TEST_F(ModemTest, ANumberThatDoesNotParseAndAPartialSettingsLineKeepWhatIsInHand) {
  UseDatabase();
  Run([&] {
    SetUser(kUser, "ModemID", "Fast One");
    // The port is taken, then "x" fails as a baud rate. Baud rate and parity keep their earlier
    // values, 9600 and N.
    SetUser(kUser, "ModemSettings", "3,x");
    CModemSettings m;
    EXPECT_EQ(m.m_type.dwMaxBaud, 9600u);  // "fast" is no number: DEFAULT's stays
    EXPECT_EQ(m.m_block.Word(CModemBlock::kPort), 3);
    EXPECT_EQ(m.m_block.Dword(CModemBlock::kBaud), 9600u);
    EXPECT_EQ(m.m_block.bytes[CModemBlock::kParity], 'N');
  });
}

TEST_F(ModemTest, AnUnknownModemWarnsTurnsModemListeningOffAndUsesDefault) {
  UseDatabase();
  Run([&] {
    SetUser(kUser, "ModemID", "Nobody's Modem");
    SetUser(kUser, "Listen", "4105");
    CModemSettings m;
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Cannot find setup for modem called\nNobody's Modem\nModem listen turned OFF.");
    // 4105 is 0x1009 and 4104 is 0x1008: only the lowest bit is cleared, and the other listen bits
    // stay.
    EXPECT_EQ(User(kUser, "Listen"), "4104");
    // The unknown name is dropped, so the settings do not claim a modem whose strings they do not
    // have.
    EXPECT_STREQ(m.m_szModemName, "");
    EXPECT_STREQ(m.m_type.szSection, "DEFAULT");
    EXPECT_EQ(m.m_block.Text(CModemBlock::kInit), "AT &F\r");
    EXPECT_EQ(m.m_type.dwMaxBaud, 9600u);
  });
}

TEST_F(ModemTest, WithoutADatabaseTheBuiltInDefaultsHold) {
  Run([&] {
    CModemSettings m;  // "Hayes Compatible" is listed nowhere
    // The missing name gives one warning, and loading still ends with usable values.
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(m.m_block.Text(CModemBlock::kInit), "AT &F &C1\r");
    EXPECT_EQ(m.m_block.Text(CModemBlock::kAnswer), "AT S0=1\r");
    EXPECT_EQ(m.m_block.Dword(CModemBlock::kBaud), 9600u);
    EXPECT_EQ(m.m_type.dwMaxBaud, 19200u);
    EXPECT_EQ(m.m_type.levels[1].dwBaud, 9600u);
  });
}

TEST_F(ModemTest, SavingAnUnknownNameMakesACustomSectionAndLeavesTheDatabaseAlone) {
  UseDatabase();
  // Taken before the task so that the whole file can be compared after Save.
  const std::string database = Get("MDMODEMS.INI");
  Run([&] {
    CModemSettings m;  // Hayes Compatible
    // The edits go into a copy. Save gets it beside the loaded m_block and can tell what changed.
    CModemBlock b = m.m_block;
    b.SetText(CModemBlock::kName, "My Own Modem");
    b.SetText(CModemBlock::kInit, "AT&F&D2\r");
    b.SetWord(CModemBlock::kPort, 2);
    m.m_wUseInt14 = 0;
    m.m_wSpeakerOn = 0;
    // The name is in neither file, so Save takes the next custom number, 1, and enters the name,
    // the section and the choice of modem in the user's file.
    ASSERT_TRUE(m.Save(&b, nullptr));
    EXPECT_EQ(Crudini("MDDATA User Info", "CustomIndex"), "1");
    EXPECT_EQ(Crudini("Modem Names", "My Own Modem"), "Custom1");
    EXPECT_EQ(Crudini("Custom1", "ModemName"), "My Own Modem");
    // The carriage return is taken off for the file and put back by the next load, as the check on
    // "again" shows.
    EXPECT_EQ(Crudini("Custom1", "INITIALIZE"), "AT&F&D2");
    EXPECT_EQ(Crudini("Custom1", "ANSWER"), "ATS0=1");
    // Values that were not edited are written too, so the custom section holds a full description
    // and does not depend on the modem it was made from.
    EXPECT_EQ(Crudini("Custom1", "MAXBAUD"), "19200");
    EXPECT_EQ(Crudini("Custom1", "INITIALIZE LOW"), "AT &F L");
    EXPECT_EQ(Crudini("Custom1", "BAUD HIGH"), "19200");
    EXPECT_EQ(Crudini("MDDATA User Info", "ModemID"), "My Own Modem");
    EXPECT_EQ(Crudini("MDDATA User Info", "ModemSettings"), "2,9600,N,1");
    EXPECT_EQ(Crudini("MDDATA User Info", "TurnSpeakerOn"), "0");

    // The next program run finds it, in the user's file.
    CModemSettings again;
    // The name leads to Custom1 through the user's own Modem Names section, as the database does
    // not list it.
    EXPECT_STREQ(again.m_type.szSection, "Custom1");
    EXPECT_EQ(again.m_block.Text(CModemBlock::kInit), "AT&F&D2\r");
    EXPECT_EQ(again.m_block.Word(CModemBlock::kPort), 2);
    EXPECT_EQ(again.m_wSpeakerOn, 0);

    // Another unknown name takes the next number.
    b.SetText(CModemBlock::kName, "Second One");
    // The same block is saved under a new name. CustomIndex stands at 1, so this one becomes
    // Custom2, and Custom1 is not overwritten.
    ASSERT_TRUE(again.Save(&b, nullptr));
    EXPECT_EQ(User("Modem Names", "Second One"), "Custom2");
  });
  EXPECT_EQ(Get("MDMODEMS.INI"), database);
}

TEST_F(ModemTest, SavingAKnownModemWritesItsStringsOnlyWhenTheyChanged) {
  UseDatabase();
  Run([&] {
    CModemSettings m;  // Hayes Compatible, section HAYES
    // Nothing differs from what was loaded, so the user's file gets no HAYES section that would
    // hide later changes in the database.
    ASSERT_TRUE(m.Save());
    EXPECT_EQ(User("HAYES", "INITIALIZE"), "<none>");
    CModemBlock b = m.m_block;
    b.SetText(CModemBlock::kDial, "ATDP");
    ASSERT_TRUE(m.Save(&b, nullptr));
    EXPECT_EQ(User("HAYES", "DIAL"), "ATDP");
    // Only the dial string was changed, but the initialization string is written with it: one
    // difference writes the strings as a group.
    EXPECT_EQ(User("HAYES", "INITIALIZE"), "ATZ");
    // A listed name keeps its section and uses up no custom number.
    EXPECT_EQ(User(kUser, "CustomIndex"), "<none>");
  });
}

TEST_F(ModemTest, EnumerationListsBothFilesWithItsSkipRules) {
  // The section header matches in any case and with blanks before it. Comment lines and lines
  // without "=" are passed over, leading blanks and tabs are dropped, and [Next] ends the list.
  Put("MDMODEMS.INI",
      "; modems\r\n[Other]\r\nA=B\r\n  [modem names]\r\n"
      "\tHayes Compatible=HAYES\r\n; Old=OLD\r\nno equals here\r\n   Fast One=FAST\r\n"
      "Trailing=X\r\n[Next]\r\nAfter=Y\r\n");
  Run([&] {
    SetUser("Modem Names", "Mine", "Custom1");
    SetUser("Modem Names", "Fast One", "FAST");
    CModemSettings m;
    // Removes what the constructor may have shown, so that the check at the end sees only boxes
    // from the enumeration.
    user::ClearMessageBoxLog();
    std::vector<std::string> names;
    // The state carries the position between calls and must be 0 at the start.
    WORD state = 0;
    char name[CM_MODEM_TEXT];
    while (m.EnumModemNames(state, name)) names.emplace_back(name);
    // The database comes first, then the user's file. Duplicates are not merged, so "Fast One"
    // appears twice.
    EXPECT_EQ(names, (std::vector<std::string>{"Hayes Compatible", "Fast One", "Trailing", "Mine", "Fast One"}));
    EXPECT_EQ(state, 20);
    // A finished enumeration stays finished: calling again with the same state neither starts over
    // nor warns.
    EXPECT_FALSE(m.EnumModemNames(state, name));
    EXPECT_TRUE(Boxes().empty());
  });
}

TEST_F(ModemTest, EnumerationOfAMissingDatabaseWarnsAndListsNothing) {
  Run([&] {
    SetUser("Modem Names", "Mine", "Custom1");
    CModemSettings m;
    // The constructor has already warned about the modem it could not find; without clearing, the
    // log would hold more than the one box expected below.
    user::ClearMessageBoxLog();
    WORD state = 0;
    char name[CM_MODEM_TEXT];
    // The user's file has a name, but a missing database ends the enumeration before that file is
    // read.
    EXPECT_FALSE(m.EnumModemNames(state, name));
    EXPECT_EQ(state, 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Cannot find the file MDMODEMS.INI.  Possible reinstallation needed.");
  });
}

TEST_F(ModemTest, LongLinesAreBoundedToTheirFields) {
  // Lines are read 200 characters at most: an "=" beyond them is not seen.
  const std::string longName(150, 'n');
  // In the first line "=" is character 151, within the limit, so the name counts. In the second it
  // is character 251, so there is no name, and the rest of that line must not be read as a line of
  // its own.
  Put("MDMODEMS.INI", "[Modem Names]\r\n" + longName + "=" + std::string(300, 's') + "\r\n" +
                          std::string(250, 'x') + "=S\r\nShort=S\r\n");
  Run([&] {
    CModemSettings m;
    WORD state = 0;
    // The 16 extra bytes show a write past the field: guard[CM_MODEM_TEXT] is the first byte that
    // must keep its '#'.
    char guard[CM_MODEM_TEXT + 16];
    std::memset(guard, '#', sizeof guard);
    ASSERT_TRUE(m.EnumModemNames(state, guard));
    // The 150-character name is cut to leave room for the terminating zero.
    EXPECT_EQ(std::string(guard), longName.substr(0, CM_MODEM_TEXT - 1));
    EXPECT_EQ(guard[CM_MODEM_TEXT], '#');
    ASSERT_TRUE(m.EnumModemNames(state, guard));
    EXPECT_STREQ(guard, "Short");
  });
}

TEST(ModemNamesReader, AFileWithoutTheNamesSectionDoesNotOpen) {
  // The header must match up to the end of the line: a blank after the bracket is enough to miss
  // it, and a longer name does not count as a match.
  std::istringstream in("[Modem Names] \r\nA=B\r\n[Modem Namesx]\r\n");
  CModemNamesReader r(in);
  EXPECT_FALSE(r.SeekSection());
}

TEST_F(ModemTest, InitStringGetsTheSpeakerCommand) {
  struct Case {
    const char* init;
    WORD speakerOn;
    WORD customized;
    const char* want;
  };
  // The speaker command adds a blank, two letters and a carriage return: 77 + 4 = 81. The string
  // is then kept whole, not cut. It must outlive the table, which stores its pointer.
  const std::string tooLong(77, 'A');
  // A carriage return and blanks at the end come off before the command is added, so "ATZ" and
  // "ATZ \r" both end as "ATZ", one blank, the command and one carriage return.
  const Case cases[] = {
      {"ATZ\r", 1, 0, "ATZ M1\r"},
      {"ATZ \r", 1, 0, "ATZ M1\r"},
      {"ATZ", 0, 0, "ATZ M0\r"},
      {"", 1, 0, " M1\r"},
      {"NULL\r", 1, 0, "NULL\r"},   // a direct cable
      {"ATZ\r", 1, 1, "ATZ\r"},     // strings typed for this run
      {tooLong.c_str(), 1, 0, tooLong.c_str()},  // 81 characters: left as it is
  };
  Run([&] {
    CModemSettings m;
    for (const Case& c : cases) {
      m.m_wSpeakerOn = c.speakerOn;
      m.m_wCustomized = c.customized;
      // PrepareInitString edits the block in place, so each case starts with a new one.
      CModemBlock b;
      b.SetText(CModemBlock::kInit, c.init);
      m.PrepareInitString(b);
      EXPECT_EQ(b.Text(CModemBlock::kInit), c.want) << '"' << c.init << '"';
    }
  });
}

TEST(ModemBaud, TheRateListStopsAtTheLimitAndAt115200) {
  const auto list = [](DWORD limit) {
    std::vector<std::string> texts;
    // A rate of 0 asks for the first entry; each call replaces it with the rate it has just
    // written as text.
    DWORD rate = 0;
    char text[16];
    while (CModemSettings::NextBaudRate(rate, limit, text, sizeof text)) texts.emplace_back(text);
    return texts;
  };
  EXPECT_EQ(list(19200), (std::vector<std::string>{"2400", "4800", "9600", "19200"}));
  EXPECT_EQ(list(115200), (std::vector<std::string>{"2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
  EXPECT_EQ(list(230400), list(115200));
  // The first rate, 2400, is already above a limit of 0, so the list is empty.
  EXPECT_EQ(list(0), std::vector<std::string>{});
  DWORD odd = 14400;
  char text[16];
  // The next rate is found from the current one. 14400 is not in the list, so it has no successor,
  // even though higher rates exist.
  EXPECT_FALSE(CModemSettings::NextBaudRate(odd, 115200, text, sizeof text));
  DWORD rate = 0;
  // Leading digits are enough and the rest is ignored; "fast" has none and fails.
  EXPECT_TRUE(CModemSettings::ParseBaud("57600x", rate));
  EXPECT_EQ(rate, 57600u);
  EXPECT_FALSE(CModemSettings::ParseBaud("fast", rate));
  // Formatting is not tied to the list above: 300 is accepted though the list starts at 2400,
  // while 96 is refused.
  EXPECT_FALSE(CModemSettings::FormatBaud(96, text, sizeof text));
  EXPECT_TRUE(CModemSettings::FormatBaud(300, text, sizeof text));
}

TEST_F(ModemTest, SettingsLineNamesThePort) {
  struct Case {
    WORD int14;
    WORD port;
    const char* want;
  };
  // Ports count from 0 for COM, so 3 is COM4, and from 32 for Int 14, so 35 is 35 - 32 + 1 = port
  // 4. A number from the other range gives <Unknown>.
  const Case cases[] = {
      {0, 0, "Baud Rate 2400, COM1"},          {0, 3, "Baud Rate 2400, COM4"},
      {0, 4, "Baud Rate 2400, <Unknown>"},     {0, 32, "Baud Rate 2400, <Unknown>"},
      {1, 32, "Baud Rate 2400, Int 14 - Port 1"}, {1, 35, "Baud Rate 2400, Int 14 - Port 4"},
      {1, 1, "Baud Rate 2400, <Unknown>"},
  };
  Run([&] {
    CModemSettings m;
    for (const Case& c : cases) {
      m.m_wUseInt14 = c.int14;
      // Baud rate and port come from this block, but the Int 14 flag comes from m, so the two must
      // be set to match.
      CModemBlock b;
      b.SetDword(CModemBlock::kBaud, 2400);
      b.SetWord(CModemBlock::kPort, c.port);
      char text[64];
      m.FormatSettingsText(b, text, sizeof text);
      EXPECT_STREQ(text, c.want);
    }
  });
}

}  // namespace
