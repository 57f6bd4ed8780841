/*
 * Moves bytes between the application's packets and the port rings, and between those rings and
 * the board code. Boards call in through Services(): CharReceived stores a byte in the collecting
 * record's ring, NextTransmitChar takes one out, and the status functions turn modem and line
 * changes into holds, counters and events. GetPacket and PutPacket work the rings from the other
 * end and poll the board while they wait. Both sides share the ring counts, so a ring and its
 * count change together under an InterruptGuard. PF_TX_HELD means the peer has stopped this port,
 * PF_RX_STOPPED that this port has stopped the peer.
 */
#include "serial/driver/xfer_impl.h"

#include "platform/pc/pc.h"
#include "serial/driver/drvdata_impl.h"
#include "serial/driver/irq_impl.h"
#include "serial/driver/ring_impl.h"
#include "serial/driver/uart_impl.h"

namespace portdrv {

namespace {

constexpr BYTE MSR_CTS = 0x10;
constexpr BYTE MSR_DSR = 0x20;
constexpr BYTE LSR_OVERRUN = 0x02;
constexpr BYTE LSR_PARITY = 0x04;
constexpr BYTE LSR_FRAMING = 0x08;
constexpr BYTE LSR_BREAK = 0x10;
// In record mode one received character takes four ring bytes: the character, line status, modem
// status and the low byte of r.port.
constexpr WORD kRecordModeBytes = 4;

bool Enabled(const PortRecord& r, WORD flag) { return (r.flags & flag) != 0; }

DWORD Ticks(BYTE high, BYTE low) { return DWORD{high} * 256 + low; }

RingBuffer& RxRing(const PortRecord& r) { return RingAt(r.rxRing); }
RingBuffer& TxRing(const PortRecord& r) { return RingAt(r.txRing); }

void Hold(PortRecord& r) {
  r.flags |= PF_TX_HELD;
  Board(r).StopTransmitter(r);
}

void Release(PortRecord& r) {
  r.flags &= static_cast<WORD>(~PF_TX_HELD);
  Board(r).StartTransmitter(r);
}

// Moves the peer on again after a receive stop; counted=false for the
// resume of a receive flush, which the statistics do not count.
void ResumePeer(PortRecord& r, bool counted) {
  PortStatistics& st = Statistics(r);
  switch (r.rxStopMethod) {
    case FLOW_RTS:
      Board(r).RtsOn(r);
      if (counted) ++st.rtsResumes;
      break;
    case FLOW_DTR:
      Board(r).DtrOn(r);
      if (counted) ++st.dtrResumes;
      break;
    case FLOW_XONXOFF:
      Board(r).SendNow(r, r.xonSent);
      if (counted) ++st.xonSent;
      break;
    default:
      break;
  }
}

// Stops the peer once the collecting ring has reached the high-water mark
// (checked after the character is stored, so the peer is stopped by the
// character that reaches the mark, before any is lost).
void StopPeerIfFull(PortRecord& r, const PortRecord& collector) {
  // One stop lasts until GetPacket or Flush clears the flag, so characters that still trickle in
  // do not each send another XOFF.
  if (r.flags & PF_RX_STOPPED) return;
  switch (r.rxStopMethod) {
    case FLOW_RTS:
      if (collector.rxCount < collector.highWater) return;
      r.flags |= PF_RX_STOPPED;
      Board(r).RtsOff(r);
      break;
    case FLOW_DTR:
      if (collector.rxCount < collector.highWater) return;
      r.flags |= PF_RX_STOPPED;
      Board(r).DtrOff(r);
      break;
    case FLOW_XONXOFF:
      if (r.rxCount < r.highWater) return;
      r.flags |= PF_RX_STOPPED;
      ++Statistics(r).xoffSent;
      Board(r).SendNow(r, r.xoffSent);
      break;
    default:
      break;
  }
}

// XON/XOFF from the peer; true when the character was one of them.
bool PeerFlowCharacter(PortRecord& r, BYTE c) {
  if (r.txGateMethod != FLOW_XONXOFF) return false;
  PortStatistics& st = Statistics(r);
  // XOFF is compared first and wins if both characters are set alike. A repeated XOFF is counted
  // again but does not call Hold twice.
  if (c == r.xoffRecognised) {
    ++st.xoffReceived;
    if (!(r.flags & PF_TX_HELD)) Hold(r);
    return true;
  }
  if (c == r.xonRecognised) {
    ++st.xonReceived;
    if (r.flags & PF_TX_HELD) Release(r);
    return true;
  }
  return false;
}

// Adds one character to the collector's ring and count, or answers false with the count unchanged.
// The status bytes and port number come from r, the port that received it.
bool Store(PortRecord& r, PortRecord& collector, BYTE c) {
  pc::InterruptGuard guard;
  RingBuffer& ring = RxRing(collector);
  if (collector.options & OPT_RECORD_MODE) {
    // A record goes in whole or not at all: with a capacity of 1024 a count of 1020 still fits,
    // 1021 does not.
    if (collector.rxCapacity < kRecordModeBytes ||
        collector.rxCapacity - kRecordModeBytes < collector.rxCount)
      return false;
    const BYTE entry[kRecordModeBytes] = {c, r.lineStatus, r.modemStatus, LOBYTE(r.port)};
    if (!RingWrite(ring, kRecordModeBytes, entry)) return false;
    collector.rxCount = static_cast<WORD>(collector.rxCount + kRecordModeBytes);
    return true;
  }
  if (!RingPut(ring, c)) return false;
  ++collector.rxCount;
  return true;
}

// Takes n bytes with the count, delivery total and event 6 in one step.
bool TryRead(PortRecord& r, WORD n, BYTE* buffer) {
  pc::InterruptGuard guard;
  if (!RingRead(RxRing(r), n, buffer)) return false;
  const int count = r.rxCount;
  const int threshold = Statistics(r).rxLowThreshold;
  // Fires only when this read crosses the threshold: with 10 bytes held and a threshold of 8,
  // taking 3 leaves 7 and raises it; the next read starts below and does not.
  if (Enabled(r, PF_EV_RXLOW) && count > threshold && threshold >= count - n)
    RaiseEvent(r, EV_RXLOW, 0, 0);
  r.rxCount = static_cast<WORD>(r.rxCount - n);
  r.delivered += n;
  return true;
}

bool TryWrite(PortRecord& r, WORD n, const BYTE* buffer) {
  pc::InterruptGuard guard;
  if (!RingWrite(TxRing(r), n, buffer)) return false;
  const int count = r.txCount;
  const int threshold = Statistics(r).txHighThreshold;
  if (Enabled(r, PF_EV_TXHIGH) && count < threshold && threshold <= count + n)
    RaiseEvent(r, EV_TXHIGH, 0, 0);
  r.txCount = static_cast<WORD>(r.txCount + n);
  return true;
}

}  // namespace

void QuietRefresh(PortRecord& r) {
  const WORD error = r.lastError;
  WORD status = 0;
  RefreshStatus(r, status);
  r.lastError = error;
}

// The character events pass the character itself as fallback, so without a handler it goes through
// unchanged. The other events pass 0 and ignore the answer.
WORD RaiseEvent(PortRecord& record, WORD code, BYTE datum, WORD fallback) {
  const CallbackCell* cell = State().cells[RecordIndex(record)];
  if (!cell || !cell->handler) return fallback;
  return cell->handler(code, datum, &record);
}

const DriverServices& Services() {
  static constexpr DriverServices services = {&ModemStatusChanged, &NextTransmitChar,
                                              &CharReceived,       &LineStatusChanged,
                                              &AddBoardTimer,      &RemoveBoardTimer};
  return services;
}

void ModemStatusChanged(PortRecord& r, BYTE value) {
  pc::InterruptGuard guard;
  if (Enabled(r, PF_EV_MODEM)) RaiseEvent(r, EV_MODEM, value, 0);
  const BYTE gate = r.txGateMethod == FLOW_CTS ? MSR_CTS : r.txGateMethod == FLOW_DSR ? MSR_DSR : 0;
  if (gate) {
    if (value & gate) {
      // Counts only a rise of the line: under CTS gating, old 0x00 and new 0x10 count one release,
      // old 0x10 and new 0x30 none. This needs the old status, so modemStatus is stored last.
      if (!(r.modemStatus & gate)) {
        PortStatistics& st = Statistics(r);
        ++(gate == MSR_CTS ? st.ctsReleases : st.dsrReleases);
      }
      Release(r);
    } else {
      Hold(r);
    }
  }
  r.modemStatus = value;
}

int NextTransmitChar(PortRecord& r) {
  // The gate line is read afresh first, so a CTS or DSR that has dropped unnoticed holds the
  // transmitter before another byte leaves.
  if (r.txGateMethod == FLOW_CTS || r.txGateMethod == FLOW_DSR) {
    BYTE msr = 0;
    if (Board(r).ReadRegister(r, REG_MSR, msr) && msr != r.modemStatus) ModemStatusChanged(r, msr);
  }
  if (r.txGateMethod != FLOW_NONE && (r.flags & PF_TX_HELD)) return kNoCharacter;
  // When the handler drops a character the next one is tried, so kNoCharacter is not returned
  // while sendable bytes remain.
  for (;;) {
    int c = kNoCharacter;
    {
      pc::InterruptGuard guard;
      c = RingGet(TxRing(r));
      if (c == kNoCharacter) return kNoCharacter;
      --r.txCount;
    }
    const BYTE ch = static_cast<BYTE>(c);
    if (Enabled(r, PF_EV_TXLOW) && r.txCount == Statistics(r).txLowThreshold)
      RaiseEvent(r, EV_TXLOW, ch, 0);
    if (Enabled(r, PF_EV_TXCHAR)) {
      const WORD result = RaiseEvent(r, EV_TXCHAR, ch, ch);
      if (result == kDropCharacter) {
        ++r.txDiscarded;
        continue;
      }
      c = LOBYTE(result);
    }
    ++r.sent;
    return c;
  }
}

WORD ReceiveRoom(const PortRecord& collector) {
  // Without this test a count above the capacity would wrap to a huge WORD below. With 10 bytes
  // free the answer is 10, or 2 in record mode.
  if (collector.rxCount >= collector.rxCapacity) return 0;
  const WORD room = static_cast<WORD>(collector.rxCapacity - collector.rxCount);
  return collector.options & OPT_RECORD_MODE ? static_cast<WORD>(room / kRecordModeBytes) : room;
}

bool CharReceived(PortRecord& r, BYTE c) {
  if (PeerFlowCharacter(r, c)) return false;
  PortRecord& collector = LinkedRecord(r);
  bool stored = false;
  // Compared before the EV_RXCHAR handler can replace the character, so the match is on what came
  // over the line.
  if (Enabled(r, PF_EV_RXFLAG) && c == Statistics(r).rxEventChar) RaiseEvent(r, EV_RXFLAG, c, 0);
  WORD result = c;
  if (Enabled(r, PF_EV_RXCHAR)) result = RaiseEvent(r, EV_RXCHAR, c, c);
  if (result == kDropCharacter) {
    ++r.rxLost;
  } else {
    const BYTE ch = LOBYTE(result);
    stored = Store(r, collector, ch);
    if (!stored) ++r.rxLost;
    if (Enabled(r, PF_EV_RXHIGH) && collector.rxCount == Statistics(r).rxHighThreshold)
      RaiseEvent(r, EV_RXHIGH, ch, 0);
  }
  StopPeerIfFull(r, collector);
  return stored;
}

void LineStatusChanged(PortRecord& r, BYTE value) {
  pc::InterruptGuard guard;
  r.lineStatus = value;
  PortStatistics& st = Statistics(r);
  if (value & LSR_OVERRUN) ++st.overruns;
  if (value & LSR_PARITY) ++st.parityErrors;
  if (value & LSR_FRAMING) ++st.framingErrors;
  if (value & LSR_BREAK) ++st.breaks;
  if (Enabled(r, PF_EV_LINE)) RaiseEvent(r, EV_LINE, value, 0);
}

bool RefreshStatus(PortRecord& r, WORD& status) {
  BYTE lsr = 0;
  BYTE msr = 0;
  if (!Board(r).ReadRegister(r, REG_LSR, lsr)) return false;
  // Reading the UART's line status clears its error bits, so the value has to be processed here or
  // its errors would go uncounted.
  if (lsr != r.lineStatus) LineStatusChanged(r, lsr);
  if (!Board(r).ReadRegister(r, REG_MSR, msr)) return false;
  if (msr != r.modemStatus) ModemStatusChanged(r, msr);
  pc::InterruptGuard guard;
  // Bits 0, 5 and 6 report the rings instead of the UART: 0x01 when received bytes are waiting,
  // 0x60 when the transmit ring has room. With 3 bytes waiting and a full transmit ring, only 0x01
  // is added. The line byte becomes the high half of status.
  BYTE line = static_cast<BYTE>(r.lineStatus & ~0x61);
  if (r.rxCount != 0) line |= 0x01;
  if (r.txCount < r.txCapacity) line |= 0x60;
  status = MAKEWORD(r.modemStatus, line);
  return true;
}

WORD GetPacket(PortRecord& r, WORD n, BYTE* buffer) {
  r.lastError = SER_OK;
  BoardOperations& board = Board(r);
  if (!board.ReceivePoll(r)) return r.lastError;
  if (!TryRead(r, n, buffer)) {
    TimeoutClock& clock = ClockAt(r.rxClock);
    ClockStart(clock, Ticks(r.rxTimeoutHigh, r.rxTimeoutLow));
    for (;;) {
      if (ClockExpired(clock)) return r.lastError = SER_ERR_RX_TIMEOUT;
      if (TryRead(r, n, buffer)) break;
      if (!board.ReceivePoll(r)) return r.lastError;
      pc::Idle();
    }
  }
  bool resume = false;
  {
    pc::InterruptGuard guard;
    // The peer resumes only once the count is down to the low-water mark, not after the first byte
    // read, which would make it stop and start constantly.
    if (r.rxCount <= r.lowWater && (r.flags & PF_RX_STOPPED)) {
      r.flags &= static_cast<WORD>(~PF_RX_STOPPED);
      resume = true;
    }
  }
  if (resume) ResumePeer(r, true);
  QuietRefresh(r);
  return SER_OK;
}

WORD PutPacket(PortRecord& r, WORD n, const BYTE* buffer) {
  r.lastError = SER_OK;
  BoardOperations& board = Board(r);
  if (!TryWrite(r, n, buffer)) {
    TimeoutClock& clock = ClockAt(r.txClock);
    ClockStart(clock, Ticks(r.txTimeoutHigh, r.txTimeoutLow));
    for (;;) {
      if (ClockExpired(clock)) {
        r.txDiscarded += n;
        r.lastError = SER_ERR_TX_TIMEOUT;
        break;
      }
      if (TryWrite(r, n, buffer)) {
        r.lastError = SER_OK;
        break;
      }
      if (!board.TransmitPoll(r)) break;
      pc::Idle();
    }
    if (r.lastError != SER_OK) {
      // This last poll gives queued bytes another chance to move but may overwrite lastError, so
      // the first error is kept for the caller.
      const WORD error = r.lastError;
      board.TransmitPoll(r);
      return r.lastError = error;
    }
  }
  // Refreshed before the flag is tested: a CTS drop found here sets PF_TX_HELD under CTS gating
  // and keeps the transmitter from being started.
  QuietRefresh(r);
  if (!(r.flags & PF_TX_HELD)) board.StartTransmitter(r);
  if (!board.TransmitPoll(r)) return r.lastError;
  return SER_OK;
}

// Copies n bytes without taking them. It neither polls the board nor waits, so too few bytes in
// the ring give the timeout error at once.
WORD ViewPacket(PortRecord& r, WORD n, BYTE* buffer) {
  r.lastError = SER_OK;
  pc::InterruptGuard guard;
  if (!RingPeek(RxRing(r), n, buffer)) r.lastError = SER_ERR_RX_TIMEOUT;
  return r.lastError;
}

// Selector 0 clears the receive side, 1 the transmit side and 2 both, since 2 is even and also has
// a bit in 0x03.
WORD Flush(PortRecord& r, WORD selector) {
  pc::InterruptGuard guard;
  r.lastError = SER_OK;
  if (selector % 2 == 0) {
    r.rxLost += r.rxCount;
    r.rxCount = 0;
    RingClear(RxRing(r));
    if (r.flags & PF_RX_STOPPED) {
      r.flags &= static_cast<WORD>(~PF_RX_STOPPED);
      ResumePeer(r, false);
    }
  }
  if (selector & 0x03) {
    r.txDiscarded += r.txCount;
    r.txCount = 0;
    RingClear(TxRing(r));
    // A held transmitter was already stopped by Hold.
    if (!(r.flags & PF_TX_HELD)) Board(r).StopTransmitter(r);
  }
  Board(r).BoardFlush(r, selector);
  r.lastError = SER_OK;
  return SER_OK;
}

}  // namespace portdrv
