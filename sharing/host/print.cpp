/*
 * Shows the host's message boxes, owned by the active window, and sets up the strings and caption
 * they use. Both public box functions format through VShow, and StringBox lets the shared modules
 * reach the same path with just a type and an id.
 */
#include "sharing/host/print.h"

#include <cstdarg>
#include <string>

#include "platform/kernel/kstring.h"
#include "platform/user/input.h"
#include "platform/user/msgbox.h"
#include "sharing/common/sharedata.h"
#include "sharing/common/utils.h"
#include "sharing/host/res/hoststrings.h"

namespace host {
namespace {

constexpr int kBoxText = 512;
constexpr UINT IDS_APPNAME = 1027;

void ShowBox(UINT type, LPCSTR text) {
  // The boxes are OK boxes or their answer is not asked for.
  static_cast<void>(MessageBox(GetActiveWindow(), text, ShareData().szAppName, type));
}

void VShow(UINT type, LPCSTR format, va_list args) {
  // A text longer than the box's buffer is cut, not fatal.
  char text[kBoxText];
  wvnsprintf(text, sizeof text, format, args);
  ShowBox(type, text);
}

void StringBox(UINT type, UINT id) { PrintIDMessage(type, id); }

}  // namespace

void PrintMessage(UINT type, LPCSTR lpFormat, ...) {
  va_list args;
  va_start(args, lpFormat);
  VShow(type, lpFormat, args);
  va_end(args);
}

void PrintIDMessage(UINT type, UINT id, ...) {
  const std::string format = LoadStringCopy(id);
  if (format.empty()) {
    std::string missing = LoadStringCopy(IDS_MISSINGSTRING);
    if (missing.empty()) missing = kMissingStringText;
    // Only the icon changes and the buttons stay: MB_ICONEXCLAMATION (0x30) becomes MB_ICONHAND
    // (0x10). Going through PrintMessage, not back into this function, keeps a missing fallback
    // string from recursing.
    PrintMessage((type & ~MB_ICONMASK) | MB_ICONHAND, missing.c_str(), static_cast<int>(id));
    return;
  }
  va_list args;
  va_start(args, id);
  VShow(type, format.c_str(), args);
  va_end(args);
}

void InitHostModules(HINSTANCE hInstance) {
  // The table has to be registered before the caption is loaded from it below.
  HostRegisterStringTable(hInstance);
  char name[64];
  if (LoadString(hInstance, IDS_APPNAME, name, sizeof name) == 0) lstrcpy(name, "Host");
  InitShareModules(name, &StringBox);
}

}  // namespace host
