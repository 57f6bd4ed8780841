// A simulated PC for the serial fuzz targets: two 16550A UARTs joined by a
// null modem, COM1 for the code under test (port 0) and COM2 for the
// fuzzer's scripted far end (port 1), both opened through the driver's
// exports with rings in memory of their own, on a manual clock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/pc/pc.h"
#include "serial/driver/portdrv.h"

class FuzzLine {
 public:
  static constexpr WORD kCom1 = 0x3F8;
  static constexpr WORD kCom2 = 0x2F8;
  static constexpr WORD kStride = 0x5000;

  // flowMode, parity and data bits for port 0 (port 1 matches them).
  FuzzLine(WORD flowMode, WORD parity, WORD dataBits, WORD rxCapacity) {
    machine_.AddUart(kCom1, 4, pc::UartType::k16550A);
    machine_.AddUart(kCom2, 3, pc::UartType::k16550A);
    machine_.AttachNullModem(kCom1, kCom2);
    selector_ = pc::HostSelector(memory_.data(), static_cast<DWORD>(memory_.size()));
    buffers_ = pc::HostSelector(contextBuffers_.data(), static_cast<DWORD>(contextBuffers_.size()));
    ok_ = Open(0, kCom1, flowMode, parity, dataBits, rxCapacity) && Open(1, kCom2, flowMode, parity, dataBits, 0x3000);
  }
  ~FuzzLine() { portdrv::WEP(0); }
  FuzzLine(const FuzzLine&) = delete;
  FuzzLine& operator=(const FuzzLine&) = delete;

  bool ok() const { return ok_; }
  // A far address of 0x800 bytes for a transfer context's buffer.
  DWORD ContextBuffer() const { return MAKELONG(0, buffers_); }
  // Bytes waiting in port's receive ring.
  static WORD Waiting(WORD port) {
    portdrv::PortRecord r{};
    return SER_RS232_GETPORT(port, &r) == 0 ? r.rxCount : 0;
  }
  // Takes and drops what reached the far end.
  static void DropFarInput() {
    BYTE sink[512];
    for (WORD n; (n = std::min<WORD>(Waiting(1), sizeof sink)) > 0;) {
      if (SER_RS232_GETPACKET(1, n, sink) != 0) return;
    }
  }

  kernel::ManualClock clock{1000};

 private:
  bool Open(WORD port, WORD base, WORD flowMode, WORD parity, WORD dataBits, WORD rxCapacity) {
    portdrv::PortRecord r{};
    if (SER_RS232_GETPORT(port, &r) != 0) return false;
    r.base = base;
    r.line = base == kCom1 ? 4 : 3;
    r.speed = 11;
    r.parity = parity;
    r.dataBits = dataBits;
    r.flowMode = flowMode;
    r.lowWater = 0;
    r.highWater = 1;
    r.bufferSelector = selector_;
    r.rxOffset = static_cast<WORD>(port * kStride);
    r.rxCapacity = rxCapacity;
    r.txCapacity = 0x1000;
    return SER_RS232_SETUP(port, &r) == 0;
  }

  kernel::ScopedClock scoped_{clock};
  pc::Machine machine_;
  std::vector<BYTE> memory_ = std::vector<BYTE>(0x10000);
  std::vector<BYTE> contextBuffers_ = std::vector<BYTE>(0x800);
  WORD selector_ = 0;
  WORD buffers_ = 0;
  bool ok_ = false;
};
