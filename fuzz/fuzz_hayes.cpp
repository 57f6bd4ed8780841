// A modem's replies in command mode: arbitrary bytes from the line.
#include <cstddef>
#include <cstdint>

#include "platform/chanmux/hayes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  chanmux::hayes::ReplyReader reader;
  const size_t third = size / 3;
  // Feeding in thirds lets a reply straddle two calls: 7 bytes go as 2, 2, 2 and 1, while 1 or 2
  // bytes go whole.
  for (size_t start = 0; start < size; start += third == 0 ? size : third) {
    const size_t n = third == 0 ? size : (start + third <= size ? third : size - start);
    reader.Feed({data + start, n});
    chanmux::hayes::Result r;
    while (reader.Next(r)) {
      // Only a connect reply leads here, before Next is asked again.
      if (r.reply == chanmux::hayes::Reply::kConnect) (void)reader.TakeRest();
    }
  }
  return 0;
}
