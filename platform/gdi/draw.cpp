/*
 * Draws lines, filled shapes, regions, single pixels and glyph masks on a device context. A
 * typical public call finds the DC, checks its arguments and then takes one of two paths: a DC
 * with a metafile records the call and returns, while one with a surface maps the coordinates and
 * paints. Painting turns geometry into Spans, half-open pixel runs on one row, which the
 * PaintSpans functions clip and combine with the surface. Shapes share DrawShape, which takes a
 * row generator and splits its rows into interior and outline; lines go through DrawPath. LineTo
 * and MoveToEx share the current position in the DC's attributes, so their order matters.
 */
#include <cmath>
#include <cstdlib>
#include <functional>

#include "platform/gdi/raster_impl.h"

namespace gdi {
namespace {

// The defaults describe no pen at all: a DC without a pen object draws no outline.
struct Pen {
  bool null = true;
  UINT style = PS_SOLID;
  int width = 1;  // device pixels
  DWORD pixel = 0;
};

Pen CurrentPen(const DC& dc) {
  Pen p;
  if (!dc.attr.penObject) return p;
  const LOGPEN& lp = dc.attr.penObject->log;
  p.null = lp.lopnStyle == PS_NULL;
  p.style = lp.lopnStyle;
  // The width is converted once here, so the code below works in pixels and can pick the thin or
  // the wide method by comparing it with 1.
  p.width = PenWidthToDevice(dc, lp.lopnWidth.x);
  p.pixel = PixelOf(dc, lp.lopnColor);
  return p;
}

// Dashes exist only at a width of one pixel. A wider pen with a dash style is drawn solid, because
// DrawPath and DrawShape take their wide branches without looking at the pattern.
bool Styled(const Pen& p) {
  return p.width == 1 && p.style >= PS_DASH && p.style <= PS_DASHDOTDOT;
}

// Lengths of the on and off pieces of the styled thin pens, in pixels.
std::span<const int> StylePattern(UINT style) {
  // Even entries are ink and odd entries are gaps. Each table needs an even number of entries, so
  // that wrapping from the last gap lands on ink again.
  static constexpr int kDash[] = {18, 6};
  static constexpr int kDot[] = {3, 3};
  static constexpr int kDashDot[] = {9, 6, 3, 6};
  static constexpr int kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH: return kDash;
    case PS_DOT: return kDot;
    case PS_DASHDOT: return kDashDot;
    default: return kDashDotDot;
  }
}

// Walks styled pixels: on pixels in the pen colour, gaps in the
// background colour when the background is opaque.
class StyleWalker {
 public:
  explicit StyleWalker(const Pen& pen) : pattern_(StylePattern(pen.style)) {}
  bool On() const { return (piece_ & 1) == 0; }
  // Call this once after each pixel, gaps included. With PS_DOT {3, 3}, pixels 0 to 2 are on, the
  // third step moves to piece 1, pixels 3 to 5 are off, and pixel 6 starts over.
  void Step() {
    if (++count_ >= pattern_[piece_]) {
      count_ = 0;
      piece_ = (piece_ + 1) % pattern_.size();
    }
  }

