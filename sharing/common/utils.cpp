/*
 * Bounds strings and module paths to fixed sizes, steps the message queue down to a size that is
 * granted, climbs to a window's top ancestor and loads a library once its file is found, each
 * helper standing alone without shared state.
 */
#include "sharing/common/utils.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "platform/kernel/kstring.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace {

constexpr int kMaxQueue = 120;
constexpr int kMinQueueTry = 7;
constexpr int kMaxStringCopy = 255;

}  // namespace

std::string LoadStringCopy(UINT id) {
  char text[kMaxStringCopy + 1];
  const int n = LoadString(kernel::GetTaskInstance(), id, text, sizeof text);
  try {
    return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

int SetMaxMessageQueue(int wanted) {
  int size = std::min(wanted, kMaxQueue);
  for (;;) {
    // A wanted 200 is tried as 120, 119 and so on down to 7; a wanted 5 gets one try, and 0 or
    // less is answered 0 without a call.
    if (size >= 1 && SetMessageQueue(size)) return size;
    if (size <= kMinQueueTry) return 0;
    --size;
  }
}

LPSTR GetModulePath(HMODULE hModule, LPSTR lpBuffer, int size) {
  if (lpBuffer == nullptr || size <= 0) return lpBuffer;
  // A path of this machine may be longer than the 80 characters the
  // platform's file names had; the whole name is used.
  std::string name(4096, '\0');
  const int n = GetModuleFileName(hModule, name.data(), static_cast<int>(name.size()));
  name.resize(static_cast<std::size_t>(std::max(n, 0)));
  // For C:\APP\X.EXE the cut is at 6, so seven characters, C:\APP\, are kept.
  const auto cut = name.find_last_of("\\/:");
  const std::string_view folder =
      cut == std::string::npos ? std::string_view() : std::string_view(name).substr(0, cut + 1);
  kernel::CopyCut(lpBuffer, static_cast<std::size_t>(size), folder);
  return lpBuffer;
}

HWND GetTopLevelWindow(HWND hwnd) {
  while (HWND parent = GetParent(hwnd)) hwnd = parent;
  return hwnd;
}

HINSTANCE LoadLibraryQuietly(LPCSTR lpFileName) {
  const auto file = lpFileName ? kernel::FindLibraryFile(lpFileName) : std::nullopt;
  if (!file) return HandleFrom<HINSTANCE>(LOADERR_NOTFOUND);
  return LoadLibrary(file->c_str());
}
