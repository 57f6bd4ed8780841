// The picture kit's readers on a file's bytes: the header, then the pixels
// into an image made for it (4-bit pictures both at 4 and at 8 bits), then
// a band copied out and the picture reduced and dithered, as the import
// does with what it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imaging/imagekit.h"

inline void FuzzPictureReader(int nFormat, const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 22)) return;
  const std::vector<BYTE> bytes(data, data + size);  // its own allocation, so overreads show
  IMAGEINFO info;
  if (ImageInfoFromMemory(nFormat, bytes.data(), bytes.size(), &info) != IMG_OK) return;
  // Pictures within the caps but too large to fuzz quickly.
  if (static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) > (1u << 22)) return;
  for (WORD bits : {info.bitsPerPixel, WORD{8}}) {
    if (bits != info.bitsPerPixel && info.bitsPerPixel != 4) continue;
    IMAGEDESC img;
    if (ALLOCIMAGE(&img, info.width, info.height, bits) != IMG_OK) return;
    if (ImageLoadFromMemory(nFormat, bytes.data(), bytes.size(), &img) == IMG_OK) {
      IMAGEDESC band;
      IMAGEDESC area = img;
      const RECT r{0, info.height / 2, info.width - 1, info.height - 1};
      if (RECTTOIMAGEAREA(&r, &area) == IMG_OK && ALLOCIMAGE(&band, info.width, r.bottom - r.top + 1, bits) == IMG_OK) {
        if (COPYIMAGE(&area, &band) != IMG_OK) __builtin_trap();
        FREEIMAGE(&band);
      }
      IMAGEDESC reduced;
      if (ALLOCIMAGE(&reduced, info.width, info.height, 8) == IMG_OK) {
        if (CONVERTRGBTOPAL(235, &img, &reduced) != IMG_OK) __builtin_trap();
        if (COLORDITHER(&img, &reduced) != IMG_OK) __builtin_trap();
        FREEIMAGE(&reduced);
      }
    }
    FREEIMAGE(&img);
  }
}
