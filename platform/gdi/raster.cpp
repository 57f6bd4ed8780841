/*
 * Paints brushes, spans and bitmap transfers into surfaces, pixel by pixel, through the raster
 * operations. Blit turns logical rectangles into surface ones, ReadSource copies the source and
 * converts it to the destination's pixel format, and TransferCore stretches, clips and combines
 * the result with brush and destination. Brushes are realised against the DC's current colours
 * before painting. The raster operations work on whole 32-bit words, so the painting loops mask
 * each result to the surface's depth before storing it.
 */
#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "platform/gdi/raster_impl.h"
#include "platform/kernel/display.h"

namespace gdi {
namespace {

// Hatch patterns, one byte per row of 8 pixels, most significant bit left.
constexpr BYTE kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

// The style must be 0 to 5, which RealizeBrush checks, since it indexes the pattern table
// directly.
RealizedBrush Hatch(const DC& dc, int style, COLORREF color) {
  RealizedBrush b;
  b.width = b.height = 8;
  b.org = dc.attr.brushOrg;
  const DWORD fg = PixelOf(dc, color), bg = PixelOf(dc, dc.attr.bkColor);
  const bool transparent = dc.attr.bkMode == TRANSPARENT;
  // In transparent mode the gaps of the hatch are marked to be skipped, which leaves the
  // destination as it is. In opaque mode the list stays empty and the gaps take the background
  // colour.
  if (transparent) b.skip.resize(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The leftmost pixel is the top bit: for a row byte of 0x80, x = 0 shifts by 7 and gives 1,
      // and the other columns give 0.
      const bool on = (kHatches[style][y] >> (7 - x)) & 1;
      b.pixels.push_back(on ? fg : bg);
      if (transparent) b.skip[static_cast<std::size_t>(y * 8 + x)] = !on;
    }
  return b;
}

// Monochrome patterns take the DC's colours: a 1 bit becomes the background and a 0 bit the text
// colour, except on a 1-bit surface, where the bits go in unchanged. Palette-index patterns are
// looked up in the palette selected in the DC.
RealizedBrush Pattern(const DC& dc, const BrushPattern& p) {
  RealizedBrush b;
  b.width = std::max(p.width, 1);
  b.height = std::max(p.height, 1);
  b.org = dc.attr.brushOrg;
  const bool monoSurface = dc.surface && dc.surface->Depth() == 1;
  const DWORD fg = PixelOf(dc, dc.attr.textColor), bg = PixelOf(dc, dc.attr.bkColor);
  for (COLORREF c : p.colors) {
    if (p.monochrome)
      b.pixels.push_back(monoSurface ? (c & 1) : ((c & 1) ? bg : fg));
    else if (p.paletteIndexes)
      b.pixels.push_back(PixelOf(dc, PALETTEINDEX(static_cast<WORD>(c))));
    else
      b.pixels.push_back(DibColorToPixel(dc, c));
  }
  // Pads a short pattern with zero or cuts a long one, so that there is one pixel for each cell of
  // the width by height grid.
  b.pixels.resize(static_cast<std::size_t>(b.width) * b.height, 0);
  return b;
}

// Pixel-value conversion from one surface format to another.
class Converter {
 public:
  // The conversion is chosen once, from the two depths. Equal depths win over the other cases, so
  // two 8-bit surfaces exchange raw slot numbers with no colour matching. The object keeps
  // references to both DCs and must not outlive them.
  Converter(const DC& src, const DC& dst) : src_(src), dst_(dst) {
    const Surface& s = *src.surface;
    const Surface& d = *dst.surface;
    if (s.Depth() == d.Depth()) {
      kind_ = Kind::Same;
    } else if (s.Depth() == 1) {
      kind_ = Kind::FromMono;
      fg_ = PixelOf(dst, dst.attr.textColor);
      bg_ = PixelOf(dst, dst.attr.bkColor);
    } else if (d.Depth() == 1) {
      // Source pixels of the source DC's background colour become white.
      kind_ = Kind::ToMono;
      bg_ = PixelOf(src, src.attr.bkColor);
    } else {
      kind_ = Kind::Color;
      // A source with a colour table is translated entry by entry up front; one without leaves the
      // table empty, and its values are converted as they occur.
      const auto table = SurfaceColors(s);
      for (COLORREF c : table) table_.push_back(DibColorToPixel(dst, c));
    }
  }

