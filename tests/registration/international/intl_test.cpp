// ENRINTL loaded by name: its country table, routes and the numbers it
// builds, with the dial codes of ZCOMM.INI.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "registration/international/enrintl.h"
#include "tests/common/tempdir.h"

namespace {

using enrintl::CountryRecord;
using enrintl::DialCodeRecord;

// Each test gets its own Windows folder, loads the library afresh and starts with the ordinary
// tables set up.
class IntlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = LoadLibrary(MD_ENRINTL_FILE);
    // LoadLibrary reports failure as a small number below HINSTANCE_ERROR and not just as null, so
    // the handle is compared as a number.
    ASSERT_GE(reinterpret_cast<std::uintptr_t>(lib_), HINSTANCE_ERROR) << kernel::LastLoadError();
    init_ = Bind<decltype(&INITINTERNATIONALTABLES)>("InitInternationalTables");
    ASSERT_EQ(init_(), 0);
  }
  void TearDown() override {
    if (lib_) {
      EXPECT_TRUE(FreeLibrary(lib_));
    }
  }

  // The caller passes the type of the declared function, so calls are checked against the header
  // although the lookup goes by exported name. A missing name fails the expectation and gives a
  // null pointer.
  template <class F>
  F Bind(const char* name) {
    FARPROC p = GetProcAddress(lib_, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }

  // The result code is optional, for tests that only care about the digits.
  std::string Number(WORD country, SHORT* result = nullptr) {
    char buf[enrintl::kCompleteNumberSize] = {};
    const SHORT r = Bind<decltype(&GETCOMPLETENUMBER)>("GetCompleteNumber")(country, buf);
    if (result) *result = r;
    return buf;
  }

  // Reads the stored line as it stands in the file. A city without one gives an empty string.
  std::string Stored(const char* city) {
    char buf[128] = {};
    GetPrivateProfileString(enrintl::kServerSection, city, "", buf, sizeof buf, "ZCOMM.INI");
    return buf;
  }

  // The order of these members matters: the variable takes its value from the folder's path, so
  // the folder has to be made first, and it is removed last.
  mdtest::TempDir win_{"enrintl"};
  mdtest::EnvVar winDir_{"MDWINDIR", win_.path().c_str()};
  HINSTANCE lib_ = nullptr;
  decltype(&INITINTERNATIONALTABLES) init_ = nullptr;
};

// An expected row, in which an empty string means that the country has no such code.
struct CountryCase {
  WORD id;
  const char* name;
  const char* access;
  const char* country;
  const char* longDistance;
};

TEST_F(IntlTest, EnumeratesTheFiftyFiveCountriesWithTheirCodes) {
  CountryRecord records[55];
  // Filled with a byte that is not zero, so the zero found at the end of each name must have been
  // written by the library.
  std::memset(records, 0xAB, sizeof records);
  ASSERT_EQ(Bind<decltype(&ENUMCOUNTRIES)>("EnumCountries")(records), 55);
  // Ids start at 1, so record 0 is country 1. The lookups below subtract 1 for the same reason.
  for (WORD k = 0; k < 55; ++k) EXPECT_EQ(records[k].id, k + 1);
  const CountryCase cases[] = {
      {1, "Anguilla", "011", "1", "1"},
      {3, "Australia", "0011", "61", ""},  // a blank code is none
      {14, "China", "", "86", ""},
      {25, "Iceland", "", "354", ""},  // its strings are missing
      {31, "Japan", "001", "81", "0"},
      {36, "Monteserrat", "011", "1", "1"},
      {42, "Russia", "", "7", ""},
      {53, "United Kingdom", "010", "44", "0"},
      {55, "United States of America", "011", "1", "1"},
  };
  for (const auto& c : cases) {
    const CountryRecord& r = records[c.id - 1];
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(r.name, c.name);
    EXPECT_STREQ(r.accessCode, c.access);
    EXPECT_STREQ(r.countryCode, c.country);
    EXPECT_STREQ(r.longDistanceCode, c.longDistance);
    // Bytes after each terminator are zero.
    EXPECT_EQ(r.name[sizeof r.name - 1], 0);
  }
}

TEST_F(IntlTest, CountryIdOfACode) {
  auto id = Bind<decltype(&GETCOUNTRYID)>("GetCountryID");
  // Several countries share code 1, among them 1, 36 and 55, and the answer is the lowest id.
  EXPECT_EQ(id("1"), 1);
  EXPECT_EQ(id("7"), 42);
  EXPECT_EQ(id("44"), 53);
  EXPECT_EQ(id("999"), -1);
  EXPECT_EQ(id(""), -1);  // no country has an empty code
  EXPECT_EQ(id(nullptr), -1);
}

