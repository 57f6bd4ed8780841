/*
 * Builds both paths afresh at each call: the program's folder goes into the caller's buffer, the
 * settings path into one per-task buffer, so a returned pointer shows whatever the latest call
 * wrote.
 */
#include "sharing/guest/ini.h"

#include <string>

#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"
#include "sharing/common/utils.h"

namespace guest {
namespace {

constexpr int kGlintPath = 200;
constexpr int kIniPath = 256;

struct IniState {
  char path[kIniPath] = "";
};

}  // namespace

void GetGlintPath(LPSTR lpBuffer) { GetModulePath(nullptr, lpBuffer, kGlintPath); }

LPCSTR GetIniFilePath() {
  char* path = kernel::TaskState<IniState>().path;
  char folder[kIniPath] = "";
  const UINT n = GetWindowsDirectory(folder, sizeof folder);
  // A length not below the buffer's size means the folder did not fit, so it counts as empty.
  std::string text(folder, n < sizeof folder ? n : 0);
  if (text.empty() || (text.back() != '\\' && text.back() != '/')) text += '/';
  text += "NETGLINT.INI";
  kernel::CopyCut(path, kIniPath, text);
  return path;
}

}  // namespace guest
