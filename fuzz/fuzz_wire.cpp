// The transport's line format and the desk format between the desktop's
// processes: arbitrary bytes from a peer, split into frames and given to
// every decoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/chanmux/desk.h"
#include "platform/chanmux/wire.h"

namespace w = chanmux::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  w::FrameReader reader;
  w::FrameReader desk = chanmux::desk::Reader();
  // Fed in two parts, so a frame may straddle them.
  const size_t half = size / 2;
  reader.Feed({data, half});
  desk.Feed({data, half});
  w::Frame f;
  for (int round = 0; round < 2; ++round) {
    while (reader.Next(f) == w::FrameReader::kFrame) {
      w::Hello h;
      w::Welcome v;
      w::Data d;
      w::Mac mac;
      BYTE reason = 0;
      DWORD id = 0;
      (void)w::DecodeHello(f.payload, h);
      (void)w::DecodeChallenge(f.payload, h);
      (void)w::DecodeResponse(f.payload, mac);
      (void)w::DecodeWelcome(f.payload, v);
      (void)w::DecodeRefuse(f.payload, reason);
      (void)w::DecodeData(f.payload, d);
      (void)w::DecodeMember(f.payload, id);
    }
    while (desk.Next(f) == w::FrameReader::kFrame) {
      // What decodes encodes back to the same bytes.
      if (const auto m = chanmux::desk::Decode(f)) {
        const std::vector<BYTE> again = chanmux::desk::Encode(*m);
        if (again.size() != w::kFrameHeader + f.payload.size() || again[0] != f.type ||
            !std::equal(f.payload.begin(), f.payload.end(), again.begin() + w::kFrameHeader)) {
          __builtin_trap();
        }
      }
    }
    reader.Feed({data + half, size - half});
    desk.Feed({data + half, size - half});
  }
  return 0;
}
