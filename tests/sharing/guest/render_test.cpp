// Pictures: the off-screen copy and the viewer window, saved as PNG, against
// pictures ImageMagick makes from the same rectangles.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gdi/wingdi.h"
#include "platform/user/paint.h"
#include "tests/common/tempdir.h"
#include "tests/sharing/guest/bmpfile.h"
#include "tests/sharing/guest/guestrig.h"
#include "tools/sharestream/replay.h"

using namespace guesttest;
using namespace sharestream;

namespace {

class GuestPictures : public PictureFolderTest {
 protected:
  GuestPictures() : PictureFolderTest("guestpng") {}
  // Takes the picture from the window's own device context, so it shows what is on the screen,
  // including drawing that never reaches the off-screen copy. Returns the path for Differ.
  std::string SaveViewer(HWND viewer, const std::string& name) const {
    const std::string out = Png(name);
    const HDC dc = GetDC(viewer);
    EXPECT_TRUE(gdi::SavePNG(dc, out.c_str()));
    ReleaseDC(viewer, dc);
    return out;
  }
};

void Fill(HDC hdc, const RECT& r, COLORREF color) {
  const HBRUSH brush = CreateSolidBrush(color);
  FillRect(hdc, &r, brush);
  DeleteObject(brush);
}

void FillViewer(HWND viewer, COLORREF color) {
  const HDC dc = GetDC(viewer);
  RECT rc;
  GetClientRect(viewer, &rc);
  Fill(dc, rc, color);
  ReleaseDC(viewer, dc);
}

TEST_F(GuestPictures, HostDimensionsGiveABlackCopy) {
  AsViewer([&] {
    ReplayViewer viewer(320, 200);
    viewer.Feed(MakePacket(HostDimensions(640, 480, 0x18), true));
    // The copy has the host's 640 by 480, not the window's 320 by 200.
    EXPECT_EQ(Differ(SaveOffscreen("black"), Made("black-im", "-size 640x480 xc:black")), "0");
  });
}

TEST_F(GuestPictures, SharedRectsBlackOutsideAndHatchTheCensoredPart) {
  AsViewer([&] {
    // The window's client area is on the screen at (13, 5).
    ReplayViewer viewer(320, 200, 13, 5);
    viewer.Feed(MakePacket(HostDimensions(640, 480, 0x18), false));
    // Copy and window start in the same colour, so each black or hatched pixel found later was put
    // there by the SharedRects command.
    Fill(guest::View().hOffscreenDC, RECT{0, 0, 640, 480}, RGB(200, 100, 50));
    FillViewer(viewer.Window(), RGB(200, 100, 50));
    // The flag tells a shared rectangle (true) from one that covers it (false). They overlap in x
    // 250-400 and y 200-300.
    viewer.Feed(MakePacket(SharedRects({{RECT{250, 200, 500, 400}, false}, {RECT{100, 80, 400, 300}, true}}), false));
    // The view moves to the shared rectangle's top left corner, so its contents begin at the
    // window's (0, 0).
    ASSERT_EQ(guest::View().viewOrigin.x, 100);
    ASSERT_EQ(guest::View().viewOrigin.y, 80);
    const std::string color = "'rgb(200,100,50)'";
    // A RECT excludes its right and bottom edges while ImageMagick's rectangle includes them, so
    // 400 and 300 become 399 and 299.
    EXPECT_EQ(Differ(SaveOffscreen("shared"),
                     Made("shared-im", "-size 640x480 xc:black +antialias -fill " + color +
                                           " -draw 'rectangle 100,80 399,299'")),
              "0");
    // In the viewer host point (x, y) is at (x - 100, y - 80); the hatch's
    // lines run through host points whose x + y is 7 modulo 8, so the tile
    // laid from the viewer's (0,0) is rolled by -100 and -80 (4 and 0).
    Made("hatch", "-size 8x8 xc:none +antialias -fill none -stroke 'rgb(0,255,0)' -draw 'line 0,7 7,0' -define png:color-type=6");
    // The shared part is 300 by 220 in the viewer and is cut at the window's height of 200. The
    // overlap begins at (250 - 100, 200 - 80) = (150, 120) and is 150 wide; of its 100 rows 80
    // fit, hence the crop 150x80+150+120.
    EXPECT_EQ(Differ(SaveViewer(viewer.Window(), "shared-viewer"),
                     Made("shared-viewer-im", "-size 320x200 xc:black +antialias -fill " + color +
                                                  " -draw 'rectangle 0,0 299,199' \\( -size 320x200 xc:none -tile " +
                                                  Png("hatch") +
                                                  " -draw 'color 0,0 reset' -roll +4+0 -crop 150x80+150+120 +repage \\) -geometry +150+120 "
                                                  "-compose over -composite")),
              "0");
  });
}

TEST_F(GuestPictures, ACensorBoxThatGoesIsRestoredFromTheCopy) {
  AsViewer([&] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(MakePacket(HostDimensions(200, 100, 0x18), false));
    Fill(guest::View().hOffscreenDC, RECT{0, 0, 200, 100}, RGB(0, 0, 255));
    FillViewer(viewer.Window(), RGB(0, 0, 255));
    viewer.Feed(MakePacket(SharedRects({{RECT{50, 20, 120, 60}, false}, {RECT{0, 0, 200, 100}, true}}), false));
    // The covering box is missing from this list, so its area has to be painted again. The hatch
    // was in the window only, and the blue can be taken from the copy.
    viewer.Feed(MakePacket(SharedRects({{RECT{0, 0, 200, 100}, true}}), false));
    EXPECT_EQ(Differ(SaveViewer(viewer.Window(), "uncensored"), Made("uncensored-im", "-size 200x100 xc:blue")),
              "0");
  });
}

