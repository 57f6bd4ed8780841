/*
 * Maps option numbers to section, key and default, and reads or writes the values through the
 * profile functions. Nothing is cached: each Get reads the INI file again, so a value written by a
 * Put or edited by hand shows at the next Get. The Get and Put routines check the index first and
 * then fetch the entry through the IntOptionAt family, which throws on a bad index.
 */
#include "sharing/common/options.h"

#include <array>

#include "platform/kernel/kstring.h"
#include "platform/kernel/profile.h"

namespace {

// Entries must stand in the order of enum IntOption, since the option number is the array index:
// OPT_REFRESH_KEY is 13 and picks "Refresh Key" with default 19. A surplus entry does not compile,
// but a lacking one leaves null names at the end.
constexpr std::array<IntOptionEntry, kIntOptionCount> kIntOptions{{
    {"Keyboard", "Click enabled", 0},
    {"Cursor", "Update period", 50},
    {"Sharing", "Decorate caption", 1},
    {"Sharing", "Icon flash period", -1},
    {"Sharing", "Window flash period", -1},
    {"Sharing", "Eye look period", 0},
    {"Sharing", "Dither Text Backgrounds", 0},
    {"Initial settings", "Systemkey Passthrough", 1},
    {"Initial settings", "Hotkey Passthrough", 0},
    {"Pan Tool", "Detailed Display", 0},
    {"Pan Tool", "Always On Top", 1},
    {"Hotkeys", "Super Maximize Key", 50},
    {"Hotkeys", "Super Maximize Mask", 12},
    {"Hotkeys", "Refresh Key", 19},
    {"Hotkeys", "Refresh Mask", 12},
    {"Hotkeys", "Total Refresh Key", 20},
    {"Hotkeys", "Total Refresh Mask", 12},
    {"Hotkeys", "Systemkey Passthrough Key", 31},
    {"Hotkeys", "Systemkey Passthrough Mask", 12},
    {"Hotkeys", "Hotkey Passthrough Key", 35},
    {"Hotkeys", "Hotkey Passthrough Mask", 12},
    {"Scrolling", "Horizontal increment", 10},
    {"Scrolling", "Vertical increment", 10},
    {"Stretching", "Horizontal increment", 1},
    {"Stretching", "Vertical increment", 1},
    {"Cursor", "Redraw period", 1},
    {"Cursor", "Invert cursor", 1},
    {"Cursor", "Draw local cursor", 1},
    {"Cursor", "Draw remote cursor", 0},
}};

// Each default equals its key's name, so a missing "Node" key reads back as the text "Node".
constexpr std::array<StringOptionEntry, kStringOptionCount> kStringOptions{{
    {"Connections", "Network", "Network"},
    {"Connections", "Node", "Node"},
    {"Connections", "Server", "Server"},
    {"Connections", "Client", "Client"},
}};

constexpr std::array<WindowOptionEntry, kWindowOptionCount> kWindowOptions{{
    {"Sharing Window", {0, 5, 32767, 32767, 32767, 32767, 0, 0, 32767, 32767}},
    {"Pan Window", {0, 5, 32767, 32767, 32767, 32767, 0, 0, 120, 120}},
}};

// This order, enum WindowKey and the values in kWindowOptions must stay in step, because
// GetWindowOption uses one index for all three.
constexpr const char* kWindowKeys[10] = {"Flags", "Show", "MinX", "MinY", "MaxX",
                                         "MaxY",  "Left", "Top",  "Right", "Bottom"};
enum WindowKey { kFlags, kShow, kMinX, kMinY, kMaxX, kMaxY, kLeft, kTop, kRight, kBottom };

constexpr char kIniName[] = "mddata.ini";

bool Within(int index, int count) { return index >= 0 && index < count; }

BOOL WriteInt(LPCSTR section, LPCSTR key, int value) {
  // The longest value, -2147483648, takes 12 bytes with its NUL.
  char text[16];
  wnsprintf(text, sizeof text, "%d", value);
  return WritePrivateProfileString(section, key, text, kIniName);
}

int ReadInt(LPCSTR section, LPCSTR key, int fallback) {
  // The profile function returns an unsigned number; the cast brings a default such as -1 back to
  // its sign.
  return static_cast<int>(GetPrivateProfileInt(section, key, fallback, kIniName));
}

}  // namespace

