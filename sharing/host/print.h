// The host's message boxes.
#pragma once

#include "platform/kernel/windef.h"

namespace host {

// Formats into 512 characters, cut to fit, and shows a box owned by the
// active window, captioned szAppName, of the given type.
void PrintMessage(UINT type, LPCSTR lpFormat, ...);
// Formats string id of the host with the arguments and shows it as
// PrintMessage does. A missing or empty string shows, with the error icon
// in place of the type's icon, string 12 (or its built-in twin) naming id.
void PrintIDMessage(UINT type, UINT id, ...);

// Makes this task the host program of instance hInstance: its string
// table, its caption (string 1027) and its message boxes for the shared
// modules.
void InitHostModules(HINSTANCE hInstance);

}  // namespace host
