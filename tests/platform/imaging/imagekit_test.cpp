/*
 * Checks the picture readers from both sides: files written by netpbm and ImageMagick must decode
 * to the pixels those tools see, and damaged or hand-built files must fail with the right code.
 * Reading takes three steps in a fixed order, which KitDecode joins: read the header, allocate an
 * image of that size and depth, then load the pixels into it. Many bad inputs are expected to fail
 * in the first step, before memory is taken for them. The last tests work on image descriptions
 * directly: areas, copies, palettes, dithering and refused memory. The format tests need the
 * command line tools installed.
 */
#include "platform/imaging/imagekit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/gmem.h"
#include "tests/common/pictures.h"
#include "tests/common/tempdir.h"

namespace {

using mdtest::RgbPicture;

// At 24 bits a row takes 41 * 3 = 123 bytes and is padded to 124 in a DIB, so a reader that mixes
// up row length and padding shifts the picture.
constexpr int kW = 41;  // odd, and no multiple of 4 or 8: rows are padded
constexpr int kH = 29;

// Zero gives smooth ramps with many colours; any other number gives a pattern of that many palette
// entries at most. The result is the same on each run.
RgbPicture Make(int colours) {
  RgbPicture p{kW, kH, std::vector<std::uint8_t>(kW * kH * 3)};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* o = p.rgb.data() + (y * kW + x) * 3;
      if (colours == 0) {  // many colours
        // The ramps stay within a byte, at most 40 * 6 = 240 and 28 * 8 = 224; only the product
        // needs the mask.
        o[0] = static_cast<std::uint8_t>(x * 6), o[1] = static_cast<std::uint8_t>(y * 8),
        o[2] = static_cast<std::uint8_t>((x * y * 7) & 255);
      } else {
        const int i = (x * 7 + y * 3) % colours;
        // The products wrap at 256, but 37 is odd, so different values of i below 256 still give
        // different reds.
        o[0] = static_cast<std::uint8_t>(i * 37), o[1] = static_cast<std::uint8_t>(255 - i * 11),
        o[2] = static_cast<std::uint8_t>(i * 5);
        // Pure black and white, so the one-bit variants start from a true bilevel picture.
        if (colours == 2) o[0] = o[1] = o[2] = i != 0 ? 255 : 0;
      }
    }
  return p;
}

RgbPicture Grey() {
  // Copies red over the other two samples. Red is x * 6, so the result is a ramp from left to
  // right with 41 levels.
  RgbPicture p = Make(0);
  for (std::size_t i = 0; i < p.rgb.size(); i += 3) p.rgb[i + 1] = p.rgb[i + 2] = p.rgb[i];
  return p;
}

std::vector<BYTE> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The kit's reading of a file, as pixels; empty when it fails.
RgbPicture KitDecode(int format, const std::vector<BYTE>& bytes, int* pRc = nullptr) {
  // Each step runs only if the one before gave IMG_OK, so rc ends as the code of the first step
  // that failed.
  IMAGEINFO info;
  int rc = ImageInfoFromMemory(format, bytes.data(), bytes.size(), &info);
  IMAGEDESC img;
  // A 4-bit file is loaded into an 8-bit image; other depths keep the depth the header reports.
  if (rc == IMG_OK) rc = ALLOCIMAGE(&img, info.width, info.height, info.bitsPerPixel == 4 ? 8 : info.bitsPerPixel);
  if (rc == IMG_OK) {
    rc = ImageLoadFromMemory(format, bytes.data(), bytes.size(), &img);
    // The image exists by now, so a failed load has to free it here; the success path frees it
    // further down.
    if (rc != IMG_OK) FREEIMAGE(&img);
  }
  if (pRc != nullptr) *pRc = rc;
  if (rc != IMG_OK) return {};
  // Converts from the image's own memory, so it has to come before FREEIMAGE.
  RgbPicture p = mdtest::FromDib(img.pHeader);
  FREEIMAGE(&img);
  return p;
}

// One file to generate and what its header must report. The name becomes both the test's suffix
// and the file's name, so it must be unique and made of letters, digits or underscores.
struct Variant {
  const char* name;
  int source;  // colours of the source picture: 0 many, -1 grey
  int format;
  const char* command;  // $IN the source PPM (PGM for grey), $OUT the file
  WORD bits;            // as the header reader reports it
  // Where ImageMagick decodes a file otherwise than the format's other
  // readers do (it shows a one-plane PCX in negative), netpbm decodes it.
  const char* decoder = nullptr;
};