  // Pixels pass unchanged (both surfaces of one depth).
  bool Identity() const { return kind_ == Kind::Same; }

  DWORD operator()(DWORD p) {
    switch (kind_) {
      case Kind::Same: return p;
      case Kind::FromMono: return (p & 1) ? bg_ : fg_;
      case Kind::ToMono: return p == bg_ ? 1 : 0;
      case Kind::Color: break;
    }
    // A pixel value beyond the table uses entry 0.
    if (!table_.empty()) return table_[p < table_.size() ? p : 0];
    auto it = cache_.find(p);
    if (it != cache_.end()) return it->second;
    const DWORD v = DibColorToPixel(dst_, src_.surface->ColorOf(p));
    // Bounds the memory spent on a source with many colours; once full, further new values are
    // converted afresh each time.
    if (cache_.size() < 65536) cache_.emplace(p, v);
    return v;
  }

 private:
  enum class Kind { Same, FromMono, ToMono, Color };
  const DC& src_;
  const DC& dst_;
  Kind kind_ = Kind::Same;
  DWORD fg_ = 0, bg_ = 0;
  std::vector<DWORD> table_;
  std::unordered_map<DWORD, DWORD> cache_;
};

// Source column (or row) ranges of a stretch: dest index i takes source
// indexes [first, last).
struct StretchMap {
  std::vector<int> first, last;
};

// Fills entries for dest indexes from up to but not including to, so a clipped stretch costs only
// its visible part; callers subtract from when looking up. Shrinking 4 to 2 gives the ranges [0,2)
// and [2,4); enlarging 2 to 4 gives [0,1), [0,1), [1,2), [1,2).
StretchMap MapAxis(int destLen, int srcLen, int from, int to, bool mirror) {
  StretchMap m;
  m.first.resize(static_cast<std::size_t>(to - from));
  m.last.resize(m.first.size());
  for (int i = from; i < to; ++i) {
    // Mirroring reads from the far end: with a length of 4, dest index 0 uses position 3.
    const int k = mirror ? destLen - 1 - i : i;
    // The product is formed in 64 bits, as two large lengths could overflow an int.
    int a = static_cast<int>(std::int64_t{k} * srcLen / destLen);
    int b = static_cast<int>(std::int64_t{k + 1} * srcLen / destLen);
    // When enlarging, both ends can round to the same index; each dest pixel still needs one
    // source pixel.
    if (b <= a) b = a + 1;
    if (a >= srcLen) a = srcLen - 1, b = srcLen;
    m.first[static_cast<std::size_t>(i - from)] = a;
    m.last[static_cast<std::size_t>(i - from)] = b;
  }
  return m;
}

// The source value for one destination pixel; false when invalid.
bool Sample(const SourceImage& img, int stretchMode, int c0, int c1, int r0, int r1, DWORD& out) {
  // The first pixel of the block decides whether there is a value at all. Later invalid pixels are
  // merely left out of the combination.
  if (!img.Valid(c0, r0)) return false;
  const auto at = [&](int c, int r) { return img.pixels[static_cast<std::size_t>(r) * img.width + c]; };
  out = at(c0, r0);
  if (stretchMode == COLORONCOLOR || (c1 - c0 == 1 && r1 - r0 == 1)) return true;
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1; ++c) {
      if (!img.Valid(c, r)) continue;
      // Merges the pixels that shrinking would lose: for 1-bit values 1 and 0, BLACKONWHITE
      // answers 0 and the OR used for the other modes answers 1.
      out = stretchMode == BLACKONWHITE ? (out & at(c, r)) : (out | at(c, r));
    }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- arithmetic

DWORD ApplyRop2(int rop2, DWORD pen, DWORD dst) {
  switch (rop2) {
    case R2_BLACK: return 0;
    case R2_NOT: return ~dst;
    case R2_XORPEN: return pen ^ dst;
    case R2_MASKPEN: return pen & dst;
    case R2_NOP: return dst;
    case R2_COPYPEN: return pen;
    case R2_MERGEPEN: return pen | dst;
    case R2_WHITE: return 0xFFFFFFFFu;
    default: break;
  }
  // Bit k of (rop2 - 1) is the result for pen bit (k >> 1) and dest bit (k & 1).
  const unsigned table = static_cast<unsigned>(rop2 - 1) & 0xF;
  DWORD r = 0;
  // Builds the result from the truth table for modes without a case above. For rop2 = 3 the table
  // is 2, so just k = 1 contributes, giving ~pen & dst.
  for (int k = 0; k < 4; ++k)
    if ((table >> k) & 1) r |= ((k & 2) ? pen : ~pen) & ((k & 1) ? dst : ~dst);
  return r;
}

DWORD ApplyRop3(BYTE code, DWORD p, DWORD s, DWORD d) {
  switch (code) {
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x55: return ~d;
    case 0x33: return ~s;
    case 0x5A: return p ^ d;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0xC0: return p & s;
    case 0xE2: return (s & p) | (~s & d);
    default: break;
  }
  // Bit k of the code is the result for pattern bit (k >> 2), source bit
  // ((k >> 1) & 1) and destination bit (k & 1).
  DWORD r = 0;
  // For code 0xB8, bits 3, 4, 5 and 7 are set; together they give the destination where the source
  // bit is 1 and the pattern where it is 0.
  for (int k = 0; k < 8; ++k)
    if ((code >> k) & 1) r |= ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
  return r;
}

// ---------------------------------------------------------------- brushes

RealizedBrush SolidPixel(DWORD pixel) {
  RealizedBrush b;
  b.pixels.assign(1, pixel);
  return b;
}

// No value stands for a brush that paints nothing: an unknown style, a hatch out of range or a
// missing pattern. The pixels reflect the DC's colours, brush origin and background mode at this
// moment, so a later change needs a new realisation.
std::optional<RealizedBrush> RealizeBrush(const DC& dc, const BrushObject& brush) {
  switch (brush.log.lbStyle) {
    case BS_SOLID: return SolidPixel(PixelOf(dc, brush.log.lbColor));
    case BS_HATCHED:
      if (brush.log.lbHatch < 0 || brush.log.lbHatch > HS_DIAGCROSS) return std::nullopt;
      return Hatch(dc, static_cast<int>(brush.log.lbHatch), brush.log.lbColor);
    case BS_PATTERN:
    case BS_DIBPATTERN:
      if (!brush.pattern || brush.pattern->colors.empty()) return std::nullopt;
      return Pattern(dc, *brush.pattern);
    default: return std::nullopt;
  }
}

std::optional<RealizedBrush> RealizeSelectedBrush(const DC& dc) {
  if (!dc.attr.brushObject) return std::nullopt;
  return RealizeBrush(dc, *dc.attr.brushObject);
}

// ---------------------------------------------------------------- spans

void PaintSpansPen(DC& dc, std::span<const Span> spans, DWORD pen) {
  if (!dc.surface) return;
  Surface& s = *dc.surface;
  const DWORD mask = s.Mask();
  const int rop2 = dc.attr.rop2;
  const Region& clip = dc.EffectiveClip();
  for (const Span& sp : spans)
    ForEachClipped(clip, sp, [&](int y, int x0, int x1) {
      DWORD* row = &s.At(0, y);
      // Copying needs no look at the destination, so the run is simply filled.
      if (rop2 == R2_COPYPEN) {
        std::fill(row + x0, row + x1, pen & mask);
        return;
      }
      for (int x = x0; x < x1; ++x) row[x] = ApplyRop2(rop2, pen, row[x]) & mask;
    });
}

void PaintSpansBrush(DC& dc, std::span<const Span> spans, const RealizedBrush& brush) {
  if (!dc.surface) return;
  Surface& s = *dc.surface;
  const DWORD mask = s.Mask();
  const int rop2 = dc.attr.rop2;
  const Region& clip = dc.EffectiveClip();
  for (const Span& sp : spans)
    ForEachClipped(clip, sp, [&](int y, int x0, int x1) {
      DWORD* row = &s.At(0, y);
      for (int x = x0; x < x1; ++x) {
        // The gaps of a transparent hatch keep the destination, whatever the raster operation.
        if (brush.Skipped(x, y)) continue;
        row[x] = ApplyRop2(rop2, brush.At(x, y), row[x]) & mask;
      }
    });
}

// The source operand is passed as 0, so this suits codes that don't use a source. A null brush
// stands for pattern 0.
void PaintSpansRop3(DC& dc, std::span<const Span> spans, const RealizedBrush* brush, BYTE code) {
  if (!dc.surface) return;
  Surface& s = *dc.surface;
  const DWORD mask = s.Mask();
  const Region& clip = dc.EffectiveClip();
  for (const Span& sp : spans)
    ForEachClipped(clip, sp, [&](int y, int x0, int x1) {
      DWORD* row = &s.At(0, y);
      for (int x = x0; x < x1; ++x) {
        DWORD p = 0;
        if (brush) {
          if (brush->Skipped(x, y)) continue;
          p = brush->At(x, y);
        }
        row[x] = ApplyRop3(code, p, 0, row[x]) & mask;
      }
    });
}

// ---------------------------------------------------------------- transfers

std::optional<SourceImage> ReadSource(const DC& src, const RECT& r, const DC& dst) {
  if (!src.surface || !dst.surface) return std::nullopt;
  // Widths are taken in 64 bits because right minus left can overflow an int.
  const std::int64_t w = std::int64_t{r.right} - r.left, h = std::int64_t{r.bottom} - r.top;
  if (w < 0 || h < 0 || w * h > kMaxSurfacePixels) return std::nullopt;
  const Surface& s = *src.surface;
  Converter convert(src, dst);
  SourceImage img;
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.pixels.assign(static_cast<std::size_t>(w * h), 0);
  const bool inside = r.left >= 0 && r.top >= 0 && r.right <= s.width && r.bottom <= s.height;
  // With nothing to convert and no pixel off the surface, whole rows are copied.
  if (inside && convert.Identity()) {
    for (int y = 0; y < img.height; ++y) {
      const DWORD* from = s.pixels.data() + (static_cast<std::size_t>(r.top + y) * s.width + r.left);
      std::copy(from, from + img.width, img.pixels.begin() + static_cast<std::ptrdiff_t>(y) * img.width);
    }
    return img;
  }
  // The list is filled only when part of the rectangle lies off the surface. An empty one means
  // that all pixels are valid, which TransferCore tests before it copies rows plainly.
  if (!inside) img.valid.assign(img.pixels.size(), false);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const int sx = r.left + x, sy = r.top + y;
      // Pixels off the surface stay marked invalid, and the transfer later leaves their
      // destinations untouched.
      if (!s.Contains(sx, sy)) continue;
      const std::size_t k = static_cast<std::size_t>(y) * img.width + x;
      img.pixels[k] = convert(s.At(sx, sy));
      if (!inside) img.valid[k] = true;
    }
  return img;
}

// Sizes may be negative, which stands for a flipped axis; the source image itself is already
// normalised and has the absolute size. TRUE is also the answer when there is nothing to paint, as
// with a zero size, a hollow brush or a fully clipped target.
BOOL TransferCore(DC& dc, int dx, int dy, int dw, int dh, const SourceImage* src, int sw,
                  int sh, DWORD rop) {
  const BYTE code = RopIndex(rop);
  if (!dc.surface) return FALSE;
  if (RopUsesSource(code) && !src) return FALSE;
  if (std::abs(dw) > kMaxTransferSide || std::abs(dh) > kMaxTransferSide ||
      std::abs(sw) > kMaxTransferSide || std::abs(sh) > kMaxTransferSide)
    return FALSE;
  if (dw == 0 || dh == 0) return TRUE;
  const bool useSource = RopUsesSource(code);
  // An empty source is no error and paints nothing, but an image whose size disagrees with sw and
  // sh is refused, because the maps below would index past it.
  if (useSource && (sw == 0 || sh == 0 || src->width != std::abs(sw) ||
                    src->height != std::abs(sh)))
    return useSource && (sw == 0 || sh == 0) ? TRUE : FALSE;
  std::optional<RealizedBrush> brush;
  if (RopUsesPattern(code)) {
    brush = RealizeSelectedBrush(dc);
    if (!brush) return TRUE;  // a hollow brush paints nothing
  }
  const RECT dest = NormalizeRect(RECT{dx, dy, dx + dw, dy + dh});
  // Work is limited to the clip's bounding box; the exact clip is applied rectangle by rectangle
  // further down.
  const RECT box = IntersectRects(dest, dc.EffectiveClip().Box());
  if (EmptyRect(box)) return TRUE;
  const int W = dest.right - dest.left, H = dest.bottom - dest.top;
  StretchMap cols, rows;
  if (useSource) {
    // An axis is mirrored when just one side is flipped; two negative sizes cancel out.
    cols = MapAxis(W, std::abs(sw), box.left - dest.left, box.right - dest.left, (dw < 0) != (sw < 0));
    rows = MapAxis(H, std::abs(sh), box.top - dest.top, box.bottom - dest.top, (dh < 0) != (sh < 0));
  }
  Surface& s = *dc.surface;
  const DWORD mask = s.Mask();
  const int mode = dc.attr.stretchMode;
  // With NEWTRANSPARENT, and a display that supports it, source pixels equal to the background
  // colour are not drawn.
  std::optional<DWORD> clear;  // the source value that leaves the destination
  if (useSource && dc.attr.bkMode == NEWTRANSPARENT && kernel::GetDisplayModel().transparentBlt)
    clear = PixelOf(dc, dc.attr.bkColor);
  // A plain copy of a whole source at its own size moves rows as they are.
  const bool plainCopy = code == RopIndex(SRCCOPY) && !clear && src != nullptr && src->valid.empty() && dw == sw &&
                         dh == sh && dw > 0 && dh > 0;
  // The raster operation reads the destination back, so a pixel must be visited once: under an
  // inverting operation a second visit would undo the first.
  for (const RECT& cr : dc.EffectiveClip().Rects()) {
    const RECT part = IntersectRects(cr, box);
    if (EmptyRect(part)) continue;
    if (plainCopy) {
      for (int y = part.top; y < part.bottom; ++y) {
        // Sizes are equal here, so the offset into the target is the offset into the source: with
        // dest.left 10 and part.left 12, copying starts at source column 2.
        const DWORD* from = &src->pixels[static_cast<std::size_t>(y - dest.top) * src->width + (part.left - dest.left)];
        DWORD* row = &s.At(part.left, y);
        std::transform(from, from + (part.right - part.left), row, [mask](DWORD v) { return v & mask; });
      }
      continue;
    }
    for (int y = part.top; y < part.bottom; ++y) {
      DWORD* row = &s.At(0, y);
      for (int x = part.left; x < part.right; ++x) {
        DWORD p = 0, v = 0;
        if (brush) {
          if (brush->Skipped(x, y)) continue;
          p = brush->At(x, y);
        }
        if (useSource) {
          // The maps start at the clipped box, not at the destination's edge.
          const std::size_t ci = static_cast<std::size_t>(x - box.left);
          const std::size_t ri = static_cast<std::size_t>(y - box.top);
          if (!Sample(*src, mode, cols.first[ci], cols.last[ci], rows.first[ri], rows.last[ri], v))
            continue;
          // Compared after stretching, so it is the merged value that decides.
          if (clear && v == *clear) continue;
        }
        row[x] = ApplyRop3(code, p, v, row[x]) & mask;
      }
    }
  }
  return TRUE;
}

}  // namespace gdi

