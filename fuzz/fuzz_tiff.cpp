// The picture kit's reader of TIFF files, read from memory through libtiff.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzzpicture.h"
#include "platform/kernel/gmem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzPictureReader(IMG_FORMAT_TIFF, data, size);
  return 0;
}
