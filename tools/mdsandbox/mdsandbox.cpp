// mdsandbox hold PATH: keeps a file (a path of the system, "C:\X.DLL", or
// of this machine) in use until the program is stopped, as a running
// program keeps its own file. Prints "holding <file>" once it holds it.
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "platform/kernel/inuse.h"
#include "platform/kernel/winpath.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "hold") != 0) {
    std::fprintf(stderr, "usage: mdsandbox hold PATH\n");
    return 2;
  }
  const auto host = kernel::ResolvePath(argv[2]);
  if (!host) {
    std::fprintf(stderr, "mdsandbox: %s names no file here\n", argv[2]);
    return 1;
  }
  const kernel::FileHold hold(*host);
  if (!hold.held()) {
    std::fprintf(stderr, "mdsandbox: cannot hold %s\n", host->c_str());
    return 1;
  }
  std::printf("holding %s\n", host->c_str());
  if (std::fflush(stdout) != 0) return 1;
  // Until a signal that ends the program: SIGTERM and SIGINT end it
  // through sigwait, so the hold is released by its destructor.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) return 1;
  int sig = 0;
  return sigwait(&stop, &sig) == 0 ? 0 : 1;
}
