/*
 * Checks how logical fonts are matched to faces and what the DC then reports about them. Most
 * tests select a font through SelectedFont, which puts the old one back at the end of its scope,
 * and then ask the DC for text metrics, character widths or extents. Expected values are mostly
 * relations between answers, such as widths adding up to an extent, so few pixel sizes are written
 * down. The rest covers bad arguments, extreme heights, stock fonts and reading a LOGFONT back.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/gdi/text.h"
#include "raster_fixture.h"

namespace {

// A font selected into a DC for the length of a test.
class SelectedFont {
 public:
  SelectedFont(HDC dc, const LOGFONT& lf) : dc_(dc), font_(CreateFontIndirect(&lf)) {
    old_ = SelectObject(dc_, font_);
  }
  // The font is deleted after the old one is back in the DC. When two of these share a DC, the
  // later one must go first, which nested or consecutive locals guarantee.
  ~SelectedFont() {
    SelectObject(dc_, old_);
    DeleteObject(font_);
  }
  // A copy would restore and delete the same font a second time.
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;
  HFONT font() const { return font_; }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
};

using gditest::Font;

// Calls twice: first without a buffer to learn the size, then with one of that size, since the
// name strings follow the structure. The answer is empty if either call fails.
std::string FamilyOf(HDC dc) {
  const WORD size = GetOutlineTextMetrics(dc, 0, nullptr);
  if (size == 0) return "";
  std::vector<BYTE> buffer(size);
  auto* otm = reinterpret_cast<OUTLINETEXTMETRIC*>(buffer.data());
  // otmpFamilyName is an offset from the start of the block and not a pointer. It is checked
  // against the size before it is used to read.
  if (GetOutlineTextMetrics(dc, size, otm) != size || otm->otmpFamilyName >= size) return "";
  return reinterpret_cast<const char*>(buffer.data() + otm->otmpFamilyName);
}

struct FaceCase {
  const char* face;
  BYTE pitchAndFamily;
  const char* family;
};

TEST(FontFaces, OriginalFacesMapToMetricCompatibleOnes) {
  const FaceCase cases[] = {
      {"Arial", 0, "Liberation Sans"},
      {"arial", 0, "Liberation Sans"},
      {"Helv", 0, "Liberation Sans"},
      {"MS Sans Serif", 0, "Liberation Sans"},
      {"Times New Roman", 0, "Liberation Serif"},
      {"Tms Rmn", 0, "Liberation Serif"},
      {"Courier New", 0, "Liberation Mono"},
      {"Courier", 0, "Liberation Mono"},
      // A face nothing matches: the family byte decides.
      {"No Such Face", FF_ROMAN, "Liberation Serif"},
      {"No Such Face", FIXED_PITCH | FF_DONTCARE, "Liberation Mono"},
      {"No Such Face", FF_SWISS, "Liberation Sans"},
      {"", FF_MODERN, "Liberation Mono"},
  };
  gditest::MemDC mem(8, 8, 24);
  for (const auto& c : cases) {
    // The font lives for one turn of the loop, so the next case starts from the DC's original
    // font. The lookup depends on the face name and, where no face matches, on the pitch and
    // family byte.
    SelectedFont f(mem.dc(), Font(c.face, -16, FW_NORMAL, 0, c.pitchAndFamily));
    EXPECT_EQ(FamilyOf(mem.dc()), c.family) << c.face;
  }
}

TEST(FontMetrics, NegativeHeightIsCharacterHeightPositiveIsCellHeight) {
  gditest::MemDC mem(8, 8, 24);
  for (int h : {8, 13, 16, 21, 40}) {
    TEXTMETRIC tm;
    {
      SelectedFont f(mem.dc(), Font("Arial", -h));
      ASSERT_TRUE(GetTextMetrics(mem.dc(), &tm));
      // A negative height asks for the character height, which is the cell less its internal
      // leading. For -16, tmHeight may be larger than 16, but the difference must be exactly 16.
      EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, h);
      EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    }
    {
      SelectedFont f(mem.dc(), Font("Times New Roman", h));
      ASSERT_TRUE(GetTextMetrics(mem.dc(), &tm));
      // A positive height is the whole cell, internal leading included, so tmHeight itself is h.
      EXPECT_EQ(tm.tmHeight, h);
    }
  }
}

TEST(FontMetrics, AreInLogicalUnitsOfTheMapping) {
  gditest::MemDC mem(8, 8, 24);
  TEXTMETRIC device;
  {
    SelectedFont f(mem.dc(), Font("Arial", -20));
    ASSERT_TRUE(GetTextMetrics(mem.dc(), &device));
  }
  // Two logical units per pixel: a height of -40 is the same 20-pixel font.
  SetMapMode(mem.dc(), MM_ANISOTROPIC);
  // The mapping mode has to be MM_ANISOTROPIC by now, because MM_TEXT ignores attempts to set the
  // extents.
  SetWindowExtEx(mem.dc(), 200, 200, nullptr);
  SetViewportExtEx(mem.dc(), 100, 100, nullptr);
  SelectedFont f(mem.dc(), Font("Arial", -40));
  TEXTMETRIC logical;
  ASSERT_TRUE(GetTextMetrics(mem.dc(), &logical));
  // The pixels are the same in both cases, and each counts as two logical units, so every metric
  // has to come out exactly doubled and not merely close to it.
  EXPECT_EQ(logical.tmAscent, 2 * device.tmAscent);
  EXPECT_EQ(logical.tmHeight, 2 * device.tmHeight);
  EXPECT_EQ(logical.tmAveCharWidth, 2 * device.tmAveCharWidth);
  SIZE a, b;
  ASSERT_TRUE(GetTextExtentPoint(mem.dc(), "Mapping", 7, &a));
  // From here on one unit is one pixel, so the second font asks for -20 to get the same size. It
  // is selected over the first, and the destructors undo the two in reverse order.
  SetMapMode(mem.dc(), MM_TEXT);
  SelectedFont g(mem.dc(), Font("Arial", -20));
  ASSERT_TRUE(GetTextExtentPoint(mem.dc(), "Mapping", 7, &b));
  EXPECT_EQ(a.cx, 2 * b.cx);
}

TEST(FontMetrics, DescribeTheFaceAndStyle) {
  gditest::MemDC mem(8, 8, 24);
  TEXTMETRIC regular, bold, mono;
  {
    SelectedFont f(mem.dc(), Font("Arial", -16));
    ASSERT_TRUE(GetTextMetrics(mem.dc(), &regular));
  }
  {
    SelectedFont f(mem.dc(), Font("Arial", -16, FW_BOLD));
    ASSERT_TRUE(GetTextMetrics(mem.dc(), &bold));
  }
  {
    SelectedFont f(mem.dc(), Font("Courier New", -16));
    ASSERT_TRUE(GetTextMetrics(mem.dc(), &mono));
  }
  EXPECT_EQ(regular.tmWeight, FW_NORMAL);
  EXPECT_EQ(bold.tmWeight, FW_BOLD);
  EXPECT_GE(bold.tmAveCharWidth, regular.tmAveCharWidth);
  EXPECT_TRUE(regular.tmPitchAndFamily & TMPF_TRUETYPE);
  EXPECT_TRUE(regular.tmPitchAndFamily & TMPF_FIXED_PITCH);  // set means variable pitch
  EXPECT_FALSE(mono.tmPitchAndFamily & TMPF_FIXED_PITCH);
  // In a fixed-pitch face all advances are equal, so the average and the maximum coincide.
  EXPECT_EQ(mono.tmAveCharWidth, mono.tmMaxCharWidth);
  EXPECT_EQ(regular.tmBreakChar, ' ');
  EXPECT_EQ(regular.tmOverhang, 0);
  // The average width follows the letter-frequency rule of the original's
  // faces: about 0.44 em for Arial's metrics.
  EXPECT_NEAR(regular.tmAveCharWidth, 7, 1);
}

TEST(FontMetrics, CharWidthsAddUpToTheExtentAndAbcToTheAdvance) {
  gditest::MemDC mem(8, 8, 24);
  for (BYTE italic : {BYTE{0}, BYTE{1}}) {
    SelectedFont f(mem.dc(), Font("Times New Roman", -24, FW_NORMAL, italic));
    const char text[] = "Wolf jumps, fig.";
    int sum = 0;
    for (const char* p = text; *p; ++p) {
      int w = 0;
      ABC abc;
      // The cast through BYTE keeps a character above 127 from becoming a huge UINT where char is
      // signed.
      const UINT c = static_cast<BYTE>(*p);
      ASSERT_TRUE(GetCharWidth(mem.dc(), c, c, &w));
      ASSERT_TRUE(GetCharABCWidths(mem.dc(), c, c, &abc));
      // The A and C parts can be negative where a letter overhangs its cell. abcB is unsigned, so
      // without the cast the sum would be done in unsigned arithmetic.
      EXPECT_EQ(abc.abcA + static_cast<int>(abc.abcB) + abc.abcC, w) << *p;
      sum += w;
    }
    SIZE size;
    ASSERT_TRUE(GetTextExtentPoint(mem.dc(), text, static_cast<int>(std::strlen(text)), &size));
    // This holds to the pixel because the extent is the plain sum of advances, with no kerning
    // between letters and no extra for an overhanging last one.
    EXPECT_EQ(size.cx, sum);
  }
}

TEST(FontMetrics, ItalicHasASlopeAndAnOverhangingLetter) {
  gditest::MemDC mem(8, 8, 24);
  OUTLINETEXTMETRIC upright, italic;
  {
    SelectedFont f(mem.dc(), Font("Arial", -20));
    // A buffer of just the structure's size gets the metrics without the name strings, and the
    // call answers the number of bytes it filled.
    ASSERT_EQ(GetOutlineTextMetrics(mem.dc(), sizeof upright, &upright), sizeof upright);
  }
  SelectedFont f(mem.dc(), Font("Times New Roman", -40, FW_NORMAL, 1));
  ASSERT_EQ(GetOutlineTextMetrics(mem.dc(), sizeof italic, &italic), sizeof italic);
  EXPECT_EQ(upright.otmsCharSlopeRun, 0);
  EXPECT_GT(upright.otmsCharSlopeRise, 0);
  EXPECT_GT(italic.otmsCharSlopeRun, 0);
  // The angle is counted anticlockwise from the vertical, so a face leaning to the right has a
  // negative one.
  EXPECT_LT(italic.otmItalicAngle, 0);
  EXPECT_EQ(upright.otmEMSquare, 2048u);
  // An italic p reaches left of its pen position.
  ABC abc;
  ASSERT_TRUE(GetCharABCWidths(mem.dc(), 'p', 'p', &abc));
  EXPECT_LT(abc.abcA, 0);
}

TEST(FontMetrics, OutlineMetricsCarryTheirNames) {
  gditest::MemDC mem(8, 8, 24);
  SelectedFont f(mem.dc(), Font("Courier New", -12, FW_BOLD));
  const WORD size = GetOutlineTextMetrics(mem.dc(), 0, nullptr);
  // The four names are stored behind the structure, so the full size has to be larger than the
  // structure alone.
  ASSERT_GT(size, sizeof(OUTLINETEXTMETRIC));
  std::vector<BYTE> buffer(size);
  auto* otm = reinterpret_cast<OUTLINETEXTMETRIC*>(buffer.data());
  ASSERT_EQ(GetOutlineTextMetrics(mem.dc(), size, otm), size);
  EXPECT_EQ(otm->otmSize, size);
  for (UINT offset : {otm->otmpFamilyName, otm->otmpFaceName, otm->otmpStyleName,
                      otm->otmpFullName}) {
    ASSERT_LT(offset, size);
    // With a zero in the last byte, a string starting at any offset below size ends inside the
    // buffer, which makes the EXPECT_STREQ below legal.
    EXPECT_EQ(buffer[size - 1], 0);
  }
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data() + otm->otmpFaceName),
               "Liberation Mono Bold");
  // A short buffer gets what fits.
  EXPECT_EQ(GetOutlineTextMetrics(mem.dc(), 8, otm), 8);
}

TEST(FontRefusals, BadArgumentsFailAndHugeSizesAreBounded) {
  gditest::MemDC mem(8, 8, 24);
  TEXTMETRIC tm;
  int widths[4];
  ABC abc[4];
  EXPECT_EQ(CreateFontIndirect(nullptr), nullptr);
  EXPECT_FALSE(GetTextMetrics(nullptr, &tm));
  EXPECT_FALSE(GetTextMetrics(mem.dc(), nullptr));
  // The range is backwards, its last character coming before its first.
  EXPECT_FALSE(GetCharWidth(mem.dc(), 'b', 'a', widths));
  // Characters are single bytes, so a range that runs past 255 is refused whole, although 254 and
  // 255 are valid.
  EXPECT_FALSE(GetCharWidth(mem.dc(), 254, 257, widths));
  EXPECT_FALSE(GetCharABCWidths(mem.dc(), 'a', 'b', nullptr));
  EXPECT_EQ(GetOutlineTextMetrics(reinterpret_cast<HDC>(0x12345), 0, nullptr), 0);
  // INT_MIN has no positive counterpart in an int, so it can't simply be negated to get a
  // character height. All four heights must still give a usable font, with a cell of 1 to 2000.
  for (int h : {INT_MIN, -32768, 32767, INT_MAX}) {
    SelectedFont f(mem.dc(), Font("Arial", h));
    ASSERT_TRUE(GetTextMetrics(mem.dc(), &tm)) << h;
    EXPECT_GT(tm.tmHeight, 0);
    EXPECT_LE(tm.tmHeight, 2000);
    EXPECT_TRUE(GetCharABCWidths(mem.dc(), 'W', 'W', abc));
  }
}

TEST(FontObjects, StockFontsAndGetObject) {
  HGDIOBJ system = GetStockObject(SYSTEM_FONT);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(GetObjectType(system), OBJ_FONT);
  // Deleting a stock object answers TRUE but leaves it alone, as the type check after it shows.
  EXPECT_TRUE(DeleteObject(system));
  EXPECT_EQ(GetObjectType(system), OBJ_FONT);  // stock objects stay
  for (int index : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, DEVICE_DEFAULT_FONT,
                    SYSTEM_FIXED_FONT})
    EXPECT_EQ(GetObjectType(GetStockObject(index)), OBJ_FONT) << index;

  LOGFONT lf = Font("Arial", -13, FW_BOLD, 1);
  lf.lfUnderline = 1;
  HFONT font = CreateFontIndirect(&lf);
  LOGFONT back;
  // Without a buffer the answer is the size needed.
  EXPECT_EQ(GetObject(font, 0, nullptr), static_cast<int>(sizeof(LOGFONT)));
  ASSERT_EQ(GetObject(font, sizeof back, &back), static_cast<int>(sizeof(LOGFONT)));
  // The comparison takes in all bytes, including those after the end of the face name, so the
  // LOGFONT must be kept as it was given and not rebuilt from the matched face.
  EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0);
  EXPECT_TRUE(DeleteObject(font));

  // A fresh DC measures with the system font.
  gditest::MemDC mem(8, 8, 24);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(mem.dc(), &tm));
  EXPECT_EQ(tm.tmHeight, 16);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
}

}  // namespace