 private:
  std::span<const int> pattern_;
  std::size_t piece_ = 0;
  int count_ = 0;
};

// Grows the last run only when the pixel lies directly to its right. A line walked leftwards or
// steeply therefore yields one span per pixel, which is still correct, just longer.
void AddPixel(std::vector<Span>& spans, int x, int y) {
  if (!spans.empty() && spans.back().y == y && spans.back().x1 == x)
    ++spans.back().x1;
  else
    spans.push_back(Span{y, x, x + 1});
}

// The pixels of a thin line from a to b, b itself left out.
template <class F>
void Bresenham(POINT a, POINT b, F&& plot) {
  // Widened to 64 bits before subtracting, since the difference of two 32-bit coordinates may not
  // fit in 32 bits.
  const std::int64_t dx = std::llabs(std::int64_t{b.x} - a.x), dy = std::llabs(std::int64_t{b.y} - a.y);
  const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  // The error term decides whether a step moves in x, in y or in both. From (0,0) to (4,2) it
  // starts at 4 - 2 = 2 and the loop plots (0,0), (1,0), (2,1) and (3,1). When both ends coincide
  // nothing is plotted.
  std::int64_t err = dx - dy;
  int x = a.x, y = a.y;
  while (x != b.x || y != b.y) {
    plot(x, y);
    const std::int64_t e2 = 2 * err;
    if (e2 > -dy) err -= dy, x += sx;
    if (e2 < dx) err += dx, y += sy;
  }
}

// Sorts spans by row (a counting sort over the rows they cover) and x, and
// joins those that overlap or touch.
void MergeSpans(std::vector<Span>& spans) {
  if (spans.empty()) return;
  int top = spans.front().y, bottom = top;
  for (const Span& s : spans) top = std::min(top, s.y), bottom = std::max(bottom, s.y);
  // One slot more than there are rows, so that start[row] to start[row + 1] bounds each row once
  // the counts are summed. Spans on rows 5, 7 and 5 give counts {0, 2, 0, 1} and then {0, 2, 2,
  // 3}: row 5 owns entries 0 and 1, row 6 none, row 7 entry 2.
  std::vector<std::size_t> start(static_cast<std::size_t>(bottom - top) + 2, 0);
  for (const Span& s : spans) ++start[static_cast<std::size_t>(s.y - top) + 1];
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<Span> sorted(spans.size());
  // A separate write cursor for each row; start must stay unchanged because the loop below reads
  // the row bounds from it.
  std::vector<std::size_t> at(start.begin(), start.end() - 1);
  for (const Span& s : spans) sorted[at[static_cast<std::size_t>(s.y - top)]++] = s;
  spans.clear();
  for (std::size_t row = 0; row + 1 < start.size(); ++row) {
    auto first = sorted.begin() + static_cast<std::ptrdiff_t>(start[row]);
    auto last = sorted.begin() + static_cast<std::ptrdiff_t>(start[row + 1]);
    std::sort(first, last, [](const Span& a, const Span& b) { return a.x0 < b.x0; });
    // Remembers where this row's output begins, so that a span is never joined to the last one of
    // the row above.
    const std::size_t rowStart = spans.size();
    for (auto it = first; it != last; ++it) {
      if (it->x0 >= it->x1) continue;
      // The ends are exclusive, so equality means touching: [2,5) and [5,8) become [2,8). Joining
      // also keeps a pixel covered by two segments from being painted twice, which would show
      // under a ROP2 such as XOR.
      if (spans.size() > rowStart && it->x0 <= spans.back().x1)
        spans.back().x1 = std::max(spans.back().x1, it->x1);
      else
        spans.push_back(*it);
    }
  }
}

// One segment of a wide line with the constants its rows need.
struct Capsule {
  double ax, ay, bx, by, r;
  double ux = 0, uy = 0, len = 0;
  Capsule(POINT a, POINT b, double radius) : ax(a.x), ay(a.y), bx(b.x), by(b.y), r(radius) {
    // For a segment of no length the direction stays zero and Row uses the end discs alone, which
    // makes a round dot.
    len = std::hypot(bx - ax, by - ay);
    if (len > 0) ux = (bx - ax) / len, uy = (by - ay) / len;
  }

