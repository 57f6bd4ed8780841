// Device-independent bitmaps: both passes of GetDIBits, bottom-up rows,
// both header forms, RLE decoding, drawing with and without stretching,
// DIB pattern brushes, and malformed blocks refused.
#include <cstring>

#include "platform/kernel/gmem.h"
#include "tests/common/dib.h"
#include "tests/platform/gdi/raster_fixture.h"

namespace {

using gditest::MemDC;
using Bytes = std::vector<BYTE>;

using mdtest::PutLe16;

// A packed DIB with a 40-byte header.
Bytes Packed(LONG w, LONG h, WORD bits, DWORD compression, const std::vector<COLORREF>& colors,
             const Bytes& pixels, DWORD clrUsed = 0, WORD planes = 1) {
  // An uncompressed picture may leave its image size at 0, but a compressed one needs the length
  // of its codes. A clrUsed of 0 means a full colour table, 256 entries at 8 bits, so callers with
  // a shorter table must pass its length.
  Bytes b = mdtest::DibInfo({.width = w,
                             .height = h,
                             .bits = bits,
                             .planes = planes,
                             .compression = compression,
                             .sizeImage = compression == BI_RGB ? 0 : static_cast<DWORD>(pixels.size()),
                             .clrUsed = clrUsed});
  // Table entries are stored blue, green, red and a zero byte, the reverse of the byte order in a
  // COLORREF.
  for (COLORREF c : colors) b.insert(b.end(), {GetBValue(c), GetGValue(c), GetRValue(c), 0});
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// The pointer leads into the vector's own storage, so the vector must outlive it and must not grow
// meanwhile.
const BITMAPINFO* Info(const Bytes& b) { return reinterpret_cast<const BITMAPINFO*>(b.data()); }
// Skips the 40-byte header and 4 bytes for each colour: 72 bytes in for 8 colours. This does not
// fit core headers or tables of palette indexes.
const BYTE* BitsOf(const Bytes& b, std::size_t colors) { return b.data() + 40 + 4 * colors; }

TEST(Dib, GetDIBitsFirstPassFillsTheHeaderSecondTheRowsBottomUp) {
  MemDC m(3, 2, 24);
  m.setRaw(0, 0, RGB(1, 2, 3));  // top row
  m.setRaw(0, 1, RGB(4, 5, 6));  // bottom row
  // The header is followed by room for a full table, since GetDIBits may write up to 256 colours
  // behind it.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[256];
  } info{};
  info.h.biSize = 40;
  info.h.biWidth = 3;
  info.h.biHeight = 2;
  info.h.biPlanes = 1;
  info.h.biBitCount = 24;
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  // A null bits pointer asks for the header alone, and the answer is still the number of rows.
  EXPECT_EQ(GetDIBits(screen, m.bitmap(), 0, 2, nullptr, reinterpret_cast<BITMAPINFO*>(&info),
                      DIB_RGB_COLORS),
            2);
  EXPECT_EQ(info.h.biSizeImage, 24u);  // rows of 9 bytes padded to 12
  Bytes rows(info.h.biSizeImage, 0xEE);
  EXPECT_EQ(GetDIBits(screen, m.bitmap(), 0, 2, rows.data(), reinterpret_cast<BITMAPINFO*>(&info),
                      DIB_RGB_COLORS),
            2);
  // The bottom row's RGB(4, 5, 6) is stored as blue, green, red. The top row follows at byte 12,
  // after the padding.
  EXPECT_EQ(Bytes(rows.begin(), rows.begin() + 3), (Bytes{6, 5, 4}));   // bottom first
  EXPECT_EQ(Bytes(rows.begin() + 12, rows.begin() + 15), (Bytes{3, 2, 1}));
  EXPECT_EQ(rows[9], 0);  // padding zeroed
  DeleteDC(screen);
}

TEST(Dib, GetDIBitsFromMonochromeAndEightBitBitmaps) {
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[256];
  } info{};
  // Width and height stay 0 here, yet both rows must be delivered, so the size has to come from
  // the bitmap.
  info.h = BITMAPINFOHEADER{40, 0, 0, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  MemDC mono(9, 2, 1);
  mono.setRaw(0, 1, 1);
  mono.setRaw(8, 0, 1);
  Bytes rows(8, 0xEE);
  ASSERT_EQ(GetDIBits(screen, mono.bitmap(), 0, 2, rows.data(), reinterpret_cast<BITMAPINFO*>(&info),
                      DIB_RGB_COLORS),
            2);
  // Rows are padded to 4 bytes and the bottom one comes first: its pixel 0 is the high bit of byte
  // 0, and pixel 8 of the top row is the high bit of byte 5.
  EXPECT_EQ(rows, (Bytes{0x80, 0, 0, 0, 0, 0x80, 0, 0}));
  EXPECT_EQ(info.colors[1].rgbRed, 255);
  // Eight-bit bitmaps without a palette keep their slot numbers.
  MemDC eight(2, 1, 8);
  eight.setRaw(0, 0, 0x37);
  eight.setRaw(1, 0, 0xF9);
  // The header is used again with only the depth changed, although the bitmap is now 2 x 1.
  info.h.biBitCount = 8;
  Bytes row8(4, 0);
  ASSERT_EQ(GetDIBits(screen, eight.bitmap(), 0, 1, row8.data(), reinterpret_cast<BITMAPINFO*>(&info),
                      DIB_RGB_COLORS),
            1);
  EXPECT_EQ(row8[0], 0x37);
  EXPECT_EQ(row8[1], 0xF9);
  // Slot 249 is bright red among the system's static colours, so the table is filled from those
  // when no palette is selected.
  EXPECT_EQ(info.colors[0xF9].rgbRed, 255);
  // A depth of 16 bits is refused with 0 rows, as is an unknown bitmap handle.
  info.h.biBitCount = 16;
  EXPECT_EQ(GetDIBits(screen, eight.bitmap(), 0, 1, row8.data(), reinterpret_cast<BITMAPINFO*>(&info),
                      DIB_RGB_COLORS),
            0);
  EXPECT_EQ(GetDIBits(screen, HandleFrom<HBITMAP>(0x31), 0, 1, row8.data(),
                      reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS),
            0);
  DeleteDC(screen);
}

// A 4x4 24-bit DIB whose pixel (x, row from bottom) is RGB(x, row, 7).
Bytes Gradient() {
  // Four pixels of 3 bytes make exactly 12 bytes, so the rows need no padding.
  Bytes px;
  for (int row = 0; row < 4; ++row)
    for (int x = 0; x < 4; ++x) px.insert(px.end(), {7, static_cast<BYTE>(row), static_cast<BYTE>(x)});
  return Packed(4, 4, 24, BI_RGB, {}, px);
}

TEST(Dib, SetDIBitsToDevicePutsTheTopRowAtTheTop) {
  const Bytes dib = Gradient();
  MemDC m(20, 20, 24);
  EXPECT_EQ(SetDIBitsToDevice(m.dc(), 10, 10, 4, 4, 0, 0, 0, 4, BitsOf(dib, 0), Info(dib), DIB_RGB_COLORS), 4);
  // The top left pixel comes from row 3 counted from the bottom, the last row in memory; the
  // bottom right one comes from row 0.
  EXPECT_EQ(m.raw(10, 10), RGB(0, 3, 7));
  EXPECT_EQ(m.raw(13, 13), RGB(3, 0, 7));
  EXPECT_EQ(m.raw(9, 10), 0u);
}

TEST(Dib, LowerHalfReadsFromSourceYZeroInBothBranches) {
  // Source rectangle (0, 2, 4, 4) top-down is y 4 - 4 = 0 from the bottom.
  const Bytes dib = Gradient();
  MemDC direct(8, 8, 24), stretched(8, 8, 24);
  // Source y counts from the bottom, so a height of 2 from y 0 takes rows 0 and 1, with row 1
  // drawn on top.
  SetDIBitsToDevice(direct.dc(), 0, 0, 4, 2, 0, 0, 0, 4, BitsOf(dib, 0), Info(dib), DIB_RGB_COLORS);
  EXPECT_EQ(direct.raw(0, 0), RGB(0, 1, 7));
  EXPECT_EQ(direct.raw(0, 1), RGB(0, 0, 7));
  EXPECT_EQ(direct.raw(0, 2), 0u);
  // The same source rows are drawn at twice the size, and both paths must agree on which half of
  // the picture they read.
  StretchDIBits(stretched.dc(), 0, 0, 8, 4, 0, 0, 4, 2, BitsOf(dib, 0), Info(dib), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(stretched.raw(0, 0), RGB(0, 1, 7));
  EXPECT_EQ(stretched.raw(7, 3), RGB(3, 0, 7));
  EXPECT_EQ(stretched.raw(1, 1), RGB(0, 1, 7));  // doubled
}

TEST(Dib, StretchDIBitsDoublesAndMirrors) {
  const Bytes dib = Gradient();
  MemDC m(8, 8, 24);
  // The answer is the number of source rows, 4, not the 8 rows drawn.
  EXPECT_EQ(StretchDIBits(m.dc(), 0, 0, 8, 8, 0, 0, 4, 4, BitsOf(dib, 0), Info(dib), DIB_RGB_COLORS, SRCCOPY), 4);
  EXPECT_EQ(m.raw(0, 0), RGB(0, 3, 7));
  EXPECT_EQ(m.raw(1, 1), RGB(0, 3, 7));
  EXPECT_EQ(m.raw(7, 7), RGB(3, 0, 7));
  // A negative width runs left from x 4 and covers columns 0 to 3 in reverse, so column 0 shows
  // source column 3.
  StretchDIBits(m.dc(), 4, 0, -4, 4, 0, 0, 4, 4, BitsOf(dib, 0), Info(dib), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(m.raw(0, 0), RGB(3, 3, 7));
  EXPECT_EQ(m.raw(3, 0), RGB(0, 3, 7));
}

TEST(Dib, CoreHeaderWithTripleColours) {
  Bytes b = mdtest::DibCoreInfo(2, 1, 4);
  // Colours behind a core header have three bytes, blue, green, red, with no fourth. Entry i gets
  // blue i and red 16 * i, so reading them in steps of 4 would give visibly wrong colours.
  for (int i = 0; i < 16; ++i) b.insert(b.end(), {static_cast<BYTE>(i), 0, static_cast<BYTE>(16 * i)});
  b.insert(b.end(), {0x3A, 0, 0, 0});
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP h = gdi::CreateDIBitmapFromPacked(screen, b.data(), static_cast<DWORD>(b.size()), DIB_RGB_COLORS);
  ASSERT_NE(h, nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, h);
  // The high nibble is the left pixel: 0x3A is index 3, then index 10, giving RGB(48, 0, 3) and
  // RGB(160, 0, 10).
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(48, 0, 3));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(160, 0, 10));
  SelectObject(dc, old);
  DeleteObject(h);
  DeleteDC(dc);
  DeleteDC(screen);
}

// The new bitmap follows the DC's selected monochrome bitmap, not the 24 bits of the source
// picture.
TEST(Dib, CreateDIBitmapOnAFreshMemoryDCIsMonochrome) {
  const Bytes dib = Gradient();
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP h = CreateDIBitmap(mem, &Info(dib)->bmiHeader, CBM_INIT, BitsOf(dib, 0), Info(dib), DIB_RGB_COLORS);
  BITMAP bm;
  GetObject(h, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(bm.bmWidth, 4);
  DeleteObject(h);
  DeleteDC(mem);
  EXPECT_EQ(CreateDIBitmap(nullptr, &Info(dib)->bmiHeader, CBM_INIT, nullptr, Info(dib), DIB_RGB_COLORS), nullptr);
}

// Entry i has red 10 * i, so a drawn pixel tells its index: 70 means index 7. Past 26 entries the
// value would wrap and repeat the scheme wrongly.
std::vector<COLORREF> Reds(int n) {
  std::vector<COLORREF> c;
  for (int i = 0; i < n; ++i) c.push_back(RGB(static_cast<BYTE>(10 * i), 0, 0));
  return c;
}

TEST(Dib, Rle8RunsAbsoluteRunsDeltasAndSkippedPixels) {
  // Width 5, height 2. Bottom row: run of two 5s, absolute 1 2 3 (padded),
  // end of line; top row: move right 2, one 7, end of picture.
  const Bytes rle = {0x02, 0x05, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00,
                     0x00, 0x02, 0x02, 0x00, 0x01, 0x07, 0x00, 0x01};
  const Bytes dib = Packed(5, 2, 8, BI_RLE8, Reds(8), rle, 8);
  MemDC m(5, 2, 24);
  // The blue background shows which pixels the codes skipped, since those must keep what was there
  // before.
  m.fillRaw(RGB(0, 0, 255));
  EXPECT_GT(SetDIBitsToDevice(m.dc(), 0, 0, 5, 2, 0, 0, 0, 2, BitsOf(dib, 8), Info(dib), DIB_RGB_COLORS), 0);
  const COLORREF blue = RGB(0, 0, 255);
  // The move leaves columns 0 and 1 alone, index 7 gives RGB(70, 0, 0) in column 2, and the end
  // code leaves the remaining two blue.
  const COLORREF top[] = {blue, blue, RGB(70, 0, 0), blue, blue};
  const COLORREF bottom[] = {RGB(50, 0, 0), RGB(50, 0, 0), RGB(10, 0, 0), RGB(20, 0, 0), RGB(30, 0, 0)};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(m.raw(x, 0), top[x]) << x;
    EXPECT_EQ(m.raw(x, 1), bottom[x]) << x;
  }
}

TEST(Dib, Rle4RunsAlternateNibbles) {
  // Width 7: run of four alternating 1,2; absolute 3,4,5; end of picture.
  const Bytes rle = {0x04, 0x12, 0x00, 0x03, 0x34, 0x50, 0x00, 0x01};
  // No colour count is passed, so the table must have all 16 entries that 4 bits allow.
  const Bytes dib = Packed(7, 1, 4, BI_RLE4, Reds(16), rle);
  HBITMAP h = gdi::CreateDIBitmapFromPacked(nullptr, dib.data(), static_cast<DWORD>(dib.size()), DIB_RGB_COLORS);
  ASSERT_NE(h, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, h);
  // A run takes its nibbles in turn, so a count of 4 with 0x12 gives 1, 2, 1, 2. The absolute run
  // packs 3, 4, 5 into two bytes, and the last nibble is unused.
  const int expected[] = {1, 2, 1, 2, 3, 4, 5};
  for (int x = 0; x < 7; ++x) EXPECT_EQ(GetPixel(dc, x, 0), RGB(static_cast<BYTE>(10 * expected[x]), 0, 0)) << x;
  SelectObject(dc, old);
  DeleteObject(h);
  DeleteDC(dc);
}

TEST(Dib, TruncatedAndOverlongRleIsCutShortSafely) {
  // Each picture is 4 x 2, and its codes end too early or lead outside it.
  const Bytes cases[] = {
      {0x00, 0x05, 0x01},          // absolute run of 5 with one byte left
      {0x00, 0x02, 0x01},          // delta without its second byte
      {0xFF, 0x01},                // run far past the row, no end code
      {0x00, 0x02, 0x00, 0xFF, 0x05, 0x03},  // delta past the last row
      {0x05},                      // half a pair
  };
  for (const Bytes& rle : cases) {
    const Bytes dib = Packed(4, 2, 8, BI_RLE8, Reds(8), rle, 8);
    HBITMAP h = gdi::CreateDIBitmapFromPacked(nullptr, dib.data(), static_cast<DWORD>(dib.size()), DIB_RGB_COLORS);
    // Broken codes still give a bitmap, unlike uncompressed rows that are cut short, which make
    // the whole block invalid.
    EXPECT_NE(h, nullptr);
    DeleteObject(h);
  }
}

TEST(Dib, RleDeltasFarPastTheRowEndStayOnTheRow) {
  // Enough moves of 255 to the right on the bottom row to pass the int
  // range (about 34 MB of codes, as a compressed band can unpack to), a
  // pixel there, then the next row: a run of two 3s and the end.
  constexpr std::size_t kMoves = (std::size_t{1} << 31) / 255 + 2;
  Bytes rle;
  rle.reserve(kMoves * 4 + 8);
  for (std::size_t i = 0; i < kMoves; ++i) rle.insert(rle.end(), {0x00, 0x02, 0xFF, 0x00});
  // The pixel after the moves lies far to the right and must be dropped. The end of line then goes
  // back to column 0, so the two 3s start the top row.
  rle.insert(rle.end(), {0x01, 0x05, 0x00, 0x00, 0x02, 0x03, 0x00, 0x01});
  const Bytes dib = Packed(4, 2, 8, BI_RLE8, Reds(8), rle, 8);
  MemDC m(4, 2, 24);
  m.fillRaw(RGB(0, 0, 255));
  EXPECT_GT(SetDIBitsToDevice(m.dc(), 0, 0, 4, 2, 0, 0, 0, 2, BitsOf(dib, 8), Info(dib), DIB_RGB_COLORS), 0);
  const COLORREF blue = RGB(0, 0, 255);
  // A column count that wrapped round could put the stray pixel in view or spoil the next row; the
  // bottom row has to stay wholly blue.
  const COLORREF top[] = {RGB(30, 0, 0), RGB(30, 0, 0), blue, blue};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(m.raw(x, 0), top[x]) << x;
    EXPECT_EQ(m.raw(x, 1), blue) << x;
  }
}

