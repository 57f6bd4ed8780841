// A machine described in a text file, so that a program started by hand
// gets the PC it is to run on. One statement a line; '#' starts a comment;
// words are separated by blanks; keywords and hex digits in any case.
//
//   bus isa | mca                      the system bus (default isa)
//   cpu 8088 | 8086 | 80286 | 80386 | 80486   the processor (default 80486)
//   uart TYPE ADDRESS LINE             TYPE 8250, 16450, 16550 or 16550A;
//                                      ADDRESS 0x hex; LINE 0-15
//   display ADDRESS [COUNT]            a display adapter register block,
//                                      COUNT ports (1-16, default 8)
//
// bus and cpu at most once each; port ranges may not overlap.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/windef.h"
#include "platform/pc/pc.h"

namespace pc {

struct MachineDescription {
  struct Uart {
    UartType type;
    WORD base;
    int line;
  };
  struct Display {
    WORD base;
    WORD count;
  };
  Bus bus = Bus::kIsa;
  Processor processor = Processor::k80486;
  std::vector<Uart> uarts;
  std::vector<Display> displays;
};

struct DescriptionError {
  int line = 0;  // from 1
  std::string message;
};

// Parses text; false with error filled (out then undefined) on the first
// bad line. Texts above 64 KB are refused.
bool ParseMachineDescription(std::string_view text, MachineDescription& out, DescriptionError& error);
// Reads and parses a file (error line 0 when it cannot be read).
bool LoadMachineDescription(const std::string& path, MachineDescription& out, DescriptionError& error);
// Puts the described bus, processor and devices into machine.
void BuildMachine(Machine& machine, const MachineDescription& description);

}  // namespace pc
