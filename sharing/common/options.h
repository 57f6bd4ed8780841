// The option table of the sharing programs: integer, string and window
// options in MDDATA.INI in the Windows folder, integers as decimal text.
#pragma once

#include "platform/kernel/windef.h"
#include "platform/user/userdef.h"

// Integer options, by index.
enum IntOption : int {
  OPT_KEYBOARD_CLICK = 0,
  OPT_CURSOR_UPDATE_PERIOD,
  OPT_DECORATE_CAPTION,
  OPT_ICON_FLASH_PERIOD,
  OPT_WINDOW_FLASH_PERIOD,
  OPT_EYE_LOOK_PERIOD,
  OPT_DITHER_TEXT_BACKGROUNDS,
  OPT_SYSTEMKEY_PASSTHROUGH,
  OPT_HOTKEY_PASSTHROUGH,
  OPT_PAN_DETAILED_DISPLAY,
  OPT_PAN_ALWAYS_ON_TOP,
  OPT_SUPER_MAXIMIZE_KEY,
  OPT_SUPER_MAXIMIZE_MASK,
  OPT_REFRESH_KEY,
  OPT_REFRESH_MASK,
  OPT_TOTAL_REFRESH_KEY,
  OPT_TOTAL_REFRESH_MASK,
  OPT_SYSTEMKEY_PASSTHROUGH_KEY,
  OPT_SYSTEMKEY_PASSTHROUGH_MASK,
  OPT_HOTKEY_PASSTHROUGH_KEY,
  OPT_HOTKEY_PASSTHROUGH_MASK,
  OPT_SCROLL_HORIZONTAL,
  OPT_SCROLL_VERTICAL,
  OPT_STRETCH_HORIZONTAL,
  OPT_STRETCH_VERTICAL,
  OPT_CURSOR_REDRAW_PERIOD,
  OPT_CURSOR_INVERT,
  OPT_CURSOR_DRAW_LOCAL,
  OPT_CURSOR_DRAW_REMOTE,
  kIntOptionCount
};

// String options, by index.
enum StringOption : int {
  OPT_CONNECTIONS_NETWORK = 0,
  OPT_CONNECTIONS_NODE,
  OPT_CONNECTIONS_SERVER,
  OPT_CONNECTIONS_CLIENT,
  kStringOptionCount
};

// Window options, by index.
enum WindowOption : int {
  OPT_SHARING_WINDOW = 0,
  OPT_PAN_WINDOW,
  kWindowOptionCount
};

struct IntOptionEntry {
  const char* section;
  const char* key;
  SHORT value;  // the default
};

struct StringOptionEntry {
  const char* section;
  const char* key;
  const char* value;  // the default
};

// The ten defaults in key order: Flags, Show, MinX, MinY, MaxX, MaxY, Left,
// Top, Right, Bottom.
struct WindowOptionEntry {
  const char* section;
  SHORT values[10];
};

// The tables, for callers that show or check the defaults.
const IntOptionEntry& IntOptionAt(int index);        // index within the table
const StringOptionEntry& StringOptionAt(int index);
const WindowOptionEntry& WindowOptionAt(int index);

// "mddata.ini", which the profile functions find in the Windows folder.
LPCSTR IniPathname();

// The value (a text that does not start with a number gives 0), or the
// table's default when the key is missing; 0 for an index outside the table.
int GetIntOption(int index);
// Writes the value as "%d"; FALSE for an index outside the table or a
// failed write.
BOOL PutIntOption(int index, int value);
// The text or the default, cut to size - 1 characters; its length. 0 (and
// an empty buffer when size > 0) for an index outside the table.
int GetStringOption(int index, LPSTR lpBuffer, int size);
BOOL PutStringOption(int index, LPCSTR lpText);
// Fills flags, show state, minimised and maximised positions and the
// normal rectangle, each from its key or the table's default; the length
// field is left as it is. Nothing for an index outside the table.
void GetWindowOption(int index, WINDOWPLACEMENT* placement);
// Writes Flags, Show, Left, Right, Top and Bottom; the minimised and
// maximised positions are not written. FALSE when a write fails.
BOOL PutWindowOption(int index, const WINDOWPLACEMENT* placement);
