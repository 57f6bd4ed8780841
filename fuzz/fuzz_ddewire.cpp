// The packets DDE instances post to each other, fed arbitrary bytes as
// another program might post them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/dde/ddewire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto p = dde::wire::Decode(std::span<const std::uint8_t>(data, size));
  if (!p) return 0;
  // What decodes encodes to the same bytes.
  const std::string again = dde::wire::Encode(*p);
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
  return 0;
}
