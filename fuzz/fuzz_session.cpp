// The session registry's frame decoder, fed arbitrary bytes as a client
// might send them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/session/sessionwire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  session::FrameReader reader;
  reader.Feed(std::span<const std::uint8_t>(data, size));
  bool bad = false;
  while (std::optional<session::Frame> f = reader.Next(bad)) {
    // What decodes must encode to a frame that decodes the same.
    const std::vector<std::uint8_t> again = session::Encode(*f);
    const session::DecodeResult r = session::Decode(again);
    if (r.status != session::DecodeStatus::kFrame || r.frame.ints != f->ints || r.frame.texts != f->texts) __builtin_trap();
  }
  return 0;
}