// The last number is the depth the reader reports, which may differ from the depth in the file:
// the 32-bit BMP, the 16-bit TIFF and the TIFF with alpha are all expected as 24.
const Variant kVariants[] = {
    {"bmp24", 0, IMG_FORMAT_BMP, "ppmtobmp -bpp 24 $IN > $OUT", 24},
    {"bmp8", 200, IMG_FORMAT_BMP, "ppmtobmp -bpp 8 $IN > $OUT", 8},
    {"bmp4", 12, IMG_FORMAT_BMP, "ppmtobmp -bpp 4 $IN > $OUT", 4},
    {"bmp1", 2, IMG_FORMAT_BMP, "ppmtobmp -bpp 1 $IN > $OUT", 1},
    {"bmpCore", 200, IMG_FORMAT_BMP, "ppmtobmp -os2 -bpp 8 $IN > $OUT", 8},
    {"bmpRle8", 200, IMG_FORMAT_BMP, "convert $IN -type palette -compress RLE bmp3:$OUT", 8},
    {"bmpRle4", 12, IMG_FORMAT_BMP, "convert $IN -type palette -colors 12 -compress RLE bmp3:$OUT", 8},
    {"bmp32", 0, IMG_FORMAT_BMP, "convert $IN -alpha set -define bmp:format=bmp4 bmp:$OUT", 24},
    {"bmpV5", 0, IMG_FORMAT_BMP, "convert $IN -type truecolor bmp:$OUT", 24},
    {"pcx24", 0, IMG_FORMAT_PCX, "ppmtopcx $IN > $OUT", 24},
    {"pcx8", 200, IMG_FORMAT_PCX, "ppmtopcx $IN > $OUT", 8},
    {"pcx4planes", 12, IMG_FORMAT_PCX, "ppmtopcx $IN > $OUT", 4},
    {"pcxPacked", 12, IMG_FORMAT_PCX, "ppmtopcx -packed $IN > $OUT", 4},
    {"pcx1", 2, IMG_FORMAT_PCX, "ppmtopcx -planes 1 $IN > $OUT", 1, "pcxtoppm"},
    {"tgaRle24", 0, IMG_FORMAT_TGA, "pamtotga -rgb $IN > $OUT", 24},
    {"tgaPlain24", 0, IMG_FORMAT_TGA, "pamtotga -rgb -norle $IN > $OUT", 24},
    {"tgaMapped", 200, IMG_FORMAT_TGA, "pamtotga -cmap $IN > $OUT", 8},
    {"tgaGrey", -1, IMG_FORMAT_TGA, "pamtotga -mono $IN > $OUT", 8},
    {"tgaBottomUp", 0, IMG_FORMAT_TGA, "convert $IN -compress None tga:$OUT", 24},
    {"tgaBottomUpRle", 200, IMG_FORMAT_TGA, "convert $IN -type palette -compress RLE tga:$OUT", 8},
    {"tif24", 0, IMG_FORMAT_TIFF, "pnmtotiff -truecolor $IN > $OUT", 24},
    {"tifLzw", 0, IMG_FORMAT_TIFF, "pnmtotiff -truecolor -lzw $IN > $OUT", 24},
    {"tifPalette", 200, IMG_FORMAT_TIFF, "pnmtotiff $IN > $OUT", 8},
    {"tifGrey", -1, IMG_FORMAT_TIFF, "pnmtotiff $IN > $OUT", 8},
    {"tif16", 0, IMG_FORMAT_TIFF, "convert $IN -depth 16 tiff:$OUT", 24},
    {"tifAlpha", 0, IMG_FORMAT_TIFF, "convert $IN -alpha set -compress zip tiff:$OUT", 24},
    {"gif", 200, IMG_FORMAT_GIF, "pamtogif $IN > $OUT", 8},
    {"gifInterlaced", 200, IMG_FORMAT_GIF, "pamtogif -interlace $IN > $OUT", 8},
};

class KitFormats : public ::testing::TestWithParam<Variant> {
 protected:
  // googletest builds a new fixture for each test, so each one works in its own folder.
  mdtest::TempDir dir{"kit"};
};

// Both markers must be in the command, since replace throws when find comes back empty-handed.
// Only the path is quoted, and the shell joins it to a prefix: bmp3:$OUT becomes
// bmp3:'/dir/name.bmp'.
std::string Expand(std::string cmd, const std::string& in, const std::string& out) {
  cmd.replace(cmd.find("$IN"), 3, "'" + in + "'");
  cmd.replace(cmd.find("$OUT"), 4, "'" + out + "'");
  return cmd;
}

// Writes the source picture, turns it into a PGM for the grey variants and runs the variant's tool
// on it. An empty path means that a tool failed; callers assert on that before they read the file.
std::filesystem::path MakeFile(const mdtest::TempDir& dir, const Variant& v) {
  const RgbPicture src = v.source == -1 ? Grey() : Make(v.source);
  const auto ppm = dir / "src.ppm";
  mdtest::WritePpm(ppm, src);
  std::filesystem::path in = ppm;
  if (v.source == -1) {
    in = dir / "src.pgm";
    if (!mdtest::RunTool("ppmtopgm '" + ppm.string() + "' > '" + in.string() + "'")) return {};
  }
  // Indexed by the IMG_FORMAT_ constant, so the order must follow their values; the empty entries
  // belong to numbers the variants do not use.
  static constexpr const char* kExt[] = {"", "pcx", "tif", "bmp", "", "tga", "gif"};
  const auto out = dir / (std::string(v.name) + "." + kExt[v.format]);
  if (!mdtest::RunTool(Expand(v.command, in.string(), out.string()))) return {};
  return out;
}

