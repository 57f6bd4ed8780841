// Small utilities of the sharing programs.
#pragma once

#include <string>

#include "platform/kernel/windef.h"

// String id of the current program, at most 255 characters; empty when the
// program's table has no such string (or no memory is left for a copy).
std::string LoadStringCopy(UINT id);

// Caps wanted at 120, then asks SetMessageQueue for it, one entry less after
// each refusal while the size is above 7. The size granted; 0 when every
// size was refused. Callers treat less than 60 as failure.
int SetMaxMessageQueue(int wanted);

// The folder of the module's file, with its trailing separator (the file
// name cut after its last '\', '/' or ':'), copied into the buffer and
// terminated within size. An empty text when the module is unknown or its
// name has no separator. Returns the buffer.
LPSTR GetModulePath(HMODULE hModule, LPSTR lpBuffer, int size);

// The window's top-level ancestor (the window itself when it has no parent).
HWND GetTopLevelWindow(HWND hwnd);

// Loads the library when the loader has a file for the name; otherwise
// answers 2 (file not found) without trying, so that nothing is reported
// by the loader.
HINSTANCE LoadLibraryQuietly(LPCSTR lpFileName);
