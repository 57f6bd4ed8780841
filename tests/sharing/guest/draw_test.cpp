// Blits, brushes, the pen, lines, polygons, pixels, filled rectangles and
// scan lines, drawn into the off-screen copy and the viewer window.
#include <gtest/gtest.h>

#include "platform/gdi/wingdi.h"
#include "platform/user/input.h"
#include "sharing/guest/draw.h"
#include "tests/sharing/guest/guestrig.h"
#include "tools/sharestream/replay.h"

using namespace guesttest;
using namespace sharestream;

namespace {

// Sends drawing commands to a replay viewer and reads single pixels of the off-screen copy to see
// where the drawing begins and ends. Brushes, pen and modes are state that later commands use, so
// within a packet they come before the shapes drawn with them. Refused commands must leave the
// copy unchanged and still be consumed whole, except where a bad count ends the packet. An empty
// rectangle with -1 at left and right means no clipping.
const RECT kNoClip{-1, 0, -1, 0};

COLORREF Off(int x, int y) { return GetPixel(guest::View().hOffscreenDC, x, y); }

// Puts a beep behind the command in the same packet. The beep is read only if the command took
// exactly its own length, and the log is cleared so that earlier beeps do not count.
bool ConsumedWhole(ReplayViewer& viewer, const Bytes& command) {
  user::ClearBeepLog();
  viewer.Feed(Plain(Join({command, Beep(0x30)})));
  return user::BeepLog().size() == 1;
}

TEST(GuestDrawing, Rop2sBecomeTheirRop3s) {
  EXPECT_EQ(guest::Rop2ToRop3(R2_XORPEN), PATINVERT);
  EXPECT_EQ(guest::Rop2ToRop3(R2_COPYPEN), PATCOPY);
  EXPECT_EQ(guest::Rop2ToRop3(R2_BLACK), BLACKNESS);
  EXPECT_EQ(guest::Rop2ToRop3(R2_WHITE), WHITENESS);
  EXPECT_EQ(guest::Rop2ToRop3(R2_NOT), DSTINVERT);
  // Valid ROP2 codes run from 1 to 16; the values on either side fall back to PATCOPY.
  EXPECT_EQ(guest::Rop2ToRop3(0), PATCOPY);
  EXPECT_EQ(guest::Rop2ToRop3(17), PATCOPY);
  EXPECT_TRUE(guest::RopIgnoresDestination(SRCCOPY));
  EXPECT_TRUE(guest::RopIgnoresDestination(PATCOPY));
  EXPECT_FALSE(guest::RopIgnoresDestination(SRCINVERT));
  EXPECT_FALSE(guest::RopIgnoresDestination(DSTINVERT));
}

TEST(GuestDrawing, ScanSegmentsWithABrushAndXorAreOnePixelHigh) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(HostDimensions(200, 100, 0x18)));
    viewer.Feed(Plain(Join({FillRectangle(RECT{0, 0, 200, 100}, RGB(255, 255, 255)), Brush(1, BS_SOLID, RGB(255, 0, 0), 0),
                            BeginScan(1), Modes(OPAQUE, R2_XORPEN, RGB(255, 255, 255), 0),
                            ScanLines(5, kNoClip, {{10, 20}}), NextScanOne(30, 40)})));
    // XOR of the red brush with white gives cyan: 255 ^ 255 is 0 and 0 ^ 255 is 255. The segment
    // from 10 to 20 excludes its end, so 19 is drawn and 20 is not.
    EXPECT_EQ(Off(10, 5), RGB(0, 255, 255));
    EXPECT_EQ(Off(19, 5), RGB(0, 255, 255));
    EXPECT_EQ(Off(20, 5), RGB(255, 255, 255));
    EXPECT_EQ(Off(15, 4), RGB(255, 255, 255));
    EXPECT_EQ(Off(15, 6), RGB(255, 255, 255));
    EXPECT_EQ(Off(35, 6), RGB(0, 255, 255));  // the next line, y + 1
    EXPECT_EQ(Off(35, 5), RGB(255, 255, 255));
  });
}

