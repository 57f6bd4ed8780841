/*
 * Keeps one ShareModuleData per task and shows string-table messages for the shared routines;
 * InitShareModules should run first, since until then the caption is empty and the fallback box is
 * used.
 */
#include "sharing/common/sharedata.h"

#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"
#include "platform/user/msgbox.h"

ShareModuleData& ShareData() { return kernel::TaskState<ShareModuleData>(); }

void InitShareModules(LPCSTR appName, ShareStringBoxProc stringBox) {
  ShareModuleData& d = ShareData();
  lstrcpyn(d.szAppName, appName, sizeof d.szAppName);
  d.stringBox = stringBox;
}

void ShowShareString(UINT type, UINT stringId) {
  ShareModuleData& d = ShareData();
  if (d.stringBox) {
    d.stringBox(type, stringId);
    return;
  }
  char text[256] = "";
  // A string that cannot be loaded still brings up a box, with empty text.
  if (LoadString(kernel::GetTaskInstance(), stringId, text, sizeof text) == 0) text[0] = '\0';
  // An OK box: its answer says nothing.
  static_cast<void>(MessageBox(nullptr, text, d.szAppName, type));
}
