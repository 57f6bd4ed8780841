/*
 * Runs a callback in the task that owns a hidden window while the sending task waits. TaskInit has
 * to come first, because it fixes the class name under which the window class is registered;
 * TaskRegister then makes a window and notes it in a slot. TaskSend looks for the window in the
 * current task's slots, then by class name, and the window procedure hands the block to the
 * block's own invoke function. The state is per task, so a sender in another task sees its own
 * table and relies on the class name.
 */
#include "notebook/link/taskswit.h"

#include <array>
#include <cstdio>

#include "platform/kernel/task.h"
#include "platform/user/user.h"

namespace {

constexpr int kSlots = 16;
// Marks a task in which TaskInit has not run yet.
constexpr WORD kNoInstance = 0xFFFF;

struct Slot {
  WORD instance = 0;
  HWND window = nullptr;  // free while NULL
};

// The program's relay table.
struct TaskSwitchState {
  std::array<Slot, kSlots> slots{};
  WORD instance = kNoInstance;  // given to TaskInit
  HINSTANCE hInstance = nullptr;
  bool classRegistered = false;
  char className[32] = {};
};

TaskSwitchState& State() { return kernel::TaskState<TaskSwitchState>(); }

// Only the low 16 bits identify an instance, both in the slots and in the class name.
WORD InstanceWord(HINSTANCE hInstance) { return LOWORD(static_cast<DWORD>(HandleValue(hInstance))); }

void ClassNameOf(WORD instance, char (&name)[32]) {
  std::snprintf(name, sizeof name, "TaskSwitchIntercept%04X", static_cast<unsigned>(instance));
}

Slot* FindSlot(TaskSwitchState& s, WORD instance) {
  for (Slot& slot : s.slots) {
    // The window test matters: a free slot holds instance 0 and would otherwise match a handle
    // whose low word is 0.
    if (slot.window != nullptr && slot.instance == instance) return &slot;
  }
  return nullptr;
}

// TaskInit ignores a failure here, and TaskRegister tries again through the same call.
bool RegisterRelayClass(TaskSwitchState& s) {
  if (s.classRegistered) return true;
  if (s.instance == kNoInstance) return false;
  WNDCLASS wc;
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = CALLBACKWNDPROC;
  wc.hInstance = s.hInstance;
  wc.lpszClassName = s.className;
  s.classRegistered = RegisterClass(&wc) != 0;
  return s.classRegistered;
}

}  // namespace

void TaskInit(HINSTANCE hInstance) {
  TaskSwitchState& s = State();
  // A second call must not clear the slots, or their windows could no longer be found and
  // destroyed.
  if (s.instance != kNoInstance) return;
  s.slots = {};
  s.instance = InstanceWord(hInstance);
  s.hInstance = hInstance;
  ClassNameOf(s.instance, s.className);
  RegisterRelayClass(s);
}

int TaskRegister(HINSTANCE hInstance) {
  TaskSwitchState& s = State();
  if (!RegisterRelayClass(s)) return -1;
  Slot* free = nullptr;
  for (Slot& slot : s.slots) {
    if (slot.window == nullptr) {
      free = &slot;
      break;
    }
  }
  // Checked before the window is made, so a full table leaves no window without a slot.
  if (free == nullptr) return -1;
  HWND hwnd = CreateWindow(s.className, "", WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr, hInstance,
                           nullptr);
  if (hwnd == nullptr) return -1;
  free->instance = InstanceWord(hInstance);
  free->window = hwnd;
  return 0;
}

int TaskUnregister(HINSTANCE hInstance) {
  TaskSwitchState& s = State();
  if (Slot* slot = FindSlot(s, InstanceWord(hInstance))) {
    DestroyWindow(slot->window);
    *slot = Slot{};
  }
  return 0;
}

// lParam is a plain pointer into the sender's memory. It stays valid because the sender waits, so
// this message must be sent and never posted.
LRESULT CALLBACKWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != TASKCALL_MESSAGE) return DefWindowProc(hwnd, msg, wParam, lParam);
  const auto* block = reinterpret_cast<const TaskCallBlock*>(lParam);
  if (block != nullptr && block->invoke != nullptr && block->function != nullptr) {
    block->invoke(*block);
  }
  return 0;
}

HWND TaskRelayWindow(HINSTANCE hInstance) {
  const WORD instance = InstanceWord(hInstance);
  if (Slot* slot = FindSlot(State(), instance)) return slot->window;
  // Another task's program: its window, found by the class that carries
  // the instance in its name.
  char name[32];
  ClassNameOf(instance, name);
  return FindWindow(name, nullptr);
}

int TaskSend(HINSTANCE hInstance, TaskCallBlock& block) {
  HWND hwnd = TaskRelayWindow(hInstance);
  if (hwnd == nullptr) return -1;
  SendMessage(hwnd, TASKCALL_MESSAGE, 0, reinterpret_cast<LPARAM>(&block));
  return 0;
}

namespace taskswit_detail {

// Blanks are optional: "%2%4 %1" gives 2, 4, 1. A lone "%" at the end fails on the terminator,
// before anything beyond it is read.
int ParseFormat(LPCSTR format, BYTE* widths, int max) {
  if (format == nullptr) return -1;
  int items = 0;
  for (const char* p = format; *p != '\0';) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    if (p[0] != '%' || (p[1] != '1' && p[1] != '2' && p[1] != '4')) return -1;
    if (items == max) return -1;
    widths[items++] = static_cast<BYTE>(p[1] - '0');
    p += 2;
  }
  return items;
}

}  // namespace taskswit_detail
