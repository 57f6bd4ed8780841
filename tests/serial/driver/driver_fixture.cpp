/*
 * Shared plumbing for the serial driver tests: raw UART access through port reads and writes, and
 * a fixture that opens driver ports on buffers in its own memory. Open builds on Template, which
 * starts from the driver's current record, and Stats and Irq follow far pointers found in the
 * record Get returns. Waiting goes through pc::Idle or pc::Poll, so a test advances the simulated
 * machine itself.
 */
#include "tests/serial/driver/driver_fixture.h"

namespace drvtest {

void RawUart::Send(const std::vector<BYTE>& bytes) const {
  for (BYTE b : bytes) {
    // Bit 0x20 of the line status means the transmitter can take a byte. After 10000 idle steps
    // the byte is written regardless, so a stuck transmitter cannot hang the test.
    for (int i = 0; i < 10000 && !(pc::inp(base_ + 5) & 0x20); ++i) pc::Idle();
    pc::outp(base_, b);
  }
}

std::vector<BYTE> RawUart::Receive(std::size_t count, int quietMs) const {
  std::vector<BYTE> got;
  const std::uint64_t quietNs = static_cast<std::uint64_t>(quietMs) * 1'000'000;
  std::uint64_t last = pc::Now();
  while (got.size() < count && pc::Now() - last < quietNs) {
    if (pc::inp(base_ + 5) & 0x01) {
      got.push_back(static_cast<BYTE>(pc::inp(base_)));
      // Each byte restarts the quiet period, so quietMs limits the gap between bytes, not the
      // whole transfer; a short result means the line fell silent.
      last = pc::Now();
    } else {
      pc::Idle();
    }
  }
  return got;
}

WORD Divisor(WORD base) {
  const int lcr = pc::inp(base + 3);
  // With bit 0x80 set, the first two ports hold the divisor instead of data and interrupt enable,
  // hence the restore below.
  pc::outp(base + 3, lcr | 0x80);
  const WORD divisor = MAKEWORD(static_cast<BYTE>(pc::inp(base)), static_cast<BYTE>(pc::inp(base + 1)));
  pc::outp(base + 3, lcr);
  return divisor;
}

DriverTest::DriverTest() { selector = pc::HostSelector(memory.data(), 0x10000); }

void DriverTest::TearDown() {
  EXPECT_EQ(portdrv::WEP(0), 1);
  for (WORD port = 0; port <= portdrv::kMaxPort; ++port) {
    PortRecord r{};
    SER_RS232_GETPORT(port, &r);
    EXPECT_EQ(r.flags & portdrv::PF_OPEN, 0) << "port " << port << " left open";
  }
}

PortRecord DriverTest::Template(WORD port, WORD base, WORD line) {
  PortRecord r{};
  EXPECT_EQ(SER_RS232_GETPORT(port, &r), 0);
  r.base = base;
  r.line = line;
  r.speed = 11;
  r.parity = 0;
  r.dataBits = 3;
  r.stopBits = 0;
  r.breakState = 0;
  r.flowMode = 4;
  r.lowWater = 0;
  r.highWater = 1;
  r.bufferSelector = selector;
  r.rxOffset = 0x100;
  r.rxCapacity = 1024;
  r.txCapacity = 256;
  r.boardType = 0;
  return r;
}

WORD DriverTest::Open(WORD port, WORD base, WORD line, const std::function<void(PortRecord&)>& adjust) {
  PortRecord r = Template(port, base, line);
  // Each port gets its own stretch of the memory.
  r.rxOffset = static_cast<WORD>(0x100 + port * 0x700);
  // Runs last so a test can override any default, including the ring offset: port 1 starts at
  // 0x800.
  if (adjust) adjust(r);
  return SER_RS232_SETUP(port, &r);
}

PortRecord DriverTest::Get(WORD port) {
  PortRecord r{};
  EXPECT_EQ(SER_RS232_GETPORT(port, &r), 0);
  return r;
}

PortStatistics DriverTest::Stats(WORD port) {
  const PortRecord r = Get(port);
  PortStatistics s{};
  const BYTE* p = pc::FarPointer(r.statistics, sizeof s);
  EXPECT_NE(p, nullptr);
  if (p) std::memcpy(&s, p, sizeof s);
  return s;
}

const portdrv::IrqRecord& DriverTest::Irq(WORD port) {
  const PortRecord r = Get(port);
  const BYTE* p = pc::FarPointer(r.irqRecord, sizeof(portdrv::IrqRecord));
  EXPECT_NE(p, nullptr);
  // Refers to the driver's live record, unlike the copy Stats returns.
  return *reinterpret_cast<const portdrv::IrqRecord*>(p);
}

bool DriverTest::RunUntil(const std::function<bool()>& done, int maxSteps) {
  for (int i = 0; i < maxSteps; ++i) {
    if (done()) return true;
    pc::Idle();
  }
  // Catches a condition met by the final idle step.
  return done();
}

void DriverTest::RunMs(int ms) {
  clock.Advance(static_cast<std::uint64_t>(ms));
  pc::Poll();
}

}  // namespace drvtest