TEST_F(IntlTest, CompleteNumbers) {
  // The fictional service: local numbers 555010r, city area codes 559
  // (United States), 555 (United Kingdom), 556 (Japan).
  struct Case {
    WORD country;
    const char* number;
  } cases[] = {
      {11, "15595550101"},      // Canada: domestic to the United States, "1" + area
      {55, "15595550101"},      // the United States itself
      {21, "00445555550102"},   // Germany: "00" "44" area local over route 2
      {53, "05555550102"},      // the United Kingdom itself: domestic
      {31, "05565550105"},      // Japan: route 5 to its own server
      {40, "445555550102"},     // Poland: no access code
      {54, "445555550102"},     // Ukraine likewise
  };
  // The international form joins access code, country code, area code and local number: Germany
  // gets 00, 44, 555 and 5550102. The domestic form has the long-distance code in place of the
  // first two: the United Kingdom gets 0, 555 and 5550102.
  for (const auto& c : cases) {
    // The stored codes are the server city's, whoever called first: each
    // case starts without them.
    std::filesystem::remove(win_ / "ZCOMM.INI");
    SHORT r = 0;
    EXPECT_EQ(Number(c.country, &r), c.number) << c.country;
    EXPECT_EQ(r, 1);
  }
}

TEST_F(IntlTest, CountriesWithoutARouteHaveNothing) {
  auto toll = Bind<decltype(&ISCALLTOLLFREE)>("IsCallTollFree");
  auto avail = Bind<decltype(&ISSERVERAVAILABLE)>("IsServerAvailable");
  auto bbs = Bind<decltype(&GETBBSNUMBER)>("GETBBSNUMBER");
  auto server = Bind<decltype(&GETSERVERNAME)>("GETSERVERNAME");
  auto codes = Bind<decltype(&GETDIALCODES)>("GETDIALCODES");
  auto cc = Bind<decltype(&GETCOUNTRYCODE)>("GetCountryCode");
  // Australia (no route), then ids outside the table.
  for (WORD id : {WORD{3}, WORD{0}, WORD{56}, WORD{0xFFFF}}) {
    SCOPED_TRACE(id);
    SHORT r = 0;
    EXPECT_EQ(Number(id, &r), "");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(toll(id), 0);
    EXPECT_EQ(avail(id), 0);
    char buf[64] = "x";
    // Success returns the length of the number here, so failure is -1, while the flags, the server
    // name and the dial codes answer 0.
    EXPECT_EQ(bbs(id, buf), -1);
    EXPECT_EQ(server(id, buf), 0);
    DialCodeRecord d{};
    // The filler proves that the call empties the codes itself. The country is its input, so it is
    // set after the fill.
    std::memset(&d, 'z', sizeof d);
    d.country = id;
    EXPECT_EQ(codes(&d), 0);
    EXPECT_STREQ(d.accessCode, "");
    EXPECT_STREQ(d.areaCode, "");
    // Australia is left out because it is in the table with country code 61; only its route is
    // missing. For ids outside the table the call must also empty the buffer.
    if (id > 55 || id == 0) {
      EXPECT_EQ(cc(id, buf), 0);
      EXPECT_STREQ(buf, "");
    }
  }
  // Nothing was written for them.
  EXPECT_FALSE(std::filesystem::exists(win_ / "ZCOMM.INI"));
}

