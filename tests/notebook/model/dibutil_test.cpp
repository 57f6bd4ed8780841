/*
 * Checks the helpers that measure, convert and draw packed device-independent bitmaps. Bitmaps are
 * assembled as byte vectors from header, colour table and rows, then copied into a global memory
 * block whose handle goes to the helper under test. Results are read back as header fields,
 * palette entries, raw bytes, screen-compatible pixels or the records of a metafile. Deliberately
 * short blocks and null arguments check that each conversion refuses them instead of reading on.
 */
#include "notebook/model/dibutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gdi/metafile.h"
#include "platform/kernel/gmem.h"
#include "platform/user/paint.h"
#include "tests/common/dib.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The 40-byte header, field by field.
Bytes Info(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t used = 0, std::uint32_t important = 0,
           std::uint32_t image = 0) {
  return mdtest::DibInfo({.width = w, .height = h, .bits = bits, .sizeImage = image, .clrUsed = used, .clrImportant = important});
}

using mdtest::DibCoreInfo;

// The left side is taken by value, so a chain such as header + table + rows grows one temporary
// and leaves named operands such as kRows unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A packed bitmap block holding exactly these bytes (the block may be
// rounded up).
class Packed {
 public:
  // GHND gives a movable, zero-filled block: the pointer comes from GlobalLock and is valid until
  // the unlock, and bytes added by rounding up are zero.
  explicit Packed(const Bytes& b) : m_h(GlobalAlloc(GHND, static_cast<DWORD>(b.size()))) {
    std::memcpy(GlobalLock(m_h), b.data(), b.size());
    GlobalUnlock(m_h);
  }
  ~Packed() { GlobalFree(m_h); }
  // The destructor frees the handle, so a copy would free the same block twice.
  Packed(const Packed&) = delete;
  Packed& operator=(const Packed&) = delete;
  HGLOBAL get() const { return m_h; }

 private:
  HGLOBAL m_h;
};

// Copies the first n bytes out while the block is locked. The caller must make sure that the block
// holds at least n.
Bytes BlockBytes(HGLOBAL h, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(GlobalLock(h));
  Bytes out(p, p + n);
  GlobalUnlock(h);
  return out;
}

// The table takes 4 bytes a colour after a 40-byte info header and 3 after a 12-byte core header,
// and the pixels start right behind it: 5 used colours give 20 and 60, while a 4-bit core bitmap
// gives 16 * 3 = 48 and also 60. Core sizes are read as signed 16-bit values, so 0xFFFE becomes
// -2. A top-down bitmap keeps its negative height.
TEST(DibHelpers, MeasureFixedHeaders) {
  struct Case {
    const char* what;
    Bytes header;
    LONG width, height;
    WORD colours, table;
    std::ptrdiff_t bits;
  } cases[] = {
      {"1-bit info", Info(4, 2, 1), 4, 2, 2, 8, 48},
      {"4-bit info", Info(5, 3, 4), 5, 3, 16, 64, 104},
      {"8-bit info, 5 used", Info(3, 1, 8, 5), 3, 1, 5, 20, 60},
      {"8-bit info", Info(3, 1, 8), 3, 1, 256, 1024, 1064},
      {"24-bit info", Info(3, 2, 24), 3, 2, 0, 0, 40},
      {"24-bit info, 3 used", Info(3, 2, 24, 3), 3, 2, 3, 12, 52},
      {"16-bit info", Info(3, 2, 16), 3, 2, 0, 0, 40},
      {"top-down info", Info(3, -2, 24), 3, -2, 0, 0, 40},
      {"4-bit core", DibCoreInfo(3, 2, 4), 3, 2, 16, 48, 60},
      {"1-bit core", DibCoreInfo(8, 1, 1), 8, 1, 2, 6, 18},
      {"core, 16-bit sizes", DibCoreInfo(0xFFFE, 0x8000, 24), -2, -32768, 0, 0, 12},
  };
  for (const Case& c : cases) {
    const void* p = c.header.data();
    EXPECT_EQ(DibWidth(p), c.width) << c.what;
    EXPECT_EQ(DibHeight(p), c.height) << c.what;
    EXPECT_EQ(DibNumColors(p), c.colours) << c.what;
    EXPECT_EQ(DibColorTableSize(p), c.table) << c.what;
    EXPECT_EQ(DibBits(p) - static_cast<const BYTE*>(p), c.bits) << c.what;
  }
  // A null header measures as zero throughout, and its pixel pointer is null.
  EXPECT_EQ(DibWidth(nullptr), 0);
  EXPECT_EQ(DibHeight(nullptr), 0);
  EXPECT_EQ(DibNumColors(nullptr), 0);
  EXPECT_EQ(DibColorTableSize(nullptr), 0);
  EXPECT_EQ(DibBits(nullptr), nullptr);
}

