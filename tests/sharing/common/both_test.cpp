// The raster-operation tests, EitherOr and the hexadecimal text routines.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/gdi/wingdi.h"
#include "sharing/common/both.h"

namespace {

// Bit k of a truth table is the result for brush (k >> 2), source
// ((k >> 1) & 1) and destination (k & 1); an input counts when flipping it
// changes a result.
bool Depends(BYTE table, int inputBit) {
  // Pairs each entry with the one whose index differs in that single bit, so inputBit must be 1, 2
  // or 4. For table 0xCC (bits 2, 3, 6 and 7 set) and input 2, entry 0 is 0 and entry 2 is 1, so
  // the source counts; for input 4 each pair is equal, so the brush does not.
  for (int k = 0; k < 8; ++k)
    if (((table >> k) & 1) != ((table >> (k ^ inputBit)) & 1)) return true;
  return false;
}

TEST(RopUses, NamedOperations) {
  struct Case {
    DWORD rop;
    BOOL brush, src, dst;
  };
  // The rows range from no input to all three. BLACKNESS and WHITENESS give a constant result, so
  // they use nothing, not even the destination they overwrite.
  const Case cases[] = {
      {SRCCOPY, FALSE, TRUE, FALSE},   {PATCOPY, TRUE, FALSE, FALSE},
      {DSTINVERT, FALSE, FALSE, TRUE}, {SRCPAINT, FALSE, TRUE, TRUE},
      {SRCAND, FALSE, TRUE, TRUE},     {MERGECOPY, TRUE, TRUE, FALSE},
      {PATINVERT, TRUE, FALSE, TRUE},  {BLACKNESS, FALSE, FALSE, FALSE},
      {WHITENESS, FALSE, FALSE, FALSE}, {0x00B8074A, TRUE, TRUE, TRUE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RopUsesBrush(c.rop), c.brush) << std::hex << c.rop;
    EXPECT_EQ(RopUsesSrc(c.rop), c.src) << std::hex << c.rop;
    EXPECT_EQ(RopUsesDst(c.rop), c.dst) << std::hex << c.rop;
  }
}

TEST(RopUses, EveryTruthTableAgreesWithItsInputs) {
  for (int b = 0; b < 256; ++b) {
    const DWORD rop = static_cast<DWORD>(b) << 16 | 0xFFFF;  // the low word plays no part
    const BYTE t = static_cast<BYTE>(b);
    // The routines answer a BOOL, so != 0 makes any nonzero answer comparable with the bool from
    // Depends.
    EXPECT_EQ(RopUsesBrush(rop) != 0, Depends(t, 4)) << b;
    EXPECT_EQ(RopUsesSrc(rop) != 0, Depends(t, 2)) << b;
    EXPECT_EQ(RopUsesDst(rop) != 0, Depends(t, 1)) << b;
  }
}

TEST(EitherOr, ComparesLowBytesOnly) {
  struct Case {
    UINT a, b, c, d, e;
    BOOL want;
  };
  // The rows expect TRUE when a, b and c each match d or e in the low byte. In the fourth, 0x101
  // and 0x202 count as 1 and 2; in the fifth, 3 is neither 1 nor 2, although d's high byte is 3.
  const Case cases[] = {
      {1, 2, 1, 1, 2, TRUE},        {1, 3, 1, 1, 2, FALSE},       {5, 5, 5, 5, 9, TRUE},
      {0x101, 0x202, 1, 1, 2, TRUE}, {1, 2, 3, 0x301, 0x202, FALSE}, {7, 7, 7, 0x107, 0, TRUE},
      {0, 0, 0, 1, 2, FALSE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EitherOr(c.a, c.b, c.c, c.d, c.e), c.want) << c.a << " " << c.b << " " << c.c;
}

TEST(AsciiHexToByte, BothCasesHighDigitFirst) {
  struct Case {
    const char* text;
    BYTE want;
  };
  // A character that is no hex digit counts as 0 in its place, so "G1" is 0x01. A missing digit
  // does too: "1" is a high digit alone and gives 0x10.
  const Case cases[] = {{"00", 0x00}, {"ff", 0xFF}, {"FF", 0xFF}, {"A5", 0xA5}, {"7f", 0x7F},
                        {"0c", 0x0C}, {"G1", 0x01}, {"1", 0x10},  {"", 0x00}};
  for (const Case& c : cases) EXPECT_EQ(AsciiHexToByte(c.text), c.want) << c.text;
}

TEST(AsciiToHex, RightAlignedInFortyTwoPlaces) {
  struct Case {
    const char* text;
    int count;
    std::array<BYTE, 3> want;
  };
  // The last digits win: three bytes take "456789" from the nine-digit text, and "abc" is filled
  // on the left to 0A BC.
  const Case cases[] = {
      {"1", 1, {0x01}},
      {"abc", 2, {0x0A, 0xBC}},
      {"123456789", 3, {0x45, 0x67, 0x89}},
      {"", 2, {0x00, 0x00}},
  };
  for (const Case& c : cases) {
    // One byte more than the largest count here, so out[count] is a guard that must keep its 0xEE.
    std::array<BYTE, 4> out{0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(AsciiToHex(out.data(), c.text, c.count)) << c.text;
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], c.want[static_cast<std::size_t>(i)]) << c.text;
    EXPECT_EQ(out[static_cast<std::size_t>(c.count)], 0xEE) << "no byte beyond the count";
  }
}

TEST(AsciiToHex, TwentyOneBytesAndLongerTexts) {
  std::string digits;
  // Each round adds two digits, giving bytes 01, 11, 21 up to F1 and then 01 again, 42 digits in
  // all. Neighbours differ, so a shift by one place would show.
  for (int i = 0; i < 21; ++i) digits += "0123456789abcdef0123456789abcdef"[i % 32], digits += "1";
  BYTE out[21];
  ASSERT_TRUE(AsciiToHex(out, digits.c_str(), 21));
  for (int i = 0; i < 21; ++i) EXPECT_EQ(out[i], AsciiHexToByte(digits.c_str() + 2 * i)) << i;
  // Two more digits in front are beyond the 42 places and drop out.
  const std::string longer = "ff" + digits;
  BYTE again[21];
  ASSERT_TRUE(AsciiToHex(again, longer.c_str(), 21));
  EXPECT_EQ(0, std::memcmp(out, again, sizeof out));
}

TEST(AsciiToHex, ACountOutsideOneToTwentyOneWritesNothing) {
  for (int count : {0, -1, 22, 1000}) {
    BYTE out[32];
    // The buffer is filled first so that a partial write before the refusal would be seen.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_FALSE(AsciiToHex(out, "123456", count)) << count;
    for (BYTE b : out) EXPECT_EQ(b, 0xEE) << count;
  }
  EXPECT_FALSE(AsciiToHex(nullptr, "12", 1));
  BYTE one = 0xEE;
  EXPECT_FALSE(AsciiToHex(&one, nullptr, 1));
  EXPECT_EQ(one, 0xEE);
}

}  // namespace
