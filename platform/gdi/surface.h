// Raster surfaces: what bitmaps, the desktop and the DCs over them hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/wingdi.h"

namespace gdi {

// A raster surface of 1, 4, 8, 16 or 24 bits per pixel. Each pixel is kept
// as one 32-bit value: the colour index for 1, 4 and 8 bits, 5-6-5 bits of
// red, green and blue for 16, the colour as a COLORREF (0x00BBGGRR) for 24.
// Rows run top to bottom.
struct Surface {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 1;
  int planes = 1;  // 4 for a 4-plane (1 bit each) bitmap; its pixels are 4-bit indexes
  std::vector<DWORD> pixels;  // width * height values
  // The colours of the index values: black and white for 1 bit, the 16
  // standard colours for 4 bits. 8-bit surfaces use the system palette
  // (their indexes are hardware palette slots), so AnimatePalette shows at once.
  std::vector<COLORREF> colors;

  DWORD& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  DWORD At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  int Depth() const { return planes * bitsPerPixel; }  // bits per pixel value
  // The bits a raster operation works on: 1, 0xF, 0xFF, 0xFFFF or 0xFFFFFF.
  DWORD Mask() const;
  COLORREF ColorOf(DWORD pixel) const;  // the RGB a pixel value shows
  DWORD NearestPixel(COLORREF rgb) const;  // plain RGB only (no palette flags)
};

// Largest surface accepted: sides up to 32767 (the original's int) and at
// most this many pixels, so a size taken from input cannot exhaust memory.
inline constexpr std::int64_t kMaxSurfacePixels = std::int64_t{1} << 25;

// A new surface filled with value 0, nullptr when the size or format is
// refused (sides < 1 or > 32767, too many pixels; planes x bits other than
// 1x1, 1x4, 1x8, 1x16, 1x24 or 4x1) or memory runs out.
std::unique_ptr<Surface> MakeSurface(int width, int height, int bitsPerPixel, int planes = 1);

// The desktop surface of the display model, made on first use and remade
// (blank) when the model changes; holders keep the old one alive.
std::shared_ptr<Surface> DesktopSurface();

}  // namespace gdi
