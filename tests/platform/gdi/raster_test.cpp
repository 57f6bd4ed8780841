// Raster operations: ROP2, all ternary codes, the colour/monochrome rules
// of blits, stretching, overlapping transfers and the masked paints.
#include <array>

#include "platform/gdi/raster_impl.h"
#include "tests/platform/gdi/raster_fixture.h"

namespace {

using gditest::MemDC;

// The boolean definition: bit (p<<2 | s<<1 | d) of the code's index byte.
DWORD Ternary(BYTE code, DWORD p, DWORD s, DWORD d, DWORD mask) {
  DWORD r = 0;
  for (int bit = 0; bit < 32; ++bit) {
    // k is the row of the truth table for this bit: p 1, s 0, d 1 gives 5. Code 0xCC has bits 2,
    // 3, 6 and 7 set, just the rows where s is 1, so it returns the source.
    const int k = static_cast<int>((((p >> bit) & 1) << 2) | (((s >> bit) & 1) << 1) | ((d >> bit) & 1));
    r |= static_cast<DWORD>((code >> k) & 1) << bit;
  }
  // Codes that invert also set bits above the pixel's depth; the mask drops them so that the
  // result compares equal to a stored pixel.
  return r & mask;
}

HBRUSH PatternBrushFrom(const std::array<DWORD, 64>& values, int bits) {
  // The bitmap goes with pat on return. The brush outlives it, since GDI lets a pattern's bitmap
  // be deleted once the brush exists. The caller deletes the brush.
  MemDC pat(8, 8, bits);
  for (int i = 0; i < 64; ++i) pat.setRaw(i % 8, i / 8, values[static_cast<std::size_t>(i)]);
  return CreatePatternBrush(pat.bitmap());
}

// Every code on 8x8 pixels whose pattern, source and destination values
// cover all combinations.
void CheckAllCodes(int bits, const std::array<DWORD, 64>& pv, const std::array<DWORD, 64>& sv,
                   const std::array<DWORD, 64>& dv) {
  MemDC src(8, 8, bits), dst(8, 8, bits);
  for (int i = 0; i < 64; ++i) src.setRaw(i % 8, i / 8, sv[static_cast<std::size_t>(i)]);
  HBRUSH brush = PatternBrushFrom(pv, bits);
  ASSERT_NE(brush, nullptr);
  // The brush is 8x8 like the target and its origin is left at 0,0, so pattern value i falls on
  // destination pixel i.
  HGDIOBJ old = SelectObject(dst.dc(), brush);
  const DWORD mask = dst.surface().Mask();
  for (int code = 0; code < 256; ++code) {
    // The previous code overwrote the destination, so it is refilled before each blit.
    for (int i = 0; i < 64; ++i) dst.setRaw(i % 8, i / 8, dv[static_cast<std::size_t>(i)]);
    // Only the index byte in bits 16 to 23 is given; the low word stays zero, so the operation has
    // to be chosen by the index alone.
    const DWORD rop = static_cast<DWORD>(code) << 16;
    ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 8, 8, src.dc(), 0, 0, rop)) << code;
    for (int i = 0; i < 64; ++i) {
      const auto k = static_cast<std::size_t>(i);
      ASSERT_EQ(dst.raw(i % 8, i / 8), Ternary(static_cast<BYTE>(code), pv[k], sv[k], dv[k], mask))
          << "code " << code << " pixel " << i;
    }
  }
  // The brush must be out of the DC before it is deleted.
  SelectObject(dst.dc(), old);
  DeleteObject(brush);
}

TEST(Rop3, AllCodesOnMonochromeMatchTheBooleanDefinition) {
  std::array<DWORD, 64> p{}, s{}, d{};
  // The three low bits of i serve as pattern, source and destination, so each row of eight pixels
  // holds all eight combinations. Pixel 6, for example, has p 1, s 1, d 0.
  for (int i = 0; i < 64; ++i) {
    p[static_cast<std::size_t>(i)] = (i >> 2) & 1;
    s[static_cast<std::size_t>(i)] = (i >> 1) & 1;
    d[static_cast<std::size_t>(i)] = i & 1;
  }
  CheckAllCodes(1, p, s, d);
}

