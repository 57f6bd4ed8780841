/*
 * Recognises two block signatures and reads the little-endian length at offset 4, which both
 * layouts share.
 */
#include "tools/mdpack/blockcheck.h"

#include "notebook/model/compress.h"
#include "platform/kernel/lebytes.h"

std::optional<DWORD> MdpackUnpackedSize(std::span<const BYTE> in) {
  const bool current = in.size() >= 16 && in[0] == 0xA8 && in[1] == 0x4D && in[2] == 0x44 && in[3] == 0x02;
  const bool older = in.size() > 8 && in[0] == 0xA8 && in[1] == 0x4D && in[2] == 0x50 && in[3] == 0xA8;
  if (!current && !older) return static_cast<DWORD>(in.size());
  const DWORD length = kernel::GetLe32(in, 4);
  // A length equal to either bound still passes; with exactly 1 << 30, the second test does not
  // reject it.
  if (length > PacketMostUnpacked(in.data(), static_cast<DWORD>(in.size())) || length > kMdpackMaxUnpacked)
    return std::nullopt;
  return length;
}
