// The library's module, its window classes and its one export.
#include <iterator>

#include "platform/kernel/module.h"
#include "platform/lister/lister_impl.h"
#include "platform/user/user.h"

namespace {

const kernel::LibraryExport kEntries[] = {
    {kOrdCreatePageListerWindow, "CREATEPAGELISTERWINDOW", kernel::ExportProc(&CreatePageListerWindow)},
};

const kernel::LibraryExports kExports = {"LISTER", kEntries, std::size(kEntries), nullptr};

// Linked into a program, or loaded by name, the library is a module from
// the start and stays loaded: its window classes point into it.
const HINSTANCE kModule = kernel::RegisterLinkedLibrary(&kExports);

// The pane's template, in dialog units; the pane lays its controls out in
// pixels once it is made. The list comes first, so it has the focus first.
constexpr DWORD kPaneStyle = DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;

const user::DialogItemTemplate kItems[] = {
    {lister::kListClass, "", kListerListId, WS_GROUP | WS_TABSTOP | WS_VSCROLL, 4, 20, 170, 200},
    {"BUTTON", "Pu&blic", kListerPublicId, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 4, 4, 48, 12},
    {"BUTTON", "P&rivate", kListerPrivateId, BS_AUTORADIOBUTTON, 56, 4, 48, 12},
    {"BUTTON", "&Delete", kListerDeleteId, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP, 4, 226, 44, 14},
    {"BUTTON", "&Print", kListerPrintId, BS_PUSHBUTTON | WS_TABSTOP, 52, 226, 44, 14},
    {"BUTTON", "&Help", kListerHelpId, BS_PUSHBUTTON | WS_TABSTOP, 100, 226, 44, 14},
};

const user::DialogTemplate kPane{kPaneStyle,   0, 0, 178, 244, "Page Lister", kItems, "MS Sans Serif", 8,
                                 nullptr,      lister::kPaneClass};

bool RegisterOne(const char* name, WNDPROC proc, UINT style, int extra, HBRUSH background) {
  WNDCLASS wc{};
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra;
  wc.hInstance = kModule;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  if (RegisterClass(&wc) != 0) return true;
  WNDCLASS known{};
  return GetClassInfo(kModule, name, &known) != FALSE;  // registered before
}

bool RegisterClasses() {
  const auto face = HandleFrom<HBRUSH>(COLOR_BTNFACE + 1);
  return RegisterOne(lister::kPaneClass, &lister::PaneProc, 0, DLGWINDOWEXTRA + sizeof(void*), face) &&
         RegisterOne(lister::kListClass, &lister::ListProc, CS_DBLCLKS, 0, nullptr);
}

}  // namespace

HWND CreatePageListerWindow(HWND hwndParent, int x, int y) {
  if (hwndParent != nullptr && !IsWindow(hwndParent)) return nullptr;
  if (!RegisterClasses()) return nullptr;
  HWND pane = CreateDialogIndirectParam(kModule, &kPane, hwndParent, nullptr,
                                        reinterpret_cast<LPARAM>(hwndParent));
  if (pane == nullptr) return nullptr;
  POINT at{x, y};
  if (hwndParent != nullptr) ClientToScreen(hwndParent, &at);
  lister::FitDefaultSize(pane, at);
  return pane;
}

const kernel::LibraryExports* MdGetLibraryExports() { return &kExports; }