  // The x range where the horizontal line at y crosses the capsule: the
  // two end discs and the band between them.
  bool Row(double y, double& lo, double& hi) const {
    // Returns false and leaves lo and hi unset when the row misses the stroke. The pieces can be
    // joined into a single range because a capsule is convex: a row cuts it in one run, without
    // holes.
    bool any = false;
    auto add = [&](double l, double h) {
      if (l > h) return;
      lo = any ? std::min(lo, l) : l;
      hi = any ? std::max(hi, h) : h;
      any = true;
    };
    for (auto [cx, cy] : {std::pair{ax, ay}, std::pair{bx, by}}) {
      const double dy = y - cy;
      if (std::abs(dy) <= r) {
        const double h = std::sqrt(r * r - dy * dy);
        add(cx - h, cx + h);
      }
    }
    if (len > 0) {
      // Starts practically unbounded and is only ever narrowed. Limits that contradict each other
      // leave l above h, which add ignores.
      double l = -1e300, h = 1e300;
      // a * x + b within [clo, chi]: along the segment, then across it.
      auto limit = [&](double a, double b, double clo, double chi) {
        // With a coefficient near zero the condition does not depend on x, and dividing by it
        // would blow up. The row then passes as a whole or is emptied by l = 1, h = 0.
        if (std::abs(a) < 1e-12) {
          if (b < clo - 1e-9 || b > chi + 1e-9) l = 1, h = 0;
          return;
        }
        double x0 = (clo - b) / a, x1 = (chi - b) / a;
        if (x0 > x1) std::swap(x0, x1);
        l = std::max(l, x0);
        h = std::min(h, x1);
      };
      // The first limit projects the point on the segment's direction and keeps it between the two
      // ends; the second takes its distance across the segment and keeps it within the radius.
      limit(ux, -ax * ux + (y - ay) * uy, 0, len);
      limit(-uy, ax * uy + (y - ay) * ux, -r, r);
      add(l, h);
    }
    return any;
  }
};

// Spans of a wide line through points (round ends and joins). A pixel is
// inked when its sample point lies inside the stroke. Points sit on pixel
// centres, so an odd width samples the centres and covers (w - 1) / 2 on
// each side; an even width samples half a pixel down and right, so that
// exactly w rows (or columns) lie within w / 2 of the line, the extra one
// above (or left), as the outline of a rectangle takes it.
std::vector<Span> WideSpans(std::span<const POINT> pts, int width, const RECT& limit) {
  std::vector<Span> spans;
  const double r = width / 2.0;
  // On a horizontal line at y = 10, width 3 has r = 1.5 and no offset, so rows 9, 10 and 11 pass.
  // Width 2 has r = 1 and samples at y + 0.5, so only rows 9 and 10 pass.
  const double o = width % 2 == 0 ? 0.5 : 0.0;
  // The second half of the condition gives a path of one point a single pass, with both ends on
  // that point.
  for (std::size_t k = 0; k + 1 < pts.size() || (pts.size() == 1 && k == 0); ++k) {
    const POINT a = pts[k], b = pts.size() == 1 ? pts[0] : pts[k + 1];
    const Capsule c(a, b, r);
    // The row range is deliberately generous, as Row rejects rows that miss. Cutting it to the
    // limit keeps the work in proportion to the visible area, not to the length of the line.
    const int top = std::max<int>(static_cast<int>(std::floor(std::min(a.y, b.y) - r)), limit.top);
    const int bottom =
        std::min<int>(static_cast<int>(std::ceil(std::max(a.y, b.y) + r)) + 1, limit.bottom);
    for (int y = top; y < bottom; ++y) {
      double lo, hi;
      if (!c.Row(y + o, lo, hi)) continue;
      // The tiny margin keeps rounding noise from dropping a pixel whose sample lies exactly on
      // the edge. The offset is taken off again to get back to pixel numbers, and x1 is exclusive.
      const int x0 = std::max(static_cast<int>(std::ceil(lo - o - 1e-9)), limit.left);
      const int x1 = std::min(static_cast<int>(std::floor(hi - o + 1e-9)) + 1, limit.right);
      if (x0 < x1) spans.push_back(Span{y, x0, x1});
    }
  }
  MergeSpans(spans);
  return spans;
}

// Draws a polyline in surface coordinates with the DC's pen and ROP2.
void DrawPath(DC& dc, std::span<const POINT> pts, bool closed) {
  const Pen pen = CurrentPen(dc);
  if (pen.null || pts.empty()) return;
  std::vector<POINT> path(pts.begin(), pts.end());
  if (closed && path.size() > 1) path.push_back(path.front());
  const RECT box = dc.EffectiveClip().Box();
  if (pen.width > 1) {
    // One pixel of slack round the clip box; the painting step does the exact clipping.
    const RECT limit{box.left - 1, box.top - 1, box.right + 1, box.bottom + 1};
    PaintSpansPen(dc, WideSpans(path, pen.width, limit), pen.pixel);
    return;
  }
  std::vector<Span> on, off;
  // One walker serves the whole path, so the dash pattern runs on round corners and does not
  // restart at each segment.
  std::optional<StyleWalker> style;
  if (Styled(pen)) style.emplace(pen);
  const bool opaqueGaps = dc.attr.bkMode == OPAQUE;
  // Each segment omits its end point and the next one starts there, so a joint is plotted once by
  // its two segments. The last point of an open thin path stays unpainted; a closed path ends on
  // its first point, which is already drawn.
  for (std::size_t k = 0; k + 1 < path.size(); ++k)
    Bresenham(path[k], path[k + 1], [&](int x, int y) {
      if (!style || style->On())
        AddPixel(on, x, y);
      else if (opaqueGaps)
        AddPixel(off, x, y);
      if (style) style->Step();
    });
  PaintSpansPen(dc, on, pen.pixel);
  if (!off.empty()) PaintSpansPen(dc, off, PixelOf(dc, dc.attr.bkColor));
}

// ---- filled shapes built from one run per row

using RowsFn = std::function<std::vector<Span>(const RECT&, const RECT&)>;

std::vector<Span> RectRows(const RECT& b, const RECT& limit) {
  std::vector<Span> rows;
  // Only the rows are cut to the limit. The runs keep their full width, since cutting them
  // sideways would make the clip edge look like an edge of the shape when the outline is worked
  // out.
  const RECT r = IntersectRects(b, RECT{INT32_MIN / 2, limit.top, INT32_MAX / 2, limit.bottom});
  for (int y = r.top; y < r.bottom; ++y) rows.push_back(Span{y, b.left, b.right});
  return rows;
}

// Rows of one pixel all of whose four neighbours are inside too.
std::vector<Span> Interior(const std::vector<Span>& rows) {
  std::vector<Span> inner;
  // Expects one run per row, sorted by y. The first and last rows lack a neighbour and are never
  // interior. For three rows of [0,5) the result is the middle row's [1,4).
  for (std::size_t k = 1; k + 1 < rows.size(); ++k) {
    const Span &up = rows[k - 1], &me = rows[k], &down = rows[k + 1];
    if (up.y != me.y - 1 || down.y != me.y + 1) continue;
    const int x0 = std::max({me.x0 + 1, up.x0, down.x0});
    const int x1 = std::min({me.x1 - 1, up.x1, down.x1});
    if (x0 < x1) inner.push_back(Span{me.y, x0, x1});
  }
  return inner;
}

// outer minus inner, both one run per row, sorted.
std::vector<Span> Subtract(const std::vector<Span>& outer, const std::vector<Span>& inner) {
  std::vector<Span> out;
  std::size_t j = 0;
  // Both lists are in row order, so j only moves forward. Outer [0,10) with inner [3,7) leaves
  // [0,3) and [7,10); a row without an inner run is kept whole.
  for (const Span& o : outer) {
    while (j < inner.size() && inner[j].y < o.y) ++j;
    if (j < inner.size() && inner[j].y == o.y && inner[j].x0 < inner[j].x1) {
      const Span& i = inner[j];
      if (i.x0 > o.x0) out.push_back(Span{o.y, o.x0, std::min(i.x0, o.x1)});
      if (i.x1 < o.x1) out.push_back(Span{o.y, std::max(i.x1, o.x0), o.x1});
    } else {
      out.push_back(o);
    }
  }
  return out;
}

// Negative amounts shrink the rectangle; the callers use this to get from an outer box to the
// inside of its frame.
RECT Grow(const RECT& r, int l, int t, int rr, int b) {
  return RECT{r.left - l, r.top - t, r.right + rr, r.bottom + b};
}

// Fills and outlines a shape whose box is in surface coordinates.
void DrawShape(DC& dc, const RECT& box, const RowsFn& rowsOf) {
  const Pen pen = CurrentPen(dc);
  const RECT clip = dc.EffectiveClip().Box();
  const RECT limit = Grow(clip, 1, 1, 1, 1);
  auto brush = RealizeSelectedBrush(dc);
  std::vector<Span> interior, outline;
  if (pen.null) {
    // Without a pen the shape loses its right column and bottom row: a box 10 pixels wide is
    // filled 9 wide.
    interior = rowsOf(Grow(box, 0, 0, -1, -1), limit);
  } else if (pen.width == 1) {
    // Asks for one more row above and below than the limit, because Interior needs both
    // neighbours. Otherwise rows at the cut would count as outline and a false edge would be drawn
    // there.
    const auto rows = rowsOf(box, Grow(limit, 0, 1, 0, 1));
    interior = Interior(rows);
    outline = Subtract(rows, interior);
  } else {
    const int w = pen.width, half = w / 2;
    // Centres the frame on the box's edge pixels, except for PS_INSIDEFRAME, which keeps it within
    // the box. Width 4 grows left and top by 2 and right and bottom by 1, the smaller amount
    // because right and bottom are already exclusive.
    const RECT outer = pen.style == PS_INSIDEFRAME ? box : Grow(box, half, half, w - half - 1, w - half - 1);
    const RECT inner = Grow(outer, -w, -w, -w, -w);
    const auto rows = rowsOf(outer, limit);
    // A frame thicker than the shape leaves no inside, and the whole shape becomes outline.
    interior = inner.left < inner.right && inner.top < inner.bottom ? rowsOf(inner, limit)
                                                                    : std::vector<Span>{};
    outline = Subtract(rows, interior);
  }
  // Interior and outline do not overlap, so no pixel is combined with both brush and pen.
  if (brush) PaintSpansBrush(dc, interior, *brush);
  if (!outline.empty()) PaintSpansPen(dc, outline, pen.pixel);
}

std::vector<Span> EllipseRowsFn(const RECT& b, const RECT& limit) { return EllipseRows(b, limit); }

// Rows of a rectangle with corners rounded by ellipses of size cw x ch.
std::vector<Span> RoundRectRows(const RECT& b, const RECT& limit, int cw, int ch) {
  // Corners larger than the shape are cut down to it, so opposite insets cannot cross by more than
  // rounding.
  const int ew = std::min(cw, b.right - b.left), eh = std::min(ch, b.bottom - b.top);
  std::vector<Span> rows = RectRows(b, limit);
  if (ew < 2 || eh < 2) return rows;
  const double rx = ew / 2.0, ry = eh / 2.0;
  for (Span& s : rows) {
    // The distance from the corner ellipse's centre line to the middle of this pixel row, left at
    // zero for the straight part. With 10 x 10 corners, the top row has dy = 4.5, t = 0.19 and an
    // inset of 3; the fifth row has dy = 0.5 and an inset of 0.
    double dy = 0;
    if (s.y < b.top + ry) dy = (b.top + ry) - (s.y + 0.5);
    else if (s.y >= b.bottom - ry) dy = (s.y + 0.5) - (b.bottom - ry);
    if (dy <= 0) continue;
    const double t = 1.0 - (dy / ry) * (dy / ry);
    const int inset = t <= 0 ? ew / 2 : static_cast<int>(std::lround(rx - rx * std::sqrt(t)));
    s.x0 += inset;
    s.x1 -= inset;
  }
  std::erase_if(rows, [](const Span& s) { return s.x0 >= s.x1; });
  return rows;
}

Region LogicalRegionToSurface(const DC& dc, const Region& r) {
  const Mapping& m = dc.attr.mapping;
  // Equal extents mean no scaling or flipping, so the region only has to move to where logical
  // (0,0) lands. Any other mapping has to convert each rectangle by itself.
  if (m.windowExt.cx == m.viewportExt.cx && m.windowExt.cy == m.viewportExt.cy) {
    Region out = r;
    const POINT o = ToSurface(dc, POINT{0, 0});
    out.Offset(o.x, o.y);
    return out;
  }
  std::vector<RECT> rects;
  for (const RECT& rc : r.Rects()) rects.push_back(RectToSurface(dc, rc));
  return Region::FromRects(rects);
}

std::optional<Region> RegionOf(const DC& dc, HRGN rgn) {
  auto r = FindObjectAs<RegionObject>(rgn, OBJ_REGION);
  if (!r) return std::nullopt;
  return LogicalRegionToSurface(dc, r->region);
}

BOOL FillRegionWith(DC& dc, const Region& region, const BrushObject* brushObject, BYTE code) {
  std::optional<RealizedBrush> brush;
  // The brush matters only to raster operations that use a pattern, which is why InvertRgn can
  // pass null. A missing brush is a failure, but one that cannot be realized paints nothing and
  // still reports success.
  if (RopUsesPattern(code)) {
    if (!brushObject) return FALSE;
    brush = RealizeBrush(dc, *brushObject);
    if (!brush) return TRUE;
  }
  PaintSpansRop3(dc, RegionSpans(region.Intersect(dc.EffectiveClip())), brush ? &*brush : nullptr,
                 code);
  return TRUE;
}

std::vector<POINT> ToSurfacePoints(const DC& dc, const POINT* pts, int count) {
  std::vector<POINT> out(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) out[static_cast<std::size_t>(k)] = ToSurface(dc, pts[k]);
  return out;
}

// Points as x, y words after a count word (META_POLYLINE, META_POLYGON).
BOOL RecordPoints(DC& dc, WORD function, const POINT* pts, int count) {
  std::vector<WORD> p{W(count)};
  for (int k = 0; k < count; ++k) p.insert(p.end(), {W(pts[k].x), W(pts[k].y)});
  return dc.meta->Record(function, p);
}

// Logical coordinates beyond this are refused by the drawing calls, so
// that mapping arithmetic stays far from overflow.
bool PointsOk(const POINT* pts, int count) {
  // The bound is inclusive: a coordinate of exactly 134217728 is accepted.
  for (int k = 0; k < count; ++k)
    if (std::abs(pts[k].x) > (1 << 27) || std::abs(pts[k].y) > (1 << 27)) return false;
  return true;
}

bool CoordsOk(std::initializer_list<int> v) {
  for (int x : v)
    if (std::abs(x) > (1 << 27)) return false;
  return true;
}

BOOL Shape(HDC hdc, WORD function, int l, int t, int r, int b, const RowsFn& rows) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !CoordsOk({l, t, r, b})) return FALSE;
  // Metafile records list the parameters in reverse order of the call, and they hold logical
  // coordinates, so this comes before any mapping.
  if (dc->meta) return dc->meta->Record(function, std::initializer_list<WORD>{W(b), W(r), W(t), W(l)});
  if (!dc->surface) return FALSE;
  DrawShape(*dc, RectToSurface(*dc, RECT{l, t, r, b}), rows);
  return TRUE;
}

}  // namespace

