/*
 * Opens, configures, queries and closes the serial ports, and holds the exported calls that do so.
 * A set-up takes a record, validates the caller's values, copies them, joins the interrupt line
 * and starts the board; closing undoes this in an order that keeps the port serviced until its
 * hardware has stopped. Most per-port exports go through WithOpenPort, which finds the record in
 * the shared port map and clears its last error before the board's operations run. PF_OPEN decides
 * whether a record is taken, so it is set late in an open and cleared late in a close.
 */
#include "serial/driver/porttab_impl.h"

#include <cstring>

#include "platform/pc/pc.h"
#include "serial/driver/drvdata_impl.h"
#include "serial/driver/irq_impl.h"
#include "serial/driver/ring_impl.h"
#include "serial/driver/segment_impl.h"
#include "serial/driver/xfer_impl.h"

namespace portdrv {

namespace {

constexpr DWORD kSegmentEnd = 0xFFFF;  // highest end offset a ring may have
constexpr WORD kMaxSeparateCapacity = 0xFFFC;
constexpr std::size_t kCallerFieldsEnd = offsetof(PortRecord, callbackCell);  // 0x00-0x23

struct FlowMethods {
  WORD rxStop;
  WORD txGate;
};
// Indexed by flowMode, which Validate keeps at 0-15. Mode 1, for example, stops the peer by RTS
// and holds the transmitter on XOFF.
constexpr FlowMethods kFlowModes[16] = {
    {FLOW_RTS, FLOW_CTS},      {FLOW_RTS, FLOW_XONXOFF},  {FLOW_RTS, FLOW_DSR},
    {FLOW_RTS, FLOW_NONE},     {FLOW_NONE, FLOW_NONE},    {FLOW_NONE, FLOW_XONXOFF},
    {FLOW_XONXOFF, FLOW_NONE}, {FLOW_XONXOFF, FLOW_XONXOFF}, {FLOW_DTR, FLOW_NONE},
    {FLOW_DTR, FLOW_CTS},      {FLOW_DTR, FLOW_DSR},      {FLOW_DTR, FLOW_XONXOFF},
    {FLOW_NONE, FLOW_CTS},     {FLOW_NONE, FLOW_DSR},     {FLOW_XONXOFF, FLOW_CTS},
    {FLOW_XONXOFF, FLOW_DSR},
};

bool RingFits(WORD selector, DWORD start, DWORD capacity) {
  // The sum is made in DWORDs, so it cannot wrap at 64K: start 0xFF00 with capacity 0xFE ends at
  // 0xFFFF and fits, while capacity 0xFF is refused.
  return start + capacity + 1 <= kSegmentEnd &&
         SegmentPointer(selector, start, capacity + 1) != nullptr;
}

// The buffer layout must fit its segment and lie in memory the selector
// covers. For an open port the layout fields of the first open count.
bool BufferLayoutFits(const PortRecord& c, WORD options, WORD txOffset, WORD txSelector) {
  if (!(options & OPT_SEPARATE_TX)) {
    // Both rings lie back to back, each with its spare byte, hence the 2. With rxOffset 0 and
    // capacities 1024 and 512, the transmit ring starts at 1025 and the layout ends at 1538.
    const DWORD end = DWORD{c.rxOffset} + c.rxCapacity + c.txCapacity + 2;
    return end <= kSegmentEnd && RingFits(c.bufferSelector, c.rxOffset, c.rxCapacity) &&
           RingFits(c.bufferSelector, DWORD{c.rxOffset} + c.rxCapacity + 1, c.txCapacity);
  }
  return c.rxCapacity <= kMaxSeparateCapacity && c.txCapacity <= kMaxSeparateCapacity &&
         RingFits(c.bufferSelector, c.rxOffset, c.rxCapacity) &&
         RingFits(txSelector, txOffset, c.txCapacity);
}

// First failure wins.
WORD Validate(const PortRecord& c, const PortRecord& r, bool open) {
  if (c.speed > kMaxSpeedIndex) return SER_ERR_SPEED;
  if (c.parity > 4) return SER_ERR_PARITY;
  if (c.dataBits > 3) return SER_ERR_DATA_BITS;
  if (c.stopBits > 1) return SER_ERR_STOP_BITS;
  if (c.breakState > 1) return SER_ERR_BREAK;
  if (c.flowMode > 15) return SER_ERR_FLOW_MODE;
  if (!FindBoardType(c.boardType)) return SER_ERR_BOARD_TYPE;
  if (c.linkedPort > kMaxPort) return SER_ERR_LINKED_PORT;
  if (c.line > kMaxLine) return SER_ERR_LINE;
  // The options and transmit buffer of an open port were fixed at its first open, so the caller's
  // new values for them are not looked at.
  const PortRecord& first = open ? r : c;
  if (!BufferLayoutFits(c, first.options, first.txBufferOffset, first.txBufferSelector))
    return SER_ERR_BUFFER_LAYOUT;
  // The marks must satisfy low < high <= rxCapacity. This also rules out a receive capacity of 0,
  // since the high mark is then at least 1.
  if (c.highWater <= c.lowWater || c.highWater > c.rxCapacity) return SER_ERR_WATER_MARKS;
  if (!open) return SER_OK;
  if (c.boardType != r.boardType) return SER_ERR_BOARD_TYPE_CHANGED;
  if (c.line != r.line) return SER_ERR_LINE_CHANGED;
  if (c.base != r.base) return SER_ERR_BASE_CHANGED;
  if (c.bufferSelector != r.bufferSelector || c.rxOffset != r.rxOffset ||
      c.rxCapacity != r.rxCapacity || c.txCapacity != r.txCapacity)
    return SER_ERR_BUFFER_CHANGED;
  return SER_OK;
}

void CopyCallerFields(PortRecord& r, const PortRecord& c) {
  // Stops short of callbackCell, so a new set-up of an open port keeps its handler, counts and
  // ring addresses. The flow characters and high timeout bytes lie beyond that point and are
  // copied singly below.
  std::memcpy(&r, &c, kCallerFieldsEnd);
  // PF_OPEN and the event bits survive. The hold and stop states belong to the old flow mode;
  // FinishOpen sets the hold again if the new gate input is low.
  r.flags &= static_cast<WORD>(~(PF_TX_HELD | PF_RX_STOPPED | PF_RESERVED));
  r.xonRecognised = c.xonRecognised;
  r.xoffRecognised = c.xoffRecognised;
  r.xonSent = c.xonSent;
  r.xoffSent = c.xoffSent;
  r.rxTimeoutHigh = c.rxTimeoutHigh;
  r.txTimeoutHigh = c.txTimeoutHigh;
}

// The interrupt and flow counters count from the open; the thresholds and
// event characters stay as set.
void ResetStatisticsCounters(PortStatistics& st) {
  const auto first = offsetof(PortStatistics, rxInterrupts);
  const auto end = offsetof(PortStatistics, rxRing);
  // Clears 0x18 up to 0x5C only. The range must end before the rings, because FirstOpenFields has
  // already initialised them.
  std::memset(reinterpret_cast<BYTE*>(&st) + first, 0, end - first);
}

// The parts of a first open that only the caller's record decides.
void FirstOpenFields(PortRecord& r, const PortRecord& c) {
  const WORD rxSelector = r.bufferSelector;
  RingInit(RingAt(r.rxRing), rxSelector, r.rxOffset, r.rxCapacity);
  r.options = c.options;
  if (r.options & OPT_SEPARATE_TX) {
    r.txBufferOffset = c.txBufferOffset;
    r.txBufferSelector = c.txBufferSelector;
  } else {
    // The transmit ring follows the receive ring's spare byte: offset 0x100 and capacity 0x400
    // give 0x501. Validate has bounded the sum, so the cast loses nothing.
    r.txBufferOffset = static_cast<WORD>(r.rxOffset + r.rxCapacity + 1);
    r.txBufferSelector = rxSelector;
  }
  RingInit(RingAt(r.txRing), r.txBufferSelector, r.txBufferOffset, r.txCapacity);
  r.rxCount = r.txCount = 0;
  ResetStatisticsCounters(Statistics(r));
  // Only an open port can collect for another. This port is not open yet, so naming itself or a
  // closed port falls back to its own ring without an error. A value of 0 names port 0, not "no
  // link".
  PortRecord* linked = FindPort(c.linkedPort);
  if (linked && linked != &r) {
    r.linkedPort = c.linkedPort;
    r.linkedRecord = NearAddress(linked);
  } else {
    r.linkedPort = r.port;
    r.linkedRecord = NearAddress(&r);
  }
}

// Ports that collected into a closing port take their own input again.
void UnlinkCollectors(const PortRecord& closing) {
  const WORD self = NearAddress(&closing);
  for (PortRecord* p : State().portMap) {
    if (p && p != &closing && p->linkedRecord == self) {
      // Number and record address must change together as seen by an interrupt.
      pc::InterruptGuard guard;
      p->linkedPort = p->port;
      p->linkedRecord = NearAddress(p);
    }
  }
}

// The close procedure. A refused close (vector taken over, port missing
// from its chain, board refusal) leaves the port open and still serviced
// on its line. afterFailedOpen skips the vector check: the set-up that
// failed took or joined the line itself.
WORD ClosePort(PortRecord& r, bool afterFailedOpen) {
  DriverState& s = State();
  // Also the answer if the board refuses to close without setting an error of its own.
  r.lastError = SER_ERR_CLOSED;
  pc::InterruptGuard guard;
  if (!afterFailedOpen && pc::_dos_getvect(pc::LineVector(r.line)) != LineEntry(r.line))
    return r.lastError = SER_ERR_VECTOR_CHANGED;
  IrqRecord* irq = LineRecord(r);
  if (!irq || !InLineChain(*irq, r)) return r.lastError = SER_ERR_NOT_IN_CHAIN;
  // The board is shut down while the record is still in the chain. The refusals all come before
  // the first change to the chain, the counts or the map.
  if (!Board(r).CloseHardware(r)) return r.lastError;
  r.lastError = SER_ERR_CLOSED;
  UnlinkFromLine(*irq, r);
  if (irq->firstPort == 0) ReleaseLine(*irq);
  // Bytes still in the rings are added to the totals before the counts are zeroed, so they are not
  // lost from the statistics.
  r.txDiscarded += r.txCount;
  r.rxLost += r.rxCount;
  r.txCount = r.rxCount = 0;
  DropLine(*irq);
  RemoveLineWatches(r);
  UnlinkCollectors(r);
  // From here AcquireRecord may hand the record to another port, so everything that needs it as
  // this port's comes earlier.
  r.flags = 0;
  if (r.port <= kMaxPort && s.portMap[r.port] == &r) s.portMap[r.port] = nullptr;
  return SER_OK;
}

// Marks a set-up done: open, its line in use, transmitter held while the
// gate input is already low.
void FinishOpen(PortRecord& r, bool wasOpen) {
  if (!wasOpen) {
    r.flags |= PF_OPEN;
    if (IrqRecord* irq = LineRecord(r)) irq->flags |= IRQ_IN_USE;
  }
  WORD status = 0;
  RefreshStatus(r, status);
  // 0x10 and 0x20 are the CTS and DSR bits of the modem status. Other gate methods give 0 and
  // start without a hold, as no input line tells their state.
  const BYTE gate = r.txGateMethod == FLOW_CTS ? 0x10 : r.txGateMethod == FLOW_DSR ? 0x20 : 0;
  if (gate && !(r.modemStatus & gate)) r.flags |= PF_TX_HELD;
}

WORD Setup(WORD port, const PortRecord& c) {
  PortRecord* rp = AcquireRecord(port);
  if (!rp) return SER_ERR_NO_RECORD;
  PortRecord& r = *rp;
  r.lastError = SER_OK;
  const bool wasOpen = (r.flags & PF_OPEN) != 0;
  // Checked before anything is copied, so a refused set-up leaves an open port's settings as they
  // were. A port that was closed needs no undoing either, as its record is neither mapped nor
  // marked open.
  if (const WORD error = Validate(c, r, wasOpen)) return r.lastError = error;
  CopyCallerFields(r, c);
  if (!wasOpen) {
    FirstOpenFields(r, c);
    if (const WORD error = TakeLine(r)) return r.lastError = error;
  }
  pc::InterruptGuard guard;
  DriverState& s = State();
  // Validate has already found this board type, so the result is not null.
  r.boardDescriptor = FarAddress(FindBoardType(r.boardType)->descriptor);
  r.rxStopMethod = kFlowModes[r.flowMode].rxStop;
  r.txGateMethod = kFlowModes[r.flowMode].txGate;
  EnableLine(r.line);
  s.portMap[port] = &r;
  if (!Board(r).OpenHardware(r)) {
    // Saved because ClosePort overwrites lastError.
    const WORD error = r.lastError;
    if (!wasOpen) {
      // Marked open before the close: if ClosePort refuses, the record is still in use on its line
      // and must not be handed out again, and a later CLEANUP can find it. A port that was open
      // before this call is not closed.
      r.flags |= PF_OPEN;
      ClosePort(r, true);
      r.lastError = error;
    }
    return error;
  }
  FinishOpen(r, wasOpen);
  return SER_OK;
}

}  // namespace

PortRecord* FindPort(WORD port) {
  if (port > kMaxPort) return nullptr;
  PortRecord* r = State().portMap[port];
  // A map entry alone is not enough: Setup maps the record before the hardware has started, and
  // PF_OPEN follows only on success.
  return r && (r->flags & PF_OPEN) ? r : nullptr;
}

PortRecord* AcquireRecord(WORD port) {
  if (PortRecord* open = FindPort(port)) return open;
  for (PortRecord& r : State().data.records) {
    // Taking a record does not reserve it. Until PF_OPEN is set, the next call for a port that is
    // not open gets the same record and resets it again.
    if (!(r.flags & PF_OPEN)) {
      ResetRecord(r, port);
      return &r;
    }
  }
  return nullptr;
}

WORD PortError(WORD) { return SER_ERR_CLOSED; }

}  // namespace portdrv