// The palette holds the important colours when the header counts them, and otherwise the whole
// table. Above 8 bits with no such count there is nothing to build one from.
TEST(DibHelpers, PaletteFromTheImportantColoursOnly) {
  EXPECT_EQ(CreateDibPalette(nullptr), nullptr);
  Packed rgb(Info(1, 1, 24) + Bytes{1, 2, 3, 0});
  EXPECT_EQ(CreateDibPalette(rgb.get()), nullptr) << "above 8 bits, no important count";

  // Info table entries are stored blue, green, red, reserved, so entry i is blue 0x10 + i, green
  // 0x20 + i and red 0x30 + i; the palette has to swap them round.
  const Bytes table = {0x10, 0x20, 0x30, 0, 0x11, 0x21, 0x31, 0, 0x12, 0x22, 0x32, 0, 0x13, 0x23, 0x33, 0,
                       0x14, 0x24, 0x34, 0};
  // Five colours are in the table but three are marked important, so the palette must stop at
  // three.
  Packed eight(Info(4, 1, 8, 5, 3) + table + Bytes{0, 1, 2, 3});
  HPALETTE pal = CreateDibPalette(eight.get());
  ASSERT_NE(pal, nullptr);
  // There is room for 8 entries and 8 are asked for, so a palette larger than expected would show
  // in the returned count.
  std::vector<PALETTEENTRY> e(8);
  ASSERT_EQ(GetPaletteEntries(pal, 0, 8, e.data()), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(e[i].peRed, 0x30 + i);
    EXPECT_EQ(e[i].peGreen, 0x20 + i);
    EXPECT_EQ(e[i].peBlue, 0x10 + i);
    EXPECT_EQ(e[i].peFlags, 0);
  }
  DeleteObject(pal);

  // Core entries are three bytes with no reserved one: FF 80 40 is blue 0xFF, green 0x80, red
  // 0x40. With no important count in this header, both colours are taken.
  Packed core(DibCoreInfo(8, 1, 1) + Bytes{0, 0, 0, 0xFF, 0x80, 0x40} + Bytes{0xAA, 0, 0, 0});
  pal = CreateDibPalette(core.get());
  ASSERT_NE(pal, nullptr);
  ASSERT_EQ(GetPaletteEntries(pal, 0, 8, e.data()), 2u);
  EXPECT_EQ(e[1].peRed, 0x40);
  EXPECT_EQ(e[1].peBlue, 0xFF);
  DeleteObject(pal);

  // An important count beyond the table, and a block that ends before the
  // table its header claims: nothing is read past the table or the block.
  Packed overcount(Info(1, 1, 8, 2, 200) + Bytes(table.begin(), table.begin() + 8) + Bytes{0, 0, 0, 0});
  // The count of 200 is cut to the 2 entries the table has.
  pal = CreateDibPalette(overcount.get());
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(GetPaletteEntries(pal, 0, 8, e.data()), 2u);
  DeleteObject(pal);
  // An 8-bit header with no used count claims 256 colours, or 1024 bytes of table, but this block
  // ends right after the header.
  Packed cut(Info(1, 1, 8));
  EXPECT_EQ(CreateDibPalette(cut.get()), nullptr);
}

// 3 x 2 at 24 bits: rows of 9 bytes padded to 12, bottom row first.
const Bytes kRows = {0x01, 0x02, 0x03, 0x10, 0x20, 0x30, 0xFF, 0x00, 0x80, 0, 0, 0,
                     0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x40, 0x80, 0xC0, 0, 0, 0};

TEST(DibHelpers, DeviceBitmapRoundTripIsByteExact) {
  HDC screen = GetDC(nullptr);
  const int depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  ASSERT_GT(depth, 16) << "a true-colour screen keeps every colour";
  // The image size is given as 24, two rows of 12, because the way back writes that field; with 0
  // here the byte comparison would fail in the header.
  const Bytes dib = Info(3, 2, 24, 0, 0, 24) + kRows;
  Packed in(dib);
  HBITMAP bmp = DibToBitmap(in.get(), nullptr);
  ASSERT_NE(bmp, nullptr);
  BITMAP bm;
  ASSERT_NE(GetObject(bmp, sizeof bm, &bm), 0);
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmHeight, 2);
  HGLOBAL out = DibFromBitmap(bmp, nullptr);
  ASSERT_NE(out, nullptr);
  // The block may be larger than asked for, so its size is checked as a minimum, and just the
  // bitmap's own bytes are then read and compared.
  ASSERT_GE(GlobalSize(out), dib.size());
  EXPECT_EQ(BlockBytes(out, dib.size()), dib);
  EXPECT_EQ(DibFree(out), 0);
  DeleteObject(bmp);

  // Two rows of 12 bytes need 24, and this block carries 23.
  Packed shortRows(Info(3, 2, 24) + Bytes(kRows.begin(), kRows.end() - 1));
  EXPECT_EQ(DibToBitmap(shortRows.get(), nullptr), nullptr) << "rows cut short";
  EXPECT_EQ(DibToBitmap(nullptr, nullptr), nullptr);
  EXPECT_EQ(DibFromBitmap(nullptr, nullptr), nullptr);
}

