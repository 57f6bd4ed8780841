// Packed blocks as they come from peers, meeting files and the sharing host:
// the first byte picks the destination size and the flags, the rest is the
// block. It is unpacked as it stands; then the same bytes are packed (whole,
// and as a chain of continued blocks into small destinations) and must
// unpack to themselves.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "notebook/model/compress.h"

namespace {

using Bytes = std::vector<BYTE>;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool LooksLikeBlock(const BYTE* p, std::size_t n) {
  static constexpr BYTE kCurrent[4] = {0xA8, 0x4D, 0x44, 0x02};
  static constexpr BYTE kOlder[4] = {0xA8, 0x4D, 0x50, 0xA8};
  return n >= 4 && (std::memcmp(p, kCurrent, 4) == 0 || std::memcmp(p, kOlder, 4) == 0);
}

DWORD Size(const Bytes& b) { return static_cast<DWORD>(b.size()); }

void UnpackAsItStands(const Bytes& block, BYTE control) {
  static constexpr std::array<DWORD, 8> kSizes = {0, 1, 19, 100, 4096, 32767, 65536, 1 << 20};
  const DWORD size = (control & 8) ? Size(block) * ((control >> 4) + 1) : kSizes[(control >> 4) & 7];
  Bytes dst(size);
  DWORD outLen = 0;
  const WORD flags = (control & 1) ? PACK_CONTINUE : 0;
  const int result = PacketDecompress(&outLen, dst.data(), size, block.data(), Size(block), flags);
  Check(result == UNPACK_DONE || result == UNPACK_FAILED);
  if (result == UNPACK_DONE) Check(outLen <= size);
}

// Packs src into a destination of its own size and checks the way back. A
// block that would come out about as long as the source is packed in part.
void RoundTrip(const Bytes& src) {
  Bytes packed(std::max<std::size_t>(src.size(), 20));
  DWORD outLen = 0, left = 0;
  const int result = PacketCompress(&outLen, &left, packed.data(), Size(packed), src.data(), Size(src), 0);
  Check(result == PACK_DONE || result == PACK_PARTIAL || result == PACK_RAW);
  Check(outLen <= packed.size() && left <= src.size() && (result == PACK_PARTIAL) == (left > 0));
  if (result == PACK_RAW) {
    Check(outLen == src.size() && std::equal(src.begin(), src.end(), packed.begin()));
    if (LooksLikeBlock(src.data(), src.size())) return;  // a raw copy that reads as a block
  }
  const std::size_t taken = src.size() - left;
  Bytes back(src.size());
  DWORD backLen = 0;
  Check(PacketDecompress(&backLen, back.data(), Size(back), packed.data(), outLen, 0) == UNPACK_DONE);
  Check(backLen == taken && std::equal(back.begin(), back.begin() + taken, src.begin()));
}

// Packs src into destinations of `room` bytes, each block continuing the one
// before, and unpacks the chain in order.
void ChainRoundTrip(const Bytes& src, DWORD room) {
  std::vector<Bytes> blocks;
  for (std::size_t at = 0; at < src.size();) {
    Bytes dst(room);
    DWORD outLen = 0, left = 0;
    const DWORD rest = static_cast<DWORD>(src.size() - at);
    const int result =
        PacketCompress(&outLen, &left, dst.data(), room, src.data() + at, rest, blocks.empty() ? 0 : PACK_CONTINUE);
    Check(result >= PACK_DONE && result <= PACK_RAW_PARTIAL && outLen <= room && left < rest);
    dst.resize(outLen);
    const bool copied = room < 20 || result >= PACK_RAW;
    if (copied && LooksLikeBlock(dst.data(), dst.size())) return;
    blocks.push_back(std::move(dst));
    at = src.size() - left;
  }
  Bytes joined;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    Bytes out(src.size());
    DWORD outLen = 0;
    const int result = PacketDecompress(&outLen, out.data(), Size(out), blocks[i].data(), Size(blocks[i]),
                                        i == 0 ? 0 : PACK_CONTINUE);
    Check(result == UNPACK_DONE && joined.size() + outLen <= src.size());
    joined.insert(joined.end(), out.begin(), out.begin() + outLen);
  }
  Check(joined == src);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const BYTE control = data[0];
  const Bytes block(data + 1, data + size);  // its own allocation, so overreads show
  UnpackAsItStands(block, control);
  RoundTrip(block);
  if ((control & 2) && block.size() <= 65536) ChainRoundTrip(block, 8 + 37 * ((control >> 2) & 0x3F));
  return 0;
}
