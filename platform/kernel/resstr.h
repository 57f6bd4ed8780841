// String resources: each module (program or library) registers its string
// table, a plain table of ids and Windows-1252 texts, and LoadString reads
// it by instance handle.
#pragma once

#include <span>

#include "platform/kernel/windef.h"

struct StringResource {
  UINT id;
  const char* text;
};

// Copies string id of the module into buf (at most cchMax - 1 characters,
// always terminated when cchMax > 0); returns the characters copied, 0 when
// the module's table has no such string.
int LoadString(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchMax);

namespace kernel {
// Registers (or replaces) the string table of a module; the table must
// outlive its registration (tables are static data of the module).
void RegisterStringTable(HINSTANCE hInstance, std::span<const StringResource> table);
void UnregisterStringTable(HINSTANCE hInstance);
}  // namespace kernel