TEST(Dib, AHugeRlePictureIsUnpackedOnlyWhereItIsDrawn) {
  // 32767 x 32767 pixels in four bytes of codes: a run of two 5s on the
  // bottom row and the end. Drawing a corner takes the corner's pixels
  // only, not a gigapixel of memory (which was refused, so nothing showed).
  const Bytes dib = Packed(32767, 32767, 8, BI_RLE8, Reds(8), {0x02, 0x05, 0x00, 0x01}, 8);
  MemDC m(4, 2, 24);
  m.fillRaw(RGB(0, 0, 255));
  // The answer counts the scan lines supplied, 32767, although only one row of 4 pixels is drawn.
  EXPECT_EQ(SetDIBitsToDevice(m.dc(), 0, 1, 4, 1, 0, 0, 0, 32767, BitsOf(dib, 8), Info(dib), DIB_RGB_COLORS), 32767);
  // Stretched: the bottom-left 2 x 1 pixels over the top row's 4.
  EXPECT_NE(StretchDIBits(m.dc(), 0, 0, 4, 1, 0, 0, 2, 1, BitsOf(dib, 8), Info(dib), DIB_RGB_COLORS, SRCCOPY), 0);
  // The drawn row shows the run of two and then untouched background, while the stretched row has
  // both 5s doubled to fill all four pixels.
  const COLORREF blue = RGB(0, 0, 255), five = RGB(50, 0, 0);
  const COLORREF bottom[] = {five, five, blue, blue};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(m.raw(x, 0), five) << x;
    EXPECT_EQ(m.raw(x, 1), bottom[x]) << x;
  }
  // A pattern brush takes the top rows of one: 2048 x 32767, moved up to
  // the top row, eight 5s there.
  Bytes codes;
  // Each code moves up 255 rows, 32640 in all; the further 126 reach row 32766, the top row of
  // 32767.
  for (int i = 0; i < 128; ++i) codes.insert(codes.end(), {0x00, 0x02, 0x00, 0xFF});
  codes.insert(codes.end(), {0x00, 0x02, 0x00, 126, 0x08, 0x05, 0x00, 0x01});
  const Bytes tall = Packed(2048, 32767, 8, BI_RLE8, Reds(8), codes, 8);
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(tall.size()));
  std::memcpy(GlobalLock(g), tall.data(), tall.size());
  GlobalUnlock(g);
  HBRUSH b = CreateDIBPatternBrush(g, DIB_RGB_COLORS);
  ASSERT_NE(b, nullptr);
  HGDIOBJ old = SelectObject(m.dc(), b);
  // Only the brush's first row is checked, as the codes set nothing in the rows under it.
  PatBlt(m.dc(), 0, 0, 4, 2, PATCOPY);
  EXPECT_EQ(m.raw(3, 0), five);
  SelectObject(m.dc(), old);
  DeleteObject(b);
  GlobalFree(g);
}

