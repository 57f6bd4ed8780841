/*
 * Turns an error id and two numbers into an RWError and makes sure that the reporting call does
 * not return. rwReportError takes the text and file kind from infoOf, offers the error to the one
 * process-wide handler and, if that is unset or returns, throws RWxmsg.
 */
#include "platform/kit/rwerr.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<RWErrorHandler> g_handler{nullptr};

struct ErrInfo {
  const char* format;
  int fileKind;
};

ErrInfo infoOf(RWErrId id) {
  switch (id) {
    case RWErrId::Stream: return {"[STREAM] Bad input stream", 0};
    case RWErrId::Ref: return {"[REF] Bad persistence reference", 0};
    case RWErrId::Magic: return {"[MAGIC] Bad magic number: %ld (should be %ld)", 0};
    case RWErrId::NoCreate:
      return {"[NOCREATE] RWFactory: no create function for class with ID %hu (0x%hx)", 0};
    case RWErrId::FreeList: return {"[FLIST] Free list size error: expected %ld, got %ld", 0};
    case RWErrId::Seek: return {"[SEEKERR] Seek error", 1};
    case RWErrId::Read: return {"[READERR] Read error", 2};
    case RWErrId::Write: return {"[WRITEERR] Write error", 3};
    case RWErrId::ObjectLimit: return {"[READERR] Read error", 32};
    case RWErrId::Internal: break;
  }
  return {"[INTERNAL] Internal error", 0};
}

}  // namespace

void RWError::raise() const { throw RWxmsg(*this); }

RWErrorHandler rwSetErrorHandler(RWErrorHandler h) { return g_handler.exchange(h); }

void rwReportError(RWErrId id, long a, long b) {
  ErrInfo info = infoOf(id);
  char buf[160];
  if (id == RWErrId::NoCreate) {
    // The id fills both conversions: 0x8010 prints as 32784 (0x8010). %hu expects an unsigned
    // short, hence the casts.
    std::snprintf(buf, sizeof buf, info.format, static_cast<unsigned short>(a),
                  static_cast<unsigned short>(a));
  } else {
    std::snprintf(buf, sizeof buf, info.format, a, b);
  }
  RWError err{id, info.fileKind, buf};
  // One load serves both test and call, so a handler reset in between cannot lead to a null call.
  if (RWErrorHandler h = g_handler.load()) h(err);
  err.raise();
}
