/*
 * Builds and queries regions held as a list of rectangles in bands: rows sharing one top and
 * bottom, sorted downwards, with separate runs from left to right. Shapes are first turned into
 * one-row spans, which RegionFromSpans sorts and joins into bands; set operations sweep two band
 * lists together in Region::Combine. Both routes add their output through AppendBand, which keeps
 * the list in its merged form, and the queries rely on that order. The handle functions at the end
 * look up the region object, check coordinates against a fixed range, and then call the Region
 * methods.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/gdi/raster_impl.h"

namespace gdi {
namespace {

using Interval = std::pair<int, int>;  // [first, second)

// Rows top to bottom - 1 that all have the same runs. The runs are sorted and do not overlap,
// which CombineIntervals depends on.
struct Band {
  int top = 0;
  int bottom = 0;
  std::vector<Interval> xs;
};

// Coordinates of regions stay inside the original's 16-bit range, widened
// so that offsets of any region still fit.
constexpr RECT kRegionLimit{-(1 << 27), -(1 << 27), 1 << 27, 1 << 27};

// Relies on the rectangles of a band standing next to each other in the list, so comparing with
// the last band alone is enough to group them.
std::vector<Band> ToBands(std::span<const RECT> rects) {
  std::vector<Band> bands;
  for (const RECT& r : rects) {
    if (bands.empty() || bands.back().top != r.top || bands.back().bottom != r.bottom)
      bands.push_back(Band{r.top, r.bottom, {}});
    bands.back().xs.emplace_back(r.left, r.right);
  }
  return bands;
}

// Decides whether a point belongs to the result from its membership in a and b. Any mode not
// listed, RGN_COPY included, keeps a.
bool Combines(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
  }
}

// Cuts the row at every edge of both lists and tests each piece once. For [0,10) and [5,15) the
// cuts are 0, 5, 10, 15: RGN_XOR drops [5,10) and leaves two runs, while RGN_OR keeps all three
// pieces and joins them into [0,15).
std::vector<Interval> CombineIntervals(const std::vector<Interval>& a,
                                       const std::vector<Interval>& b, int mode) {
  std::vector<int> xs;
  for (auto [l, r] : a) xs.insert(xs.end(), {l, r});
  for (auto [l, r] : b) xs.insert(xs.end(), {l, r});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<Interval> out;
  std::size_t ia = 0, ib = 0;
  for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
    // No edge lies strictly inside a piece, so membership at its left end holds for all of it.
    // Both indexes only move forward because the inputs are sorted.
    const int x = xs[k];
    while (ia < a.size() && a[ia].second <= x) ++ia;
    while (ib < b.size() && b[ib].second <= x) ++ib;
    const bool inA = ia < a.size() && a[ia].first <= x;
    const bool inB = ib < b.size() && b[ib].first <= x;
    if (!Combines(mode, inA, inB)) continue;
    // Touching pieces are joined, so a run is never split at an edge that no longer matters.
    if (!out.empty() && out.back().second == x)
      out.back().second = xs[k + 1];
    else
      out.emplace_back(x, xs[k + 1]);
  }
  return out;
}

// Adds one band below those already in rects. lastBandStart is the index of the first rectangle of
// the latest band and must be kept by the caller between calls, starting at 0. An empty band adds
// nothing; the gap it leaves stops the next band from merging, since the bottoms and tops no
// longer meet.
void AppendBand(std::vector<RECT>& rects, int top, int bottom, const std::vector<Interval>& xs,
                std::size_t& lastBandStart) {
  if (xs.empty() || top >= bottom) return;
  // Merge with the band above when it touches and has the same runs.
  const std::size_t lastCount = rects.size() - lastBandStart;
  if (lastBandStart < rects.size() && rects[lastBandStart].bottom == top && lastCount == xs.size()) {
    bool same = true;
    for (std::size_t k = 0; k < xs.size() && same; ++k)
      same = rects[lastBandStart + k].left == xs[k].first &&
             rects[lastBandStart + k].right == xs[k].second;
    if (same) {
      // Growing the band above instead of adding a new one keeps the list short and lets a plain
      // rectangle end up as a single entry, which Type() counts on.
      for (std::size_t k = lastBandStart; k < rects.size(); ++k) rects[k].bottom = bottom;
      return;
    }
  }
  lastBandStart = rects.size();
  for (auto [l, r] : xs) rects.push_back(RECT{l, top, r, bottom});
}

}  // namespace

Region::Region(const RECT& rc) {
  const RECT r = NormalizeRect(rc);
  if (!EmptyRect(r)) rects_.push_back(r);
}

// Sweeps downwards in strips within which neither input changes. With a on rows 0 to 10 and b on
// rows 5 to 15, the strips are 0-5 (a only), 5-10 (both) and 10-15 (b only). The result is built
// apart from the inputs, so it may later be assigned over either of them.
Region Region::Combine(const Region& a, const Region& b, int mode) {
  const std::vector<Band> ba = ToBands(a.rects_);
  const std::vector<Band> bb = ToBands(b.rects_);
  Region out;
  std::size_t i = 0, j = 0, lastBand = 0;
  int y = std::numeric_limits<int>::min();
  const std::vector<Interval> none;
  constexpr int kNone = std::numeric_limits<int>::max();
  while (i < ba.size() || j < bb.size()) {
    // When neither input covers y, skip the gap and go to the nearest next top. This also takes
    // the first step away from the starting minimum.
    if (!(i < ba.size() && ba[i].top <= y) && !(j < bb.size() && bb[j].top <= y))
      y = std::min(i < ba.size() ? ba[i].top : kNone, j < bb.size() ? bb[j].top : kNone);
    const bool inA = i < ba.size() && ba[i].top <= y;
    const bool inB = j < bb.size() && bb[j].top <= y;
    int end = std::numeric_limits<int>::max();
    // The strip ends at the nearest change: the bottom of a band already entered, or the top of
    // one still ahead.
    if (i < ba.size()) end = std::min(end, inA ? ba[i].bottom : ba[i].top);
    if (j < bb.size()) end = std::min(end, inB ? bb[j].bottom : bb[j].top);
    AppendBand(out.rects_, y, end, CombineIntervals(inA ? ba[i].xs : none, inB ? bb[j].xs : none, mode),
               lastBand);
    y = end;
    // A band is left only once the sweep has reached its bottom; until then the next strip uses it
    // again.
    if (i < ba.size() && ba[i].bottom <= y) ++i;
    if (j < bb.size() && bb[j].bottom <= y) ++j;
  }
  return out;
}

// Takes the list as it is, without sorting or checking, so the caller must already have it in band
// order with no overlaps.
Region Region::FromBandedRects(std::vector<RECT> rects) {
  Region out;
  out.rects_ = std::move(rects);
  return out;
}

// Adds the rectangles one at a time, so they may overlap and come in any order. Each step sweeps
// the whole result so far, which makes long lists costly.
Region Region::FromRects(std::span<const RECT> rects) {
  Region out;
  for (const RECT& rc : rects) out = Combine(out, Region(rc), RGN_OR);
  return out;
}

Region Region::FromPolygon(std::span<const POINT> points, int fillMode) {
  const int count = static_cast<int>(points.size());
  return RegionFromSpans(PolygonSpans(points, std::span<const int>(&count, 1), fillMode, kRegionLimit));
}

Region Region::FromEllipse(const RECT& bounds) {
  return RegionFromSpans(EllipseRows(bounds, kRegionLimit));
}

int Region::Type() const {
  if (rects_.empty()) return NULLREGION;
  return rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The top needs no update, because the first rectangle of the list has the smallest one. An empty
// region gives an all-zero rectangle.
RECT Region::Box() const {
  if (rects_.empty()) return RECT{};
  RECT box = rects_.front();
  for (const RECT& r : rects_) {
    box.left = std::min(box.left, r.left);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  return box;
}

bool Region::Contains(int x, int y) const {
  for (const RECT& r : rects_) {
    // Tops never decrease along the list, so nothing further down can contain the point.
    if (r.top > y) break;
    if (y < r.bottom && x >= r.left && x < r.right) return true;
  }
  return false;
}

// Sharing only an edge does not count as overlap, and an empty rectangle overlaps nothing.
bool Region::Overlaps(const RECT& rc) const {
  const RECT n = NormalizeRect(rc);
  for (const RECT& r : rects_)
    if (!EmptyRect(IntersectRects(r, n))) return true;
  return false;
}

// Moving every rectangle by the same amount keeps the band order. The range is not checked here;
// OffsetRgn does that first.
void Region::Offset(int dx, int dy) {
  for (RECT& r : rects_) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
}

// Makes each row a band one pixel high and lets AppendBand join equal neighbours, so a rectangle
// given as 50 rows comes back as one entry.
Region RegionFromSpans(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
  });
  std::size_t k = 0;
  std::vector<RECT> rects;
  std::size_t lastBand = 0;
  while (k < spans.size()) {
    const int y = spans[k].y;
    std::vector<Interval> xs;
    for (; k < spans.size() && spans[k].y == y; ++k) {
      if (spans[k].x0 >= spans[k].x1) continue;
      // Runs that overlap or just touch become one: [0,4) and [4,9) give [0,9). The max matters
      // when a run lies wholly inside an earlier one.
      if (!xs.empty() && spans[k].x0 <= xs.back().second)
        xs.back().second = std::max(xs.back().second, spans[k].x1);
      else
        xs.emplace_back(spans[k].x0, spans[k].x1);
    }
    AppendBand(rects, y, y + 1, xs, lastBand);
  }
  return Region::FromBandedRects(std::move(rects));
}

// Spans follow rectangle by rectangle, so where a band has several runs the rows are not in
// ascending order over the whole list.
std::vector<Span> RegionSpans(const Region& r) {
  std::vector<Span> spans;
  for (const RECT& rc : r.Rects())
    for (int y = rc.top; y < rc.bottom; ++y) spans.push_back(Span{y, rc.left, rc.right});
  return spans;
}

std::vector<Span> RectSpans(const RECT& rc) {
  const RECT r = NormalizeRect(rc);
  std::vector<Span> spans;
  for (int y = r.top; y < r.bottom; ++y) spans.push_back(Span{y, r.left, r.right});
  return spans;
}

// Keeps the pixels whose centres lie in the ellipse. For bounds 0,0,4,4 the row y = 0 has
// half-width about 1.32 around 2, giving the run [1,3); the row y = 1 gives [0,4). The limit cuts
// rows only, while x is held inside the bounds.
std::vector<Span> EllipseRows(const RECT& bounds, const RECT& limit) {
  const RECT b = NormalizeRect(bounds);
  std::vector<Span> rows;
  if (EmptyRect(b)) return rows;
  // The edges are added as ints before the division, so the sum must fit; coordinates within the
  // range of CoordinatesOk give at most 2^28.
  const double cx = (b.left + b.right) / 2.0, cy = (b.top + b.bottom) / 2.0;
  const double rx = (b.right - b.left) / 2.0, ry = (b.bottom - b.top) / 2.0;
  const int top = std::max(b.top, limit.top), bottom = std::min(b.bottom, limit.bottom);
  for (int y = top; y < bottom; ++y) {
    const double dy = (y + 0.5 - cy) / ry;
    const double t = 1.0 - dy * dy;
    if (t < 0) continue;
    const double hw = rx * std::sqrt(t);
    // The small tolerance keeps a centre that lies exactly on the curve from being lost to
    // rounding.
    const int x0 = static_cast<int>(std::ceil(cx - hw - 0.5 - 1e-9));
    const int x1 = static_cast<int>(std::floor(cx + hw - 0.5 + 1e-9)) + 1;
    if (x0 < x1) rows.push_back(Span{y, std::max(x0, b.left), std::min(x1, b.right)});
  }
  return rows;
}

// Finds where the edges cross each row's centre line, sorts the crossings and keeps the stretches
// between neighbours that the fill mode calls inside. counts splits points into separate closed
// polygons that are filled together.
std::vector<Span> PolygonSpans(std::span<const POINT> points, std::span<const int> counts,
                               int fillMode, const RECT& limit) {
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  int minY = std::numeric_limits<int>::max(), maxY = std::numeric_limits<int>::min();
  std::size_t at = 0;
  for (int n : counts) {
    // A count that is negative or runs past the points ends the reading; polygons before it are
    // still filled.
    if (n < 0 || at + static_cast<std::size_t>(n) > points.size()) break;
    for (int k = 0; k < n; ++k) {
      const POINT p = points[at + k], q = points[at + (k + 1) % n];
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
      // Horizontal edges never cross a centre line, and would make the slope below divide by zero.
      if (p.y == q.y) continue;
      edges.push_back(Edge{double(p.x), double(p.y), double(q.x), double(q.y), q.y > p.y ? 1 : -1});
    }
    at += static_cast<std::size_t>(n);
  }
  std::vector<Span> spans;
  if (edges.empty()) return spans;
  const int top = std::max(minY, limit.top), bottom = std::min(maxY, limit.bottom);
  std::vector<std::pair<double, int>> xs;
  for (int y = top; y < bottom; ++y) {
    // Vertices are whole numbers and centres lie at halves, so a row never passes exactly through
    // a vertex and each closed polygon is crossed an even number of times.
    const double yc = y + 0.5;
    xs.clear();
    for (const Edge& e : edges) {
      const double lo = std::min(e.y0, e.y1), hi = std::max(e.y0, e.y1);
      if (yc < lo || yc >= hi) continue;
      xs.emplace_back(e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir);
    }
    std::sort(xs.begin(), xs.end());
    int winding = 0;
    for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
      // For two nested squares drawn in the same direction the winding count goes 1, 2, 1, so the
      // inner one is filled too. ALTERNATE counts 1, 2, 3 and leaves it as a hole.
      winding += fillMode == WINDING ? xs[k].second : 1;
      const bool inside = fillMode == WINDING ? winding != 0 : (winding & 1) != 0;
      if (!inside) continue;
      // Both ends round the same way, so stretches meeting at a crossing share no pixel: at 2.5,
      // pixel 2 goes to the stretch on the right and is excluded from the one on the left.
      const int x0 = static_cast<int>(std::ceil(xs[k].first - 0.5));
      const int x1 = static_cast<int>(std::ceil(xs[k + 1].first - 0.5));
      const int a = std::max(x0, limit.left), b = std::min(x1, limit.right);
      if (a < b) spans.push_back(Span{y, a, b});
    }
  }
  return spans;
}

}  // namespace gdi

namespace gdi {

RECT NormalizeRect(const RECT& r) {
  return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
              std::max(r.top, r.bottom)};
}

// Rectangles that are apart or only touch give the all-zero rectangle, not one with crossed edges.
RECT IntersectRects(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return RECT{};
  return r;
}

bool EmptyRect(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

namespace {

std::shared_ptr<RegionObject> FindRegion(HRGN h) {
  return FindObjectAs<RegionObject>(h, OBJ_REGION);
}

// Region coordinates outside this range are refused, so that offsets and
// the rasteriser's arithmetic never overflow.
bool CoordinatesOk(std::initializer_list<int> values) {
  for (int v : values)
    if (v < -(1 << 27) || v > (1 << 27)) return false;
  return true;
}

HRGN AddRegion(Region r) {
  auto o = std::make_shared<RegionObject>();
  o->region = std::move(r);
  return static_cast<HRGN>(AddObject(std::move(o)));
}

}  // namespace
}  // namespace gdi

// Reversed edges are put in order by the Region constructor. A rectangle with no area still gives
// a handle, to an empty region.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  if (!gdi::CoordinatesOk({left, top, right, bottom})) return nullptr;
  return gdi::AddRegion(gdi::Region(RECT{left, top, right, bottom}));
}

HRGN CreateRectRgnIndirect(const RECT* rc) {
  return rc ? CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom) : nullptr;
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  if (!gdi::CoordinatesOk({left, top, right, bottom})) return nullptr;
  return gdi::AddRegion(gdi::Region::FromEllipse(RECT{left, top, right, bottom}));
}

HRGN CreateEllipticRgnIndirect(const RECT* rc) {
  return rc ? CreateEllipticRgn(rc->left, rc->top, rc->right, rc->bottom) : nullptr;
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
  if (!points || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING)) return nullptr;
  for (int k = 0; k < count; ++k)
    if (!gdi::CoordinatesOk({points[k].x, points[k].y})) return nullptr;
  return gdi::AddRegion(gdi::Region::FromPolygon(
      std::span<const POINT>(points, static_cast<std::size_t>(count)), fillMode));
}

// Replaces the contents behind an existing handle. A bad handle or coordinate leaves the region as
// it was, with no report to the caller.
void SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  auto r = gdi::FindRegion(rgn);
  if (!r || !gdi::CoordinatesOk({left, top, right, bottom})) return;
  r->region = gdi::Region(RECT{left, top, right, bottom});
}

// dest must already be a region, and may be the same as a source. src2 is looked up only when the
// mode needs it, so RGN_COPY ignores it. The return value is the type of the result.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  auto d = gdi::FindRegion(dest);
  auto a = gdi::FindRegion(src1);
  if (!d || !a || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  if (mode == RGN_COPY) {
    d->region = a->region;
    return d->region.Type();
  }
  auto b = gdi::FindRegion(src2);
  if (!b) return ERROR;
  d->region = gdi::Region::Combine(a->region, b->region, mode);
  return d->region.Type();
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto ra = gdi::FindRegion(a);
  auto rb = gdi::FindRegion(b);
  if (!ra || !rb) return ERROR;
  return ra->region == rb->region ? TRUE : FALSE;
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  auto r = gdi::FindRegion(rgn);
  if (!r) return ERROR;
  // Every rectangle lies inside the box, so checking its moved edges covers them all. An empty
  // region has no edges to check.
  const RECT box = r->region.Box();
  if (!r->region.Empty() &&
      !gdi::CoordinatesOk({box.left + dx, box.right + dx, box.top + dy, box.bottom + dy}))
    return ERROR;
  if (!gdi::CoordinatesOk({dx, dy})) return ERROR;
  r->region.Offset(dx, dy);
  return r->region.Type();
}

// An empty region succeeds with an all-zero rectangle and NULLREGION, which tells it apart from
// the ERROR of a bad handle or null rc.
int GetRgnBox(HRGN rgn, RECT* rc) {
  auto r = gdi::FindRegion(rgn);
  if (!r || !rc) return ERROR;
  *rc = r->region.Box();
  return r->region.Type();
}

// A handle that is not a region gives FALSE, the same answer as a point outside.
BOOL PtInRegion(HRGN rgn, int x, int y) {
  auto r = gdi::FindRegion(rgn);
  return r && r->region.Contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN rgn, const RECT* rc) {
  auto r = gdi::FindRegion(rgn);
  return r && rc && r->region.Overlaps(*rc) ? TRUE : FALSE;
}
