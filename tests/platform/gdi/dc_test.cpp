// Device contexts and objects: defaults, selection, SaveDC, deletion
// rules, GetObject, bitmaps and their bits, device capabilities, mapping.
#include <cstring>

#include "platform/kernel/gmem.h"
#include "platform/kernel/task.h"
#include "tests/platform/gdi/raster_fixture.h"

namespace {

using gditest::MemDC;

// SelectObject picks the slot from the object's kind, so a pen answers the old pen and a brush the
// old brush.
TEST(Objects, SelectObjectAnswersThePreviousObject) {
  HDC dc = CreateCompatibleDC(nullptr);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ first = SelectObject(dc, red);
  EXPECT_EQ(first, GetStockObject(BLACK_PEN));
  // Putting the first pen back also releases the red one, which the DeleteObject below depends on.
  EXPECT_EQ(SelectObject(dc, first), red);
  HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_EQ(SelectObject(dc, b), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_BRUSH)), b);
  // An unknown object and an unknown DC both answer null, here with a valid partner each time, so
  // the two checks are separate.
  EXPECT_EQ(SelectObject(dc, HandleFrom<HGDIOBJ>(0x7777)), nullptr);
  EXPECT_EQ(SelectObject(HandleFrom<HDC>(0x7777), red), nullptr);
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_TRUE(DeleteDC(dc));
  // The handle stopped naming a DC with the first delete, so a repeated delete reports failure.
  EXPECT_FALSE(DeleteDC(dc));
}

// An object is in use from its selection until another of its kind replaces it, and a refused
// delete must leave it usable.
TEST(Objects, SelectedObjectsCannotBeDeleted) {
  HDC dc = CreateCompatibleDC(nullptr);
  HPEN pen = CreatePen(PS_DOT, 1, 0);
  HBITMAP bm = CreateBitmap(4, 4, 1, 1, nullptr);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBitmap = SelectObject(dc, bm);
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(bm));
  // A bitmap lives in one memory DC at a time.
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, bm), nullptr);
  // Selecting the old objects again is what frees the pen and the bitmap, so the other DC can now
  // take the bitmap.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBitmap);
  EXPECT_NE(SelectObject(other, bm), nullptr);
  // Deleting the DC releases the bitmap still selected in it; without this the DeleteObject of the
  // bitmap below would be refused.
  DeleteDC(other);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_FALSE(DeleteObject(bm));
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));  // ignored
  EXPECT_NE(GetObjectType(GetStockObject(BLACK_PEN)), 0);
  DeleteDC(dc);
}

