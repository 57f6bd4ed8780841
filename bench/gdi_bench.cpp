// A full repaint of a page of pen strokes: 1000 polylines of 100 points,
// 3 pixels wide, on a 1024x768 24-bit surface, drawn with the copy pen and
// with the mask pen; and the same polylines drawn by cairo without
// antialiasing (its multiply operator standing in for the mask pen). The
// side-by-side benchmarks time both in one run and report the ratio.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/gdi/wingdi.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kStrokes = 1000;
constexpr int kPoints = 100;
constexpr int kPenWidth = 3;

struct Stroke {
  std::vector<POINT> points;
  COLORREF color = 0;
};

// Random-walk strokes from a fixed seed, so every run draws the same page.
std::vector<Stroke> MakeStrokes() {
  std::uint32_t seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  std::vector<Stroke> strokes(kStrokes);
  for (Stroke& s : strokes) {
    int x = next(kWidth), y = next(kHeight);
    s.color = RGB(next(256), next(256), next(256));
    for (int i = 0; i < kPoints; ++i) {
      x = std::clamp(x + next(21) - 10, 0, kWidth - 1);
      y = std::clamp(y + next(21) - 10, 0, kHeight - 1);
      s.points.push_back(POINT{x, y});
    }
  }
  return strokes;
}

const std::vector<Stroke>& Strokes() {
  static const std::vector<Stroke> strokes = MakeStrokes();
  return strokes;
}

class GdiPage {
 public:
  GdiPage() {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateBitmap(kWidth, kHeight, 1, 24, nullptr);
    old_ = SelectObject(dc_, bitmap_);
    for (const Stroke& s : Strokes()) pens_.push_back(CreatePen(PS_SOLID, kPenWidth, s.color));
  }
  ~GdiPage() {
    SelectObject(dc_, GetStockObject(BLACK_PEN));
    for (HPEN p : pens_) DeleteObject(p);
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  GdiPage(const GdiPage&) = delete;
  GdiPage& operator=(const GdiPage&) = delete;

  void Repaint(int rop2) {
    PatBlt(dc_, 0, 0, kWidth, kHeight, WHITENESS);
    SetROP2(dc_, rop2);
    const auto& strokes = Strokes();
    for (std::size_t i = 0; i < strokes.size(); ++i) {
      SelectObject(dc_, pens_[i]);
      Polyline(dc_, strokes[i].points.data(), kPoints);
    }
  }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  std::vector<HPEN> pens_;
};

class CairoPage {
 public:
  CairoPage()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight)),
        cr_(cairo_create(surface_)) {
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr_, kPenWidth);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  }
  ~CairoPage() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  CairoPage(const CairoPage&) = delete;
  CairoPage& operator=(const CairoPage&) = delete;

  void Repaint(bool mask) {
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    cairo_set_operator(cr_, mask ? CAIRO_OPERATOR_MULTIPLY : CAIRO_OPERATOR_SOURCE);
    for (const Stroke& s : Strokes()) {
      cairo_set_source_rgb(cr_, GetRValue(s.color) / 255.0, GetGValue(s.color) / 255.0,
                           GetBValue(s.color) / 255.0);
      // Pixel centres, as the raster pen draws them.
      cairo_move_to(cr_, s.points[0].x + 0.5, s.points[0].y + 0.5);
      for (int i = 1; i < kPoints; ++i)
        cairo_line_to(cr_, s.points[i].x + 0.5, s.points[i].y + 0.5);
      cairo_stroke(cr_);
    }
    cairo_surface_flush(surface_);
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

void BM_GdiRepaint(benchmark::State& state) {
  GdiPage page;
  const int rop2 = static_cast<int>(state.range(0));
  for (auto _ : state) page.Repaint(rop2);
  state.SetLabel(rop2 == R2_COPYPEN ? "R2_COPYPEN" : "R2_MASKPEN");
}
BENCHMARK(BM_GdiRepaint)->Arg(R2_COPYPEN)->Arg(R2_MASKPEN)->Unit(benchmark::kMillisecond);

void BM_CairoRepaint(benchmark::State& state) {
  CairoPage page;
  const bool mask = state.range(0) == R2_MASKPEN;
  for (auto _ : state) page.Repaint(mask);
  state.SetLabel(mask ? "multiply (for R2_MASKPEN)" : "source (for R2_COPYPEN)");
}
BENCHMARK(BM_CairoRepaint)->Arg(R2_COPYPEN)->Arg(R2_MASKPEN)->Unit(benchmark::kMillisecond);

// Both in each iteration: milliseconds per repaint of each, and how many
// times cairo's time ours is (above 1: slower than cairo).
void BM_SideBySide(benchmark::State& state) {
  GdiPage gdi;
  CairoPage cairo;
  const int rop2 = static_cast<int>(state.range(0));
  using Clock = std::chrono::steady_clock;
  Clock::duration gdiTime{}, cairoTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    gdi.Repaint(rop2);
    const auto t1 = Clock::now();
    cairo.Repaint(rop2 == R2_MASKPEN);
    const auto t2 = Clock::now();
    gdiTime += t1 - t0;
    cairoTime += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double g = std::chrono::duration<double, std::milli>(gdiTime).count() / n;
  const double c = std::chrono::duration<double, std::milli>(cairoTime).count() / n;
  state.counters["gdi_ms"] = g;
  state.counters["cairo_ms"] = c;
  state.counters["gdi_over_cairo"] = c > 0 ? g / c : 0;
  state.SetLabel(rop2 == R2_COPYPEN ? "R2_COPYPEN" : "R2_MASKPEN");
}
BENCHMARK(BM_SideBySide)->Arg(R2_COPYPEN)->Arg(R2_MASKPEN)->Unit(benchmark::kMillisecond);

}  // namespace
