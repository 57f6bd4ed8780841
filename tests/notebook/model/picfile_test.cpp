/*
 * Checks the path from a picture file to an annotation: the extension chooses a format, the loader
 * makes an unlocked DIB that suits the screen's colour depth, and the DIB is cut into bands small
 * enough for the given limit. Test pictures are computed, turned into files by command-line tools
 * and compared with what an independent decoder makes of them. Failure tests shrink the global
 * memory limit, which is shared by the process, so they put it back before going on. Whoever
 * receives a DIB handle or an annotation owns it and has to free it.
 */
#include "notebook/model/picfile.h"

#include <gtest/gtest.h>

#include <functional>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "notebook/model/dibutil.h"
#include "notebook/model/gannotat.h"
#include "platform/afx/afxmem.h"
#include "platform/kernel/gmem.h"
#include "tests/notebook/model/pictest.h"

namespace {

using mdtest::RgbPicture;

// With colours 0 it gives a gradient in which every pixel differs as long as 4x and 3y stay below
// 256. Otherwise the index i picks one of at most that many colours. Since 41 is odd, i * 41 gives
// a different red byte for each i below 256: i = 7 gives 287 - 256 = 31, with green 164 and blue
// 49.
RgbPicture Pattern(int w, int h, int colours) {
  RgbPicture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* o = p.rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
      const int i = colours == 0 ? x * 5 + y * 3 : (x + 3 * y) % colours;
      o[0] = static_cast<std::uint8_t>(colours == 0 ? x * 4 : i * 41);
      o[1] = static_cast<std::uint8_t>(colours == 0 ? y * 3 : 255 - i * 13);
      o[2] = static_cast<std::uint8_t>(i * 7);
    }
  return p;
}

// The picture LoadImageFile gives, as pixels, with the DIB's depth and
// important-colour count.
struct Loaded {
  // Stays -1 until the loader has run, so an unfilled result cannot pass for success.
  int rc = -1;
  RgbPicture pixels;
  WORD bits = 0;
  DWORD important = 0;
};

Loaded Load(const std::filesystem::path& file) {
  Loaded out;
  HGLOBAL h = nullptr;
  const std::string path = file.string();
  // The extension decides which decoder runs, so the names the tests give their files matter as
  // much as the content.
  out.rc = LoadImageFile(path.c_str(), ImageTypeFromExtension(path.c_str()), &h);
  if (out.rc != 0) {
    EXPECT_EQ(h, nullptr);
    return out;
  }
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u) << "handed out unlocked";
  {
    // The inner block ends the lock before DibFree is called on the handle.
    CGlobalLock lock(h);
    const auto* bi = static_cast<const BITMAPINFOHEADER*>(lock.GetData());
    out.bits = bi->biBitCount;
    out.important = bi->biClrImportant;
    out.pixels = mdtest::FromDib(bi);
  }
  DibFree(h);
  return out;
}

// The root-mean-square error `compare` reports between two pictures, on
// its scale of 0 to 65535.
double Rmse(const std::filesystem::path& a, const std::filesystem::path& b) {
  // The metric goes to standard error, hence the redirection into the pipe, and "null:" throws the
  // difference picture away.
  const std::string cmd = "compare -metric RMSE '" + a.string() + "' '" + b.string() + "' null: 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return -1;
  char buf[128] = "";
  const bool got = std::fgets(buf, sizeof buf, f) != nullptr;
  pclose(f);
  // The line begins with the error on the large scale, followed by a normalised value in brackets;
  // atof stops at the space and so reads just the first. -1 stands for no output.
  return got ? std::atof(buf) : -1;
}

class PicFile : public pictest::PictureTest {};

