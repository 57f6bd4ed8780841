#include "platform/imaging/lead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/gmem.h"
#include "tests/common/dib.h"
#include "tests/common/pictures.h"
#include "tests/common/tempdir.h"

namespace {

using Bytes = std::vector<BYTE>;

// A file in a vector behind the callbacks; writes stop at `room` bytes.
struct VectorFile {
  Bytes data;
  std::size_t pos = 0;
  std::size_t room = SIZE_MAX;
  int opens = 0;
  int closes = 0;
};

VectorFile* g_file = nullptr;

int FileOpen(LPCSTR) {
  ++g_file->opens;
  g_file->pos = 0;
  return 7;
}
LONG FileRead(int, void* buf, DWORD cb) {
  const std::size_t n = std::min<std::size_t>(cb, g_file->data.size() - std::min(g_file->pos, g_file->data.size()));
  std::memcpy(buf, g_file->data.data() + g_file->pos, n);
  g_file->pos += n;
  return static_cast<LONG>(n);
}
LONG FileWrite(int, const void* buf, DWORD cb) {
  const std::size_t n = std::min<std::size_t>(cb, g_file->room - std::min(g_file->room, g_file->pos));
  if (g_file->data.size() < g_file->pos + n) g_file->data.resize(g_file->pos + n);
  std::memcpy(g_file->data.data() + g_file->pos, buf, n);
  g_file->pos += n;
  return static_cast<LONG>(n);
}
LONG FileSeek(int, LONG, int) { return 0; }
int FileClose(int) {
  ++g_file->closes;
  return 0;
}

class LeadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_file = &file;
    ASSERT_EQ(LeadInstallFileIo(FileOpen, FileRead, FileWrite, FileSeek, FileClose), LEAD_SUCCESS);
    LeadInitBitmap(&bmp);
  }
  void TearDown() override {
    LeadFreeBitmap(&bmp);
    LeadInstallFileIo(nullptr, nullptr, nullptr, nullptr, nullptr);
    g_file = nullptr;
  }

  VectorFile file;
  LEADBITMAP bmp;
};

// A packed DIB: 40-byte header, `colors` table entries, rows of zeros.
Bytes MakeDib(LONG w, LONG h, WORD bits, const std::vector<RGBQUAD>& table = {}, DWORD compression = BI_RGB) {
  Bytes entries(table.size() * 4);
  if (!table.empty()) std::memcpy(entries.data(), table.data(), entries.size());
  const DWORD image = mdtest::DibStride(w, bits) * static_cast<DWORD>(h);
  return mdtest::PackedDib({.width = w,
                            .height = h,
                            .bits = bits,
                            .compression = compression,
                            .sizeImage = image,
                            .clrUsed = static_cast<DWORD>(table.size())},
                           entries, Bytes(image));
}

BYTE* Rows(Bytes& dib) {
  DWORD clr = 0;
  std::memcpy(&clr, dib.data() + 32, 4);
  return dib.data() + 40 + clr * 4;
}

// A smooth 24-bit picture, which JPEG keeps close.
Bytes Gradient24(LONG w, LONG h) {
  Bytes dib = MakeDib(w, h, 24);
  const DWORD stride = mdtest::DibStride(w, 24);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      BYTE* p = Rows(dib) + y * stride + 3 * x;
      p[0] = static_cast<BYTE>(x * 255 / w);
      p[1] = static_cast<BYTE>(y * 255 / h);
      p[2] = static_cast<BYTE>(128);
    }
  return dib;
}