using namespace portdrv;

WORD SER_RS232_SETUP(WORD port, const PortRecord* record) {
  pc::CpuLock cpu;
  if (port > kMaxPort || !record) return SER_ERR_NO_REPORT;
  return Setup(port, *record);
}

WORD SER_RS232_CLEANUP(WORD port) {
  pc::CpuLock cpu;
  PortRecord* r = FindPort(port);
  if (!r) return PortError(port);
  return ClosePort(*r, false);
}

WORD SER_RS232_GETPORT(WORD port, PortRecord* buffer) {
  pc::CpuLock cpu;
  if (port > kMaxPort || !buffer) return SER_ERR_NO_REPORT;
  // For a closed port the caller receives a freshly reset record.
  PortRecord* r = AcquireRecord(port);
  if (!r) return SER_ERR_NO_REPORT;
  if (r->flags & PF_OPEN) QuietRefresh(*r);
  pc::InterruptGuard guard;
  std::memcpy(buffer, r, sizeof(PortRecord));
  return SER_OK;
}

WORD SER_RS232_GETSTATUS(WORD port, WORD* status) {
  pc::CpuLock cpu;
  WORD word = 0;
  const WORD result = WithOpenPort(port, [&](PortRecord& r) {
    // WithOpenPort has set lastError to 0, so a board operation that fails must store its code
    // there, or the caller would read success. The same holds for the register and line calls
    // below.
    return RefreshStatus(r, word) ? SER_OK : r.lastError;
  });
  // Written on failure too; a closed port yields 0.
  if (status) *status = word;
  return result;
}

