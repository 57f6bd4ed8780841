// ENROLL's export table. The wizard's entries come with its dialogs.
#include <iterator>

#include "platform/kernel/module.h"

namespace {

int LibMain(HINSTANCE, WORD, WORD, LPSTR) { return 1; }
int WEP(int) { return 1; }

const kernel::LibraryExport kEntries[] = {
    {1, "WEP", kernel::ExportProc(&WEP)},
};

const kernel::LibraryExports kExports = {"ENROLL", kEntries, std::size(kEntries), &LibMain};

}  // namespace

const kernel::LibraryExports* MdGetLibraryExports() { return &kExports; }