using gdi::DC;
using gdi::FindDC;

namespace {

using gdi::W;

// A blit between two DCs in logical units of each.
BOOL Blit(HDC hdc, int x, int y, int w, int h, HDC hsrc, int xs, int ys, int ws, int hs,
          DWORD rop, bool stretch) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return FALSE;
  const BYTE code = gdi::RopIndex(rop);
  std::shared_ptr<DC> src;
  // The source handle is looked up only when the operation needs it, so callers may pass null for
  // pattern and destination operations.
  if (gdi::RopUsesSource(code)) {
    src = FindDC(hsrc);
    if (!src) return FALSE;
  }
  if (dc->meta)
    return dc->meta->RecordBlt(stretch ? META_DIBSTRETCHBLT : META_DIBBITBLT, RECT{x, y, w, h},
                               src ? hsrc : nullptr, RECT{xs, ys, ws, hs}, rop);
  const POINT d1 = gdi::ToSurface(*dc, POINT{x, y});
  // Both corners are converted, rather than the size, so that the mapping's scale and direction
  // end up in the signed differences. An axis that the mapping reverses gives a negative size,
  // which TransferCore treats as flipped.
  const POINT d2 = gdi::ToSurface(*dc, POINT{x + w, y + h});
  if (!src) return gdi::TransferCore(*dc, d1.x, d1.y, d2.x - d1.x, d2.y - d1.y, nullptr, 0, 0, rop);
  if (!src->surface) return FALSE;
  const POINT s1 = gdi::ToSurface(*src, POINT{xs, ys});
  const POINT s2 = gdi::ToSurface(*src, POINT{xs + ws, ys + hs});
  const int sw = s2.x - s1.x, sh = s2.y - s1.y;
  // Tested before ReadSource, which would otherwise allocate an image for a transfer that
  // TransferCore then refuses.
  if (std::abs(sw) > gdi::kMaxTransferSide || std::abs(sh) > gdi::kMaxTransferSide) return FALSE;
  // The source is copied first, so a transfer within one surface may overlap.
  auto img = gdi::ReadSource(*src, gdi::NormalizeRect(RECT{s1.x, s1.y, s2.x, s2.y}), *dc);
  if (!img) return FALSE;
  return gdi::TransferCore(*dc, d1.x, d1.y, d2.x - d1.x, d2.y - d1.y, &*img, sw, sh, rop);
}

}  // namespace

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || gdi::RopUsesSource(gdi::RopIndex(rop))) return FALSE;
  if (dc->meta) {
    // The metafile record holds the arguments in reverse order of the call, with the raster
    // operation split into low and high words first.
    const WORD p[] = {gdi::Lo(rop), gdi::Hi(rop), W(height), W(width), W(y), W(x)};
    return dc->meta->Record(META_PATBLT, p);
  }
  return Blit(hdc, x, y, width, height, nullptr, 0, 0, 0, 0, rop, false);
}

