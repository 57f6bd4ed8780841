// A meeting of about 20 MB (pages of pictures and strokes) saved with the
// object manager's save (header block, numbered backup, the file and its
// folder put on disk) and opened again (header check, restore, the meeting
// replaced), beside the kit alone writing the same graph to a space-managed
// file with one fsync and reading it back. After the benchmarks, the ratio
// of the two in each direction (goal: at most 1.3).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "notebook/base/memmgr.h"
#include "notebook/base/omisc.h"
#include "notebook/model/cblob.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/drawann.h"
#include "notebook/model/gannotat.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/model/person.h"
#include "notebook/protocol/omanager.h"
#include "notebook/res/strings.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/module.h"
#include "platform/kit/rwfilemgr.h"
#include "platform/kit/rwgraph.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPages = 20;
constexpr DWORD kPictureBytes = 1u << 20;
constexpr int kStrokesPerPage = 40;
constexpr int kPointsPerStroke = 200;

struct Notebook {
  HINSTANCE instance = kernel::RegisterProgram("MTGBENCH");
  std::unique_ptr<CMemoryManager> mm;
  CCPARTICIPANT local{CCPERSON("Bench", ""), 0};
  std::unique_ptr<CObjectManager> om;
  fs::path dir;

  Notebook() {
    MdRegisterStringTable(instance);
    OmInstallKitErrorHandler();
    mm = std::make_unique<CMemoryManager>();
    om = std::make_unique<CObjectManager>(nullptr, &local);
    om->CreateNewMeeting();
    for (int n = 0; n < kPages; ++n) {
      if (n > 0) om->AddPage(new CCPAGE(), FALSE, nullptr, -1);
      auto* bytes = static_cast<std::uint8_t*>(MmGlobalAllocPtr(GMEM_MOVEABLE, kPictureBytes, 0));
      for (DWORD i = 0; i < kPictureBytes; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251 + n);
      auto* g = new CCGRAPHICANNOTATION();
      g->AddBand(new CCCACHABLEBLOB(12, kPictureBytes, bytes), 512, 512, 0, 0);
      om->AddAnnotation(g, FALSE);
      for (int s = 0; s < kStrokesPerPage; ++s) {
        auto* d = new CCDRAWANNOTATION(POINT{s, s}, 0, 0, 0, RGB(255, 0, 0), 2, CCDRAWANNOTATION::kRopPen);
        for (int i = 1; i < kPointsPerStroke; ++i) d->AddPoint(POINT{s + i, s + (i * 7) % 300});
        om->AddAnnotation(d, FALSE);
      }
    }
    char pattern[] = "/tmp/mtgbench-XXXXXX";
    dir = ::mkdtemp(pattern);
  }
  ~Notebook() {
    om.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string At(const char* name) const { return (dir / name).string(); }
};

Notebook& notebook() {
  static Notebook* nb = new Notebook();  // lives for the run
  return *nb;
}

int saveMeeting() {
  Notebook& nb = notebook();
  nb.om->MarkModified(FALSE);
  return nb.om->SaveMeeting(nb.At("bench.mtg").c_str(), FALSE);
}

int openMeeting() {
  Notebook& nb = notebook();
  return nb.om->OpenMeeting(nb.At("bench.mtg").c_str(), FALSE, FALSE);
}

// The kit alone: a space-managed file, its first block, the graph at the
// end of data, one flush and one fsync.
bool kitWrite() {
  Notebook& nb = notebook();
  const std::string path = nb.At("kit.mtg");
  std::remove(path.c_str());
  RWFileManager fm(path.c_str());
  const RWoffset at = fm.allocate(64);
  if (!fm.SeekTo(at) || !fm.Write(std::uint32_t{0xEDCBA098}) || !fm.SeekTo(fm.endData())) return false;
  rwSaveObject(fm, nb.om->GetMeeting(FALSE));
  return fm.Flush() && ::fsync(::fileno(fm.GetStream())) == 0;
}

bool kitRead() {
  Notebook& nb = notebook();
  RWFileManager fm(nb.At("kit.mtg").c_str(), "rb");
  if (!fm.SeekTo(fm.endData())) return false;
  RWCollectable* p = nullptr;
  if (!rwRestoreObject(fm, p)) return false;
  auto* m = static_cast<CCMEETING*>(p);
  m->Clear(-1);
  delete m;
  return true;
}

void BM_SaveMeeting(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(saveMeeting());
}
void BM_KitWrite(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kitWrite());
}
void BM_OpenMeeting(benchmark::State& state) {
  saveMeeting();
  for (auto _ : state) benchmark::DoNotOptimize(openMeeting());
}
void BM_KitRead(benchmark::State& state) {
  kitWrite();
  for (auto _ : state) benchmark::DoNotOptimize(kitRead());
}

BENCHMARK(BM_SaveMeeting)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KitWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenMeeting)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KitRead)->Unit(benchmark::kMillisecond)->Iterations(5);

// The best of several wall-clock runs: a save waits for the disk.
double bestSeconds(const std::function<void()>& f, int rounds) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void printRatios() {
  const double save = bestSeconds([] { benchmark::DoNotOptimize(saveMeeting()); }, 7);
  const double write = bestSeconds([] { benchmark::DoNotOptimize(kitWrite()); }, 7);
  const double open = bestSeconds([] { benchmark::DoNotOptimize(openMeeting()); }, 7);
  const double read = bestSeconds([] { benchmark::DoNotOptimize(kitRead()); }, 7);
  const auto size = fs::file_size(notebook().At("bench.mtg"));
  std::printf("\nmeeting file of %.1f MB: save %.3f s, kit write %.3f s; open %.3f s, kit read %.3f s\n",
              static_cast<double>(size) / 1e6, save, write, open, read);
  std::printf("object manager time / kit time (goal <= 1.3): save %.2f, open %.2f\n", save / write, open / read);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatios();
  return 0;
}
