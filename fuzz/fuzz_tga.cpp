// The picture kit's reader of Targa files.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzzpicture.h"
#include "platform/kernel/gmem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzPictureReader(IMG_FORMAT_TGA, data, size);
  return 0;
}