BOOL BitBlt(HDC hdc, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
            DWORD rop) {
  return Blit(hdc, x, y, width, height, src, xSrc, ySrc, width, height, rop, false);
}

BOOL StretchBlt(HDC hdc, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
                int srcWidth, int srcHeight, DWORD rop) {
  return Blit(hdc, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, rop, true);
}

void InvertRect(HDC hdc, const RECT* rc) {
  if (!rc) return;
  // DSTINVERT uses neither brush nor source, so calling this twice with the same rectangle
  // restores the pixels.
  PatBlt(hdc, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, DSTINVERT);
}

void DrawFocusRect(HDC hdc, const RECT* rc) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !rc || !dc->surface || dc->meta) return;
  const RECT r = gdi::RectToSurface(*dc, *rc);
  if (gdi::EmptyRect(r)) return;
  // A dotted frame inverted pixel by pixel: drawing it twice removes it.
  gdi::Surface& s = *dc->surface;
  const gdi::Region& clip = dc->EffectiveClip();
  const DWORD mask = s.Mask();
  auto dot = [&](int x, int y) {
    // The dots depend on the parity of the surface position, so a second call with the same
    // rectangle hits the same pixels.
    if (((x + y) & 1) == 0 && clip.Contains(x, y)) s.At(x, y) ^= mask;
  };
  for (int x = r.left; x < r.right; ++x) {
    dot(x, r.top);
    // In a frame one pixel high, top and bottom are the same row, and inverting it twice would
    // erase it. The test on the right edge below does the same for width.
    if (r.bottom - 1 > r.top) dot(x, r.bottom - 1);
  }
  // Starts below the top row and stops above the bottom one, so the corners are not inverted a
  // second time.
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    dot(r.left, y);
    if (r.right - 1 > r.left) dot(r.right - 1, y);
  }
}

