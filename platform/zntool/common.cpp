// What every ZNTOOL window kind uses: notices to the parent, caller texts
// and the class registration.
#include <cstring>
#include <iterator>

#include "platform/zntool/zntool.h"
#include "platform/zntool/zntool_impl.h"

namespace zntool::detail {

void Notify(HWND from, WORD code, WORD id) {
  HWND parent = GetParent(from);
  if (parent == nullptr) return;
  if (id == 0) id = static_cast<WORD>(GetDlgCtrlID(from));
  SendMessage(parent, WM_COMMAND, id, MAKELPARAM(LocalPart(from), code));
}

std::string TextFrom(LPARAM value, std::size_t max) {
  const char* text = reinterpret_cast<const char*>(value);
  if (text == nullptr) return {};
  return std::string(text, strnlen(text, max));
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
};

bool RegisterOne(HINSTANCE inst, const ClassEntry& entry) {
  WNDCLASS existing{};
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
  for (const ClassEntry& entry : kClasses) all = RegisterOne(inst, entry) && all;
  return all;
}

}  // namespace zntool::detail
