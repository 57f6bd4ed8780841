/*
 * Checks a picture annotation made of stacked bands, each with its own blob, by building it from
 * solid-colour DIBs and then reading pixels, status codes and saved bytes. ThreeBands puts red,
 * green and blue on top of each other, so the colour at a point tells which band was drawn there.
 * Drawing goes either to the white Canvas bitmap, where exact positions matter, or to the test
 * window, for placeholders and repaints. Tests that need another colour depth, or no window,
 * change the shared om before the call they check.
 */
#include "notebook/model/gannotat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "notebook/model/convert.h"
#include "notebook/model/dibutil.h"
#include "notebook/res/strings.h"
#include "platform/afx/afxdc.h"
#include "platform/afx/afxgdi.h"
#include "platform/gdi/metafile.h"
#include "platform/imaging/imagekit.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/module.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/user/clipboard.h"
#include "tests/notebook/base/kitbytes.h"
#include "tests/notebook/model/modeltest.h"
#include "tests/notebook/model/pictest.h"

using namespace kitbytes;
using namespace modeltest;

namespace {

// A packed DIB of one colour (24 bits), unlocked.
HGLOBAL SolidDib(LONG w, LONG h, COLORREF c) {
  IMAGEDESC img;
  if (ALLOCIMAGE(&img, w, h, 24) != IMG_OK) return nullptr;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      // Rows are cbRow bytes apart, which can exceed 3 * w because DIB rows are padded to four
      // bytes. All rows are alike, so it does not matter whether they are stored top-down or
      // bottom-up.
      BYTE* p = img.pRows + y * img.cbRow + 3 * x;
      // A 24-bit DIB stores blue first, the reverse of the order in RGB().
      p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
    }
  // The image descriptor holds only pointers, so the handle is recovered from the header's address
  // before the lock is given up.
  HGLOBAL g = GlobalHandle(img.pHeader);
  GlobalUnlock(g);
  return g;
}

// The tests hand the result to AddBand and do not delete it; the band keeps it in a smart pointer.
CCCACHABLEBLOB* SolidBand(LONG w, LONG h, COLORREF c) { return DibToBlob(SolidDib(w, h, c)); }

// Each colour fills a different channel, so red and blue swapped on the way through a DIB would
// show up as the wrong band.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

class GraphicAnnotation : public pictest::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    // Set after the base SetUp so that the base cannot overwrite it.
    om.colorDepth = 24;
  }
  // Three bands of w by h, red, green and blue from the top.
  std::unique_ptr<CCGRAPHICANNOTATION> ThreeBands(LONG w, LONG h) {
    auto a = std::make_unique<CCGRAPHICANNOTATION>();
    a->SetPage(annottest::FakePage());
    const COLORREF colours[] = {kRed, kGreen, kBlue};
    // Band i starts at row i * h: with h = 100 the tops are 0, 100 and 200 and the picture is 300
    // high. AddBand is expected to return 1 for each band, so the result is not a running count.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(a->AddBand(SolidBand(w, h, colours[i]), static_cast<WORD>(w), static_cast<WORD>(h), 0,
                           static_cast<WORD>(i * h)),
                1);
    return a;
  }
  // A memory DC on a white 24-bit bitmap.
  struct Canvas {
    Canvas(HWND hwnd, int w, int h) : window(hwnd), mem(window) {
      // Made compatible with the window's DC, because a new memory DC holds a monochrome bitmap
      // and would yield another one.
      bitmap.CreateCompatibleBitmap(window, w, h);
      selected.emplace(mem, bitmap);
      // White stands for "nothing drawn here" in the tests, so the bitmap needs a known start.
      PatBlt(mem, 0, 0, w, h, WHITENESS);
    }
    COLORREF At(int x, int y) const { return GetPixel(mem, x, y); }
    CClientDC window;
    CMemDC mem;
    CBitmap bitmap;
    // Filled only once the bitmap exists. Being the last member it is destroyed first, while the
    // bitmap and the DC it refers to are still alive.
    std::optional<CSelectedObject> selected;
  };
};