// ---------------------------------------------------------------- text helpers

void DrawGlyphMask(DC& dc, POINT at, int width, int height, std::span<const BYTE> bits, int stride,
                   bool opaque, const RECT* clipRect) {
  if (!dc.surface || width <= 0 || height <= 0 || stride < (width + 7) / 8) return;
  // Checked once up front, so the loops below can index the mask without testing each byte.
  if (bits.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)) return;
  Surface& s = *dc.surface;
  const DWORD fg = PixelOf(dc, dc.attr.textColor), bg = PixelOf(dc, dc.attr.bkColor);
  // The position is already in device units; only the DC's origin is added and the mapping is not
  // applied. The optional clip rectangle is shifted the same way.
  const int ox = at.x + dc.origin.x, oy = at.y + dc.origin.y;
  Region clip = dc.EffectiveClip();
  if (clipRect) {
    RECT c = NormalizeRect(*clipRect);
    c = RECT{c.left + dc.origin.x, c.top + dc.origin.y, c.right + dc.origin.x, c.bottom + dc.origin.y};
    clip = clip.Intersect(Region(c));
  }
  for (int row = 0; row < height; ++row) {
    const BYTE* line = bits.data() + static_cast<std::size_t>(row) * stride;
    ForEachClipped(clip, Span{oy + row, ox, ox + width}, [&](int y, int x0, int x1) {
      for (int x = x0; x < x1; ++x) {
        // Counted from the glyph's left edge and not from the clipped x0, so a partly hidden glyph
        // keeps its bits aligned. The leftmost pixel is the top bit: i = 10 reads byte 1, shifted
        // right by 5.
        const int i = x - ox;
        if ((line[i >> 3] >> (7 - (i & 7))) & 1)
          s.At(x, y) = fg;
        else if (opaque)
          s.At(x, y) = bg;
      }
    });
  }
}