TEST(PicFileKinds, ExtensionsGiveKinds) {
  // The rows pin the rules: case does not matter, the extension must match completely (tiff is not
  // tif), a dot in a directory name does not count, and an empty extension has no kind.
  const struct {
    const char* path;
    WORD kind;
  } cases[] = {{"a/b/PICTURE.TIF", kImageTiff}, {"x.tiff", kImageNone}, {"noextension", kImageNone},
               {"folder.pcx/file", kImageNone}, {"p.pcx", kImagePcx},    {"p.Bmp", kImageBmp},
               {"p.dib", kImageDib},            {"p.tga", kImageTga},    {"p.gif", kImageGif},
               {"notes.txt", kImageText},       {"win.ini", kImageText}, {"a.c", kImageText},
               {"a.h", kImageText},             {"a.cpp", kImageText},   {"go.bat", kImageText},
               {"a.", kImageNone},              {"a.jpg", kImageNone}};
  for (const auto& c : cases) EXPECT_EQ(ImageTypeFromExtension(c.path), c.kind) << c.path;
  EXPECT_TRUE(HasExtension("a.b.TxT", "txt"));
  EXPECT_FALSE(HasExtension(nullptr, "txt"));
}

// At depth 24 each format's picture comes through as the tools decode it.
TEST_F(PicFile, AtDepth24PixelsAreWhatTheToolsDecode) {
  om.colorDepth = 24;
  // The gradient has 57 * 31 = 1767 colours, too many for a palette. The second picture has 100
  // and can be written as GIF or 8-bit DIB.
  const RgbPicture photo = Pattern(57, 31, 0);
  const RgbPicture few = Pattern(57, 31, 100);
  const struct {
    const char* name;
    const RgbPicture& source;
    const char* command;
  } cases[] = {
      {"a.bmp", photo, "ppmtobmp $IN > $OUT"},   {"a.dib", few, "ppmtobmp -bpp 8 $IN > $OUT"},
      {"a.pcx", photo, "ppmtopcx $IN > $OUT"},   {"b.pcx", few, "ppmtopcx $IN > $OUT"},
      {"a.tif", photo, "pnmtotiff $IN > $OUT"},  {"b.tif", few, "pnmtotiff $IN > $OUT"},
      {"a.tga", photo, "pamtotga -rgb $IN > $OUT"}, {"a.gif", few, "pamtogif $IN > $OUT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = Make(c.source, c.name, c.command);
    ASSERT_FALSE(file.empty());
    const Loaded got = Load(file);
    ASSERT_EQ(got.rc, 0);
    // The yardstick is the file as decoded by another program, not the source pixels, so whatever
    // the encoder did to the picture cannot count against the loader.
    EXPECT_TRUE(got.pixels == mdtest::DecodeWithConvert(file));
  }
}

TEST_F(PicFile, AtDepth8FewColoursAreExactAndPhotosAsCloseAsConvert) {
  om.colorDepth = 8;
  // The index x + 3y reaches at most 63 + 3 * 47 = 204, so the picture has 205 colours. That is
  // within the 235 allowed, and the pixels must come through unchanged.
  const RgbPicture few = Pattern(64, 48, 235);
  const auto fewFile = Make(few, "few.tga", "pamtotga -rgb $IN > $OUT");
  ASSERT_FALSE(fewFile.empty());
  Loaded got = Load(fewFile);
  ASSERT_EQ(got.rc, 0);
  EXPECT_EQ(got.bits, 8);
  EXPECT_TRUE(got.pixels == few);

  const auto photo = dir / "photo.tif";
  // The seed fixes the random picture, so both reductions work on the same input in each run.
  ASSERT_TRUE(mdtest::RunTool("convert -seed 7 -size 160x120 plasma:fractal -depth 8 -type truecolor '" +
                              photo.string() + "'"));
  got = Load(photo);
  ASSERT_EQ(got.rc, 0);
  EXPECT_EQ(got.bits, 8);
  EXPECT_LE(mdtest::CountColours(got.pixels), 235u);
  const auto ours = dir / "ours.ppm";
  const auto theirs = dir / "theirs.ppm";
  mdtest::WritePpm(ours, got.pixels);
  ASSERT_TRUE(mdtest::RunTool("convert '" + photo.string() + "' -colors 235 '" + theirs.string() + "'"));
  const double ourError = Rmse(photo, ours);
  const double theirError = Rmse(photo, theirs);
  // A zero or -1 from a failed comparison would make the bound below meaningless. The rest is
  // relative: with the same 235 colours the loader may have up to one and a half times convert's
  // error.
  ASSERT_GT(theirError, 0);
  EXPECT_LE(ourError, 1.5 * theirError) << "ours " << ourError << ", convert's " << theirError;
}

TEST_F(PicFile, AtDepth4PicturesAreDitheredToSixteenColours) {
  om.colorDepth = 4;
  const auto file = Make(Pattern(60, 40, 0), "p.bmp", "ppmtobmp $IN > $OUT");
  ASSERT_FALSE(file.empty());
  const Loaded got = Load(file);
  ASSERT_EQ(got.rc, 0);
  EXPECT_EQ(got.bits, 8);
  EXPECT_EQ(got.important, 16u);
  EXPECT_LE(mdtest::CountColours(got.pixels), 16u);
  // The lower bound catches a result that has collapsed into a few flat colours yet would satisfy
  // the limit of 16.
  EXPECT_GT(mdtest::CountColours(got.pixels), 4u);
}

TEST_F(PicFile, AFourBitBmpIsHeldAtEightBitsWithSixteenImportantColours) {
  om.colorDepth = 8;
  // Twelve colours fit in four bits, and the odd width leaves half a byte unused: 33 pixels take
  // 16.5 bytes, which are padded to 20. A slip in unpacking or in row size would show in the exact
  // comparison.
  const RgbPicture src = Pattern(33, 9, 12);
  const auto file = Make(src, "p.bmp", "ppmtobmp -bpp 4 $IN > $OUT");
  ASSERT_FALSE(file.empty());
  const Loaded got = Load(file);
  ASSERT_EQ(got.rc, 0);
  EXPECT_EQ(got.bits, 8);
  EXPECT_EQ(got.important, 16u);
  EXPECT_TRUE(got.pixels == src);
}

TEST_F(PicFile, FailuresGiveTheirCodes) {
  const auto good = Make(Pattern(40, 40, 0), "good.bmp", "ppmtobmp $IN > $OUT");
  ASSERT_FALSE(good.empty());
  std::ifstream in(good, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  auto write = [&](const char* name, const std::string& data) {
    std::ofstream(dir / name, std::ios::binary) << data;
    return dir / name;
  };
  EXPECT_EQ(Load(dir / "missing.bmp").rc, kImageErrHeader);
  EXPECT_EQ(Load(write("garbage.bmp", "not a picture at all")).rc, kImageErrHeader);
  // Half the file still holds a complete header, so the failure comes from the missing pixels and
  // has a different code from the two above.
  EXPECT_EQ(Load(write("cut.bmp", bytes.substr(0, bytes.size() / 2))).rc, kImageErrFormat);
  std::string wide = bytes;
  wide[18] = 0x40, wide[19] = static_cast<char>(0x9C);  // 40000 pixels wide
  EXPECT_EQ(Load(write("wide.bmp", wide)).rc, kImageErrFormat);
  // A value other than null shows that the loader itself clears the handle on failure.
  HGLOBAL h = reinterpret_cast<HGLOBAL>(1);
  EXPECT_EQ(LoadImageFile(good.string().c_str(), kImageText, &h), kImageErrFormat);
  EXPECT_EQ(h, nullptr);
  // Memory refused once the header has been read.
  const std::uint64_t limit = kernel::GlobalMemoryLimit();
  // A hundred bytes are far too few for the pixels, as 40 rows of 120 bytes need 4800.
  kernel::SetGlobalMemoryLimit(kernel::GlobalMemoryInUse() + 100);
  EXPECT_EQ(Load(good).rc, kImageErrMemory);
  // A header of 4000 x 4000 pixels in a file of a hundred bytes: refused
  // before memory for the picture is asked for, so it is no want of memory.
  std::string tall = bytes.substr(0, 100);
  // 0x0FA0 is 4000, written low byte first as width and as height. At three bytes a pixel that is
  // 48 million bytes against the 1 MB left free below, so a loader that allocated first would
  // report memory instead of format.
  tall[18] = static_cast<char>(0xA0), tall[19] = 0x0F, tall[22] = static_cast<char>(0xA0), tall[23] = 0x0F;
  kernel::SetGlobalMemoryLimit(kernel::GlobalMemoryInUse() + 1024 * 1024);
  EXPECT_EQ(Load(write("tall.bmp", tall)).rc, kImageErrFormat);
  kernel::SetGlobalMemoryLimit(limit);
  // The same file loads again under the old limit, so the earlier refusal was due to memory alone.
  EXPECT_EQ(Load(good).rc, 0);
}

// ---------------------------------------------------------------- bands

TEST(PicFileBands, A640By480PictureCutsIntoBandsOf195Rows) {
  IMAGEDESC img;
  ASSERT_EQ(ALLOCIMAGE(&img, 640, 480, 8), IMG_OK);
  // Rows are stored bottom up, so row y of the picture lies at 479 - y. Its first byte carries y
  // modulo 256 as a mark by which a band's position can be recognised.
  for (LONG y = 0; y < 480; ++y) img.pRows[(479 - y) * img.cbRow] = static_cast<BYTE>(y);
  DWORD rows = 0, bands = 0;
  // 126976 bytes less 1064 and one spare row of 640 leave 125272, which holds 195 whole rows of
  // 640. 480 rows then need three bands, the last with 90.
  ASSERT_EQ(ImageComputeBands(&img, 124 * 1024, &rows, &bands), 0);
  EXPECT_EQ(rows, 195u);
  EXPECT_EQ(bands, 3u);
  WORD first = 0;
  for (WORD expected : {195, 195, 90}) {
    // The count goes in as the rows wanted and comes out as the rows delivered, so it is set
    // afresh for each band. The first row advances by itself and carries over to the next round.
    WORD n = static_cast<WORD>(rows);
    const WORD top = first;
    HGLOBAL band = nullptr;
    ASSERT_EQ(ImageExtractBand(&img, &first, &n, &band), 0);
    EXPECT_EQ(n, expected);
    EXPECT_EQ(first, top + expected);
    {
      CGlobalLock lock(band);
      const auto* bi = static_cast<const BITMAPINFOHEADER*>(lock.GetData());
      EXPECT_EQ(bi->biHeight, expected);
      // Its top row is the picture's row `top`.
      EXPECT_EQ(DibBits(bi)[(expected - 1) * 640], static_cast<BYTE>(top));
      EXPECT_LE(GlobalSize(band), 124u * 1024);
    }
    DibFree(band);
  }
  // From the first row past the end: -1, nothing changes.
  WORD n = 10;
  HGLOBAL band = nullptr;
  // The loop left first at 480, one past the last row. This return value lets a caller loop until
  // the rows run out.
  EXPECT_EQ(ImageExtractBand(&img, &first, &n, &band), -1);
  EXPECT_EQ(first, 480);
  EXPECT_EQ(band, nullptr);
  // Too small for two rows.
  EXPECT_EQ(ImageComputeBands(&img, 1064 + 2 * 640 - 1, &rows, &bands), -1);
  EXPECT_EQ(bands, 0u);
  // Exactly two rows of room are enough: one is held back as spare and one is used, which gives
  // 480 bands. One byte less was refused above.
  EXPECT_EQ(ImageComputeBands(&img, 1064 + 2 * 640, &rows, &bands), 0);
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(bands, 480u);
  // A picture without columns has no row size to divide by.
  IMAGEDESC empty = img;
  empty.cbRow = 0;
  EXPECT_EQ(ImageComputeBands(&empty, 124 * 1024, &rows, &bands), -1);
  FREEIMAGE(&img);
}

TEST_F(PicFile, TheImportCutsAPictureIntoAnnotationBandsOrReportsWhy) {
  om.colorDepth = 8;
  const RgbPicture src = Pattern(300, 200, 50);
  const auto file = Make(src, "big.pcx", "ppmtopcx $IN > $OUT");
  ASSERT_FALSE(file.empty());
  CCGRAPHICANNOTATION* raw = nullptr;
  // Bands of 32 KB: (32768 - 1064 - 300) / 300 rows.
  ASSERT_EQ(ImportPictureFile(file.string().c_str(), 32 * 1024, &raw), 0u);
  std::unique_ptr<CCGRAPHICANNOTATION> annot(raw);
  ASSERT_EQ(annot->Bands().size(), 2u);
  // 31404 / 300 is 104.68, so the first band has 104 rows. The second starts at row 104 and holds
  // the remaining 96.
  EXPECT_EQ(annot->Bands()[0]->height, 104);
  EXPECT_EQ(annot->Bands()[1]->y, 104);
  EXPECT_EQ(annot->NaturalSize().cx, 300);
  EXPECT_EQ(annot->NaturalSize().cy, 200);
  EXPECT_EQ(annot->GetBounds()->right, 300);
  EXPECT_TRUE(annot->HasAllBlobData());
  // raw is overwritten with null while annot goes on owning the annotation from the first import.
  // The size is one byte short of two rows.
  EXPECT_EQ(ImportPictureFile(file.string().c_str(), 1064 + 2 * 300 - 1, &raw), kIdsImportNoMemory);
  EXPECT_EQ(raw, nullptr);
  // Neither of these two files exists. The GIF name has a known kind and fails on reading, while
  // the text name is rejected for its kind first.
  EXPECT_EQ(ImportPictureFile((dir / "none.gif").string().c_str(), 32 * 1024, &raw), kIdsImportUnreadable);
  EXPECT_EQ(ImportPictureFile((dir / "a.txt").string().c_str(), 32 * 1024, &raw), kIdsImportUnsupported);
}

// ---------------------------------------------------------------- reduction of bitmaps at hand

HGLOBAL MakeDib(LONG w, LONG h, WORD bits) {
  IMAGEDESC img;
  if (ALLOCIMAGE(&img, w, h, bits) != IMG_OK) return nullptr;
  for (DWORD i = 0; i < img.cbRow * static_cast<DWORD>(h); ++i) img.pRows[i] = static_cast<BYTE>(i * 37);
  HGLOBAL g = GlobalHandle(img.pHeader);
  GlobalUnlock(g);
  return g;
}

// A bitmap that cannot be made into a picture tells its cause: memory, or
// a bitmap that does not describe a picture the import can hold.
TEST_F(PicFile, APictureAnnotationsFailureGivesTheImportsMessageForItsCause) {
  om.colorDepth = 8;
  struct Case {
    const char* what;
    std::function<void(BITMAPINFOHEADER&)> spoil;
    DWORD band;
    bool memory;
    UINT message;
  };
  // The first three cases spoil the header only after the block was allocated, so header and block
  // size disagree. The fourth leaves the bitmap sound: its 30-pixel rows are padded to 32 bytes,
  // and the limit lies one byte below two of them.
  const std::vector<Case> cases = {
      {"a depth no bitmap has", [](BITMAPINFOHEADER& h) { h.biBitCount = 3; }, 32 * 1024, false, kIdsImportUnsupported},
      {"a width past the block", [](BITMAPINFOHEADER& h) { h.biWidth = 40000; }, 32 * 1024, false, kIdsImportUnsupported},
      {"no rows", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }, 32 * 1024, false, kIdsImportUnsupported},
      {"bands of less than two rows", [](BITMAPINFOHEADER&) {}, 1064 + 2 * 32 - 1, false, kIdsImportNoMemory},
      {"no global memory", [](BITMAPINFOHEADER&) {}, 32 * 1024, true, kIdsImportNoMemory},
  };
  for (const Case& c : cases) {
    HGLOBAL dib = MakeDib(30, 20, 8);
    ASSERT_NE(dib, nullptr);
    {
      CGlobalLock lock(dib);
      c.spoil(*static_cast<BITMAPINFOHEADER*>(lock.GetData()));
    }
    const std::uint64_t limit = kernel::GlobalMemoryLimit();
    // With the limit at what is already in use, any further allocation fails.
    if (c.memory) kernel::SetGlobalMemoryLimit(kernel::GlobalMemoryInUse());
    CCGRAPHICANNOTATION* raw = nullptr;
    const int rc = CreatePictureAnnotation(dib, c.band, &raw);
    // The limit goes back before the checks, so a failed expectation cannot leave later tests
    // short of memory.
    kernel::SetGlobalMemoryLimit(limit);
    std::unique_ptr<CCGRAPHICANNOTATION> annot(raw);
    EXPECT_NE(rc, 0) << c.what;
    EXPECT_EQ(raw, nullptr) << c.what;
    EXPECT_EQ(PictureFailureMessage(rc), c.message) << c.what << ": code " << rc;
    // A failed call leaves the bitmap with its caller, and freeing it successfully proves that it
    // was not freed already.
    EXPECT_EQ(DibFree(dib), 0);
  }
}

TEST_F(PicFile, DibReduceColorsReplacesOnlyWhatIsDeeperThanTheDepth) {
  om.colorDepth = 8;
  HGLOBAL h = MakeDib(30, 20, 24);
  HGLOBAL before = h;
  // The handle is replaced through the pointer and the old block is freed, so a caller must not
  // keep the earlier value.
  DibReduceColors(&h, 24);
  ASSERT_NE(h, before);
  EXPECT_EQ(GlobalFlags(before), 0u) << "the block it reduced from is freed";
  {
    CGlobalLock lock(h);
    EXPECT_EQ(static_cast<const BITMAPINFOHEADER*>(lock.GetData())->biBitCount, 8);
  }
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  before = h;
  // At depth 8 an 8-bit bitmap needs no reduction, so the handle stays as it is.
  DibReduceColors(&h, 8);
  EXPECT_EQ(h, before);
  DibFree(h);

  // A 4-bit bitmap is copied first, then dithered at depth 4.
  om.colorDepth = 4;
  h = MakeDib(30, 20, 4);
  before = h;
  DibReduceColors(&h, 8);
  // The handle changes although the bitmap had only four bits: the result is held at eight bits
  // with 16 important colours, as for a 4-bit file.
  ASSERT_NE(h, before);
  {
    CGlobalLock lock(h);
    const auto* bi = static_cast<const BITMAPINFOHEADER*>(lock.GetData());
    EXPECT_EQ(bi->biBitCount, 8);
    EXPECT_EQ(bi->biClrImportant, 16u);
  }
  DibFree(h);
  // Depth 1: no reduction exists; the bitmap stays.
  om.colorDepth = 1;
  h = MakeDib(30, 20, 8);
  before = h;
  DibReduceColors(&h, 8);
  EXPECT_EQ(h, before);
  DibFree(h);
}

}  // namespace

