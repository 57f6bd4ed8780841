/*
 * Builds raster surfaces, translates between stored pixel values and RGB colours, and hands out
 * the one desktop surface. What a pixel value means follows from Depth(), planes times bits, so a
 * 4-plane bitmap and a 4-bit one share the same 16-colour table. At 8 bits the conversions ask the
 * system palette at the moment of the call instead of reading the surface's own colour list. The
 * desktop surface sits behind a mutex and is replaced when the display model's generation number
 * moves on.
 */
#include <algorithm>
#include <mutex>
#include <new>

#include "platform/gdi/raster_impl.h"
#include "platform/kernel/display.h"

namespace gdi {
namespace {

constexpr std::array<COLORREF, 16> kStandard16 = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};

bool FormatAccepted(int bits, int planes) {
  if (planes == 4) return bits == 1;
  return planes == 1 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24);
}

// The low bits are cut, not rounded: RGB(255, 128, 0) gives 31, 32 and 0, packed as 0xFC00.
DWORD To565(COLORREF c) {
  return ((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) | (GetBValue(c) >> 3);
}

// The top bits are repeated in the low ones so that full intensity returns as 255, not 248. Green
// 32 comes back as 130, so a round trip through To565 can shift a colour slightly.
COLORREF From565(DWORD p) {
  const int r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
  return RGB(static_cast<BYTE>((r << 3) | (r >> 2)), static_cast<BYTE>((g << 2) | (g >> 4)),
             static_cast<BYTE>((b << 3) | (b >> 2)));
}

// A colour's brightness in 0..255, by the usual weights of the three guns.
int Luminance(COLORREF c) {
  return (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
}

// The mutex guards both other fields; generation tells which display model the surface was made
// for.
struct DesktopState {
  std::mutex mutex;
  std::shared_ptr<Surface> surface;
  DWORD generation = 0;
};

DesktopState& Desktop() {
  static DesktopState state;  // the one screen of the process
  return state;
}

}  // namespace

std::span<const COLORREF> StandardColors16() { return kStandard16; }

DWORD Surface::Mask() const {
  const int depth = Depth();
  return depth >= 24 ? 0xFFFFFFu : (1u << depth) - 1;
}

// Empty for 16 and 24 bits, whose pixels hold the colour itself. The 8-bit result is a copy that
// later palette changes do not reach.
std::vector<COLORREF> SurfaceColors(const Surface& s) {
  switch (s.Depth()) {
    case 1: return {RGB(0, 0, 0), RGB(255, 255, 255)};
    case 4: return {kStandard16.begin(), kStandard16.end()};
    case 8: {
      auto sys = SystemColors();
      return {sys.begin(), sys.end()};
    }
    default: return {};
  }
}

COLORREF Surface::ColorOf(DWORD pixel) const {
  switch (Depth()) {
    case 1: return (pixel & 1) ? RGB(255, 255, 255) : RGB(0, 0, 0);
    case 4: return kStandard16[pixel & 0xF];
    case 8: return SystemColors()[pixel & 0xFF];
    case 16: return From565(pixel);
    default: return pixel & 0xFFFFFF;
  }
}

DWORD Surface::NearestPixel(COLORREF rgb) const {
  rgb &= 0xFFFFFF;
  switch (Depth()) {
    case 1: return Luminance(rgb) >= 128 ? 1 : 0;
    case 4: return static_cast<DWORD>(NearestIndex(kStandard16, rgb));
    case 8: {
      // Plain colours on an 8-bit surface take the nearest static colour.
      auto st = StaticColors();
      // The 20 static colours sit at both ends of the 256 slots: table index 9 is slot 9, index 10
      // is slot 246 and index 19 is slot 255.
      std::array<COLORREF, 20> table{};
      for (std::size_t i = 0; i < table.size(); ++i) table[i] = EntryColor(st[i]);
      const int i = NearestIndex(table, rgb);
      return static_cast<DWORD>(i < 10 ? i : i + 236);
    }
    case 16: return To565(rgb);
    default: return rgb;
  }
}

// Compares squared distances in RGB space. On a tie the lowest index wins, and an empty table
// gives 0.
int NearestIndex(std::span<const COLORREF> table, COLORREF rgb) {
  int best = 0;
  long bestDistance = -1;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const long dr = GetRValue(table[i]) - GetRValue(rgb);
    const long dg = GetGValue(table[i]) - GetGValue(rgb);
    const long db = GetBValue(table[i]) - GetBValue(rgb);
    const long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

COLORREF EntryColor(const PALETTEENTRY& e) { return RGB(e.peRed, e.peGreen, e.peBlue); }

std::unique_ptr<Surface> MakeSurface(int width, int height, int bitsPerPixel, int planes) {
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return nullptr;
  if (!FormatAccepted(bitsPerPixel, planes)) return nullptr;
  if (std::int64_t{width} * height > kMaxSurfacePixels) return nullptr;
  try {
    auto s = std::make_unique<Surface>();
    s->width = width;
    s->height = height;
    s->bitsPerPixel = bitsPerPixel;
    s->planes = planes;
    s->pixels.assign(static_cast<std::size_t>(width) * height, 0);
    // Needs bitsPerPixel and planes set first, since Depth() picks the table.
    if (s->Depth() <= 4) s->colors = SurfaceColors(*s);
    return s;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::shared_ptr<Surface> DesktopSurface() {
  DesktopState& d = Desktop();
  std::lock_guard lock(d.mutex);
  // Read before the model: if the model changes in between, the stored number is already out of
  // date and the next call builds again.
  const DWORD generation = kernel::DisplayModelGeneration();
  if (!d.surface || d.generation != generation) {
    const kernel::DisplayModel m = kernel::GetDisplayModel();
    auto made = MakeSurface(m.width, m.height, m.bitsPerPixel);
    // A failed build leaves the old surface and generation in place, so the next call tries again;
    // the result is null if there was no surface yet.
    if (!made) return d.surface;
    d.surface = std::shared_ptr<Surface>(std::move(made));
    d.generation = generation;
  }
  return d.surface;
}

}  // namespace gdi
