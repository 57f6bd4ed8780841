// SZDD files as they come from a distribution disk: the header is read and
// the stream expanded in reads of a size the first byte picks; nothing may
// read or write out of bounds, and a file that claims more than its stream
// holds ends with a cut stream. Then the input's bytes compressed must
// expand to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/lzexpand/szdd.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A source that hands out the bytes in pieces of at most `piece`.
lz::Decoder::Source Over(std::span<const BYTE> bytes, std::size_t piece) {
  return [bytes, piece, at = std::size_t{0}](std::span<BYTE> out) mutable {
    const std::size_t n = std::min({out.size(), piece, bytes.size() - at});
    std::memcpy(out.data(), bytes.data() + at, n);
    at += n;
    return static_cast<int>(n);
  };
}

std::vector<BYTE> Expand(std::span<const BYTE> file, std::size_t chunk, lz::Decoder::Status& status) {
  lz::SzddHeader header;
  std::vector<BYTE> out;
  status = lz::Decoder::Status::kOk;
  if (lz::ReadHeader(file, header) != lz::HeaderKind::kCompressed) return out;
  // The header's length is outside input: expand at most 4 MB of it.
  const DWORD length = std::min<DWORD>(header.length, 4u << 20);
  lz::Decoder d(length, Over(file.subspan(lz::kHeaderSize), chunk * 3 + 1));
  std::vector<BYTE> buf(chunk);
  for (;;) {
    const std::size_t n = d.Read(buf);
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(n));
    if (n < buf.size()) break;
  }
  status = d.status();
  Check(status != lz::Decoder::Status::kOk || out.size() == length);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] * 37u;
  const std::span<const BYTE> file(data + 1, size - 1);
  lz::Decoder::Status status;
  (void)Expand(file, chunk, status);

  const std::vector<BYTE> packed = lz::Compress(file, data[0]);
  const std::vector<BYTE> back = Expand(packed, chunk, status);
  Check(status == lz::Decoder::Status::kOk);
  Check(back.size() == file.size() && std::equal(back.begin(), back.end(), file.begin()));
  return 0;
}
