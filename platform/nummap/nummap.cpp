// NUMMAP over a table of our own beside the address book.
#include "platform/nummap/nummap.h"

#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"

namespace {

constexpr int kDialMax = 212;

// State shared by all callers, read and changed under lock. users counts dmInit calls not yet
// undone by dmUnInit.
struct Mapper {
  std::mutex lock;
  int users = 0;
  bool failInit = false;
};
Mapper& Map() {
  static Mapper m;
  return m;
}

std::string TablePath() {
  char home[280] = {};
  GetPrivateProfileString("AddressBook", "HOMEDIR", "", home, sizeof home, "ZCOMM.INI");
  // With HOMEDIR set to C:\ZC the path is C:\ZC\NUMMAP.INI; an empty one leaves the bare file
  // name.
  std::string path = home;
  if (!path.empty()) path += '\\';
  return path + "NUMMAP.INI";
}

int Init() {
  std::lock_guard<std::mutex> g(Map().lock);
  // A refused call is not counted, so it needs no matching dmUnInit.
  if (Map().failInit) return DM_FAILED;
  ++Map().users;
  return DM_OK;
}

int UnInit() {
  std::lock_guard<std::mutex> g(Map().lock);
  if (Map().users == 0) return DM_NOTINIT;
  --Map().users;
  return DM_OK;
}

int MapNumber(const char* number, const char*, int, int, int, char* out, int size) {
  if (out == nullptr || size <= 0) return DM_TOOLONG;
  // Emptied before the other checks, so a failure leaves an empty string rather than old text.
  out[0] = 0;
  {
    std::lock_guard<std::mutex> g(Map().lock);
    if (Map().users == 0) return DM_NOTINIT;
  }
  const std::string key = number != nullptr ? number : "";
  char mapped[kDialMax + 1] = {};
  if (!key.empty()) {
    // The number serves as its own default, which is how one without an entry comes back
    // unchanged.
    GetPrivateProfileString("Numbers", key.c_str(), key.c_str(), mapped, sizeof mapped, TablePath().c_str());
  }
  const std::size_t n = std::strlen(mapped);
  // The terminator counts: "1234" needs a size of 5, and with 4 nothing is copied.
  if (n + 1 > static_cast<std::size_t>(size)) return DM_TOOLONG;
  std::memcpy(out, mapped, n + 1);
  return DM_OK;
}

void TestFailInit(int fail) {
  std::lock_guard<std::mutex> g(Map().lock);
  Map().failInit = fail != 0;
}

template <class F>
FARPROC P(F f) {
  return reinterpret_cast<FARPROC>(f);
}

const kernel::LibraryExport kExports[] = {
    {1, "dmInit", P(&Init)},
    {2, "dmUnInit", P(&UnInit)},
    {3, "dmMapNumber", P(&MapNumber)},
    {100, "MdTestFailInit", P(&TestFailInit)},
};
const kernel::LibraryExports kTable = {"NUMMAP", kExports, std::size(kExports), nullptr};

}  // namespace

extern "C" const kernel::LibraryExports* MdGetLibraryExports() { return &kTable; }
