// The machine-description parser: any text gives a description or an error
// naming a line, and a description it accepts builds a machine.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pc/machinefile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  pc::MachineDescription d;
  pc::DescriptionError e;
  if (pc::ParseMachineDescription(text, d, e)) {
    pc::Machine machine;
    pc::BuildMachine(machine, d);
  } else if (e.message.empty()) {
    __builtin_trap();
  }
  return 0;
}
