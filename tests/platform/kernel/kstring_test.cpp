// Formatting, MulDiv, the lstr family, string tables and the character sets.
#include "platform/kernel/kstring.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

// Formats into a buffer that fits the longest result, 1024 characters and a terminator, and checks
// on the way that the returned count is the string's length. For "[%c]" with 0 that means a count
// of 2: the zero character is dropped, not written into the middle.
std::string Fmt(const char* fmt, ...) {
  char buf[1025];
  va_list ap;
  va_start(ap, fmt);
  int n = wvsprintf(buf, fmt, ap);
  va_end(ap);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
  return buf;
}

TEST(WsprintfTest, FormatsTheSubset) {
  // The h size keeps the low 16 bits: 0x12345 becomes 0x2345, which prints as 9029. Precision
  // counts digits without the sign, so -7 under %5.3d is first "-007" and then padded to five. The
  // # prefix is left off for zero. An unknown conversion prints its own letter, and a lone % at
  // the end prints nothing, so "%y%" gives "y".
  const std::pair<std::string, std::string> cases[] = {
      {Fmt("%d", -42), "-42"},
      {Fmt("%i", 7), "7"},
      {Fmt("%d", INT_MIN), "-2147483648"},
      {Fmt("%u", -1), "4294967295"},
      {Fmt("%x %X", 0xBEEF, 0xBEEF), "beef BEEF"},
      {Fmt("%#x %#X %#x", 0x1F, 0x1F, 0), "0x1f 0X1F 0"},
      {Fmt("[%5d][%-5d][%05d]", 42, 42, -42), "[   42][42   ][-0042]"},
      {Fmt("%.3d|%5.3d|%-#8x|", 7, -7, 255), "007| -007|0xff    |"},
      {Fmt("%.8lx_%.8lx", 0x1234ABCDu, 5u), "1234abcd_00000005"},
      {Fmt("%ld %lu %04lX", static_cast<LONG>(-1), 0xFFFFFFFFu, 0xABu), "-1 4294967295 00AB"},
      {Fmt("%hd %hu %hx", 0x12345, -1, 0xABCDEF), "9029 65535 cdef"},
      {Fmt("%c%3c%-3c|", 'A', 'B', 'C'), "A  BC  |"},
      {Fmt("[%c]", 0), "[]"},
      {Fmt("%s|%.3s|%6s|%-6s|", "abc", "abcdef", "ab", "ab"), "abc|abc|    ab|ab    |"},
      {Fmt("%s", static_cast<const char*>(nullptr)), "(null)"},
      {Fmt("%d%% %%", 50), "50% %"},
      {Fmt("%y%"), "y"},
      {Fmt(".~%.2d", 3), ".~03"},
      {Fmt("%u,%lu,%c,%u", 2u, 9600u, 'N', 1u), "2,9600,N,1"},
      {Fmt("%s(%d)", "omanager.cpp", 120), "omanager.cpp(120)"},
      {Fmt("caf\xE9 %s", "\xE9t\xE9"), "caf\xE9 \xE9t\xE9"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
  }
}

TEST(WsprintfTest, NeverWritesPastTheBuffer) {
  std::vector<char> buf(16, '#');
  // The size includes the terminator, so 6 leaves room for five characters. The result is the
  // count written, not the 8 the whole text would need as with C's snprintf. The '#' at index 6
  // shows that nothing landed beyond the zero.
  EXPECT_EQ(wnsprintf(buf.data(), 6, "%s", "abcdefgh"), 5);
  EXPECT_EQ(std::string(buf.data(), 7), "abcde\0#"s);
  EXPECT_EQ(wnsprintf(buf.data(), 4, "%05d", 42), 3);
  EXPECT_STREQ(buf.data(), "000");
  EXPECT_EQ(wnsprintf(buf.data(), 1, "%d", 42), 0);
  EXPECT_EQ(buf[0], '\0');
  buf[0] = '#';
  // With size 0 there is no room even for a terminator, so the '#' planted just before must
  // survive.
  EXPECT_EQ(wnsprintf(buf.data(), 0, "%d", 42), 0);
  EXPECT_EQ(buf[0], '#');

  // At most 1024 characters, whatever the buffer.
  std::string longText(2000, 'x');
  std::vector<char> big(1100, '#');
  EXPECT_EQ(wsprintf(big.data(), "%s", longText.c_str()), 1024);
  EXPECT_EQ(big[1024], '\0');
  EXPECT_EQ(big[1025], '#');
  EXPECT_EQ(wnsprintf(big.data(), 1100, "%2000d", 1), 1024);
  // A width with too many digits for an int must still end in the 1024 limit, not wrap round to a
  // small or negative width.
  EXPECT_EQ(wnsprintf(big.data(), 1100, "%99999999999999d", 1), 1024);
}

TEST(MulDivTest, RoundsToNearestHalvesAwayFromZero) {
  struct Case {
    int a, b, c, want;
  };
  // The product needs more than 32 bits: 1000000 * 1000000 / 1000000 must come back whole. 96 *
  // 1000 / 2540 is 37.8 and gives 38, and -3 / 2 is -1.5 and gives -2. Division by zero and
  // results outside int both give -1, which a caller can't tell from a true -1 such as -1 * 1 / 2.
  const Case cases[] = {
      {10, 3, 2, 15},   {1, 1, 2, 1},     {-1, 1, 2, -1},        {3, 1, 2, 2},
      {-3, 1, 2, -2},   {5, 1, 3, 2},     {4, 1, 3, 1},          {-5, 1, 3, -2},
      {1, 1, -2, -1},   {-1, 1, -2, 1},   {96, 1000, 2540, 38},  {0, 5, 7, 0},
      {7, 5, 0, -1},    {INT_MAX, 2, 1, -1}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {INT_MIN, 1, 1, INT_MIN}, {INT_MIN, -1, 1, -1}, {INT_MIN, 1, -1, -1},
      {1000000, 1000000, 1000000, 1000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
  }
}

TEST(LstrTest, CopiesAndCompares) {
  char buf[16];
  // The count includes the terminator: 4 copies three characters, and 1 leaves an empty string.
  EXPECT_EQ(lstrcpyn(buf, "abcdef", 4), buf);
  EXPECT_STREQ(buf, "abc");
  lstrcpyn(buf, "abcdef", 1);
  EXPECT_STREQ(buf, "");
  lstrcpyn(buf, "ab", 10);
  EXPECT_STREQ(buf, "ab");
  EXPECT_STREQ(lstrcat(lstrcpy(buf, "ab"), "cd"), "abcd");
  EXPECT_EQ(lstrlen(buf), 4);
  EXPECT_EQ(lstrlen(nullptr), 0);
  EXPECT_LT(lstrcmp("a", "b"), 0);
  EXPECT_GT(lstrcmp("\xE9", "a"), 0);  // bytes compare unsigned
  EXPECT_GT(lstrcmp("ab", "a"), 0);
  EXPECT_NE(lstrcmp("A", "a"), 0);
  EXPECT_EQ(lstrcmpi("Caf\xE9.MTG", "CAF\xC9.mtg"), 0);
  EXPECT_LT(lstrcmpi("abc", "ABD"), 0);
}

TEST(LoadStringTest, ReadsTheModulesTable) {
  static const StringResource table[] = {{1, "One"}, {2, "Two longer"}};
  HINSTANCE h = HandleFrom<HINSTANCE>(0x4242);
  kernel::RegisterStringTable(h, table);
  char buf[32];
  EXPECT_EQ(LoadString(h, 1, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "One");
  // Room for 5 gives four characters and a terminator, and the result counts what was copied. An
  // unknown id empties the buffer, but a size of 0 leaves it untouched.
  EXPECT_EQ(LoadString(h, 2, buf, 5), 4);
  EXPECT_STREQ(buf, "Two ");
  EXPECT_EQ(LoadString(h, 3, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(LoadString(HandleFrom<HINSTANCE>(0x4343), 1, buf, sizeof buf), 0);
  buf[0] = 'x';
  EXPECT_EQ(LoadString(h, 1, buf, 0), 0);
  EXPECT_EQ(buf[0], 'x');
  kernel::UnregisterStringTable(h);
  EXPECT_EQ(LoadString(h, 1, buf, sizeof buf), 0);
}

TEST(CodePageTest, OemAndAnsiConvert) {
  // Characters both sets have, in both directions.
  const std::string oem = "Abc\x80\x81\x82\x8E\x99\x9A\x9F\xA4\xA5\xAE\xE1\xE6\xF8\xFD\xFF";
  const std::string ansi = "Abc\xC7\xFC\xE9\xC4\xD6\xDC\x83\xF1\xD1\xAB\xDF\xB5\xB0\xB2\xA0";
  char buf[64];
  OemToAnsi(oem.c_str(), buf);
  EXPECT_EQ(std::string(buf), ansi);
  // Source and target can be one buffer because each byte turns into exactly one byte.
  AnsiToOem(buf, buf);  // in place
  EXPECT_EQ(std::string(buf), oem);

  // Look-alikes and '?'.
  OemToAnsi("\xC4\xB3\xC5\xCD\xDB\xB1\xE0\xE3\x9E\xF9\xF4", buf);
  // Look-alikes go one way only: 0xC4 becomes '-', and '-' is ASCII, so converting back leaves it
  // '-'.
  EXPECT_STREQ(buf, "-|+=##apP\xB7?");
  AnsiToOem("\x80\x93\x94\x96\xC0\xE3\xA4\x95\x81", buf);
  EXPECT_STREQ(buf, "E\"\"-Aa?\xF9?");

  // The buffer forms convert zeros and stop at the count.
  char raw[] = {'\x81', '\0', '\x82', '\x84'};
  OemToAnsiBuff(raw, raw, 3);
  // The fourth byte lies past the count and stays 0x84. The explicit length 4 is needed because
  // raw has no terminator and holds a zero inside.
  EXPECT_EQ(std::string(raw, 4), "\xFC\0\xE9\x84"s);
  AnsiToOemBuff(raw, raw, 3);
  EXPECT_EQ(std::string(raw, 4), "\x81\0\x82\x84"s);
}

TEST(CodePageTest, TablesAreWholeAndRoundTripWhatBothSetsHave) {
  int oemTrips = 0;
  int ansiTrips = 0;
  for (int b = 0; b < 256; ++b) {
    auto c = static_cast<BYTE>(b);
    if (b < 0x80) {
      EXPECT_EQ(kernel::OemCharToAnsi(c), c);
      EXPECT_EQ(kernel::AnsiCharToOem(c), c);
      continue;
    }
    // A byte counts when it survives the way there and back, which look-alikes and '?' do not.
    // Both totals count the same shared pairs from opposite ends, so they have to agree.
    oemTrips += kernel::AnsiCharToOem(kernel::OemCharToAnsi(c)) == c;
    ansiTrips += kernel::OemCharToAnsi(kernel::AnsiCharToOem(c)) == c;
  }
  // The 54 characters above 0x7F that code page 437 and Windows-1252 share.
  EXPECT_EQ(oemTrips, 54);
  EXPECT_EQ(ansiTrips, 54);
}

TEST(CodePageTest, CaseOfWindows1252Letters) {
  // Subtracting 0x20 would not do for these letters: 0xFF pairs with 0x9F and 0x9A with 0x8A,
  // while 0xF7, 0xDF and 0xB5 have no partner in the set and must stay.
  char s[] = "abc\xE9\xFE\xFF\x9A\x9C\x9E\xF7\xDF\xB5z";
  AnsiUpper(s);
  EXPECT_STREQ(s, "ABC\xC9\xDE\x9F\x8A\x8C\x8E\xF7\xDF\xB5Z");
  AnsiLower(s);
  EXPECT_STREQ(s, "abc\xE9\xFE\xFF\x9A\x9C\x9E\xF7\xDF\xB5z");
  char t[] = "abcd";
  EXPECT_EQ(AnsiUpperBuff(t, 2), 2u);
  EXPECT_STREQ(t, "ABcd");
  EXPECT_EQ(AnsiLowerBuff(t, 0), 0u);
  EXPECT_STREQ(t, "ABcd");
  // One character in place of a string.
  auto asChar = [](unsigned c) { return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(c)); };
  // The pointer's value is the character itself, so it must be recognised before anything reads
  // through it.
  EXPECT_EQ(AnsiUpper(asChar('q')), asChar('Q'));
  EXPECT_EQ(AnsiLower(asChar(0xC9)), asChar(0xE9));
}

TEST(CodePageTest, Utf8AtTheEdges) {
  EXPECT_EQ(kernel::AnsiToUtf8("caf\xE9 \x80 \x9F"), "caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8");
  EXPECT_EQ(kernel::Utf8ToAnsi("caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8"), "caf\xE9 \x80 \x9F");
  std::string every;
  for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
  // The round trip covers the bytes Windows-1252 leaves undefined, such as 0x81, so these need a
  // UTF-8 form of their own too.
  EXPECT_EQ(kernel::Utf8ToAnsi(kernel::AnsiToUtf8(every)), every);
  // A well-formed character without a counterpart costs one '?', whatever its length. In a
  // malformed sequence decoding resumes at the very next byte: 0xE2 0x82 'z' gives '?' for each of
  // the first two and keeps the 'z'.
  const std::pair<std::string, std::string> lossy[] = {
      {"\xE6\x97\xA5", "?"},          // not in Windows-1252
      {"\xF0\x9F\x98\x80x", "?x"},    // nor outside the basic plane
      {"a\xC3", "a?"},                // cut short
      {"\xE2\x82z", "??z"},
      {"\xC0\xAF", "??"},             // overlong
      {"\xED\xA0\x80", "???"},        // surrogate
      {"\xFF", "?"},
  };
  for (const auto& [in, want] : lossy) EXPECT_EQ(kernel::Utf8ToAnsi(in), want);
}

}  // namespace
