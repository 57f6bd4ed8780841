// Internal helpers shared by the rasteriser's files: colour tables, brush
// realisation, raster-operation arithmetic, span painting and the block
// transfer core.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "platform/gdi/dibformat.h"
#include "platform/gdi/gdi_impl.h"

namespace gdi {

// ---------------------------------------------------------------- colours

// The 16 standard colours of 4-bit surfaces and 16-colour DIBs.
std::span<const COLORREF> StandardColors16();
// The colours a surface's index values show (2, 16 or 256 entries; empty
// for 16- and 24-bit surfaces).
std::vector<COLORREF> SurfaceColors(const Surface& s);
// The current colours of the 256 system palette slots.
std::array<COLORREF, 256> SystemColors();
// Index of the nearest colour of a table (squared distance, first wins).
int NearestIndex(std::span<const COLORREF> table, COLORREF rgb);
COLORREF EntryColor(const PALETTEENTRY& e);
// The palette a DC resolves palette-relative colours with.
const PaletteObject& DCPalette(const DC& dc);
// The stock DEFAULT_PALETTE object.
std::shared_ptr<PaletteObject> DefaultPaletteObject();
// A plain RGB for a COLORREF of any form, through the DC's palette.
COLORREF ResolveRGB(const DC& dc, COLORREF color);
// The pixel for a colour taken from a DIB's table: on an 8-bit surface the
// nearest colour of the DC's realised palette (the static colours without one).
DWORD DibColorToPixel(const DC& dc, COLORREF rgb);

// The stock 1x1 monochrome bitmap that a new memory DC holds.
HBITMAP DefaultBitmap();
// The display model's surface format for a new bitmap compatible with the display.
void DisplayFormat(int& bitsPerPixel, int& planes);
// The DC's surface format (memory DCs: the selected bitmap's; others: the display's).
void DCFormat(const DC& dc, int& bitsPerPixel, int& planes);
// A new bitmap object and handle over a surface; NULL when refused.
HBITMAP AddBitmap(std::unique_ptr<Surface> surface);

// ---------------------------------------------------------------- raster arithmetic

DWORD ApplyRop2(int rop2, DWORD pen, DWORD dst);
DWORD ApplyRop3(BYTE code, DWORD pat, DWORD src, DWORD dst);
constexpr BYTE RopIndex(DWORD rop) { return static_cast<BYTE>((rop >> 16) & 0xFF); }
constexpr bool RopUsesSource(BYTE c) { return ((c >> 2) ^ c) & 0x33; }
constexpr bool RopUsesPattern(BYTE c) { return ((c >> 4) ^ c) & 0x0F; }
constexpr bool RopUsesDest(BYTE c) { return ((c >> 1) ^ c) & 0x55; }

// ---------------------------------------------------------------- brushes

// A brush made ready for one DC's surface: pixel values, and for hatch
// gaps in transparent mode the pixels that are left alone.
struct RealizedBrush {
  int width = 1;
  int height = 1;
  std::vector<DWORD> pixels;
  std::vector<bool> skip;  // empty: none skipped
  POINT org;               // surface point where pattern (0,0) lies

  DWORD At(int x, int y) const { return pixels[Index(x, y)]; }
  bool Skipped(int x, int y) const { return !skip.empty() && skip[Index(x, y)]; }
  std::size_t Index(int x, int y) const {
    const int px = ((x - org.x) % width + width) % width;
    const int py = ((y - org.y) % height + height) % height;
    return static_cast<std::size_t>(py) * width + px;
  }
};

// nullopt for a hollow brush (nothing is painted) or a bad one.
std::optional<RealizedBrush> RealizeBrush(const DC& dc, const BrushObject& brush);
std::optional<RealizedBrush> RealizeSelectedBrush(const DC& dc);
RealizedBrush SolidPixel(DWORD pixel);

// ---------------------------------------------------------------- spans

// A run of pixels on one surface row, x1 exclusive.
struct Span {
  int y = 0;
  int x0 = 0;
  int x1 = 0;
};

// Calls f(y, x0, x1) for the parts of a span inside the region.
template <class F>
void ForEachClipped(const Region& clip, const Span& s, F&& f) {
  const auto rects = clip.Rects();
  // Bands do not overlap, so bottoms never decrease along the list.
  auto it = std::partition_point(rects.begin(), rects.end(),
                                 [&](const RECT& r) { return r.bottom <= s.y; });
  for (; it != rects.end(); ++it) {
    const RECT& r = *it;
    if (r.top > s.y) break;
    const int a = std::max(r.left, s.x0);
    const int b = std::min(r.right, s.x1);
    if (a < b) f(s.y, a, b);
  }
}

// Paints spans (surface coordinates) through the DC's clip with its ROP2:
// a pen pixel, or a brush.
void PaintSpansPen(DC& dc, std::span<const Span> spans, DWORD pen);
void PaintSpansBrush(DC& dc, std::span<const Span> spans, const RealizedBrush& brush);
// Fills spans with a brush through a ternary code (PatBlt's path).
void PaintSpansRop3(DC& dc, std::span<const Span> spans, const RealizedBrush* brush, BYTE code);
// The rows of a filled ellipse inside bounds (normalised, right and bottom
// excluded), one run per row, top row first; rows outside limit are left out.
std::vector<Span> EllipseRows(const RECT& bounds, const RECT& limit);
// The runs of a filled polygon (pixel centres inside by the fill mode),
// rows limited to limit.
std::vector<Span> PolygonSpans(std::span<const POINT> points, std::span<const int> counts,
                               int fillMode, const RECT& limit);
// A region from runs (any order, may overlap).
Region RegionFromSpans(std::vector<Span> spans);
// A region as spans.
std::vector<Span> RegionSpans(const Region& r);
// Spans of one rectangle (surface coordinates, normalised).
std::vector<Span> RectSpans(const RECT& r);

// ---------------------------------------------------------------- coordinates

POINT ToSurface(const DC& dc, POINT logical);
// A logical rectangle in surface coordinates, normalised (left <= right).
RECT RectToSurface(const DC& dc, const RECT& logical);
RECT NormalizeRect(const RECT& r);
RECT IntersectRects(const RECT& a, const RECT& b);
bool EmptyRect(const RECT& r);
// Device units of a logical pen width (0 gives 1).
int PenWidthToDevice(const DC& dc, int logicalWidth);

// ---------------------------------------------------------------- block transfers

// Source pixels already in the destination surface's format; invalid
// pixels (outside the source surface, skipped by an RLE DIB) are left alone.
struct SourceImage {
  int width = 0;
  int height = 0;
  std::vector<DWORD> pixels;
  std::vector<bool> valid;  // empty: all valid
  bool Valid(int x, int y) const {
    return valid.empty() || valid[static_cast<std::size_t>(y) * width + x];
  }
};

// The pixels of a source DC's surface rectangle (surface coordinates,
// normalised) converted to dst's surface format by the colour/monochrome rules.
std::optional<SourceImage> ReadSource(const DC& src, const RECT& srcRect, const DC& dst);

// The ternary operation over a destination rectangle given as surface
// x, y, signed width and height, from a source image of |sw| x |sh| pixels
// (a sign of sw, sh other than dw's, dh's mirrors). src may be null when the
// code does not use a source; it is stretched by the DC's stretch mode.
// Returns FALSE for bad arguments.
BOOL TransferCore(DC& dc, int dx, int dy, int dw, int dh, const SourceImage* src, int sw,
                  int sh, DWORD rop);
// Largest width or height a transfer accepts, in device units.
inline constexpr int kMaxTransferSide = 1 << 20;

}  // namespace gdi
