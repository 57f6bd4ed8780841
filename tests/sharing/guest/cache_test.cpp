// The bitmap and DIB caches: bitmaps and DIBs received whole and in pieces,
// the range checks on every slot and size, and DIB pictures drawn against
// ImageMagick's own reading of the same files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/gmem.h"
#include "platform/user/input.h"
#include "sharing/guest/cache.h"
#include "tests/common/tempdir.h"
#include "tests/sharing/guest/bmpfile.h"
#include "tests/sharing/guest/guestrig.h"
#include "tools/sharestream/replay.h"

using namespace guesttest;
using namespace sharestream;

namespace {

// Feeds encoded share commands to a replay viewer and then inspects the guest's bitmap and DIB
// slots, its status texts and its off-screen picture. Each viewer gets the host dimensions first,
// and only then the commands under test. A refused command must still be consumed by its exact
// length, or the commands behind it in the packet would be misread; ConsumedWhole checks this with
// a trailing beep. Large bitmaps and DIBs arrive as an opening command followed by pieces, so a
// refusal at the opening also decides what happens to the pieces.
const Bytes kDims = HostDimensions(200, 100, 0x18);
// An empty rectangle with -1 at left and right means that the drawing is not clipped.
const RECT kNoClip{-1, 0, -1, 0};

Bytes Beep30() { return Beep(0x30); }

// The low byte of i * 7 alone repeats every 256 bytes, so a piece stored 256 bytes off would go
// unnoticed. Mixing in i >> 8 stretches the repeat to 65536 bytes: with seed 1, byte 0 is 1 but
// byte 256 is 0.
Bytes Pattern(std::size_t n, int seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>((i * 7 + static_cast<std::size_t>(seed)) ^ (i >> 8));
  return b;
}

// Reads back the bytes the bitmap really holds, with its own row width rather than the sender's. A
// handle that GetObject rejects gives an empty result.
Bytes BitsOf(HBITMAP bitmap) {
  BITMAP bm;
  if (GetObject(bitmap, sizeof bm, &bm) == 0) return {};
  Bytes out(static_cast<std::size_t>(bm.bmWidthBytes) * static_cast<std::size_t>(bm.bmHeight) * bm.bmPlanes);
  GetBitmapBits(bitmap, static_cast<LONG>(out.size()), out.data());
  return out;
}

// Feeds one packet a command, then a beep: the beep is heard only when the
// command was consumed with its right length.
bool ConsumedWhole(ReplayViewer& viewer, const Bytes& command) {
  // Clearing first matters because the test is for exactly one beep; one left from an earlier
  // command would spoil the count.
  user::ClearBeepLog();
  viewer.Feed(Plain(Join({command, Beep30()})));
  return user::BeepLog().size() == 1;
}

TEST(GuestCaches, BitmapsAreCachedAndTheirFieldsChecked) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(kDims));
    const Bytes bits = Pattern(4 * 3, 1);
    // The arguments are slot, width, height, bytes a row, planes and bits a pixel, then the bits:
    // 3 rows of 4 bytes make the 12 sent.
    ASSERT_TRUE(ConsumedWhole(viewer, CacheBitmap(7, 16, 3, 4, 1, 1, bits)));
    const guest::BitmapSlot& s = guest::Cache().bt[7];
    ASSERT_NE(s.handle, nullptr);
    EXPECT_EQ(s.kind, guest::KIND_MONO);
    EXPECT_EQ(s.width, 16);
    EXPECT_EQ(s.height, 3);
    // Rows of 4 bytes for 16 pixels: the bitmap keeps the 2 each row holds.
    EXPECT_EQ(BitsOf(s.handle), (Bytes{bits[0], bits[1], bits[4], bits[5], bits[8], bits[9]}));

    // Refused but consumed: slot 100, a row shorter than its pixels, no height.
    for (const Bytes& bad : {CacheBitmap(100, 8, 1, 2, 1, 1, Bytes(2)), CacheBitmap(3, 17, 2, 2, 1, 1, Bytes(4)),
                             CacheBitmap(3, 8, 0, 2, 1, 8, {})}) {
      // 17 pixels of 1 bit need 3 bytes, so a row of 2 is too short.
      EXPECT_TRUE(ConsumedWhole(viewer, bad));
      EXPECT_EQ(guest::Cache().bt[3].handle, nullptr);
    }
    // Bits of 64 KB or more end the packet rather than being read short.
    EXPECT_FALSE(ConsumedWhole(viewer, CacheBitmap(3, 256, 256, 256, 1, 8, Bytes(0))));
    // 256 rows of 256 bytes are exactly 65536. The beep behind the command goes unheard, and no
    // half-made bitmap is left in the slot.
    EXPECT_EQ(guest::Cache().bt[3].handle, nullptr);

    EXPECT_TRUE(ConsumedWhole(viewer, RemoveBitmap(7)));
    EXPECT_EQ(guest::Cache().bt[7].handle, nullptr);
    EXPECT_TRUE(ConsumedWhole(viewer, RemoveBitmap(100)));
    EXPECT_TRUE(Has(Record().status, "ERROR: We were asked to free DDB index 100!"));
  });
}

