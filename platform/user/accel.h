// Accelerator tables: a module lists its tables as resources; LoadAccelerators
// finds one by name or number and TranslateAccelerator turns a key that
// matches an entry into WM_COMMAND for the window, with 1 in the high
// word of lParam (a menu sends 0).
#pragma once

#include <span>

#include "platform/user/userdef.h"

// ACCEL flags.
inline constexpr BYTE FVIRTKEY = 0x01;  // key is a virtual key, else a character
inline constexpr BYTE FNOINVERT = 0x02;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;

struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};

// NULL when the module has no such table.
HACCEL LoadAccelerators(HINSTANCE hInstance, LPCSTR lpTableName);
// Sends the command of the first entry that matches a key-down
// (WM_KEYDOWN, WM_SYSKEYDOWN) or character (WM_CHAR, WM_SYSCHAR) message
// with the shift, control and alt state of the keyboard; TRUE when it
// sent one (the message is used up). When the window's menu bar has an
// item for the command, WM_INITMENU and WM_INITMENUPOPUP go first, and a
// grey or disabled item then sends nothing (the key is still used up). FALSE for other messages, a NULL
// table or window.
int TranslateAccelerator(HWND hwnd, HACCEL hAccel, MSG* lpMsg);

namespace user {

// A module's accelerator table, as its res/ folder lists it.
struct AcceleratorResource {
  UINT id;           // used when name is nullptr
  const char* name;  // the resource name, or nullptr
  std::span<const ACCEL> entries;
};
// The tables must outlive their registration (static data of the module).
void RegisterAcceleratorTables(HINSTANCE hInstance, std::span<const AcceleratorResource> tables);

}  // namespace user