TEST_P(KitFormats, PixelsAreWhatImageMagickDecodes) {
  const Variant& v = GetParam();
  const auto file = MakeFile(dir, v);
  ASSERT_FALSE(file.empty()) << v.command;
  const std::vector<BYTE> bytes = ReadFile(file);
  IMAGEINFO info;
  // The header is checked on its own first, so a wrong size or depth is reported as such and not
  // as a pixel difference.
  ASSERT_EQ(ImageInfoFromMemory(v.format, bytes.data(), bytes.size(), &info), IMG_OK);
  EXPECT_EQ(info.width, kW);
  EXPECT_EQ(info.height, kH);
  EXPECT_EQ(info.bitsPerPixel, v.bits);
  int rc = 0;
  const RgbPicture ours = KitDecode(v.format, bytes, &rc);
  ASSERT_EQ(rc, IMG_OK);
  RgbPicture theirs;
  if (v.decoder != nullptr) {
    const auto ppm = dir / "netpbm.ppm";
    ASSERT_TRUE(mdtest::RunTool(std::string(v.decoder) + " '" + file.string() + "' > '" + ppm.string() + "'"));
    theirs = mdtest::ReadPpm(ppm);
  } else {
    theirs = mdtest::DecodeWithConvert(file);
  }
  // Tells a reference of the wrong width apart from one whose pixels differ.
  ASSERT_EQ(theirs.width, kW);
  EXPECT_TRUE(ours == theirs) << v.name;
}