TEST(Dib, MalformedBlocksAreRefused) {
  // The valid block is 56 bytes: a 40-byte header, two colours of 4 bytes, and two rows of 2
  // pixels, each padded to 4 bytes. The cut cases below are measured from this, so 44 bytes end
  // after the first colour.
  const Bytes good = Packed(2, 2, 8, BI_RGB, Reds(2), Bytes(8, 1), 2);
  struct Case {
    const char* what;
    Bytes block;
  } cases[] = {
      {"header size", [&] { Bytes b = good; b[0] = 20; return b; }()},
      {"zero width", Packed(0, 2, 8, BI_RGB, Reds(2), Bytes(8, 1), 2)},
      {"top-down", Packed(2, -2, 8, BI_RGB, Reds(2), Bytes(8, 1), 2)},
      {"planes", Packed(2, 2, 8, BI_RGB, Reds(2), Bytes(8, 1), 2, 2)},
      {"16 bits", Packed(2, 2, 16, BI_RGB, {}, Bytes(8, 1))},
      {"RLE8 on 4 bits", Packed(2, 2, 4, BI_RLE8, Reds(2), Bytes(8, 1), 2)},
      {"bit fields", Packed(2, 2, 8, 3, Reds(2), Bytes(8, 1), 2)},
      {"too many colours", Packed(2, 2, 8, BI_RGB, Reds(2), Bytes(8, 1), 300)},
      {"more colours than bits allow", Packed(2, 2, 1, BI_RGB, Reds(2), Bytes(8, 1), 3)},
      {"huge", Packed(30000, 30000, 8, BI_RGB, Reds(2), Bytes(8, 1), 2)},
      {"header cut", Bytes(good.begin(), good.begin() + 30)},
      {"colour table cut", Bytes(good.begin(), good.begin() + 44)},
      {"rows cut", Bytes(good.begin(), good.end() - 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gdi::CreateDIBitmapFromPacked(nullptr, c.block.data(), static_cast<DWORD>(c.block.size()),
                                            DIB_RGB_COLORS),
              nullptr)
        << c.what;
  }
  // The unchanged block is accepted, so the refusals above come from the changes and not from the
  // block itself.
  HBITMAP ok = gdi::CreateDIBitmapFromPacked(nullptr, good.data(), static_cast<DWORD>(good.size()), DIB_RGB_COLORS);
  EXPECT_NE(ok, nullptr);
  DeleteObject(ok);
  // The last argument must be one of the two colour table kinds, and 7 is neither.
  EXPECT_EQ(gdi::CreateDIBitmapFromPacked(nullptr, good.data(), static_cast<DWORD>(good.size()), 7), nullptr);
}

TEST(Dib, PatternBrushTakesTheTopRowsFromAGlobalBlock) {
  // 8x8 monochrome: the top row (last in the block) is all white.
  Bytes rows(32, 0);
  // Each row takes 4 bytes and the bottom one comes first, so the top row, number 7, starts at
  // byte 28.
  rows[28] = 0xFF;
  const Bytes dib = Packed(8, 8, 1, BI_RGB, {RGB(0, 0, 0), RGB(255, 255, 255)}, rows);
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(dib.size()));
  std::memcpy(GlobalLock(g), dib.data(), dib.size());
  GlobalUnlock(g);
  HBRUSH b = CreateDIBPatternBrush(g, DIB_RGB_COLORS);
  ASSERT_NE(b, nullptr);
  LOGBRUSH lb;
  GetObject(b, sizeof lb, &lb);
  EXPECT_EQ(lb.lbStyle, BS_DIBPATTERN);
  MemDC m(8, 16, 24);
  HGDIOBJ old = SelectObject(m.dc(), b);
  PatBlt(m.dc(), 0, 0, 8, 16, PATCOPY);
  // The white row appears at y 0 and again at y 8, while the row after it is black, so the pattern
  // is neither upside down nor stretched.
  EXPECT_EQ(m.raw(3, 0), RGB(255, 255, 255));
  EXPECT_EQ(m.raw(3, 1), RGB(0, 0, 0));
  EXPECT_EQ(m.raw(3, 8), RGB(255, 255, 255));  // the pattern repeats
  // The brush has to leave the DC before it can be deleted.
  SelectObject(m.dc(), old);
  DeleteObject(b);
  // A block shorter than its rows makes no brush.
  HGLOBAL small = GlobalAlloc(GMEM_MOVEABLE, 60);
  std::memcpy(GlobalLock(small), dib.data(), 60);
  GlobalUnlock(small);
  EXPECT_EQ(CreateDIBPatternBrush(small, DIB_RGB_COLORS), nullptr);
  EXPECT_EQ(CreateDIBPatternBrush(nullptr, DIB_RGB_COLORS), nullptr);
  GlobalFree(small);
  // Making the brush does not take over the block, so the caller still frees it.
  GlobalFree(g);
}

