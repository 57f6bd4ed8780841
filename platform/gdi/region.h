// Regions as the drawing layer keeps them: clip regions, region objects and
// the window system's update and visible regions.
#pragma once

#include <span>
#include <vector>

#include "platform/gdi/wingdi.h"

namespace gdi {

// A set of pixels kept as y-x banded rectangles: sorted by top then left,
// rectangles of a band share top and bottom, never overlap, never touch
// side by side, and bands are never split needlessly.
class Region {
 public:
  Region() = default;
  explicit Region(const RECT& rc);  // empty when rc is empty
  static Region FromRects(std::span<const RECT> rects);  // union, any order
  static Region FromPolygon(std::span<const POINT> points, int fillMode);
  static Region FromEllipse(const RECT& bounds);
  // Rectangles that already keep the banding rules above (the rasteriser's own).
  static Region FromBandedRects(std::vector<RECT> rects);

  static Region Combine(const Region& a, const Region& b, int mode);  // RGN_AND .. RGN_DIFF
  Region Intersect(const Region& other) const { return Combine(*this, other, RGN_AND); }

  bool Empty() const { return rects_.empty(); }
  int Type() const;  // NULLREGION, SIMPLEREGION or COMPLEXREGION
  RECT Box() const;  // all zero when empty
  bool Contains(int x, int y) const;
  bool Overlaps(const RECT& rc) const;
  void Offset(int dx, int dy);
  std::span<const RECT> Rects() const { return rects_; }
  friend bool operator==(const Region&, const Region&) = default;

 private:
  std::vector<RECT> rects_;
};

}  // namespace gdi
