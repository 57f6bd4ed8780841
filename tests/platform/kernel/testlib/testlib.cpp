// A library for the loader tests: a few exports, a start-up routine that
// keeps the instance handle, and an exit routine that reports itself.
#include <iterator>

#include "platform/kernel/module.h"

namespace {

// The library's own data, as a library's data segment held it.
struct LibraryData {
  HINSTANCE instance = nullptr;
  int* exitCount = nullptr;
};

LibraryData& Data() {
  static LibraryData data;
  return data;
}

int LibMain(HINSTANCE hInstance, WORD, WORD, LPSTR) {
  Data().instance = hInstance;
#ifdef MD_TESTLIB_FAILINIT
  return 0;
#else
  return 1;
#endif
}

int Wep(int) {
  if (Data().exitCount) ++*Data().exitCount;
  return 1;
}

int Add(int a, int b) { return a + b; }
int Twice(int a) { return 2 * a; }
HINSTANCE Instance() { return Data().instance; }
void CountExits(int* counter) { Data().exitCount = counter; }

const kernel::LibraryExport kEntries[] = {
    {1, "WEP", kernel::ExportProc(&Wep)},
    {2, "ADD", kernel::ExportProc(&Add)},
    {3, "TWICE", kernel::ExportProc(&Twice)},
    {4, "INSTANCE", kernel::ExportProc(&Instance)},
    {5, "COUNTEXITS", kernel::ExportProc(&CountExits)},
};

}  // namespace

#ifdef MD_TESTLIB_FAILINIT
#define MD_TESTLIB_MODULE "MDFAILLB"
#else
#define MD_TESTLIB_MODULE "MDTESTLB"
#endif

namespace {
const kernel::LibraryExports kExports = {MD_TESTLIB_MODULE, kEntries, std::size(kEntries), &LibMain};
}  // namespace

const kernel::LibraryExports* MdGetLibraryExports() { return &kExports; }
