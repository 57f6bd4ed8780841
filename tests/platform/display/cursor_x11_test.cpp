// Cursors on a real X server: our cursor's masks become the X cursor (read
// back through XFixes), and a missing cursor or a negative count hides it.
#include <xcb/xfixes.h>

#include <cstdlib>

#include "platform/kernel/task.h"
#include "x11test.h"

namespace {

using x11test::X11Test;

// The default of no size and no pixels stands for a cursor that could not be read. The pixels run
// row by row, alpha in the top byte.
struct Shown {
  int width = 0;
  int height = 0;
  int xhot = 0;
  int yhot = 0;
  std::vector<std::uint32_t> argb;
};

// What the server shows at the pointer, as another client reads it.
Shown CursorShown(const std::string& display) {
  Shown s;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) return s;
  // XFixes wants the client to state its version before it makes other requests; the answer itself
  // is not needed.
  std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
  xcb_xfixes_get_cursor_image_reply_t* r =
      xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
  if (r != nullptr) {
    s.width = r->width;
    s.height = r->height;
    s.xhot = r->xhot;
    s.yhot = r->yhot;
    const std::uint32_t* p = xcb_xfixes_get_cursor_image_cursor_image(r);
    // Copied out, since p points into the reply that is freed next.
    s.argb.assign(p, p + xcb_xfixes_get_cursor_image_cursor_image_length(r));
    std::free(r);
  }
  xcb_disconnect(c);
  return s;
}

// The ARGB pixels the masks stand for (inverted pixels show black).
std::vector<std::uint32_t> Expected(const user::CursorImage& image) {
  std::vector<std::uint32_t> out(32 * 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Each row of a mask is 4 bytes, the leftmost pixel in the high bit: x = 10, y = 1 is byte
      // 5, bit 0x20.
      const std::size_t at = static_cast<std::size_t>(y) * 4 + x / 8;
      const int bit = 0x80 >> (x % 8);
      const bool andBit = image.andMask.at(at) & bit;
      const bool xorBit = image.xorMask.at(at) & bit;
      // AND alone is transparent, XOR alone white, neither black. Both together would invert the
      // screen, which becomes black here.
      out[static_cast<std::size_t>(y) * 32 + x] =
          andBit && !xorBit ? 0 : (!andBit && xorBit) ? 0xFFFFFFFF : 0xFF000000;
    }
  }
  return out;
}

bool AllClear(const Shown& s) {
  for (std::uint32_t p : s.argb) {
    if (p >> 24) return false;
  }
  // An empty image is not clear, so a failed read does not pass for a hidden cursor.
  return !s.argb.empty();
}

class CursorX11Test : public X11Test {};

TEST_F(CursorX11Test, OurCursorsBecomeTheXCursorAndHide) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    MakeWindow(100, 100, 300, 200);
    Settle();
    // Inside the window, which spans 100 to 400 across and 100 to 300 down.
    Run("xdotool mousemove 200 200");
    Settle();
    for (LPCSTR id : {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_CROSS, IDC_SIZENWSE}) {
      SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(id));
      HCURSOR cursor = LoadCursor(nullptr, id);
      ASSERT_NE(cursor, nullptr);
      SetCursor(cursor);
      Settle();
      user::CursorImage image;
      ASSERT_TRUE(user::GetCursorImage(cursor, &image));
      const Shown s = CursorShown(display_);
      ASSERT_EQ(s.width, 32);
      ASSERT_EQ(s.height, 32);
      EXPECT_EQ(s.xhot, image.hotX);
      EXPECT_EQ(s.yhot, image.hotY);
      EXPECT_EQ(s.argb, Expected(image));
    }
    // The display count starts at 0; -1 hides the cursor, and back at 0 it shows again.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    Settle();
    EXPECT_TRUE(AllClear(CursorShown(display_)));
    EXPECT_EQ(ShowCursor(TRUE), 0);
    Settle();
    EXPECT_FALSE(AllClear(CursorShown(display_)));
    // A null cursor hides it while the count stays at 0.
    SetCursor(nullptr);
    Settle();
    EXPECT_TRUE(AllClear(CursorShown(display_)));
  });
}

}  // namespace