void FillDeviceRect(DC& dc, const RECT& rc, COLORREF color) {
  if (!dc.surface) return;
  RECT r = NormalizeRect(rc);
  r = RECT{r.left + dc.origin.x, r.top + dc.origin.y, r.right + dc.origin.x, r.bottom + dc.origin.y};
  r = IntersectRects(r, dc.EffectiveClip().Box());
  const DWORD px = PixelOf(dc, color);
  Surface& s = *dc.surface;
  for (int y = r.top; y < r.bottom; ++y)
    ForEachClipped(dc.EffectiveClip(), Span{y, r.left, r.right}, [&](int yy, int x0, int x1) {
      // The end is formed from column 0 plus x1, since x1 may be one past the row's last pixel and
      // is not itself a pixel to look up.
      std::fill(&s.At(x0, yy), &s.At(0, yy) + x1, px);
    });
}

}  // namespace gdi

using gdi::DC;
using gdi::FindDC;

// Packs the old position as two 16-bit words, x in the low one. A result of 0 can mean failure or
// an old position of (0,0); MoveToEx tells them apart.
DWORD MoveTo(HDC hdc, int x, int y) {
  POINT old;
  if (!MoveToEx(hdc, x, y, &old)) return 0;
  return MAKELONG(gdi::W(old.x), gdi::W(old.y));
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return FALSE;
  // A metafile DC tracks the position as well as recording it. If recording fails, neither the
  // position nor the caller's output changes.
  if (dc->meta && !dc->meta->Record(META_MOVETO, std::initializer_list<WORD>{gdi::W(y), gdi::W(x)}))
    return FALSE;
  if (previous) *previous = dc->attr.position;
  dc->attr.position = POINT{x, y};
  return TRUE;
}