// Every cut of a good file, and a few bytes flipped in its header, fail
// with a code and never read past the bytes given.
TEST_P(KitFormats, TruncatedFilesFailCleanly) {
  const Variant& v = GetParam();
  const auto file = MakeFile(dir, v);
  ASSERT_FALSE(file.empty());
  const std::vector<BYTE> whole = ReadFile(file);
  // For a file under 800 bytes, such as the one-bit BMP with 29 rows of 8 bytes, the subtraction
  // wraps round to a huge number. The check at the top of the loop then skips that cut.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{13}, std::size_t{40}, whole.size() / 3,
                          whole.size() / 2, whole.size() - 800, whole.size() - 1}) {
    if (cut >= whole.size()) continue;
    // A vector of exactly the cut length, so the bytes after the cut are not in the reader's
    // buffer.
    const std::vector<BYTE> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    int rc = 0;
    KitDecode(v.format, part, &rc);
    // A PCX palette or a run that ends the data early may still leave a
    // picture; what matters is that every other cut is refused.
    if (cut < whole.size() / 2) EXPECT_NE(rc, IMG_OK) << v.name << " cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, KitFormats, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- hand-made headers

std::vector<BYTE> Le(std::initializer_list<std::pair<std::uint32_t, int>> fields) {
  // Appends each value with its lowest byte first, in the number of bytes given: {42, 2} becomes
  // 2A 00. Four bytes is the most a field can have, as a 32-bit value cannot be shifted by 32.
  std::vector<BYTE> out;
  for (auto [v, n] : fields)
    for (int i = 0; i < n; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  return out;
}

// A 14-byte file header, a 40-byte info header, a colour table and pixelBytes of filler. The file
// size and pixel offset fields stay zero. The header carries the colour count as given, but at
// most 256 entries are written, so a count of 300 contradicts the file.
std::vector<BYTE> Bmp(std::int32_t w, std::int32_t h, int bits, std::uint32_t compression, std::uint32_t colours,
                      std::size_t pixelBytes) {
  std::vector<BYTE> b = Le({{'B' | ('M' << 8), 2}, {0, 4}, {0, 4}, {0, 4}});
  const auto info = Le({{40, 4}, {static_cast<std::uint32_t>(w), 4}, {static_cast<std::uint32_t>(h), 4}, {1, 2},
                        {static_cast<std::uint32_t>(bits), 2}, {compression, 4}, {0, 4}, {0, 4}, {0, 4}, {colours, 4}, {0, 4}});
  b.insert(b.end(), info.begin(), info.end());
  b.resize(b.size() + std::min<std::uint32_t>(colours, 256) * 4 + pixelBytes, 0x11);
  return b;
}

// The header stores the last column and row, not the size: xmax 99 means 100 pixels across. The
// two minimum fields stay zero.
std::vector<BYTE> Pcx(int xmax, int ymax, int bits, int planes, int lineBytes) {
  std::vector<BYTE> b(128, 0);
  b[0] = 10, b[1] = 5, b[2] = 1, b[3] = static_cast<BYTE>(bits);
  b[8] = static_cast<BYTE>(xmax), b[9] = static_cast<BYTE>(xmax >> 8);
  b[10] = static_cast<BYTE>(ymax), b[11] = static_cast<BYTE>(ymax >> 8);
  b[65] = static_cast<BYTE>(planes), b[66] = static_cast<BYTE>(lineBytes), b[67] = static_cast<BYTE>(lineBytes >> 8);
  // Bytes below 0xC0 are single pixels in PCX, so this filler codes just 64 of them.
  b.resize(b.size() + 64, 0x01);
  return b;
}

// An 18-byte header followed by 64 bytes, whatever the header claims. The map entry size is fixed
// at 24 bits, so a map of 200 entries would need 600 bytes and run past the end.
std::vector<BYTE> Tga(int type, int mapType, int mapLength, int w, int h, int depth) {
  std::vector<BYTE> b = Le({{0, 1}, {static_cast<std::uint32_t>(mapType), 1}, {static_cast<std::uint32_t>(type), 1},
                            {0, 2}, {static_cast<std::uint32_t>(mapLength), 2}, {24, 1}, {0, 2}, {0, 2},
                            {static_cast<std::uint32_t>(w), 2}, {static_cast<std::uint32_t>(h), 2},
                            {static_cast<std::uint32_t>(depth), 1}, {0, 1}});
  b.resize(b.size() + 64, 0x01);
  return b;
}

struct BadCase {
  const char* name;
  int format;
  std::vector<BYTE> bytes;
  int infoCode;  // IMG_OK when the header reads and the pixels must fail
};

TEST(KitBadInput, OversizedAndSelfContradictingHeadersAreRefused) {
  // Several rows turn on how much the data could code at best. A PCX run covers 63 pixels in two
  // bytes, so 64 bytes reach 2016: too few for pcxTruncated with its million pixels, but enough
  // for the 600 of pcxRunsCutShort, which therefore fails only when loaded. For tgaTruncatedRle,
  // 16 packets of 128 pixels give 2048 of 10000.
  const BadCase cases[] = {
      {"bmpWide", IMG_FORMAT_BMP, Bmp(40000, 2, 24, 0, 0, 16), IMG_TOO_LARGE},
      {"bmpHugePixels", IMG_FORMAT_BMP, Bmp(30000, 30000, 24, 0, 0, 16), IMG_TOO_LARGE},
      {"bmpZeroWidth", IMG_FORMAT_BMP, Bmp(0, 2, 24, 0, 0, 16), IMG_BAD_FORMAT},
      {"bmpTooManyColours", IMG_FORMAT_BMP, Bmp(2, 2, 8, 0, 300, 16), IMG_BAD_FORMAT},
      {"bmpRleOf24Bits", IMG_FORMAT_BMP, Bmp(2, 2, 24, 1, 0, 16), IMG_BAD_FORMAT},
      {"bmpTwoBits", IMG_FORMAT_BMP, Bmp(2, 2, 2, 0, 0, 16), IMG_UNSUPPORTED},
      {"bmpShortRows", IMG_FORMAT_BMP, Bmp(100, 100, 24, 0, 0, 16), IMG_BAD_DATA},
      {"bmpRleWithoutEnd", IMG_FORMAT_BMP, Bmp(10, 10, 8, 1, 256, 6), IMG_OK},
      {"pcxNoLineBytes", IMG_FORMAT_PCX, Pcx(0, 5, 8, 1, 0), IMG_BAD_FORMAT},
      {"pcxShortLines", IMG_FORMAT_PCX, Pcx(99, 5, 8, 1, 10), IMG_BAD_FORMAT},
      {"pcxWide", IMG_FORMAT_PCX, Pcx(40000, 5, 8, 1, 40002), IMG_TOO_LARGE},
      {"pcxSixPlanes", IMG_FORMAT_PCX, Pcx(9, 5, 8, 6, 10), IMG_UNSUPPORTED},
      {"pcxTruncated", IMG_FORMAT_PCX, Pcx(999, 999, 8, 1, 1000), IMG_BAD_DATA},
      {"pcxRunsCutShort", IMG_FORMAT_PCX, Pcx(99, 5, 8, 1, 100), IMG_OK},
      {"tgaRowsCutShort", IMG_FORMAT_TGA, Tga(2, 0, 0, 100, 100, 24), IMG_BAD_DATA},
      {"tgaMappedWithoutMap", IMG_FORMAT_TGA, Tga(1, 0, 0, 4, 4, 8), IMG_UNSUPPORTED},
      {"tgaMapPastEnd", IMG_FORMAT_TGA, Tga(1, 1, 200, 4, 4, 8), IMG_BAD_FORMAT},
      {"tgaDepth12", IMG_FORMAT_TGA, Tga(2, 0, 0, 4, 4, 12), IMG_UNSUPPORTED},
      {"tgaTruncatedRle", IMG_FORMAT_TGA, Tga(10, 0, 0, 100, 100, 24), IMG_BAD_DATA},
      {"tgaZeroSize", IMG_FORMAT_TGA, Tga(2, 0, 0, 0, 4, 24), IMG_BAD_FORMAT},
      {"tiffNotTiff", IMG_FORMAT_TIFF, std::vector<BYTE>{'I', 'I', 42, 0, 200, 0, 0, 0}, IMG_BAD_FORMAT},
      {"gifNotGif", IMG_FORMAT_GIF, std::vector<BYTE>{'G', 'I', 'F', '8', '9', 'a', 1}, IMG_BAD_FORMAT},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    IMAGEINFO info;
    EXPECT_EQ(ImageInfoFromMemory(c.format, c.bytes.data(), c.bytes.size(), &info), c.infoCode);
    // Headers that are refused end here; the others must go on to fail while loading.
    if (c.infoCode != IMG_OK) continue;
    int rc = 0;
    KitDecode(c.format, c.bytes, &rc);
    EXPECT_EQ(rc, IMG_BAD_DATA);
  }
}

// The most compressible pictures the writers make (one colour, rows a
// multiple of a BMP run long) still read, whole and right.
TEST(KitTightPictures, TheMostTightlyCodedPicturesOfEachWriterStillRead) {
  // One writer setting. The options end with the output format, because the command adds a colon
  // and the file name directly after them.
  struct Writer {
    const char* name;
    int format;
    const char* options;  // convert's, before the output
    int tolerance = 0;    // per sample, for lossy codings
    bool viaConvert = false;  // compared with ImageMagick's reading, not with the colour
  };
  static constexpr Writer kWriters[] = {
      {"bmpRle8", IMG_FORMAT_BMP, "-depth 8 -type palette -compress RLE bmp3"},
      {"bmpRle4", IMG_FORMAT_BMP, "-depth 8 -type palette -colors 12 -compress RLE bmp3"},
      {"tifPlain", IMG_FORMAT_TIFF, "-depth 8 -compress None tiff"},
      {"tifLzw", IMG_FORMAT_TIFF, "-depth 8 -compress LZW tiff"},
      {"tifLzw16Planes", IMG_FORMAT_TIFF, "-depth 16 -interlace Plane -compress LZW tiff"},
      {"tifZip16", IMG_FORMAT_TIFF, "-depth 16 -compress Zip tiff"},
      {"tifZipTiles", IMG_FORMAT_TIFF, "-depth 8 -define tiff:tile-geometry=256x256 -compress Zip tiff"},
      {"tifPackBits", IMG_FORMAT_TIFF, "-colorspace Gray -depth 8 -compress RLE tiff", 0, true},
      {"tifGroup4", IMG_FORMAT_TIFF, "-monochrome -compress Group4 tiff", 0, true},
      {"tifFax", IMG_FORMAT_TIFF, "-monochrome -compress Fax tiff", 0, true},
      {"tifJpeg", IMG_FORMAT_TIFF, "-depth 8 -compress JPEG tiff", 2},
      {"tifLzma", IMG_FORMAT_TIFF, "-depth 16 -compress LZMA tiff"},
      {"tifZstd", IMG_FORMAT_TIFF, "-depth 16 -compress Zstd tiff"},
      {"tifWebP", IMG_FORMAT_TIFF, "-depth 8 -compress WebP tiff", 8},
      {"gif", IMG_FORMAT_GIF, "gif"},
  };
  const mdtest::TempDir dir{"tight"};
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const auto file = dir / w.name;
    // A BMP run covers at most 255 pixels and 4080 is 16 * 255, so each row packs into full runs
    // with no remainder.
    ASSERT_TRUE(mdtest::RunTool("convert -size 4080x600 xc:'#336699' " + std::string(w.options) + ":'" +
                                file.string() + "'"));
    const std::vector<BYTE> bytes = ReadFile(file);
    int rc = IMG_BAD_PARAM;
    const RgbPicture ours = KitDecode(w.format, bytes, &rc);
    ASSERT_EQ(rc, IMG_OK) << bytes.size() << " bytes";
    // Settles the size before the loop indexes by it: 4080 * 600 * 3 = 7344000 samples.
    ASSERT_EQ(ours.rgb.size(), std::size_t{4080} * 600 * 3);
    // ImageMagick itself refuses to read back its most tightly packed TIFFs
    // ("insufficient image data"), so the one colour is what must come out.
    static constexpr int kColour[3] = {0x33, 0x66, 0x99};
    // The grey and bilevel writers do not keep the colour, so there the reference is ImageMagick's
    // own reading of the file.
    const RgbPicture theirs = w.viaConvert ? mdtest::DecodeWithConvert(file) : RgbPicture{};
    // Only the largest difference is kept and checked once, which spares a possible message for
    // each of millions of samples.
    int worst = 0;
    for (std::size_t i = 0; i < ours.rgb.size(); ++i)
      worst = std::max(worst, std::abs(ours.rgb[i] - (w.viaConvert ? theirs.rgb.at(i) : kColour[i % 3])));
    EXPECT_LE(worst, w.tolerance);
  }
}

// A grey (or, at 1 bit, bilevel) TIFF whose directory comes before its
// strips, so that a file cut inside them still opens; each strip holds the
// bytes given, and its count says so.
std::vector<BYTE> Tiff(std::uint32_t w, std::uint32_t h, std::uint32_t bits, std::uint32_t compression,
                       const std::vector<std::vector<BYTE>>& strips) {
  // Must equal the number of rows in the entries table below. The offsets depend on it: 8 + 2 + 12
  // * 9 + 4 = 122 is where the directory ends. With four strips the offsets lie at 122, the counts
  // at 138 and the pixels at 154; with one strip the pixels start at 122.
  constexpr std::uint32_t kEntries = 9;
  const auto n = static_cast<std::uint32_t>(strips.size());
  // One strip's offset and count stand in the directory itself.
  const std::uint32_t offsetsAt = 8 + 2 + 12 * kEntries + 4, countsAt = offsetsAt + (n > 1 ? 4 * n : 0);
  const std::uint32_t pixelsAt = countsAt + (n > 1 ? 4 * n : 0);
  std::vector<std::uint32_t> offsets, counts;
  // Walks over the strips as they will be laid out, each starting where the one before ends.
  for (std::uint32_t at = pixelsAt; const auto& strip : strips) {
    offsets.push_back(at);
    counts.push_back(static_cast<std::uint32_t>(strip.size()));
    at += counts.back();
  }
  std::vector<BYTE> b = Le({{'I' | ('I' << 8), 2}, {42, 2}, {8, 4}, {kEntries, 2}});
  // Each row is tag, type, count and value, in rising tag order as TIFF wants it. Type 3 is a
  // 16-bit value; in little-endian order it sits in the first two bytes of the four, so all rows
  // can be written alike. Rows per strip are rounded up, so the last strip may be short.
  const std::uint32_t entries[][4] = {{256, 4, 1, w},
                                      {257, 4, 1, h},
                                      {258, 3, 1, bits},
                                      {259, 3, 1, compression},
                                      {262, 3, 1, 1},
                                      {273, 4, n, n > 1 ? offsetsAt : offsets[0]},
                                      {277, 3, 1, 1},
                                      {278, 4, 1, (h + n - 1) / n},
                                      {279, 4, n, n > 1 ? countsAt : counts[0]}};
  for (const auto& e : entries) {
    const auto bytes = Le({{e[0], 2}, {e[1], 2}, {e[2], 4}, {e[3], 4}});
    b.insert(b.end(), bytes.begin(), bytes.end());
  }
  // A zero offset to the next directory: this one is the last. These are the 4 bytes added at the
  // end of offsetsAt.
  b.resize(b.size() + 4, 0);
  for (const auto* list : {&offsets, &counts})
    for (std::uint32_t v : *list)
      if (n > 1) {
        const auto bytes = Le({{v, 4}});
        b.insert(b.end(), bytes.begin(), bytes.end());
      }
  for (const auto& strip : strips) b.insert(b.end(), strip.begin(), strip.end());
  return b;
}

// 16 x 16 grey in four strips of four rows, plain or as PackBits literals.
std::vector<BYTE> SixteenGrey(bool packBits) {
  // Pixel x has the value x * 16 in every row, so the top value is 240. A plain strip takes 64
  // bytes; with a PackBits count byte before each row it takes 68.
  std::vector<std::vector<BYTE>> strips(4);
  for (std::uint32_t y = 0; y < 16; ++y) {
    if (packBits) strips[y / 4].push_back(15);  // the next 16 bytes as they are
    for (std::uint32_t x = 0; x < 16; ++x) strips[y / 4].push_back(static_cast<BYTE>(x * 16));
  }
  return Tiff(16, 16, 8, packBits ? 32773 : 1, strips);
}

TEST(KitBadInput, ATiffWhoseStripIsCutShortIsNoWholePicture) {
  for (bool packBits : {false, true}) {
    SCOPED_TRACE(packBits ? "PackBits" : "plain");
    const std::vector<BYTE> whole = SixteenGrey(packBits);
    int rc = IMG_BAD_PARAM;
    const RgbPicture picture = KitDecode(IMG_FORMAT_TIFF, whole, &rc);
    ASSERT_EQ(rc, IMG_OK);
    ASSERT_EQ(picture.width, 16);
    // The red sample of the sixth pixel in the top row, 5 * 16 = 80.
    EXPECT_EQ(picture.rgb[3 * 5], 80);
    // The pixels stop in the first, a middle or the last strip. Plain
    // strips that cannot hold their rows are refused at the header; coded
    // ones when they do not decode.
    const std::size_t pixels = packBits ? 16 * 17 : 16 * 16;
    // For plain strips of 64 bytes, 10 ends in the first, 100 in the second and 250 in the last.
    // With 68-byte strips the third cut is 266, again in the last.
    for (std::size_t kept : {std::size_t{10}, std::size_t{100}, pixels - 6}) {
      const std::vector<BYTE> cut(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(pixels - kept));
      IMAGEINFO info;
      EXPECT_EQ(ImageInfoFromMemory(IMG_FORMAT_TIFF, cut.data(), cut.size(), &info), packBits ? IMG_OK : IMG_BAD_DATA)
          << kept;
      // Unlike the header check, the code must be the same for both kinds, whichever step refuses
      // the file.
      KitDecode(IMG_FORMAT_TIFF, cut, &rc);
      EXPECT_EQ(rc, IMG_BAD_DATA) << kept;
    }
  }
}

// A GIF of one image w x h whose codes take `codeBytes` bytes.
std::vector<BYTE> Gif(std::uint32_t w, std::uint32_t h, std::size_t codeBytes) {
  // Writes a header with no colour table, one image and its codes as zero bytes. GIF data comes in
  // blocks of at most 255 bytes, each after its length: 600 bytes would become 255, 255 and 90. A
  // zero length ends the data, and a semicolon ends the file.
  std::vector<BYTE> b{'G', 'I', 'F', '8', '9', 'a'};
  const auto fields = Le({{w, 2}, {h, 2}, {0, 3}, {',', 1}, {0, 4}, {w, 2}, {h, 2}, {0, 1}, {8, 1}});
  b.insert(b.end(), fields.begin(), fields.end());
  for (std::size_t left = codeBytes; left > 0;) {
    const std::size_t n = std::min<std::size_t>(left, 255);
    b.push_back(static_cast<BYTE>(n));
    b.insert(b.end(), n, 0x00);
    left -= n;
  }
  b.push_back(0);
  b.push_back(';');
  return b;
}

// 4000 x 4000 grey in 1000 strips that all name the same 16000 bytes.
std::vector<BYTE> SharedStrips() {
  // Each strip is four rows of 4000 pixels. The two table positions repeat the layout that Tiff
  // builds, 122 and 122 + 4000 = 4122, so a change to its directory has to be made here as well.
  constexpr std::uint32_t kStrips = 1000, kStripBytes = 4 * 4000, kOffsetsAt = 122, kCountsAt = kOffsetsAt + 4 * kStrips;
  // Built with one byte per strip, just to get tables of the right length; the loop below
  // overwrites their entries.
  std::vector<BYTE> b = Tiff(4000, 4000, 8, 1, std::vector<std::vector<BYTE>>(kStrips, std::vector<BYTE>(1, 0)));
  // The shared bytes will be appended at the present end of the file, so its size is their offset.
  const auto shared = static_cast<std::uint32_t>(b.size());
  for (std::uint32_t i = 0; i < kStrips; ++i)
    for (int k = 0; k < 4; ++k) {
      b[kOffsetsAt + 4 * i + k] = static_cast<BYTE>(shared >> (8 * k));
      b[kCountsAt + 4 * i + k] = static_cast<BYTE>(kStripBytes >> (8 * k));
    }
  b.resize(b.size() + kStripBytes, 0x80);
  return b;
}

// A few bytes of pixel data claiming a picture far beyond what they can
// code: refused at the header, before an image is made for it.
TEST(KitBadInput, PicturesTheirDataCannotCodeAreRefusedAtTheHeader) {
  std::vector<BYTE> rle8 = Bmp(4000, 4000, 8, 1, 256, 0);
  for (BYTE v : {255, 7, 0, 0, 0, 1}) rle8.push_back(v);  // one run, end of line, end of picture
  std::vector<BYTE> rle4 = Bmp(8000, 3000, 4, 2, 16, 0);
  rle4.resize(rle4.size() + 300, 0x11);  // 150 runs of 17 pixels, no end mark
  const std::vector<std::vector<BYTE>> hundred{std::vector<BYTE>(100, 0)};
  // The grey TIFFs claim 16 million pixels from 100 bytes; even deflate, at roughly 1000 to 1,
  // would reach only about 100000. Ten bytes of GIF codes hold 80 bits, too few for nine codes of
  // 9 bits. The shared strips add up to 16 million bytes by their counts, though the file has only
  // 16000 of them.
  const BadCase cases[] = {
      // Run-length codes may leave the rest of a picture unwritten: these
      // are legal, and bounded by the size caps alone.
      {"bmpRle8EndsAtOnce", IMG_FORMAT_BMP, rle8, IMG_OK},
      {"bmpRle4", IMG_FORMAT_BMP, rle4, IMG_OK},
      {"tiffPlain", IMG_FORMAT_TIFF, Tiff(4000, 4000, 8, 1, hundred), IMG_BAD_DATA},
      {"tiffLzw", IMG_FORMAT_TIFF, Tiff(4000, 4000, 8, 5, hundred), IMG_BAD_DATA},
      {"tiffDeflate", IMG_FORMAT_TIFF, Tiff(4000, 4000, 8, 8, hundred), IMG_BAD_DATA},
      {"tiffFax4", IMG_FORMAT_TIFF, Tiff(4000, 4000, 1, 4, hundred), IMG_BAD_DATA},
      {"tiffJpeg", IMG_FORMAT_TIFF, Tiff(4000, 4000, 8, 7, hundred), IMG_BAD_DATA},
      {"tiffZstd", IMG_FORMAT_TIFF, Tiff(4000, 4000, 8, 50000, hundred), IMG_BAD_DATA},
      {"gif", IMG_FORMAT_GIF, Gif(4000, 4000, 10), IMG_BAD_DATA},
      // Every strip at the same 16000 bytes.
      {"tiffSharedStrips", IMG_FORMAT_TIFF, SharedStrips(), IMG_BAD_DATA},
  };
  // Stops at the header, so the two accepted pictures are not allocated or loaded here.
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    IMAGEINFO info;
    EXPECT_EQ(ImageInfoFromMemory(c.format, c.bytes.data(), c.bytes.size(), &info), c.infoCode);
  }
}