int MaxDiff(const BYTE* a, const BYTE* b, std::size_t n) {
  int worst = 0;
  for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// The frame header of a baseline JPEG: components and the first one's
// sampling byte; {0, 0} when there is none.
std::pair<int, int> FrameOf(const Bytes& jpeg) {
  for (std::size_t i = 2; i + 11 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return {jpeg[i + 9], jpeg[i + 11]};
  return {0, 0};
}

TEST_F(LeadTest, ColourPictureRoundTripsWithinTolerance) {
  Bytes dib = Gradient24(64, 40);
  ASSERT_EQ(LeadDibToBitmap(&bmp, dib.data(), Rows(dib)), LEAD_SUCCESS);
  ASSERT_EQ(LeadSaveFile("MEMORY", &bmp, LEAD_FORMAT_JPEG, 80, 0), LEAD_SUCCESS);
  EXPECT_EQ(file.opens, 1);
  EXPECT_EQ(file.closes, 1);
  ASSERT_GE(file.data.size(), 4u);
  EXPECT_EQ(file.data[0], 0xFF);
  EXPECT_EQ(file.data[1], 0xD8);
  EXPECT_EQ(FrameOf(file.data).first, 3);

  LEADBITMAP back;
  LeadInitBitmap(&back);
  ASSERT_EQ(LeadLoadFile("MEMORY", &back, LEAD_LOAD_COLOR), LEAD_SUCCESS);
  HGLOBAL h = LeadBitmapToDib(&back);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  BITMAPINFOHEADER bi;
  std::memcpy(&bi, p, 40);
  EXPECT_EQ(bi.biWidth, 64);
  EXPECT_EQ(bi.biHeight, 40);
  EXPECT_EQ(bi.biBitCount, 24);
  ASSERT_EQ(GlobalSize(h), dib.size());
  EXPECT_LE(MaxDiff(p + 40, Rows(dib), bi.biSizeImage), 12);
  GlobalUnlock(h);
  GlobalFree(h);
  LeadFreeBitmap(&back);
}

TEST_F(LeadTest, GrayPalettePictureIsSavedAsGrayscaleAndLoadsWithGrayPalette) {
  std::vector<RGBQUAD> grays(256);
  for (int i = 0; i < 256; ++i) grays[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  Bytes dib = MakeDib(32, 16, 8, grays);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) Rows(dib)[y * 32 + x] = static_cast<BYTE>(x * 8);
  ASSERT_EQ(LeadDibToBitmap(&bmp, dib.data(), Rows(dib)), LEAD_SUCCESS);
  ASSERT_EQ(LeadSaveFile("MEMORY", &bmp, LEAD_FORMAT_JPEG, 80, 0), LEAD_SUCCESS);
  EXPECT_EQ(FrameOf(file.data).first, 1);

  LEADBITMAP back;
  ASSERT_EQ(LeadLoadFile("MEMORY", &back, LEAD_LOAD_PALETTE), LEAD_SUCCESS);
  EXPECT_EQ(back.BitsPerPixel, 8);
  ASSERT_EQ(back.Palette.size(), 256u);
  EXPECT_EQ(back.Palette[200].rgbRed, 200);
  EXPECT_EQ(back.Palette[200].rgbBlue, 200);
  // Row 0 of the record is the DIB's top row, its last.
  EXPECT_LE(MaxDiff(back.Pixels.data(), Rows(dib) + 15 * 32, 32), 6);
}

TEST_F(LeadTest, ColourPaletteIsSavedInColourAndReducedAgainOnLoad) {
  const std::vector<RGBQUAD> table = {{0, 0, 255, 0}, {255, 0, 0, 0}};  // red, blue
  Bytes dib = MakeDib(32, 32, 8, table);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) Rows(dib)[y * 32 + x] = x < 16 ? 0 : 1;
  ASSERT_EQ(LeadDibToBitmap(&bmp, dib.data(), Rows(dib)), LEAD_SUCCESS);
  ASSERT_EQ(LeadSaveFile("MEMORY", &bmp, LEAD_FORMAT_JPEG, 80, 0), LEAD_SUCCESS);
  EXPECT_EQ(FrameOf(file.data).first, 3);

  LEADBITMAP back;
  ASSERT_EQ(LeadLoadFile("MEMORY", &back, LEAD_LOAD_PALETTE), LEAD_SUCCESS);
  ASSERT_EQ(back.BitsPerPixel, 8);
  ASSERT_FALSE(back.Palette.empty());
  ASSERT_LE(back.Palette.size(), 256u);
  const RGBQUAD left = back.Palette[back.Pixels[16 * 32 + 2]];
  const RGBQUAD right = back.Palette[back.Pixels[16 * 32 + 29]];
  EXPECT_GT(left.rgbRed, 200);
  EXPECT_LT(left.rgbBlue, 60);
  EXPECT_GT(right.rgbBlue, 200);
  EXPECT_LT(right.rgbRed, 60);
}

TEST_F(LeadTest, TrueColourFlagKeepsFullColourResolution) {
  Bytes dib = Gradient24(16, 16);
  ASSERT_EQ(LeadDibToBitmap(&bmp, dib.data(), Rows(dib)), LEAD_SUCCESS);
  ASSERT_EQ(LeadSaveFile("MEMORY", &bmp, LEAD_FORMAT_JPEG, 80, 0), LEAD_SUCCESS);
  EXPECT_EQ(FrameOf(file.data).second, 0x22);
  bmp.Flags |= LEAD_BITMAP_TRUECOLOR;
  file.data.clear();
  ASSERT_EQ(LeadSaveFile("MEMORY", &bmp, LEAD_FORMAT_JPEG, 80, 0), LEAD_SUCCESS);
  EXPECT_EQ(FrameOf(file.data).second, 0x11);
}

// Every DIB depth the library takes, one 3 x 2 picture each: the record's
// top row after conversion.
TEST_F(LeadTest, DibDepthsConvertToPaletteOrColourPixels) {
  struct Case {
    WORD bits;
    std::vector<BYTE> bottomRow;  // the DIB's first row, padded
    std::vector<BYTE> topRow;     // the DIB's second row, padded
    WORD outBits;
    std::vector<BYTE> expectTop;
  };
  const std::vector<Case> cases = {
      {1, {0x00, 0, 0, 0}, {0xA0, 0, 0, 0}, 8, {1, 0, 1}},
      {4, {0, 0, 0, 0}, {0x12, 0x30, 0, 0}, 8, {1, 2, 3}},
      {8, {0, 0, 0, 0}, {5, 6, 7, 0}, 8, {5, 6, 7}},
      {16, {0, 0, 0, 0, 0, 0, 0, 0}, {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0, 0}, 24,
       {255, 0, 0, 0, 255, 0, 0, 0, 255}},
      {24, std::vector<BYTE>(12), {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {32, std::vector<BYTE>(12), {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99}, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Bytes dib = MakeDib(3, 2, c.bits, std::vector<RGBQUAD>(c.bits <= 8 ? std::size_t{1} << c.bits : 0));
    std::copy(c.bottomRow.begin(), c.bottomRow.end(), Rows(dib));
    std::copy(c.topRow.begin(), c.topRow.end(), Rows(dib) + c.bottomRow.size());
    ASSERT_EQ(LeadDibToBitmap(&bmp, dib.data(), Rows(dib)), LEAD_SUCCESS);
    EXPECT_EQ(bmp.BitsPerPixel, c.outBits);
    if (c.bits <= 8) {
      EXPECT_EQ(bmp.Palette.size(), std::size_t{1} << c.bits);
    }
    EXPECT_EQ(Bytes(bmp.Pixels.begin(), bmp.Pixels.begin() + c.expectTop.size()), c.expectTop);
  }
}

TEST_F(LeadTest, RefusesWhatItCannotDo) {
  Bytes dib = Gradient24(8, 8);
  Bytes rle = MakeDib(8, 8, 8, {}, BI_RLE8);
  Bytes odd = MakeDib(8, 8, 2);
  Bytes badHeader = dib;
  badHeader[0] = 20;
  EXPECT_EQ(LeadDibToBitmap(&bmp, rle.data(), Rows(rle)), LEAD_ERR_UNSUPPORTED);
  EXPECT_EQ(LeadDibToBitmap(&bmp, odd.data(), Rows(odd)), LEAD_ERR_UNSUPPORTED);
  EXPECT_EQ(LeadDibToBitmap(&bmp, badHeader.data(), Rows(dib)), LEAD_ERR_PARAM);
  EXPECT_EQ(LeadSaveFile("MEMORY", &bmp, LEAD_FORMAT_JPEG, 80, 0), LEAD_ERR_PARAM);  // empty
  EXPECT_EQ(LeadBitmapToDib(&bmp), nullptr);

  ASSERT_EQ(LeadDibToBitmap(&bmp, dib.data(), Rows(dib)), LEAD_SUCCESS);
  EXPECT_EQ(LeadSaveFile("MEMORY", &bmp, 2, 80, 0), LEAD_ERR_UNSUPPORTED);
  EXPECT_EQ(LeadSaveFile("MEMORY", &bmp, LEAD_FORMAT_JPEG, 0, 0), LEAD_ERR_PARAM);
  EXPECT_EQ(LeadSaveFile("MEMORY", &bmp, LEAD_FORMAT_JPEG, 101, 0), LEAD_ERR_PARAM);
  EXPECT_EQ(LeadLoadFile("MEMORY", &bmp, 2), LEAD_ERR_PARAM);
  EXPECT_EQ(file.opens, 0);

  EXPECT_EQ(LeadInstallFileIo(FileOpen, nullptr, FileWrite, FileSeek, FileClose), LEAD_ERR_PARAM);
  ASSERT_EQ(LeadInstallFileIo(nullptr, nullptr, nullptr, nullptr, nullptr), LEAD_SUCCESS);
  EXPECT_EQ(LeadSaveFile("MEMORY", &bmp, LEAD_FORMAT_JPEG, 80, 0), LEAD_ERR_NOFILEIO);
}

TEST_F(LeadTest, ShortWriteIsAnErrorAndTheFileIsClosed) {
  Bytes dib = Gradient24(64, 64);
  ASSERT_EQ(LeadDibToBitmap(&bmp, dib.data(), Rows(dib)), LEAD_SUCCESS);
  file.room = 300;
  EXPECT_EQ(LeadSaveFile("MEMORY", &bmp, LEAD_FORMAT_JPEG, 80, 0), LEAD_ERR_WRITE);
  EXPECT_EQ(file.closes, 1);
  EXPECT_LE(file.data.size(), 300u);
}

// Damaged files: each is refused, the record left empty, the file closed.
TEST_F(LeadTest, DamagedFilesAreRefused) {
  Bytes dib = Gradient24(48, 48);
  ASSERT_EQ(LeadDibToBitmap(&bmp, dib.data(), Rows(dib)), LEAD_SUCCESS);
  ASSERT_EQ(LeadSaveFile("MEMORY", &bmp, LEAD_FORMAT_JPEG, 80, 0), LEAD_SUCCESS);
  const Bytes good = file.data;

  Bytes huge = good;
  for (std::size_t i = 2; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = 0x75;  // height 30000
      huge[i + 6] = 0x30;
      huge[i + 7] = 0x75;  // width 30000
      huge[i + 8] = 0x30;
      break;
    }
  Bytes flipped = good;
  for (std::size_t i = good.size() / 2; i < good.size() / 2 + 64; ++i) flipped[i] ^= 0x5A;
  struct Case {
    const char* what;
    Bytes data;
    int result;
  };
  const std::vector<Case> cases = {
      {"empty", {}, LEAD_ERR_READ},
      {"no JPEG", Bytes(200, 0x42), LEAD_ERR_READ},
      {"header only", Bytes(good.begin(), good.begin() + 100), LEAD_ERR_READ},
      {"cut in the data", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), LEAD_ERR_READ},
      {"above the size cap", huge, LEAD_ERR_MEMORY},
      {"corrupt data", flipped, LEAD_ERR_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    file.data = c.data;
    file.closes = 0;
    LEADBITMAP back;
    back.Width = 5;
    EXPECT_EQ(LeadLoadFile("MEMORY", &back, LEAD_LOAD_COLOR), c.result);
    EXPECT_EQ(back.Width, 0);
    EXPECT_TRUE(back.Pixels.empty());
    EXPECT_EQ(file.closes, 1);
  }
}

// Where the scan that starts at `at` (an SOS marker) ends: at the next
// marker that is neither a stuffed byte nor a restart.
std::size_t ScanEnd(const Bytes& jpeg, std::size_t at) {
  std::size_t i = at + 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
  while (i + 1 < jpeg.size() && !(jpeg[i] == 0xFF && jpeg[i + 1] != 0 && (jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7))) ++i;
  return i;
}

// A 64 x 64 grey JPEG from cjpeg in two progressive scans, the DC and then
// all of the AC, with the AC scan (and the tables before it) repeated:
// every repeat is valid and sets the same coefficients again.
Bytes RepeatedScans(const mdtest::TempDir& dir, int repeats) {
  {
    std::ofstream pgm(dir / "in.pgm", std::ios::binary);
    pgm << "P5 64 64 255\n";
    for (int i = 0; i < 64 * 64; ++i) pgm.put(static_cast<char>((i % 64) * 4));
    std::ofstream(dir / "scans.txt") << "0: 0-0, 0, 0;\n0: 1-63, 0, 0;\n";
  }
  const auto out = dir / "p.jpg";
  if (!mdtest::RunTool("cjpeg -scans '" + (dir / "scans.txt").string() + "' -outfile '" + out.string() + "' '" +
                       (dir / "in.pgm").string() + "'"))
    return {};
  std::ifstream in(out, std::ios::binary);
  const Bytes jpeg{std::istreambuf_iterator<char>(in), {}};
  std::size_t firstScan = 0;
  for (std::size_t i = 2; i + 3 < jpeg.size() && firstScan == 0;) {
    if (jpeg[i] != 0xFF) return {};
    if (jpeg[i + 1] == 0xDA) firstScan = i;
    else i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
  }
  if (firstScan == 0 || jpeg.size() < 2) return {};
  const std::size_t rest = ScanEnd(jpeg, firstScan), end = jpeg.size() - 2;  // before the end marker
  Bytes made(jpeg.begin(), jpeg.begin() + static_cast<long>(end));
  for (int k = 0; k < repeats; ++k) made.insert(made.end(), jpeg.begin() + static_cast<long>(rest), jpeg.begin() + static_cast<long>(end));
  made.insert(made.end(), {0xFF, 0xD9});
  return made;
}

TEST_F(LeadTest, AFileOfEndlesslyRepeatedScansIsRefused) {
  const mdtest::TempDir dir("leadscans");
  struct Case {
    int repeats;
    int result;
  } cases[] = {{0, LEAD_SUCCESS}, {60, LEAD_SUCCESS}, {400, LEAD_ERR_READ}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repeats);
    file.data = RepeatedScans(dir, c.repeats);
    ASSERT_FALSE(file.data.empty());
    // djpeg reads each of them whole.
    {
      std::ofstream(dir / "r.jpg", std::ios::binary).write(reinterpret_cast<const char*>(file.data.data()),
                                                          static_cast<std::streamsize>(file.data.size()));
    }
    EXPECT_TRUE(mdtest::RunTool("djpeg -outfile /dev/null '" + (dir / "r.jpg").string() + "'"));
    LEADBITMAP back;
    EXPECT_EQ(LeadLoadFile("MEMORY", &back, LEAD_LOAD_PALETTE), c.result);
    EXPECT_EQ(back.Width, c.result == LEAD_SUCCESS ? 64 : 0);
    LeadFreeBitmap(&back);
  }
}

}  // namespace
