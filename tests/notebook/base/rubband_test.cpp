/*
 * Tracks bands on a white bitmap and counts the pixels that are no longer white. Drawing inverts,
 * so drawing the same outline again removes it, and a count of 0 after End shows that nothing was
 * left behind. Expected counts come from the border of the rectangle, with the four corners
 * counted once.
 */
#include "notebook/base/rubband.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/user/user.h"

namespace {

// A white 64 x 64 surface and a count of the pixels that are not white.
class Surface {
 public:
  Surface() {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    // Made from the screen's context: a new memory context holds a monochrome bitmap, and a bitmap
    // compatible with it would be monochrome too.
    bmp = CreateCompatibleBitmap(screen, 64, 64);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bmp);
    PatBlt(dc, 0, 0, 64, 64, WHITENESS);
  }
  ~Surface() {
    // The bitmap must be deselected before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  int Dark() const {
    int n = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) n += GetPixel(dc, x, y) != RGB(255, 255, 255);
    return n;
  }
  bool DarkAt(int x, int y) const { return GetPixel(dc, x, y) != RGB(255, 255, 255); }

  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
};

TEST(RubberBand, StretchesFromTheAnchorAndNormalisesAtTheEnd) {
  Surface s;
  CRubberBand band;
  EXPECT_EQ(band.GetMode(), 1);
  EXPECT_FALSE(band.Track(s.dc, {5, 5}));
  EXPECT_FALSE(band.End(s.dc));
  EXPECT_TRUE(band.Begin(s.dc, {40, 40}));
  EXPECT_EQ(s.Dark(), 0) << "an empty rectangle inverts nothing";
  EXPECT_FALSE(band.Begin(s.dc, {1, 1})) << "already tracking";
  EXPECT_TRUE(band.Track(s.dc, {20, 30}));  // up and left of the anchor
  EXPECT_EQ(band.GetRect(), (RECT{40, 40, 20, 30})) << "stored unnormalised";
  // 20 wide and 10 high: 40 + 20 - 4 = 56 pixels. Right and bottom are exclusive, so (39, 39) is
  // dark and (40, 40) is not.
  EXPECT_EQ(s.Dark(), 2 * 20 + 2 * 10 - 4);
  EXPECT_TRUE(s.DarkAt(20, 30));
  EXPECT_TRUE(s.DarkAt(39, 39));
  EXPECT_FALSE(s.DarkAt(40, 40));
  EXPECT_TRUE(band.End(s.dc));
  EXPECT_EQ(band.GetRect(), (RECT{20, 30, 40, 40}));
  EXPECT_TRUE(band.IsFinished());
  EXPECT_EQ(s.Dark(), 0);
}

TEST(RubberBand, MovesAFixedRectangleChangingOnlyWhatDiffers) {
  Surface s;
  CRubberBand band(CRubberBand::kModeMove, 0);
  const RECT r{0, 0, 10, 8};
  band.SetRect(&r);
  // The rectangle is moved so that its top left corner lies on the starting point.
  ASSERT_TRUE(band.Begin(s.dc, {5, 5}));
  EXPECT_EQ(band.GetRect(), (RECT{5, 5, 15, 13}));
  const int outline = s.Dark();
  EXPECT_EQ(outline, 2 * 10 + 2 * 8 - 4);
  // One pixel to the right: column 5 turns white again and column 15 dark, so the count stays 32.
  EXPECT_TRUE(band.Track(s.dc, {6, 5}));
  EXPECT_EQ(s.Dark(), outline);
  EXPECT_TRUE(s.DarkAt(15, 8));
  EXPECT_FALSE(s.DarkAt(5, 8));
  EXPECT_TRUE(band.End(s.dc));
  EXPECT_EQ(s.Dark(), 0);
}

TEST(RubberBand, SmallRectanglesInvertSolid) {
  Surface s;
  CRubberBand band;
  ASSERT_TRUE(band.Begin(s.dc, {10, 10}));
  band.Track(s.dc, {12, 20});  // 2 wide
  EXPECT_EQ(s.Dark(), 2 * 10);
  band.Track(s.dc, {13, 20});  // 3 wide: a frame, hollow of 1 x 8
  // 30 pixels in all less the 8 inside leaves 22.
  EXPECT_EQ(s.Dark(), 3 * 10 - 8);
  band.End(s.dc);
  EXPECT_EQ(s.Dark(), 0);
  // Returns the mode that was in force before.
  EXPECT_EQ(band.SetMode(2), 1);
}

}  // namespace
