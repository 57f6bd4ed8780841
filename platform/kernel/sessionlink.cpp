#include "platform/kernel/sessionlink.h"

#include <unistd.h>

#include <atomic>

namespace kernel {

namespace {

std::atomic<SessionLink*>& Installed() {
  static std::atomic<SessionLink*> link{nullptr};
  return link;
}

}  // namespace

SessionLink* InstallSessionLink(SessionLink* link) { return Installed().exchange(link); }

SessionLink* CurrentSessionLink() { return Installed().load(); }

WORD ProcessPart() {
  // The registry's part is unique among the session's live processes; out
  // of a session the process id's is good enough.
  static const WORD part = [] {
    SessionLink* link = CurrentSessionLink();
    const WORD fromSession = link != nullptr ? link->Part() : 0;
    return fromSession != 0 ? fromSession : static_cast<WORD>(::getpid() % 0xFFFE + 1);
  }();
  return part;
}

bool IsOtherProgramsHandle(std::uintptr_t value) {
  const WORD part = PartOfHandle(value);
  return part != 0 && value <= 0xFFFFFFFFu && part != ProcessPart();
}

}  // namespace kernel
