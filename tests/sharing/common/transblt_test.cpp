// TRANSBLT: the driver's transparent mode and the mask method draw the same
// picture, which is the source with its transparent pixels left out.
#include <gtest/gtest.h>

#include <vector>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxgdi.h"
#include "platform/kernel/display.h"
#include "platform/kernel/task.h"
#include "sharing/common/both.h"

namespace {

constexpr COLORREF kKey = RGB(0, 255, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
// Leaves a margin round the blit: at scale 2 it covers x 5 to 20 and y 7 to 18, well within 40, so
// stray pixels on any side are caught.
constexpr int kDest = 40;
constexpr int kSrcW = 12, kSrcH = 9;
// The source rectangle inside the source bitmap, and where it lands.
constexpr int kXSrc = 2, kYSrc = 1, kCxSrc = 8, kCySrc = 6;
constexpr int kX = 5, kY = 7;

// The pattern mixes transparent and opaque pixels at each depth. At the source rectangle's corner
// (2, 1) the colour index is 7 % 7 = 0, the key, while the monochrome bitmap has 4 % 3 = 1, black.
COLORREF SourceColour(int depth, int x, int y) {
  if (depth == 1) return (x + 2 * y) % 3 == 0 ? kWhite : kBlack;
  // Colours an 8-bit bitmap's default colours hold exactly.
  static const COLORREF colours[] = {kKey, RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 255, 0),
                                     kKey, kBlack, kWhite};
  return colours[(x * 3 + y) % 7];
}

// A monochrome source has no key colour: its white pixels are the transparent ones, although the
// tests pass kKey at each depth.
bool Transparent(int depth, COLORREF c) { return depth == 1 ? c == kWhite : c == kKey; }

// The largest value is 39 * 6 = 234, which fits a byte, so each pixel has its own colour. Blue of
// 128 occurs in no source colour, so a pixel left alone can't pass for a drawn one.
COLORREF Background(int x, int y) {
  return RGB(static_cast<BYTE>(x * 6), static_cast<BYTE>(y * 6), 128);
}

using Picture = std::vector<COLORREF>;

// What the blit must give: the background, with the source's opaque pixels
// over the destination rectangle (each source pixel covering scale x scale).
Picture Expected(int depth, int scale) {
  Picture p;
  for (int y = 0; y < kDest; ++y)
    for (int x = 0; x < kDest; ++x) {
      COLORREF c = Background(x, y);
      const int dx = x - kX, dy = y - kY;
      // The signs are tested before the division, because -1 / 2 is 0 in C++ and would count a
      // pixel left of the rectangle as inside. At scale 2, dx = 3 reads source column 2 + 1 = 3.
      if (dx >= 0 && dy >= 0 && dx < kCxSrc * scale && dy < kCySrc * scale) {
        const COLORREF s = SourceColour(depth, kXSrc + dx / scale, kYSrc + dy / scale);
        if (!Transparent(depth, s)) c = s;
      }
      p.push_back(c);
    }
  return p;
}

// Draws with the display driver's transparency on or off, in a task of its
// own (TRANSBLT keeps what it learnt of the driver for the program's run).
Picture Draw(int depth, int scale, UINT flags, bool driver, BOOL* result) {
  Picture out;
  const kernel::DisplayModel saved = kernel::GetDisplayModel();
  kernel::DisplayModel model = saved;
  model.transparentBlt = driver;
  EXPECT_TRUE(kernel::SetDisplayModel(model));
  // A failed ASSERT leaves only this lambda, so the saved display model is still restored after
  // it.
  kernel::RunAsTask([&] {
    CMemDC dest(nullptr), src(nullptr);
    CBitmap destBits, srcBits;
    // The destination has 24 bits whatever the source's depth, so the colours read back can be
    // compared exactly.
    ASSERT_TRUE(destBits.Attach(CreateBitmap(kDest, kDest, 1, 24, nullptr)));
    ASSERT_TRUE(srcBits.Attach(CreateBitmap(kSrcW, kSrcH, 1, static_cast<UINT>(depth), nullptr)));
    // Declared after the device contexts and bitmaps, so these are destroyed before the objects
    // they refer to.
    CSelectedObject d(dest, destBits), s(src, srcBits);
    for (int y = 0; y < kDest; ++y)
      for (int x = 0; x < kDest; ++x) SetPixel(dest, x, y, Background(x, y));
    for (int y = 0; y < kSrcH; ++y)
      for (int x = 0; x < kSrcW; ++x) SetPixel(src, x, y, SourceColour(depth, x, y));
    // Makes sure the device context reports the capability as the model sets it; otherwise both
    // runs might take the same method and the comparison would prove little.
    EXPECT_EQ(GetDeviceCaps(dest, CAPS1) & C1_TRANSPARENT, driver ? C1_TRANSPARENT : 0);
    *result = TRANSBLT(dest, kX, kY, kCxSrc * scale, kCySrc * scale, src, kXSrc, kYSrc, kCxSrc,
                       kCySrc, flags, kKey);
    for (int y = 0; y < kDest; ++y)
      for (int x = 0; x < kDest; ++x) out.push_back(GetPixel(dest, x, y));
    // White and OPAQUE are what a new device context starts with, and nothing above changes them.
    EXPECT_EQ(GetBkColor(src), kWhite) << "the source's colour is put back";
    EXPECT_EQ(GetBkMode(dest), OPAQUE) << "the destination's mode is put back";
  });
  EXPECT_TRUE(kernel::SetDisplayModel(saved));
  return out;
}

struct Case {
  int depth;
  int scale;
  UINT flags;
};

class TransBltTest : public ::testing::TestWithParam<Case> {};

TEST_P(TransBltTest, DriverAndMaskMethodsGiveTheExpectedPicture) {
  const Case c = GetParam();
  BOOL viaDriver = FALSE, viaMask = FALSE;
  const Picture driver = Draw(c.depth, c.scale, c.flags, true, &viaDriver);
  const Picture mask = Draw(c.depth, c.scale, c.flags, false, &viaMask);
  EXPECT_TRUE(viaDriver);
  EXPECT_TRUE(viaMask);
  const Picture want = Expected(c.depth, c.scale);
  ASSERT_EQ(driver.size(), want.size());
  // Both pictures are stored row by row, so index 285 = 7 * 40 + 5 is pixel (5, 7), the blit's
  // corner.
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(driver[i], want[i]) << "driver method, pixel " << i % kDest << "," << i / kDest;
    ASSERT_EQ(mask[i], want[i]) << "mask method, pixel " << i % kDest << "," << i / kDest;
  }
}