TEST(GuestCaches, LargeBitmapsAreCollectedFromTheirPieces) {
  struct Case {
    const char* name;
    int height;        // 16 bytes a row, 8 bits deep
    int fill;
    std::size_t sent;  // bytes the host sends (more than the bitmap holds are dropped)
  };
  // 4095 rows of 16 bytes are 65520, and the 16 fill bytes bring that to 65536. 4200 rows are
  // 67200 bytes, beyond one 64 KB segment. 10 rows hold 160 bytes, so 340 of the 500 sent are
  // dropped.
  const Case cases[] = {
      {"exactly 65536 less the fill bytes", 4095, 16, 65520},
      {"across two segments", 4200, 16, 67200},
      {"extra bytes dropped", 10, 0, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsViewer([&] {
      ReplayViewer viewer(200, 100);
      viewer.Feed(Plain(kDims));
      const Bytes bits = Pattern(c.sent, 3);
      ASSERT_TRUE(ConsumedWhole(viewer, BigBitmap(12, 16, c.height, 16, 1, 8, c.fill)));
      // 67200 bytes go out as 30000, 30000 and 7200. Only the piece that reaches the end carries
      // the last-piece flag, and that one completes the bitmap.
      for (std::size_t at = 0; at < bits.size(); at += 30000) {
        const std::size_t n = std::min<std::size_t>(30000, bits.size() - at);
        const Bytes piece(bits.begin() + static_cast<std::ptrdiff_t>(at),
                          bits.begin() + static_cast<std::ptrdiff_t>(at + n));
        ASSERT_TRUE(ConsumedWhole(viewer, BigBitmapBits(at + n == bits.size(), piece)));
      }
      const guest::BitmapSlot& s = guest::Cache().bt[12];
      ASSERT_NE(s.handle, nullptr);
      EXPECT_EQ(s.kind, guest::KIND_PLAIN);
      const std::size_t size = 16 * static_cast<std::size_t>(c.height);
      const Bytes want(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(std::min(size, bits.size())));
      EXPECT_EQ(BitsOf(s.handle), want);
    });
  }
  // Pieces without an open transfer are consumed and make nothing.
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(kDims));
    EXPECT_TRUE(ConsumedWhole(viewer, BigBitmapBits(true, Bytes(300, 1))));
    // Slot 100 is refused, so this command opens no transfer and the 64 bytes that follow, though
    // the right amount for 4 rows of 16, have nowhere to go.
    EXPECT_TRUE(ConsumedWhole(viewer, BigBitmap(100, 16, 4, 16, 1, 8, 0)));
    EXPECT_TRUE(ConsumedWhole(viewer, BigBitmapBits(true, Bytes(64, 1))));
    for (const guest::BitmapSlot& s : guest::Cache().bt) EXPECT_EQ(s.handle, nullptr);
  });
}