TEST(Rop3, AllCodesOnEightBitsMatchTheBooleanDefinition) {
  // Pattern values are static colours (exact through a pattern brush);
  // source and destination take bit patterns that mix every combination.
  constexpr DWORD kStatic[] = {0x00, 0x07, 0xF6, 0xFF, 0x03, 0xF9, 0x09, 0xFC};
  std::array<DWORD, 64> p{}, s{}, d{};
  // Both multipliers are odd, so neither source nor destination repeats a value within the 64
  // pixels. Pixel 1 gets pattern 0x07, source 0x7F and destination 0x28.
  for (int i = 0; i < 64; ++i) {
    p[static_cast<std::size_t>(i)] = kStatic[i % 8];
    s[static_cast<std::size_t>(i)] = static_cast<DWORD>((i * 37 + 0x5A) & 0xFF);
    d[static_cast<std::size_t>(i)] = static_cast<DWORD>((i * 101 + 0xC3) & 0xFF);
  }
  CheckAllCodes(8, p, s, d);
}

TEST(Rop3, TernaryCodesMatchingEachRop2AgreeWithIt) {
  // The ternary operation that applies the same function to pattern and
  // destination, for each of the 16 mix modes.
  const std::pair<int, DWORD> table[] = {
      {R2_BLACK, BLACKNESS},       {R2_NOTMERGEPEN, 0x000500A9}, {R2_MASKNOTPEN, 0x000A0329},
      {R2_NOTCOPYPEN, 0x000F0001}, {R2_MASKPENNOT, 0x00500325},  {R2_NOT, DSTINVERT},
      {R2_XORPEN, PATINVERT},      {R2_NOTMASKPEN, 0x005F00E9},  {R2_MASKPEN, 0x00A000C9},
      {R2_NOTXORPEN, 0x00A50065},  {R2_NOP, 0x00AA0029},         {R2_MERGENOTPEN, 0x00AF0229},
      {R2_COPYPEN, PATCOPY},       {R2_MERGEPENNOT, 0x00F50225}, {R2_MERGEPEN, 0x00FA0089},
      {R2_WHITE, WHITENESS}};
  // The source is fixed at 0 because none of these codes depends on it. Only the lowest bit is
  // compared, as inverting modes set the higher ones too. R2_MASKPEN pairs with index 0xA0, whose
  // bits 5 and 7 are the rows with p and d both 1.
  for (auto [rop2, rop3] : table)
    for (DWORD p : {0u, 1u})
      for (DWORD d : {0u, 1u})
        EXPECT_EQ(gdi::ApplyRop3(static_cast<BYTE>(rop3 >> 16), p, 0, d) & 1, gdi::ApplyRop2(rop2, p, d) & 1)
            << rop2;
}

TEST(Rop2, EveryModeOnLines) {
  // A one-pixel horizontal line from a white pen over destination bits 0
  // and 1 in a monochrome bitmap gives the mode's function of pen 1.
  for (int mode = R2_BLACK; mode <= R2_WHITE; ++mode) {
    MemDC m(4, 1, 1);
    m.setRaw(0, 0, 0);
    m.setRaw(1, 0, 1);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(m.dc(), pen);
    SetROP2(m.dc(), mode);
    MoveTo(m.dc(), 0, 0);
    // LineTo leaves out its end point, so this draws pixels 0 and 1 only.
    LineTo(m.dc(), 2, 0);
    // The mode less one is its truth table, with pen 1 in bits 2 and 3. R2_XORPEN is 7, so f is 6,
    // binary 0110: destination 0 becomes 1 and destination 1 becomes 0.
    const unsigned f = static_cast<unsigned>(mode - 1);
    EXPECT_EQ(m.raw(0, 0), (f >> 2) & 1u) << mode;  // pen 1, dest 0
    EXPECT_EQ(m.raw(1, 0), (f >> 3) & 1u) << mode;  // pen 1, dest 1
    SelectObject(m.dc(), old);
    DeleteObject(pen);
  }
}

// Blits the mask m_ as the source onto the blue colour bitmap d_ with a solid brush selected.
// Under the default text and background colours mask bit 0 expands to black and bit 1 to white, so
// each mask pixel acts as all zeros or all ones in the raster operation.
class MaskPaint : public ::testing::Test {
 protected:
  // A 4x1 monochrome mask, white in the middle two pixels.
  void SetUp() override {
    m_.fillRaw(0);
    m_.setRaw(1, 0, 1);
    m_.setRaw(2, 0, 1);
    d_.fillRaw(RGB(0, 0, 255));
  }
  void Paint(DWORD rop, COLORREF brushColor) {
    HBRUSH b = CreateSolidBrush(brushColor);
    HGDIOBJ old = SelectObject(d_.dc(), b);
    ASSERT_TRUE(BitBlt(d_.dc(), 0, 0, 4, 1, m_.dc(), 0, 0, rop));
    SelectObject(d_.dc(), old);
    DeleteObject(b);
  }
  MemDC m_{4, 1, 1};
  MemDC d_{4, 1, 24};
};