TEST_F(GraphicAnnotation, BandsMakeTheNaturalSizeAndAStretchedPictureDrawsThroughTheMapping) {
  auto a = ThreeBands(640, 100);
  EXPECT_EQ(a->NaturalSize().cx, 640);
  EXPECT_EQ(a->NaturalSize().cy, 300);
  SIZE s{};
  EXPECT_EQ(a->GetSize(&s)->cy, 300);
  EXPECT_EQ(*a->GetBounds(), (RECT{0, 0, 640, 300}));
  // kAnyBlob matches as soon as there is one band, so the picture without bands below answers
  // false.
  EXPECT_TRUE(a->HoldsBlob(kAnyBlob));
  EXPECT_TRUE(a->HoldsBlob(a->Bands()[1]->blob.get()));
  EXPECT_FALSE(CCGRAPHICANNOTATION().HoldsBlob(kAnyBlob));

  // Both corners are inclusive: 329 - 10 + 1 = 320 and 154 - 5 + 1 = 150. At half size each band
  // takes 50 rows, which puts the colour changes at y = 55 and y = 105.
  a->SetBounds({10, 5}, {329, 154});  // 320 x 150
  Canvas c(hwnd, 400, 200);
  ASSERT_EQ(a->Draw(c.mem, nullptr), 0);
  EXPECT_EQ(c.At(10, 5), kRed);
  EXPECT_EQ(c.At(329, 54), kRed);
  EXPECT_EQ(c.At(10, 55), kGreen);
  EXPECT_EQ(c.At(200, 104), kGreen);
  EXPECT_EQ(c.At(10, 105), kBlue);
  EXPECT_EQ(c.At(329, 154), kBlue);
  // The next three points lie one pixel past the right, bottom and left edges, so a stretch that
  // is one pixel too large fails here.
  EXPECT_EQ(c.At(330, 100), RGB(255, 255, 255));
  EXPECT_EQ(c.At(10, 155), RGB(255, 255, 255));
  EXPECT_EQ(c.At(9, 5), RGB(255, 255, 255));
}

TEST_F(GraphicAnnotation, AClipThatMeetsOnlyTheMiddleBandDecodesOnlyIt) {
  auto a = ThreeBands(640, 100);
  Canvas c(hwnd, 640, 300);
  // Rows 120 to 179 lie wholly inside the middle band, which covers 100 to 199.
  const RECT clip{0, 120, 640, 180};
  ASSERT_EQ(a->Draw(c.mem, &clip), 0);
  // Still purged means that the band was not decoded for this draw.
  EXPECT_TRUE(a->Bands()[0]->picture->IsPurged());
  EXPECT_FALSE(a->Bands()[1]->picture->IsPurged());
  // Draw must give back its lock, while the decoded picture stays cached for the next draw.
  EXPECT_EQ(a->Bands()[1]->picture->GetLockCount(), 0);
  EXPECT_TRUE(a->Bands()[2]->picture->IsPurged());
  EXPECT_EQ(c.At(5, 150), kGreen);
  // Row 119 belongs to the green band but lies just above the clip.
  EXPECT_EQ(c.At(5, 119), RGB(255, 255, 255));
  // Removal from the page drops the cached picture, though the annotation itself lives on.
  a->OnRemove();
  EXPECT_TRUE(a->Bands()[1]->picture->IsPurged());
}

int BlackPixels(const std::vector<COLORREF>& px) {
  int n = 0;
  for (COLORREF c : px) n += c == RGB(0, 0, 0);
  return n;
}

TEST_F(GraphicAnnotation, MissingDataShowsTheTransferThenTheUnavailablePlaceholder) {
  auto a = std::make_unique<CCGRAPHICANNOTATION>();
  a->SetPage(annottest::FakePage());
  ASSERT_EQ(a->AddBand(SolidBand(150, 50, kRed), 150, 50, 0, 0), 1);
  // A blob whose size is known, 5000 bytes, but whose data has not arrived.
  auto* waiting = new CCCACHABLEBLOB(kPictureKindPlain, 5000, nullptr);
  ASSERT_EQ(a->AddBand(waiting, 150, 50, 0, 50), 1);
  // The source decides which placeholder missing data gets: 1 gives the transfer text, -1 further
  // down the unavailable one.
  a->SetBlobSource(1);
  HDC dc = GetDC(hwnd);
  EXPECT_EQ(a->Draw(dc, nullptr), 0);
  EXPECT_EQ(a->GetStatusShown(), kPictureStatusTransfer);
  const auto transfer = Snapshot();
  EXPECT_GT(BlackPixels(transfer), 500) << "hatched";
  EXPECT_NE(Pixel(5, 5), kRed) << "the whole picture is the placeholder";
  // The message is drawn: the picture differs from a plain hatch.
  a->SetBlobSource(-1);
  // Wipes the first placeholder, so that the second snapshot holds nothing left over from it.
  PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
  EXPECT_EQ(a->Draw(dc, nullptr), 0);
  EXPECT_EQ(a->GetStatusShown(), kPictureStatusUnavailable);
  EXPECT_NE(Snapshot(), transfer);
  EXPECT_TRUE(a->HasUnobtainableBlobs());
  // Compared with itself the times are equal, so the 3 comes from the data that cannot be had.
  EXPECT_EQ(a->CompareTimes(a.get(), nullptr), 3) << "the other version wins";
  ReleaseDC(hwnd, dc);

  // The placeholder texts are the string table's.
  auto text = [](UINT id) {
    for (const StringResource& r : MdStringTable())
      if (r.id == id) return std::string(r.text);
    // An id missing from the table gives an empty string, which fails the comparisons below.
    return std::string();
  };
  EXPECT_EQ(text(kIdsPictureTransfer), "Data transfer in progress");
  EXPECT_EQ(text(kIdsPictureUnavailable), "Data is unavailable");
  EXPECT_EQ(text(kIdsPictureDisplayFailed), "Data display failed");
  EXPECT_EQ(text(kIdsPictureNoMemory), "Not enough memory to display data");
}