WORD SER_RS232_GETREGISTER(WORD port, WORD reg, WORD* value) {
  pc::CpuLock cpu;
  BYTE byte = 0;
  const WORD result = WithOpenPort(port, [&](PortRecord& r) {
    return Board(r).ReadRegister(r, reg, byte) ? SER_OK : r.lastError;
  });
  if (value) *value = byte;
  return result;
}

WORD SER_RS232_PUTREGISTER(WORD port, WORD reg, WORD value) {
  pc::CpuLock cpu;
  return WithOpenPort(port, [&](PortRecord& r) {
    return Board(r).WriteRegister(r, reg, LOBYTE(value)) ? SER_OK : r.lastError;
  });
}

namespace {

template <bool (BoardOperations::*Op)(PortRecord&)>
WORD LineControl(WORD port) {
  pc::CpuLock cpu;
  return WithOpenPort(port, [](PortRecord& r) {
    BoardOperations& board = Board(r);
    return (board.*Op)(r) ? SER_OK : r.lastError;
  });
}

}  // namespace

WORD SER_RS232_DTR_OFF(WORD port) { return LineControl<&BoardOperations::DtrOff>(port); }
WORD SER_RS232_DTR_ON(WORD port) { return LineControl<&BoardOperations::DtrOn>(port); }
WORD SER_RS232_RTS_OFF(WORD port) { return LineControl<&BoardOperations::RtsOff>(port); }
WORD SER_RS232_RTS_ON(WORD port) { return LineControl<&BoardOperations::RtsOn>(port); }