TEST_F(MaskPaint, BrushWhereTheMaskIsWhiteDestinationElsewhere) {
  // Index 0xE2 has bits 1, 5, 6 and 7 set: where the source is 0 the result is the destination,
  // where it is 1 the result is the pattern.
  Paint(0x00E20746, RGB(255, 0, 0));
  EXPECT_EQ(d_.raw(0, 0), RGB(0, 0, 255));
  EXPECT_EQ(d_.raw(1, 0), RGB(255, 0, 0));
  EXPECT_EQ(d_.raw(2, 0), RGB(255, 0, 0));
  EXPECT_EQ(d_.raw(3, 0), RGB(0, 0, 255));
}

TEST_F(MaskPaint, HighlighterDarkensWhatIsBelow) {
  // Index 0xA2 has bits 1, 5 and 7 set: source 0 keeps the destination, source 1 gives pattern AND
  // destination.
  Paint(0x00A20E09, RGB(255, 255, 0));  // yellow AND blue is black
  EXPECT_EQ(d_.raw(0, 0), RGB(0, 0, 255));
  EXPECT_EQ(d_.raw(1, 0), RGB(0, 0, 0));
  EXPECT_EQ(d_.raw(3, 0), RGB(0, 0, 255));
}

TEST(Blit, TransparentImageThroughMaskAndSrcAndSrcPaint) {
  // Image: green on a magenta key colour; target: blue.
  MemDC image(3, 1, 24), mask(3, 1, 1), target(3, 1, 24);
  image.fillRaw(RGB(255, 0, 255));
  image.setRaw(1, 0, RGB(0, 255, 0));
  target.fillRaw(RGB(0, 0, 255));
  PatBlt(mask.dc(), 0, 0, 3, 1, WHITENESS);
  // Going from colour to monochrome, pixels equal to the source DC's background colour become 1
  // and all others 0, so the key must be the background before the copy.
  SetBkColor(image.dc(), RGB(255, 0, 255));
  ASSERT_TRUE(BitBlt(mask.dc(), 0, 0, 3, 1, image.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(mask.raw(0, 0), 1u);  // key colour became white
  EXPECT_EQ(mask.raw(1, 0), 0u);
  // The next blit expands the mask into this DC, and a white background turns its 1 bits into all
  // ones. Index 0x22 is destination AND NOT source, so the key pixels go black and the green one
  // stays.
  SetBkColor(image.dc(), RGB(255, 255, 255));
  ASSERT_TRUE(BitBlt(image.dc(), 0, 0, 3, 1, mask.dc(), 0, 0, 0x00220326));
  EXPECT_EQ(image.raw(0, 0), RGB(0, 0, 0));
  // The AND keeps blue under the white mask and blackens pixel 1; the OR then fills that hole with
  // green. In the opposite order the AND would erase the green just painted.
  ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 3, 1, mask.dc(), 0, 0, SRCAND));
  ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 3, 1, image.dc(), 0, 0, SRCPAINT));
  EXPECT_EQ(target.raw(0, 0), RGB(0, 0, 255));
  EXPECT_EQ(target.raw(1, 0), RGB(0, 255, 0));
  EXPECT_EQ(target.raw(2, 0), RGB(0, 0, 255));
}

