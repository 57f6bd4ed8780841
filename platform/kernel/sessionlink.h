// The kernel's one way to the other programs of the user's session. The
// session registry is the window system's (it lies above the kernel), so
// the window system installs this link when it is loaded; without it (a
// program without windows) the kernel sees its own process only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/kernel/windef.h"

namespace kernel {

// A task as the session knows it: full handles (with their program's part).
struct SessionTask {
  HTASK task = nullptr;
  HTASK parent = nullptr;
  HINSTANCE instance = nullptr;  // its program's module
  std::string module;            // module name, "MDDATA"
  std::string file;              // module file as the program sees it
  std::uint64_t order = 0;       // its place in the session's list (a NextTask cursor)
};

class SessionLink {
 public:
  virtual ~SessionLink() = default;
  // This process's handle part, 0 when it is not in a session.
  virtual WORD Part() = 0;
  // A task of this process got its program; returns once the session has
  // it, so that a program that hears of the task finds it.
  virtual void TaskRegistered(const SessionTask& task) = 0;
  virtual void TaskEnded(HTASK task) = 0;
  // Other programs' tasks in the order they registered: the first after
  // cursor (0: from the start), which moves the cursor on; nullopt at the end.
  virtual std::optional<SessionTask> NextTask(std::uint64_t& cursor) = 0;
  // Another program's task by its handle.
  virtual std::optional<SessionTask> FindTask(HTASK task) = 0;
  // Another program's module by name (instance NULL) or by its instance.
  virtual std::optional<SessionTask> FindProgram(std::string_view module, HINSTANCE instance) = 0;
};

// Installs the process's link (once, before the first task handle is made;
// nullptr removes it) and returns the previous one.
SessionLink* InstallSessionLink(SessionLink* link);
// The installed link, nullptr when none.
SessionLink* CurrentSessionLink();

// The upper half of this process's task, module and window handles: the
// session's part, else one taken from the process id. Fixed at first use.
WORD ProcessPart();
// The program part of a handle value and whether it names another program
// of the session (a bare 16-bit value is taken as this process's).
inline WORD PartOfHandle(std::uintptr_t value) { return static_cast<WORD>(value >> 16); }
bool IsOtherProgramsHandle(std::uintptr_t value);

}  // namespace kernel