// A band's size and place come from a file or a peer; one whose decoded
// picture is smaller than its record, or that leaves signed 16 bits, shows
// "Data display failed" and reads nothing past the picture.
TEST_F(GraphicAnnotation, BandsThatContradictTheirPictureShowTheDisplayFailure) {
  // The picture decodes to 150 x 50. The cases claim 100 rows, then 300 columns, then a bottom
  // edge of 32750 + 50 = 32800, past 32767, and last a width of 40000, which is past it too.
  struct Case {
    WORD w, h, x, y;
  } cases[] = {{150, 100, 0, 0}, {300, 50, 0, 0}, {150, 50, 0, 32750}, {40000, 50, 0, 0}};
  for (const Case& k : cases) {
    auto a = std::make_unique<CCGRAPHICANNOTATION>();
    a->SetPage(annottest::FakePage());
    // AddBand accepts the contradictory record; the check comes when the band is drawn.
    ASSERT_EQ(a->AddBand(SolidBand(150, 50, kRed), k.w, k.h, k.x, k.y), 1);
    a->SetBounds({0, 0}, {99, 59});
    HDC dc = GetDC(hwnd);
    // Draw reports 0 for a placeholder as well, so only the status tells the failure apart.
    EXPECT_EQ(a->Draw(dc, nullptr), 0) << k.w << "x" << k.h << " at " << k.x << "," << k.y;
    EXPECT_EQ(a->GetStatusShown(), kPictureStatusDisplayFailed);
    ReleaseDC(hwnd, dc);
  }
}

TEST_F(GraphicAnnotation, ABandThatCannotBeDecodedShowsTheMemoryPlaceholderOnce) {
  auto a = std::make_unique<CCGRAPHICANNOTATION>();
  a->SetPage(annottest::FakePage());
  const std::vector<BYTE> junk(64, 0x5A);
  // The block stays locked, since the blob is given the pointer and not the handle.
  auto* p = static_cast<BYTE*>(GlobalLock(GlobalAlloc(GHND, 64)));
  std::copy(junk.begin(), junk.end(), p);
  ASSERT_EQ(a->AddBand(new CCCACHABLEBLOB(kPictureKindPlain, 64, p), 40, 40, 0, 0), 1);
  HDC dc = GetDC(hwnd);
  EXPECT_EQ(a->Draw(dc, nullptr), 0);
  EXPECT_GT(BlackPixels(Snapshot()), 100);
  EXPECT_EQ(a->GetStatusShown(), 0) << "status 5 lives for one draw";
  ReleaseDC(hwnd, dc);
  // Without a window nothing is drawn.
  om.pageWindow = nullptr;
  EXPECT_EQ(a->Draw(dc, nullptr), -1);
}

