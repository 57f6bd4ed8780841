// PORTDRV, the serial port driver: the port record that callers fill and
// read, its constants, and the exported operations (loaded by name through
// the platform's library loader, or called directly by a program that links
// the library).
//
// Every operation takes a port number 0-31 first and answers 0 or an error
// code (which the port's record keeps at lastError). Buffers and callback
// cells belong to the caller and must stay valid and unmoved while the port
// is open. Caller memory is named by selector and offset, as far pointers
// were: a program makes a selector for its buffer with pc::HostSelector.
#pragma once

#include <cstddef>

#include "platform/kernel/windef.h"

namespace portdrv {

inline constexpr WORD kMaxPort = 31;
inline constexpr WORD kPortCount = 32;
inline constexpr WORD kMaxLine = 15;
inline constexpr WORD kBoardTypes = 5;
inline constexpr WORD kMaxSpeedIndex = 21;

// Board types (PortRecord::boardType).
inline constexpr WORD BOARD_GENERIC = 0;
inline constexpr WORD BOARD_HUB6 = 1;
inline constexpr WORD BOARD_DIGI_COMXI = 2;
inline constexpr WORD BOARD_ARNET_SPORT = 3;
inline constexpr WORD BOARD_AST = 4;

// Flags (PortRecord::flags).
inline constexpr WORD PF_OPEN = 0x0001;
inline constexpr WORD PF_TX_HELD = 0x0002;       // XOFF received, or CTS/DSR low
inline constexpr WORD PF_RX_STOPPED = 0x0004;    // the driver has stopped the peer
inline constexpr WORD PF_EV_MODEM = 0x0008;      // event 0
inline constexpr WORD PF_EV_LINE = 0x0010;       // event 1
inline constexpr WORD PF_EV_RXCHAR = 0x0020;     // event 2
inline constexpr WORD PF_EV_TXCHAR = 0x0040;     // event 3
inline constexpr WORD PF_EV_RXFLAG = 0x0100;     // event 5
inline constexpr WORD PF_EV_RXLOW = 0x0200;      // event 6
inline constexpr WORD PF_EV_RXHIGH = 0x0400;     // event 7
inline constexpr WORD PF_EV_TXLOW = 0x0800;      // event 8
inline constexpr WORD PF_EV_TXHIGH = 0x1000;     // event 9
inline constexpr WORD PF_RESERVED = 0x6000;      // cleared at every set-up
inline constexpr WORD PF_EV_WATCH = 0x8000;      // line-watch events
inline constexpr WORD PF_STATE = 0x0007;
inline constexpr WORD PF_EVENTS = 0x9FF8;

// Option bits (PortRecord::options), taken at the first open only.
inline constexpr WORD OPT_RECORD_MODE = 0x0001;   // 4 bytes per received character
inline constexpr WORD OPT_SEPARATE_TX = 0x0002;   // transmit ring at txBufferSelector:txBufferOffset
inline constexpr WORD OPT_PASS_ON = 0x0004;       // unclaimed interrupts go to the previous vector
inline constexpr WORD OPT_DTR_OFF_AT_CLOSE = 0x0008;
inline constexpr WORD OPT_RTS_OFF_AT_CLOSE = 0x0010;

// Receive-stop and transmit-gate methods (rxStopMethod, txGateMethod).
inline constexpr WORD FLOW_NONE = 0;
inline constexpr WORD FLOW_RTS = 2;  // receive stop
inline constexpr WORD FLOW_CTS = 2;  // transmit gate
inline constexpr WORD FLOW_DTR = 4;  // receive stop
inline constexpr WORD FLOW_DSR = 4;  // transmit gate
inline constexpr WORD FLOW_XONXOFF = 6;

// UART types (PortRecord::uartType).
inline constexpr BYTE UART_8250 = 0;
inline constexpr BYTE UART_16450 = 1;
inline constexpr BYTE UART_16550 = 2;   // FIFO unusable, left off
inline constexpr BYTE UART_16550A = 3;  // FIFO in use
inline constexpr BYTE UART_SMART = 4;

// Error codes.
inline constexpr WORD SER_OK = 0;
inline constexpr WORD SER_ERR_BUFFER_CHANGED = 1;
inline constexpr WORD SER_ERR_CLOSED = 2;  // the port is closed (or a close began)
inline constexpr WORD SER_ERR_TX_TIMEOUT = 3;
inline constexpr WORD SER_ERR_RX_TIMEOUT = 4;
inline constexpr WORD SER_ERR_FUNCTION = 5;
inline constexpr WORD SER_ERR_BUFFER_LAYOUT = 6;
inline constexpr WORD SER_ERR_NO_RECORD = 7;
inline constexpr WORD SER_ERR_VECTOR_CHANGED = 8;
inline constexpr WORD SER_ERR_SPEED = 9;
inline constexpr WORD SER_ERR_PARITY = 10;
inline constexpr WORD SER_ERR_DATA_BITS = 11;
inline constexpr WORD SER_ERR_STOP_BITS = 12;
inline constexpr WORD SER_ERR_FLOW_MODE = 13;
inline constexpr WORD SER_ERR_LINE_CHANGED = 14;
inline constexpr WORD SER_ERR_BASE_CHANGED = 15;
inline constexpr WORD SER_ERR_WATER_MARKS = 16;
inline constexpr WORD SER_ERR_LINE = 17;
inline constexpr WORD SER_ERR_BREAK = 19;
inline constexpr WORD SER_ERR_NOT_IN_CHAIN = 20;
inline constexpr WORD SER_ERR_NO_UART = 22;
inline constexpr WORD SER_ERR_BOARD_START = 29;
inline constexpr WORD SER_ERR_BOARD_TYPE_CHANGED = 30;
inline constexpr WORD SER_ERR_BOARD_TYPE = 31;
inline constexpr WORD SER_ERR_NOT_SUPPORTED = 32;
inline constexpr WORD SER_ERR_QUEUE_FULL = 33;
inline constexpr WORD SER_ERR_LINKED_PORT = 34;
inline constexpr WORD SER_ERR_NO_REPORT = 36;
inline constexpr WORD SER_ERR_BOARD_DATA = 37;
inline constexpr WORD SER_ERR_WINDOW = 41;
inline constexpr WORD SER_ERR_NO_WATCH = 43;
inline constexpr WORD SER_ERR_POLL_TIMER = 44;
inline constexpr WORD SER_ERR_NO_BOARD_SLOT = 45;

// Event codes handed to the EventHandler.
inline constexpr WORD EV_MODEM = 0;
inline constexpr WORD EV_LINE = 1;
inline constexpr WORD EV_RXCHAR = 2;
inline constexpr WORD EV_TXCHAR = 3;
inline constexpr WORD EV_RXFLAG = 5;
inline constexpr WORD EV_RXLOW = 6;
inline constexpr WORD EV_RXHIGH = 7;
inline constexpr WORD EV_TXLOW = 8;
inline constexpr WORD EV_TXHIGH = 9;
inline constexpr WORD EV_WATCH_FIRST = 0x0B;  // watch function f reports 0x0B + f
inline constexpr WORD EV_WATCH_LAST = 0x17;
inline constexpr WORD kDropCharacter = 0xFFFF;  // handler result for events 2 and 3

// SER_RS232_MISC_FUNC functions.
inline constexpr WORD MISC_WATCH_DCD_ON = 0;
inline constexpr WORD MISC_WATCH_DCD_OFF = 1;
inline constexpr WORD MISC_WATCH_CTS_ON = 2;
inline constexpr WORD MISC_WATCH_CTS_OFF = 3;
inline constexpr WORD MISC_WATCH_DSR_ON = 4;
inline constexpr WORD MISC_WATCH_DSR_OFF = 5;
inline constexpr WORD MISC_WATCH_RING_ON = 6;
inline constexpr WORD MISC_WATCH_RING_OFF = 7;
inline constexpr WORD MISC_WATCH_TX_EMPTY = 8;
inline constexpr WORD MISC_WATCH_TX_NOT_EMPTY = 9;
inline constexpr WORD MISC_WATCH_RX_EMPTY = 10;
inline constexpr WORD MISC_WATCH_RX_NOT_EMPTY = 11;
inline constexpr WORD MISC_RX_EVENT_CHAR = 12;
inline constexpr WORD MISC_TX_EVENT_CHAR = 13;
inline constexpr WORD MISC_RX_LOW_THRESHOLD = 14;
inline constexpr WORD MISC_RX_HIGH_THRESHOLD = 15;
inline constexpr WORD MISC_TX_LOW_THRESHOLD = 16;
inline constexpr WORD MISC_TX_HIGH_THRESHOLD = 17;
inline constexpr WORD MISC_DELAY = 18;
inline constexpr WORD kMaxMiscFunction = 18;
inline constexpr WORD kLineWatches = 10;

// Status word of SER_RS232_GETSTATUS: low byte modem status, high byte
// line status with these bits made by the driver.
inline constexpr WORD STATUS_RX_NOT_EMPTY = 0x0100;
inline constexpr WORD STATUS_TX_NOT_FULL = 0x6000;

#pragma pack(push, 1)

// The port record: set-up record, GETPORT copy and the driver's live state
// in one 124-byte little-endian layout. "Far" fields hold selector:offset
// values (selector in the high word) in the platform's selector space;
// "near" fields are offsets in the driver's data segment.
struct PortRecord {
  WORD base;            // 0x00 UART base; hub board: select port; smart boards: board port
  WORD line;            // 0x02 interrupt line 0-15
  WORD speed;           // 0x04 speed index 0-21
  WORD parity;          // 0x06 0 none, 1 odd, 2 even, 3 mark, 4 space
  WORD dataBits;        // 0x08 code 0-3 for 5-8 bits
  WORD stopBits;        // 0x0A 0 one, 1 two
  WORD breakState;      // 0x0C 1 holds the line in the break state
  WORD flowMode;        // 0x0E 0-15
  BYTE rxTimeoutLow;    // 0x10 receive timeout in BIOS ticks, low byte
  BYTE txTimeoutLow;    // 0x11 transmit timeout, low byte
  WORD lowWater;        // 0x12 flow resumes at or below it
  WORD highWater;       // 0x14 flow stops at or above it
  WORD bufferSelector;  // 0x16 selector of the caller's buffer memory
  WORD rxOffset;        // 0x18 receive ring's offset in it
  WORD rxCapacity;      // 0x1A bytes (the ring takes capacity + 1)
  WORD txCapacity;      // 0x1C bytes (the ring takes capacity + 1)
  WORD channel;         // 0x1E channel on a multiport board
  WORD boardWord;       // 0x20 UART boards: interrupt-enable port, 0 or 0xFFFF
  WORD boardType;       // 0x22 0-4
  DWORD callbackCell;   // 0x24 token of the installed CallbackCell, 0 = none
  WORD lastError;       // 0x28
  WORD flags;           // 0x2A PF_ bits
  WORD rxCount;         // 0x2C bytes in the receive ring
  WORD txCount;         // 0x2E bytes in the transmit ring
  DWORD rxLost;         // 0x30 received bytes lost
  DWORD txDiscarded;    // 0x34 transmit bytes discarded
  DWORD delivered;      // 0x38 bytes delivered by reads
  DWORD sent;           // 0x3C characters handed to the hardware
  DWORD boardDescriptor;  // 0x40 far
  BYTE modemStatus;     // 0x44 as last seen (MSR layout)
  BYTE lineStatus;      // 0x45 as last seen (LSR layout)
  WORD boardMemorySelector;  // 0x46 smart boards
  WORD rxRing;          // 0x48 near: receive RingBuffer
  WORD txRing;          // 0x4A near: transmit RingBuffer
  DWORD irqRecord;      // 0x4C far: the line's IrqRecord
  WORD port;            // 0x50 the port's own number
  WORD options;         // 0x52 OPT_ bits (first open)
  WORD txBufferOffset;  // 0x54 separate transmit ring (first open, OPT_SEPARATE_TX)
  WORD txBufferSelector;  // 0x56
  WORD linkedPort;      // 0x58 port whose receive ring collects this port's input
  WORD linkedRecord;    // 0x5A near
  WORD rxClock;         // 0x5C near: receive TimeoutClock
  WORD txClock;         // 0x5E near: transmit TimeoutClock
  BYTE rxTimeoutHigh;   // 0x60
  BYTE txTimeoutHigh;   // 0x61
  BYTE xonRecognised;   // 0x62
  BYTE xoffRecognised;  // 0x63
  BYTE xonSent;         // 0x64
  BYTE xoffSent;        // 0x65
  DWORD statistics;     // 0x66 far: PortStatistics
  WORD rxStopMethod;    // 0x6A FLOW_ value
  WORD txGateMethod;    // 0x6C FLOW_ value
  DWORD self;           // 0x6E far: this live record
  WORD smartLines;      // 0x72 smart boards: 0x0100 RTS, 0x0200 DTR, 0x0400 counted
  BYTE savedDivisorLow;   // 0x74 found at first open (UART boards)
  BYTE savedDivisorHigh;  // 0x75
  BYTE savedLcr;          // 0x76
  BYTE savedMcr;          // 0x77
  BYTE savedIer;          // 0x78
  BYTE uartType;          // 0x79 UART_ value
  WORD nextOnLine;        // 0x7A near: next record on the same line
};

// A ring of capacity c occupies c + 1 bytes; empty when head == tail.
struct RingBuffer {
  WORD selector;
  WORD start;
  WORD end;   // start + capacity + 1
  WORD head;  // next write
  WORD tail;  // next read
};

// Tick-based timeout on the BIOS count (ticks since midnight).
struct TimeoutClock {
  DWORD start;
  DWORD toMidnight;
  DWORD timeout;
};

// One per port record inside the driver (PortRecord::statistics).
struct PortStatistics {
  TimeoutClock rxClock;      // 0x00
  TimeoutClock txClock;      // 0x0C
  DWORD rxInterrupts;        // 0x18 receive-data interrupts
  DWORD reserved1C;          // 0x1C
  DWORD txInterrupts;        // 0x20
  DWORD lineInterrupts;      // 0x24
  DWORD modemInterrupts;     // 0x28
  DWORD overruns;            // 0x2C
  DWORD parityErrors;        // 0x30
  DWORD framingErrors;       // 0x34
  DWORD breaks;              // 0x38
  DWORD xonReceived;         // 0x3C
  DWORD xoffReceived;        // 0x40
  DWORD xonSent;             // 0x44
  DWORD xoffSent;            // 0x48
  DWORD ctsReleases;         // 0x4C transmitter released by CTS rising
  DWORD dsrReleases;         // 0x50
  DWORD rtsResumes;          // 0x54 RTS raised to resume the peer
  DWORD dtrResumes;          // 0x58
  RingBuffer rxRing;         // 0x5C
  RingBuffer txRing;         // 0x66
  BYTE reserved70[8];        // 0x70
  WORD rxLowThreshold;       // 0x78 event 6
  WORD rxHighThreshold;      // 0x7A event 7
  WORD txLowThreshold;       // 0x7C event 8
  WORD txHighThreshold;      // 0x7E event 9
  BYTE rxEventChar;          // 0x80 event 5
  BYTE txEventChar;          // 0x81
  WORD reserved82;           // 0x82
};

#pragma pack(pop)

static_assert(sizeof(PortRecord) == 124);
static_assert(offsetof(PortRecord, callbackCell) == 0x24);
static_assert(offsetof(PortRecord, boardDescriptor) == 0x40);
static_assert(offsetof(PortRecord, port) == 0x50);
static_assert(offsetof(PortRecord, rxTimeoutHigh) == 0x60);
static_assert(offsetof(PortRecord, statistics) == 0x66);
static_assert(offsetof(PortRecord, self) == 0x6E);
static_assert(offsetof(PortRecord, savedDivisorLow) == 0x74);
static_assert(offsetof(PortRecord, nextOnLine) == 0x7A);
static_assert(sizeof(RingBuffer) == 10);
static_assert(sizeof(TimeoutClock) == 12);
static_assert(sizeof(PortStatistics) == 132);
static_assert(offsetof(PortStatistics, rxRing) == 0x5C);
static_assert(offsetof(PortStatistics, rxLowThreshold) == 0x78);
static_assert(offsetof(PortStatistics, rxEventChar) == 0x80);

// A caller's event handler: event code, one-byte datum, the port's live
// record. Runs at interrupt time, sometimes with interrupts disabled; it
// must return quickly and call nothing that is unsafe there.
using EventHandler = WORD (*)(WORD code, BYTE datum, PortRecord* port);

// The cell in the caller's data that holds its handler; the handler may be
// changed in the cell while it is installed.
struct CallbackCell {
  EventHandler handler;
};

// Export ordinals.
inline constexpr WORD ORD_WEP = 1;
inline constexpr WORD ORD_BLOCK = 2;
inline constexpr WORD ORD_CLEANUP = 3;
inline constexpr WORD ORD_DTR_OFF = 4;
inline constexpr WORD ORD_DTR_ON = 5;
inline constexpr WORD ORD_FLUSH = 6;
inline constexpr WORD ORD_GETBYTE = 7;
inline constexpr WORD ORD_GETPACKET = 8;
inline constexpr WORD ORD_GETPORT = 9;
inline constexpr WORD ORD_GETREGISTER = 10;
inline constexpr WORD ORD_GETSTATUS = 11;
inline constexpr WORD ORD_MAXPORT = 12;
inline constexpr WORD ORD_PUTBYTE = 13;
inline constexpr WORD ORD_PUTPACKET = 14;
inline constexpr WORD ORD_PUTREGISTER = 15;
inline constexpr WORD ORD_RTS_OFF = 16;
inline constexpr WORD ORD_RTS_ON = 17;
inline constexpr WORD ORD_SETBAUDDIV = 18;
inline constexpr WORD ORD_SET_INTFUNC = 19;
inline constexpr WORD ORD_SETUP = 20;
inline constexpr WORD ORD_VIEWPACKET = 21;
inline constexpr WORD ORD_MISC_FUNC = 22;
inline constexpr WORD ORD_GET_SDATA = 23;

// Types of the exports, for callers that bind them with GetProcAddress.
using WepFn = int (*)(int exitKind);
using PortFn = WORD (*)(WORD port);  // CLEANUP, DTR_OFF, DTR_ON, RTS_OFF, RTS_ON
using BlockFn = WORD (*)(WORD port, WORD rxTicks, WORD txTicks);
using FlushFn = WORD (*)(WORD port, WORD selector);
using GetByteFn = WORD (*)(WORD port, BYTE* byte);
using PacketFn = WORD (*)(WORD port, WORD count, BYTE* buffer);  // GETPACKET, VIEWPACKET
using GetPortFn = WORD (*)(WORD port, PortRecord* record);
using GetRegisterFn = WORD (*)(WORD port, WORD reg, WORD* value);
using GetStatusFn = WORD (*)(WORD port, WORD* status);
using MaxPortFn = WORD (*)();
using PutByteFn = WORD (*)(WORD port, const BYTE* byte);
using PutPacketFn = WORD (*)(WORD port, WORD count, const BYTE* buffer);
using PutRegisterFn = WORD (*)(WORD port, WORD reg, WORD value);
using SetBaudDivFn = WORD (*)(WORD boardType, WORD index, WORD divisor);
using SetIntFuncFn = WORD (*)(WORD port, CallbackCell* cell, WORD mask);
using SetupFn = WORD (*)(WORD port, const PortRecord* record);
using MiscFuncFn = WORD (*)(WORD port, WORD function, DWORD value);
using GetSDataFn = DWORD (*)();  // far address of the driver's port records

// The library's exit routine (export "WEP"): closes every open port.
int WEP(int exitKind);

}  // namespace portdrv

