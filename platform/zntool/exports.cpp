// ZNTOOL's module: its export table and the registration of its classes.
#include <cstring>
#include <iterator>

#include "platform/kernel/module.h"
#include "platform/zntool/zntool.h"
#include "platform/zntool/zntool_impl.h"

namespace zntool::detail {

bool RegisterClasses() { return true; }

std::string TextFrom(LPARAM value, std::size_t max) {
  const char* text = reinterpret_cast<const char*>(value);
  if (text == nullptr) return {};
  return std::string(text, strnlen(text, max));
}

}  // namespace zntool::detail

HINSTANCE ZnInstance() { return GetModuleHandle("ZNTOOL"); }

namespace {

int ZnLibMain(HINSTANCE, WORD, WORD, LPSTR) { return zntool::detail::RegisterClasses() ? 1 : 0; }

const kernel::LibraryExport kEntries[] = {
    {17, "ZNSTATUSBOX", kernel::ExportProc(&ZnStatusBox)},
    {20, "ZNCREATETOOLIMAGE", kernel::ExportProc(&ZnCreateToolImage)},
    {35, "ZNLOADLIBRARY", kernel::ExportProc(&ZnLoadLibrary)},
};

const kernel::LibraryExports kExports = {"ZNTOOL", kEntries, std::size(kEntries), &ZnLibMain};

// Linked into a program, the library is a module of it from the start.
const bool kRegistered = kernel::RegisterLinkedLibrary(&kExports) != nullptr;

}  // namespace

const kernel::LibraryExports* MdGetLibraryExports() { return &kExports; }
