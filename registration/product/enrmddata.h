// ENRMDDATA, the conferencing product's registration descriptor: it packs
// the product's identity and the registration call's communications
// settings into the wizard's blocks, loads ENROLL and runs the wizard.
//
// The service's number, its two login texts and the short text are
// settings: [Service] of ENRMDDATA.INI in the Windows folder, keys Number,
// Login1, Login2 and Text (a missing key is an empty text).
#pragma once

#include "platform/kernel/windef.h"

namespace enrmddata {

inline constexpr char kSettingsFile[] = "ENRMDDATA.INI";
inline constexpr char kServiceSection[] = "Service";
// The caller's text keeps at most this many characters.
inline constexpr int kMaxProductText = 31;
// Results besides the wizard's own.
inline constexpr SHORT ENROLL_LOAD_FAILED = -2;

}  // namespace enrmddata

// Runs the registration wizard for the product (export 3, also bound as
// "EnrollProduct"). text and initText are far pointers; initText must stay
// valid for the call. port: low word the modem's interrupt line, high word
// its base I/O address. dialling 1 tone, 0 pulse. modemPresent 0: no modem.
// The wizard's result, or ENROLL_LOAD_FAILED (after a box) when ENROLL or
// its entry is missing or its path does not fit.
SHORT ENROLLPRODUCT(WORD mode, DWORD text, HWND owner, DWORD port, DWORD initText, WORD speedCode,
                    WORD dialling, WORD modemPresent);
