// Interrupt lines, their dispatch to the ports that share them, the clock
// hook, board timers and line watches.
#pragma once

#include "platform/kernel/windef.h"
#include "platform/pc/pc.h"
#include "serial/driver/drvdata_impl.h"

namespace portdrv {

// Attaches an opening port to its line, taking the line's vector when the
// chain was empty. SER_ERR_LINE when no interrupt record is free.
WORD TakeLine(PortRecord& record);
// Clears the line's bit at its controller's mask port.
void EnableLine(WORD line);
// Detaches the line after its last port: previous vector and mask back.
void ReleaseLine(IrqRecord& irq);
// Forgets a line whose record is no longer in use (after ReleaseLine, or a
// set-up that never finished); unhooks the clock after the last line.
void DropLine(IrqRecord& irq);

// The line's entry point, as it appears in the vector table.
pc::InterruptHandler LineEntry(WORD line);
bool InLineChain(const IrqRecord& irq, const PortRecord& record);
void UnlinkFromLine(IrqRecord& irq, PortRecord& record);

void InstallClockHook();
void RemoveClockHook();

// Services 4 and 5 of DriverServices.
int AddBoardTimer(WORD period, void (*routine)());
bool RemoveBoardTimer(int handle);

// A watch for SER_RS232_MISC_FUNC function (0-11 or 18); SER_ERR_NO_WATCH
// when all are in use.
WORD AddLineWatch(PortRecord& record, WORD function, WORD countdown);
// Ends every watch of the record (its port is closing).
void RemoveLineWatches(const PortRecord& record);

}  // namespace portdrv