TEST(Blit, MonochromeToColourUsesTheDestinationsTextAndBackground) {
  MemDC mono(2, 1, 1), colour(2, 1, 24);
  mono.setRaw(0, 0, 0);
  mono.setRaw(1, 0, 1);
  // Bit 0 takes the text colour and bit 1 the background, both from the destination DC; the
  // opposite conversion looks at the source DC's background.
  SetTextColor(colour.dc(), RGB(10, 20, 30));
  SetBkColor(colour.dc(), RGB(40, 50, 60));
  ASSERT_TRUE(BitBlt(colour.dc(), 0, 0, 2, 1, mono.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(colour.raw(0, 0), RGB(10, 20, 30));
  EXPECT_EQ(colour.raw(1, 0), RGB(40, 50, 60));
}

TEST(Blit, MergeCopyWithWhiteBrushGivesTheSourceUnchanged) {
  MemDC src(2, 2, 24), dst(4, 4, 24);
  src.setRaw(0, 0, RGB(1, 2, 3));
  src.setRaw(1, 0, RGB(4, 5, 6));
  src.setRaw(0, 1, RGB(7, 8, 9));
  src.setRaw(1, 1, RGB(10, 11, 12));
  dst.fillRaw(RGB(99, 99, 99));
  HGDIOBJ old = SelectObject(dst.dc(), GetStockObject(WHITE_BRUSH));
  // MERGECOPY is source AND pattern, and white is all ones, so the source passes through. Each
  // source pixel fills a 2x2 block: destination (3,3) comes from source (1,1).
  ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 4, 4, src.dc(), 0, 0, 2, 2, MERGECOPY));
  SelectObject(dst.dc(), old);
  EXPECT_EQ(dst.raw(0, 0), RGB(1, 2, 3));
  EXPECT_EQ(dst.raw(1, 1), RGB(1, 2, 3));
  EXPECT_EQ(dst.raw(2, 0), RGB(4, 5, 6));
  EXPECT_EQ(dst.raw(3, 3), RGB(10, 11, 12));
}

TEST(Blit, ShrinkingCombinesRowsByTheStretchMode) {
  // Two source rows, black over white, onto one monochrome row.
  struct Case {
    int mode;
    DWORD expected;
  } cases[] = {{BLACKONWHITE, 0}, {WHITEONBLACK, 1}, {COLORONCOLOR, 0}};
  for (const Case& c : cases) {
    MemDC src(1, 2, 1), dst(1, 1, 1);
    src.setRaw(0, 0, 0);
    src.setRaw(0, 1, 1);
    // Starting from the opposite value makes a blit that writes nothing fail.
    dst.fillRaw(c.expected ^ 1);
    // The mode is read from the destination DC. BLACKONWHITE ANDs the rows, 0 & 1 = 0;
    // WHITEONBLACK ORs them, 0 | 1 = 1; COLORONCOLOR drops a row and here keeps the first, 0.
    SetStretchBltMode(dst.dc(), c.mode);
    ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, 1, 2, SRCCOPY));
    EXPECT_EQ(dst.raw(0, 0), c.expected) << c.mode;
  }
}

TEST(Blit, NegativeWidthMirrors) {
  MemDC src(3, 1, 8), dst(3, 1, 8);
  for (int x = 0; x < 3; ++x) src.setRaw(x, 0, static_cast<DWORD>(x + 1));
  ASSERT_TRUE(StretchBlt(dst.dc(), 2, 0, -3, 1, src.dc(), 0, 0, 3, 1, SRCCOPY));
  // Destination from x 2 leftward: [-1, 2) -> pixels 0 and 1 visible.
  EXPECT_EQ(dst.raw(0, 0), 2u);
  // Source column 0, value 1, lands on pixel 1 and column 1, value 2, on pixel 0; column 2 would
  // land on -1 and is clipped.
  EXPECT_EQ(dst.raw(1, 0), 1u);
}

TEST(Blit, OverlappingBlitWithinOneBitmapMovesTheImage) {
  MemDC m(6, 1, 8);
  for (int x = 0; x < 6; ++x) m.setRaw(x, 0, static_cast<DWORD>(x));
  // Pixels 0 to 3 move onto 2 to 5. A plain left-to-right copy would read pixels it had already
  // overwritten and end in 0, 1, 0, 1 instead of 0, 1, 2, 3.
  ASSERT_TRUE(BitBlt(m.dc(), 2, 0, 4, 1, m.dc(), 0, 0, SRCCOPY));
  const DWORD expected[] = {0, 1, 0, 1, 2, 3};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(m.raw(x, 0), expected[x]);
  // Moving back left overlaps the other way, where a right-to-left copy would go wrong and leave 2
  // in pixel 0.
  ASSERT_TRUE(BitBlt(m.dc(), 0, 0, 4, 1, m.dc(), 2, 0, SRCCOPY));
  EXPECT_EQ(m.raw(0, 0), 0u);
  EXPECT_EQ(m.raw(3, 0), 3u);
}

