// The driver's data: the records that callers can reach by address (the
// driver's fixed data segment) and the driver's own state beside them.
//
// One instance serves the whole process, as a library's single data
// segment serves every task that uses it: ports are global, not per task
// (so this is not task state). It is guarded
// by the simulated interrupt flag (pc::InterruptGuard), and every export
// holds the simulated CPU for its duration so that interrupt handlers run
// only at the driver's own instruction boundaries.
#pragma once

#include <cstddef>

#include "platform/kernel/windef.h"
#include "platform/pc/pc.h"
#include "serial/driver/board_impl.h"
#include "serial/driver/portdrv.h"
#include "serial/driver/comxi_impl.h"
#include "serial/driver/sport_impl.h"

namespace portdrv {

inline constexpr WORD kLines = 16;
inline constexpr WORD kBoardTimers = 6;

// IrqRecord flags.
inline constexpr WORD IRQ_CLAIMED = 0x0001;  // a port claimed this interrupt
inline constexpr WORD IRQ_WORK = 0x0002;     // a port claimed work in this pass
inline constexpr WORD IRQ_IN_USE = 0x0004;
inline constexpr WORD IRQ_PASS_ON = 0x0008;
inline constexpr WORD IRQ_BOARD_BUSY = 0x0100;

#pragma pack(push, 1)
// One per interrupt line the driver holds. Host code addresses do not fit
// the 16- and 32-bit vector fields: they hold the line's number and vector
// number, and the handlers themselves are kept in the driver's state.
struct IrqRecord {
  WORD entry;            // 0x00 the line's entry point (its line number)
  WORD firstPort;        // 0x02 near: first PortRecord on the line, 0 = none
  DWORD previousVector;  // 0x04 the vector number whose previous owner is kept
  WORD line;             // 0x08
  WORD flags;            // 0x0A IRQ_ bits
  DWORD passedOn;        // 0x0C interrupts passed on to the previous vector
  DWORD taken;           // 0x10 interrupts taken
  DWORD unclaimed;       // 0x14 unclaimed interrupts acknowledged
  BYTE reserved[20];     // 0x18
};

// The UART board types' tables (descriptor offset 0x70).
struct UartTables {
  BYTE parity[5];     // 0x70
  BYTE breakBits[2];  // 0x75
  BYTE dataBits[4];   // 0x77
  BYTE stopBits[2];   // 0x7B
  WORD divisors[22];  // 0x7D
};

struct UartDescriptor {
  BoardDescriptor head;
  UartTables tables;
  BYTE reserved;  // to the type's 170 bytes
};

struct AstDescriptor {
  BoardDescriptor head;
  UartTables tables;
  WORD rearmPorts[16];  // 0xA9: the board's re-arm port per interrupt line
};

struct ComxiDescriptor {
  BoardDescriptor head;
  ComxiTables tables;
  BYTE reserved;  // to the type's 270 bytes
};

struct SportDescriptor {
  BoardDescriptor head;
  SportTables tables;
  BYTE reserved;  // to the type's 260 bytes
};

// The part of the driver's data that far and near addresses name.
struct DriverData {
  char header[16];  // the module's name; keeps near address 0 free for "none"
  PortRecord records[kPortCount];
  PortStatistics statistics[kPortCount];
  IrqRecord irqs[kLines];
  UartDescriptor generic;
  UartDescriptor hub;
  AstDescriptor ast;
  ComxiDescriptor comxi;
  SportDescriptor sport;
};
#pragma pack(pop)

static_assert(sizeof(IrqRecord) == 44);
static_assert(sizeof(UartDescriptor) == 170);
static_assert(sizeof(AstDescriptor) == 201);
static_assert(offsetof(AstDescriptor, rearmPorts) == 0xA9);
static_assert(sizeof(ComxiDescriptor) == 270);
static_assert(offsetof(ComxiDescriptor, tables.slotBoard) == 0xB9);
static_assert(offsetof(ComxiDescriptor, tables.activeBoards) == 0x10B);
static_assert(sizeof(SportDescriptor) == 260);
static_assert(offsetof(SportDescriptor, tables.slotCount) == 0xF3);
static_assert(sizeof(DriverData) < 0x10000);

struct BoardTimer {
  BoardTimer* next = nullptr;
  WORD countdown = 0;
  void (*routine)() = nullptr;
  WORD period = 0;
};

struct LineWatch {
  LineWatch* next = nullptr;
  WORD countdown = 0;
  WORD code = 0;  // event code in the high byte, bit 0 = condition met
  PortRecord* record = nullptr;
  bool (*condition)(const PortRecord& record) = nullptr;
};

// What the driver keeps beside its data: host addresses that the 16-bit
// fields cannot hold, and the tables of the port and line maps.
struct DriverState {
  DriverData data{};
  WORD dataSelector = 0;  // HostSelector over data, per machine
  PortRecord* portMap[kPortCount] = {};
  IrqRecord* lineMap[kLines] = {};
  pc::InterruptHandler previousVector[kLines] = {};
  CallbackCell* cells[kPortCount] = {};  // per record
  bool registersSaved[kPortCount] = {};  // per record: UART state found at open is held
  DWORD nextCellToken = 0;
  WORD linesTaken = 0;
  BYTE enableBits[2] = {};  // per controller: line was enabled before we took it
  pc::InterruptHandler savedClock = nullptr;
  bool clockBusy = false;
  BoardTimer timers[kBoardTimers];
  BoardTimer* freeTimers = nullptr;
  BoardTimer* activeTimers = nullptr;
  LineWatch watches[kLineWatches];
  LineWatch* freeWatches = nullptr;
  LineWatch* activeWatches = nullptr;
  BoardType boards[kBoardTypes];
  WORD sportHeldBoard[kLines] = {};     // the board word of the event held over per line
  DWORD sportDiscarded[kLines] = {};    // events no open port took, per line
  DWORD comxiDiscarded[kLines] = {};    // the same on DIGI-COMXI boards
};

// The process's driver state, made and initialised on first use.
DriverState& State();

// Near address (offset in the data) of an object inside the data, and back.
WORD NearAddress(const void* object);
PortRecord* RecordAt(WORD nearAddress);
RingBuffer& RingAt(WORD nearAddress);
TimeoutClock& ClockAt(WORD nearAddress);
// Far address of an object inside the data (the data's selector in the
// high word; the selector is made again when the machine changed).
DWORD FarAddress(const void* object);

int RecordIndex(const PortRecord& record);
PortStatistics& Statistics(const PortRecord& record);
IrqRecord* LineRecord(const PortRecord& record);
// The record whose receive ring collects this port's characters.
PortRecord& LinkedRecord(PortRecord& record);

// Gives a free record its starting contents for a port (re-used fields
// keep what their last use left).
void ResetRecord(PortRecord& record, WORD port);

}  // namespace portdrv
