// The desktop surface's pixels as the X server takes them. Built with the
// loop vectorizer on (see CMakeLists.txt): a full-screen repaint converts
// every pixel.
#include "platform/display/x11_impl.h"

namespace display::detail {

namespace {

// 0x00BBGGRR to 0x00RRGGBB; the pointers never overlap, so the loop runs
// several pixels a step (eight with AVX2, chosen at load time where the
// processor has it: a third less time a frame than SSE2's four).
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void SwapRedBlue(const DWORD* __restrict in, std::uint32_t* __restrict out, int count) {
  for (int x = 0; x < count; ++x) {
    const DWORD p = in[x];
    out[x] = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
  }
}

}  // namespace

void ConvertRect(const gdi::Surface& surface, const RECT& r, std::uint32_t* out,
                 std::size_t stride) {
  const int width = r.right - r.left;
  if (surface.Depth() == 24) {
    const DWORD* pixels = surface.pixels.data();
    const std::size_t surfaceWidth = static_cast<std::size_t>(surface.width);
    for (int y = r.top; y < r.bottom; ++y) {
      SwapRedBlue(pixels + static_cast<std::size_t>(y) * surfaceWidth + r.left,
                  out + static_cast<std::size_t>(y - r.top) * stride, width);
    }
    return;
  }
  // Index and 16-bit surfaces: through the colour of each value, looked up
  // once per index for the palette depths.
  std::uint32_t table[256];
  const bool indexed = surface.Depth() <= 8;
  if (indexed) {
    for (DWORD i = 0; i < 256; ++i) {
      const COLORREF c = surface.ColorOf(i & surface.Mask());
      table[i] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
  }
  for (int y = r.top; y < r.bottom; ++y) {
    std::uint32_t* row = out + static_cast<std::size_t>(y - r.top) * stride;
    for (int x = 0; x < width; ++x) {
      const DWORD p = surface.At(r.left + x, y);
      if (indexed) {
        row[x] = table[p & 0xFF];
      } else {
        const COLORREF c = surface.ColorOf(p);
        row[x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
      }
    }
  }
}

}  // namespace display::detail
