// X key symbols to virtual keys, and the characters keys type.
#include <string>

#include "platform/display/x11_impl.h"
#include "platform/kernel/codepage.h"

namespace display::detail {

namespace {

// One row of the key table: a symbol, the virtual key it stands for and the extended flag that
// VirtualKeyOf reports. Two symbols may share a virtual key and differ in the flag, as the two
// Return rows do.
struct KeyEntry {
  std::uint32_t sym;
  UINT vk;
  bool extended;
};

// Key symbols (X11 keysymdef values) that name keys rather than characters.
constexpr KeyEntry kKeys[] = {
    {0xff08, VK_BACK, false},     {0xff09, VK_TAB, false},      {0xfe20, VK_TAB, false},
    {0xff0d, VK_RETURN, false},   {0xff8d, VK_RETURN, true},    {0xff1b, VK_ESCAPE, false},
    {0xff13, VK_PAUSE, false},    {0xff14, VK_SCROLL, false},   {0xff7f, VK_NUMLOCK, true},
    {0xffe5, VK_CAPITAL, false},  {0xff61, VK_SNAPSHOT, true},  {0x0020, VK_SPACE, false},
    {0xff50, VK_HOME, true},      {0xff51, VK_LEFT, true},      {0xff52, VK_UP, true},
    {0xff53, VK_RIGHT, true},     {0xff54, VK_DOWN, true},      {0xff55, VK_PRIOR, true},
    {0xff56, VK_NEXT, true},      {0xff57, VK_END, true},       {0xff63, VK_INSERT, true},
    {0xffff, VK_DELETE, true},    {0xffe1, VK_SHIFT, false},    {0xffe2, VK_SHIFT, false},
    {0xffe3, VK_CONTROL, false},  {0xffe4, VK_CONTROL, true},   {0xffe9, VK_MENU, false},
    {0xffea, VK_MENU, true},      {0xffe7, VK_MENU, false},     {0xffe8, VK_MENU, true},
    {0xfe03, VK_MENU, true},
    // The keypad with Num Lock off: the navigation keys, not extended.
    {0xff95, VK_HOME, false},     {0xff96, VK_LEFT, false},     {0xff97, VK_UP, false},
    {0xff98, VK_RIGHT, false},    {0xff99, VK_DOWN, false},     {0xff9a, VK_PRIOR, false},
    {0xff9b, VK_NEXT, false},     {0xff9c, VK_END, false},      {0xff9d, VK_CLEAR, false},
    {0xff9e, VK_INSERT, false},   {0xff9f, VK_DELETE, false},
    {0xffaa, VK_MULTIPLY, false}, {0xffab, VK_ADD, false},      {0xffac, VK_SEPARATOR, false},
    {0xffad, VK_SUBTRACT, false}, {0xffae, VK_DECIMAL, false},  {0xffaf, VK_DIVIDE, true},
    // The punctuation keys of a US keyboard.
    {';', 0xBA, false},           {'=', 0xBB, false},           {',', 0xBC, false},
    {'-', 0xBD, false},           {'.', 0xBE, false},           {'/', 0xBF, false},
    {'`', 0xC0, false},           {'[', 0xDB, false},           {'\\', 0xDC, false},
    {']', 0xDD, false},           {'\'', 0xDE, false},
};

// Covers the keypad's navigation keys, digits and operators. The range ends at 0xffbd because the
// function keys start at 0xffbe.
bool IsKeypad(std::uint32_t sym) { return sym >= 0xff80 && sym <= 0xffbd; }

}  // namespace

// The tests run from ranges to the table, and the first match wins. extended must not be null: it
// is cleared first, so a path that doesn't reach the table reports false.
UINT VirtualKeyOf(std::uint32_t base, std::uint32_t now, bool* extended) {
  *extended = false;
  // Off the keypad the base symbol counts, so Shift+1 stays the key '1' although it types '!'. On
  // the keypad the present symbol counts: 0xffb7 gives VK_NUMPAD0 + 7, while 0xff95 on the same
  // key gives VK_HOME.
  const std::uint32_t sym = IsKeypad(now) ? now : base;
  // Letter keys have the code of their capital: 'a' (0x61) becomes 0x41.
  if (sym >= 'a' && sym <= 'z') return sym - 'a' + 'A';
  if (sym >= 'A' && sym <= 'Z') return sym;
  if (sym >= '0' && sym <= '9') return sym;
  // 0xffc2 is 4 past the first, so it gives VK_F1 + 4, which is F5.
  if (sym >= 0xffbe && sym <= 0xffc9) return VK_F1 + (sym - 0xffbe);  // F1 to F12
  if (sym >= 0xffb0 && sym <= 0xffb9) return VK_NUMPAD0 + (sym - 0xffb0);
  for (const KeyEntry& k : kKeys) {
    if (k.sym == sym) {
      *extended = k.extended;
      return k.vk;
    }
  }
  // A key of another layout that types a character of its own.
  if ((sym >= 0xa0 && sym <= 0xff) || (sym & 0xff000000) == 0x01000000) return 0xDF;
  // Symbols such as 0xffca, just past F12, end here.
  return 0;
}

// The virtual key is tested before the code point, so these four keys ignore what the layout
// gives. Other characters are encoded as UTF-8 and converted to the ANSI code page, and count only
// if they come out as one byte.
int AnsiCharOf(std::uint32_t codePoint, UINT vk, bool control) {
  if (vk == VK_DELETE) return -1;  // types nothing, unlike X's DEL
  if (vk == VK_RETURN) return control ? 0x0A : 0x0D;
  if (vk == VK_TAB) return control ? -1 : 0x09;  // Shift+Tab too
  if (vk == VK_BACK) return control ? 0x7F : 0x08;
  if (codePoint == 0 || codePoint > 0x10FFFF) return -1;
  // ASCII is the same in both sets. A real '?' returns here, which lets the test after the
  // conversion take '?' as a sign of failure.
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  std::string utf8;
  if (codePoint < 0x800) {
    // U+00E9 becomes the bytes C3 A9.
    utf8 = {static_cast<char>(0xC0 | (codePoint >> 6)), static_cast<char>(0x80 | (codePoint & 0x3F))};
  } else if (codePoint < 0x10000) {
    // U+20AC, the euro sign, becomes E2 82 AC, which is the single byte 0x80 in Windows-1252.
    utf8 = {static_cast<char>(0xE0 | (codePoint >> 12)),
            static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)),
            static_cast<char>(0x80 | (codePoint & 0x3F))};
  } else {
    utf8 = {static_cast<char>(0xF0 | (codePoint >> 18)),
            static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)),
            static_cast<char>(0x80 | (codePoint & 0x3F))};
  }
  const std::string ansi = kernel::Utf8ToAnsi(utf8);
  if (ansi.size() != 1 || ansi[0] == '?') return -1;
  // Without the cast a signed char would make bytes from 0x80 up negative, and 0xFF would look
  // like the -1 for no character.
  return static_cast<unsigned char>(ansi[0]);
}

}  // namespace display::detail
