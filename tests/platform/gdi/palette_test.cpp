// Palettes on the 8-bit display model: realising into the system palette,
// palette-relative colours, animation and nearest-colour searches.
#include "tests/platform/gdi/raster_fixture.h"

namespace {

// The fixture tests install a 256-entry, 8-bit display model, open a screen DC on it and follow
// palettes from creation through selection and realisation to the slots and pixels they produce.
// MakePalette gives entry i the red value 100 + i, so a colour read back tells which entry it came
// from. A palette has to be selected and realised before its entries own slots, and is deselected
// before it is deleted. The last two tests skip the fixture and use the display model in force.
// Pal extends LOGPALETTE's single entry by fifteen, room for sixteen.
struct Pal {
  LOGPALETTE lp;
  PALETTEENTRY more[15];
};

// n must not exceed 16, the room in Pal. The caller owns the returned handle and deletes it.
HPALETTE MakePalette(int n, BYTE flags) {
  Pal p{};
  p.lp.palVersion = 0x300;
  p.lp.palNumEntries = static_cast<WORD>(n);
  PALETTEENTRY* e = p.lp.palPalEntry;
  for (int i = 0; i < n; ++i) e[i] = PALETTEENTRY{static_cast<BYTE>(100 + i), 7, 9, flags};
  return CreatePalette(&p.lp);
}

// model_ is declared before screen_ so that the DC is created under the palette model. On the way
// out the destructor body deletes the DC first, and model_ then restores the old model.
class PaletteDisplay : public ::testing::Test {
 protected:
  gditest::DisplayModelScope model_{gditest::PaletteDisplayModel()};
  HDC screen_ = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  ~PaletteDisplay() override { DeleteDC(screen_); }
};

TEST_F(PaletteDisplay, SystemPaletteHoldsTheStaticColours) {
  PALETTEENTRY sys[256];
  ASSERT_EQ(GetSystemPaletteEntries(screen_, 0, 256, sys), 256u);
  EXPECT_EQ(sys[7].peRed, 192);
  EXPECT_EQ(sys[8].peGreen, 220);
  EXPECT_EQ(sys[248].peRed, 128);
  EXPECT_EQ(sys[255].peBlue, 255);
  // Only slots 250 to 255 remain, so six of the ten requested are copied.
  EXPECT_EQ(GetSystemPaletteEntries(screen_, 250, 10, sys), 6u);
  EXPECT_EQ(GetSystemPaletteEntries(screen_, 0, 0, nullptr), 256u);
  BITMAP bm;
  HBITMAP h = CreateCompatibleBitmap(screen_, 2, 2);
  GetObject(h, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 8);
  DeleteObject(h);
}

TEST_F(PaletteDisplay, RealizeMapsEntriesIntoFreeSlots) {
  HPALETTE p = MakePalette(4, 0);
  HPALETTE old = SelectPalette(screen_, p, FALSE);
  EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(RealizePalette(screen_), 4u);
  PALETTEENTRY sys[256];
  GetSystemPaletteEntries(screen_, 0, 256, sys);
  // The ten lowest slots hold static colours, so entry i lands in slot 10 + i.
  EXPECT_EQ(sys[10].peRed, 100);
  EXPECT_EQ(sys[13].peRed, 103);
  // PALETTEINDEX and PALETTERGB draw with the realised slots.
  EXPECT_EQ(SetPixel(screen_, 0, 0, PALETTEINDEX(2)), RGB(102, 7, 9));
  EXPECT_EQ(gdi::FindDC(screen_)->surface->At(0, 0), 12u);
  // (101,8,8) matches no entry exactly; entry 1, (101,7,9), is the nearest and sits in slot 11.
  SetPixel(screen_, 1, 0, PALETTERGB(101, 8, 8));
  EXPECT_EQ(gdi::FindDC(screen_)->surface->At(1, 0), 11u);
  // A plain colour takes the nearest static colour.
  SetPixel(screen_, 2, 0, RGB(101, 7, 9));
  EXPECT_LT(gdi::FindDC(screen_)->surface->At(2, 0), 10u);
  EXPECT_EQ(RealizePalette(screen_), 0u);  // nothing changes the second time
  SelectPalette(screen_, old, TRUE);
  DeleteObject(p);
}

TEST_F(PaletteDisplay, AnimatePaletteChangesReservedEntriesOnScreen) {
  HPALETTE p = MakePalette(2, PC_RESERVED);
  SelectPalette(screen_, p, FALSE);
  RealizePalette(screen_);
  SetPixel(screen_, 5, 5, PALETTEINDEX(1));
  EXPECT_EQ(GetPixel(screen_, 5, 5), RGB(101, 7, 9));
  const PALETTEENTRY next{1, 2, 3, PC_RESERVED};
  AnimatePalette(p, 1, 1, &next);
  EXPECT_EQ(GetPixel(screen_, 5, 5), RGB(1, 2, 3));  // the pixel itself did not change
  PALETTEENTRY e;
  // Animation rewrites the logical palette as well as the slot on screen.
  EXPECT_EQ(GetPaletteEntries(p, 1, 1, &e), 1u);
  EXPECT_EQ(e.peRed, 1);
  SelectPalette(screen_, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
  DeleteObject(p);
}

TEST_F(PaletteDisplay, AnimateLeavesOrdinaryEntriesAlone) {
  HPALETTE p = MakePalette(2, 0);
  const PALETTEENTRY next{1, 2, 3, 0};
  AnimatePalette(p, 0, 2, &next);
  PALETTEENTRY e;
  GetPaletteEntries(p, 0, 1, &e);
  // The entry lacks PC_RESERVED, so the animation passed it by.
  EXPECT_EQ(e.peRed, 100);
  EXPECT_EQ(SetPaletteEntries(p, 1, 5, &next), 1u);  // clipped to the palette
  GetPaletteEntries(p, 1, 1, &e);
  EXPECT_EQ(e.peRed, 1);
  EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 2u);
  EXPECT_EQ(SetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 1, &next), 0u);
  DeleteObject(p);
}

