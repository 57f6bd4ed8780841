/*
 * Converts text between Windows-1252, code page 437 and UTF-8, and changes the case of
 * Windows-1252 letters. The two byte-to-byte tables are computed at compile time by way of
 * Unicode, with a list of look-alikes for characters the target set lacks. Most public functions
 * only hand a per-byte mapping to one of the shared loops, which handle zero-terminated strings,
 * counted buffers and case changes in place. Conversions to and from UTF-8 go through code points,
 * one character at a time. The only data shared between calls is constant.
 */
#include "platform/kernel/codepage.h"

#include <array>
#include <cstdint>

namespace {

// Code page 437, bytes 0x80-0xFF.
constexpr std::array<char16_t, 128> kOemHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Windows-1252, bytes 0x80-0x9F (0xA0-0xFF are Latin-1). The undefined
// bytes carry the C1 control of their number.
constexpr std::array<char16_t, 32> kAnsiC1 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

struct NearChar {
  char16_t u;
  char16_t look;  // the look-alike, itself in the target set
};

// Look-alikes for characters one set has and the other lacks. A character
// in neither list nor the other set becomes '?'.
constexpr NearChar kNear[] = {
    // only in code page 437
    {0x20A7, 'P'}, {0x2310, '-'}, {0x2591, '#'}, {0x2592, '#'}, {0x2593, '#'},
    {0x2502, '|'}, {0x2551, '|'}, {0x2500, '-'}, {0x2550, '='},
    {0x2524, '+'}, {0x2561, '+'}, {0x2562, '+'}, {0x2556, '+'}, {0x2555, '+'},
    {0x2563, '+'}, {0x2557, '+'}, {0x255D, '+'}, {0x255C, '+'}, {0x255B, '+'},
    {0x2510, '+'}, {0x2514, '+'}, {0x2534, '+'}, {0x252C, '+'}, {0x251C, '+'},
    {0x253C, '+'}, {0x255E, '+'}, {0x255F, '+'}, {0x255A, '+'}, {0x2554, '+'},
    {0x2569, '+'}, {0x2566, '+'}, {0x2560, '+'}, {0x256C, '+'}, {0x2567, '+'},
    {0x2568, '+'}, {0x2564, '+'}, {0x2565, '+'}, {0x2559, '+'}, {0x2558, '+'},
    {0x2552, '+'}, {0x2553, '+'}, {0x256B, '+'}, {0x256A, '+'}, {0x2518, '+'},
    {0x250C, '+'}, {0x2588, '#'}, {0x2584, '#'}, {0x258C, '#'}, {0x2590, '#'},
    {0x2580, '#'}, {0x25A0, '#'},
    {0x03B1, 'a'}, {0x0393, 'G'}, {0x03C0, 'p'}, {0x03A3, 'S'}, {0x03C3, 's'},
    {0x03C4, 't'}, {0x03A6, 'F'}, {0x0398, 'T'}, {0x03A9, 'O'}, {0x03B4, 'd'},
    {0x221E, '8'}, {0x03C6, 'f'}, {0x03B5, 'e'}, {0x2229, 'n'}, {0x2261, '='},
    {0x2265, '>'}, {0x2264, '<'}, {0x2248, '~'}, {0x221A, 'v'}, {0x207F, 'n'},
    {0x2219, 0x00B7},
    // only in Windows-1252
    {0x20AC, 'E'}, {0x201A, ','}, {0x201E, '"'}, {0x2026, '.'}, {0x2020, '+'},
    {0x2021, '+'}, {0x02C6, '^'}, {0x2030, '%'}, {0x0160, 'S'}, {0x2039, '<'},
    {0x0152, 'O'}, {0x017D, 'Z'}, {0x2018, '\''}, {0x2019, '\''}, {0x201C, '"'},
    {0x201D, '"'}, {0x2022, 0x2219}, {0x2013, '-'}, {0x2014, '-'}, {0x02DC, '~'}, {0x2122, 'T'},
    {0x0161, 's'}, {0x203A, '>'}, {0x0153, 'o'}, {0x017E, 'z'}, {0x0178, 'Y'},
    {0x00A6, '|'}, {0x00A8, '"'}, {0x00A9, 'c'}, {0x00AD, '-'}, {0x00AE, 'R'},
    {0x00AF, '-'}, {0x00B3, '3'}, {0x00B4, '\''}, {0x00B8, ','}, {0x00B9, '1'},
    {0x00C0, 'A'}, {0x00C1, 'A'}, {0x00C2, 'A'}, {0x00C3, 'A'}, {0x00C8, 'E'},
    {0x00CA, 'E'}, {0x00CB, 'E'}, {0x00CC, 'I'}, {0x00CD, 'I'}, {0x00CE, 'I'},
    {0x00CF, 'I'}, {0x00D0, 'D'}, {0x00D2, 'O'}, {0x00D3, 'O'}, {0x00D4, 'O'},
    {0x00D5, 'O'}, {0x00D7, 'x'}, {0x00D8, 'O'}, {0x00D9, 'U'}, {0x00DA, 'U'},
    {0x00DB, 'U'}, {0x00DD, 'Y'}, {0x00E3, 'a'}, {0x00F0, 'd'}, {0x00F5, 'o'},
    {0x00F8, 'o'}, {0x00FD, 'y'},
};

// Control bytes stand for themselves here, so a line feed stays 0x0A on its way to ANSI. The glyph
// table used by OemCharToUnicode would turn it into a symbol.
constexpr char16_t OemUnicode(int b) {
  return b < 0x80 ? static_cast<char16_t>(b) : kOemHigh[b - 0x80];
}

constexpr char16_t AnsiUnicode(int b) {
  return (b >= 0x80 && b < 0xA0) ? kAnsiC1[b - 0x80] : static_cast<char16_t>(b);
}

// Finds the target byte by searching the target set backwards, from character to byte. The exact
// search runs over all 256 bytes first, so a character that both sets have is never replaced by a
// look-alike. Filling the constexpr tables happens at compile time, so the nested searches cost
// nothing at run time.
template <class ToUnicode>
constexpr BYTE Encode(char16_t u, ToUnicode target) {
  for (int b = 0; b < 256; ++b) {
    if (target(b) == u) return static_cast<BYTE>(b);
  }
  for (const NearChar& n : kNear) {
    if (n.u != u) continue;
    for (int b = 0; b < 256; ++b) {
      // The look-alike is a character, not a byte, and has to be found in the target as well: 0x95
      // in Windows-1252 is U+2022, its look-alike is U+2219, and code page 437 holds that at 0xF9.
      if (target(b) == n.look) return static_cast<BYTE>(b);
    }
  }
  // Code page 437 byte 0xF4 (U+2320) ends here, as does the undefined Windows-1252 byte 0x81.
  return '?';
}

// The byte of the target set for each byte of the source set.
template <class FromUnicode, class ToUnicode>
constexpr std::array<BYTE, 256> MakeTable(FromUnicode source, ToUnicode target) {
  std::array<BYTE, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = Encode(source(b), target);
  return t;
}

constexpr std::array<BYTE, 256> kOemToAnsi = MakeTable(OemUnicode, AnsiUnicode);
constexpr std::array<BYTE, 256> kAnsiToOem = MakeTable(AnsiUnicode, OemUnicode);

// These check the three ways through Encode: a shared character that survives both directions, a
// look-alike in ASCII, and a look-alike above 0x7F.
static_assert(kOemToAnsi[0x81] == 0xFC && kAnsiToOem[0xFC] == 0x81);
static_assert(kOemToAnsi[0xC4] == '-' && kAnsiToOem[0x80] == 'E');
static_assert(kOemToAnsi[0xF9] == 0xB7 && kAnsiToOem[0x95] == 0xF9);

// Covers the capitals whose small letter lies exactly 0x20 higher. 0xDF (ß) is left out because
// adding 0x20 would turn it into 0xFF (ÿ).
constexpr bool IsPlainUpper(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}
// 0xFF (ÿ) is left out because 0x20 less is ß; AnsiUpperChar handles it separately.
constexpr bool IsPlainLower(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
}

// Null is below the limit too, so MapString never dereferences it: character 0 maps to 0 and comes
// back as null.
bool IsCharArgument(LPSTR p) { return reinterpret_cast<std::uintptr_t>(p) < 0x10000; }

template <class Map>
LPSTR MapString(LPSTR lpsz, Map map) {
  if (IsCharArgument(lpsz)) {
    // Anything above the low byte is dropped: 0x1261 is taken as 'a', and AnsiUpper returns 0x41.
    auto c = static_cast<BYTE>(reinterpret_cast<std::uintptr_t>(lpsz) & 0xFF);
    return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(map(c)));
  }
  // Rewrites the caller's own storage, which must therefore be writable. The case mappings turn no
  // other byte into zero, so the length stays the same.
  for (char* p = lpsz; *p; ++p) *p = static_cast<char>(map(static_cast<BYTE>(*p)));
  return lpsz;
}

