// The framework's owners of DCs and GDI objects, and its scope guards.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxgdi.h"
#include "platform/afx/afxscope.h"

namespace {

// Whether a DC or GDI object handle is still live.
template <class H>
bool Live(H h) {
  // GetObjectType answers 0 for a handle that no longer names an object. The cast lets one helper
  // take HDC, HBITMAP and HRGN alike.
  return GetObjectType(reinterpret_cast<HGDIOBJ>(h)) != 0;
}

// The pen a DC holds, found by swapping it out and back.
HGDIOBJ CurrentPen(HDC hdc) {
  // SelectObject returns the pen it replaces, so a stock pen goes in just long enough to learn the
  // old one. The second call leaves the DC as it was.
  HGDIOBJ pen = SelectObject(hdc, GetStockObject(BLACK_PEN));
  SelectObject(hdc, pen);
  return pen;
}

TEST(AfxDc, ExceptionReleasesSelectionDcAndObjectsInOrder) {
  HBITMAP hbm = nullptr;
  HDC hdc = nullptr;
  HRGN hrgn = nullptr;
  try {
    // The order of these declarations matters, since destructors run in reverse: the selection is
    // undone first, then the DC goes, then the region and the bitmap. A bitmap still selected into
    // a DC could not be deleted.
    CBitmap bitmap;
    CRgn rgn;
    ASSERT_TRUE(rgn.CreateRectRgn(0, 0, 4, 4));
    CMemDC mem(nullptr);
    ASSERT_NE(mem.GetSafeHdc(), nullptr);
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(mem, 8, 8));
    CSelectedObject selected(mem, bitmap);
    ASSERT_TRUE(selected.IsSelected());
    // Selected, the bitmap cannot be deleted, and its owner keeps it.
    EXPECT_FALSE(bitmap.DeleteObject());
    // The assignment inside the comparison also keeps the raw handle, which the check after the
    // catch needs once the owner is gone.
    EXPECT_EQ(bitmap.GetSafeHandle(), hbm = static_cast<HBITMAP>(bitmap));
    hdc = mem;
    hrgn = rgn;
    throw std::runtime_error("drawing failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(Live(hbm));
  EXPECT_FALSE(Live(hdc));
  EXPECT_FALSE(Live(hrgn));
}

TEST(AfxDc, NestedSelectionsComeBackInReverseOrder) {
  // The DC is declared before the pens and so outlives them. Both pens must be out of it by the
  // end of the test, or their deletion would fail.
  CMemDC mem(nullptr);
  CPen outer, inner;
  ASSERT_TRUE(outer.CreatePen(PS_SOLID, 1, RGB(255, 0, 0)));
  ASSERT_TRUE(inner.CreatePen(PS_DOT, 1, RGB(0, 0, 255)));
  EXPECT_FALSE(outer.CreatePen(PS_SOLID, 2, RGB(0, 0, 0))) << "an owner holds one object";
  const HGDIOBJ original = CurrentPen(mem);
  {
    CSelectedObject a(mem, outer);
    {
      CSelectedObject b(mem, inner);
      EXPECT_EQ(b.GetOldObject(), outer.GetSafeHandle());
      EXPECT_EQ(CurrentPen(mem), inner.GetSafeHandle());
    }
    EXPECT_EQ(CurrentPen(mem), outer.GetSafeHandle());
    // An early Restore puts the original pen back while the guard is still in scope.
    a.Restore();
    EXPECT_EQ(CurrentPen(mem), original);
    // Restoring twice puts nothing back twice.
    SelectObject(mem, inner);
    // The guard has already restored, so this call must leave inner selected. The original pen
    // then goes back by hand, because the guard's destructor will do nothing either.
    a.Restore();
    EXPECT_EQ(CurrentPen(mem), inner.GetSafeHandle());
    SelectObject(mem, original);
  }
  EXPECT_EQ(CurrentPen(mem), original);
  // A failed selection restores nothing.
  CSelectedObject none(mem, static_cast<HGDIOBJ>(nullptr));
  EXPECT_FALSE(none.IsSelected());
}

TEST(AfxDc, SelectedPaletteIsPutBack) {
  CMemDC mem(nullptr);
  LOGPALETTE lp;
  // LOGPALETTE declares room for a single entry, so one colour needs no extra memory.
  lp.palNumEntries = 1;
  lp.palPalEntry[0] = PALETTEENTRY{10, 20, 30, 0};
  CPalette pal;
  ASSERT_TRUE(pal.Attach(CreatePalette(&lp)));
  // Swaps in the stock palette and back again to read the current one, as CurrentPen does for
  // pens.
  const auto current = [&] {
    HPALETTE p = SelectPalette(mem, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
    SelectPalette(mem, p, TRUE);
    return p;
  };
  const HPALETTE original = current();
  {
    const CSelectedPalette selected(mem, pal, FALSE);
    EXPECT_TRUE(selected.IsSelected());
    EXPECT_EQ(current(), static_cast<HPALETTE>(pal));
    // The temporary guard dies at the end of this statement. Its selection failed, so its
    // destructor must not disturb the palette that the outer guard selected, which the next line
    // checks.
    EXPECT_FALSE(CSelectedPalette(mem, nullptr, FALSE).IsSelected());
    EXPECT_EQ(current(), static_cast<HPALETTE>(pal));
  }
  EXPECT_EQ(current(), original);
}

TEST(AfxDc, DetachedHandlesOutliveTheirOwners) {
  HDC hdc = nullptr;
  HGDIOBJ hbr = nullptr;
  {
    CMemDC mem(nullptr);
    CBrush brush;
    ASSERT_TRUE(brush.CreateSolidBrush(RGB(1, 2, 3)));
    // Detach empties the owner and returns the handle. DeleteDC and DeleteObject then have nothing
    // to delete and report FALSE, and both handles survive the scope.
    hdc = mem.Detach();
    hbr = brush.Detach();
    EXPECT_EQ(mem.GetSafeHdc(), nullptr);
    EXPECT_FALSE(mem.DeleteDC());
    EXPECT_FALSE(brush.DeleteObject());
  }
  ASSERT_TRUE(Live(hdc));
  ASSERT_TRUE(Live(hbr));
  // Another owner takes them over, and only an empty one does.
  CDC dc;
  CGdiObject object;
  EXPECT_TRUE(dc.Attach(hdc));
  // An owner that holds a DC refuses another, even the same handle again, and it refuses to create
  // one too. Otherwise the first handle would be lost.
  EXPECT_FALSE(dc.Attach(hdc));
  EXPECT_FALSE(dc.CreateCompatibleDC(nullptr));
  EXPECT_TRUE(object.Attach(hbr));
  EXPECT_TRUE(object.DeleteObject());
  EXPECT_TRUE(dc.DeleteDC());
  EXPECT_FALSE(Live(hdc));
  EXPECT_FALSE(Live(hbr));
}

TEST(AfxDc, ClientDcIsGivenBackAndSavedStateRestored) {
  HDC hdc = nullptr;
  {
    CClientDC screen(nullptr);
    hdc = screen;
    ASSERT_NE(hdc, nullptr);
    // If the mode were R2_NOT already, the change below would alter nothing and the later
    // comparison would prove nothing.
    ASSERT_NE(GetROP2(screen), R2_NOT);
    const int rop = GetROP2(screen);
    {
      // Its destructor undoes both changes made in this scope, the drawing mode and the window
      // origin.
      CSavedDC saved(screen);
      EXPECT_NE(saved.GetSavedDC(), 0);
      SetROP2(screen, R2_NOT);
      SetWindowOrg(screen, 5, 7);
    }
    EXPECT_EQ(GetROP2(screen), rop);
    // GetWindowOrg packs x and y into one value, so comparing with zero checks both.
    EXPECT_EQ(GetWindowOrg(screen), 0u);
    EXPECT_EQ(CSavedDC(nullptr).GetSavedDC(), 0);
  }
  EXPECT_FALSE(Live(hdc));
  CClientDC early(nullptr);
  // An early release returns 1 and empties the owner. The second call finds no DC and returns 0,
  // and the destructor has nothing left to release.
  EXPECT_EQ(early.ReleaseDC(), 1);
  EXPECT_EQ(early.GetSafeHdc(), nullptr);
  EXPECT_EQ(early.ReleaseDC(), 0);
}

// The counter goes from 0 to 1 on a normal scope end and to 2 when an exception unwinds. It stays
// at 2 after Dismiss, which cancels the pending call.
TEST(AfxScope, RunsOnReturnAndExceptionUnlessDismissed) {
  int runs = 0;
  {
    CScopeExit count([&] { ++runs; });
  }
  EXPECT_EQ(runs, 1);
  try {
    CScopeExit count([&] { ++runs; });
    throw std::runtime_error("fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 2);
  {
    CScopeExit count([&] { ++runs; });
    count.Dismiss();
  }
  EXPECT_EQ(runs, 2);
}

}  // namespace