TEST_F(GraphicAnnotation, ARestoredStretchedPictureKeepsItsBoundsOnBothMedia) {
  auto a = ThreeBands(64, 20);
  // Natural size is 64 x 60 and these bounds are 32 x 30, so a restore that fell back to the
  // natural size would be noticed.
  a->SetBounds({4, 8}, {35, 37});
  const RECT bounds = *a->GetBounds();
  auto viaStream = as<CCGRAPHICANNOTATION>(fromStream(streamBody(a.get())));
  const Bytes file = fileBytes(a.get());
  // The reader takes the file form from its fifth byte on.
  auto viaFile = as<CCGRAPHICANNOTATION>(fromFile(Bytes(file.begin() + 4, file.end())));
  for (auto* r : {viaStream.get(), viaFile.get()}) {
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r->GetBounds(), bounds);
    ASSERT_EQ(r->Bands().size(), 3u);
    // Band positions are saved in natural coordinates: the third band starts at 2 * 20 = 40
    // although the picture is shown at half size.
    EXPECT_EQ(r->Bands()[2]->y, 40);
    EXPECT_EQ(r->NaturalSize().cy, 60);
    EXPECT_TRUE(r->HasAllBlobData());
    EXPECT_EQ(r->GetTotalDataSize(), a->GetTotalDataSize());
  }
  // The copy shares the blobs' data and keeps the bounds.
  std::unique_ptr<CCGRAPHICANNOTATION> copy(static_cast<CCGRAPHICANNOTATION*>(a->copy()));
  EXPECT_EQ(*copy->GetBounds(), bounds);
  // The same data pointer under two different blob objects.
  EXPECT_EQ(copy->Bands()[1]->blob->GetBlob(), a->Bands()[1]->blob->GetBlob());
  EXPECT_NE(copy->Bands()[1]->blob.get(), a->Bands()[1]->blob.get());
}

