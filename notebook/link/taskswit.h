// The relay of transport callbacks into the program's own task. CHANMUX
// may call the program's callbacks on another task's thread; TaskCall packs
// the arguments into a call block and sends it (SendMessage, so the caller
// waits) to a hidden relay window of the program's task, whose procedure
// CALLBACKWNDPROC makes the call again there.
//
// The relay table (16 slots) belongs to the program's task. From another
// task, TaskCall finds the program's relay window by its class name,
// "TaskSwitchIntercept" and the instance handle as "%04X".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <type_traits>

#include "platform/kernel/module.h"
#include "platform/kernel/windef.h"
#include "platform/user/userdef.h"

inline constexpr UINT TASKCALL_MESSAGE = 0x401;
inline constexpr int TASKCALL_MAX_WORDS = 32;

// The call block, passed as lParam of TASKCALL_MESSAGE.
struct TaskCallBlock {
  BYTE n = 0;                  // 16-bit words that follow the function
  FARPROC function = nullptr;  // the callback
  // The arguments in the format's order: a byte widened to a word, a
  // 32-bit value high word first.
  WORD words[TASKCALL_MAX_WORDS] = {};
  // A pointer argument was one 32-bit item; here it does not fit two
  // words, so it travels whole beside them, by argument position (its two
  // words hold its low 32 bits).
  const void* pointers[TASKCALL_MAX_WORDS] = {};
  // Calls function with the arguments unpacked by its real type.
  void (*invoke)(const TaskCallBlock& block) = nullptr;
};

// Once per program: clears the table, remembers the instance, registers
// the relay class.
void TaskInit(HINSTANCE hInstance);
// Makes the instance's relay window: 0; -1 when the class cannot be
// registered (also before TaskInit), no slot is free or the window cannot
// be made.
int TaskRegister(HINSTANCE hInstance);
// Destroys the instance's relay window and frees its slot: 0.
int TaskUnregister(HINSTANCE hInstance);
// The relay window's procedure.
LRESULT CALLBACKWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The instance's relay window: the current task's slot, else (from
// another task) the window of its class. NULL when it has none.
HWND TaskRelayWindow(HINSTANCE hInstance);
// Sends a packed block to the instance's relay window: 0 after the call
// ran, -1 when the instance has no relay window.
int TaskSend(HINSTANCE hInstance, TaskCallBlock& block);

namespace taskswit_detail {

// The widths (1, 2 or 4) of the format's items ("%1", "%2", "%4",
// separated by blanks) into widths; the item count, -1 for anything else
// or more than max items.
int ParseFormat(LPCSTR format, BYTE* widths, int max);

template <class T>
constexpr int WidthOf() {
  if constexpr (std::is_pointer_v<T>) {
    return 4;
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return sizeof(T) <= 4 ? static_cast<int>(sizeof(T)) : 0;
  } else {
    return 0;
  }
}

template <class T>
void Put(TaskCallBlock& b, int arg, T value) {
  if constexpr (std::is_pointer_v<T>) {
    b.pointers[arg] = reinterpret_cast<const void*>(value);
    const auto low = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(value));
    b.words[b.n++] = HIWORD(low);
    b.words[b.n++] = LOWORD(low);
  } else if constexpr (sizeof(T) == 4) {
    const auto v = static_cast<DWORD>(value);
    b.words[b.n++] = HIWORD(v);
    b.words[b.n++] = LOWORD(v);
  } else {
    b.words[b.n++] = static_cast<WORD>(value);
  }
}

template <class T>
T Get(const TaskCallBlock& b, std::size_t arg, int word) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(const_cast<void*>(b.pointers[arg]));
  } else if constexpr (sizeof(T) == 4) {
    return static_cast<T>(MAKELONG(b.words[word + 1], b.words[word]));
  } else {
    return static_cast<T>(b.words[word]);
  }
}

// The first word of each argument.
template <class... P>
constexpr std::array<int, sizeof...(P) + 1> WordOffsets() {
  constexpr int widths[] = {WidthOf<P>()..., 0};
  std::array<int, sizeof...(P) + 1> offsets{};
  for (std::size_t i = 0; i < sizeof...(P); ++i) {
    offsets[i + 1] = offsets[i] + (widths[i] == 4 ? 2 : 1);
  }
  return offsets;
}

template <class R, class... P, std::size_t... I>
void InvokeWith(const TaskCallBlock& b, std::index_sequence<I...>) {
  auto* fn = reinterpret_cast<R (*)(P...)>(b.function);
  constexpr auto offsets = WordOffsets<P...>();
  fn(Get<P>(b, I, offsets[I])...);
}

template <class R, class... P>
void Invoke(const TaskCallBlock& b) {
  InvokeWith<R, P...>(b, std::index_sequence_for<P...>{});
}

}  // namespace taskswit_detail

// Packs the arguments by the format: 0, or -1 for a bad format or one
// whose items do not match the function's parameters (count and widths:
// "%1" a byte, "%2" a 16-bit value, "%4" a 32-bit value or a pointer).
template <class R, class... P>
int TaskPack(TaskCallBlock& block, R (*function)(P...), LPCSTR format,
             std::type_identity_t<P>... args) {
  BYTE widths[TASKCALL_MAX_WORDS];
  const int items = taskswit_detail::ParseFormat(format, widths, TASKCALL_MAX_WORDS);
  if (items != static_cast<int>(sizeof...(P))) return -1;
  constexpr int expected[] = {taskswit_detail::WidthOf<P>()..., 0};
  int words = 0;
  for (int i = 0; i < items; ++i) {
    if (widths[i] != expected[i]) return -1;
    words += widths[i] == 4 ? 2 : 1;
  }
  if (words > TASKCALL_MAX_WORDS) return -1;
  block = TaskCallBlock{};
  block.function = reinterpret_cast<FARPROC>(function);
  block.invoke = &taskswit_detail::Invoke<R, P...>;
  int arg = 0;
  (taskswit_detail::Put<P>(block, arg++, args), ...);
  return 0;
}

// Relays function(args...) into the task of the instance's program and
// waits for it: 0 after the call has run (its own result is not passed
// back); -1 for a bad format or when the instance has no relay window.
template <class R, class... P>
int TaskCall(HINSTANCE hInstance, R (*function)(P...), LPCSTR format,
             std::type_identity_t<P>... args) {
  TaskCallBlock block;
  if (TaskPack(block, function, format, args...) != 0) return -1;
  return TaskSend(hInstance, block);
}
