// ZNTOOL's module: its export table and the registration of its classes.
#include <iterator>

#include "platform/kernel/module.h"
#include "platform/zntool/zntool.h"
#include "platform/zntool/zntool_impl.h"

namespace zntool::detail {

}  // namespace zntool::detail

HINSTANCE ZnInstance() { return GetModuleHandle("ZNTOOL"); }

namespace {

int ZnLibMain(HINSTANCE, WORD, WORD, LPSTR) { return zntool::detail::RegisterClasses() ? 1 : 0; }

const kernel::LibraryExport kEntries[] = {
    {10, "ZNCREATETOOLBOX", kernel::ExportProc(&ZnCreateToolbox)},
    {11, "ZNPLACETOOLBOX", kernel::ExportProc(&ZnPlaceToolbox)},
    {12, "ZNCREATETABBAR", kernel::ExportProc(&ZnCreateTabBar)},
    {13, "ZNCREATESTATUSBAR", kernel::ExportProc(&ZnCreateStatusBar)},
    {14, "ZNCREATESPIRAL", kernel::ExportProc(&ZnCreateSpiral)},
    {17, "ZNSTATUSBOX", kernel::ExportProc(&ZnStatusBox)},
    {18, "ZNREGISTERTOOLITEMS", kernel::ExportProc(&ZnRegisterToolItems)},
    {19, "ZNUNREGISTERTOOLITEMS", kernel::ExportProc(&ZnUnregisterToolItems)},
    {20, "ZNCREATETOOLIMAGE", kernel::ExportProc(&ZnCreateToolImage)},
    {35, "ZNLOADLIBRARY", kernel::ExportProc(&ZnLoadLibrary)},
};

const kernel::LibraryExports kExports = {"ZNTOOL", kEntries, std::size(kEntries), &ZnLibMain};

// Linked into a program, the library is a module of it from the start.
// Its classes exist before the program's first dialog names them.
const bool kRegistered = kernel::RegisterLinkedLibrary(&kExports) != nullptr && zntool::detail::RegisterClasses();

}  // namespace

const kernel::LibraryExports* MdGetLibraryExports() { return &kExports; }
