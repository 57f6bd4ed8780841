// Loading, the port table, set-up validation, the register programming of
// the UART board types and what close gives back.
#include <dlfcn.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "platform/kernel/module.h"
#include "tests/serial/driver/driver_fixture.h"

namespace drvtest {
namespace {

using namespace portdrv;

// Asks the dynamic loader which file holds one of the driver's functions and answers that file's
// folder, so the test finds the library wherever it was built.
std::string LibraryFolder() {
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&SER_RS232_MAXPORT), &info);
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

TEST(PortDrvLibrary, LoadsByNameWithItsExportsByNameAndOrdinal) {
  // Set before LoadLibrary, which is given a bare name and needs the folder to search.
  setenv("MD_LIBPATH", LibraryFolder().c_str(), 1);
  HINSTANCE lib = LoadLibrary("PORTDRV");
  // LoadLibrary reports failure through values below HINSTANCE_ERROR, so a check for null would
  // miss most errors.
  ASSERT_GE(reinterpret_cast<std::uintptr_t>(lib), HINSTANCE_ERROR) << kernel::LastLoadError();
  struct Entry {
    WORD ordinal;
    const char* name;
    FARPROC proc;
  };
  // The ordinals are the library's published numbers, so they are spelt out.
  const Entry entries[] = {
      {1, "WEP", kernel::ExportProc(&portdrv::WEP)},
      {2, "SER_RS232_BLOCK", kernel::ExportProc(&SER_RS232_BLOCK)},
      {3, "SER_RS232_CLEANUP", kernel::ExportProc(&SER_RS232_CLEANUP)},
      {4, "SER_RS232_DTR_OFF", kernel::ExportProc(&SER_RS232_DTR_OFF)},
      {5, "SER_RS232_DTR_ON", kernel::ExportProc(&SER_RS232_DTR_ON)},
      {6, "SER_RS232_FLUSH", kernel::ExportProc(&SER_RS232_FLUSH)},
      {7, "SER_RS232_GETBYTE", kernel::ExportProc(&SER_RS232_GETBYTE)},
      {8, "SER_RS232_GETPACKET", kernel::ExportProc(&SER_RS232_GETPACKET)},
      {9, "SER_RS232_GETPORT", kernel::ExportProc(&SER_RS232_GETPORT)},
      {10, "SER_RS232_GETREGISTER", kernel::ExportProc(&SER_RS232_GETREGISTER)},
      {11, "SER_RS232_GETSTATUS", kernel::ExportProc(&SER_RS232_GETSTATUS)},
      {12, "SER_RS232_MAXPORT", kernel::ExportProc(&SER_RS232_MAXPORT)},
      {13, "SER_RS232_PUTBYTE", kernel::ExportProc(&SER_RS232_PUTBYTE)},
      {14, "SER_RS232_PUTPACKET", kernel::ExportProc(&SER_RS232_PUTPACKET)},
      {15, "SER_RS232_PUTREGISTER", kernel::ExportProc(&SER_RS232_PUTREGISTER)},
      {16, "SER_RS232_RTS_OFF", kernel::ExportProc(&SER_RS232_RTS_OFF)},
      {17, "SER_RS232_RTS_ON", kernel::ExportProc(&SER_RS232_RTS_ON)},
      {18, "SER_RS232_SETBAUDDIV", kernel::ExportProc(&SER_RS232_SETBAUDDIV)},
      {19, "SER_RS232_SET_INTFUNC", kernel::ExportProc(&SER_RS232_SET_INTFUNC)},
      {20, "SER_RS232_SETUP", kernel::ExportProc(&SER_RS232_SETUP)},
      {21, "SER_RS232_VIEWPACKET", kernel::ExportProc(&SER_RS232_VIEWPACKET)},
      {22, "SER_RS232_MISC_FUNC", kernel::ExportProc(&SER_RS232_MISC_FUNC)},
      {23, "SER_RS232_GET_SDATA", kernel::ExportProc(&SER_RS232_GET_SDATA)},
  };
  // An equal address shows more than that the name exists: the loaded library and the copy linked
  // into the test are one and the same, sharing their data.
  for (const Entry& e : entries) {
    // The same code as the linked copy: one driver, one port table.
    EXPECT_EQ(GetProcAddress(lib, e.name), e.proc) << e.name;
    // A lookup by ordinal passes the number itself in place of the name pointer.
    EXPECT_EQ(GetProcAddress(lib, reinterpret_cast<LPCSTR>(std::uintptr_t{e.ordinal})), e.proc) << e.name;
  }
  // The name is in lower case on purpose: the lookup ignores case.
  auto maxPort = reinterpret_cast<MaxPortFn>(GetProcAddress(lib, "ser_rs232_maxport"));
  ASSERT_NE(maxPort, nullptr);
  // The highest port number, not the count: ports run from 0 to 31.
  EXPECT_EQ(maxPort(), 31);
  EXPECT_TRUE(FreeLibrary(lib));
}

class PortTable : public DriverTest {};

// A free record keeps what its last use left, apart from the fields that
// taking it resets; a record never used holds the starting contents.
TEST_F(PortTable, AClosedPortReportsAFreeRecord) {
  machine.AddUart(kCom1, 4, pc::UartType::k16550A);
  // Each of these fields gets a value that differs from what the checks below expect, so a field
  // that is not reset shows.
  ASSERT_EQ(Open(0, kCom1, 4, [](PortRecord& r) {
              r.lowWater = 3, r.highWater = 9, r.xonSent = 0x01, r.boardWord = 0xFFFF;
              r.rxTimeoutLow = 7, r.txTimeoutHigh = 1, r.options = OPT_PASS_ON;
            }),
            0);
  const BYTE b = 1;
  ASSERT_EQ(SER_RS232_PUTBYTE(0, &b), 0);
  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  // Port 5 was never opened here. It is shown the free record that port 0 has just given up, which
  // is why the speed of 11 is still in it.
  const PortRecord r = Get(5);
  EXPECT_EQ(r.flags, 0);
  EXPECT_EQ(r.port, 5);
  // A port is linked to itself until told otherwise.
  EXPECT_EQ(r.linkedPort, 5);
  EXPECT_EQ(r.lowWater, 0);
  EXPECT_EQ(r.highWater, 1);
  EXPECT_EQ(r.xonSent, 0x11);
  EXPECT_EQ(r.boardWord, 0);
  // Both fields are unsigned, so a sum of 0 means that both are 0.
  EXPECT_EQ(r.rxTimeoutLow + r.txTimeoutHigh, 0);
  EXPECT_EQ(r.options, 0);
  EXPECT_EQ(r.sent, 0u);
  EXPECT_EQ(r.callbackCell, 0u);
  EXPECT_EQ(r.speed, 11);  // kept from the last use
  EXPECT_EQ(r.lastError, SER_ERR_CLOSED);
  // The addresses the record carries reach the driver's own blocks.
  const BYTE* self = pc::FarPointer(r.self, sizeof(PortRecord));
  ASSERT_NE(self, nullptr);
  // Reading the port number through the record's own far address shows that self really leads to
  // this record and not to a copy.
  EXPECT_EQ(reinterpret_cast<const PortRecord*>(self)->port, 5);
  EXPECT_NE(pc::FarPointer(r.statistics, sizeof(PortStatistics)), nullptr);
  EXPECT_NE(r.rxRing, r.txRing);
  EXPECT_EQ(SER_RS232_MAXPORT(), 31);
}

TEST_F(PortTable, ARecordNeverUsedHoldsTheStartingContents) {
  // Takes record 31, the last of the pool, straight from the driver's data. GETPORT would not do,
  // since taking a record resets some of its fields.
  const DWORD far = SER_RS232_GET_SDATA() + offsetof(DriverData, records) + 31 * sizeof(PortRecord);
  const BYTE* p = pc::FarPointer(far, sizeof(PortRecord));
  ASSERT_NE(p, nullptr);
  PortRecord r{};
  std::memcpy(&r, p, sizeof r);
  EXPECT_EQ(r.base, 0x3F8);
  EXPECT_EQ(r.line, 4);
  EXPECT_EQ(r.speed, 7);
  EXPECT_EQ(r.dataBits, 3);
  EXPECT_EQ(r.flowMode, 4);
  EXPECT_EQ(r.highWater, 1);
  EXPECT_EQ(r.rxCapacity, 1024);
  EXPECT_EQ(r.txCapacity, 256);
  EXPECT_EQ(r.xonRecognised, 0x11);
  EXPECT_EQ(r.xoffRecognised, 0x13);
  EXPECT_EQ(r.xonSent, 0x11);
  EXPECT_EQ(r.xoffSent, 0x13);
  EXPECT_EQ(r.flags, 0);
  EXPECT_EQ(r.lastError, 0);
  EXPECT_NE(r.rxClock, 0);
}

TEST_F(PortTable, PortNumbersAbove31HaveNoRecord) {
  PortRecord r = Template(0, kCom1, 4);
  // 32 is the first number above SER_RS232_MAXPORT's 31.
  EXPECT_EQ(SER_RS232_GETPORT(32, &r), SER_ERR_NO_REPORT);
  EXPECT_EQ(SER_RS232_SETUP(32, &r), SER_ERR_NO_REPORT);
  EXPECT_NE(SER_RS232_CLEANUP(40), 0);
}

// Operations on a port that is not open never answer success, not even
// for a record that was never used (whose last-error field is 0).
TEST_F(PortTable, OperationsOnAClosedPortFailAndChangeNothing) {
  machine.AddUart(kCom1, 4, pc::UartType::k16550A);
  BYTE byte = 0x55;
  WORD word = 0x1234;
  CallbackCell cell{};
  // The free record that a closed port would report holds another code.
  PortRecord bad = Template(9, kCom1, 4);
  // 22 is the first speed index outside the table. The refused set-up leaves SER_ERR_SPEED in the
  // record, so a call that merely answered lastError would not give SER_ERR_CLOSED.
  bad.speed = 22;
  ASSERT_EQ(SER_RS232_SETUP(9, &bad), SER_ERR_SPEED);
  // Taken after the refused set-up, so the comparison below covers only what the operations do.
  const PortRecord before = Get(9);
  const struct {
    const char* name;
    std::function<WORD()> call;
  } ops[] = {
      {"CLEANUP", [] { return SER_RS232_CLEANUP(9); }},
      {"BLOCK", [] { return SER_RS232_BLOCK(9, 1, 1); }},
      {"DTR_OFF", [] { return SER_RS232_DTR_OFF(9); }},
      {"DTR_ON", [] { return SER_RS232_DTR_ON(9); }},
      {"RTS_OFF", [] { return SER_RS232_RTS_OFF(9); }},
      {"RTS_ON", [] { return SER_RS232_RTS_ON(9); }},
      {"FLUSH", [] { return SER_RS232_FLUSH(9, 2); }},
      {"GETBYTE", [&] { return SER_RS232_GETBYTE(9, &byte); }},
      {"GETPACKET", [&] { return SER_RS232_GETPACKET(9, 1, &byte); }},
      {"GETPACKET 0", [&] { return SER_RS232_GETPACKET(9, 0, &byte); }},
      {"VIEWPACKET", [&] { return SER_RS232_VIEWPACKET(9, 1, &byte); }},
      {"PUTBYTE", [&] { return SER_RS232_PUTBYTE(9, &byte); }},
      {"PUTPACKET", [&] { return SER_RS232_PUTPACKET(9, 1, &byte); }},
      {"GETREGISTER", [&] { return SER_RS232_GETREGISTER(9, 3, &word); }},
      {"PUTREGISTER", [] { return SER_RS232_PUTREGISTER(9, 3, 0); }},
      {"GETSTATUS", [&] { return SER_RS232_GETSTATUS(9, &word); }},
      {"SET_INTFUNC", [&] { return SER_RS232_SET_INTFUNC(9, &cell, 0x0020); }},
      {"MISC_FUNC", [] { return SER_RS232_MISC_FUNC(9, MISC_DELAY, 5); }},
  };
  // A count of 0 is among the calls: the open check must come before the shortcut for an empty
  // packet.
  for (const auto& op : ops) EXPECT_EQ(op.call(), SER_ERR_CLOSED) << op.name;
  EXPECT_EQ(word, 0);  // GETREGISTER and GETSTATUS write their word even so
  const PortRecord after = Get(9);
  // Compares every byte, lastError included: a call on a closed port may not even record its own
  // failure.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(Reg(kCom1, 3), 0x03);  // the UART was not touched
}

struct ValidationCase {
  const char* name;
  std::function<void(PortRecord&)> change;
  WORD code;
};

// Each case starts from a valid template and changes only what it names, so any refusal comes from
// that change.
class SetupValidation : public DriverTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(SetupValidation, RefusesWithTheFirstFailingCode) {
  machine.AddUart(kCom1, 4, pc::UartType::k16550A);
  const ValidationCase& c = GetParam();
  // Mask and vector are noted first, since a refused set-up must not have taken the line even for
  // a moment that leaves a trace.
  const BYTE maskBefore = static_cast<BYTE>(pc::inp(pc::kMasterMask));
  const pc::InterruptHandler vectorBefore = pc::_dos_getvect(0x0C);
  PortRecord r = Template(2, kCom1, 4);
  c.change(r);
  EXPECT_EQ(SER_RS232_SETUP(2, &r), c.code);
  const PortRecord after = Get(2);
  // The cases with code 0 sit on the limits and must really open the port, not just pass the
  // checks.
  EXPECT_EQ((after.flags & PF_OPEN) != 0, c.code == 0);
  if (c.code != 0) {
    EXPECT_EQ(after.lastError, c.code);
    EXPECT_EQ(pc::inp(pc::kMasterMask), maskBefore);
    EXPECT_EQ(pc::_dos_getvect(0x0C), vectorBefore);
    // The line control still holds the value from before, so validation ended before any register
    // was programmed.
    EXPECT_EQ(Reg(kCom1, 3), 0x03);
  }
}

// With a high mark of 1, valid for any receive ring that is not empty, the water marks cannot be
// the reason for a refusal and the layout alone decides.
void BigBuffer(PortRecord& r, WORD offset, WORD rx, WORD tx) {
  r.rxOffset = offset;
  r.rxCapacity = rx;
  r.txCapacity = tx;
  r.highWater = 1;
}

// Most early cases break the field they name and also the one checked next, so the code answered
// proves the order: speed, parity, data bits, stop bits, break, flow mode, board type, linked
// port, line, buffer layout, water marks. For the shared buffer, 0x10 + 0xFFED = 0xFFFD is
// accepted and 0x10 + 0xFFEF = 0xFFFF is refused.
INSTANTIATE_TEST_SUITE_P(
    Codes, SetupValidation,
    ::testing::Values(
        ValidationCase{"speed", [](PortRecord& r) { r.speed = 22; }, SER_ERR_SPEED},
        ValidationCase{"speed before parity", [](PortRecord& r) { r.speed = 22, r.parity = 5; }, SER_ERR_SPEED},
        ValidationCase{"parity", [](PortRecord& r) { r.parity = 5, r.dataBits = 4; }, SER_ERR_PARITY},
        ValidationCase{"data bits", [](PortRecord& r) { r.dataBits = 4, r.stopBits = 2; }, SER_ERR_DATA_BITS},
        ValidationCase{"stop bits", [](PortRecord& r) { r.stopBits = 2, r.breakState = 2; }, SER_ERR_STOP_BITS},
        ValidationCase{"break", [](PortRecord& r) { r.breakState = 2, r.flowMode = 16; }, SER_ERR_BREAK},
        ValidationCase{"flow mode", [](PortRecord& r) { r.flowMode = 16, r.boardType = 5; }, SER_ERR_FLOW_MODE},
        ValidationCase{"board type", [](PortRecord& r) { r.boardType = 5, r.linkedPort = 32; }, SER_ERR_BOARD_TYPE},
        ValidationCase{"linked port", [](PortRecord& r) { r.linkedPort = 32, r.line = 16; }, SER_ERR_LINKED_PORT},
        ValidationCase{"line", [](PortRecord& r) { r.line = 16, r.rxCapacity = 0xFFF0; }, SER_ERR_LINE},
        ValidationCase{"layout before marks",
                       [](PortRecord& r) { BigBuffer(r, 0x10, 0xFFEF, 0), r.highWater = 0; },
                       SER_ERR_BUFFER_LAYOUT},
        ValidationCase{"layout at the limit", [](PortRecord& r) { BigBuffer(r, 0x10, 0xFFED, 0); }, 0},
        ValidationCase{"layout past the memory", [](PortRecord& r) { r.bufferSelector = 0x1237; },
                       SER_ERR_BUFFER_LAYOUT},
        ValidationCase{"separate ring above 0xFFFC",
                       [](PortRecord& r) {
                         // The receive ring of 16 bytes fits easily; only the separate transmit
                         // ring, one byte above 0xFFFC, is at fault.
                         r.options = OPT_SEPARATE_TX;
                         r.txBufferSelector = r.bufferSelector;
                         r.txBufferOffset = 0;
                         BigBuffer(r, 0, 16, 0xFFFD);
                       },
                       SER_ERR_BUFFER_LAYOUT},
        ValidationCase{"separate ring past its segment",
                       [](PortRecord& r) {
                         // The size of 0x100 is fine by itself, but 0xFF00 + 0x100 = 0x10000 no
                         // longer fits a 16-bit offset.
                         r.options = OPT_SEPARATE_TX;
                         r.txBufferSelector = r.bufferSelector;
                         r.txBufferOffset = 0xFF00;
                         BigBuffer(r, 0, 16, 0x100);
                       },
                       SER_ERR_BUFFER_LAYOUT},
        ValidationCase{"marks equal", [](PortRecord& r) { r.lowWater = 10, r.highWater = 10; },
                       SER_ERR_WATER_MARKS},
        ValidationCase{"mark above capacity", [](PortRecord& r) { r.highWater = 1025; }, SER_ERR_WATER_MARKS},
        ValidationCase{"mark at capacity", [](PortRecord& r) { r.highWater = 1024; }, 0},
        ValidationCase{"board type above 4", [](PortRecord& r) { r.boardType = 5; },
                       SER_ERR_BOARD_TYPE}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "speed before parity" becomes
      // speed_before_parity. Names must also stay distinct after this change.
      std::string n = info.param.name;
      // The cast matters: isalnum is undefined for negative values, which a plain char can hold.
      for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

class UartSetup : public DriverTest {};

TEST_F(UartSetup, ProgramsTheUartAndRestoresItAtClose) {
  machine.AddUart(kCom1, 4, pc::UartType::k16550A);
  // What another program left in the UART.
  pc::outp(kCom1 + 3, 0x80);
  // With DLAB set, these two writes load the divisor 0x0030. The line control written next has
  // DLAB clear, so the last write to base + 1 reaches the interrupt enable register and not the
  // divisor's high byte.
  pc::outp(kCom1 + 0, 0x30);
  pc::outp(kCom1 + 1, 0x00);
  pc::outp(kCom1 + 3, 0x1A);
  pc::outp(kCom1 + 4, 0x01);
  pc::outp(kCom1 + 1, 0x00);
  ASSERT_EQ(Open(0, kCom1, 4, [](PortRecord& r) {
              r.speed = 8;  // 19200
              r.parity = 2;
              r.stopBits = 1;
              r.dataBits = 2;
            }),
            0);
  // 7 data bits, 2 stop bits and even parity: 0x02 + 0x04 + 0x18 = 0x1E.
  EXPECT_EQ(Reg(kCom1, 3), 0x02 | 0x04 | 0x18);
  // 115200 / 19200 = 6.
  EXPECT_EQ(Divisor(kCom1), 6);
  // DTR, RTS and OUT2; on a PC, OUT2 connects the UART's interrupt to its line.
  EXPECT_EQ(Reg(kCom1, 4), 0x0B);
  EXPECT_EQ(Reg(kCom1, 1), 0x0D);
  EXPECT_EQ(Reg(kCom1, 2) & 0xC0, 0xC0);  // FIFO on
  const PortRecord r = Get(0);
  EXPECT_EQ(r.flags & PF_OPEN, PF_OPEN);
  EXPECT_EQ(r.uartType, UART_16550A);
  // The settings found are kept in the record, where the close takes them from. They must be read
  // before anything is programmed.
  EXPECT_EQ(r.savedDivisorLow, 0x30);
  EXPECT_EQ(r.savedLcr, 0x1A);
  EXPECT_EQ(r.savedMcr, 0x01);
  const BYTE* desc = pc::FarPointer(r.boardDescriptor, 0x70);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(desc) + 0x50), "GENERIC     1.01");

  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  // All values are those left by the other program, not the power-on ones, so the close restores
  // what it found and not a default.
  EXPECT_EQ(Divisor(kCom1), 0x30);
  EXPECT_EQ(Reg(kCom1, 3), 0x1A);
  EXPECT_EQ(Reg(kCom1, 4) & 0x03, 0x01);  // DTR and RTS as found
  EXPECT_EQ(Reg(kCom1, 1), 0x00);
  const PortRecord closed = Get(0);
  EXPECT_EQ(closed.flags, 0);
  EXPECT_EQ(closed.lastError, SER_ERR_CLOSED);
}

TEST_F(UartSetup, DetectsEachUartType) {
  const struct {
    WORD base;
    pc::UartType type;
    BYTE expected;
  } cases[] = {
      {0x3F8, pc::UartType::k8250, UART_8250},
      {0x2F8, pc::UartType::k16450, UART_16450},
      {0x3E8, pc::UartType::k16550, UART_16550},
      {0x2E8, pc::UartType::k16550A, UART_16550A},
  };
  WORD port = 0;
  for (const auto& c : cases) {
    machine.AddUart(c.base, 4, c.type);
    ASSERT_EQ(Open(port, c.base, 4), 0);
    EXPECT_EQ(Get(port).uartType, c.expected) << std::hex << c.base;
    ++port;
  }
}

TEST_F(UartSetup, BoardWordPortSkipsTheProbeAndKeepsOut2Off) {
  machine.AddUart(kCom2, 3, pc::UartType::k8250);
  auto& enable = static_cast<RecordingDevice&>(
      machine.AddDevice(std::make_unique<RecordingDevice>(), 0x2E0, 1, -1));
  ASSERT_EQ(Open(1, kCom2, 3, [](PortRecord& r) { r.boardWord = 0x2E0; }), 0);
  ASSERT_EQ(enable.writes.size(), 1u);
  EXPECT_EQ(enable.writes[0].value, 0x80);
  // OUT2, 0x08, is missing here, unlike on a port without a board word.
  EXPECT_EQ(Reg(kCom2, 4), 0x03);
  // No scratch probe: the 8250 passes the FIFO test as a 16450.
  EXPECT_EQ(Get(1).uartType, UART_16450);
  // The port is still open, so this is a reconfiguration, and it too writes to the board's port.
  ASSERT_EQ(Open(1, kCom2, 3, [](PortRecord& r) { r.boardWord = 0x2E0; }), 0);
  EXPECT_EQ(enable.writes.size(), 2u);  // at every set-up
}

TEST_F(UartSetup, NoUartAtTheBaseFailsWith22AndUndoesTheLine) {
  machine.AddUart(kCom1, 4, pc::UartType::k16550A);
  auto& other = static_cast<RecordingDevice&>(
      machine.AddDevice(std::make_unique<RecordingDevice>(), kCom3, 8, -1));
  // A device that always answers 0x5A cannot read back the probe's 0xAA, so it is not taken for a
  // UART.
  other.answer = 0x5A;
  ASSERT_EQ(Open(0, kCom1, 4), 0);  // line 4 already taken by another port
  // Noted after port 0 has opened: the failed open of port 1 must leave the line enabled for port
  // 0.
  const BYTE mask = static_cast<BYTE>(pc::inp(pc::kMasterMask));
  EXPECT_EQ(Open(1, kCom3, 4), SER_ERR_NO_UART);
  const PortRecord r = Get(1);
  EXPECT_EQ(r.flags & PF_OPEN, 0);
  EXPECT_EQ(r.lastError, SER_ERR_NO_UART);
  // Only the probe touched the device: 0xAA, then its line control back.
  ASSERT_EQ(other.writes.size(), 2u);
  EXPECT_EQ(other.writes[0].value, 0xAA);
  EXPECT_EQ(other.writes[1].value, 0x5A);
  EXPECT_EQ(pc::inp(pc::kMasterMask), mask);
  // The failed port must be off the line's list again, or an interrupt would be serviced for a
  // record that is not open.
  EXPECT_EQ(Irq(0).firstPort, Get(0).self & 0xFFFF);  // port 0 alone on the line
  EXPECT_EQ(Get(0).nextOnLine, 0);
}

TEST_F(UartSetup, ClosingWithLineOptionsLeavesDtrAndRtsLow) {
  machine.AddUart(kCom1, 4, pc::UartType::k16550A);
  // Both outputs are found high, so a plain restore would raise them again; the two options must
  // win over it.
  pc::outp(kCom1 + 4, 0x03);
  ASSERT_EQ(Open(0, kCom1, 4, [](PortRecord& r) { r.options = OPT_DTR_OFF_AT_CLOSE | OPT_RTS_OFF_AT_CLOSE; }), 0);
  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  EXPECT_EQ(Reg(kCom1, 4) & 0x03, 0);
  // The first close left both outputs low, and this open saves that state. Its close gives it back
  // without any option set.
  ASSERT_EQ(Open(0, kCom1, 4), 0);
  ASSERT_EQ(SER_RS232_DTR_OFF(0), 0);
  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  EXPECT_EQ(Reg(kCom1, 4) & 0x03, 0);  // as found at that open
}

TEST_F(UartSetup, ReconfigurationKeepsRingsAndFirstOpenFields) {
  machine.AddUart(kCom1, 4, pc::UartType::k16550A);
  machine.AttachLoopback(kCom1);
  ASSERT_EQ(Open(0, kCom1, 4, [](PortRecord& r) { r.options = OPT_PASS_ON; }), 0);
  const BYTE data[] = {1, 2, 3};
  ASSERT_EQ(SER_RS232_PUTPACKET(0, 3, data), 0);
  // Three bytes must be waiting in the ring before the second set-up, which could otherwise not
  // lose them.
  ASSERT_TRUE(RunUntil([&] { return Get(0).rxCount == 3; }));
  // On an open port Open reconfigures. Speed, flow mode and XON character are taken over, while
  // options count only at the first open, so the 0 given here is ignored.
  ASSERT_EQ(Open(0, kCom1, 4, [](PortRecord& r) {
              r.speed = 5;
              r.options = 0;
              r.flowMode = 7;
              r.xonRecognised = 0x21;
            }),
            0);
  const PortRecord r = Get(0);
  EXPECT_EQ(r.rxCount, 3);
  EXPECT_EQ(r.options, OPT_PASS_ON);
  EXPECT_EQ(r.xonRecognised, 0x21);
  EXPECT_EQ(r.rxStopMethod, FLOW_XONXOFF);
  // Speed 5 is 2400 bit/s: 115200 / 2400 = 48 = 0x30.
  EXPECT_EQ(Divisor(kCom1), 0x30);
  BYTE got[3] = {};
  EXPECT_EQ(SER_RS232_GETPACKET(0, 3, got), 0);
  EXPECT_EQ(got[2], 3);
}

TEST_F(UartSetup, ReconfigurationMustKeepBoardLineBaseAndBuffer) {
  machine.AddUart(kCom1, 4, pc::UartType::k16550A);
  machine.AddUart(kCom2, 3, pc::UartType::k16550A);
  machine.AttachLoopback(kCom1);
  ASSERT_EQ(Open(0, kCom1, 4), 0);
  const struct {
    std::function<void(PortRecord&)> change;
    WORD code;
  } cases[] = {
      {[](PortRecord& r) { r.boardType = 1; }, SER_ERR_BOARD_TYPE_CHANGED},
      {[](PortRecord& r) { r.line = 3, r.base = kCom2; }, SER_ERR_LINE_CHANGED},
      {[](PortRecord& r) { r.base = kCom2; }, SER_ERR_BASE_CHANGED},
      {[](PortRecord& r) { r.rxCapacity = 512; }, SER_ERR_BUFFER_CHANGED},
      {[](PortRecord& r) { r.rxOffset += 2; }, SER_ERR_BUFFER_CHANGED},
      {[](PortRecord& r) { r.speed = 30; }, SER_ERR_SPEED},
  };
  for (const auto& c : cases) {
    // Each refusal must leave the port open, or the next case would be a fresh open and could
    // succeed.
    EXPECT_EQ(Open(0, kCom1, 4, c.change), c.code);
    EXPECT_EQ(Get(0).lastError, c.code);
  }
  // Still running as before.
  const BYTE b = 0x42;
  ASSERT_EQ(SER_RS232_PUTBYTE(0, &b), 0);
  ASSERT_TRUE(RunUntil([&] { return Get(0).rxCount == 1; }));
  // Still the divisor of 115200 bit/s, so no refused set-up reached the UART.
  EXPECT_EQ(Divisor(kCom1), 1);
}

TEST_F(UartSetup, SetBaudDivChangesOneBoardTypesTable) {
  machine.AddUart(kCom1, 4, pc::UartType::k16550A);
  // Speed indexes end at 21 and board types at 4, so 22 here and 5 below are the first values
  // outside.
  EXPECT_EQ(SER_RS232_SETBAUDDIV(0, 22, 1), SER_ERR_NO_REPORT);
  EXPECT_EQ(SER_RS232_SETBAUDDIV(5, 12, 1), SER_ERR_NO_REPORT);
  EXPECT_EQ(SER_RS232_SETBAUDDIV(2, 12, 1), SER_ERR_NO_REPORT);  // a smart type keeps no divisors
  ASSERT_EQ(SER_RS232_SETBAUDDIV(0, 12, 0x0004), 0);
  ASSERT_EQ(Open(0, kCom1, 4, [](PortRecord& r) { r.speed = 12; }), 0);
  EXPECT_EQ(Divisor(kCom1), 4);
  // Reads the hub type's own table in the driver's data: the change to the generic table must not
  // show there.
  const BYTE* hub = pc::FarPointer(SER_RS232_GET_SDATA() + offsetof(DriverData, hub), sizeof(UartDescriptor));
  ASSERT_NE(hub, nullptr);
  const WORD hubDivisor = reinterpret_cast<const UartDescriptor*>(hub)->tables.divisors[12];
  EXPECT_EQ(hubDivisor, 0x000C);
  // The table belongs to the driver and not to the port, so neither a close nor WEP is relied on
  // to reset it; later tests need the old divisor.
  ASSERT_EQ(SER_RS232_SETBAUDDIV(0, 12, 0x000C), 0);
}

TEST_F(UartSetup, WepClosesEveryOpenPort) {
  machine.AddUart(kCom1, 4, pc::UartType::k16550A);
  machine.AddUart(kCom2, 3, pc::UartType::k16550A);
  const BYTE mask = static_cast<BYTE>(pc::inp(pc::kMasterMask));
  CallbackCell cell{[](WORD, BYTE d, PortRecord*) -> WORD { return d; }};
  ASSERT_EQ(Open(3, kCom1, 4), 0);
  ASSERT_EQ(Open(17, kCom2, 3), 0);
  ASSERT_EQ(SER_RS232_SET_INTFUNC(17, &cell, PF_EV_RXCHAR), 0);
  // Must close both ports while the local cell still exists, since port 17 holds its address. The
  // WEP in TearDown then finds nothing open.
  EXPECT_EQ(portdrv::WEP(0), 1);
  EXPECT_EQ(Get(3).flags, 0);
  EXPECT_EQ(Get(17).flags, 0);
  // The two ports were on different lines, so both mask bits must be back.
  EXPECT_EQ(pc::inp(pc::kMasterMask), mask);
}

}  // namespace
}  // namespace drvtest
