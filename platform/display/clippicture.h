// Clipboard pictures between this system (packed DIBs: CF_DIB) and other X
// programs (PNG and BMP files: image/png, image/bmp). What comes from
// another program is outside input: a file that does not decode, or
// describes a picture larger than a surface may be, gives no picture.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace display {

using Bytes = std::vector<std::uint8_t>;

// A packed DIB (header, colour table, bits) as a PNG file or a BMP file;
// false for a DIB that does not bear out its own header.
bool PictureToPng(std::span<const std::uint8_t> dib, Bytes* png);
bool PictureToBmp(std::span<const std::uint8_t> dib, Bytes* bmp);

// A PNG file as a 24-bit bottom-up DIB (transparency over white); a BMP
// file as the DIB it holds, its header cut to BITMAPINFOHEADER. false (and
// dib unchanged) for a malformed file.
bool PictureFromPng(std::span<const std::uint8_t> png, Bytes* dib);
bool PictureFromBmp(std::span<const std::uint8_t> bmp, Bytes* dib);

}  // namespace display
