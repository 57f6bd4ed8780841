// The object manager's receiving side: one received buffer of link
// subsystem 6 from the other participant, restored and run as a message.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "notebook/link/cnf.h"
#include "notebook/model/particip.h"
#include "notebook/model/person.h"
#include "notebook/protocol/omanager.h"
#include "notebook/base/omisc.h"
#include "notebook/res/strings.h"
#include "notebook/base/memmgr.h"
#include "platform/kernel/module.h"

namespace {

// One object manager, made once for the run.
HINSTANCE startProgram() {
  HINSTANCE h = kernel::RegisterProgram("FUZZOM");
  MdRegisterStringTable(h);  // the memory manager loads its texts
  OmInstallKitErrorHandler();
  return h;
}

struct Setup {
  HINSTANCE program = startProgram();
  std::unique_ptr<CMemoryManager> mm = std::make_unique<CMemoryManager>();
  CCPARTICIPANT local{CCPERSON("Fuzz", ""), 0};
  std::unique_ptr<CObjectManager> om;

  Setup() {
    om = std::make_unique<CObjectManager>(nullptr, &local);
    om->CreateNewMeeting();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup* setup = new Setup();  // lives for the run
  (void)setup;
  CnfReceiveRecord record;
  record.source = 2;
  record.length = static_cast<DWORD>(size);
  record.data = const_cast<BYTE*>(data);
  OmMessageCallback(CNF_EVENT_DATA, 0, reinterpret_cast<std::uintptr_t>(&record));
  return 0;
}
