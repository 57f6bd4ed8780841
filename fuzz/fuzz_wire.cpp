// The transport's line format: arbitrary bytes from a peer, split into
// frames and given to every decoder.
#include <cstddef>
#include <cstdint>

#include "platform/chanmux/wire.h"

namespace w = chanmux::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  w::FrameReader reader;
  // Fed in two parts, so a frame may straddle them.
  const size_t half = size / 2;
  reader.Feed({data, half});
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
    reader.Feed({data + half, size - half});
  }
  return 0;
}
