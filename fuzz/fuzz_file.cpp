// File object reader and file space manager: the input is written to a
// temporary file, read as object graphs through RWFile, then opened as a
// space-managed meeting-format file, whose graph at the end of data is read
// and whose free list takes a few allocations and releases.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzztemp.h"
#include "notebook/base/omisc.h"
#include "notebook/model/graphwalk.h"
#include "notebook/protocol/omanager.h"
#include "platform/afx/afxexcept.h"
#include "platform/kit/rwerr.h"
#include "platform/kit/rwfilemgr.h"
#include "platform/kit/rwgraph.h"

namespace {

constexpr int kMaxTopLevel = 256;

const FuzzTempPath& tempPath() {
  static FuzzTempPath path("fuzz_file");
  return path;
}

template <class T>
void guarded(T step) {
  try {
    step();
  } catch (const CException&) {
  } catch (const RWxmsg&) {
  }
}

// Top-level graphs one after another, from the start of the file.
void readGraphs(std::size_t size) {
  RWFile f(tempPath().c_str(), "rb");
  if (!f.isValid()) return;
  for (int i = 0; i < kMaxTopLevel; ++i) {
    RWoffset at = f.CurOffset();
    if (at < 0 || static_cast<std::size_t>(at) >= size) return;
    NbGraphOwner g;
    if (!rwRestoreObject(f, g.p) || f.Error()) return;
  }
}

// Restores and releases the objects of the meeting graph at the end of data.
void readMeetingGraph(RWFileManager& fm) {
  if (!fm.SeekTo(fm.endData())) return;
  NbGraphOwner g;
  rwRestoreObject(fm, g.p);
}

void exerciseSpace(RWFileManager& fm, std::uint8_t seed) {
  RWoffset a = fm.allocate(1 + seed % 32);
  RWoffset b = fm.allocate(300);
  fm.deallocate(a);
  RWoffset c = fm.allocate(4 + seed);
  fm.deallocate(b);
  fm.deallocate(c);
  fm.allocate(64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (OmInstallKitErrorHandler(), true);
  (void)installed;
  tempPath().rewrite(data, size);
  guarded([&] { readGraphs(size); });
  std::uint8_t seed = size ? data[size - 1] : 0;
  CObjectManager::FileVersion() = (seed & 1) ? kOmFileVersionOld : kOmFileVersion;
  guarded([&] {
    RWFileManager fm(tempPath().c_str(), "rb+");
    if (!fm.isValid()) return;
    guarded([&] { readMeetingGraph(fm); });
    fm.ClearErr();
    exerciseSpace(fm, seed);
  });
  CObjectManager::FileVersion() = kOmFileVersion;
  return 0;
}
