// What every ZNTOOL window kind uses: notices to the parent, caller texts
// and the class registration.
#include <cstring>
#include <iterator>

#include "platform/zntool/zntool.h"
#include "platform/zntool/zntool_impl.h"

namespace zntool::detail {

// Sends the 16-bit form of WM_COMMAND: the id in wParam, the window's handle in the low word of
// lParam and the code in the high word. An id of 0 stands for the window's own control id.
// SendMessage returns only after the parent has handled it.
void Notify(HWND from, WORD code, WORD id) {
  HWND parent = GetParent(from);
  if (parent == nullptr) return;
  if (id == 0) id = static_cast<WORD>(GetDlgCtrlID(from));
  SendMessage(parent, WM_COMMAND, id, MAKELPARAM(LocalPart(from), code));
}

std::string TextFrom(LPARAM value, std::size_t max) {
  const char* text = reinterpret_cast<const char*>(value);
  if (text == nullptr) return {};
  // Reads at most max bytes, so a text with no NUL inside that limit is cut there.
  return std::string(text, strnlen(text, max));
}

// True means the message is used up and answer holds its result.
bool HelpMessage(HWND hwnd, HelpMode& help, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& answer) {
  if (msg == ZN_HELPMODE) {
    help.on = wParam != 0;
    help.cursor = help.on ? HandleFrom<HCURSOR>(static_cast<std::uintptr_t>(lParam)) : nullptr;
    InvalidateRect(hwnd, nullptr, FALSE);
    answer = 1;
    return true;
  }
  if (msg == WM_SETCURSOR && help.on && help.cursor != nullptr) {
    SetCursor(help.cursor);
    answer = TRUE;
    return true;
  }
  return false;
}

POINT PointOf(LPARAM lParam) {
  const auto l = static_cast<DWORD>(lParam);
  // Going through short keeps the sign: a captured mouse can be left of or above the window, and
  // 0xFFFF must read as -1, not 65535.
  return {static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
}

RECT ClientOf(HWND hwnd) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  return rc;
}

HWND MakeChild(const char* cls, HWND parent, WORD id, DWORD style, LPVOID param) {
  if (parent == nullptr || !IsWindow(parent) || !RegisterClasses()) return nullptr;
  // The child starts with no size, so nothing shows until it is placed.
  return CreateWindow(cls, "", WS_CHILD | WS_CLIPSIBLINGS | style, 0, 0, 0, 0, parent,
                      HandleFrom<HMENU>(id), ZnInstance(), param);
}

namespace {

struct ClassEntry {
  const char* name;
  WNDPROC proc;
  UINT style;
};

// The controls are global classes: the program's dialog templates name
// them with the program's own instance.
constexpr ClassEntry kClasses[] = {
    {ZN_CPAL_CLASS, &CPalProc, CS_GLOBALCLASS | CS_DBLCLKS},
    {ZN_SCROLLBUTTON_CLASS, &ScrollButtonProc, CS_GLOBALCLASS},
    {kStatusBarClass, &StatusBarProc, CS_DBLCLKS},
    {kTabBarClass, &TabBarProc, CS_DBLCLKS},
    {kSpiralClass, &SpiralProc, CS_DBLCLKS},
    {kToolboxClass, &ToolboxProc, CS_DBLCLKS},

};

bool RegisterOne(HINSTANCE inst, const ClassEntry& entry) {
  WNDCLASS existing{};
  // A class already registered counts as success, which lets MakeChild call RegisterClasses for
  // each window.
  if (GetClassInfo(inst, entry.name, &existing)) return true;
  WNDCLASS wc{};
  wc.style = entry.style;
  wc.lpfnWndProc = entry.proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = entry.name;
  return RegisterClass(&wc) != 0;
}

}  // namespace

bool RegisterClasses() {
  HINSTANCE inst = ZnInstance();
  bool all = true;
  // RegisterOne stands before all in the test, so one failure does not keep the later classes from
  // being tried.
  for (const ClassEntry& entry : kClasses) all = RegisterOne(inst, entry) && all;
  return all;
}

}  // namespace zntool::detail
