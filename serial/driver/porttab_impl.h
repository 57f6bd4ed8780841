// The port table: finding, taking and closing port records.
#pragma once

#include "platform/kernel/windef.h"
#include "serial/driver/portdrv.h"

namespace portdrv {

// The record of an open port, nullptr when the port is not open.
PortRecord* FindPort(WORD port);
// The mapped record of an open port, else the first record that is not
// open, re-initialised for the port; nullptr when none is free.
PortRecord* AcquireRecord(WORD port);
// The result of an operation on a port that is not open. Never 0: a closed
// port answers SER_ERR_CLOSED whatever its free record last held.
WORD PortError(WORD port);

// Runs op(record) for an open port after clearing its last error, or
// answers PortError.
template <class Op>
WORD WithOpenPort(WORD port, Op&& op) {
  PortRecord* r = FindPort(port);
  if (!r) return PortError(port);
  r->lastError = SER_OK;
  return op(*r);
}

}  // namespace portdrv