// A picture without bands made at time 0x01020304: its golden forms, and
// the older file layout with the version after the annotation's part.
TEST_F(GraphicAnnotation, GoldenFormsAndTheOlderLayout) {
  std::unique_ptr<CCGRAPHICANNOTATION> a;
  {
    // The clock is fixed only while the annotation is built, which is when the creation time is
    // taken. It appears low byte first in both forms, as 04 03 02 01.
    ManualClock clock(0x01020304);
    a = std::make_unique<CCGRAPHICANNOTATION>();
  }
  const Bytes baseStream = {0x01, '@', 0x00, 0x00, ':', 0x0c, 0x80, '{', 0x04, 0x03, 0x02, 0x01, '}',
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const Bytes baseFile = {0x01, 0xFF, 0xFF, 0x00, 0x00, 0x0c, 0x80, 0x04, 0x03, 0x02, 0x01,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const Bytes stream = cat(cat({':', 0x05, 0x40, '{', 0x01}, baseStream), {0x00, 0x00, '}'});
  const Bytes file = cat(cat({0x05, 0x40, 0x01}, baseFile), {0x00, 0x00});
  const auto [s, f] = goldenOnBothMedia<CCGRAPHICANNOTATION>(a.get(), stream, file);
  ASSERT_TRUE(s && f);
  EXPECT_TRUE(s->Bands().empty());

  // One band: its fields follow the blob object.
  auto one = std::make_unique<CCGRAPHICANNOTATION>();
  ASSERT_EQ(one->AddBand(SolidBand(8, 4, kRed), 8, 4, 0, 0), 1);
  const Bytes body = fileBytes(one.get());
  // The tail begins with the width 8 and the height 4 as 16-bit values, low byte first; the rest
  // is zero for a band at (0, 0).
  const Bytes tail(body.end() - 16, body.end());
  EXPECT_EQ(tail, (Bytes{8, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // The old layout carries no creation time, so the loaded picture takes the time of loading, 77.
  ManualClock loading(77);
  FileVersionScope older(kOmFileVersionOld);
  Bytes oldBase(baseFile.begin(), baseFile.end());
  // Removes six bytes, the two before the time and the four of the time itself.
  oldBase.erase(oldBase.begin() + 5, oldBase.begin() + 11);  // no creation time
  // The 0x01 that stands before the annotation's part in the current layout follows it here.
  auto o = as<CCGRAPHICANNOTATION>(fromFile(cat(cat({0x05, 0x40}, oldBase), {0x01, 0x00, 0x00})));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetGraphicVersion(), 1);
  EXPECT_EQ(o->GetCreationTime()->seconds(), 77u);
  // Cut short: the file's end-of-file cause.
  EXPECT_EQ(fileCause([&] { fromFile(cat(cat({0x05, 0x40}, oldBase), {0x01, 0x02})); }), CFileException::endOfFile);
}

TEST_F(GraphicAnnotation, ClipboardFormatsRender) {
  om.colorDepth = 8;
  auto a = ThreeBands(64, 20);
  EXPECT_NE(a->RenderClipboardFormat(nullptr, CF_PALETTE), nullptr);
  EXPECT_NE(a->RenderClipboardFormat(nullptr, CF_BITMAP), nullptr);
  EXPECT_NE(a->RenderClipboardFormat(nullptr, CF_METAFILEPICT), nullptr);
  // CF_DIB is not among the formats the picture renders.
  EXPECT_EQ(a->RenderClipboardFormat(nullptr, CF_DIB), nullptr);

  DWORD cb = 0;
  CPalette palette;
  // Attaching hands the palette to the CPalette, which deletes it at the end of the test.
  ASSERT_TRUE(palette.Attach(static_cast<HGDIOBJ>(a->RenderClipboardFormat(&cb, CF_PALETTE))));
  PALETTEENTRY entry{};
  EXPECT_GE(GetPaletteEntries(palette, 0, 1, &entry), 1u);
  EXPECT_TRUE(a->Bands()[0]->picture->IsPurged()) << "decoded for the palette, then discarded";

  CBitmap bitmap;
  ASSERT_TRUE(bitmap.Attach(static_cast<HGDIOBJ>(a->RenderClipboardFormat(&cb, CF_BITMAP))));
  // The size reported for a bitmap is that of the picture's own data, not of the rendered pixels.
  EXPECT_EQ(cb, a->GetTotalDataSize());
  BITMAP bm{};
  ASSERT_NE(GetObject(bitmap, sizeof bm, &bm), 0);
  EXPECT_EQ(bm.bmWidth, 64);
  EXPECT_EQ(bm.bmHeight, 60);
  {
    // The inner scope deselects the bitmap before the test goes on.
    CMemDC mem(nullptr);
    CSelectedObject selected(mem, bitmap);
    EXPECT_EQ(GetPixel(mem, 3, 3), kRed);
    // Row 45 falls in the third band, rows 40 to 59.
    EXPECT_EQ(GetPixel(mem, 3, 45), kBlue);
  }

  HGLOBAL h = a->RenderClipboardFormat(&cb, CF_METAFILEPICT);
  ASSERT_NE(h, nullptr);
  auto* pict = static_cast<METAFILEPICT*>(GlobalLock(h));
  EXPECT_TRUE(annottest::IsClipboardPicture(pict, cb, 64, 60, hwnd));
  const std::string wmf = (dir / "picture.wmf").string();
  HMETAFILE onDisk = CopyMetaFile(pict->hMF, wmf.c_str());
  ASSERT_NE(onDisk, nullptr);
  // Deleting the handle of a metafile on disk leaves the file in place, and wmf2svg reads it
  // below.
  DeleteMetaFile(onDisk);
  // The metafile is a separate object that freeing the memory block would not release, so it goes
  // first, while the block is still locked.
  DeleteMetaFile(pict->hMF);
  GlobalUnlock(h);
  GlobalFree(h);
  const std::string svg = wmf + ".svg";
  ASSERT_TRUE(mdtest::RunTool("wmf2svg -o '" + svg + "' '" + wmf + "'"));
  std::ifstream in(svg);
  const std::string out{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(out.find("<svg"), std::string::npos);
  EXPECT_NE(out.find("image"), std::string::npos) << "the bands are pictures in it";
}

TEST_F(GraphicAnnotation, MovesRememberTheVacatedAreaUntilTheCacheIsInvalidated) {
  auto a = ThreeBands(40, 10);
  a->MoveTo({50, 60});
  // The natural bounds, 40 x 30 at the origin, which the picture covered before the move.
  EXPECT_EQ(a->GetVacatedArea(), (RECT{0, 0, 40, 30}));
  EXPECT_EQ(a->GetBounds()->left, 50);
  HDC dc = GetDC(hwnd);
  EXPECT_EQ(a->Redraw(dc, nullptr, 0, nullptr), 0);
  ASSERT_FALSE(om.repainted.empty());
  // Redraw has the old place repainted and then forgets it, so a second Redraw would not ask
  // again.
  EXPECT_EQ(om.repainted.back(), (RECT{0, 0, 40, 30}));
  EXPECT_TRUE(annrect::IsEmpty(a->GetVacatedArea()));
  // Five pixels inside the new corner (50, 60), within the red band's ten rows.
  EXPECT_EQ(Pixel(55, 65), kRed);
  ReleaseDC(hwnd, dc);
  EXPECT_EQ(a->Select(0), 0);
  ASSERT_NE(a->GetTracker(), nullptr);
}

TEST_F(GraphicAnnotation, RenewingBlobIdsOfAPictureIsAnInternalError) {
  CCGRAPHICANNOTATION empty;
  // Without bands there is nothing to renew, and the call passes quietly.
  empty.RenewBlobIds(nullptr);
  auto a = ThreeBands(4, 4);
  EXPECT_THROW(a->RenewBlobIds(nullptr), AppFatalErrorException);
}

}  // namespace
