// Disabling a task's top-level windows around a message box, so that the
// box behaves as a modal dialog of the task, and finding the window that
// should own it.
#include "notebook/base/vxutil.h"

#include <algorithm>

#include "platform/kernel/kstring.h"
#include "platform/user/input.h"
#include "platform/user/window.h"

namespace {

// The class of icon titles, which never own a box.
constexpr char kIconTitleClass[] = "#32772";
// Owner chains are short; the bound only keeps a broken one from looping.
constexpr int kMaxOwnerDepth = 256;

bool isVisible(HWND hwnd) {
  return (static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & WS_VISIBLE) != 0;
}

// TRUE when owner is on the chain of hwnd's owners.
bool isOwnedBy(HWND hwnd, HWND owner) {
  HWND h = GetParent(hwnd);
  for (int i = 0; h != nullptr && i < kMaxOwnerDepth; ++i, h = GetParent(h)) {
    if (h == owner) return true;
  }
  return false;
}

bool isIconTitle(HWND hwnd) {
  char name[sizeof kIconTitleClass + 1];
  return GetClassName(hwnd, name, sizeof name) > 0 && lstrcmpi(name, kIconTitleClass) == 0;
}

// Disables hwnd and lists it when it was enabled, while the record takes
// more.
void disableListed(TASKWINDOWSTATE& st, HWND hwnd) {
  if (st.nDisabled < 0 || st.nDisabled >= kMaxDisabledWindows) return;
  if (!EnableWindow(hwnd, FALSE)) st.ahwndDisabled[st.nDisabled++] = hwnd;
}

// Whether hwnd should take over as the top window from the one found so far.
bool takesOver(const TASKWINDOWSTATE& st, HWND hwnd, bool owned) {
  if (owned && !st.bTopOwned) return true;
  if (hwnd == st.hwndActive && (owned || !st.bTopOwned)) return true;
  return isOwnedBy(hwnd, st.hwndTop);
}

}  // namespace

BOOL GETTOPTASKWINDOWENUMFUNC(HWND hwnd, LPARAM lParam) {
  auto* pState = reinterpret_cast<TASKWINDOWSTATE*>(lParam);
  if (pState == nullptr || !isVisible(hwnd)) return TRUE;
  TASKWINDOWSTATE& st = *pState;
  const bool owned = GetParent(hwnd) != nullptr;
  if (st.hwndTop != nullptr && !takesOver(st, hwnd, owned)) {
    disableListed(st, hwnd);
    return TRUE;
  }
  if (isIconTitle(hwnd)) return TRUE;
  if (st.hwndTop != nullptr) disableListed(st, st.hwndTop);
  st.hwndTop = hwnd;
  st.bTopOwned = owned ? TRUE : FALSE;
  return TRUE;
}

BOOL DisableTaskWindows(TASKWINDOWSTATE* pState, HTASK hTask, BOOL bDisable) {
  if (pState == nullptr) return FALSE;
  *pState = TASKWINDOWSTATE{};
  pState->hwndActive = GetActiveWindow();
  pState->nDisabled = bDisable ? 0 : -1;
  EnumTaskWindows(hTask, GETTOPTASKWINDOWENUMFUNC, reinterpret_cast<LPARAM>(pState));
  return TRUE;
}

void EnableTaskWindows(TASKWINDOWSTATE* pState) {
  if (pState == nullptr) return;
  const int count = std::min<int>(pState->nDisabled, kMaxDisabledWindows);
  for (int i = count - 1; i >= 0; --i) {
    const HWND hwnd = pState->ahwndDisabled[i];
    if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
  }
  pState->nDisabled = 0;
}