struct DibCase {
  const char* name;
  int width, height, bits, compression, colorsUsed;
  std::size_t sent;  // bytes of bits sent
  bool kept;
};

TEST(GuestCaches, DibsAreCheckedAndTheirPiecesConsumedWhateverHappens) {
  // 100 x 250 at 8 bits needs 25000 bytes, so 24900 is one row short. A depth of 4 bits allows 16
  // colours, which makes 17 one too many. A colour count of 0 leaves the table size to the depth.
  const DibCase cases[] = {
      {"25000 bytes in three pieces", 100, 250, 8, BI_RGB, 0, 25000, true},
      {"2 bits a pixel", 16, 16, 2, BI_RGB, 0, 64, false},
      {"more colours than the depth has", 16, 16, 4, BI_RGB, 17, 128, false},
      {"bits short of the rows", 100, 250, 8, BI_RGB, 0, 24900, false},
      {"slot 50", 16, 16, 8, BI_RGB, 0, 256, false},
      {"RLE8 on 4 bits", 16, 16, 4, BI_RLE8, 0, 40, false},
      {"no height", 16, 0, 8, BI_RGB, 0, 0, false},
      {"too many pixels", 8192, 8192, 1, BI_RGB, 0, 0, false},
  };
  for (const DibCase& c : cases) {
    SCOPED_TRACE(c.name);
    AsViewer([&] {
      ReplayViewer viewer(200, 100);
      viewer.Feed(Plain(kDims));
      // The slot is picked by the case's name, so renaming "slot 50" would send that DIB to slot
      // 9, where it would be kept. Below, s stays null for a slot outside the table, so the table
      // is not indexed there.
      const int slot = std::string(c.name) == "slot 50" ? 50 : 9;
      const Bytes bits = Pattern(c.sent, 5);
      const auto commands = DibCommands(slot, c.width, c.height, c.bits, c.compression, c.colorsUsed, bits);
      for (const Bytes& command : commands) ASSERT_TRUE(ConsumedWhole(viewer, command));
      const guest::DibSlot* s = slot < guest::DIB_SLOTS ? &guest::Cache().dt[slot] : nullptr;
      EXPECT_EQ(s != nullptr && s->block != nullptr, c.kept);
      if (c.kept) {
        // The bits travel in portions of 10240 bytes: 10240 with the header, 10240 more, then the
        // remaining 4520 behind a single command byte.
        EXPECT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands.back().size(), 1u + 4520u);
        const auto* p = static_cast<const BYTE*>(GlobalLock(s->block));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::memcmp(p + s->bitsOffset, bits.data(), bits.size()), 0);
        GlobalUnlock(s->block);
      }
    });
  }
}

TEST(GuestCaches, ADibWhoseImageSizeWouldWrapItsBlockIsRefused) {
  AsViewer([&] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(kDims));
    // 16 x 16 at 8 bits with 256 colours: the header, table and bits would
    // come to 2^32 + 9 bytes.
    const std::uint32_t imageSize = 0xFFFFFFFFu - 40 - 1024 - 1 + 10;
    // In 32 bits such a sum wraps round to a handful of bytes, far less than the 10240 that arrive
    // with this first command. The size must therefore be refused before a block is allocated and
    // filled.
    ASSERT_TRUE(ConsumedWhole(viewer, Dib(7, 16, 16, 8, BI_RGB, imageSize, 0, Pattern(10240, 1))));
    EXPECT_EQ(guest::Cache().dt[7].block, nullptr);
    EXPECT_TRUE(ConsumedWhole(viewer, DibBits(Pattern(10240, 2))));
    EXPECT_EQ(guest::Cache().dt[7].block, nullptr);
  });
}

