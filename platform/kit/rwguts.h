// Checks shared by the kit's own file guts: a move that does not complete
// is reported as the kit's read or write error.
#pragma once

#include "platform/kit/rwerr.h"

inline void rwCheckWrite(bool ok) {
  if (!ok) rwReportError(RWErrId::Write);
}

inline void rwCheckRead(bool ok) {
  if (!ok) rwReportError(RWErrId::Read);
}
