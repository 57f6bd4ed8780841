// A simulated PC with a manual clock, and a device whose interrupt line a
// test drives through a port.
#pragma once

#include <gtest/gtest.h>

#include "platform/kernel/clock.h"
#include "platform/pc/pc.h"

namespace pctest {

class LineDevice final : public pc::Device {
 public:
  BYTE In(WORD) override { return level ? 1 : 0; }
  void Out(WORD, BYTE value) override { level = value != 0; }
  bool InterruptLine() const override { return level; }
  bool level = false;
};

class PcTest : public ::testing::Test {
 protected:
  // Moves the clock on by ms and lets the machine catch up.
  void Run(std::uint64_t ms) {
    clock.Advance(ms);
    pc::Poll();
  }
  // A line device at port on irq.
  void AddLine(WORD port, int irq) {
    machine.AddDevice(std::make_unique<LineDevice>(), port, 1, irq);
  }

  kernel::ManualClock clock{0, 0};
  kernel::ScopedClock scoped{clock};
  pc::Machine machine;
};

}  // namespace pctest
