// The sharing viewer's receiving side: application packets from the host,
// through the receive callback into the drawing-command interpreter. The
// input is a packet file (each packet preceded by its 32-bit length); an
// input that is no packet file is one packet as it stands. The host screen
// is held to 256 by 256 pixels' worth so that runs stay quick.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "sharing/guest/interp.h"
#include "tools/sharestream/replay.h"
#include "tools/sharestream/stream.h"

namespace {

constexpr std::int64_t kFuzzHostPixels = 256 * 256;

void DrainQueue() {
  MSG msg;
  for (int i = 0; i < 1000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  std::string why;
  auto packets = sharestream::ParsePackets(data, size, &why);
  if (!packets) packets = std::vector<sharestream::Bytes>{sharestream::Bytes(data, data + size)};
  user::SetMessageBoxScript([](std::string_view, std::string_view, UINT) { return IDOK; });
  {
    sharestream::ReplayViewer viewer(300, 200);
    guest::View().maxHostPixels = kFuzzHostPixels;
    for (const auto& p : *packets) viewer.Feed(p);
  }
  DrainQueue();
  user::ClearMessageBoxLog();
  user::ClearBeepLog();
  return 0;
}
