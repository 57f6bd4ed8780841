// String services of the kernel: formatting, MulDiv, the lstr family. The
// string resources are in resstr.h and the character sets in codepage.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string_view>

#include "platform/kernel/codepage.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/windef.h"

// The formatting subset of the platform: %d %i %u %x %X %c %s and %%, with
// the flags '-' (left-justify), '0' (pad with zeros) and '#' (0x or 0X
// before a non-zero hexadecimal number), a width, a precision (the most
// characters of a %s; the fewest digits of a number) and the size prefixes
// 'l' (a 32-bit LONG or DWORD argument; LONG is 32 bits here, so pass LONG
// or DWORD, not the host's long) and 'h' (the argument taken as 16 bits).
// A NULL %s prints "(null)"; a %c of 0 prints nothing; '%' before any
// other character prints that character. Output stops at 1024 characters,
// the platform's limit.
//
// wnsprintf and wvnsprintf write at most cchDest - 1 characters and a zero
// (nothing when cchDest <= 0) and return the characters written; use them.
// wsprintf and wvsprintf assume a buffer of 1025 bytes, as the original
// platform did.
int wnsprintf(LPSTR lpOut, int cchDest, LPCSTR lpFmt, ...);
int wvnsprintf(LPSTR lpOut, int cchDest, LPCSTR lpFmt, va_list arglist);
int wsprintf(LPSTR lpOut, LPCSTR lpFmt, ...);
int wvsprintf(LPSTR lpOut, LPCSTR lpFmt, va_list arglist);

// nNumber * nNumerator / nDenominator with a 64-bit product, rounded to
// the nearest integer (halves away from zero); -1 when nDenominator is 0 or
// the result does not fit 32 bits.
int MulDiv(int nNumber, int nNumerator, int nDenominator);

// NULL strings count as empty; the copying functions return the
// destination (NULL when it is NULL).
int lstrlen(LPCSTR lpsz);
LPSTR lstrcpy(LPSTR lpszDest, LPCSTR lpszSrc);
// Copies at most iMaxLength - 1 characters and always a zero (nothing
// when iMaxLength <= 0).
LPSTR lstrcpyn(LPSTR lpszDest, LPCSTR lpszSrc, int iMaxLength);
LPSTR lstrcat(LPSTR lpszDest, LPCSTR lpszSrc);
// Negative, zero or positive (-1, 0, 1) as the first string sorts before,
// equal to or after the second: by byte value, and for lstrcmpi after
// AnsiUpper of both.
int lstrcmp(LPCSTR lpsz1, LPCSTR lpsz2);
int lstrcmpi(LPCSTR lpsz1, LPCSTR lpsz2);

namespace kernel {

// Copies text into buf, cut to cb - 1 characters, and a zero (nothing when
// cb is 0); text may lie inside buf. Returns the characters copied.
std::size_t CopyCut(LPSTR buf, std::size_t cb, std::string_view text);

}  // namespace kernel
