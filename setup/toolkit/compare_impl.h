// The version list of the mismatch prompt, shared with the prompt.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/windef.h"

namespace zst {

// Whether the loaded VER library (module name) gives the language and
// text rows: only version 3.10.0.61, or a library without version
// information. Shows the toolkit's string 28 when it is not loaded.
bool VersionRowsInFull(LPCSTR module = "VER");

// The rows the version list shows for a file ("label:\tvalue"); the one
// row of string 31 for a file without version information.
std::vector<std::string> VersionRows(LPCSTR path, bool full);

// Fills a list box with a file's rows, VersionRowsInFull deciding which.
BOOL FillVersionList(HWND list, LPCSTR path);

// Puts LISTBOXSUBCLASS in front of a list box's procedure.
BOOL SubclassVersionList(HWND list);

}  // namespace zst
