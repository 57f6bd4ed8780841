// The viewer on a task of its own, with a headless viewer window, and
// recording entries in place of the shell, the remote cursor and the pan
// window.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/user/user.h"
#include "sharing/guest/entries.h"
#include "sharing/guest/interp.h"
#include "sharing/guest/link.h"
#include "sharing/guest/print.h"
#include "tools/sharestream/stream.h"

namespace guesttest {

using sharestream::Bytes;

// What the entries saw.
struct Seen {
  std::vector<std::string> status;  // diagnostic lines
  std::vector<std::string> debug;   // texts reported to the debugger
  std::vector<std::pair<HGLOBAL, WORD>> cursorShapes;
  std::vector<std::pair<int, int>> scrolls;
  std::vector<Bytes> shellCommands;
  int brackets = 0;  // open cursor brackets
  int bracketsOpened = 0;
  std::vector<RECT> bracketAreas;   // each bracket's area, in viewer coordinates
  std::vector<bool> bracketIgnores;  // and whether the drawing ignored the destination
  int panCinches = 0;
};

inline Seen& Record() { return kernel::TaskState<Seen>(); }

// Installs recording entries for the current task.
inline void InstallRecordingEntries() {
  guest::GuestEntries& e = guest::Entries();
  e.PrintStatus = [](int, LPCSTR text) { Record().status.emplace_back(text); };
  e.DebugText = [](LPCSTR text) { Record().debug.emplace_back(text); };
  e.CVC_NewCursorShape = [](HGLOBAL image, WORD applies) { Record().cursorShapes.emplace_back(image, applies); };
  e.CVC_Scroll = [](int dx, int dy) { Record().scrolls.emplace_back(dx, dy); };
  e.CVC_BeginPaint = [](HDC, const RECT& area, bool ignoresDestination) {
    Record().bracketAreas.push_back(area);
    Record().bracketIgnores.push_back(ignoresDestination);
    ++Record().brackets;
    ++Record().bracketsOpened;
  };
  e.CVC_EndPaint = [](HDC) { --Record().brackets; };
  e.PanAppCinch = [] { ++Record().panCinches; };
  e.ShellCommand = [](std::span<const BYTE> r) { Record().shellCommands.emplace_back(r.begin(), r.end()); };
}

inline bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// A plain packet around command bytes.
inline Bytes Plain(const Bytes& commands) { return sharestream::MakePacket(commands, false); }

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Runs body as the viewer program on a task of its own.
inline void AsViewer(const std::function<void()>& body) {
  kernel::RunAsTask([&] {
    guest::InitGuestModules(kernel::RegisterProgram("MDAGUEST"));
    InstallRecordingEntries();
    body();
  });
}

}  // namespace guesttest
