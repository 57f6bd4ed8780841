/*
 * Drives 8250-family UARTs through their registers for three board types that differ in register
 * addressing, tables and the end of an interrupt. In and Out hide the addressing and the other
 * operations build on them. Opening checks that a UART answers, saves its registers, programs the
 * line and finds the chip type; closing writes the saved registers back. The interrupt pass
 * handles one cause after another, giving received bytes and status changes to the driver's
 * services and taking characters to send from them.
 */
#include "serial/driver/uart_impl.h"

#include "platform/pc/pc.h"
#include "serial/driver/drvdata_impl.h"

namespace portdrv {

namespace {

constexpr BYTE IER_RX = 0x01;
constexpr BYTE IER_TX = 0x02;
constexpr BYTE IER_OPEN = 0x0D;  // received data, line status, modem status
constexpr BYTE LCR_DLAB = 0x80;
constexpr BYTE MCR_DTR = 0x01;
constexpr BYTE MCR_RTS = 0x02;
constexpr BYTE LSR_DATA_READY = 0x01;
constexpr BYTE LSR_THR_EMPTY = 0x20;
constexpr BYTE IIR_NONE = 0x01;
constexpr WORD kBoardWordNoProbe = 0xFFFF;
constexpr WORD kHighestRegister = 7;
constexpr int kFifoBurst = 16;

// Divisors count down from the UART's 115200 base rate: 0x000C is 12 and gives 9600 bit/s, 0x0417
// is 1047 and gives about 110.
constexpr UartTables kUartTables = {
    {0x00, 0x08, 0x18, 0x28, 0x38},
    {0x00, 0x40},
    {0x00, 0x01, 0x02, 0x03},
    {0x00, 0x04},
    {0x0417, 0x0300, 0x0180, 0x00C0, 0x0060, 0x0030, 0x0018, 0x000C, 0x0006, 0x0003, 0x0002,
     0x0001, 0x000C, 0x000C, 0x000C, 0x000C, 0x000C, 0x000C, 0x000C, 0x000C, 0x000C, 0x000C},
};

// Operations 0-17 of the UART board types. Stateless: the tables live in
// the type's descriptor in the driver's data.
class UartBoard final : public BoardOperations {
 public:
  explicit UartBoard(WORD type) : type_(type) {}

  bool ServiceInterrupt(PortRecord& r, IrqRecord& irq) override;
  bool DtrOff(PortRecord& r) override { return Modify(r, REG_MCR, MCR_DTR, 0); }
  bool DtrOn(PortRecord& r) override { return Modify(r, REG_MCR, MCR_DTR, MCR_DTR); }
  bool ReadRegister(PortRecord& r, WORD reg, BYTE& value) override;
  bool ReceivePoll(PortRecord&) override { return true; }
  bool TransmitPoll(PortRecord&) override { return true; }
  bool WriteRegister(PortRecord& r, WORD reg, BYTE value) override;
  bool CloseHardware(PortRecord& r) override;
  bool RtsOff(PortRecord& r) override { return Modify(r, REG_MCR, MCR_RTS, 0); }
  bool RtsOn(PortRecord& r) override { return Modify(r, REG_MCR, MCR_RTS, MCR_RTS); }
  bool OpenHardware(PortRecord& r) override;
  bool StartTransmitter(PortRecord& r) override { return Modify(r, REG_IER, IER_TX, IER_TX); }
  bool StopTransmitter(PortRecord& r) override { return Modify(r, REG_IER, IER_TX, 0); }
  bool SendNow(PortRecord& r, BYTE character) override;
  bool SetDivisor(WORD index, WORD divisor) override;
  bool InterruptBegin(PortRecord&) override { return true; }
  bool InterruptEnd(PortRecord& r) override;
  bool BoardFlush(PortRecord&, WORD) override { return true; }

 private:
  UartTables& Tables() const;
  BYTE In(const PortRecord& r, unsigned reg) const;
  void Out(const PortRecord& r, unsigned reg, BYTE value) const;
  // Read-modify-write of the bits in mask, interrupts disabled.
  bool Modify(const PortRecord& r, unsigned reg, BYTE mask, BYTE bits) const;
  void SendFromRing(PortRecord& r) const;
  bool BoardWordIsPort(const PortRecord& r) const;
  void ProbeType(PortRecord& r) const;

