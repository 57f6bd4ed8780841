// The guest's message boxes, text drawn in a window and its diagnostic line.
#pragma once

#include "platform/kernel/windef.h"

namespace guest {

// Formats into 256 characters (cut to fit) and shows a box without owner,
// captioned szAppName, of the given type.
void PrintMessage(UINT type, LPCSTR lpFormat, ...);
// Loads string id (256 characters), formats it with the arguments (cut to
// 256) and shows it as PrintMessage does.
void PrintIDMessage(UINT type, UINT id, ...);
// Draws the formatted text one line high in the window's client area at
// x = column * the font's average character width, y = row * its height,
// over a background that reaches x = 1000.
void PrintXY(HWND hwnd, int column, int row, LPCSTR lpFormat, ...);
// The diagnostic line: the formatted text (about 300 characters). It goes
// to the shell's status entry when one is installed (without the line
// break), else with a line break to the debug output.
void PrintStatus(int level, LPCSTR lpFormat, ...);

// Makes this task the guest program of instance hInstance: its string
// table, the caption "Guest" and its message boxes for the shared modules.
void InitGuestModules(HINSTANCE hInstance);

}  // namespace guest