TEST(GuestCaches, DibColoursGoOnlyIntoEntriesTheTableHas) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(kDims));
    for (const Bytes& command : DibCommands(4, 8, 1, 1, BI_RGB, 0, Bytes(4))) viewer.Feed(Plain(command));
    // Five colours for a two-entry table: two are set, all are consumed.
    const std::vector<RGBQUAD> colors = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {1, 1, 1, 0}, {2, 2, 2, 0}};
    ASSERT_TRUE(ConsumedWhole(viewer, DibColors(4, colors)));
    const guest::DibSlot& s = guest::Cache().dt[4];
    ASSERT_EQ(s.tableEntries, 2u);
    ASSERT_EQ(s.bitsOffset, 40u + 8u);
    // Copies one entry out of the locked block; the table starts right behind the 40-byte header.
    // An RGBQUAD is stored blue, green, red, so {4, 5, 6, 0} has a red of 6.
    auto entry = [&s](int i) {
      const auto* p = static_cast<const BYTE*>(GlobalLock(s.block));
      RGBQUAD q;
      std::memcpy(&q, p + 40 + 4 * i, sizeof q);
      GlobalUnlock(s.block);
      return q;
    };
    EXPECT_EQ(entry(1).rgbRed, 6);
    // Indexes into the 16-colour set (the host has no palette): 9 is red,
    // 16 lies outside the set and leaves its entry as it was.
    ASSERT_TRUE(ConsumedWhole(viewer, DibColorIndexes(4, {9, 16, 3})));
    // Index 9 went into entry 0 and 16 left entry 1 alone. The third index, 3, had no entry to go
    // to in a table of two.
    EXPECT_EQ(entry(0).rgbRed, 255);
    EXPECT_EQ(entry(0).rgbGreen, 0);
    EXPECT_EQ(entry(1).rgbRed, 6);
    ASSERT_TRUE(ConsumedWhole(viewer, DibDefaultColors(4, 2)));
    // Entry 0 was red and entry 1 had a blue of 4, so both checks show that the default colours
    // replaced them.
    EXPECT_EQ(entry(0).rgbRed, 0);
    EXPECT_EQ(entry(1).rgbBlue, 255);
    ASSERT_TRUE(ConsumedWhole(viewer, DibDefaultColors(4, 3)));
    EXPECT_TRUE(Has(Record().status, "Invalid color count 3 in using default colors"));
    // Slot 60 and an empty slot: reported, consumed whole.
    ASSERT_TRUE(ConsumedWhole(viewer, DibColorIndexes(60, {1, 2, 3})));
    EXPECT_TRUE(Has(Record().status, "Received colors for nonexistent bitmap 60"));
    ASSERT_TRUE(ConsumedWhole(viewer, DibColors(5, colors)));
    EXPECT_TRUE(Has(Record().status, "Received colors for nonexistent bitmap 5"));
    ASSERT_TRUE(ConsumedWhole(viewer, RemoveDib(4)));
    // s refers to the slot itself, so it shows the removal without being fetched again.
    EXPECT_EQ(s.block, nullptr);
    ASSERT_TRUE(ConsumedWhole(viewer, RemoveDib(50)));
    EXPECT_TRUE(Has(Record().status, "ERROR: We were asked to free DIB index 50!"));
  });
}

// ---------------------------------------------------------------- pictures

class GuestDibPictures : public PictureFolderTest {
 protected:
  GuestDibPictures() : PictureFolderTest("guestdib") {}
};