INSTANTIATE_TEST_SUITE_P(SourcesSizesAndFlags, TransBltTest,
                         ::testing::Values(Case{1, 1, 0}, Case{8, 1, 0}, Case{24, 1, 0},
                                           Case{1, 2, 0}, Case{8, 2, 0}, Case{24, 2, 0},
                                           Case{1, 1, TB_OFFSCREEN}, Case{8, 2, TB_OFFSCREEN},
                                           Case{24, 1, TB_OFFSCREEN}, Case{24, 2, TB_OFFSCREEN}),
                         [](const auto& info) {
                           const Case& c = info.param;
                           // The name is built from all three fields, as in depth8_x2_offscreen,
                           // because test names within a suite must differ.
                           return "depth" + std::to_string(c.depth) + "_x" +
                                  std::to_string(c.scale) +
                                  (c.flags & TB_OFFSCREEN ? "_offscreen" : "");
                         });

// With TB_MONOCHROME the white pixels are drawn and the black ones leave the background, the
// reverse of the transparent blit, where black is drawn and white left out.
TEST(TransBlt, AMonochromeSourceIsOredInByEitherMethod) {
  for (bool driver : {true, false}) {
    BOOL ok = FALSE;
    const Picture p = Draw(1, 1, TB_MONOCHROME, driver, &ok);
    EXPECT_TRUE(ok);
    for (int y = 0; y < kCySrc; ++y)
      for (int x = 0; x < kCxSrc; ++x) {
        const COLORREF bg = Background(kX + x, kY + y);
        const COLORREF want =
            SourceColour(1, kXSrc + x, kYSrc + y) == kWhite ? kWhite : bg;  // OR with white or black
        EXPECT_EQ(p[static_cast<std::size_t>((kY + y) * kDest + kX + x)], want) << x << "," << y;
      }
  }
}

TEST(TransBlt, EitherDcZeroAnswersFalse) {
  kernel::RunAsTask([] {
    CMemDC dc(nullptr);
    // Null is tried on each side alone and then on both, the last with TB_MONOCHROME so that this
    // mode is covered too.
    EXPECT_FALSE(TRANSBLT(nullptr, 0, 0, 4, 4, dc, 0, 0, 4, 4, 0, kKey));
    EXPECT_FALSE(TRANSBLT(dc, 0, 0, 4, 4, nullptr, 0, 0, 4, 4, 0, kKey));
    EXPECT_FALSE(TRANSBLT(nullptr, 0, 0, 4, 4, nullptr, 0, 0, 4, 4, TB_MONOCHROME, kKey));
  });
}

}  // namespace
