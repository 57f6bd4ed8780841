// A simulated PC with a manual clock, caller memory for the driver's rings,
// a raw UART that plays the peer, and helpers to read what the driver
// keeps. Every test ends with WEP, so no port outlives its machine.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/pc/pc.h"
#include "serial/driver/drvdata_impl.h"
#include "serial/driver/portdrv.h"

namespace drvtest {

using portdrv::PortRecord;
using portdrv::PortStatistics;

inline constexpr WORD kCom1 = 0x3F8;
inline constexpr WORD kCom2 = 0x2F8;
inline constexpr WORD kCom3 = 0x3E8;
inline constexpr WORD kCom4 = 0x2E8;

// A device that records what is written to its ports and answers reads
// with a fixed value.
class RecordingDevice final : public pc::Device {
 public:
  BYTE In(WORD) override { return answer; }
  void Out(WORD port, BYTE value) override { writes.push_back({port, value}); }
  bool InterruptLine() const override { return level; }
  struct Write {
    WORD port;
    BYTE value;
  };
  std::vector<Write> writes;
  BYTE answer = 0xFF;
  bool level = false;
};

// A UART driven by the test itself through its registers (no interrupts).
class RawUart {
 public:
  explicit RawUart(WORD base) : base_(base) {}
  void Configure(WORD divisor, BYTE lcr = 0x03, bool fifo = true) const {
    pc::outp(base_ + 3, 0x80);
    pc::outp(base_ + 0, LOBYTE(divisor));
    pc::outp(base_ + 1, HIBYTE(divisor));
    pc::outp(base_ + 3, lcr);
    pc::outp(base_ + 2, fifo ? 0x07 : 0x00);
  }
  void SetOutputs(BYTE mcr) const { pc::outp(base_ + 4, mcr); }
  // Sends every byte, waiting for the transmitter as needed.
  void Send(const std::vector<BYTE>& bytes) const;
  // Collects what arrives until count bytes came or the line stays quiet
  // for quietMs of simulated time.
  std::vector<BYTE> Receive(std::size_t count, int quietMs = 50) const;
  WORD Base() const { return base_; }

 private:
  WORD base_;
};

// Reads register reg of the UART at base; DLAB-dependent registers are
// read as they stand.
inline BYTE Reg(WORD base, int reg) { return static_cast<BYTE>(pc::inp(base + reg)); }
WORD Divisor(WORD base);

class DriverTest : public ::testing::Test {
 protected:
  DriverTest();
  void TearDown() override;

  // The record that GETPORT gives for a closed port, made ready for a UART
  // at base on line: 115200 bit/s, 8N1, no flow control, rings of 1024
  // and 256 bytes at offset 0x100 of the test's memory.
  PortRecord Template(WORD port, WORD base, WORD line);
  WORD Open(WORD port, WORD base, WORD line, const std::function<void(PortRecord&)>& adjust = {});
  PortRecord Get(WORD port);
  PortStatistics Stats(WORD port);
  const portdrv::IrqRecord& Irq(WORD port);
  // Idles the machine until done() holds; false when it never did.
  bool RunUntil(const std::function<bool()>& done, int maxSteps = 20000);
  void RunMs(int ms);

  kernel::ManualClock clock{0, 0};
  kernel::ScopedClock scopedClock{clock};
  pc::Machine machine;
  std::vector<BYTE> memory = std::vector<BYTE>(0x10000);
  WORD selector = 0;
};

// A 16550A at COM1 (line 4), for port 0, on a null modem to a raw peer
// UART at COM2 (line 3) set to 115200 bit/s.
class PeerTest : public DriverTest {
 protected:
  PeerTest() {
    machine.AddUart(kCom1, 4, pc::UartType::k16550A);
    machine.AddUart(kCom2, 3, pc::UartType::k16550A);
    machine.AttachNullModem(kCom1, kCom2);
    peer.Configure(1);
  }

  RawUart peer{kCom2};
};

}  // namespace drvtest
