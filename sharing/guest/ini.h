// Paths of the guest's program folder and of its network settings file.
#pragma once

#include "platform/kernel/windef.h"

namespace guest {

// The program's folder with its trailing separator, in a buffer of 200;
// empty when the program's file name has no folder.
void GetGlintPath(LPSTR lpBuffer);
// The Windows folder, a separator when it does not end in one, and
// "NETGLINT.INI", kept in the task's own 256-byte path.
LPCSTR GetIniFilePath();

}  // namespace guest