TEST(Blit, ScrollDCMovesBitsAndReportsTheUncoveredStrip) {
  MemDC m(4, 4, 8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) m.setRaw(x, y, static_cast<DWORD>(y * 4 + x));
  // ScrollDC fills an existing region, so an empty one is created first.
  HRGN update = CreateRectRgn(0, 0, 0, 0);
  RECT box{};
  // Every row moves up by one: (0,0) takes 4 from row 1 and (3,2) takes 15 from row 3. Row 3 has
  // nothing to move into it and is reported as uncovered.
  ASSERT_TRUE(ScrollDC(m.dc(), 0, -1, nullptr, nullptr, update, &box));
  EXPECT_EQ(m.raw(0, 0), 4u);
  EXPECT_EQ(m.raw(3, 2), 15u);
  EXPECT_EQ(box, (RECT{0, 3, 4, 4}));
  EXPECT_TRUE(PtInRegion(update, 1, 3));
  EXPECT_FALSE(PtInRegion(update, 1, 2));
  DeleteObject(update);
}

TEST(Blit, HatchBrushHonoursBackgroundModeAndBrushOrigin) {
  MemDC m(8, 8, 24);
  m.fillRaw(RGB(0, 0, 255));
  HBRUSH b = CreateHatchBrush(HS_VERTICAL, RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(m.dc(), b);
  SetBkMode(m.dc(), TRANSPARENT);
  ASSERT_TRUE(PatBlt(m.dc(), 0, 0, 8, 8, PATCOPY));
  EXPECT_EQ(m.count(RGB(255, 0, 0)), 8);  // one column; the gaps kept
  EXPECT_EQ(m.raw(4, 0), RGB(255, 0, 0));
  SetBkMode(m.dc(), OPAQUE);
  SetBkColor(m.dc(), RGB(0, 255, 0));
  // The origin shifts the hatch column from x 4 to x 5, and opaque mode now paints the gaps in the
  // background colour.
  SetBrushOrg(m.dc(), 1, 0);
  UnrealizeObject(b);
  ASSERT_TRUE(PatBlt(m.dc(), 0, 0, 8, 8, PATCOPY));
  EXPECT_EQ(m.raw(5, 3), RGB(255, 0, 0));
  EXPECT_EQ(m.raw(4, 3), RGB(0, 255, 0));
  SelectObject(m.dc(), old);
  DeleteObject(b);
}

TEST(Blit, InvertRectAndFocusRectUndoThemselves) {
  MemDC m(6, 6, 8);
  m.fillRaw(0x12);
  const RECT r{1, 1, 5, 5};
  // Inverting flips all eight bits, 0x12 to 0xED. The right and bottom edges are excluded, so
  // pixels 1 to 4 change each way.
  InvertRect(m.dc(), &r);
  EXPECT_EQ(m.raw(1, 1), 0xEDu);
  EXPECT_EQ(m.raw(0, 0), 0x12u);
  InvertRect(m.dc(), &r);
  DrawFocusRect(m.dc(), &r);
  EXPECT_NE(m.count(0x12), 36);
  EXPECT_EQ(m.raw(2, 2), 0x12u);  // only the frame
  DrawFocusRect(m.dc(), &r);
  EXPECT_EQ(m.count(0x12), 36);
}

TEST(Blit, RefusesWhatItCannotDo) {
  MemDC m(4, 4, 8);
  EXPECT_FALSE(PatBlt(m.dc(), 0, 0, 2, 2, SRCCOPY));  // needs a source
  EXPECT_FALSE(BitBlt(m.dc(), 0, 0, 2, 2, HandleFrom<HDC>(0x1234), 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(HandleFrom<HDC>(0x1234), 0, 0, 2, 2, m.dc(), 0, 0, SRCCOPY));
  // Each side is 67,108,864 pixels; the call has to fail, not be clipped to the 4x4 bitmap.
  EXPECT_FALSE(PatBlt(m.dc(), 0, 0, 1 << 26, 1 << 26, PATCOPY));
  EXPECT_TRUE(BitBlt(m.dc(), 0, 0, 2, 2, nullptr, 0, 0, BLACKNESS));  // no source needed
  // An information context answers queries but has nothing to draw on.
  HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_FALSE(PatBlt(ic, 0, 0, 2, 2, PATCOPY));
  DeleteDC(ic);
}

TEST(Blit, SourceOutsideItsBitmapLeavesTheDestination) {
  MemDC src(2, 2, 8), dst(4, 1, 8);
  src.fillRaw(7);
  dst.fillRaw(1);
  // Destination x reads source x - 1, so pixels 0 and 3 would read columns -1 and 2, outside the
  // bitmap, and keep their 1.
  ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 4, 1, src.dc(), -1, 0, SRCCOPY));
  const DWORD expected[] = {1, 7, 7, 1};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.raw(x, 0), expected[x]);
}

}  // namespace
