// Scenes the test host draws through the GDI and records: after each packet
// the viewer's off-screen copy equals the host's own screen pixel for
// pixel, and the viewer window shows its part at the view origin, on the
// 24-bit display and on the 8-bit palette display.
#include <gtest/gtest.h>

#include "platform/afx/afxdc.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/display.h"
#include "tests/sharing/guest/guestrig.h"
#include "tools/sharestream/replay.h"

using namespace guesttest;
using namespace sharestream;

namespace {

// The pixels of part of a DC as 24-bit rows.
Bytes PixelsOf(HDC dc, int x, int y, int w, int h) {
  CMemDC mem(dc);
  const HBITMAP copy = CreateCompatibleBitmap(dc, w, h);
  if (copy == nullptr || mem.GetSafeHdc() == nullptr) return {};
  {
    CSelectedObject into(mem, copy);
    BitBlt(mem, 0, 0, w, h, dc, x, y, SRCCOPY);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  Bytes out(static_cast<std::size_t>((w * 3 + 3) / 4 * 4 * h));
  const int rows = GetDIBits(mem, copy, 0, static_cast<UINT>(h), out.data(), &info, DIB_RGB_COLORS);
  DeleteObject(copy);
  if (rows != h) return {};
  return out;
}

struct SceneCase {
  const char* scene;
  int width, height;  // the host screen
  POINT window;       // the viewer window's size
  int bits;           // the display model
};

class GuestScenes : public ::testing::TestWithParam<SceneCase> {
 protected:
  void SetUp() override {
    saved_ = kernel::GetDisplayModel();
    kernel::DisplayModel m = saved_;
    m.bitsPerPixel = GetParam().bits;
    m.paletteSize = GetParam().bits == 8 ? 256 : 0;
    ASSERT_TRUE(kernel::SetDisplayModel(m));
  }
  void TearDown() override { EXPECT_TRUE(kernel::SetDisplayModel(saved_)); }
  kernel::DisplayModel saved_;
};

TEST_P(GuestScenes, TheCopyEqualsTheHostsScreenAfterEveryPacket) {
  const SceneCase& c = GetParam();
  AsViewer([&] {
    HostStream host;
    std::vector<Bytes> screens;
    host.OnCut([&](std::size_t, HDC screen) {
      screens.push_back(PixelsOf(screen, 0, 0, c.width, c.height));
    });
    ASSERT_TRUE(RecordScene(c.scene, host));
    const std::vector<Bytes> packets = host.Packets();
    ASSERT_GT(packets.size(), 2u);
    ASSERT_EQ(screens.size(), packets.size());
    ReplayViewer viewer(c.window.x, c.window.y);
    for (std::size_t i = 0; i < packets.size(); ++i) {
      viewer.Feed(packets[i]);
      ASSERT_NE(guest::View().hOffscreenDC, nullptr);
      ASSERT_FALSE(screens[i].empty());
      ASSERT_TRUE(screens[i] == PixelsOf(guest::View().hOffscreenDC, 0, 0, c.width, c.height))
          << "the copy differs from the host's screen after packet " << i;
    }
    // The viewer window shows the host screen from the view origin.
    const POINT o = guest::View().viewOrigin;
    const int w = std::min<int>(c.window.x, c.width - o.x),
              h = std::min<int>(c.window.y, c.height - o.y);
    CClientDC window(viewer.Window());
    const Bytes shown = PixelsOf(window, 0, 0, w, h),
                hostPart = PixelsOf(host.HostScreen(), o.x, o.y, w, h);
    std::size_t at = 0;
    while (at < shown.size() && at < hostPart.size() && shown[at] == hostPart[at]) ++at;
    const std::size_t stride = static_cast<std::size_t>((w * 3 + 3) / 4 * 4);
    EXPECT_TRUE(shown == hostPart) << "the viewer window differs first at x " << (at % stride) / 3
                                   << ", y " << h - 1 - static_cast<int>(at / stride);
    EXPECT_TRUE(Record().status.empty()) << Record().status.front();
  });
}

INSTANTIATE_TEST_SUITE_P(BothDisplays, GuestScenes,
                         ::testing::Values(SceneCase{"host", 320, 200, {200, 150}, 24},
                                           SceneCase{"host", 320, 200, {200, 150}, 8},
                                           SceneCase{"window", 1024, 768, {1024, 768}, 24},
                                           SceneCase{"window", 1024, 768, {500, 400}, 24}),
                         [](const auto& info) {
                           return std::string(info.param.scene) + std::to_string(info.param.bits) +
                                  "in" + std::to_string(info.param.window.x);
                         });

}  // namespace