WORD SER_RS232_BLOCK(WORD port, WORD rxTicks, WORD txTicks) {
  pc::CpuLock cpu;
  return WithOpenPort(port, [&](PortRecord& r) {
    pc::InterruptGuard guard;
    // The two halves of each timeout lie apart in the record: 300 ticks (0x012C) are stored as
    // 0x2C low and 0x01 high. Interrupts are off so that no handler sees half of a new value.
    r.rxTimeoutLow = LOBYTE(rxTicks);
    r.rxTimeoutHigh = HIBYTE(rxTicks);
    r.txTimeoutLow = LOBYTE(txTicks);
    r.txTimeoutHigh = HIBYTE(txTicks);
    return SER_OK;
  });
}

WORD SER_RS232_SET_INTFUNC(WORD port, CallbackCell* cell, WORD mask) {
  pc::CpuLock cpu;
  return WithOpenPort(port, [&](PortRecord& r) {
    DriverState& s = State();
    const WORD events = cell ? static_cast<WORD>(mask & PF_EVENTS) : 0;
    pc::InterruptGuard guard;
    // The new mask replaces the old events rather than adding to them. A null cell or a mask
    // without event bits removes the handler.
    r.flags = static_cast<WORD>((r.flags & (PF_STATE | PF_RESERVED)) | events);
    if (events == 0) {
      r.callbackCell = 0;
      s.cells[RecordIndex(r)] = nullptr;
    } else {
      // Each installation takes a new token, skipping 0 on wrap-around because 0 in callbackCell
      // means none.
      if (++s.nextCellToken == 0) ++s.nextCellToken;
      r.callbackCell = s.nextCellToken;
      // Only the pointer is kept, so the cell must outlive its installation.
      s.cells[RecordIndex(r)] = cell;
    }
    return SER_OK;
  });
}

