// The option table in a real MDDATA.INI, read back by crudini.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/kernel/profile.h"
#include "sharing/common/options.h"
#include "tests/common/tempdir.h"

namespace {

// Runs a shell command and gives its standard output, or nullopt if it can't be started or doesn't
// end with status 0. A command that succeeds silently gives an empty string, which still passes
// ASSERT_TRUE.
std::optional<std::string> Shell(const std::string& cmd) {
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char chunk[256];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, p)) out.append(chunk, n);
  if (pclose(p) != 0) return std::nullopt;
  return out;
}

class OptionsTest : public mdtest::FolderTest {
 protected:
  OptionsTest() : FolderTest("options") {}
  std::string Ini() const { return Path("mddata.ini"); }
  // The arguments stand in single quotes for the shell, so names with spaces work but none may
  // hold a single quote.
  std::optional<std::string> Crudini(const std::string& section, const std::string& key) const {
    auto got = Shell("/usr/bin/crudini --get '" + Ini() + "' '" + section + "' '" + key + "' 2>/dev/null");
    // Only the newline that ends crudini's output is dropped; a key that is present but empty
    // gives "", not nullopt.
    if (got && !got->empty() && got->back() == '\n') got->pop_back();
    return got;
  }
  void SetUp() override {
    if (access("/usr/bin/crudini", X_OK) != 0) GTEST_SKIP() << "crudini is not installed";
  }
  mdtest::EnvVar windir_{"MDWINDIR", dir_.path().c_str()};
};

TEST_F(OptionsTest, EveryDefaultWhenTheFileIsAbsent) {
  // Indexed by option number. An option added without a value here would be expected to be 0,
  // since the array fills up with zeros.
  const int table[kIntOptionCount] = {0,  50, 1,  -1, -1, 0,  0,  1,  0,  0,  1, 50, 12, 19, 12,
                                      20, 12, 31, 12, 35, 12, 10, 10, 1, 1, 1, 1, 1,  0};
  for (int i = 0; i < kIntOptionCount; ++i) EXPECT_EQ(GetIntOption(i), table[i]) << "option " << i;
  const char* strings[] = {"Network", "Node", "Server", "Client"};
  char buf[32];
  for (int i = 0; i < kStringOptionCount; ++i) {
    EXPECT_EQ(GetStringOption(i, buf, sizeof buf), static_cast<int>(std::strlen(strings[i])));
    EXPECT_STREQ(buf, strings[i]);
  }
  // The structure starts uninitialised apart from length, so the values checked below must come
  // from the call.
  WINDOWPLACEMENT wp;
  wp.length = 1234;
  GetWindowOption(OPT_PAN_WINDOW, &wp);
  EXPECT_EQ(wp.length, 1234u) << "the length field is the caller's";
  EXPECT_EQ(wp.flags, 0u);
  EXPECT_EQ(wp.showCmd, 5u);
  EXPECT_EQ(wp.ptMinPosition, (POINT{32767, 32767}));
  EXPECT_EQ(wp.ptMaxPosition, (POINT{32767, 32767}));
  EXPECT_EQ(wp.rcNormalPosition, (RECT{0, 0, 120, 120}));
  // The default rectangle depends on the window, so a second one is read into the same structure.
  GetWindowOption(OPT_SHARING_WINDOW, &wp);
  EXPECT_EQ(wp.rcNormalPosition, (RECT{0, 0, 32767, 32767}));
  EXPECT_FALSE(std::filesystem::exists(Ini())) << "reading writes nothing";
}