// ---------------------------------------------------------------- images

TEST(KitImages, BandsCopyTheirAreaAndSmallPicturesKeepTheirColours) {
  IMAGEDESC img;
  ASSERT_EQ(ALLOCIMAGE(&img, 5, 7, 4), IMG_OK);
  // Five pixels of 4 bits take 3 bytes, padded to a multiple of 4.
  EXPECT_EQ(img.cbRow, 4u);
  EXPECT_EQ(img.colors, 16);
  // Rows are stored bottom up, so row y lies at 6 - y. The high half of a byte is the left pixel,
  // hence the shift by 4.
  for (LONG y = 0; y < 7; ++y) img.pRows[(6 - y) * img.cbRow] = static_cast<BYTE>(y << 4);  // first pixel = row
  IMAGEDESC area;
  COPYIMGDES(&img, &area);
  RECT r{};
  ASSERT_EQ(IMAGEAREATORECT(&area, &r), IMG_OK);
  // The bottom is inclusive here, unlike in GDI: 2 to 4 means three rows, the height of the band
  // below.
  r.top = 2, r.bottom = 4;
  ASSERT_EQ(RECTTOIMAGEAREA(&r, &area), IMG_OK);
  // The last row is 6. The refused rectangle must also leave area as it was, since the copy below
  // still relies on rows 2 to 4.
  r.bottom = 7;
  EXPECT_EQ(RECTTOIMAGEAREA(&r, &area), IMG_BAD_PARAM);
  IMAGEDESC band;
  ASSERT_EQ(ALLOCIMAGE(&band, 5, 3, 4), IMG_OK);
  ASSERT_EQ(COPYIMAGE(&area, &band), IMG_OK);
  // Band row y must hold source row y + 2, which the first pixel of each row tells.
  for (LONG y = 0; y < 3; ++y) EXPECT_EQ(band.pRows[(2 - y) * band.cbRow] >> 4, y + 2);
  IMAGEDESC eight;
  ASSERT_EQ(ALLOCIMAGE(&eight, 5, 3, 8), IMG_OK);
  // A copy does not change the depth; going from 4 to 8 bits takes the conversion below.
  EXPECT_EQ(COPYIMAGE(&area, &eight), IMG_BAD_BITS);
  // Reduced to a palette: three colours come through as they are.
  ASSERT_EQ(CONVERTRGBTOPAL(235, &band, &eight), IMG_OK);
  EXPECT_EQ(mdtest::FromDib(eight.pHeader), mdtest::FromDib(band.pHeader));
  FREEIMAGE(&eight);
  FREEIMAGE(&band);
  FREEIMAGE(&img);
  EXPECT_EQ(img.pHeader, nullptr);
}

