// The default answers: no network software on this machine.
#include "platform/kernel/dosquery.h"

#include <atomic>

namespace kernel {
namespace {

// NetBIOS' vector points into the BIOS segment when no NetBIOS is loaded.
constexpr DWORD kBiosVector = 0xF000FF53;
constexpr BYTE kNotInstalled = 0xFB;

std::atomic<DosQueries*>& Installed() {
  static std::atomic<DosQueries*> installed{nullptr};
  return installed;
}

}  // namespace

DWORD DosQueries::GetInterruptVector(BYTE /*interrupt*/) { return kBiosVector; }
BYTE DosQueries::NetBios(NCB& ncb) {
  ncb.ncb_retcode = kNotInstalled;
  return kNotInstalled;
}
// AL stays 0: nothing answered the multiplex call.
WORD DosQueries::Multiplex(WORD ax) { return static_cast<WORD>(ax & 0xFF00); }
WORD DosQueries::DosCall(WORD ax) { return static_cast<WORD>(ax & 0xFF00); }

DosQueries& CurrentDosQueries() {
  static DosQueries none;
  DosQueries* q = Installed().load();
  return q != nullptr ? *q : none;
}

DosQueries* InstallDosQueries(DosQueries* queries) { return Installed().exchange(queries); }

}  // namespace kernel
