#include "tools/mdpack/blockcheck.h"

#include "platform/kernel/lebytes.h"

namespace {

// One 13-bit code stands for at most this many bytes.
constexpr std::uint64_t kMaxBytesPerCode = 101;

}  // namespace

std::optional<DWORD> MdpackUnpackedSize(std::span<const BYTE> in) {
  const bool current = in.size() >= 16 && in[0] == 0xA8 && in[1] == 0x4D && in[2] == 0x44 && in[3] == 0x02;
  const bool older = in.size() > 8 && in[0] == 0xA8 && in[1] == 0x4D && in[2] == 0x50 && in[3] == 0xA8;
  if (!current && !older) return static_cast<DWORD>(in.size());
  const std::uint64_t codeBits = current ? (in.size() - 16) / 4 * 32 : (in.size() - 8) / 2 * 16;
  const std::uint64_t most = (codeBits / 13 + 1) * kMaxBytesPerCode;
  const DWORD length = kernel::GetLe32(in, 4);
  if (length > most || length > kMdpackMaxUnpacked) return std::nullopt;
  return length;
}