TEST_F(OptionsTest, IntegersAreWrittenAsDecimalAndReadBack) {
  // A negative value shows that the sign survives both the writing and the reading.
  ASSERT_TRUE(PutIntOption(OPT_ICON_FLASH_PERIOD, -250));
  ASSERT_TRUE(PutIntOption(OPT_CURSOR_UPDATE_PERIOD, 32767));
  EXPECT_EQ(Crudini("Sharing", "Icon flash period"), "-250");
  EXPECT_EQ(Crudini("Cursor", "Update period"), "32767");
  EXPECT_EQ(GetIntOption(OPT_ICON_FLASH_PERIOD), -250);
  ASSERT_TRUE(Shell("/usr/bin/crudini --set '" + Ini() + "' Hotkeys 'Refresh Key' 77"));
  EXPECT_EQ(GetIntOption(OPT_REFRESH_KEY), 77) << "a value crudini wrote";
  // A value that is no number is 0, as the profile's integer reader has it;
  // an empty one is the default.
  ASSERT_TRUE(Shell("/usr/bin/crudini --set '" + Ini() + "' Hotkeys 'Refresh Mask' abc"));
  EXPECT_EQ(GetIntOption(OPT_REFRESH_MASK), 0);
  ASSERT_TRUE(Shell("/usr/bin/crudini --set '" + Ini() + "' Hotkeys 'Refresh Mask' ''"));
  EXPECT_EQ(GetIntOption(OPT_REFRESH_MASK), 12);
  // Index kIntOptionCount is the first one past the table; reading it gives 0 and writing it is
  // refused.
  EXPECT_EQ(GetIntOption(kIntOptionCount), 0) << "outside the table";
  EXPECT_EQ(GetIntOption(-1), 0);
  EXPECT_FALSE(PutIntOption(kIntOptionCount, 1));
}

TEST_F(OptionsTest, StringOptionsAreCutToTheBuffer) {
  ASSERT_TRUE(PutStringOption(OPT_CONNECTIONS_SERVER, "fileserver-east"));
  EXPECT_EQ(Crudini("Connections", "Server"), "fileserver-east");
  char buf[8];
  // The answer is the number of characters copied without the terminator, not the full length: 15
  // characters go into 8 bytes as 7 and a zero.
  EXPECT_EQ(GetStringOption(OPT_CONNECTIONS_SERVER, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "fileser");
  EXPECT_EQ(GetStringOption(OPT_CONNECTIONS_NETWORK, buf, 4), 3) << "a default is cut too";
  EXPECT_STREQ(buf, "Net");
  // Puts text in the buffer first, so the empty string below can only come from the call clearing
  // it.
  buf[0] = 'x';
  EXPECT_EQ(GetStringOption(kStringOptionCount, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(OptionsTest, AWindowOptionWritesOnlyTheShowStateAndTheNormalRectangle) {
  WINDOWPLACEMENT wp;
  wp.flags = 2;
  wp.showCmd = 3;
  // The two positions get values unlike the defaults, so a write of them, or a read back, would be
  // noticed.
  wp.ptMinPosition = POINT{-1, -2};
  wp.ptMaxPosition = POINT{-3, -4};
  wp.rcNormalPosition = RECT{10, 20, 630, 470};
  ASSERT_TRUE(PutWindowOption(OPT_SHARING_WINDOW, &wp));
  // Without a key, crudini lists the section's key names. Comparing the whole list proves that no
  // key for the two positions was written.
  EXPECT_EQ(Shell("/usr/bin/crudini --get '" + Ini() + "' 'Sharing Window'"),
            "Flags\nShow\nLeft\nRight\nTop\nBottom\n");
  EXPECT_EQ(Crudini("Sharing Window", "Flags"), "2");
  EXPECT_EQ(Crudini("Sharing Window", "Show"), "3");
  EXPECT_EQ(Crudini("Sharing Window", "Left"), "10");
  // Right is stored before Top, unlike the order of RECT's fields, so the four differing numbers
  // would reveal a swap.
  EXPECT_EQ(Crudini("Sharing Window", "Right"), "630");
  EXPECT_EQ(Crudini("Sharing Window", "Top"), "20");
  EXPECT_EQ(Crudini("Sharing Window", "Bottom"), "470");
  WINDOWPLACEMENT back;
  GetWindowOption(OPT_SHARING_WINDOW, &back);
  EXPECT_EQ(back.rcNormalPosition, wp.rcNormalPosition);
  EXPECT_EQ(back.showCmd, 3u);
  EXPECT_EQ(back.ptMinPosition, (POINT{32767, 32767})) << "positions stay at their defaults";
  // A position key is read if something else wrote it. Only MaxX is set, so x becomes 40 while y
  // keeps its default of 32767.
  ASSERT_TRUE(Shell("/usr/bin/crudini --set '" + Ini() + "' 'Sharing Window' MaxX 40"));
  GetWindowOption(OPT_SHARING_WINDOW, &back);
  EXPECT_EQ(back.ptMaxPosition, (POINT{40, 32767}));
}

}  // namespace
