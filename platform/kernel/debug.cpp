/*
 * Sends debug text to standard error and detects a tracer by reading this process's own status in
 * /proc.
 */
#include "platform/kernel/debug.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

void OutputDebugString(LPCSTR lpOutputString) {
  if (lpOutputString == nullptr) return;
  // One write, so that lines of several tasks do not interleave.
  const std::size_t n = std::strlen(lpOutputString);
  if (n != std::fwrite(lpOutputString, 1, n, stderr)) return;
  std::fflush(stderr);
}

namespace kernel {

bool DebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) != 0) continue;
    // The prefix is 10 characters long; a value of 0 after it means that no process traces this
    // one.
    const auto pid = line.find_first_not_of(" \t", 10);
    return pid != std::string::npos && line.compare(pid, 1, "0") != 0;
  }
  return false;
}

}  // namespace kernel
