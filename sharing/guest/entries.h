// The viewer's calls into the parts of the program that sit above the link
// and the interpreter: the shell's status line and window geometry, the
// remote cursor, the pan window, the modeless dialogs and the receivers of
// the input and pan commands. One table per task; each entry is empty until
// the part that answers it installs itself (a test installs recording
// ones). An empty entry does nothing, or what its comment says.
#pragma once

#include <functional>
#include <span>

#include "platform/kernel/windef.h"
#include "platform/user/userdef.h"

namespace guest {

struct GuestEntries {
  // The diagnostic line; empty: the debug output.
  std::function<void(int level, LPCSTR text)> PrintStatus;
  // Every text the link reports to the debugger, and every diagnostic line,
  // as it goes out (for the developer's own viewers of the debug stream).
  std::function<void(LPCSTR text)> DebugText;

  // The viewer window takes the shared area's size; answers its client size.
  // Empty: the viewer window's client size as it stands.
  std::function<SIZE(int width, int height)> NewHostSize;

  // The remote cursor's painting bracket around drawing in the viewer window;
  // ignoresDestination: the drawing replaces what is under it whatever it was.
  std::function<void(HDC hdc, const RECT& area, bool ignoresDestination)> CVC_BeginPaint;
  std::function<void(HDC hdc)> CVC_EndPaint;
  // A new host cursor shape (NULL: none) and whether it applies.
  std::function<void(HGLOBAL image, WORD applies)> CVC_NewCursorShape;
  // The view origin moved by (dx, dy).
  std::function<void(int dx, int dy)> CVC_Scroll;
  // The remote cursor ends (at shut-down).
  std::function<void()> CVC_ShutDown;
  // The shared area changed.
  std::function<void()> PanAppCinch;

  // The modeless dialogs, in Relinquish's order; true when one took the
  // message.
  std::function<bool(MSG& msg)> DialogMessage;
  // Once per pass of the message pump (the hotkey status line's time).
  std::function<void()> PumpTick;

  // The receivers of the commands that belong to the input, pan and status
  // parts: the whole record, opcode first, its length already checked.
  std::function<void(std::span<const BYTE> record)> ShellCommand;
};

GuestEntries& Entries();

}  // namespace guest