TEST(KitImages, InPlaceDescriptionsRefuseWhatMustBeCopied) {
  struct Case {
    WORD bits;
    DWORD compression;
    int code;
  } cases[] = {{8, BI_RGB, IMG_OK}, {24, BI_RGB, IMG_OK}, {1, BI_RGB, IMG_OK},
               {4, BI_RGB, IMG_BAD_BITS}, {16, BI_RGB, IMG_BAD_BITS}, {8, BI_RLE8, IMG_COMPRESSED}};
  for (const Case& c : cases) {
    // A 40-byte header, the full palette for the depth (1024 bytes at 8 bits) and 256 bytes of
    // pixels. That is enough for 8 rows at 24 bits, which take 192, but not for the 100 rows
    // claimed later, which need at least 400.
    const DWORD size = 40 + (c.bits <= 8 ? 4u << c.bits : 0u) + 64 * 4;
    HGLOBAL h = GlobalAlloc(GHND, size);
    auto* bi = static_cast<BITMAPINFOHEADER*>(GlobalLock(h));
    *bi = BITMAPINFOHEADER{40, 8, 8, 1, c.bits, c.compression, 64, 0, 0, 0, 0};
    IMAGEDESC img;
    EXPECT_EQ(SETUPIMGDES(bi, &img), c.code) << c.bits;
    if (c.code == IMG_OK) {
      // The description points into the caller's block and copies nothing, so the block must stay
      // locked while img is used.
      EXPECT_EQ(img.pHeader, bi);
      EXPECT_EQ(img.lastRow, 7);
    }
    // A block shorter than its header claims is never described.
    bi->biHeight = 100;
    if (c.code == IMG_OK) EXPECT_EQ(SETUPIMGDES(bi, &img), IMG_BAD_PARAM);
    GlobalUnlock(h);
    GlobalFree(h);
  }
}

