// A stand-in module for the toolkit's tests: ZSTCUST with the exit
// question's template, string 1028 and CUSTOMHELP, or an empty STPMAIN.
#include <array>
#include <iterator>

#include "platform/kernel/module.h"
#include "platform/kernel/resstr.h"
#include "platform/user/dialog.h"

namespace {

#ifdef MD_STANDIN_ZSTCUST
const StringResource kStrings[] = {
    {1028, "The following section was commented out by Mundeo Personal Conferencing Setup"},
};

// The buttons sit side by side: each is 50 wide and starts 60 after the one before, so the last
// runs from 130 to 180 within the box's width of 190.
const user::DialogItemTemplate kAskExitItems[] = {
    {"BUTTON", "&Resume", 1, 0x00010000, 10, 40, 50, 14},
    {"BUTTON", "&Back", 2, 0x00010000, 70, 40, 50, 14},
    {"BUTTON", "E&xit Setup", 1034, 0x00010000, 130, 40, 50, 14},
};
const user::DialogTemplate kAskExit{0x80C00000, 0, 0, 190, 60, "Exit Setup", kAskExitItems};
const std::array kDialogs{user::DialogResource{0, "AskExitBox", &kAskExit}};

// Ties the string and the dialog to this module's instance, so lookups through that handle can
// find them. A LibMain that returned 0 would make the load fail.
int LibMain(HINSTANCE instance, WORD, WORD, LPSTR) {
  kernel::RegisterStringTable(instance, kStrings);
  user::RegisterDialogTable(instance, kDialogs);
  return 1;
}

int CustomHelp(HWND) { return 1; }

const kernel::LibraryExport kEntries[] = {{1, "CUSTOMHELP", kernel::ExportProc(&CustomHelp)}};
const kernel::LibraryExports kExports = {"ZSTCUST", kEntries, std::size(kEntries), &LibMain};
#else
// With no entries and no LibMain, this variant only gives a loadable file and an instance handle.
const kernel::LibraryExports kExports = {"STPMAIN", nullptr, 0, nullptr};
#endif

}  // namespace

const kernel::LibraryExports* MdGetLibraryExports() { return &kExports; }
