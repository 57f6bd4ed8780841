// Inside the picture kit: the format readers over a file's bytes, and the
// helpers they share for writing rows into an image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/imaging/imagekit.h"
#include "platform/kernel/lebytes.h"

namespace imgkit {

using Bytes = std::span<const BYTE>;

// Little-endian fields at an offset the caller has checked.
inline WORD Le16(Bytes b, std::size_t at) { return kernel::GetLe16(b, at); }
inline DWORD Le32(Bytes b, std::size_t at) { return kernel::GetLe32(b, at); }

// Whether a picture of that size and depth fits the caps.
bool FitsCaps(LONG width, LONG height, WORD bits);
// Whether `available` bytes can hold `needed` bytes of pixel data; when
// each `unit` bytes of the data can stand for at most `yield` bytes of
// pixels (run-length coding), `needed` is what the pixels come to. Checked
// before the image is made, so that a header cannot have a file of a few
// bytes take the memory of a whole picture.
bool DataCanHold(std::size_t available, std::uint64_t needed, std::uint64_t unit = 1, std::uint64_t yield = 1);
// Bytes of one row of a DIB: its bits rounded up to whole 32-bit words.
DWORD RowBytes(LONG width, WORD bits);

// Checks that the image was made for the picture: its size, and a depth of
// bits (or any of the alternatives the loader can fill).
bool ImageMatches(const IMAGEDESC* p, LONG width, LONG height);
// Whether the image can take pixels of the depth the picture is held at:
// that depth, or 8 bits for a 4-bit picture.
bool DepthFits(const IMAGEDESC* p, WORD held);

// The row y (0 the top) of the whole picture.
BYTE* RowAt(const IMAGEDESC* p, LONG y);
RGBQUAD* ColorTable(const IMAGEDESC* p);

// Writes palette indices (one byte each) into row y, at the image's depth
// (1, 4 or 8 bits; for 24 bits the colour table's colours).
void PutIndexRow(const IMAGEDESC* p, LONG y, const BYTE* indices, LONG width);
// Writes blue, green, red triples into row y of a 24-bit image.
void PutBgrRow(const IMAGEDESC* p, LONG y, const BYTE* bgr, LONG width);
// Sets the first entries of the colour table (the rest stay).
void SetColors(const IMAGEDESC* p, const RGBQUAD* colors, std::size_t n);

// The readers. Info fills the record; Load fills an image made for it.
int BmpInfo(Bytes file, IMAGEINFO* pInfo);
int BmpLoad(Bytes file, IMAGEDESC* pImage);
// A packed DIB (header, colour table, rows) of cb bytes into a new image.
int DibLoad(Bytes dib, IMAGEDESC* pImage);
int PcxInfo(Bytes file, IMAGEINFO* pInfo);
int PcxLoad(Bytes file, IMAGEDESC* pImage);
int TgaInfo(Bytes file, IMAGEINFO* pInfo);
int TgaLoad(Bytes file, IMAGEDESC* pImage);
int TiffInfo(Bytes file, IMAGEINFO* pInfo);
int TiffLoad(Bytes file, IMAGEDESC* pImage);
int GifInfo(Bytes file, IMAGEINFO* pInfo);
int GifLoad(Bytes file, IMAGEDESC* pImage);

// The 16 colours of a 4-bit display, in its order.
extern const RGBQUAD kVgaColors[16];

}  // namespace imgkit