TEST_F(GuestDibPictures, DibsDrawAsImageMagickReadsTheFile) {
  const std::string src = MakeSample();
  struct Case {
    const char* name;
    const char* args;
    int bits;
    DWORD compression;
  };
  const Case cases[] = {
      {"p1", "-monochrome -type Palette -compress None", 1, BI_RGB},
      {"p4", "-colors 16 -type Palette -compress None", 4, BI_RGB},
      {"p8", "-colors 200 -type Palette -compress None", 8, BI_RGB},
      {"p24", "-type TrueColor -compress None", 24, BI_RGB},
      {"r8", "-colors 200 -type Palette -compress RLE", 8, BI_RLE8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bmp = Path(std::string(c.name) + ".bmp");
    ASSERT_TRUE(Run("convert " + src + " " + c.args + " BMP3:" + bmp));
    BmpFile f;
    ASSERT_TRUE(ReadBmp(bmp, &f));
    // Makes sure that convert really wrote the depth and compression asked for; otherwise the case
    // would test another format than its name says.
    ASSERT_EQ(f.header.biBitCount, c.bits);
    ASSERT_EQ(f.header.biCompression, c.compression);
    // The wanted picture is read back from the BMP, not taken from the sample, so colours lost in
    // the conversion do not count as differences.
    const std::string want = Path(std::string(c.name) + "-im.png");
    ASSERT_TRUE(Run("convert " + bmp + " " + want));
    AsViewer([&] {
      ReplayViewer viewer(200, 100);
      viewer.Feed(Plain(kDims));
      Bytes bits = f.bits;
      // ReadBmp takes everything to the end of the file, so uncompressed bits are cut to the image
      // size when the header gives one. RLE data is sent as it stands.
      if (c.compression == BI_RGB) bits.resize(f.header.biSizeImage ? f.header.biSizeImage : bits.size());
      for (const Bytes& command :
           DibCommands(2, f.header.biWidth, f.header.biHeight, c.bits, static_cast<int>(c.compression),
                       static_cast<int>(f.header.biClrUsed), bits))
        viewer.Feed(Plain(command));
      if (!f.colors.empty()) viewer.Feed(Plain(DibColors(2, f.colors)));
      Record().bracketAreas.clear();
      viewer.Feed(Plain(SetDibBits(2, 0, 11, 7, f.header.biHeight, kNoClip, RGB(255, 255, 255), 0)));
      ASSERT_FALSE(Record().bracketAreas.empty());
      // The recorded area is in window coordinates: the host's x of 11 less the origin of the
      // view.
      EXPECT_EQ(Record().bracketAreas.back().left, 11 - guest::View().viewOrigin.x);
      EXPECT_EQ(SampleDiffers(c.name, want), "0");
    });
  }
}

TEST(GuestCaches, SetDibBitsOutsideTheDibDrawsNothing) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(kDims));
    // A white 8 x 2 DIB of 24 bits: rows of 24 bytes.
    for (const Bytes& command : DibCommands(3, 8, 2, 24, BI_RGB, 0, Bytes(48, 0xFF))) viewer.Feed(Plain(command));
    // Two rows need all 48 bytes. Offset 1 leaves 47, offset 48 leaves none, and 0xFFFFFFF0 plus
    // 48 would wrap to 32 in 32 bits and look as if it fitted. The DIB is white and the copy
    // black, so a stray pixel would show.
    for (std::uint32_t offset : {1u, 48u, 0xFFFFFFF0u}) {
      EXPECT_TRUE(ConsumedWhole(viewer, SetDibBits(3, offset, 0, 0, 2, kNoClip, 0, 0)));
      EXPECT_EQ(GetPixel(guest::View().hOffscreenDC, 0, 0), RGB(0, 0, 0));
    }
    for (int slot : {guest::SOURCE_IGNORE, 49, 50}) EXPECT_TRUE(ConsumedWhole(viewer, SetDibBits(slot, 0, 0, 0, 2, kNoClip, 0, 0)));
    EXPECT_EQ(GetPixel(guest::View().hOffscreenDC, 0, 0), RGB(0, 0, 0));
    EXPECT_TRUE(ConsumedWhole(viewer, SetDibBits(3, 0, 0, 0, 2, RECT{0, 0, 4, 2}, 0, 0)));
    EXPECT_EQ(GetPixel(guest::View().hOffscreenDC, 3, 1), RGB(255, 255, 255));
    // Clipped: the right half stays black.
    EXPECT_EQ(GetPixel(guest::View().hOffscreenDC, 5, 1), RGB(0, 0, 0));
  });
}

}  // namespace
