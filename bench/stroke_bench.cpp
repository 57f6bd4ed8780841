// Pen strokes end to end: one stroke of 10,000 points turned into add-points
// edit commands, each written to a value stream as a message would carry
// it, read back and applied to the peer's copy (points per second); and a
// full repaint of a 1024x768 page of 1000 strokes of 100 points into a
// memory DC, drawn segment by segment and from the strokes' masks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notebook/base/omisc.h"
#include "notebook/model/drawann.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/omservices.h"
#include "platform/afx/afxdc.h"
#include "platform/gdi/wingdi.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"
#include "platform/user/user.h"

namespace {

constexpr int kStrokePoints = 10'000;
constexpr int kPageStrokes = 1000;
constexpr int kPagePoints = 100;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

void installHandler() {
  static const bool installed = (OmInstallKitErrorHandler(), true);
  (void)installed;
}

// A fixed-seed random walk, so that every run sends and draws the same.
class Walk {
 public:
  explicit Walk(std::uint32_t seed) : seed_(seed) {}
  int next(int n) {
    seed_ = seed_ * 1664525u + 1013904223u;
    return static_cast<int>((seed_ >> 8) % static_cast<std::uint32_t>(n));
  }

 private:
  std::uint32_t seed_;
};

// Steps of up to 10 units, and every 128th point a jump of 200 that no
// signed-byte step can carry, so that the stroke leaves in about 80
// commands rather than one.
std::unique_ptr<CCDRAWANNOTATION> LongStroke() {
  Walk w(4711);
  POINT p{500, 400};
  auto a = std::make_unique<CCDRAWANNOTATION>(p, 1, 0, 1, RGB(0, 0, 255), 3, R2_COPYPEN);
  for (int i = 1; i < kStrokePoints; ++i) {
    const int jump = i % 128 == 0 ? 200 : 0;
    p.x = std::clamp(static_cast<int>(p.x) + w.next(21) - 10 + (p.x > 500 ? -jump : jump), 0, 30000);
    p.y = std::clamp(static_cast<int>(p.y) + w.next(21) - 10, 0, 30000);
    a->AddPoint(p);
  }
  return a;
}

void BM_StrokeThroughEditCommands(benchmark::State& state) {
  installHandler();
  const auto local = LongStroke();
  std::int64_t commands = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The sender's copy has sent only its first point; the peer holds that one.
    std::unique_ptr<CCDRAWANNOTATION> sender(static_cast<CCDRAWANNOTATION*>(local->copy()));
    auto peer = std::make_unique<CCDRAWANNOTATION>(local->GetPoint(0), 1, 0, 1, RGB(0, 0, 255), 3, R2_COPYPEN);
    state.ResumeTiming();
    while (std::unique_ptr<CCEDITCOMMAND> cmd{sender->CreateEditCommand()}) {
      RWMemoryBuf out;
      {
        RWeostream s(out);
        rwSaveObject(s, cmd.get());
      }
      bytes += static_cast<std::int64_t>(out.bytes().size());
      RWMemoryBuf in(out.bytes());
      RWeistream s(in);
      RWCollectable* p = nullptr;
      rwRestoreObject(s, p);
      std::unique_ptr<CCEDITCOMMAND> received(static_cast<CCEDITCOMMAND*>(p));
      peer->ApplyEditCommand(received.get());
      ++commands;
    }
    state.PauseTiming();
    if (peer->GetPointCount() != kStrokePoints) state.SkipWithError("the peer's copy differs");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kStrokePoints);
  state.SetBytesProcessed(bytes);
  state.counters["commands"] =
      benchmark::Counter(static_cast<double>(commands) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)));
}
BENCHMARK(BM_StrokeThroughEditCommands)->Unit(benchmark::kMillisecond);