template <class Map>
void MapBuffer(LPCSTR src, LPSTR dst, UINT n, Map map) {
  if (!src || !dst) return;
  // Each byte is read before the same index is written, so src and dst may be equal. A dst that
  // starts inside the source range, past src, would make the loop read bytes it has already
  // converted.
  for (UINT i = 0; i < n; ++i) dst[i] = static_cast<char>(map(static_cast<BYTE>(src[i])));
}

// One byte gives one byte, so the destination needs room for the source's length plus the
// terminator. The end test looks at src[i] before dst[i] is written, which lets both be the same
// buffer.
template <class Map>
void MapZString(LPCSTR src, LPSTR dst, Map map) {
  if (!src || !dst) return;
  std::size_t i = 0;
  for (; src[i]; ++i) dst[i] = static_cast<char>(map(static_cast<BYTE>(src[i])));
  dst[i] = '\0';
}

// Writes at most three bytes, which covers code points up to U+FFFF; the tables that feed it hold
// nothing higher. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Decodes one UTF-8 character at s[i]; returns its length, 0 when the
// sequence is malformed (overlong, surrogate, truncated or above U+10FFFF).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& u) {
  auto b0 = static_cast<BYTE>(s[i]);
  // The high bits of the lead byte give the length. A continuation byte (0x80-0xBF) in this place
  // matches no pattern and gets 0, as do 0xF8-0xFF.
  std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3
                                   : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  // This bound must be checked before the loop below, which reads up to s[i + len - 1].
  if (len == 0 || i + len > s.size()) return 0;
  static constexpr char32_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // The smallest code point that needs each length, indexed by len like the masks. It exposes
  // overlong forms: C0 80 decodes to 0, which is below 0x80.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  u = b0 & kLeadMask[len];
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<BYTE>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    u = (u << 6) | (b & 0x3F);
  }
  if (u < kMin[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

namespace kernel {

BYTE OemCharToAnsi(BYTE c) { return kOemToAnsi[c]; }
BYTE AnsiCharToOem(BYTE c) { return kAnsiToOem[c]; }

BYTE AnsiUpperChar(BYTE c) {
  if (IsPlainLower(c)) return static_cast<BYTE>(c - 0x20);
  // These pairs do not lie 0x20 apart: Š, Œ and Ž are 0x10 below their small letters, and Ÿ is at
  // 0x9F. ß and µ reach the default and stay.
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

BYTE AnsiLowerChar(BYTE c) {
  if (IsPlainUpper(c)) return static_cast<BYTE>(c + 0x20);
  // The exact reverse of the switch in AnsiUpperChar; the two must change together for case
  // conversion to stay reversible.
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
  }
}

char32_t AnsiCharToUnicode(BYTE c) { return AnsiUnicode(c); }

int UnicodeToAnsiChar(char32_t u) {
  // In these ranges the byte equals the code point. U+0080-U+009F must go through the table
  // instead: U+0081 is found at 0x81, but U+0080 gives -1 because byte 0x80 is the euro sign.
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<int>(u);
  for (int i = 0; i < 32; ++i) {
    if (kAnsiC1[i] == u) return 0x80 + i;
  }
  return -1;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  // Only a starting size, since one byte can grow to three.
  out.reserve(ansi.size());
  for (char c : ansi) AppendUtf8(out, AnsiCharToUnicode(static_cast<BYTE>(c)));
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t u = 0;
    std::size_t len = DecodeUtf8(utf8, i, u);
    if (len == 0) {
      out += '?';
      ++i;
      continue;
    }
    int b = UnicodeToAnsiChar(u);
    // A well-formed character that the set lacks costs one '?' however many bytes it took, because
    // i then skips its full length.
    out += b < 0 ? '?' : static_cast<char>(b);
    i += len;
  }
  return out;
}

}  // namespace kernel

BOOL OemToAnsi(LPCSTR lpszOemStr, LPSTR lpszWindowsStr) {
  MapZString(lpszOemStr, lpszWindowsStr, kernel::OemCharToAnsi);
  return TRUE;
}

BOOL AnsiToOem(LPCSTR lpszWindowsStr, LPSTR lpszOemStr) {
  MapZString(lpszWindowsStr, lpszOemStr, kernel::AnsiCharToOem);
  return TRUE;
}

void OemToAnsiBuff(LPCSTR lpszOemStr, LPSTR lpszWindowsStr, UINT cbLength) {
  MapBuffer(lpszOemStr, lpszWindowsStr, cbLength, kernel::OemCharToAnsi);
}

void AnsiToOemBuff(LPCSTR lpszWindowsStr, LPSTR lpszOemStr, UINT cbLength) {
  MapBuffer(lpszWindowsStr, lpszOemStr, cbLength, kernel::AnsiCharToOem);
}

LPSTR AnsiUpper(LPSTR lpsz) { return MapString(lpsz, kernel::AnsiUpperChar); }
LPSTR AnsiLower(LPSTR lpsz) { return MapString(lpsz, kernel::AnsiLowerChar); }

UINT AnsiUpperBuff(LPSTR lpsz, UINT cbLength) {
  MapBuffer(lpsz, lpsz, cbLength, kernel::AnsiUpperChar);
  // With a null pointer MapBuffer has done nothing, so the count is 0.
  return lpsz ? cbLength : 0;
}

UINT AnsiLowerBuff(LPSTR lpsz, UINT cbLength) {
  MapBuffer(lpsz, lpsz, cbLength, kernel::AnsiLowerChar);
  return lpsz ? cbLength : 0;
}

bool kernel::SameNameNoCase(std::string_view a, std::string_view b) {
  // Case mapping never changes the length, so names of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Comparing capitals makes 0xE9 equal to 0xC9 and 0xFF equal to 0x9F, while ß matches only
    // itself.
    if (AnsiUpperChar(static_cast<BYTE>(a[i])) != AnsiUpperChar(static_cast<BYTE>(b[i]))) return false;
  }
  return true;
}

namespace kernel {

namespace {

// Code page 437 as the display adapter draws it: 0x01-0x1F and 0x7F are
// the glyphs of the character generator, not controls.
constexpr char32_t kOemUnicode[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

// Differs from OemUnicode below 0x20 and at 0x7F: byte 0x01 is U+263A here, but U+0001 there.
char32_t OemCharToUnicode(BYTE c) { return kOemUnicode[c]; }

// Control bytes come out as glyphs, line ends included: 0x0A becomes U+25D9 and 0x0D becomes
// U+266A. Text whose line breaks matter has to be split before it gets here.
std::string OemToUtf8(std::string_view oem) {
  std::string out;
  out.reserve(oem.size());
  for (char c : oem) AppendUtf8(out, kOemUnicode[static_cast<BYTE>(c)]);
  return out;
}

}  // namespace kernel