TEST(Palettes, NearestIndexAndBadArguments) {
  HPALETTE p = MakePalette(3, 0);  // (100,7,9) (101,7,9) (102,7,9)
  // The squared distances to entries 0, 1 and 2 are 134, 131 and 130.
  EXPECT_EQ(GetNearestPaletteIndex(p, RGB(102, 0, 0)), 2u);
  EXPECT_EQ(GetNearestPaletteIndex(p, RGB(0, 0, 0)), 0u);
  EXPECT_EQ(GetNearestPaletteIndex(HandleFrom<HPALETTE>(77), 0), CLR_INVALID);
  LOGPALETTE bad{0x200, 1, {}};
  EXPECT_EQ(CreatePalette(&bad), nullptr);
  LOGPALETTE none{0x300, 0, {}};
  EXPECT_EQ(CreatePalette(&none), nullptr);
  EXPECT_EQ(CreatePalette(nullptr), nullptr);
  EXPECT_EQ(SelectPalette(HandleFrom<HDC>(3), p, FALSE), nullptr);
  EXPECT_EQ(RealizePalette(HandleFrom<HDC>(3)), GDI_ERROR);
  EXPECT_TRUE(ResizePalette(p, 5));
  EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 5u);
  DeleteObject(p);
}

TEST(Palettes, NoPaletteDisplayResolvesIndexesToColours) {
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  HPALETTE p = MakePalette(6, 0);
  SelectPalette(screen, p, FALSE);
  EXPECT_EQ(RealizePalette(screen), 0u);
  // The index resolves through the selected palette, red 100 + 5, although nothing was realised.
  EXPECT_EQ(GetNearestColor(screen, PALETTEINDEX(5)), RGB(105, 7, 9));
  EXPECT_EQ(GetNearestColor(screen, PALETTERGB(1, 2, 3)), RGB(1, 2, 3));
  PALETTEENTRY sys[4];
  EXPECT_EQ(GetSystemPaletteEntries(screen, 0, 4, sys), 0u);
  SelectPalette(screen, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
  DeleteObject(p);
  DeleteDC(screen);
}

}  // namespace
