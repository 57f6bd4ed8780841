// A capture engine for the host's tests: an installable driver that logs
// every message it gets and answers the open with the version it is told.
#include <vector>

#include "platform/kernel/module.h"
#include "platform/user/driver.h"
#include "sharing/common/sharemsg.h"
#include "tests/sharing/host/engine/engine_test_data.h"

namespace {

// Gives the host a loadable driver whose behaviour a test can set and whose history it can read.
// The driver procedure and the exported test entries share one static record inside the library,
// so settings must be made before the open message arrives, and the log can be read only while the
// library stays loaded.
constexpr DWORD kDriverId = 0x5151;

EngineData& Data() {
  static EngineData data;
  return data;
}

LRESULT DriverProc(DWORD id, HDRVR, UINT msg, LPARAM, LPARAM lParam2) {
  EngineData& d = Data();
  d.log.push_back(msg);
  d.ids.push_back(id);
  if (msg == DRV_OPEN) {
    if (d.refuseOpen) return 0;
    auto* block = reinterpret_cast<ENGINEOPENBLOCK*>(lParam2);
    if (block) {
      d.openHostWnd = block->hostWnd;
      block->version = d.version;
    }
    return kDriverId;
  }
  // Messages from DRV_USER up get the low bit set, so the sender sees a nonzero answer that proves
  // delivery.
  return DefDriverProc(id, nullptr, msg, 0, 0) | (msg >= DRV_USER ? 1 : 0);
}

void SetVersion(WORD version) { Data().version = version; }
void SetRefuseOpen(int refuse) { Data().refuseOpen = refuse != 0; }
EngineData* TestData() { return &Data(); }

const kernel::LibraryExport kEntries[] = {
    {1, "DriverProc", kernel::ExportProc(&DriverProc)},
    {2, "TESTSETVERSION", kernel::ExportProc(&SetVersion)},
    {3, "TESTSETREFUSEOPEN", kernel::ExportProc(&SetRefuseOpen)},
    {4, "TESTDATA", kernel::ExportProc(&TestData)},
};

const kernel::LibraryExports kTable{"MDADLL", kEntries, std::size(kEntries), nullptr};

}  // namespace

extern "C" const kernel::LibraryExports* MdGetLibraryExports() { return &kTable; }
