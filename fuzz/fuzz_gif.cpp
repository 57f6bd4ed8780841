// The picture kit's reader of GIF files, read from memory through giflib.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzzpicture.h"
#include "platform/kernel/gmem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzPictureReader(IMG_FORMAT_GIF, data, size);
  return 0;
}