// A handle of one kind given to the calls of the other names nothing,
// however many objects were made before: GDI ids rise with every object.
TEST(Objects, GlobalMemoryAndGdiHandlesNeverNameEachOther) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(block, nullptr);
  // The loop tries to provoke a clash: it makes and deletes brushes until one has the block's
  // numeric value or has passed it.
  const std::uintptr_t target = HandleValue(block);
  HBRUSH live = nullptr;
  for (int i = 0; i < (1 << 17) && live == nullptr; ++i) {
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    ASSERT_NE(b, nullptr);
    // A brush with the block's value is kept alive, so that the cross calls below would really hit
    // the block if the two kinds shared numbers.
    if (HandleValue(b) == target) {
      live = b;
      break;
    }
    ASSERT_TRUE(DeleteObject(b));
    if (HandleValue(b) > target) break;
  }
  // Without a clash any live brush will do for the cross calls.
  if (live == nullptr) live = CreateSolidBrush(RGB(1, 2, 3));
  // GlobalFree answers the handle itself on failure and null on success, so getting the brush back
  // means nothing was freed.
  EXPECT_EQ(GlobalFree(reinterpret_cast<HGLOBAL>(live)), reinterpret_cast<HGLOBAL>(live)) << "no block to free";
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(block)));
  // The block still has its 16 bytes, so the refused DeleteObject did not touch it.
  EXPECT_EQ(GlobalSize(block), 16u);
  LOGBRUSH lb{};
  EXPECT_EQ(GetObject(live, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_TRUE(DeleteObject(live));
  EXPECT_EQ(GlobalFree(block), nullptr);
}

// An information context has no surface of its own to replace, so selecting a bitmap into it
// answers null.
TEST(Objects, BitmapsGoOnlyIntoMemoryDCs) {
  // The device name is matched without regard to case: other tests here pass it in capitals.
  HDC ic = CreateIC("display", nullptr, nullptr, nullptr);
  ASSERT_NE(ic, nullptr);
  HBITMAP bm = CreateBitmap(2, 2, 1, 1, nullptr);
  EXPECT_EQ(SelectObject(ic, bm), nullptr);
  EXPECT_EQ(CreateIC("PRINTER", nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetObjectType(HandleFrom<HGDIOBJ>(HandleValue(ic))), OBJ_DC);
  DeleteObject(bm);
  DeleteDC(ic);
}

// GetObject answers the number of bytes written, so each success is compared with the size of the
// structure for that kind.
TEST(Objects, GetObjectDescribesEachKind) {
  HPEN pen = CreatePen(PS_INSIDEFRAME, 7, RGB(1, 2, 3));
  LOGPEN lp;
  EXPECT_EQ(GetObject(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, PS_INSIDEFRAME);
  EXPECT_EQ(lp.lopnWidth.x, 7);
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(9, 9, 9));
  LOGBRUSH lb;
  EXPECT_EQ(GetObject(hatch, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbStyle, BS_HATCHED);
  EXPECT_EQ(lb.lbHatch, HS_CROSS);
  HBITMAP bm = CreateBitmap(17, 3, 1, 4, nullptr);
  BITMAP b;
  EXPECT_EQ(GetObject(bm, sizeof b, &b), static_cast<int>(sizeof b));
  EXPECT_EQ(b.bmWidth, 17);
  EXPECT_EQ(b.bmHeight, 3);
  EXPECT_EQ(b.bmWidthBytes, 10);  // 68 bits, padded to words
  EXPECT_EQ(b.bmBitsPixel, 4);
  WORD entries = 0;
  // A palette is described by a single WORD, its entry count, hence the answer of 2 bytes for 20
  // entries.
  EXPECT_EQ(GetObject(GetStockObject(DEFAULT_PALETTE), sizeof entries, &entries), 2);
  EXPECT_EQ(entries, 20);
  EXPECT_EQ(GetObject(HandleFrom<HGDIOBJ>(0x4242), sizeof b, &b), 0);
  // A null buffer asks only for the size needed.
  EXPECT_EQ(GetObject(pen, 0, nullptr), static_cast<int>(sizeof(LOGPEN)));
  DeleteObject(pen);
  DeleteObject(hatch);
  DeleteObject(bm);
}

// Creation calls answer null for bad input instead of adjusting it; several values lie just past a
// valid range.
TEST(Objects, BadArgumentsAreRefused) {
  EXPECT_EQ(CreatePen(9, 1, 0), nullptr);
  EXPECT_EQ(CreatePen(PS_SOLID, -1, 0), nullptr);
  // Hatch styles run from 0 to 5, so 6 is the first invalid one.
  EXPECT_EQ(CreateHatchBrush(6, 0), nullptr);
  LOGBRUSH lb{BS_INDEXED, 0, 0};
  EXPECT_EQ(CreateBrushIndirect(&lb), nullptr);
  EXPECT_EQ(CreatePatternBrush(HandleFrom<HBITMAP>(0x999)), nullptr);
  // Stock object numbers have a gap at 9, between NULL_PEN (8) and OEM_FIXED_FONT (10), so a plain
  // upper limit would not catch it.
  EXPECT_EQ(GetStockObject(9), nullptr);
  EXPECT_EQ(GetStockObject(99), nullptr);
  EXPECT_EQ(CreateBitmap(-1, 4, 1, 1, nullptr), nullptr);
  // This is only 400,000 pixels, so the width has to be refused by itself; 40000 does not fit a
  // signed 16-bit value.
  EXPECT_EQ(CreateBitmap(40000, 10, 1, 1, nullptr), nullptr);
  // Each side is acceptable as a 16-bit value, but 30000 x 30000 at 3 bytes a pixel is 2.7 billion
  // bytes, more than a signed 32-bit size can hold.
  EXPECT_EQ(CreateBitmap(30000, 30000, 1, 24, nullptr), nullptr);  // too many pixels
  EXPECT_EQ(CreateBitmap(4, 4, 1, 7, nullptr), nullptr);
  // Three planes of 8 bits add up to 24, a valid depth, yet the combination is no supported
  // layout.
  EXPECT_EQ(CreateBitmap(4, 4, 3, 8, nullptr), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(HandleFrom<HDC>(5), 4, 4), nullptr);
  EXPECT_FALSE(DeleteObject(nullptr));
  EXPECT_EQ(GetObjectType(HandleFrom<HGDIOBJ>(3)), 0);
}

// A new memory DC starts with a monochrome bitmap, and a compatible bitmap follows what is
// selected in the DC, not the screen the DC was made from.
TEST(Bitmaps, CompatibleBitmapOfAFreshMemoryDCIsMonochrome) {
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAP b;
  HBITMAP mono = CreateCompatibleBitmap(mem, 10, 10);
  GetObject(mono, sizeof b, &b);
  EXPECT_EQ(b.bmBitsPixel, 1);
  EXPECT_EQ(b.bmPlanes, 1);
  HBITMAP colour = CreateCompatibleBitmap(screen, 10, 10);
  GetObject(colour, sizeof b, &b);
  EXPECT_EQ(b.bmBitsPixel, GetDeviceCaps(screen, BITSPIXEL));
  // Once a colour bitmap is selected, compatible bitmaps are colour too.
  HGDIOBJ old = SelectObject(mem, colour);
  HBITMAP again = CreateCompatibleBitmap(mem, 3, 3);
  GetObject(again, sizeof b, &b);
  EXPECT_EQ(b.bmBitsPixel, 24);
  // A size of zero gives a 1 x 1 monochrome bitmap, even though a colour bitmap is selected at
  // this point.
  HBITMAP empty = CreateCompatibleBitmap(mem, 0, 0);
  GetObject(empty, sizeof b, &b);
  EXPECT_EQ(b.bmWidth, 1);
  EXPECT_EQ(b.bmBitsPixel, 1);
  // The colour bitmap must leave the DC first, or its DeleteObject in the next line would be
  // refused.
  SelectObject(mem, old);
  for (HBITMAP h : {mono, colour, again, empty}) DeleteObject(h);
  DeleteDC(mem);
  DeleteDC(screen);
}

TEST(Bitmaps, BitsRoundTripInTheDeviceLayout) {
  // Rows are padded to 2 bytes: 3 pixels of 24 bits take 9 bytes and are stored in 10. In the
  // planar case each scan line holds four plane rows of 2 bytes, so two lines make 16 bytes.
  struct Case {
    int bits, planes;
    std::vector<BYTE> rows;  // 3 x 2 pixels, rows padded to words
  } cases[] = {
      {1, 1, {0xA0, 0x00, 0x40, 0x00}},
      {4, 1, {0x12, 0x30, 0x45, 0x60}},
      {8, 1, {1, 2, 3, 0, 4, 5, 6, 0}},
      {24, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0}},
      {1, 4, {0x80, 0, 0x40, 0, 0x20, 0, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0}},
  };
  for (const Case& c : cases) {
    HBITMAP h = CreateBitmap(3, 2, static_cast<UINT>(c.planes), static_cast<UINT>(c.bits), c.rows.data());
    ASSERT_NE(h, nullptr) << c.bits;
    // The buffer starts with a value the cases do not use, so a byte that GetBitmapBits leaves
    // unwritten, padding included, shows as a difference.
    std::vector<BYTE> out(c.rows.size(), 0xEE);
    EXPECT_EQ(GetBitmapBits(h, static_cast<LONG>(out.size()), out.data()), static_cast<LONG>(c.rows.size()));
    EXPECT_EQ(out, c.rows) << c.bits << "x" << c.planes;
    DeleteObject(h);
  }
}

TEST(Bitmaps, PlanarBitmapPixelsAreFourBitIndexes) {
  // Plane 0 has pixel 0, plane 1 pixel 1, plane 2 pixel 2, plane 3 pixels 0-2.
  const BYTE rows[] = {0x80, 0, 0x40, 0, 0x20, 0, 0xE0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP h = CreateBitmap(3, 1, 4, 1, rows);
  HGDIOBJ old = SelectObject(dc, h);
  // Plane n supplies bit n of the index: pixel 0 is set in planes 0 and 3, giving 1 + 8 = 9; pixel
  // 1 gives 2 + 8 = 10 and pixel 2 gives 4 + 8 = 12.
  EXPECT_EQ(gdi::FindDC(dc)->surface->At(0, 0), 9u);
  EXPECT_EQ(gdi::FindDC(dc)->surface->At(1, 0), 10u);
  EXPECT_EQ(gdi::FindDC(dc)->surface->At(2, 0), 12u);
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 0, 255));
  SelectObject(dc, old);
  DeleteObject(h);
  DeleteDC(dc);
}

// The byte counts passed by the caller are limited by the size of the bitmap. Here 16 pixels make
// rows of 2 bytes, so two rows hold 4.
TEST(Bitmaps, ShortAndLongBitsCountsAreSafe) {
  HBITMAP h = CreateBitmap(16, 2, 1, 1, nullptr);
  const BYTE four[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(SetBitmapBits(h, 6, four), 4);  // only what the bitmap holds
  BYTE out[2] = {};
  // A count below the bitmap's size is allowed and copies just that many bytes, here the first
  // row.
  EXPECT_EQ(GetBitmapBits(h, 2, out), 2);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(SetBitmapBits(h, 1, nullptr), 0);
  BITMAP bm{0, 8, 1, 1, 1, 1, nullptr};  // a row of 1 byte is shorter than a word
  BYTE bits[2] = {0xF0, 0};
  bm.bmBits = bits;
  EXPECT_EQ(CreateBitmapIndirect(&bm), nullptr);
  bm.bmWidthBytes = 2;
  HBITMAP ok = CreateBitmapIndirect(&bm);
  EXPECT_NE(ok, nullptr);
  DeleteObject(ok);
  DeleteObject(h);
}

// Saved states form a stack. A positive argument to RestoreDC names a level, a negative one counts
// back from the top, and restoring a level drops it and those above it.
TEST(DCs, SaveAndRestoreBringBackAttributesAndObjects) {
  MemDC m(4, 4, 24);
  HDC dc = m.dc();
  SetTextColor(dc, RGB(1, 1, 1));
  SetROP2(dc, R2_XORPEN);
  const int level = SaveDC(dc);
  EXPECT_EQ(level, 1);
  HPEN pen = CreatePen(PS_SOLID, 2, 0);
  HGDIOBJ before = SelectObject(dc, pen);
  SetTextColor(dc, RGB(2, 2, 2));
  SetMapMode(dc, MM_LOENGLISH);
  IntersectClipRect(dc, 0, 0, 1, 1);
  EXPECT_EQ(SaveDC(dc), 2);
  SetBkMode(dc, TRANSPARENT);
  // This pops level 2, which was saved after the map mode changed and before the background mode
  // did, so only the background mode goes back.
  EXPECT_TRUE(RestoreDC(dc, -1));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetMapMode(dc), MM_LOENGLISH);
  EXPECT_TRUE(RestoreDC(dc, level));
  EXPECT_EQ(GetTextColor(dc), RGB(1, 1, 1));
  EXPECT_EQ(GetROP2(dc), R2_XORPEN);
  EXPECT_EQ(GetMapMode(dc), MM_TEXT);
  RECT box;
  GetClipBox(dc, &box);
  // The clip region is part of the saved state, so the clip box covers the whole 4 x 4 bitmap
  // again.
  EXPECT_EQ(box, (RECT{0, 0, 4, 4}));
  EXPECT_EQ(SelectObject(dc, before), before);  // the stock pen is back
  // The restore took the pen out of the DC, which is why it can be deleted without another
  // SelectObject.
  EXPECT_TRUE(DeleteObject(pen));
  // Level 1 was used up by the restore above, and 0 is never a level.
  EXPECT_FALSE(RestoreDC(dc, 1));
  EXPECT_FALSE(RestoreDC(dc, 0));
}

// The drawing layer holds a DC it found by its handle for as long as it
// uses it, so a DeleteDC on another task cannot free it under the call.
TEST(DCs, AFoundDCOutlivesADeleteOnAnotherTask) {
  HDC hdc = CreateCompatibleDC(nullptr);
  ASSERT_NE(hdc, nullptr);
  // The shared pointer keeps the DC object alive after its handle is gone, so its fields can still
  // be read below.
  const std::shared_ptr<gdi::DC> dc = gdi::FindDC(hdc);
  ASSERT_TRUE(dc);
  dc->attr.textColor = RGB(1, 2, 3);
  // The lookup that follows relies on the task having run its delete by the time RunAsTask
  // returns.
  kernel::RunAsTask([hdc] { EXPECT_TRUE(DeleteDC(hdc)); });
  EXPECT_EQ(gdi::FindDC(hdc), nullptr);
  EXPECT_EQ(dc->kind, gdi::DCKind::Memory);
  EXPECT_EQ(dc->attr.textColor, RGB(1, 2, 3));
}

// A refused value answers 0 and must leave the attribute as it was.
TEST(DCs, AttributeSettersRefuseOutOfRangeValues) {
  MemDC m(1, 1, 1);
  // Raster operations run from 1 to 16, so 0 and 17 are the nearest values outside.
  EXPECT_EQ(SetROP2(m.dc(), 0), 0);
  EXPECT_EQ(SetROP2(m.dc(), 17), 0);
  EXPECT_EQ(SetBkMode(m.dc(), 4), 0);  // 3 is the driver's NEWTRANSPARENT
  EXPECT_EQ(SetPolyFillMode(m.dc(), 0), 0);
  EXPECT_EQ(SetStretchBltMode(m.dc(), 4), 0);
  EXPECT_EQ(SetMapMode(m.dc(), 9), 0);
  // Colours need a different failure answer, because 0 is black, a valid previous colour.
  EXPECT_EQ(SetBkColor(HandleFrom<HDC>(1), 0), CLR_INVALID);
  // The setter answers the previous mode; still finding the default here shows that the two
  // refused calls above changed nothing.
  EXPECT_EQ(SetROP2(m.dc(), R2_NOT), R2_COPYPEN);
}

TEST(DCs, DeviceCapsFollowTheDisplayModel) {
  HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(GetDeviceCaps(ic, HORZRES), 1024);
  EXPECT_EQ(GetDeviceCaps(ic, VERTRES), 768);
  EXPECT_EQ(GetDeviceCaps(ic, BITSPIXEL), 24);
  EXPECT_EQ(GetDeviceCaps(ic, PLANES), 1);
  EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(ic, SIZEPALETTE), 0);
  // The width in millimetres follows from pixels and resolution: 1024 / 96 * 25.4 is 270.9,
  // rounded to 271.
  EXPECT_EQ(GetDeviceCaps(ic, HORZSIZE), 271);
  EXPECT_EQ(GetDeviceCaps(ic, RASTERCAPS) & RC_PALETTE, 0);
  EXPECT_NE(GetDeviceCaps(ic, RASTERCAPS) & RC_STRETCHDIB, 0);
  {
    // The context made before the change reports the new values, so capabilities are read from the
    // display model at each call and not copied at creation.
    gditest::DisplayModelScope eight(gditest::PaletteDisplayModel());
    EXPECT_EQ(GetDeviceCaps(ic, BITSPIXEL), 8);
    EXPECT_EQ(GetDeviceCaps(ic, SIZEPALETTE), 256);
    EXPECT_EQ(GetDeviceCaps(ic, NUMRESERVED), 20);
    EXPECT_NE(GetDeviceCaps(ic, RASTERCAPS) & RC_PALETTE, 0);
  }
  EXPECT_EQ(GetDeviceCaps(HandleFrom<HDC>(1), HORZRES), 0);
  DeleteDC(ic);
}