  WORD type_;
};

// Each type has its own copy of the tables, so SetDivisor on one type leaves the others unchanged.
UartTables& UartBoard::Tables() const {
  DriverData& d = State().data;
  if (type_ == BOARD_HUB6) return d.hub.tables;
  if (type_ == BOARD_AST) return d.ast.tables;
  return d.generic.tables;
}

// Types 0 and 4 address register r at base + r; the hub board selects the
// channel's register through its select port first, a pair that must not
// be split (one select port serves every UART of the board).
BYTE UartBoard::In(const PortRecord& r, unsigned reg) const {
  if (type_ != BOARD_HUB6) return static_cast<BYTE>(pc::inp(r.base + reg));
  pc::InterruptGuard guard;
  // Each channel has eight registers in the select numbering: channel 2, register 5 is selected as
  // 21.
  pc::outp(r.base, static_cast<BYTE>(r.channel * 8 + reg));
  return static_cast<BYTE>(pc::inp(r.base + 1));
}

void UartBoard::Out(const PortRecord& r, unsigned reg, BYTE value) const {
  if (type_ != BOARD_HUB6) {
    pc::outp(r.base + reg, value);
    return;
  }
  pc::InterruptGuard guard;
  pc::outp(r.base, static_cast<BYTE>(r.channel * 8 + reg));
  pc::outp(r.base + 1, value);
}

bool UartBoard::Modify(const PortRecord& r, unsigned reg, BYTE mask, BYTE bits) const {
  // Interrupt code changes the same registers, for instance when SendFromRing turns the transmit
  // interrupt off; a change made between the read and the write would be lost.
  pc::InterruptGuard guard;
  const BYTE old = In(r, reg);
  const BYTE now = static_cast<BYTE>((old & ~mask) | bits);
  if (now != old) Out(r, reg, now);
  return true;
}

// Registers above 7 belong to other devices; they are refused rather than
// reached through base + register.
bool UartBoard::ReadRegister(PortRecord& r, WORD reg, BYTE& value) {
  if (reg > kHighestRegister) {
    r.lastError = SER_ERR_NOT_SUPPORTED;
    return false;
  }
  value = In(r, reg);
  return true;
}

bool UartBoard::WriteRegister(PortRecord& r, WORD reg, BYTE value) {
  if (reg > kHighestRegister) {
    r.lastError = SER_ERR_NOT_SUPPORTED;
    return false;
  }
  Out(r, reg, value);
  return true;
}

void UartBoard::SendFromRing(PortRecord& r) const {
  ++Statistics(r).txInterrupts;
  // Callers come here when the transmitter is empty, so a 16550A can take 16 characters without
  // another status check and other chips take one.
  const int burst = r.uartType == UART_16550A ? kFifoBurst : 1;
  for (int i = 0; i < burst; ++i) {
    const int c = Services().nextTransmitChar(r);
    if (c == kNoCharacter) {
      // With nothing left to send, the transmit interrupt is turned off; StartTransmitter turns it
      // on again.
      Modify(r, REG_IER, IER_TX, 0);
      return;
    }
    Out(r, REG_DATA, static_cast<BYTE>(c));
  }
}

bool UartBoard::ServiceInterrupt(PortRecord& r, IrqRecord& irq) {
  for (;;) {
    const BYTE iir = In(r, REG_IIR);
    if (iir & IIR_NONE) {
      // Toggling the enables makes the UART raise its line afresh for any
      // condition that arrived during the pass (the controller sees edges).
      const BYTE ier = In(r, REG_IER);
      Out(r, REG_IER, 0);
      Out(r, REG_IER, ier);
      return true;
    }
    irq.flags |= IRQ_CLAIMED | IRQ_WORK;
    PortStatistics& st = Statistics(r);
    // The mask drops the bit that marks a FIFO timeout, so 0x0C and 0x04 both count as received
    // data.
    switch (iir & 0x06) {
      case 0x00:
        ++st.modemInterrupts;
        // Reading the register also clears the cause; without the read the loop would meet it
        // again.
        Services().modemStatusChanged(r, In(r, REG_MSR));
        break;
      case 0x02:
        SendFromRing(r);
        break;
      case 0x04:
        ++st.rxInterrupts;
        // The cause promises at least one byte, so the first read needs no test. The loop then
        // empties the FIFO.
        do {
          Services().charReceived(r, In(r, REG_DATA));
        } while (In(r, REG_LSR) & LSR_DATA_READY);
        // Received data outranks an empty transmitter, so under steady input sending would wait;
        // it is served here in the same pass.
        if (r.txCount != 0 && (In(r, REG_LSR) & LSR_THR_EMPTY)) SendFromRing(r);
        break;
      default:
        ++st.lineInterrupts;
        Services().lineStatusChanged(r, In(r, REG_LSR));
        break;
    }
  }
}

bool UartBoard::BoardWordIsPort(const PortRecord& r) const {
  // A board word of 0 means no port, and for the generic type 0xFFFF does as well.
  if (r.boardWord == 0) return false;
  return type_ != BOARD_GENERIC || r.boardWord != kBoardWordNoProbe;
}

void UartBoard::ProbeType(PortRecord& r) const {
  // An 8250 may lack the scratch register, so a complement that does not read back identifies one.
  // The old value is restored either way.
  if (r.boardWord == 0) {
    const BYTE v = In(r, REG_SCR);
    const BYTE complement = static_cast<BYTE>(~v);
    Out(r, REG_SCR, complement);
    const BYTE back = In(r, REG_SCR);
    Out(r, REG_SCR, v);
    if (back != complement) {
      r.uartType = UART_8250;
      return;
    }
  }
  if (In(r, REG_IIR) & 0x30) {
    r.uartType = UART_8250;
    return;
  }
  // Writing this address reaches the FIFO control register. With the FIFO requested, both top bits
  // set mean a 16550A, one alone a 16550 whose FIFO is turned off again, and none a 16450.
  Out(r, REG_IIR, 0x01);
  const BYTE fifo = In(r, REG_IIR) & 0xC0;
  if (fifo == 0) {
    r.uartType = UART_16450;
  } else if (fifo == 0xC0) {
    r.uartType = UART_16550A;
    Out(r, REG_IIR, 0x81);  // FIFO on, receive trigger at 8 bytes
  } else {
    r.uartType = UART_16550;
    Out(r, REG_IIR, 0x00);
  }
}

bool UartBoard::OpenHardware(PortRecord& r) {
  // A port that is already open keeps its first saved values; saving again would record the
  // driver's own settings.
  if (!(r.flags & PF_OPEN)) {
    const BYTE lcr = In(r, REG_LCR);
    // The pattern leaves the divisor latch bit set if a UART is there, so the old value is written
    // back before the normal registers are used again.
    Out(r, REG_LCR, 0xAA);
    if (In(r, REG_LCR) != 0xAA) {
      Out(r, REG_LCR, lcr);
      r.lastError = SER_ERR_NO_UART;
      return false;
    }
    r.savedLcr = lcr;
    Out(r, REG_LCR, static_cast<BYTE>(lcr | LCR_DLAB));
    r.savedDivisorLow = In(r, REG_DATA);
    r.savedDivisorHigh = In(r, REG_IER);
    Out(r, REG_LCR, lcr);
    r.savedIer = In(r, REG_IER);
    r.savedMcr = In(r, REG_MCR);
    State().registersSaved[RecordIndex(r)] = true;
  }
  // Interrupts stay off for the rest of the set-up, so no handler touches the data register while
  // it addresses the divisor.
  pc::_disable();
  Out(r, REG_IER, 0);
  const UartTables& t = Tables();
  const BYTE lcr = static_cast<BYTE>(t.dataBits[r.dataBits] | t.stopBits[r.stopBits] |
                                     t.parity[r.parity] | t.breakBits[r.breakState]);
  // While the latch bit is set, the data and interrupt enable addresses hold the divisor's two
  // bytes. Clearing it below brings the normal registers back.
  Out(r, REG_LCR, static_cast<BYTE>(lcr | LCR_DLAB));
  const WORD divisor = t.divisors[r.speed];
  Out(r, REG_DATA, LOBYTE(divisor));
  Out(r, REG_IER, HIBYTE(divisor));
  Out(r, REG_LCR, lcr);
  if (BoardWordIsPort(r)) pc::outp(r.boardWord, 0x80);
  ProbeType(r);
  const bool plainOut2 = type_ == BOARD_AST || (type_ == BOARD_GENERIC && BoardWordIsPort(r));
  // 0x0B adds OUT2 to DTR and RTS; on PC serial ports OUT2 connects the UART's interrupt to the
  // bus.
  Out(r, REG_MCR, plainOut2 ? 0x03 : 0x0B);
  // Enabled last, once the line and FIFO are set. The transmit interrupt stays off until
  // StartTransmitter.
  Out(r, REG_IER, IER_OPEN);
  return true;
}

// Only what this open saved is written back: after an open that found no
// UART the saved fields are a previous port's.
bool UartBoard::CloseHardware(PortRecord& r) {
  bool& saved = State().registersSaved[RecordIndex(r)];
  if (!saved) return true;
  // Cleared at once, so a second close writes nothing.
  saved = false;
  Out(r, REG_LCR, static_cast<BYTE>(r.savedLcr | LCR_DLAB));
  Out(r, REG_DATA, r.savedDivisorLow);
  Out(r, REG_IER, r.savedDivisorHigh);
  Out(r, REG_LCR, r.savedLcr);
  BYTE mcr = r.savedMcr;
  if (r.options & OPT_DTR_OFF_AT_CLOSE) mcr &= static_cast<BYTE>(~MCR_DTR);
  if (r.options & OPT_RTS_OFF_AT_CLOSE) mcr &= static_cast<BYTE>(~MCR_RTS);
  // DTR and RTS come from the saved value and the options, while other bits now set are kept:
  // saved 0x03 with DTR dropped and 0x0B current gives 0x02 | 0x08 = 0x0A.
  Out(r, REG_MCR, static_cast<BYTE>(mcr | (In(r, REG_MCR) & 0xFC)));
  Out(r, REG_IER, r.savedIer);
  return true;
}

// Polls for an empty holding register with interrupts allowed between the
// polls (a character takes up to 90 ms at 110 bit/s), then writes the
// character with them disabled.
bool UartBoard::SendNow(PortRecord& r, BYTE character) {
  const unsigned flags = pc::SaveFlags();
  for (;;) {
    pc::_disable();
    // Leaves the loop with interrupts off, so no handler can fill the register between this test
    // and the write. The wait has no time limit.
    if (In(r, REG_LSR) & LSR_THR_EMPTY) break;
    pc::_enable();
    pc::Idle();
  }
  Out(r, REG_DATA, character);
  pc::RestoreFlags(flags);
  return true;
}

bool UartBoard::SetDivisor(WORD index, WORD divisor) {
  if (index > kMaxSpeedIndex) return false;
  // Changes the table only; a port uses the new divisor when it is next set up.
  Tables().divisors[index] = divisor;
  return true;
}

bool UartBoard::InterruptEnd(PortRecord& r) {
  // Only the AST type has something to do here, a write to its line's rearm port.
  if (type_ == BOARD_AST && r.line < kLines) pc::outp(State().data.ast.rearmPorts[r.line], 0xFF);
  return true;
}

UartBoard& GenericBoard() {
  static UartBoard board(BOARD_GENERIC);
  return board;
}
UartBoard& HubBoard() {
  static UartBoard board(BOARD_HUB6);
  return board;
}
UartBoard& AstBoard() {
  static UartBoard board(BOARD_AST);
  return board;
}

}  // namespace

void InitUartBoardTypes(DriverState& s) {
  DriverData& d = s.data;
  InitDescriptor(d.generic.head, BOARD_GENERIC, "GENERIC     1.01");
  InitDescriptor(d.hub.head, BOARD_HUB6, "ZELKO HUB6  1.00");
  InitDescriptor(d.ast.head, BOARD_AST, "AST         1.00");
  d.generic.tables = d.hub.tables = d.ast.tables = kUartTables;
  for (WORD line = 0; line < kLines; ++line)
    d.ast.rearmPorts[line] = line >= 3 && line <= 7 ? static_cast<WORD>(0x2F0 + line) : 0x2F2;
  s.boards[BOARD_GENERIC] = {&d.generic.head, &GenericBoard()};
  s.boards[BOARD_HUB6] = {&d.hub.head, &HubBoard()};
  s.boards[BOARD_AST] = {&d.ast.head, &AstBoard()};
}

}  // namespace portdrv