// The depth written follows the device bitmap, except that 16 bits become 8 with a full table of
// 256 colours.
TEST(DibHelpers, FromDeviceBitmapsOfEachDepth) {
  struct Case {
    UINT bits;
    WORD dibBits;
    WORD colours;
  } cases[] = {{1, 1, 2}, {4, 4, 16}, {8, 8, 256}, {16, 8, 256}, {24, 24, 0}};
  for (const Case& c : cases) {
    // No initial bits are given, so the pixel contents are undefined; the checks keep to the
    // header and the sizes.
    HBITMAP bmp = CreateBitmap(5, 3, 1, c.bits, nullptr);
    ASSERT_NE(bmp, nullptr) << c.bits;
    HGLOBAL h = DibFromBitmap(bmp, nullptr);
    ASSERT_NE(h, nullptr) << c.bits;
    const auto* p = static_cast<const BITMAPINFOHEADER*>(GlobalLock(h));
    EXPECT_EQ(p->biSize, 40u);
    EXPECT_EQ(p->biWidth, 5);
    EXPECT_EQ(p->biHeight, 3);
    EXPECT_EQ(p->biPlanes, 1);
    EXPECT_EQ(p->biBitCount, c.dibBits) << c.bits;
    EXPECT_EQ(DibNumColors(p), c.colours) << c.bits;
    // Rows are rounded up to whole 32-bit units. For 5 pixels at 8 bits: (40 + 31) / 32 = 2 units,
    // 8 bytes; at 24 bits: (120 + 31) / 32 = 4 units, 16 bytes.
    const DWORD stride = (5 * c.dibBits + 31) / 32 * 4;
    EXPECT_EQ(p->biSizeImage, stride * 3) << c.bits;
    EXPECT_GE(GlobalSize(h), 40u + DibColorTableSize(p) + stride * 3) << c.bits;
    GlobalUnlock(h);
    DibFree(h);
    DeleteObject(bmp);
  }
}

// 100 x 50 at 24 bits; the row y from the top is coloured (5y, 255 - 5y, 0).
Bytes Gradient() {
  Bytes b = Info(100, 50, 24);
  for (int row = 0; row < 50; ++row) {
    // Rows are stored bottom first, so the first one written is y = 49. A row is 100 * 3 = 300
    // bytes, already a multiple of four, and needs no padding.
    const int y = 49 - row;
    for (int x = 0; x < 100; ++x) b.insert(b.end(), {0, static_cast<std::uint8_t>(255 - 5 * y), static_cast<std::uint8_t>(5 * y)});
  }
  return b;
}

COLORREF RowColour(int y) { return RGB(5 * y, 255 - 5 * y, 0); }

// The function and the parameter words of the metafile's first DIB record.
std::pair<WORD, std::vector<WORD>> DibRecord(HMETAFILE hmf) {
  const auto* p = static_cast<const BYTE*>(GlobalLock(reinterpret_cast<HGLOBAL>(hmf)));
  const std::size_t size = GlobalSize(reinterpret_cast<HGLOBAL>(hmf));
  std::pair<WORD, std::vector<WORD>> out{0, {}};
  // A record starts with its length in words (4 bytes) and its function (2 bytes), so at least 6
  // bytes must remain before it can be read.
  for (std::size_t at = sizeof(METAHEADER); at + 6 <= size;) {
    DWORD words = 0;
    WORD fn = 0;
    std::memcpy(&words, p + at, 4);
    std::memcpy(&fn, p + at + 4, 2);
    // Function 0 is the end record. A length below 3 words could not cover the record's own head,
    // and a length of 0 would keep the loop in place.
    if (fn == 0 || words < 3) break;
    if (fn == META_SETDIBTODEV || fn == META_STRETCHDIB) {
      out.first = fn;
      // Eleven words cover the longer parameter list, that of the stretched form. The other form
      // has nine, so its last two words here are not parameters, and the caller compares just the
      // part it expects.
      out.second.resize(11);
      std::memcpy(out.second.data(), p + at + 6, 22);
      break;
    }
    at += words * 2;
  }
  GlobalUnlock(reinterpret_cast<HGLOBAL>(hmf));
  return out;
}

