// nbdump on any file: it tells a value stream from a meeting-format file
// (or neither) and lists what it finds.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "tools/nbdump/dump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 22)) return 0;
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::ostringstream out, err;
  nbDump(bytes, out, err);
  return 0;
}