TEST_F(IntlTest, FlagsServersAndDefaultCodes) {
  auto toll = Bind<decltype(&ISCALLTOLLFREE)>("IsCallTollFree");
  auto avail = Bind<decltype(&ISSERVERAVAILABLE)>("IsServerAvailable");
  auto bbs = Bind<decltype(&GETBBSNUMBER)>("GETBBSNUMBER");
  auto server = Bind<decltype(&GETSERVERNAME)>("GETSERVERNAME");
  auto codes = Bind<decltype(&GETDIALCODES)>("GETDIALCODES");
  auto cc = Bind<decltype(&GETCOUNTRYCODE)>("GetCountryCode");
  // The codes stand in the order access, country, long distance, area. The access code is the
  // caller's own and the others belong to the server: Germany's 00 goes with 44, 0 and 555. Japan
  // shows that a server in the caller's own country need not be toll free.
  struct Case {
    WORD id;
    SHORT tollFree;
    SHORT available;
    const char* city;
    const char* local;
    const char* codes[4];
  } cases[] = {
      {11, 1, 1, "Springfield", "5550101", {"011", "1", "1", "559"}},
      {21, 0, 1, "Fairhaven", "5550102", {"00", "44", "0", "555"}},
      {53, 1, 1, "Fairhaven", "5550102", {"010", "44", "0", "555"}},
      {31, 0, 1, "Kawashima", "5550105", {"001", "81", "0", "556"}},
      {40, 0, 1, "Fairhaven", "5550102", {"", "44", "0", "555"}},
      {10, 0, 0, nullptr, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(toll(c.id), c.tollFree);
    EXPECT_EQ(avail(c.id), c.available);
    char buf[32] = {};
    // Country 10 has no server, so only its two flags are checked.
    if (!c.city) continue;
    EXPECT_EQ(server(c.id, buf), 1);
    EXPECT_STREQ(buf, c.city);
    EXPECT_EQ(bbs(c.id, buf), static_cast<SHORT>(std::strlen(c.local)));
    EXPECT_STREQ(buf, c.local);
    DialCodeRecord d{};
    d.country = c.id;
    EXPECT_EQ(codes(&d), 1);
    EXPECT_EQ(d.country, c.id);
    EXPECT_STREQ(d.accessCode, c.codes[0]);
    EXPECT_STREQ(d.countryCode, c.codes[1]);
    EXPECT_STREQ(d.longDistanceCode, c.codes[2]);
    EXPECT_STREQ(d.areaCode, c.codes[3]);
  }
  char code[8] = {};
  EXPECT_EQ(cc(49, code), 1);
  EXPECT_STREQ(code, "886");
}

TEST_F(IntlTest, IsdnTablesUseTheIsdnNumbers) {
  // This call swaps the local numbers for the ISDN ones, 5550101 becoming 5550106 in Springfield,
  // while the dial codes stay the same. Calling the ordinary set-up again brings the old numbers
  // back.
  ASSERT_EQ(Bind<decltype(&INITISDNINTERNATIONALTABLES)>("InitISDNInternationalTables")(), 0);
  EXPECT_EQ(Number(11), "15595550106");
  EXPECT_EQ(Number(21), "00445555550107");
  ASSERT_EQ(init_(), 0);
  EXPECT_EQ(Number(21), "00445555550102");
}

TEST_F(IntlTest, MissingCodesAreWrittenWithQuestionMarks) {
  // Nothing is stored yet, so this first call writes the line for the server's city.
  EXPECT_EQ(Number(40), "445555550102");
  // Poland called first: its empty access code is stored as "?".
  EXPECT_EQ(Stored("Fairhaven"), "?,44,0,555");
  // Lines are kept per city, so Canada's call adds one for Springfield. All four codes are stored,
  // though this domestic number uses only the long-distance and area codes.
  EXPECT_EQ(Number(11), "15595550101");
  EXPECT_EQ(Stored("Springfield"), "011,1,1,559");
}

TEST_F(IntlTest, HandEditedCodesBuildTheNumber) {
  // Both countries are served by Fairhaven, so one stored line yields both forms. For
  // 12345,44,0,77777 the outer codes are cut to 1234 and 7777: Germany dials 1234, 44, 7777 and
  // the local number, the United Kingdom 0, 7777 and the local number.
  struct Case {
    const char* value;
    const char* germany;  // international form
    const char* uk;       // domestic form
  } cases[] = {
      {"00,44,0,555", "00445555550102", "05555550102"},
      {"00,44,?,555", "00445555550102", "5555550102"},  // no long-distance code
      {"?,44,0,?", "445550102", "05550102"},            // no access or area code
      {"00,,44,0,555", "00445555550102", "05555550102"},  // empty fields are skipped
      {"12345,44,0,77777", "12344477775550102", "077775550102"},  // cut to 4
      {"00,44", "00445550102", "5550102"},              // missing fields are empty
      {",,,,", "5550102", "5550102"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Overwrites the line the previous case left. The stored codes are used in place of the
    // table's own.
    ASSERT_TRUE(WritePrivateProfileString(enrintl::kServerSection, "Fairhaven", c.value, "ZCOMM.INI"));
    EXPECT_EQ(Number(21), c.germany);
    EXPECT_EQ(Number(53), c.uk);
  }
}

}  // namespace
