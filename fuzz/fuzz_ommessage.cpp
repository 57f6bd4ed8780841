// The object manager's receiving side: buffers of link subsystem 6 from the
// other participant, restored and run as messages.
//
// Each input starts a fresh object manager, so that what one input leaves
// behind (a page, a placeholder, the object store) neither hides nor makes
// a fault of the next, and every finding reproduces from its own input.
// An input is one received buffer, or, when it starts with "MSGS", a
// sequence of buffers, each a 16-bit little-endian length and its bytes,
// so that a page, an annotation on it and its deletion run in one object
// manager. A length past the end takes what is left. An input that starts
// with "HI01" is one buffer of link subsystem 1 (an interface message: the
// remote pointer, the sharing state), run as the main frame runs them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "notebook/base/memmgr.h"
#include "notebook/base/omisc.h"
#include "notebook/link/cnf.h"
#include "notebook/model/particip.h"
#include "notebook/model/person.h"
#include "notebook/protocol/message.h"
#include "notebook/protocol/omanager.h"
#include "notebook/res/strings.h"
#include "platform/kernel/module.h"

namespace {

// What lives for the whole run: the program and its memory manager.
struct Program {
  HINSTANCE instance = kernel::RegisterProgram("FUZZOM");
  std::unique_ptr<CMemoryManager> mm;

  Program() {
    MdRegisterStringTable(instance);  // the memory manager loads its texts
    OmInstallKitErrorHandler();
    mm = std::make_unique<CMemoryManager>();
  }
};

// One conference's worth of state, made again for every input.
struct Conference {
  CCPARTICIPANT local{CCPERSON("Fuzz", ""), 0};
  CObjectManager om{nullptr, &local};

  Conference() { om.CreateNewMeeting(); }
};

void deliver(const std::uint8_t* data, std::size_t size) {
  CnfReceiveRecord record;
  record.source = 2;
  record.length = static_cast<DWORD>(size);
  record.data = const_cast<BYTE*>(data);
  OmMessageCallback(CNF_EVENT_DATA, 0, reinterpret_cast<std::uintptr_t>(&record));
}

constexpr char kSequenceMagic[] = {'M', 'S', 'G', 'S'};
constexpr char kInterfaceMagic[] = {'H', 'I', '0', '1'};

void deliverInterface(CObjectManager& om, const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<CCMESSAGE> msg(CCMESSAGE::RestoreFromBuffer(data, static_cast<DWORD>(size), 2,
                                                              nullptr, kHiMessageSubsystem));
  auto* hi = dynamic_cast<CCHIMESSAGE*>(msg.get());
  if (hi == nullptr) return;
  static_cast<void>(msg.release());
  hi->SetObjectManager(&om);
  static_cast<void>(HiExecuteMessage(&hi));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Program* program = new Program();  // lives for the run
  (void)program;
  Conference conference;
  if (size >= sizeof kInterfaceMagic && std::memcmp(data, kInterfaceMagic, sizeof kInterfaceMagic) == 0) {
    deliverInterface(conference.om, data + sizeof kInterfaceMagic, size - sizeof kInterfaceMagic);
    return 0;
  }
  if (size < sizeof kSequenceMagic || std::memcmp(data, kSequenceMagic, sizeof kSequenceMagic) != 0) {
    deliver(data, size);
    return 0;
  }
  std::size_t at = sizeof kSequenceMagic;
  while (size - at >= 2) {
    const std::size_t claimed = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
    at += 2;
    const std::size_t n = std::min(claimed, size - at);
    deliver(data + at, n);
    at += n;
  }
  return 0;
}