WORD SER_RS232_SETBAUDDIV(WORD boardType, WORD index, WORD divisor) {
  pc::CpuLock cpu;
  const BoardType* type = FindBoardType(boardType);
  // Works by board type, so no port need be open; an unknown type and a refused divisor give the
  // same error.
  if (!type || !type->operations->SetDivisor(index, divisor)) return SER_ERR_NO_REPORT;
  return SER_OK;
}

WORD SER_RS232_MAXPORT() { return kMaxPort; }

WORD SER_RS232_MISC_FUNC(WORD port, WORD function, DWORD value) {
  pc::CpuLock cpu;
  return WithOpenPort(port, [&](PortRecord& r) -> WORD {
    const WORD v = LOWORD(value);
    PortStatistics& st = Statistics(r);
    pc::InterruptGuard guard;
    switch (function) {
      case MISC_RX_EVENT_CHAR: st.rxEventChar = LOBYTE(v); return SER_OK;
      case MISC_TX_EVENT_CHAR: st.txEventChar = LOBYTE(v); return SER_OK;
      case MISC_RX_LOW_THRESHOLD: st.rxLowThreshold = v; return SER_OK;
      case MISC_RX_HIGH_THRESHOLD: st.rxHighThreshold = v; return SER_OK;
      case MISC_TX_LOW_THRESHOLD: st.txLowThreshold = v; return SER_OK;
      case MISC_TX_HIGH_THRESHOLD: st.txHighThreshold = v; return SER_OK;
      default: break;
    }
    // Functions 12-17 have returned above, so what remains up to 18 is a watch, with the low word
    // of value as its countdown.
    if (function > kMaxMiscFunction) return r.lastError = SER_ERR_FUNCTION;
    return r.lastError = AddLineWatch(r, function, v);
  });
}

DWORD SER_RS232_GET_SDATA() {
  pc::CpuLock cpu;
  return FarAddress(&State().data);
}

int portdrv::WEP(int) {
  for (WORD port = 0; port <= kMaxPort; ++port) {
    PortRecord copy{};
    // GETPORT succeeds for closed ports as well, so the flag in the copy decides.
    if (SER_RS232_GETPORT(port, &copy) == SER_OK && (copy.flags & PF_OPEN)) {
      // The handler goes first, so that closing raises no event in the caller's code. A refused
      // close is passed over and the loop goes on.
      SER_RS232_SET_INTFUNC(port, nullptr, 0);
      SER_RS232_CLEANUP(port);
    }
  }
  return 1;
}