// Each axis is mapped as (logical - window origin) * viewport extent / window extent + viewport
// origin.
TEST(Mapping, AnisotropicMapsEachAxisByItsExtents) {
  MemDC m(1, 1, 1);
  HDC dc = m.dc();
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExt(dc, 100, 100);
  SetViewportExt(dc, 200, -50);
  SetWindowOrg(dc, 10, 20);
  SetViewportOrg(dc, 5, 100);
  POINT pts[] = {{10, 20}, {60, 120}, {11, 21}};
  ASSERT_TRUE(LPtoDP(dc, pts, 3));
  EXPECT_EQ(pts[0], (POINT{5, 100}));
  // In x, (60 - 10) * 200 / 100 + 5 = 105; in y, (120 - 20) * -50 / 100 + 100 = 50. The negative
  // extent flips the axis.
  EXPECT_EQ(pts[1], (POINT{105, 50}));
  EXPECT_EQ(pts[2], (POINT{7, 99}));  // -0.5 device units round away from zero
  POINT back[] = {{105, 50}};
  DPtoLP(dc, back, 1);
  EXPECT_EQ(back[0], (POINT{60, 120}));
  // Extents and origins come back packed, with x in the low word and y in the high word.
  EXPECT_EQ(GetWindowExt(dc), MAKELONG(100, 100));
  EXPECT_EQ(SetWindowOrg(dc, 0, 0), MAKELONG(10, 20));
  EXPECT_FALSE(LPtoDP(dc, nullptr, 1));
  // A window extent is a divisor in the mapping, so zero is refused.
  EXPECT_EQ(SetWindowExt(dc, 0, 5), 0u);
}

