// The picture kit of the notebook program: reads PCX, TIFF, BMP/DIB, Targa
// and GIF files into images, and copies, dithers and reduces images.
//
// An image is a packed DIB in one global block (40-byte header, a full
// colour table for 1, 4 and 8 bits per pixel, rows bottom row first, padded
// to 4 bytes) that the kit keeps locked while the image lives; a descriptor
// says where its parts are and which area of it is selected. Images have 1,
// 4, 8 or 24 bits per pixel: deeper samples are cut to 8 bits and alpha is
// dropped. Sides are at most 32767 pixels, pixel bytes at most
// IMG_MAX_PIXEL_BYTES.
//
// Results: 0 for success, else one of the negative IMG_ codes. No call
// prints anything; the TIFF and GIF libraries' messages become codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"

inline constexpr int IMG_OK = 0;
inline constexpr int IMG_BAD_PARAM = -2;     // a null or malformed descriptor, a bad size or depth
inline constexpr int IMG_NO_FILE = -4;       // the file cannot be opened or read
inline constexpr int IMG_BAD_FORMAT = -5;    // not a file of the format, or a header it cannot hold
inline constexpr int IMG_BAD_DATA = -7;      // the pixels are truncated or contradict the header
inline constexpr int IMG_UNSUPPORTED = -9;   // a variant of the format the kit does not read
inline constexpr int IMG_TOO_LARGE = -10;    // beyond the side or pixel-byte caps
inline constexpr int IMG_COMPRESSED = -12;   // a compressed (or core-header) DIB cannot be described in place
inline constexpr int IMG_NO_MEMORY = -14;    // global memory refused
inline constexpr int IMG_BAD_BITS = -26;     // a depth the operation does not take

inline constexpr LONG IMG_MAX_SIDE = 32767;
inline constexpr std::uint64_t IMG_MAX_PIXEL_BYTES = 192ull * 1024 * 1024;

// What a header reader finds: the picture's size and the bits per pixel at
// which the kit holds it (1, 4, 8 or 24).
struct IMAGEINFO {
  LONG width = 0;
  LONG height = 0;
  WORD bitsPerPixel = 0;
};

// An image. Rows are numbered from the top (0) in the selected area; the
// area is inclusive on all four sides.
struct IMAGEDESC {
  BYTE* pRows = nullptr;               // the pixel rows (bottom row first)
  LONG firstCol = 0;                   // selected area
  LONG firstRow = 0;
  LONG lastCol = -1;
  LONG lastRow = -1;
  DWORD cbRow = 0;                     // bytes per row, padding included
  BITMAPINFOHEADER* pHeader = nullptr; // header, colour table and rows in one block
  WORD colors = 0;                     // colour-table entries
};

// The header readers: the file's size and depth, or a code.
int PCXINFO(LPCSTR lpszFile, IMAGEINFO* pInfo);
int TIFFINFO(LPCSTR lpszFile, IMAGEINFO* pInfo);
int BMPINFO(LPCSTR lpszFile, IMAGEINFO* pInfo);
int TGAINFO(LPCSTR lpszFile, IMAGEINFO* pInfo);
int GIFINFO(LPCSTR lpszFile, IMAGEINFO* pInfo);

// The pixel loaders: read the file into an image made by ALLOCIMAGE with
// the size the header reader gave and its depth (or 8 bits for a 4-bit
// file); the colour table is set as well.
int LOADPCX(LPCSTR lpszFile, IMAGEDESC* pImage);
int LOADTIF(LPCSTR lpszFile, IMAGEDESC* pImage);
int LOADBMP(LPCSTR lpszFile, IMAGEDESC* pImage);
int LOADTGA(LPCSTR lpszFile, IMAGEDESC* pImage);
int LOADGIF(LPCSTR lpszFile, IMAGEDESC* pImage);

// The same on a file's bytes held in memory; nFormat is one of these.
inline constexpr int IMG_FORMAT_PCX = 1;
inline constexpr int IMG_FORMAT_TIFF = 2;
inline constexpr int IMG_FORMAT_BMP = 3;
inline constexpr int IMG_FORMAT_TGA = 5;
inline constexpr int IMG_FORMAT_GIF = 6;
int ImageInfoFromMemory(int nFormat, const BYTE* pData, std::size_t cb, IMAGEINFO* pInfo);
int ImageLoadFromMemory(int nFormat, const BYTE* pData, std::size_t cb, IMAGEDESC* pImage);

// A new image (white-on-black grey colour table, zeroed rows) whose area
// is the whole picture. Depths 1, 4, 8 and 24.
int ALLOCIMAGE(IMAGEDESC* pImage, LONG width, LONG height, WORD bitsPerPixel);
// Releases the image's block and clears the descriptor. A descriptor made
// by SETUPIMGDES describes a block that is not the kit's: it is only cleared.
int FREEIMAGE(IMAGEDESC* pImage);
// Describes a locked packed DIB in place, without a copy. IMG_BAD_BITS for
// a 4-bit (or 16- or 32-bit) DIB, IMG_COMPRESSED for a run-length-encoded
// or core-header one; the block must hold what its header claims.
int SETUPIMGDES(const void* lpbi, IMAGEDESC* pImage);
// Copies a locked packed DIB of any kind into a new image: 4 bits and
// run-length-encoded DIBs become 8 bits, 16 and 32 bits become 24.
int DIBTOIMAGE(const void* lpbi, IMAGEDESC* pImage);
// An 8-bit image of at most nColors colours (2 to 256) from the source's
// selected area into the destination's (both the same size): a picture of
// at most nColors colours keeps them exactly; others are reduced by median
// cut and each pixel takes the nearest colour.
int CONVERTRGBTOPAL(int nColors, const IMAGEDESC* pSource, IMAGEDESC* pDest);
// The source's area dithered (Floyd-Steinberg) onto the 16 colours of a
// 4-bit display, into an 8-bit destination whose table gets those colours.
int COLORDITHER(const IMAGEDESC* pSource, IMAGEDESC* pDest);
int COPYIMGDES(const IMAGEDESC* pSource, IMAGEDESC* pDest);
// The selected area as a rectangle (inclusive edges) and back; the area
// must lie inside the picture.
int IMAGEAREATORECT(const IMAGEDESC* pImage, RECT* prc);
int RECTTOIMAGEAREA(const RECT* prc, IMAGEDESC* pImage);
// Copies the source's selected area to the top-left of the destination's
// (as much as fits in both), with the colour table; the depths must match.
int COPYIMAGE(const IMAGEDESC* pSource, IMAGEDESC* pDest);

// The picture's height and width by its header; 0 for an empty descriptor.
LONG ImageHeight(const IMAGEDESC* pImage);
LONG ImageWidth(const IMAGEDESC* pImage);
WORD ImageBits(const IMAGEDESC* pImage);