// What the strokes ask of the page window when they build their masks: a
// window to be compatible with, and a page without scrolling.
class PageServices : public COmServices {
 public:
  explicit PageServices(HWND hwnd) : hwnd_(hwnd) {}
  int PageIndex(CCPAGE*, BOOL) override { return -1; }
  HWND GetPageWindow(CCPAGE*) override { return hwnd_; }
  HWND GetPublicPageWindow() override { return hwnd_; }
  POINT GetScrollOrigin(CCPAGE*) override { return POINT{}; }
  void GetPageExtent(CCPAGE*, std::int16_t* r, std::int16_t* b) override { *r = *b = 0; }
  void SetPageExtent(CCPAGE*, std::int16_t, std::int16_t) override {}
  CCANNOTATION* GetFirstAnnotation(CCPAGE*) override { return nullptr; }
  CCANNOTATION* GetNextAnnotation(CCPAGE*) override { return nullptr; }
  void DrawPageRect(HWND, const RECT*, BOOL, HDC) override {}

 private:
  HWND hwnd_;
};

class Page {
 public:
  explicit Page(bool bMasks) {
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "StrokeBenchPage";
    RegisterClass(&wc);
    hwnd_ = CreateWindow("StrokeBenchPage", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    services_ = std::make_unique<PageServices>(hwnd_);
    previous_ = OmSetServices(services_.get());
    {
      CClientDC screen(nullptr);
      dc_.CreateCompatibleDC(screen);
      bitmap_.CreateCompatibleBitmap(screen, kWidth, kHeight);
    }
    selected_.emplace(dc_, bitmap_);
    Walk w(12345);
    for (int i = 0; i < kPageStrokes; ++i) {
      POINT p{w.next(kWidth), w.next(kHeight)};
      const COLORREF c = RGB(w.next(256), w.next(256), w.next(256));
      auto a = std::make_unique<CCDRAWANNOTATION>(p, 1, 0, 1, c, 3, i % 2 ? R2_MASKPEN : R2_COPYPEN);
      for (int k = 1; k < kPagePoints; ++k) {
        p.x = std::clamp(static_cast<int>(p.x) + w.next(21) - 10, 0, kWidth - 1);
        p.y = std::clamp(static_cast<int>(p.y) + w.next(21) - 10, 0, kHeight - 1);
        a->AddPoint(p);
      }
      a->SetBitmapCaching(bMasks ? TRUE : FALSE);
      strokes_.push_back(std::move(a));
    }
  }
  ~Page() {
    strokes_.clear();
    OmSetServices(previous_);
    DestroyWindow(hwnd_);
    UnregisterClass("StrokeBenchPage", nullptr);
  }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // With bClip, as the page window paints: the update rectangle, here the
  // whole page, is the clip of every stroke.
  void Repaint(bool bClip) {
    PatBlt(dc_, 0, 0, kWidth, kHeight, WHITENESS);
    const RECT page{0, 0, kWidth, kHeight};
    for (auto& a : strokes_) a->Draw(dc_, bClip ? &page : nullptr);
  }
  int Masks() const {
    int n = 0;
    for (const auto& a : strokes_) n += a->GetMask() != nullptr;
    return n;
  }

 private:
  HWND hwnd_ = nullptr;
  std::unique_ptr<PageServices> services_;
  COmServices* previous_ = nullptr;
  // In this order, so that the bitmap leaves the DC before either goes.
  CBitmap bitmap_;
  CMemDC dc_;
  std::optional<CSelectedObject> selected_;
  std::vector<std::unique_ptr<CCDRAWANNOTATION>> strokes_;
};

void BM_PageRepaint(benchmark::State& state) {
  const bool masks = state.range(0) != 0;
  const bool clip = state.range(1) != 0;
  Page page(masks);
  page.Repaint(clip);  // builds the masks once, as the first paint does
  if (masks && page.Masks() != kPageStrokes) state.SkipWithError("strokes without a mask");
  for (auto _ : state) page.Repaint(clip);
  state.SetItemsProcessed(state.iterations() * kPageStrokes);
  state.SetLabel(std::string(masks ? "from the masks" : "segment by segment") + (clip ? ", page clip" : ", no clip"));
}
BENCHMARK(BM_PageRepaint)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
