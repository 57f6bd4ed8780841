// Blob records: the first byte chooses the medium (bit 0: 0 value stream,
// 1 file) and for files the layout (bit 1: the older one); the rest is the
// stream or file. Each restored graph's blobs are locked and read in full,
// their handles registered in a dictionary, the graph written again and
// deleted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fuzz/fuzztemp.h"
#include "notebook/base/omisc.h"
#include "notebook/model/blob.h"
#include "notebook/model/blobcache.h"
#include "notebook/model/cblob.h"
#include "notebook/model/graphwalk.h"
#include "notebook/protocol/omanager.h"
#include "platform/afx/afxexcept.h"
#include "platform/afx/afxscope.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwerr.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"

namespace {

constexpr int kMaxTopLevel = 64;

const FuzzTempPath& tempPath() {
  static FuzzTempPath path("fuzz_blob");
  return path;
}

// Every object reachable from top, each once.
std::vector<RWCollectable*> reachable(RWCollectable* top) {
  std::vector<RWCollectable*> out, todo{top};
  std::unordered_set<const RWCollectable*> seen;
  while (!todo.empty()) {
    RWCollectable* p = todo.back();
    todo.pop_back();
    if (p == nullptr || !seen.insert(p).second) continue;
    out.push_back(p);
    for (const NbChild& c : nbChildren(*p)) todo.push_back(const_cast<RWCollectable*>(c.obj));
  }
  return out;
}

volatile std::uint8_t g_sink;

void exercise(RWCollectable* top, RWHashDictionary& dict) {
  for (RWCollectable* p : reachable(top)) {
    if (auto* b = dynamic_cast<CCBLOB*>(p)) {
      auto* data = static_cast<const std::uint8_t*>(b->LockData());
      std::uint8_t sum = 0;
      for (DWORD i = 0; i < b->GetTotalSize(); i += 61) sum = static_cast<std::uint8_t>(sum + data[i]);
      if (b->GetTotalSize() != 0) sum = static_cast<std::uint8_t>(sum + data[b->GetTotalSize() - 1]);
      g_sink = sum;
      b->UnlockData(TRUE);
    } else if (auto* h = dynamic_cast<CCCACHABLEBLOB*>(p)) {
      h->Register(&dict);
    }
  }
}

void saveAgain(RWvistream&, const RWCollectable* p) {
  RWMemoryBuf out;
  RWeostream s(out);
  rwSaveObject(s, p);
}

void saveAgain(RWFile&, const RWCollectable* p) {
  RWFile f((std::string(tempPath().c_str()) + ".out").c_str(), "wb+");
  rwSaveObject(f, p);
}

template <class Medium>
void readAll(Medium& m) {
  RWHashDictionary dict;  // outlives the graphs registered in it
  for (int i = 0; i < kMaxTopLevel; ++i) {
    NbGraphOwner g;
    if (!rwRestoreObject(m, g.p) || !g.p) return;
    exercise(g.p, dict);
    saveAgain(m, g.p);
  }
}

void readStream(const std::uint8_t* data, std::size_t size) {
  RWMemoryBuf buf(data, size);
  RWeistream s(buf);
  readAll(s);
}

void readFile(const std::uint8_t* data, std::size_t size, bool older) {
  tempPath().rewrite(data, size);
  CScopeExit restoreVersion(
      [previous = std::exchange(CObjectManager::FileVersion(), older ? kOmFileVersionOld : kOmFileVersion)] {
        CObjectManager::FileVersion() = previous;
      });
  RWFile f(tempPath().c_str(), "rb");
  if (f.isValid()) readAll(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (OmInstallKitErrorHandler(), true);
  (void)installed;
  if (size == 0) return 0;
  // Never opened: blobs stay in memory and no file of the cache is touched.
  CBlobCache cache;
  CBlobCache* previous = CBlobCache::SetDefault(&cache);
  try {
    if (data[0] & 1)
      readFile(data + 1, size - 1, (data[0] & 2) != 0);
    else
      readStream(data + 1, size - 1);
  } catch (const CException&) {
  } catch (const RWxmsg&) {
  }
  CBlobCache::SetDefault(previous);
  return 0;
}