DWORD GetCurrentPosition(HDC hdc) {
  POINT p;
  if (!GetCurrentPositionEx(hdc, &p)) return 0;
  return MAKELONG(gdi::W(p.x), gdi::W(p.y));
}

BOOL GetCurrentPositionEx(HDC hdc, POINT* pt) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !pt) return FALSE;
  *pt = dc->attr.position;
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !gdi::CoordsOk({x, y})) return FALSE;
  if (dc->meta) {
    if (!dc->meta->Record(META_LINETO, std::initializer_list<WORD>{gdi::W(y), gdi::W(x)}))
      return FALSE;
    dc->attr.position = POINT{x, y};
    return TRUE;
  }
  if (!dc->surface) return FALSE;
  // The line starts at the stored position, which moves only after drawing, so a refused call
  // leaves it where it was.
  const POINT pts[] = {gdi::ToSurface(*dc, dc->attr.position), gdi::ToSurface(*dc, POINT{x, y})};
  gdi::DrawPath(*dc, pts, false);
  dc->attr.position = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !points || count < 2 || !gdi::PointsOk(points, count)) return FALSE;
  if (dc->meta) return gdi::RecordPoints(*dc, META_POLYLINE, points, count);
  if (!dc->surface) return FALSE;
  gdi::DrawPath(*dc, gdi::ToSurfacePoints(*dc, points, count), false);
  return TRUE;
}

