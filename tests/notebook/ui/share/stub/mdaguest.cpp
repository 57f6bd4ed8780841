// Stands in for the viewer program: writes its arguments, one a line, to
// the file MD_STUB_RECORD names, then registers (so that WinExec answers)
// and ends. With MD_STUB_FAIL set it ends before it registers.
#include <cstdlib>
#include <fstream>

#include "platform/kernel/module.h"

int main(int argc, char** argv) {
  if (const char* record = std::getenv("MD_STUB_RECORD")) {
    std::ofstream out(record);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
  }
  if (std::getenv("MD_STUB_FAIL") != nullptr) return 1;
  return kernel::RegisterProgram("MDAGUEST") != nullptr ? 0 : 2;
}