namespace {

// A picture cut short by memory is no picture: at every point the global
// memory can run out, nothing is handed out; with enough, every band is.
TEST_F(PicFile, APictureAnnotationIsMadeWholeOrNotAtAll) {
  om.colorDepth = 8;
  // At 300 x 200 and 32 KB this gives the same two bands as the import test, so memory can run out
  // after the first has been made.
  HGLOBAL dib = MakeDib(300, 200, 8);
  ASSERT_NE(dib, nullptr);
  const std::uint64_t limit = kernel::GlobalMemoryLimit();
  const std::uint64_t base = kernel::GlobalMemoryInUse();
  int failures = 0;
  bool made = false;
  // Raises the allowance by 2 KB a round until the call succeeds. The bands need 32264 and 29864
  // bytes, so many rounds end before the first is complete and others between the two.
  for (std::uint64_t extra = 0; extra <= 256 * 1024 && !made; extra += 2048) {
    kernel::SetGlobalMemoryLimit(base + extra);
    // Starts as a value other than null, so the check after a failure shows that the call cleared
    // it.
    CCGRAPHICANNOTATION* raw = reinterpret_cast<CCGRAPHICANNOTATION*>(1);
    const int rc = CreatePictureAnnotation(dib, 32 * 1024, &raw);
    kernel::SetGlobalMemoryLimit(limit);
    std::unique_ptr<CCGRAPHICANNOTATION> annot(raw);
    if (rc != 0) {
      EXPECT_EQ(raw, nullptr) << "with " << extra << " bytes more";
      ++failures;
      continue;
    }
    made = true;
    ASSERT_NE(annot, nullptr);
    EXPECT_EQ(annot->Bands().size(), 2u);
    EXPECT_EQ(annot->NaturalSize().cy, 200);
  }
  EXPECT_TRUE(made);
  // Without this the test could pass on an early success and never have tried a partial picture.
  EXPECT_GT(failures, 2) << "the limit also fell between the bands";
  // The source bitmap still belongs to the test, after the failures as well as after the success.
  EXPECT_EQ(DibFree(dib), 0);
}

}  // namespace
