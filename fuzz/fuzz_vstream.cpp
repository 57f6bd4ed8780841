// Value-stream object reader: restores top-level objects until nothing is
// left, writes each back to a stream and deletes it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "notebook/base/omisc.h"
#include "notebook/model/graphwalk.h"
#include "platform/afx/afxexcept.h"
#include "platform/kit/rwerr.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"

namespace {

// Objects per input; a stream of nulls ("@" 0) would otherwise run long.
constexpr int kMaxTopLevel = 4096;

// A restored object must be writable again.
void saveAgain(const RWCollectable* p) {
  RWMemoryBuf out;
  RWeostream s(out);
  rwSaveObject(s, p);
}

void readAll(const std::uint8_t* data, std::size_t size) {
  RWMemoryBuf buf(data, size);
  RWeistream s(buf);
  for (int i = 0; i < kMaxTopLevel; ++i) {
    if (buf.sgetc() == std::char_traits<char>::eof()) return;
    NbGraphOwner g;
    if (!rwRestoreObject(s, g.p)) return;
    if (!s.good()) return;
    saveAgain(g.p);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (OmInstallKitErrorHandler(), true);
  (void)installed;
  try {
    readAll(data, size);
  } catch (const CException&) {
  } catch (const RWxmsg&) {
  }
  return 0;
}