TEST_F(GuestPictures, ASavedAreaComesBackInTheCopyAndTheViewer) {
  AsViewer([&] {
    ReplayViewer viewer(60, 50);
    viewer.Feed(MakePacket(HostDimensions(100, 80, 0x18), false));
    // Set by hand, so that the copy and the window need different coordinates for the same area.
    guest::View().viewOrigin = POINT{5, 3};
    Fill(guest::View().hOffscreenDC, RECT{0, 0, 100, 80}, RGB(255, 0, 0));
    // The corners are inclusive: 10 to 29 and 10 to 19 make an area of 20 by 10.
    viewer.Feed(MakePacket(SaveArea(10, 10, 29, 19), false));
    // The saved red is overwritten in the copy, and the window gets a third colour, so red
    // afterwards can only come from the saved area.
    Fill(guest::View().hOffscreenDC, RECT{0, 0, 100, 80}, RGB(0, 0, 255));
    FillViewer(viewer.Window(), RGB(255, 255, 255));
    viewer.Feed(MakePacket(RestoreArea(), false));
    // Restoring uses the saved area up; there is nothing left for a second restore.
    EXPECT_EQ(guest::View().hSavedArea, nullptr);
    EXPECT_EQ(Differ(SaveOffscreen("restored"),
                     Made("restored-im", "-size 100x80 xc:blue +antialias -fill red -draw 'rectangle 10,10 29,19'")),
              "0");
    // The host's (10, 10) less the origin (5, 3) is (5, 7). The white around it shows that only
    // the restored area was repainted.
    EXPECT_EQ(Differ(SaveViewer(viewer.Window(), "restored-viewer"),
                     Made("restored-viewer-im", "-size 60x50 xc:white +antialias -fill red -draw 'rectangle 5,7 24,16'")),
              "0");
  });
}

TEST_F(GuestPictures, QuickRepaintCopiesFromTheViewOrigin) {
  AsViewer([&] {
    ReplayViewer viewer(60, 50);
    viewer.Feed(MakePacket(HostDimensions(100, 80, 0x18), false));
    Fill(guest::View().hOffscreenDC, RECT{0, 0, 100, 80}, RGB(0, 0, 255));
    // Less the origin (20, 10) this square belongs at (20, 20) to (39, 39) in the window, which a
    // copy made from (0, 0) would miss.
    Fill(guest::View().hOffscreenDC, RECT{40, 30, 60, 50}, RGB(255, 0, 0));
    FillViewer(viewer.Window(), RGB(255, 255, 255));
    guest::View().viewOrigin = POINT{20, 10};
    // Marks the whole client area for painting, since a repaint deals with the part that is
    // invalid.
    InvalidateRect(viewer.Window(), nullptr, FALSE);
    Record().bracketsOpened = 0;
    guest::QuickViewerRepaint();
    EXPECT_EQ(Record().bracketsOpened, 1);
    // The bracket that was opened has been closed again.
    EXPECT_EQ(Record().brackets, 0);
    EXPECT_EQ(guest::Link().cb.count, 0) << "with a copy there is nothing to ask the host for";
    EXPECT_EQ(Differ(SaveViewer(viewer.Window(), "repaint"),
                     Made("repaint-im", "-size 60x50 xc:blue +antialias -fill red -draw 'rectangle 20,20 39,39'")),
              "0");
  });
}

TEST_F(GuestPictures, WithoutACopyARepaintAsksTheHost) {
  AsViewer([&] {
    ReplayViewer viewer(60, 50);
    // No host dimensions were sent, so there is no off-screen copy to paint from.
    guest::View().viewOrigin = POINT{20, 10};
    InvalidateRect(viewer.Window(), nullptr, FALSE);
    guest::QuickViewerRepaint();
    const guest::SendBuffer& cb = guest::Link().cb;
    ASSERT_EQ(cb.count, 9);
    // A command byte of 5, then four 16-bit numbers with the low byte first: left 20, top 10,
    // right 20 + 60 = 80 and bottom 10 + 50 = 60. The rectangle asked for is the window's area in
    // host coordinates.
    EXPECT_EQ(Bytes(cb.bytes, cb.bytes + 9), (Bytes{5, 20, 0, 10, 0, 80, 0, 60, 0}));
  });
}

}  // namespace