BOOL PolyPolygon(HDC hdc, const POINT* points, const int* counts, int polygons) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !points || !counts || polygons < 1) return FALSE;
  std::int64_t total = 0;
  for (int k = 0; k < polygons; ++k) {
    // The counts are checked and summed before any point is read, because their sum is the only
    // statement of how long the point array is. The sum is 64-bit, and its cap is tested before
    // the cast to int.
    if (counts[k] < 2) return FALSE;
    total += counts[k];
  }
  if (total > (1 << 24) || !gdi::PointsOk(points, static_cast<int>(total))) return FALSE;
  if (dc->meta) {
    std::vector<WORD> p{gdi::W(polygons)};
    for (int k = 0; k < polygons; ++k) p.push_back(gdi::W(counts[k]));
    for (std::int64_t k = 0; k < total; ++k) p.insert(p.end(), {gdi::W(points[k].x), gdi::W(points[k].y)});
    return dc->meta->Record(META_POLYPOLYGON, p);
  }
  if (!dc->surface) return FALSE;
  const auto pts = gdi::ToSurfacePoints(*dc, points, static_cast<int>(total));
  // All polygons are filled in one go, so that the fill mode sees where they overlap, and the
  // outlines are then drawn on top one by one.
  if (auto brush = gdi::RealizeSelectedBrush(*dc)) {
    const RECT box = dc->EffectiveClip().Box();
    gdi::PaintSpansBrush(*dc,
                         gdi::PolygonSpans(pts, std::span<const int>(counts, static_cast<std::size_t>(polygons)),
                                           dc->attr.polyFillMode, box),
                         *brush);
  }
  std::size_t at = 0;
  for (int k = 0; k < polygons; ++k) {
    gdi::DrawPath(*dc, std::span<const POINT>(pts).subspan(at, static_cast<std::size_t>(counts[k])), true);
    at += static_cast<std::size_t>(counts[k]);
  }
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  // A single polygon has its own record type. Null points or too small a count fall through to
  // PolyPolygon, whose checks refuse them.
  if (dc && dc->meta && points && count >= 2) return gdi::RecordPoints(*dc, META_POLYGON, points, count);
  return PolyPolygon(hdc, points, &count, 1);
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !gdi::CoordsOk({left, top, right, bottom})) return FALSE;
  if (!dc->meta && dc->surface) {
    const gdi::Pen pen = gdi::CurrentPen(*dc);
    // DrawShape's outline is a set of rows with no order along the edge, so a dash pattern cannot
    // follow it.
    if (gdi::Styled(pen)) {
      // A styled frame runs round the rectangle as one path.
      const RECT r = gdi::RectToSurface(*dc, RECT{left, top, right, bottom});
      if (auto brush = gdi::RealizeSelectedBrush(*dc))
        gdi::PaintSpansBrush(*dc, gdi::RectSpans(gdi::Grow(r, -1, -1, -1, -1)), *brush);
      const POINT path[] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1},
                            {r.left, r.bottom - 1}};
      gdi::DrawPath(*dc, path, true);
      return TRUE;
    }
  }
  return gdi::Shape(hdc, META_RECTANGLE, left, top, right, bottom, gdi::RectRows);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return gdi::Shape(hdc, META_ELLIPSE, left, top, right, bottom, gdi::EllipseRowsFn);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !gdi::CoordsOk({left, top, right, bottom, width, height})) return FALSE;
  // Recorded here because Shape would store only the four box coordinates and lose the corner
  // size.
  if (dc->meta)
    return dc->meta->Record(META_ROUNDRECT,
                            std::initializer_list<WORD>{gdi::W(height), gdi::W(width), gdi::W(bottom),
                                                        gdi::W(right), gdi::W(top), gdi::W(left)});
  // A mapping may flip an axis and give a negative size, hence the absolute values.
  const int cw = std::abs(dc->attr.mapping.WidthToDevice(width));
  const int ch = std::abs(dc->attr.mapping.HeightToDevice(height));
  return gdi::Shape(hdc, META_ROUNDRECT, left, top, right, bottom,
                    [cw, ch](const RECT& b, const RECT& limit) { return gdi::RoundRectRows(b, limit, cw, ch); });
}

int FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  auto b = gdi::FindObjectAs<gdi::BrushObject>(brush, OBJ_BRUSH);
  if (!dc || !rc || !b) return 0;
  if (dc->meta) {
    // PatBlt records with the selected brush, so this one is selected for the call and the old one
    // put back afterwards, provided its handle still names an object.
    HGDIOBJ old = dc->meta->SelectObject(brush);
    const BOOL ok = PatBlt(hdc, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, PATCOPY);
    if (old && gdi::FindObject(old)) dc->meta->SelectObject(old);
    return ok ? 1 : 0;
  }
  if (!dc->surface) return 0;
  const RECT r = gdi::RectToSurface(*dc, *rc);
  return gdi::FillRegionWith(*dc, gdi::Region(r), b.get(), gdi::RopIndex(PATCOPY)) ? 1 : 0;
}

int FrameRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  auto b = gdi::FindObjectAs<gdi::BrushObject>(brush, OBJ_BRUSH);
  if (!dc || !rc || !b) return 0;
  if (dc->meta) {
    HGDIOBJ old = dc->meta->SelectObject(brush);
    const int w = rc->right - rc->left, h = rc->bottom - rc->top;
    // Four strips make the frame, each one logical unit thick. The corners are covered twice,
    // which does not show because PATCOPY just overwrites.
    BOOL ok = PatBlt(hdc, rc->left, rc->top, w, 1, PATCOPY);
    ok = ok && PatBlt(hdc, rc->left, rc->bottom - 1, w, 1, PATCOPY);
    ok = ok && PatBlt(hdc, rc->left, rc->top, 1, h, PATCOPY);
    ok = ok && PatBlt(hdc, rc->right - 1, rc->top, 1, h, PATCOPY);
    if (old && gdi::FindObject(old)) dc->meta->SelectObject(old);
    return ok ? 1 : 0;
  }
  if (!dc->surface) return 0;
  const RECT r = gdi::RectToSurface(*dc, *rc);
  const gdi::Region frame =
      gdi::Region::Combine(gdi::Region(r), gdi::Region(gdi::Grow(r, -1, -1, -1, -1)), RGN_DIFF);
  return gdi::FillRegionWith(*dc, frame, b.get(), gdi::RopIndex(PATCOPY)) ? 1 : 0;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !gdi::CoordsOk({x, y})) return CLR_INVALID;
  if (dc->meta)
    return dc->meta->Record(META_SETPIXEL,
                            std::initializer_list<WORD>{gdi::Lo(color), gdi::Hi(color), gdi::W(y), gdi::W(x)})
               ? color
               : CLR_INVALID;
  if (!dc->surface) return CLR_INVALID;
  const POINT p = gdi::ToSurface(*dc, POINT{x, y});
  if (!dc->EffectiveClip().Contains(p.x, p.y)) return CLR_INVALID;
  const DWORD px = gdi::PixelOf(*dc, color);
  dc->surface->At(p.x, p.y) = px;
  // Reports the colour read back from the stored pixel value, which can differ from the one asked
  // for if the surface cannot hold it exactly.
  return dc->surface->ColorOf(px);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !dc->surface || !gdi::CoordsOk({x, y})) return CLR_INVALID;
  const POINT p = gdi::ToSurface(*dc, POINT{x, y});
  if (!dc->EffectiveClip().Contains(p.x, p.y)) return CLR_INVALID;
  return dc->surface->ColorOf(dc->surface->At(p.x, p.y));
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  auto b = gdi::FindObjectAs<gdi::BrushObject>(brush, OBJ_BRUSH);
  if (!dc || !b || !gdi::FindObjectAs<gdi::RegionObject>(rgn, OBJ_REGION)) return FALSE;
  if (dc->meta) return dc->meta->RecordRegion(META_FILLREGION, rgn, brush, 0, 0);
  auto r = gdi::RegionOf(*dc, rgn);
  if (!r || !dc->surface) return FALSE;
  return gdi::FillRegionWith(*dc, *r, b.get(), gdi::RopIndex(PATCOPY));
}

BOOL PaintRgn(HDC hdc, HRGN rgn) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !gdi::FindObjectAs<gdi::RegionObject>(rgn, OBJ_REGION)) return FALSE;
  if (dc->meta) return dc->meta->RecordRegion(META_PAINTREGION, rgn, nullptr, 0, 0);
  auto r = gdi::RegionOf(*dc, rgn);
  if (!r || !dc->surface) return FALSE;
  // Uses the brush selected in the DC; with none selected, FillRegionWith returns FALSE.
  return gdi::FillRegionWith(*dc, *r, dc->attr.brushObject.get(), gdi::RopIndex(PATCOPY));
}

BOOL InvertRgn(HDC hdc, HRGN rgn) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !gdi::FindObjectAs<gdi::RegionObject>(rgn, OBJ_REGION)) return FALSE;
  if (dc->meta) return dc->meta->RecordRegion(META_INVERTREGION, rgn, nullptr, 0, 0);
  auto r = gdi::RegionOf(*dc, rgn);
  if (!r || !dc->surface) return FALSE;
  return gdi::FillRegionWith(*dc, *r, nullptr, gdi::RopIndex(DSTINVERT));
}

BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  auto b = gdi::FindObjectAs<gdi::BrushObject>(brush, OBJ_BRUSH);
  if (!dc || !b || !gdi::FindObjectAs<gdi::RegionObject>(rgn, OBJ_REGION) || width < 1 ||
      height < 1 || width > 32767 || height > 32767)
    return FALSE;
  if (dc->meta) return dc->meta->RecordRegion(META_FRAMEREGION, rgn, brush, width, height);
  auto r = gdi::RegionOf(*dc, rgn);
  if (!r || !dc->surface) return FALSE;
  // At least one pixel, so a mapping that scales down cannot make the frame vanish.
  const int w = std::max(1, std::abs(dc->attr.mapping.WidthToDevice(width)));
  const int h = std::max(1, std::abs(dc->attr.mapping.HeightToDevice(height)));
  // The inside: pixels whose neighbours w across and h up and down are in too.
  gdi::Region inner = *r;
  // Shifting the region and intersecting keeps the pixels that have a partner at that distance.
  // For a region spanning 0 to 10 and w = 2, the shifts cover 2 to 12 and -2 to 8, so the inside
  // is 2 to 8 and the frame 2 pixels wide.
  for (auto [dx, dy] : {std::pair{w, 0}, std::pair{-w, 0}, std::pair{0, h}, std::pair{0, -h}}) {
    gdi::Region moved = *r;
    moved.Offset(dx, dy);
    inner = inner.Intersect(moved);
  }
  return gdi::FillRegionWith(*dc, gdi::Region::Combine(*r, inner, RGN_DIFF), b.get(),
                             gdi::RopIndex(PATCOPY));
}