TEST(DibHelpers, DrawUnstretchedOrStretchedFromTheBottomUpSource) {
  Packed dib(Gradient());
  struct Case {
    RECT src, dest;
    WORD function;
    std::vector<WORD> params;  // as recorded: last argument first
  } cases[] = {
      // usage, rows, start row, source y, source x, height, width, dest y, dest x
      {{0, 0, 100, 50}, {10, 10, 110, 60}, META_SETDIBTODEV, {0, 50, 0, 0, 0, 50, 100, 10, 10}},
      {{0, 25, 100, 50}, {0, 0, 100, 25}, META_SETDIBTODEV, {0, 50, 0, 0, 0, 25, 100, 0, 0}},
      // rop low, rop high, usage, source height, width, y, x, dest height, width, y, x
      {{0, 0, 100, 50}, {10, 10, 210, 110}, META_STRETCHDIB, {0x0020, 0x00CC, 0, 50, 100, 0, 0, 100, 200, 10, 10}},
      {{0, 25, 100, 50}, {0, 0, 200, 50}, META_STRETCHDIB, {0x0020, 0x00CC, 0, 25, 100, 0, 0, 50, 200, 0, 0}},
  };
  // Drawing into a metafile records which call was chosen: equal sizes give the plain copy,
  // differing sizes the stretch. The source rectangle counts from the top but the recorded y from
  // the bottom, so a source ending at row 50 of 50 is recorded as 50 - 50 = 0, for the whole
  // picture and the lower half alike.
  for (const Case& c : cases) {
    HDC meta = CreateMetaFile(nullptr);
    EXPECT_NE(DibDraw(meta, &c.dest, dib.get(), &c.src, nullptr), 0);
    HMETAFILE hmf = CloseMetaFile(meta);
    const auto rec = DibRecord(hmf);
    EXPECT_EQ(rec.first, c.function) << c.dest.right;
    EXPECT_EQ(std::vector<WORD>(rec.second.begin(), rec.second.begin() + c.params.size()), c.params) << c.dest.right;
    DeleteMetaFile(hmf);
  }

  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  // Made from the screen, since a new memory context holds a monochrome bitmap and would give a
  // monochrome match. 220 x 120 leaves room for the largest target, which ends at (210, 110).
  HBITMAP bmp = CreateCompatibleBitmap(screen, 220, 120);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(mem, bmp);
  const RECT whole{0, 0, 100, 50}, lower{0, 25, 100, 50};
  const RECT same{10, 10, 110, 60}, twice{10, 10, 210, 110}, half{0, 0, 100, 25};
  ASSERT_NE(DibDraw(mem, &same, dib.get(), &whole, nullptr), 0);
  EXPECT_EQ(GetPixel(mem, 10, 10), RowColour(0));
  EXPECT_EQ(GetPixel(mem, 109, 59), RowColour(49));
  ASSERT_NE(DibDraw(mem, &twice, dib.get(), &whole, nullptr), 0);
  // At double size from (10, 10), the pixel at y = 14 comes from row (14 - 10) / 2 = 2, and the
  // one at 109 from row 49.
  EXPECT_EQ(GetPixel(mem, 12, 14), RowColour(2));
  EXPECT_EQ(GetPixel(mem, 209, 109), RowColour(49));
  ASSERT_NE(DibDraw(mem, &half, dib.get(), &lower, nullptr), 0);
  EXPECT_EQ(GetPixel(mem, 0, 0), RowColour(25)) << "the lower half of the picture";
  EXPECT_EQ(GetPixel(mem, 99, 24), RowColour(49));
  // A bitmap still selected into a context cannot be deleted, so the old one goes back first.
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);

  EXPECT_EQ(DibDraw(nullptr, &same, nullptr, &whole, nullptr), 0);
  Bytes cutRows = Gradient();
  // Takes away one whole row of 300 bytes, so the header claims more than the block holds.
  cutRows.resize(cutRows.size() - 300);
  Packed cut(cutRows);
  HDC meta = CreateMetaFile(nullptr);
  EXPECT_EQ(DibDraw(meta, &same, cut.get(), &whole, nullptr), 0) << "rows cut short";
  DeleteMetaFile(CloseMetaFile(meta));
}

}  // namespace
