// LINECHK: which serial ports the PC has, the interrupt line of each, the
// bus and the processor, shown on a text screen. It runs on the simulated
// PC that is installed (pc::Machine) and draws through a Display.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/windef.h"
#include "platform/textscreen/textscreen.h"

namespace portstat {

// Where the screens go and the keys come from.
class Display {
 public:
  virtual ~Display() = default;
  // Known before Start.
  virtual textscreen::DisplayKind Kind() const = 0;
  virtual bool Start() = 0;
  virtual void Show(const textscreen::Screen& screen) = 0;
  virtual textscreen::Key ReadKey() = 0;
  virtual void Stop() = 0;
  // The signal that ended the run (a kEnd key), 0 when none.
  virtual int EndSignal() const { return 0; }
};

// A Display on a real terminal.
class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(int in, int out);
  textscreen::DisplayKind Kind() const override;
  bool Start() override;
  void Show(const textscreen::Screen& screen) override;
  textscreen::Key ReadKey() override;
  void Stop() override;
  int EndSignal() const override { return signal_; }

 private:
  int in_, out_;
  std::unique_ptr<textscreen::Terminal> terminal_;
  int signal_ = 0;
};

// The run: args are the switches (/C /M /B /S, any case). Exit code 0
// after the screens, 1 when the display cannot start, 128 + the signal
// when one ended it.
int RunLinechk(const std::vector<std::string>& args, Display& display);

// ---- The probes, for the screens and the tests.
enum class BusSetting { kIsa = 0, kMicroChannel = 1, kDetect = 3 };
int DetectBus(BusSetting setting);  // 0 ISA, 1 Micro Channel
int ProcessorType();                // 0, 2, 3 or 5
const char* ProcessorName(int type);
struct PortEntry {
  WORD address;
  int irq;
};
PortEntry PortTableEntry(int bus, int port);  // port 1-8
// The IRQ identification of port 1-8: 0 no port, 1 not identified, else
// the line.
int IdentifyIrq(int bus, int port, int processor);
void QuietenPorts(int bus);
// Busy-waits ms on the BIOS tick.
void Delay(unsigned ms);

}  // namespace portstat