// A negative index becomes a huge size_t in the cast, so at() throws std::out_of_range for it as
// for one past the end.
const IntOptionEntry& IntOptionAt(int index) { return kIntOptions.at(static_cast<std::size_t>(index)); }
const StringOptionEntry& StringOptionAt(int index) {
  return kStringOptions.at(static_cast<std::size_t>(index));
}
const WindowOptionEntry& WindowOptionAt(int index) {
  return kWindowOptions.at(static_cast<std::size_t>(index));
}

LPCSTR IniPathname() { return kIniName; }

int GetIntOption(int index) {
  if (!Within(index, kIntOptionCount)) return 0;
  const IntOptionEntry& e = IntOptionAt(index);
  return ReadInt(e.section, e.key, e.value);
}

BOOL PutIntOption(int index, int value) {
  if (!Within(index, kIntOptionCount)) return FALSE;
  const IntOptionEntry& e = IntOptionAt(index);
  return WriteInt(e.section, e.key, value);
}

int GetStringOption(int index, LPSTR lpBuffer, int size) {
  // Tested before the index, because the bad-index branch writes a NUL and needs room for at least
  // one character.
  if (lpBuffer == nullptr || size <= 0) return 0;
  if (!Within(index, kStringOptionCount)) {
    lpBuffer[0] = '\0';
    return 0;
  }
  const StringOptionEntry& e = StringOptionAt(index);
  return GetPrivateProfileString(e.section, e.key, e.value, lpBuffer, size, kIniName);
}

BOOL PutStringOption(int index, LPCSTR lpText) {
  if (!Within(index, kStringOptionCount)) return FALSE;
  const StringOptionEntry& e = StringOptionAt(index);
  return WritePrivateProfileString(e.section, e.key, lpText, kIniName);
}

void GetWindowOption(int index, WINDOWPLACEMENT* placement) {
  if (placement == nullptr || !Within(index, kWindowOptionCount)) return;
  const WindowOptionEntry& e = WindowOptionAt(index);
  int v[10];
  // Each key falls back on its own, so a partly written section mixes saved values with defaults.
  // PutWindowOption leaves out MinX, MinY, MaxX and MaxY, so those stay at their defaults unless
  // the file gets them some other way.
  for (int k = 0; k < 10; ++k) v[k] = ReadInt(e.section, kWindowKeys[k], e.values[k]);
  placement->flags = static_cast<UINT>(v[kFlags]);
  placement->showCmd = static_cast<UINT>(v[kShow]);
  placement->ptMinPosition = POINT{v[kMinX], v[kMinY]};
  placement->ptMaxPosition = POINT{v[kMaxX], v[kMaxY]};
  placement->rcNormalPosition = RECT{v[kLeft], v[kTop], v[kRight], v[kBottom]};
}

BOOL PutWindowOption(int index, const WINDOWPLACEMENT* placement) {
  if (placement == nullptr || !Within(index, kWindowOptionCount)) return FALSE;
  const char* section = WindowOptionAt(index).section;
  const RECT& r = placement->rcNormalPosition;
  BOOL ok = WriteInt(section, kWindowKeys[kFlags], static_cast<int>(placement->flags));
  // The &= does not short-circuit: after one failed write the remaining keys are still written, so
  // FALSE can mean a partly updated section.
  ok &= WriteInt(section, kWindowKeys[kShow], static_cast<int>(placement->showCmd));
  ok &= WriteInt(section, kWindowKeys[kLeft], r.left);
  ok &= WriteInt(section, kWindowKeys[kRight], r.right);
  ok &= WriteInt(section, kWindowKeys[kTop], r.top);
  ok &= WriteInt(section, kWindowKeys[kBottom], r.bottom);
  return ok;
}