TEST(GuestDrawing, BlitsAndTheirShortForms) {
  AsViewer([] {
    ReplayViewer viewer(600, 100);
    viewer.Feed(Plain(HostDimensions(600, 100, 0x18)));
    SetPixel(guest::View().hOffscreenDC, 454, 0, RGB(1, 2, 3));
    // 155's source x 200 and width 255 are unsigned bytes.
    ASSERT_TRUE(ConsumedWhole(viewer, BitBltShorter(0, 50, 200, 0, 255, 1, 255)));
    // The marked pixel at 454 is the last column of the source, 200 + 254, and so lands at 254.
    // Read as signed bytes, 200 would be -56 and 255 would be -1.
    EXPECT_EQ(Off(254, 50), RGB(1, 2, 3));
    // Source 253 draws nothing; 100-252 name no bitmap.
    Record().bracketIgnores.clear();
    // The source is the marked pixel, so a blit made by mistake would colour (0, 0).
    ASSERT_TRUE(ConsumedWhole(viewer, BitBltFull(0, 0, 454, 0, 1, 1, SRCCOPY, 0, 0, 253, 255)));
    ASSERT_TRUE(ConsumedWhole(viewer, BitBltFull(0, 0, 0, 0, 5, 5, SRCCOPY, 0, 0, 150, 255)));
    EXPECT_EQ(Off(0, 0), RGB(0, 0, 0));
    // Screen to screen within the copy: overlapping rectangles.
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT r{0, 0, 10, 10};
    FillRect(guest::View().hOffscreenDC, &r, red);
    DeleteObject(red);
    Record().bracketIgnores.clear();
    ASSERT_TRUE(ConsumedWhole(viewer, BitBltShort(5, 5, 0, 0, 10, 10, 255)));
    // The red square moves from 0-9 to 5-14. Its far corner is right only if the overlapped source
    // pixels were read before being overwritten.
    EXPECT_EQ(Off(14, 14), RGB(255, 0, 0));
    EXPECT_EQ(Off(15, 15), RGB(0, 0, 0));
    ASSERT_TRUE(ConsumedWhole(viewer, BitBltFull(100, 0, 0, 0, 10, 10, SRCINVERT, 0, 0, 255, 255)));
    EXPECT_EQ(Off(100, 0), RGB(255, 0, 0));
    // One entry for each of the two blits since the log was cleared: the plain copy ignores the
    // destination, SRCINVERT needs it.
    EXPECT_EQ(Record().bracketIgnores, (std::vector<bool>{true, false}));
  });
}

TEST(GuestDrawing, PatternBrushOriginAndSlotChecks) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(HostDimensions(200, 100, 0x18)));
    Bytes bits(16, 0);
    bits[0] = 0x80;  // pixel (0, 0) of an 8 x 8 mono pattern
    // The origin byte 0x35 holds x 5 in its low half and y 3 in its high half, which moves the
    // pattern's single set pixel from (0, 0) to (5, 3).
    viewer.Feed(Plain(Join({CacheBitmap(3, 8, 8, 2, 1, 1, bits), BrushWithOrigin(2, BS_PATTERN, 0, 3, 0x35),
                            PatBltShort(0, 0, 8, 8, 2)})));
    int lit = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) lit += Off(x, y) == RGB(255, 255, 255);
    EXPECT_EQ(lit, 1);
    EXPECT_EQ(Off(5, 3), RGB(255, 255, 255));
    // Slot 15, a pattern naming bitmap 100, a DIB pattern naming DIB 50: no
    // brush; drawing with them leaves the copy as it was.
    for (const Bytes& bad : {Brush(15, BS_SOLID, RGB(0, 255, 0), 0), Brush(4, BS_PATTERN, 0, 100),
                             Brush(5, BS_DIBPATTERN, 0, 50)})
      ASSERT_TRUE(ConsumedWhole(viewer, bad));
    for (int id : {4, 5}) {
      EXPECT_EQ(guest::Drawing().brt[id].handle, nullptr);
      ASSERT_TRUE(ConsumedWhole(viewer, PatBlt(20, 20, 5, 5, static_cast<BYTE>(id))));
    }
    EXPECT_TRUE(Has(Record().status, "Tried to select a brush that doesn't exist: 4"));
  });
}

TEST(GuestDrawing, LinesPolygonsPixelsAndFillsWithPaletteIndexColours) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(HostDimensions(200, 100, 0x18)));
    viewer.Feed(Plain(Join({Pen(PS_SOLID, RGB(255, 0, 0)), Modes(TRANSPARENT, R2_COPYPEN, 0, 0),
                            Polyline(kNoClip, {{0, 10}, {50, 10}}),
                            // Palette-index entry 5 without a palette: the static colour 5.
                            FillRectangle(RECT{60, 0, 70, 10}, PALETTEINDEX(5)), Pixel(80, 5, PALETTEINDEX(300)),
                            Pixel(81, 5, RGB(0, 0, 255)), Brush(0, BS_SOLID, RGB(0, 255, 0), 0),
                            PolygonFill(147, 0, RECT{100, 0, 120, 20}, {{100, 0}, {130, 0}, {130, 30}, {100, 30}})})));
    // The checks follow the packet's order. The polygon reaches x 130 but its clip ends at 120, so
    // 110 is filled and 125 stays black.
    EXPECT_EQ(Off(25, 10), RGB(255, 0, 0));
    EXPECT_EQ(Off(65, 5), RGB(128, 0, 128));
    EXPECT_EQ(Off(80, 5), RGB(0, 0, 0));
    EXPECT_EQ(Off(81, 5), RGB(0, 0, 255));
    EXPECT_EQ(Off(110, 10), RGB(0, 255, 0));
    EXPECT_EQ(Off(125, 10), RGB(0, 0, 0));  // outside the clip
    // A point count larger than the packet ends it before a point is read.
    Bytes cut = Polyline(kNoClip, {{0, 0}, {1, 1}});
    // Byte 9 belongs to the point count. With 0xFF there the command claims at least 255 points
    // while only two follow, so the beep is never reached.
    cut[9] = 0xFF;
    EXPECT_FALSE(ConsumedWhole(viewer, cut));
  });
}

}  // namespace