// The distances are used as surface pixels, while both rectangles come in logical units and are
// converted. Pixels move within the scroll area, and whatever the move leaves uncovered is
// reported as the update region.
BOOL ScrollDC(HDC hdc, int dx, int dy, const RECT* lprcScroll, const RECT* lprcClip,
              HRGN hrgnUpdate, RECT* lprcUpdate) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !dc->surface) return FALSE;
  if (std::abs(dx) > gdi::kMaxTransferSide || std::abs(dy) > gdi::kMaxTransferSide) return FALSE;
  const RECT whole = [&] {
    gdi::Region vis = dc->EffectiveClip();
    return vis.Box();
  }();
  const RECT area = lprcScroll ? gdi::RectToSurface(*dc, *lprcScroll) : whole;
  const RECT limit = lprcClip ? gdi::RectToSurface(*dc, *lprcClip) : area;
  // For an area 100 wide with dx = 10 and no clip rectangle, the destination is columns 10 to 100,
  // the source is 0 to 90 and the update region is 0 to 10.
  const RECT dest = gdi::IntersectRects(
      RECT{area.left + dx, area.top + dy, area.right + dx, area.bottom + dy}, limit);
  if (!gdi::EmptyRect(dest)) {
    // Derived from the clipped destination, so just the pixels that will land inside the limit are
    // read.
    const RECT from{dest.left - dx, dest.top - dy, dest.right - dx, dest.bottom - dy};
    auto img = gdi::ReadSource(*dc, from, *dc);
    if (!img) return FALSE;
    gdi::TransferCore(*dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top,
                      &*img, img->width, img->height, SRCCOPY);
  }
  gdi::Region update = gdi::Region::Combine(gdi::Region(gdi::IntersectRects(area, limit)),
                                            gdi::Region(dest), RGN_DIFF);
  // Surface coordinates become relative to the DC's origin, for the region as well as the
  // rectangle below.
  update.Offset(-dc->origin.x, -dc->origin.y);
  if (hrgnUpdate) {
    auto r = gdi::FindObjectAs<gdi::RegionObject>(hrgnUpdate, OBJ_REGION);
    if (!r) return FALSE;
    r->region = update;
  }
  if (lprcUpdate) {
    // The rectangle is handed back in logical units, unlike the region. Its corners are normalised
    // because the mapping may reverse an axis.
    const RECT box = update.Box();
    const POINT a = dc->attr.mapping.ToLogical(POINT{box.left, box.top});
    const POINT b = dc->attr.mapping.ToLogical(POINT{box.right, box.bottom});
    *lprcUpdate = gdi::NormalizeRect(RECT{a.x, a.y, b.x, b.y});
  }
  return TRUE;
}