TEST(Mapping, IsotropicKeepsUnitsSquare) {
  MemDC m(1, 1, 1);
  HDC dc = m.dc();
  SetMapMode(dc, MM_ISOTROPIC);
  SetWindowExt(dc, 100, 100);
  SetViewportExt(dc, 200, 50);
  // The extents ask for scales of 2 in x and 0.5 in y; the larger one is cut down to the smaller,
  // so 200 x 50 becomes 50 x 50.
  EXPECT_EQ(GetViewportExt(dc), MAKELONG(50, 50));
  POINT p{100, 100};
  LPtoDP(dc, &p, 1);
  EXPECT_EQ(p, (POINT{50, 50}));
}

TEST(Mapping, TextModeIgnoresExtentsAndFixedModesFlipY) {
  MemDC m(1, 1, 1);
  HDC dc = m.dc();
  // The call is ignored in text mode, where extents stay at 1 x 1.
  SetWindowExt(dc, 5, 5);
  EXPECT_EQ(GetWindowExt(dc), MAKELONG(1, 1));
  SetMapMode(dc, MM_LOMETRIC);
  POINT p{254, 254};  // one inch
  LPtoDP(dc, &p, 1);
  // The unit is 0.1 mm, so 254 is 25.4 mm or 96 pixels at 96 dots per inch. The tolerance allows
  // for the rounded millimetre size of the screen, and y is negative because it grows upwards.
  EXPECT_NEAR(p.x, 96, 1);
  EXPECT_NEAR(p.y, -96, 1);
}

TEST(Mapping, PenWidthsAndShapesScale) {
  MemDC m(20, 20, 1);
  HDC dc = m.dc();
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExt(dc, 1, 1);
  SetViewportExt(dc, 2, 2);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Rectangle(dc, 1, 1, 6, 6);  // device 2..12, less one for the null pen
  // The scale of 2 turns 1 and 6 into 2 and 12, a side of 10 pixels, and the null pen leaves 9.
  EXPECT_EQ(m.count(1), 9 * 9);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
}

}  // namespace
