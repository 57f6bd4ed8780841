// The DDE server library's execute-string parser, fed arbitrary strings as
// a client might execute them, against a topic with the notebook's
// argument counts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "notebook/base/ddesrv.h"

namespace {

BOOL Handler(DDESRVTOPIC*, LPSTR, int, int, LPSTR*) { return TRUE; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static DDESRVTOPIC topic{};
  static DDESRVCOMMAND commands[] = {
      {&commands[1], &topic, "Connect", Handler, 0, 3},
      {&commands[2], &topic, "ShareStart", Handler, 1, 4},
      {&commands[3], &topic, "DisplayError", Handler, 1, 1},
      {&commands[4], &topic, "Print", Handler, 0, 0},
      {nullptr, &topic, "Many", Handler, 0, 500},
  };
  topic.pCommands = commands;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& c : ddesrv::ParseExecute(&topic, text)) {
    // No argument is longer than the string it came from.
    for (const auto& a : c.args) {
      if (a.size() > size) __builtin_trap();
    }
    if (c.args.size() > DDESRV_PARSE_ENTRIES - 2) __builtin_trap();
  }
  return 0;
}
