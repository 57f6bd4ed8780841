// Character sets of the system: text inside it is Windows-1252 (the ANSI
// set), DOS-side text is code page 437 (the OEM set), and the edges (file
// names on disk, fonts, the terminal) speak UTF-8.
//
// OEM and ANSI convert through full 256-entry tables. Bytes 0x00-0x7F map
// to themselves. A character that the other set lacks becomes its nearest
// look-alike there (an accented letter its base letter, a box-drawing
// line '+', '-', '=' or '|', a shade or block '#', a Greek letter its Latin
// one), or '?' where nothing is close; such characters do not survive a
// round trip. Every character that both sets have does.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/windef.h"

// Convert a zero-terminated string; source and destination may be the same
// buffer. Both always return TRUE (there is nothing that can fail).
BOOL OemToAnsi(LPCSTR lpszOemStr, LPSTR lpszWindowsStr);
BOOL AnsiToOem(LPCSTR lpszWindowsStr, LPSTR lpszOemStr);
// Convert exactly cbLength bytes (zeros included); buffers may be the same.
void OemToAnsiBuff(LPCSTR lpszOemStr, LPSTR lpszWindowsStr, UINT cbLength);
void AnsiToOemBuff(LPCSTR lpszWindowsStr, LPSTR lpszOemStr, UINT cbLength);

// Case of the Windows-1252 letters: a-z, the accented letters 0xC0-0xDE
// and 0xE0-0xFE (not the multiplication and division signs), and
// Š/š, Œ/œ, Ž/ž, Ÿ/ÿ. ß and µ have no capital and stay.
// A string argument whose value is below 0x10000 is one character in its
// low byte; the converted character comes back the same way.
LPSTR AnsiUpper(LPSTR lpsz);
LPSTR AnsiLower(LPSTR lpsz);
// Convert exactly cbLength bytes; returns cbLength. A length of 0 converts
// nothing (the original platform took 0 as 64 KB).
UINT AnsiUpperBuff(LPSTR lpsz, UINT cbLength);
UINT AnsiLowerBuff(LPSTR lpsz, UINT cbLength);

namespace kernel {

BYTE OemCharToAnsi(BYTE c);
BYTE AnsiCharToOem(BYTE c);
BYTE AnsiUpperChar(BYTE c);
// Names compared as DOS compares them: Windows-1252 letters without regard
// to case.
bool SameNameNoCase(std::string_view a, std::string_view b);
BYTE AnsiLowerChar(BYTE c);

// The Unicode character of a Windows-1252 byte. The five bytes that the set
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls
// of the same number, so every byte string survives a trip through UTF-8.
char32_t AnsiCharToUnicode(BYTE c);
// The Windows-1252 byte of a Unicode character, or -1 when the set lacks it.
int UnicodeToAnsiChar(char32_t u);

// The Unicode character of a code page 437 byte, as a text screen shows it:
// frame lines, blocks and shades as themselves, 0x01-0x1F and 0x7F as the
// adapter's glyphs (smiley to triangle, house); 0x00 is U+0000.
char32_t OemCharToUnicode(BYTE c);
std::string OemToUtf8(std::string_view oem);

// Windows-1252 to UTF-8 and back. A character that Windows-1252 lacks, and
// each byte of a malformed UTF-8 sequence, becomes '?'.
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace kernel
