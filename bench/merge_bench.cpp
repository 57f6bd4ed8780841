// Two PCs of the object manager's two-PC rig join with different meetings
// of 200 pages of pen strokes each: the time from the join until both have
// posted "Merge Completed" (code 27), beside writing and reading both
// meetings once through a value stream. After the benchmarks, the ratio of
// the two (goal: the merge within 3 times the streams).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "notebook/model/dmeeting.h"
#include "notebook/model/drawann.h"
#include "notebook/model/objectid.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompartic.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"
#include "tests/notebook/protocol/omrig.h"

namespace {

constexpr int kPages = 200;
constexpr int kStrokesPerPage = 4;
constexpr int kPointsPerStroke = 40;
constexpr int kMaxSteps = 100000;

using Clock = std::chrono::steady_clock;

CCDRAWANNOTATION* stroke(int seed) {
  auto* s = new CCDRAWANNOTATION(POINT{seed % 500, seed % 300}, 0, 0, 0, RGB(0, 0, 255), 2, CCDRAWANNOTATION::kRopPen);
  s->SetObjectId(new CCOBJECTID(static_cast<const RWHashDictionary*>(nullptr)));
  for (int i = 1; i < kPointsPerStroke; ++i) static_cast<void>(s->AddPoint(POINT{seed % 500 + i, seed % 300 + 2 * i}));
  return s;
}

// The PC's public meeting becomes kPages pages of strokes (outside a
// conference, as a meeting file would bring them).
void fill(omrig::Pc& pc, int salt) {
  pc.Run([&pc, salt] {
    CObjectManager& om = *pc.om();
    for (int p = 0; p < kPages; ++p) {
      auto* page = new CCPAGE();
      for (int s = 0; s < kStrokesPerPage; ++s) page->AddAnnotation(stroke(salt + p * 7 + s), nullptr);
      static_cast<void>(om.InsertPage(page, nullptr, FALSE, nullptr, -1));
    }
    pc.notices().Pump();
    pc.notices().Clear();
  });
}

bool completed(omrig::Pc& pc) {
  return pc.Run([&pc] { return pc.notices().Count(OM_NOTIFY, kOmCodeMergeEnded, true) > 0; });
}

// Two PCs with their meetings, ready to join.
struct Pair {
  omrig::Rig rig;
  Pair() {
    rig.a.StartObjectManager();
    rig.b.StartObjectManager();
    for (omrig::Pc* pc : {&rig.a, &rig.b}) pc->Run([pc] { static_cast<void>(pc->om()->CreateNewMeeting()); });
    fill(rig.a, 1);
    fill(rig.b, 5);
    rig.b.Run([this] { rig.b.om()->ClearArbitrator(); });
  }
  // Seconds from the join until both posted code 27; -1 when it never came.
  double Merge() {
    const auto t0 = Clock::now();
    static_cast<void>(rig.net.Join(omrig::Rig::kA));
    static_cast<void>(rig.net.Join(omrig::Rig::kB));
    for (int i = 0; i < kMaxSteps; ++i) {
      rig.Step(rig.a);
      rig.Step(rig.b);
      if (completed(rig.a) && completed(rig.b)) return std::chrono::duration<double>(Clock::now() - t0).count();
    }
    return -1;
  }
  // Seconds to write both public meetings into a value stream and read
  // them back.
  double Streams() {
    double total = 0;
    for (omrig::Pc* pc : {&rig.a, &rig.b}) {
      total += pc->Run([pc] {
        const auto t0 = Clock::now();
        RWMemoryBuf buf;
        {
          RWeostream out(buf);
          rwSaveObject(out, pc->om()->GetMeeting(FALSE));
        }
        RWMemoryBuf in(buf.bytes());
        RWeistream s(in);
        RWCollectable* p = nullptr;
        if (rwRestoreObject(s, p)) {
          if (auto* m = dynamic_cast<CCMEETING*>(p)) m->Clear(-1);
          delete p;
        }
        return std::chrono::duration<double>(Clock::now() - t0).count();
      });
    }
    return total;
  }
};

void BM_MergeOfTwoMeetings(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto pair = std::make_unique<Pair>();
    state.ResumeTiming();
    if (pair->Merge() < 0) state.SkipWithError("the merge did not complete");
    state.PauseTiming();
    pair.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MergeOfTwoMeetings)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StreamBothMeetings(benchmark::State& state) {
  Pair pair;
  for (auto _ : state) benchmark::DoNotOptimize(pair.Streams());
}
BENCHMARK(BM_StreamBothMeetings)->Unit(benchmark::kMillisecond);

// Both figures from the same pairs, best of a few.
void printRatio() {
  double merge = 1e9;
  double streams = 1e9;
  for (int i = 0; i < 3; ++i) {
    Pair pair;
    for (int k = 0; k < 3; ++k) streams = std::min(streams, pair.Streams());
    const double m = pair.Merge();
    if (m >= 0) merge = std::min(merge, m);
  }
  std::printf("merge of two meetings of %d pages: %.1f ms; both through a value stream: %.1f ms; ratio %.2f (goal 3)\n",
              kPages, merge * 1e3, streams * 1e3, merge / streams);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatio();
  return 0;
}
