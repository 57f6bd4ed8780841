// A line scroll of the page window over a page of 1000 strokes of 100
// points: shifting the backing image and drawing the strip that came into
// view, against NoInplaceScroll 1, which draws the whole window again. Both
// run in each iteration; the counter "ratio" is how many times faster the
// shift is (goal: at least 5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/afx/afxwin.h"
#include "platform/kernel/module.h"
#include "platform/user/user.h"

#include "notebook/base/memmgr.h"
#include "notebook/base/omisc.h"
#include "notebook/model/drawann.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/model/person.h"
#include "notebook/protocol/omanager.h"
#include "notebook/res/strings.h"
#include "notebook/ui/pagewnd.h"
#include "notebook/ui/vxapp.h"

namespace {

constexpr int kStrokes = 1000;
constexpr int kPoints = 100;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// More than four times kHeight, so strokes also land well below the part of the page that the
// window can show at once.
constexpr int kPageHeight = 2000;

// Repeatable number source: the same seed gives the same strokes in each run, so timings compare
// like with like.
class Walk {
 public:
  explicit Walk(std::uint32_t seed) : seed_(seed) {}
  int next(int n) {
    seed_ = seed_ * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short cycles, so the lowest eight are dropped.
    // The result is 0 to n - 1, and n must be positive.
    return static_cast<int>((seed_ >> 8) % static_cast<std::uint32_t>(n));
  }

 private:
  std::uint32_t seed_;
};

void fillPage(CObjectManager& om) {
  Walk w(4711);
  for (int i = 0; i < kStrokes; ++i) {
    POINT p{w.next(kWidth), w.next(kPageHeight)};
    auto a = std::make_unique<CCDRAWANNOTATION>(p, 1, 0, 1, RGB(w.next(256), w.next(256), w.next(256)), 3, R2_COPYPEN);
    for (int k = 1; k < kPoints; ++k) {
      // next(21) gives 0 to 20, so a step is -10 to 10. From x = 3 a step of -10 gives -7, which
      // the clamp turns into 0.
      p.x = std::clamp(static_cast<int>(p.x) + w.next(21) - 10, 0, kWidth - 1);
      p.y = std::clamp(static_cast<int>(p.y) + w.next(21) - 10, 0, kPageHeight - 1);
      a->AddPoint(p);
    }
    // A nonzero result means the object manager now holds the stroke, so ownership is given up
    // here. On 0 the unique_ptr still deletes it.
    if (om.AddAnnotation(a.get(), TRUE) != 0) static_cast<void>(a.release());
  }
}

using Clock = std::chrono::steady_clock;

// One line down and one line up.
Clock::duration twoLines(CPageWnd& w) {
  // The line up undoes the line down, so the next call starts from the same scroll position,
  // whichever mode it times.
  const auto start = Clock::now();
  benchmark::DoNotOptimize(w.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0));
  benchmark::DoNotOptimize(w.SendMessage(WM_VSCROLL, SB_LINEUP, 0));
  return Clock::now() - start;
}

void BM_LineScrollShiftAgainstRedraw(benchmark::State& state) {
  OmInstallKitErrorHandler();
  MdRegisterStringTable(kernel::RegisterProgram("MDDATA"));
  CMemoryManager mm;
  CCPARTICIPANT local(CCPERSON("Ann", ""), 0);
  CObjectManager om(nullptr, &local);
  if (om.CreateNewMeeting() != 1) {
    state.SkipWithError("no meeting");
    return;
  }
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "PageScrollBench";
  static_cast<void>(RegisterClass(&wc));
  HWND parent = CreateWindow("PageScrollBench", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth + 40, kHeight + 40, nullptr,
                             nullptr, nullptr, nullptr);
  {
    CPageWnd w(1);
    if (!w.Create(CWnd::FromHandle(parent), 1) || w.EnsurePage() != 0) {
      state.SkipWithError("no page window");
      return;
    }
    MoveWindow(w.m_hWnd, 0, 0, kWidth, kHeight, TRUE);
    fillPage(om);
    w.ShowPage(TRUE);
    // There is no return here: after SkipWithError the loop below runs no iterations.
    if (!w.Axis(SB_VERT).IsShown()) state.SkipWithError("the page does not scroll");
    Clock::duration shift{}, redraw{};
    for (auto _ : state) {
      // Set anew before each timing, because the previous iteration left the switch at 1.
      NbProgram().noInplaceScroll = 0;
      shift += twoLines(w);
      NbProgram().noInplaceScroll = 1;
      redraw += twoLines(w);
    }
    // Each twoLines call scrolls twice, so 50 iterations make 100 scrolls per mode, and a total of
    // 200 ms is reported as 2 ms. The floor of 1 avoids dividing by zero when no iteration ran.
    const double n = 2.0 * static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    const double shiftMs = std::chrono::duration<double, std::milli>(shift).count() / n;
    const double redrawMs = std::chrono::duration<double, std::milli>(redraw).count() / n;
    state.counters["shift_ms"] = shiftMs;
    state.counters["redraw_ms"] = redrawMs;
    state.counters["ratio"] = shiftMs > 0 ? redrawMs / shiftMs : 0;
    w.DestroyWindow();
  }
  DestroyWindow(parent);
}
// The benchmark's own time column covers four scrolls, two in each mode; the per-scroll figures
// are in the counters.
BENCHMARK(BM_LineScrollShiftAgainstRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
