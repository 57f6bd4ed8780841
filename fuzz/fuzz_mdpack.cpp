// mdpack's check of a block before it unpacks: a length the check
// believes is the destination's size, and the block then unpacks into it
// without reaching past it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "notebook/model/compress.h"
#include "tools/mdpack/blockcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 22)) return 0;
  const std::vector<BYTE> in(data, data + size);  // its own allocation, so overreads show
  const std::optional<DWORD> length = MdpackUnpackedSize(in);
  if (!length || *length > (1u << 24)) return 0;
  std::vector<BYTE> out(std::max<DWORD>(*length, 1));
  DWORD outLen = 0;
  PacketDecompress(&outLen, out.data(), *length, in.data(), static_cast<DWORD>(in.size()), 0);
  if (outLen > *length) __builtin_trap();
  return 0;
}