TEST(Dib, PaletteIndexColoursGoThroughTheSelectedPalette) {
  // LOGPALETTE has room for one entry, so the two that follow it in memory serve as entries 1 and
  // 2.
  struct {
    LOGPALETTE lp;
    PALETTEENTRY more[2];
  } pal{};
  pal.lp.palVersion = 0x300;
  pal.lp.palNumEntries = 3;
  pal.lp.palPalEntry[0] = {0, 0, 0, 0};
  pal.more[0] = {10, 20, 30, 0};
  pal.more[1] = {40, 50, 60, 0};
  HPALETTE hp = CreatePalette(&pal.lp);
  ASSERT_NE(hp, nullptr);
  Bytes b = mdtest::DibInfo({.width = 2, .height = 1, .bits = 8, .clrUsed = 2});
  // With DIB_PAL_COLORS the table holds 16-bit palette indexes instead of colours. Pixel 0 reads
  // table slot 0, which names palette entry 2, RGB(40, 50, 60), and pixel 1 reads slot 1, which
  // names entry 1.
  PutLe16(b, 2);
  PutLe16(b, 1);
  b.insert(b.end(), {0, 1, 0, 0});
  MemDC m(2, 1, 24);
  SelectPalette(m.dc(), hp, FALSE);
  // The bits start at 40 + 2 * 2 = 44, since each table entry is only 2 bytes long here.
  SetDIBitsToDevice(m.dc(), 0, 0, 2, 1, 0, 0, 0, 1, b.data() + 44, reinterpret_cast<const BITMAPINFO*>(b.data()),
                    DIB_PAL_COLORS);
  EXPECT_EQ(m.raw(0, 0), RGB(40, 50, 60));
  EXPECT_EQ(m.raw(1, 0), RGB(10, 20, 30));
  // The default palette goes back in so that the DC no longer uses the one about to be deleted.
  SelectPalette(m.dc(), static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  DeleteObject(hp);
}

}  // namespace
