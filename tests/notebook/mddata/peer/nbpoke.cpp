// nbpoke CLASS MESSAGE WPARAM [post]
// nbpoke CLASS names NAME...
//
// Another program of the session: sends (or posts) one integer message to
// the window of the class and prints the answer; or, once it finds the
// window, prints the number the session registers for each name, a line
// each. Exit codes: 0 done, 1 the post was refused, 2 no such window,
// 3 usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/module.h"
#include "platform/user/user.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[2], "names") == 0) {
    static_cast<void>(kernel::RegisterProgram("NBPOKE"));
    if (FindWindow(argv[1], nullptr) == nullptr) return 2;
    for (int i = 3; i < argc; ++i) std::printf("%u\n", RegisterWindowMessage(argv[i]));
    return 0;
  }
  if (argc < 4 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "post") != 0)) {
    std::fprintf(stderr, "usage: nbpoke CLASS MESSAGE WPARAM [post]\n");
    return 3;
  }
  static_cast<void>(kernel::RegisterProgram("NBPOKE"));
  const HWND target = FindWindow(argv[1], nullptr);
  if (target == nullptr) return 2;
  const auto msg = static_cast<UINT>(std::strtoul(argv[2], nullptr, 0));
  const auto wParam = static_cast<WPARAM>(std::strtoul(argv[3], nullptr, 0));
  if (argc == 5) return PostMessage(target, msg, wParam, 0) ? 0 : 1;
  std::printf("%ld\n", static_cast<long>(SendMessage(target, msg, wParam, 0)));
  return 0;
}