// The exports, for programs that link the library.
WORD SER_RS232_BLOCK(WORD port, WORD rxTicks, WORD txTicks);
WORD SER_RS232_CLEANUP(WORD port);
WORD SER_RS232_DTR_OFF(WORD port);
WORD SER_RS232_DTR_ON(WORD port);
WORD SER_RS232_FLUSH(WORD port, WORD selector);
WORD SER_RS232_GETBYTE(WORD port, BYTE* byte);
WORD SER_RS232_GETPACKET(WORD port, WORD count, BYTE* buffer);
WORD SER_RS232_GETPORT(WORD port, portdrv::PortRecord* record);
WORD SER_RS232_GETREGISTER(WORD port, WORD reg, WORD* value);
WORD SER_RS232_GETSTATUS(WORD port, WORD* status);
WORD SER_RS232_MAXPORT();
WORD SER_RS232_PUTBYTE(WORD port, const BYTE* byte);
WORD SER_RS232_PUTPACKET(WORD port, WORD count, const BYTE* buffer);
WORD SER_RS232_PUTREGISTER(WORD port, WORD reg, WORD value);
WORD SER_RS232_RTS_OFF(WORD port);
WORD SER_RS232_RTS_ON(WORD port);
WORD SER_RS232_SETBAUDDIV(WORD boardType, WORD index, WORD divisor);
WORD SER_RS232_SET_INTFUNC(WORD port, portdrv::CallbackCell* cell, WORD mask);
WORD SER_RS232_SETUP(WORD port, const portdrv::PortRecord* record);
WORD SER_RS232_VIEWPACKET(WORD port, WORD count, BYTE* buffer);
WORD SER_RS232_MISC_FUNC(WORD port, WORD function, DWORD value);
DWORD SER_RS232_GET_SDATA();
