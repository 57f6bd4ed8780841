// Data paths between the application and the hardware side: the packet
// operations, flushes, flow control, events and the status services that
// board operations call.
#pragma once

#include "platform/kernel/windef.h"
#include "serial/driver/portdrv.h"

namespace portdrv {

// Calls the handler of the record's callback cell; fallback when the port
// has none installed.
WORD RaiseEvent(PortRecord& record, WORD code, BYTE datum, WORD fallback);

// Services 0-3 (interrupts disabled on entry where the board calls them
// from interrupt code).
void ModemStatusChanged(PortRecord& record, BYTE value);
int NextTransmitChar(PortRecord& record);
bool CharReceived(PortRecord& record, BYTE character);
// How many more received characters the collecting record's ring takes:
// one per byte, or one per four bytes in record mode. A board that keeps
// received data in its own memory moves no more than this, so the rest
// waits on the board instead of being dropped.
WORD ReceiveRoom(const PortRecord& collector);
void LineStatusChanged(PortRecord& record, BYTE value);

// Reads line and modem status through the board and processes changes;
// false (lastError set by the board) when a read fails.
bool RefreshStatus(PortRecord& record, WORD& status);
// The same, leaving lastError as it was: the refresh after a transfer or a
// GETPORT reports nothing to the caller.
void QuietRefresh(PortRecord& record);

// The operations on an open record; each answers 0 or an error code that
// is also left in lastError.
WORD GetPacket(PortRecord& record, WORD count, BYTE* buffer);
WORD PutPacket(PortRecord& record, WORD count, const BYTE* buffer);
WORD ViewPacket(PortRecord& record, WORD count, BYTE* buffer);
WORD Flush(PortRecord& record, WORD selector);

}  // namespace portdrv
