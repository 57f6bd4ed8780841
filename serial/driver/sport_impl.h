// Board type 3: the ARNET-SPORT smart multiport board, programmed with the
// register values of 2681-family dual UARTs through command and event
// queues in the board's shared memory.
#pragma once

#include "platform/kernel/windef.h"

namespace portdrv {

struct DriverState;

inline constexpr WORD kSportSlots = 8;

#pragma pack(push, 1)
// Tables and state at descriptor offset 0x70.
struct SportTables {
  BYTE commandRegister[2];  // 0x70 per break setting
  BYTE parity[5];           // 0x72 mode register 1
  BYTE dataBits[4];         // 0x77 mode register 1
  BYTE stopBits[2];         // 0x7B mode register 2
  BYTE speed[10][2];        // 0x7D clock select, auxiliary control
  WORD busy;                // 0x91 0x01 a drain runs, 0x02 a fill runs
  BYTE heldOver[16][4];     // 0x93 per interrupt line; all 0xFF = none
  WORD slotBoard[kSportSlots];     // 0xD3 board word, 0 = free
  WORD slotSelector[kSportSlots];  // 0xE3 window selector
  WORD slotCount[kSportSlots];     // 0xF3 counted channels
};
#pragma pack(pop)

// Fills the type's descriptor and its board table entry.
void InitSportBoardType(DriverState& state);

// Events for a channel that no open port on the line uses, discarded
// rather than held over for good; per interrupt line.
DWORD SportDiscardedEvents(WORD line);

}  // namespace portdrv
