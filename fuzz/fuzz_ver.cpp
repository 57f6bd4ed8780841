// Files as VER meets them: PE files, ELF files and bare version blocks.
// The first byte picks how the rest is read; a block that is found must
// parse, write and query back without reading past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/ver/filever.h"
#include "platform/ver/verblock.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Queries(std::span<const BYTE> block) {
  for (const char* path : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904E4\\ProductName",
                           "\\StringFileInfo\\040904E4\\", "\\\\x"}) {
    if (const auto found = ver::Query16(block, path)) Check(found->offset + found->length <= block.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const BYTE> in(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      if (const auto block = ver::VersionBlockOf(in)) {
        Check(ver::Parse16(*block).has_value());
        Queries(*block);
      }
      break;
    case 1:
      Queries(in);
      if (const auto tree = ver::Parse16(in)) {
        if (const auto again = ver::Write16(*tree)) Check(ver::Parse16(*again).has_value());
      }
      break;
    default:
      if (const auto tree = ver::Parse32(in)) {
        if (const auto block = ver::Write16(*tree)) {
          Check(ver::Parse16(*block).has_value());
          Queries(*block);
        }
      }
      break;
  }
  return 0;
}
