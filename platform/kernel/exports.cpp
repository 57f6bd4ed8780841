// KERNEL's module: the entries that programs look up by name at run time.
#include <iterator>

#include "platform/kernel/debug.h"
#include "platform/kernel/module.h"

namespace {

const kernel::LibraryExport kEntries[] = {
    {115, "OUTPUTDEBUGSTRING", kernel::ExportProc(&OutputDebugString)},
};

const kernel::LibraryExports kExports = {"KERNEL", kEntries, std::size(kEntries), nullptr};

const bool kRegistered = kernel::RegisterLinkedLibrary(&kExports) != nullptr;

}  // namespace
