// USER's module: the entries that programs look up by name at run time,
// since not every system has them.
#include <iterator>

#include "platform/kernel/module.h"
#include "platform/user/window.h"

namespace {

const kernel::LibraryExport kEntries[] = {
    {172, "SWITCHTOTHISWINDOW", kernel::ExportProc(&SwitchToThisWindow)},
};

const kernel::LibraryExports kExports = {"USER", kEntries, std::size(kEntries), nullptr};

// A module of every program that links the window system, from the start.
const bool kRegistered = kernel::RegisterLinkedLibrary(&kExports) != nullptr;

}  // namespace
