// The picture kit's reader of BMP files (and packed DIBs without a file header), and the same bytes
// as a packed DIB in a global block copied into an image.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzzpicture.h"
#include "platform/kernel/gmem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzPictureReader(IMG_FORMAT_BMP, data, size);
  // The bytes after a file header as a packed DIB in a block of its own.
  const std::size_t skip = size >= 14 && data[0] == 'B' && data[1] == 'M' ? 14 : 0;
  if (size > skip && size - skip < (1u << 22)) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(size - skip));
    if (void* p = h != nullptr ? GlobalLock(h) : nullptr) {
      std::memcpy(p, data + skip, size - skip);
      IMAGEDESC img;
      if (SETUPIMGDES(p, &img) != IMG_OK && DIBTOIMAGE(p, &img) == IMG_OK) FREEIMAGE(&img);
      GlobalUnlock(h);
    }
    if (h != nullptr) GlobalFree(h);
  }
  return 0;
}
