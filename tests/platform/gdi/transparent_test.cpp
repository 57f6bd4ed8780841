// The display driver's transparent blits: background mode NEWTRANSPARENT
// and the capability that announces it, switched by the display model.
#include <gtest/gtest.h>

#include "tests/platform/gdi/raster_fixture.h"

namespace {

using gditest::MemDC;

constexpr COLORREF kKey = RGB(0, 255, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A 4 x 1 source of red, key, red, key copied over a blue destination.
std::vector<COLORREF> CopyOverBlue(int mode, DWORD rop) {
  // Odd columns of the source hold the key colour. The destination starts in a third colour, so a
  // pixel left alone can be told from a copied one.
  MemDC src(4, 1, 24), dest(4, 1, 24);
  for (int x = 0; x < 4; ++x) {
    SetPixel(src.dc(), x, 0, x % 2 ? kKey : kRed);
    SetPixel(dest.dc(), x, 0, kBlue);
  }
  // The colour to leave out is the background colour of the destination DC, not of the source.
  SetBkColor(dest.dc(), kKey);
  // SetBkMode returns the mode it replaces, and 0 when it refuses the new one.
  EXPECT_NE(SetBkMode(dest.dc(), mode), 0);
  EXPECT_EQ(GetBkMode(dest.dc()), mode);
  EXPECT_TRUE(BitBlt(dest.dc(), 0, 0, 4, 1, src.dc(), 0, 0, rop));
  std::vector<COLORREF> out;
  for (int x = 0; x < 4; ++x) out.push_back(GetPixel(dest.dc(), x, 0));
  return out;
}

TEST(NewTransparent, ACopyLeavesTheDestinationWhereTheSourceHasTheBackgroundColour) {
  MemDC dc(1, 1, 24);
  EXPECT_EQ(GetDeviceCaps(dc.dc(), CAPS1), C1_TRANSPARENT);
  EXPECT_EQ(CopyOverBlue(NEWTRANSPARENT, SRCCOPY), (std::vector<COLORREF>{kRed, kBlue, kRed, kBlue}));
  EXPECT_EQ(CopyOverBlue(OPAQUE, SRCCOPY), (std::vector<COLORREF>{kRed, kKey, kRed, kKey}));
  EXPECT_EQ(CopyOverBlue(TRANSPARENT, SRCCOPY), (std::vector<COLORREF>{kRed, kKey, kRed, kKey}))
      << "the old transparent mode is for text, hatches and pen gaps";
  EXPECT_EQ(SetBkMode(dc.dc(), 4), 0) << "no mode above NEWTRANSPARENT";
}

TEST(NewTransparent, ADisplayWithoutTheCapabilityCopiesEveryPixel) {
  kernel::DisplayModel m;
  m.transparentBlt = false;
  // Stays in force to the end of the test, so the DCs made inside CopyOverBlue see this model too.
  gditest::DisplayModelScope scope(m);
  MemDC dc(1, 1, 24);
  EXPECT_EQ(GetDeviceCaps(dc.dc(), CAPS1), 0);
  // The mode is still accepted and read back, but the key pixels at 1 and 3 are copied like the
  // others.
  EXPECT_EQ(CopyOverBlue(NEWTRANSPARENT, SRCCOPY), (std::vector<COLORREF>{kRed, kKey, kRed, kKey}));
}

}  // namespace
