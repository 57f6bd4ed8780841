// A program of the session that serves DDE for the tests (ddetest.h): it
// prints "ready" once it serves and ends when its queue reads WM_QUIT or
// the conversation's "quit" execute arrives... it simply runs until killed
// or its window system tells it to quit.
#include <cstdio>

#include "tests/platform/dde/ddetest.h"

int main() {
  ddetest::RunServer(
      [] {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      nullptr);
  return 0;
}
