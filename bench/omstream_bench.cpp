// Protocol messages written into and restored from the object manager's
// huge stream buffer beside the kit's memory buffer: a message of 1 KB
// (an edit), 64 KB and 4 MB (a meeting of many strokes), its points written
// value by value. After the benchmarks, the ratio of the two buffers' speeds
// at each size and in each direction (goal: at least 0.7).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>
#include <vector>

#include "notebook/protocol/hstream.h"
#include "notebook/protocol/message.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"

namespace {

constexpr RWClassID kStrokesClass = 0x7101;

// A message of stroke points: a count and pairs of 16-bit coordinates.
class CStrokesMessage : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CStrokesMessage, kStrokesClass)
  CStrokesMessage() = default;
  explicit CStrokesMessage(std::size_t nBytes) : m_points(nBytes / 4) {
    for (std::size_t i = 0; i < m_points.size(); ++i) {
      m_points[i] = {static_cast<std::int16_t>(i % 640), static_cast<std::int16_t>(i % 480)};
    }
  }
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  std::size_t Count() const { return m_points.size(); }

 private:
  BYTE m_version = 1;
  std::vector<std::pair<std::int16_t, std::int16_t>> m_points;
};

RW_DEFINE_COLLECTABLE(CStrokesMessage)

void CStrokesMessage::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  s.put(static_cast<std::uint32_t>(m_points.size()));
  for (const auto& [x, y] : m_points) s.put(x).put(y);
}

void CStrokesMessage::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  std::uint32_t n = 0;
  s.get(n);
  m_points.resize(n);
  for (auto& [x, y] : m_points) s.get(x).get(y);
}
const RWClassRegistrars<CStrokesMessage> kRegistrars;

const std::size_t kSizes[] = {1024, 65536, 4 * 1024 * 1024};

// Writes the message through a buffer of each kind; answers its length.
std::size_t writeHuge(const CStrokesMessage& m) {
  CHugeStreamBuf buf(static_cast<long>(CHugeStreamBuf::kDefaultInitial));
  RWeostream s(buf);
  rwSaveObject(s, &m);
  return buf.GetLength();
}

std::size_t writeMemory(const CStrokesMessage& m) {
  RWMemoryBuf buf;
  RWeostream s(buf);
  rwSaveObject(s, &m);
  return buf.bytes().size();
}

std::vector<BYTE> bytesOf(const CStrokesMessage& m) {
  RWMemoryBuf buf;
  {
    RWeostream s(buf);
    rwSaveObject(s, &m);
  }
  return buf.bytes();
}

template <class Buf>
std::size_t restore(const std::vector<BYTE>& bytes) {
  Buf buf(bytes.data(), bytes.size());
  RWeistream s(buf);
  RWCollectable* p = nullptr;
  rwRestoreObject(s, p);
  const std::size_t n = static_cast<CStrokesMessage*>(p)->Count();
  delete p;
  return n;
}

// The kit buffer's reading constructor copies; the huge buffer reads in place.
struct HugeReader : CHugeStreamBuf {
  HugeReader(const BYTE* p, std::size_t n) : CHugeStreamBuf(p, static_cast<DWORD>(n)) {}
};

void BM_WriteHuge(benchmark::State& state) {
  CStrokesMessage m(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(writeHuge(m));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_WriteMemory(benchmark::State& state) {
  CStrokesMessage m(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(writeMemory(m));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RestoreHuge(benchmark::State& state) {
  const auto bytes = bytesOf(CStrokesMessage(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(restore<HugeReader>(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RestoreMemory(benchmark::State& state) {
  const auto bytes = bytesOf(CStrokesMessage(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(restore<RWMemoryBuf>(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_WriteHuge)->Arg(1024)->Arg(65536)->Arg(4 << 20);
BENCHMARK(BM_WriteMemory)->Arg(1024)->Arg(65536)->Arg(4 << 20);
BENCHMARK(BM_RestoreHuge)->Arg(1024)->Arg(65536)->Arg(4 << 20);
BENCHMARK(BM_RestoreMemory)->Arg(1024)->Arg(65536)->Arg(4 << 20);

// This thread's processor time: the machine may be busy with other work.
struct ThreadClock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<ThreadClock>;
  static time_point now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(duration(std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec));
  }
};

// The best of several timed runs of f, each repeated to about 20 ms.
double secondsPerCall(const std::function<void()>& f) {
  using clock = ThreadClock;
  int reps = 1;
  for (;;) {
    const auto t0 = clock::now();
    for (int i = 0; i < reps; ++i) f();
    if (clock::now() - t0 > std::chrono::milliseconds(20) || reps > (1 << 20)) break;
    reps *= 2;
  }
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = clock::now();
    for (int i = 0; i < reps; ++i) f();
    best = std::min(best, std::chrono::duration<double>(clock::now() - t0).count() / reps);
  }
  return best;
}

void printRatios() {
  std::printf("\nCHugeStreamBuf speed / RWMemoryBuf speed (goal >= 0.7)\n");
  for (std::size_t size : kSizes) {
    CStrokesMessage m(size);
    const auto bytes = bytesOf(m);
    const double wh = secondsPerCall([&] { benchmark::DoNotOptimize(writeHuge(m)); });
    const double wm = secondsPerCall([&] { benchmark::DoNotOptimize(writeMemory(m)); });
    const double rh = secondsPerCall([&] { benchmark::DoNotOptimize(restore<HugeReader>(bytes)); });
    const double rm = secondsPerCall([&] { benchmark::DoNotOptimize(restore<RWMemoryBuf>(bytes)); });
    std::printf("%8zu bytes: write %.2f, restore %.2f\n", size, wm / wh, rm / rh);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatios();
  return 0;
}
