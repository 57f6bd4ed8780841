// Board type 2: the DIGI-COMXI smart multiport board, whose firmware the
// driver boots and then drives through a command queue, channel rings in
// paged board memory and an event mailbox, with a poll every 9 ticks.
#pragma once

#include "platform/kernel/windef.h"

namespace portdrv {

struct DriverState;

inline constexpr WORD kComxiSlots = 8;

#pragma pack(push, 1)
// Tables and state at descriptor offset 0x70.
struct ComxiTables {
  BYTE parity[5];                  // 0x70
  BYTE breakBits[2];               // 0x75
  BYTE dataBits[4];                // 0x77
  BYTE stopBits[2];                // 0x7B
  BYTE speed[12];                  // 0x7D board speed code per speed index
  BYTE flow[16];                   // 0x89 board flow byte per flow mode
  WORD block[8];                   // 0x99 channel control block offsets
  BYTE reserved[16];               // 0xA9
  WORD slotBoard[kComxiSlots];     // 0xB9 board word, 0 = free
  WORD slotSelector[kComxiSlots];  // 0xC9 window selector
  WORD slotCount[kComxiSlots];     // 0xD9 counted channels
  WORD slotIrqOffset[kComxiSlots];    // 0xE9 the slot's IrqRecord (near)
  WORD slotIrqSelector[kComxiSlots];  // 0xF9 and its selector
  WORD pollTimer;                  // 0x109 board timer handle
  WORD activeBoards;               // 0x10B
};
#pragma pack(pop)

// Fills the type's descriptor and its board table entry.
void InitComxiBoardType(DriverState& state);

// Channel events that no open port serves, acknowledged and counted
// rather than left to block the board's mailbox; per interrupt line.
DWORD ComxiDiscardedEvents(WORD line);

}  // namespace portdrv
