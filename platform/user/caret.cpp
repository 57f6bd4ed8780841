// The caret: one per task, owned by one of its windows. Nothing blinks on
// a headless screen; the state is kept for the windows that ask for it.
#include <mutex>

#include "platform/user/input.h"
#include "platform/user/sysmet.h"
#include "platform/user/wnd_impl.h"

using namespace user::detail;

namespace {

// The caret when hwnd is NULL or names the caret's own window.
Caret* CaretOfLocked(TaskUser& t, HWND hwnd) {
  if (t.caret.hwnd == nullptr || FindLocked(t.caret.hwnd) == nullptr) return nullptr;
  if (hwnd != nullptr) {
    Window* w = FindLocked(hwnd);
    if (w == nullptr || w->hwnd != t.caret.hwnd) return nullptr;
  }
  return &t.caret;
}

}  // namespace

void CreateCaret(HWND hwnd, HBITMAP hbm, int nWidth, int nHeight) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr || w->task.get() != &me) return;
  me.caret = Caret{};
  me.caret.hwnd = w->hwnd;
  me.caret.bitmap = hbm;
  me.caret.width = nWidth > 0 ? nWidth : GetSystemMetrics(SM_CXBORDER);
  me.caret.height = nHeight > 0 ? nHeight : GetSystemMetrics(SM_CYBORDER);
}

void DestroyCaret() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  me.caret = Caret{};
}

void HideCaret(HWND hwnd) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  if (Caret* c = CaretOfLocked(me, hwnd)) ++c->hideCount;
}

void ShowCaret(HWND hwnd) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  Caret* c = CaretOfLocked(me, hwnd);
  if (c != nullptr && c->hideCount > 0) --c->hideCount;
}

void SetCaretPos(int x, int y) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  if (Caret* c = CaretOfLocked(me, nullptr)) c->pos = POINT{x, y};
}

void GetCaretPos(POINT* lppt) {
  if (lppt == nullptr) return;
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  Caret* c = CaretOfLocked(me, nullptr);
  *lppt = c ? c->pos : POINT{};
}

UINT GetCaretBlinkTime() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  return me.caretBlink;
}

void SetCaretBlinkTime(UINT uMSeconds) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  me.caretBlink = uMSeconds;
}

user::CaretInfo user::GetCaretInfo() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  Caret* c = CaretOfLocked(me, nullptr);
  if (c == nullptr) return CaretInfo{};
  return CaretInfo{c->hwnd, c->pos, c->width, c->height, c->hideCount == 0};
}
