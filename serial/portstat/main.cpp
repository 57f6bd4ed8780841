// linechk [/C] [/M] [/B] [/S]: the port-status program on the machine that
// MD_MACHINE describes (an ISA 80486 with COM1 and COM2 without it).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pc/machinefile.h"
#include "serial/portstat/linechk.h"

int main(int argc, char** argv) {
  pc::MachineDescription description;
  if (const char* path = std::getenv("MD_MACHINE"); path && *path) {
    pc::DescriptionError error;
    if (!pc::LoadMachineDescription(path, description, error)) {
      std::fprintf(stderr, "linechk: %s, line %d: %s\n", path, error.line, error.message.c_str());
      return 2;
    }
  } else {
    description.uarts = {{pc::UartType::k16550A, 0x3F8, 4}, {pc::UartType::k16450, 0x2F8, 3}};
  }
  pc::Machine machine;
  pc::BuildMachine(machine, description);
  portstat::TerminalDisplay display(STDIN_FILENO, STDOUT_FILENO);
  return portstat::RunLinechk(std::vector<std::string>(argv + 1, argv + argc), display);
}
