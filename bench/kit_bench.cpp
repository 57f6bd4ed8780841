// Writing and reading a million small objects through the kit's object
// graphs, on a value stream over memory and on a file.
//
// One top-level write holds at most 16320 objects on a file (and 65535 on a
// value stream, whose references are 2-byte numbers), so the million objects
// travel as ordered collections of kPerGraph items, one top-level write each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "notebook/base/omisc.h"
#include "notebook/model/objectid.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwkitobj.h"
#include "platform/kit/rwvstream.h"

namespace {

constexpr int kObjects = 1'000'000;
// Gives 1,000,000 / 10,000 = 100 collections. Raising it must keep each write within the file
// limit described above.
constexpr int kPerGraph = 10'000;

// The pointer parameter only selects the overload by item type; make passes null and it is never
// read. The value wraps to 16 bits, so item 40,000 holds -25,536.
RWCollectable* makeItem(RWCollectableInt*, int i) { return new RWCollectableInt(static_cast<std::int16_t>(i)); }
RWCollectable* makeItem(CCOBJECTID*, int i) {
  // The first number is unique to each item. The product wraps modulo 2^32, which spreads the
  // second over the whole range: item 2 gets 0x3c6ef372.
  return new CCOBJECTID(static_cast<std::uint32_t>(i), 0x9e3779b9u * static_cast<std::uint32_t>(i));
}

// The million items, in ordered collections that own them for the test.
class Graphs {
 public:
  template <class Item>
  static Graphs make() {
    Graphs g;
    for (int i = 0; i < kObjects; i += kPerGraph) {
      auto list = std::make_unique<RWOrdered>();
      // The second condition shortens the last collection if kObjects is not a multiple of
      // kPerGraph.
      for (int j = i; j < i + kPerGraph && j < kObjects; ++j) list->insert(makeItem(static_cast<Item*>(nullptr), j));
      g.lists_.push_back(std::move(list));
    }
    return g;
  }
  Graphs() = default;
  // Moving empties the source's vector, so its destructor has nothing left to destroy. Copying is
  // not possible, which keeps each item with one owner.
  Graphs(Graphs&&) = default;
  ~Graphs() {
    // The items are deleted here; the unique pointers afterwards delete just the collections.
    for (auto& l : lists_) l->clearAndDestroy();
  }
  const std::vector<std::unique_ptr<RWOrdered>>& lists() const { return lists_; }

 private:
  std::vector<std::unique_ptr<RWOrdered>> lists_;
};

// Restored top-level collections, deleted with their items.
void destroy(RWCollectable* p) {
  // Items go first, since they are deleted through the collection. A null p passes through
  // harmlessly.
  if (auto* c = dynamic_cast<RWCollection*>(p)) c->clearAndDestroy();
  delete p;
}

std::vector<std::uint8_t> writeStream(const Graphs& g) {
  RWMemoryBuf buf;
  RWeostream s(buf);
  for (const auto& l : g.lists()) rwSaveObject(s, l.get());
  // Flushed before the bytes are copied out, while the stream is still open.
  s.flush();
  return buf.bytes();
}

// A file beside the other temporary files, removed with the benchmark.
class TempPath {
 public:
  TempPath() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kit_bench-XXXXXX").string();
    // mkstemp fills in the X characters in place and creates the file, which reserves the name.
    // The descriptor is closed because the benchmarks open the file again by path.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) std::abort();
    ::close(fd);
    path_ = pattern;
  }
  ~TempPath() { ::unlink(path_.c_str()); }
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;
  const char* c_str() const { return path_.c_str(); }

 private:
  std::string path_;
};

std::int64_t writeFile(const Graphs& g, const char* path) {
  // Opening with "wb+" truncates, so each iteration writes the whole file anew.
  RWFile f(path, "wb+");
  for (const auto& l : g.lists()) rwSaveObject(f, l.get());
  f.Flush();
  // The position after the last write is the file's size, used as the byte count.
  return f.CurOffset();
}

void installHandler() {
  // Every benchmark calls this, but the static's initializer installs the handler only once per
  // process.
  static const bool installed = (OmInstallKitErrorHandler(), true);
  (void)installed;
}

template <class Item>
void BM_StreamWrite(benchmark::State& state) {
  installHandler();
  // Built before the loop, so the timing covers writing and the output buffer, not making the
  // items.
  Graphs g = Graphs::make<Item>();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> out = writeStream(g);
    bytes = static_cast<std::int64_t>(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * kObjects);
}

template <class Item>
void BM_StreamRead(benchmark::State& state) {
  installHandler();
  // The temporary Graphs is gone after this statement; only its bytes stay in memory during the
  // reads.
  const std::vector<std::uint8_t> bytes = writeStream(Graphs::make<Item>());
  std::vector<RWCollectable*> read;
  for (auto _ : state) {
    state.PauseTiming();
    // Reading uses up the buffer, so each iteration needs a fresh copy, made with the timer
    // paused.
    RWMemoryBuf buf(bytes);
    state.ResumeTiming();
    RWeistream s(buf);
    // Restoring goes on until the stream has no more objects and the call returns false. The
    // results are kept and deleted later, so that deletion is not timed.
    RWCollectable* p = nullptr;
    while (rwRestoreObject(s, p)) read.push_back(p);
    state.PauseTiming();
    for (RWCollectable* q : read) destroy(q);
    read.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.SetItemsProcessed(state.iterations() * kObjects);
}

template <class Item>
void BM_FileWrite(benchmark::State& state) {
  installHandler();
  Graphs g = Graphs::make<Item>();
  TempPath path;
  std::int64_t bytes = 0;
  for (auto _ : state) bytes = writeFile(g, path.c_str());
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * kObjects);
}

template <class Item>
void BM_FileRead(benchmark::State& state) {
  installHandler();
  TempPath path;
  const std::int64_t bytes = writeFile(Graphs::make<Item>(), path.c_str());
  // Rounded up: (1,000,000 + 9,999) / 10,000 = 100, and one item more would give 101. The file is
  // read by this count, not until its end.
  const std::size_t graphs = (kObjects + kPerGraph - 1) / kPerGraph;
  std::vector<RWCollectable*> read;
  for (auto _ : state) {
    // Opening the file is part of the measured time.
    RWFile f(path.c_str(), "rb");
    for (std::size_t i = 0; i < graphs; ++i) {
      RWCollectable* p = nullptr;
      rwRestoreObject(f, p);
      read.push_back(p);
    }
    // Deleting a million items is kept out of the timing, as in the stream benchmark.
    state.PauseTiming();
    for (RWCollectable* q : read) destroy(q);
    read.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// Each direction runs with a small integer item and with an object id made of two 32-bit numbers.
BENCHMARK_TEMPLATE(BM_StreamWrite, RWCollectableInt)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StreamWrite, CCOBJECTID)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StreamRead, RWCollectableInt)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StreamRead, CCOBJECTID)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FileWrite, RWCollectableInt)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FileWrite, CCOBJECTID)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FileRead, RWCollectableInt)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FileRead, CCOBJECTID)->Unit(benchmark::kMillisecond);

}  // namespace
