// NUMMAP, the product family's speed-dial number mapper, as a small
// library of our own. Numbers map through the section "Numbers" of
// NUMMAP.INI in the address book's folder (ZCOMM.INI, section
// "AddressBook", key "HOMEDIR"; the Windows folder when that is empty):
// the key is the number as stored, the value the text to dial. A number
// without an entry is dialled as it is.
#pragma once

#include "platform/kernel/windef.h"

inline constexpr int DM_OK = 0;
inline constexpr int DM_FAILED = 1;   // dmInit refused (a test asked for it)
inline constexpr int DM_NOTINIT = 2;  // dmMapNumber before dmInit
inline constexpr int DM_TOOLONG = 3;  // the mapped text does not fit the buffer

namespace nummap {
using Init = int (*)();
using UnInit = int (*)();
using MapNumber = int (*)(const char* number, const char* ccode, int, int, int, char* out, int size);
// Test control "MdTestFailInit": makes the next dmInit calls fail (nonzero) or succeed (0).
using TestFailInit = void (*)(int fail);
}  // namespace nummap
