// The ZMODEM frame reader on bytes from the line: the first byte gives the
// room for a subpacket (bits 0-6, times 16, plus 1); after every header of
// a file or data frame, and after every subpacket that more follow, the
// reader goes on with data as a transfer would.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "serial/transfer/zmodemframe.h"

using namespace portxf::zmodem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<BYTE> room(static_cast<std::size_t>(data[0] & 0x7F) * 16 + 1);
  ZReader r{};
  ResetReader(r);
  for (std::size_t i = 1; i < size; ++i) {
    const ZEvent e = Feed(r, data[i], room);
    if (e == ZEvent::kHeader && (r.type == ZFILE || r.type == ZDATA)) BeginData(r);
    if (e == ZEvent::kData && (r.end == ZCRCG || r.end == ZCRCQ)) BeginData(r);
    if (e == ZEvent::kData && r.length > room.size()) __builtin_trap();
    if (e == ZEvent::kCancel || e == ZEvent::kBad || e == ZEvent::kOverflow) ResetReader(r);
    static_cast<void>(Hunting(r));
  }
  return 0;
}
