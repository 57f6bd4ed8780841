// The imaging library of the notebook program: pictures packed as JPEG and
// unpacked again. The library holds a picture in its own bitmap record and
// reads and writes files only through the five file callbacks that the
// program installs for its task; the program uses them for a file kept in
// a memory block.
//
// Results: LEAD_SUCCESS (1) or one of the negative LEAD_ERR_ codes. No call
// ends the program or prints anything; the JPEG codec's errors come back as
// LEAD_ERR_ codes.
#pragma once

#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"

inline constexpr int LEAD_SUCCESS = 1;
inline constexpr int LEAD_ERR_PARAM = -1;        // a bad argument or an empty bitmap
inline constexpr int LEAD_ERR_MEMORY = -2;       // memory refused, or a picture above the size cap
inline constexpr int LEAD_ERR_UNSUPPORTED = -3;  // a format or a kind of DIB the library does not code
inline constexpr int LEAD_ERR_NOFILEIO = -4;     // no file callbacks installed
inline constexpr int LEAD_ERR_OPEN = -5;         // the open callback refused the file
inline constexpr int LEAD_ERR_READ = -6;         // the file ended early or holds no valid picture
inline constexpr int LEAD_ERR_WRITE = -7;        // the write callback took fewer bytes than offered

// The compressed picture format: baseline JPEG (JFIF).
inline constexpr int LEAD_FORMAT_JPEG = 3;

// How LeadLoadFile delivers the picture: 24 bits per pixel, or 8 bits per
// pixel with a palette (grays for a grayscale file, otherwise the colours
// reduced to at most 256).
inline constexpr int LEAD_LOAD_COLOR = 3;
inline constexpr int LEAD_LOAD_PALETTE = 1;

// Flags of the bitmap record. TRUECOLOR: the picture has more than 8 bits
// per pixel; it is saved with full colour resolution (no chroma
// subsampling), while palette pictures are saved with halved colour
// resolution in both directions.
inline constexpr WORD LEAD_BITMAP_TRUECOLOR = 0x0001;

// The largest picture the library holds: each side at most 32767 pixels and
// at most this many bytes of pixels (about 8192 x 8192 in 24 bits).
inline constexpr DWORD LEAD_MAX_PIXEL_BYTES = 192u * 1024u * 1024u;

// The library's bitmap record. Pixels are rows of Width * BitsPerPixel / 8
// bytes without padding, top row first; 24-bit pixels are blue, green, red
// (the order of a DIB); 8-bit pixels index Palette.
struct LEADBITMAP {
  LONG Width = 0;
  LONG Height = 0;
  WORD BitsPerPixel = 0;  // 0 (empty), 8 or 24
  WORD Flags = 0;
  std::vector<RGBQUAD> Palette;
  std::vector<BYTE> Pixels;
};

// The file callbacks, in the order LeadInstallFileIo takes them. open
// answers a handle (negative on failure); read and write answer the bytes
// moved (negative on failure); seek (origin 0 start, 1 current, 2 end)
// answers 0, or negative on failure; close answers 0.
using LEADFILEOPEN = int (*)(LPCSTR lpszName);
using LEADFILEREAD = LONG (*)(int nHandle, void* pBuffer, DWORD cb);
using LEADFILEWRITE = LONG (*)(int nHandle, const void* pBuffer, DWORD cb);
using LEADFILESEEK = LONG (*)(int nHandle, LONG lOffset, int nOrigin);
using LEADFILECLOSE = int (*)(int nHandle);

// Installs the current task's file callbacks; all NULL removes them.
// LEAD_ERR_PARAM (nothing changed) when only some are NULL.
int LeadInstallFileIo(LEADFILEOPEN pfnOpen, LEADFILEREAD pfnRead, LEADFILEWRITE pfnWrite,
                      LEADFILESEEK pfnSeek, LEADFILECLOSE pfnClose);

// Prepares a record: empty, no flags.
int LeadInitBitmap(LEADBITMAP* pBitmap);
// Gives up the record's pixels and leaves it empty.
int LeadFreeBitmap(LEADBITMAP* pBitmap);

// The picture of a DIB (a 40-byte or 12-byte header with its colour table at
// lpbi, the rows at pBits) into the record, replacing what it held. 1, 4
// and 8 bits per pixel become 8-bit palette pixels; 16 (5-5-5), 24 and 32
// bits become 24-bit pixels. Run-length-encoded and bit-field DIBs are
// LEAD_ERR_UNSUPPORTED. The header is the caller's: it must describe the
// rows that pBits holds.
int LeadDibToBitmap(LEADBITMAP* pBitmap, const void* lpbi, const BYTE* pBits);

// A new packed DIB (moveable global block: 40-byte header, colour table for
// 8-bit pictures, rows bottom row first padded to 4 bytes) of the record's
// picture; NULL for an empty record or refused memory.
HGLOBAL LeadBitmapToDib(const LEADBITMAP* pBitmap);

// Writes the picture as the file lpszName through the callbacks. nFormat
// must be LEAD_FORMAT_JPEG; nFactor is the JPEG quality, 1 (smallest) to
// 100 (best); nReserved must be 0. An 8-bit picture whose palette is all
// grays is saved as a grayscale JPEG, every other picture in colour.
int LeadSaveFile(LPCSTR lpszName, const LEADBITMAP* pBitmap, int nFormat, int nFactor, int nReserved);

// Reads the file lpszName through the callbacks into the record, replacing
// what it held; nLoad is LEAD_LOAD_COLOR or LEAD_LOAD_PALETTE. A file that
// ends early, holds anything but a valid JPEG picture or one above the size
// cap is refused and the record left empty.
int LeadLoadFile(LPCSTR lpszName, LEADBITMAP* pBitmap, int nLoad);