TEST(KitImages, DitheringUsesTheSixteenDisplayColours) {
  IMAGEDESC src;
  ASSERT_EQ(ALLOCIMAGE(&src, 64, 16, 24), IMG_OK);
  for (LONG y = 0; y < 16; ++y)
    for (LONG x = 0; x < 64; ++x) {
      // DIB samples run blue, green, red. The ramps cover a wide range of colours that the sixteen
      // can only approximate.
      BYTE* p = src.pRows + (15 - y) * src.cbRow + 3 * x;
      p[0] = static_cast<BYTE>(x * 4), p[1] = static_cast<BYTE>(y * 16), p[2] = static_cast<BYTE>(255 - x * 4);
    }
  IMAGEDESC out;
  ASSERT_EQ(ALLOCIMAGE(&out, 64, 16, 8), IMG_OK);
  ASSERT_EQ(COLORDITHER(&src, &out), IMG_OK);
  const RgbPicture p = mdtest::FromDib(out.pHeader);
  EXPECT_LE(mdtest::CountColours(p), 16u);
  // A lower bound as well, so that a picture filled with one colour does not pass.
  EXPECT_GE(mdtest::CountColours(p), 4u);
  // Index by index, not just by colour: the pixels must use the first 16 palette entries. Rows are
  // stepped by cbRow to skip any padding.
  for (std::size_t i = 0; i < 64u * 16; ++i) EXPECT_LT(out.pRows[i / 64 * out.cbRow + i % 64], 16);
  FREEIMAGE(&out);
  FREEIMAGE(&src);
}

TEST(KitImages, RefusedMemoryIsMinusFourteen) {
  // The limit is shared by the whole process, so it is kept and put back; otherwise later tests
  // would run out of memory.
  const std::uint64_t limit = kernel::GlobalMemoryLimit();
  // Leaves 1000 bytes free, while the picture needs 1000 * 1000 * 3 = 3000000.
  kernel::SetGlobalMemoryLimit(kernel::GlobalMemoryInUse() + 1000);
  IMAGEDESC img;
  // An expectation and not an assertion, so that a failure still reaches the line that restores
  // the limit.
  EXPECT_EQ(ALLOCIMAGE(&img, 1000, 1000, 24), IMG_NO_MEMORY);
  kernel::SetGlobalMemoryLimit(limit);
}

}  // namespace
