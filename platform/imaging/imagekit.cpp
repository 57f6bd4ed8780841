/*
 * Makes, describes, copies and releases packed-DIB images, and routes picture files or bytes in
 * memory to the reader for a given format. A named file is read whole into a temporary buffer,
 * passed to the in-memory entry point and dispatched on its format number; the BMP reader then
 * writes back through the row and colour helpers defined first here. The image's state sits in the
 * descriptor and the global block it points into. To load a file, read its header for size and
 * depth, make an image with ALLOCIMAGE, load into it, and end with FREEIMAGE.
 */
#include "platform/imaging/imagekit.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <vector>

#include "platform/gdi/dibformat.h"
#include "platform/imaging/imagekit_impl.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/winpath.h"

namespace imgkit {

// RGBQUAD stores blue first, so {0, 0, 128, 0} is dark red and {128, 0, 0, 0} dark blue.
const RGBQUAD kVgaColors[16] = {
    {0, 0, 0, 0},       {0, 0, 128, 0},   {0, 128, 0, 0},   {0, 128, 128, 0},
    {128, 0, 0, 0},     {128, 0, 128, 0}, {128, 128, 0, 0}, {192, 192, 192, 0},
    {128, 128, 128, 0}, {0, 0, 255, 0},   {0, 255, 0, 0},   {0, 255, 255, 0},
    {255, 0, 0, 0},     {255, 0, 255, 0}, {255, 255, 0, 0}, {255, 255, 255, 0},
};

// A 24-bit row 5 pixels wide has 15 bytes of pixels and takes 16. The width must not be negative,
// since it is widened to an unsigned type.
DWORD RowBytes(LONG width, WORD bits) {
  return static_cast<DWORD>(gdi::DibRowBytes(static_cast<std::uint64_t>(width), bits));
}

// The sides are tested first so that RowBytes gets a positive width, and the product is taken in
// 64 bits so it cannot wrap. Both limits matter: 32767 x 32767 passes at 1 bit (4096 * 32767 =
// 134,213,632 bytes) but exceeds the byte cap at 8 bits.
bool FitsCaps(LONG width, LONG height, WORD bits) {
  if (width <= 0 || height <= 0 || width > IMG_MAX_SIDE || height > IMG_MAX_SIDE) return false;
  return std::uint64_t{RowBytes(width, bits)} * static_cast<std::uint64_t>(height) <= IMG_MAX_PIXEL_BYTES;
}

bool DataCanHold(std::size_t available, std::uint64_t needed, std::uint64_t unit, std::uint64_t yield) {
  // Rounds the number of units up before turning it into bytes: 1000 bytes of pixels from 2-byte
  // units yielding up to 255 each need 4 units, so 8 bytes. A yield of 0 would divide by zero.
  const std::uint64_t least = (needed + yield - 1) / yield * unit;
  return std::uint64_t{available} >= least;
}

bool ImageMatches(const IMAGEDESC* p, LONG width, LONG height) {
  return p != nullptr && p->pHeader != nullptr && p->pHeader->biWidth == width && p->pHeader->biHeight == height;
}

// Reads the header without a null test, so call it after ImageMatches has accepted the descriptor.
bool DepthFits(const IMAGEDESC* p, WORD held) {
  const WORD bits = p->pHeader->biBitCount;
  return bits == held || (held == 4 && bits == 8);
}

// Turns a top-based row number into an offset in bottom-up storage: with height 3, row 0 starts at
// 2 * cbRow and row 2 at 0. The row number is not checked, so the caller must keep it within 0 to
// biHeight - 1.
BYTE* RowAt(const IMAGEDESC* p, LONG y) {
  return p->pRows + static_cast<std::size_t>(p->pHeader->biHeight - 1 - y) * p->cbRow;
}

// The table starts right behind the header, so biSize must be the true header length. With no
// table entries the result points at the pixel rows instead.
RGBQUAD* ColorTable(const IMAGEDESC* p) {
  return reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(p->pHeader) + p->pHeader->biSize);
}

void SetColors(const IMAGEDESC* p, const RGBQUAD* colors, std::size_t n) {
  // Clipping to the image's own entry count keeps a longer palette from running over the pixel
  // rows that follow the table.
  n = std::min<std::size_t>(n, p->colors);
  if (n != 0) std::memcpy(ColorTable(p), colors, n * sizeof(RGBQUAD));
}

// The width counts bytes in indices and must not exceed the image's width, as no branch checks it.
void PutIndexRow(const IMAGEDESC* p, LONG y, const BYTE* indices, LONG width) {
  BYTE* row = RowAt(p, y);
  switch (p->pHeader->biBitCount) {
    case 1:
      // Pixels are ORed in below, so old bits must be cleared first. The leftmost pixel is the top
      // bit: x = 10 lands in byte 1 under mask 0x20.
      std::memset(row, 0, p->cbRow);
      for (LONG x = 0; x < width; ++x)
        if (indices[x] & 1) row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
      break;
    case 4:
      // Cleared for the same reason. Even columns take the high half of the byte: index 11 at x =
      // 2 puts 0xB0 into byte 1.
      std::memset(row, 0, p->cbRow);
      for (LONG x = 0; x < width; ++x)
        row[x >> 1] |= static_cast<BYTE>((indices[x] & 0x0F) << ((x & 1) != 0 ? 0 : 4));
      break;
    case 8: std::memcpy(row, indices, static_cast<std::size_t>(width)); break;
    default: {
      const RGBQUAD* table = ColorTable(p);
      for (LONG x = 0; x < width; ++x) {
        // An index at or past the table's end becomes black, so nothing behind the table is read
        // as a colour.
        const RGBQUAD c = indices[x] < p->colors ? table[indices[x]] : RGBQUAD{};
        row[3 * x] = c.rgbBlue;
        row[3 * x + 1] = c.rgbGreen;
        row[3 * x + 2] = c.rgbRed;
      }
    }
  }
}

// Copies 3 bytes per pixel without looking at the depth, so the image must be a 24-bit one at
// least this wide. Padding bytes are left alone.
void PutBgrRow(const IMAGEDESC* p, LONG y, const BYTE* bgr, LONG width) {
  std::memcpy(RowAt(p, y), bgr, static_cast<std::size_t>(width) * 3);
}

namespace {

// A whole file, read at most up to a size no picture within the caps needs.
constexpr std::uint64_t kMaxFileBytes = IMG_MAX_PIXEL_BYTES * 2;

// Returns nothing for a null name, an unresolvable path, a file that cannot be opened or read, one
// over the size limit, or refused memory. WithFile turns all of these into IMG_NO_FILE. An empty
// file is a success with no bytes, left for the format reader to judge.
std::optional<std::vector<BYTE>> ReadWholeFile(LPCSTR lpszFile) {
  if (lpszFile == nullptr) return std::nullopt;
  const std::optional<std::string> path = kernel::ResolvePath(lpszFile);
  if (!path) return std::nullopt;
  // Opening at the end makes tellg give the file size, which is checked before memory is taken for
  // it.
  std::ifstream in(*path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxFileBytes) return std::nullopt;
  std::vector<BYTE> data;
  try {
    data.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  // The stream still stands at the end after the size query, so it has to go back before reading.
  in.seekg(0);
  if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size)) return std::nullopt;
  return data;
}

// Runs use on the file's bytes and returns its code. The buffer dies when this returns, so use
// must not keep the span or pointers into it.
template <class F>
int WithFile(LPCSTR lpszFile, F use) {
  const std::optional<std::vector<BYTE>> data = ReadWholeFile(lpszFile);
  if (!data) return IMG_NO_FILE;
  return use(Bytes(*data));
}

bool ValidBits(WORD bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

// Gives 2, 16 or 256 entries for 1, 4 or 8 bits, and 0 for 24 bits, which have no table.
WORD TableEntries(WORD bits) { return bits <= 8 ? static_cast<WORD>(1u << bits) : WORD{0}; }

// The descriptor of a packed DIB at lpbi with a 40-byte header.
void Describe(BITMAPINFOHEADER* h, WORD colors, IMAGEDESC* p) {
  p->pHeader = h;
  p->colors = colors;
  p->cbRow = RowBytes(h->biWidth, h->biBitCount);
  // The rows follow the table directly: a 40-byte header and 256 entries put them at offset 40 +
  // 1024 = 1064. The colour count must therefore be the number of entries really stored.
  p->pRows = reinterpret_cast<BYTE*>(h) + h->biSize + std::size_t{colors} * sizeof(RGBQUAD);
  p->firstCol = 0;
  p->firstRow = 0;
  // The area's edges are inclusive, so a width of 640 gives a last column of 639.
  p->lastCol = h->biWidth - 1;
  p->lastRow = h->biHeight - 1;
}

// Requires a positive size, a supported depth and a non-empty area inside the picture. It does not
// compare cbRow or the block's size with the header; those come from whoever filled the
// descriptor.
bool ValidDesc(const IMAGEDESC* p) {
  if (p == nullptr || p->pHeader == nullptr || p->pRows == nullptr) return false;
  const BITMAPINFOHEADER* h = p->pHeader;
  if (h->biWidth <= 0 || h->biHeight <= 0 || !ValidBits(h->biBitCount)) return false;
  return p->firstCol >= 0 && p->firstRow >= 0 && p->firstCol <= p->lastCol && p->firstRow <= p->lastRow &&
         p->lastCol < h->biWidth && p->lastRow < h->biHeight;
}

// Reads one pixel with the same packing PutIndexRow writes: at 1 bit, x = 10 is bit 5 of byte 1.
BYTE IndexAt(const BYTE* row, LONG x, WORD bits) {
  switch (bits) {
    case 1: return static_cast<BYTE>((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4: return static_cast<BYTE>((x & 1) != 0 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
    default: return row[x];
  }
}

// Changes one pixel and keeps its neighbours in the byte, unlike PutIndexRow, which clears the
// row. COPYIMAGE needs this because an area can start or end in the middle of a byte. At 4 bits,
// storing 5 at x = 3 turns 0xAB into 0xA5.
void SetIndex(BYTE* row, LONG x, WORD bits, BYTE v) {
  switch (bits) {
    case 1:
      if (v & 1)
        row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
      else
        row[x >> 3] &= static_cast<BYTE>(~(0x80 >> (x & 7)));
      break;
    case 4: {
      const int shift = (x & 1) != 0 ? 0 : 4;
      row[x >> 1] = static_cast<BYTE>((row[x >> 1] & ~(0x0F << shift)) | ((v & 0x0F) << shift));
      break;
    }
    default: row[x] = v;
  }
}

}  // namespace

}  // namespace imgkit

using namespace imgkit;

// Overwrites the descriptor on success without releasing what it held, so an image already in it
// must be freed first. On failure the descriptor is left untouched.
int ALLOCIMAGE(IMAGEDESC* pImage, LONG width, LONG height, WORD bitsPerPixel) {
  if (pImage == nullptr || !ValidBits(bitsPerPixel)) return IMG_BAD_PARAM;
  if (!FitsCaps(width, height, bitsPerPixel)) return IMG_TOO_LARGE;
  const WORD colors = TableEntries(bitsPerPixel);
  const std::uint64_t size = sizeof(BITMAPINFOHEADER) + std::uint64_t{colors} * sizeof(RGBQUAD) +
                             std::uint64_t{RowBytes(width, bitsPerPixel)} * static_cast<std::uint64_t>(height);
  // GHND gives a movable, zero-filled block, which is why the rows need no clearing. FitsCaps has
  // bounded the pixel bytes, so the size fits a DWORD.
  HGLOBAL h = GlobalAlloc(GHND, static_cast<DWORD>(size));
  if (h == nullptr) return IMG_NO_MEMORY;
  // This lock stays held after success, because the descriptor keeps raw pointers into the block;
  // FREEIMAGE takes it off.
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(h));
  if (header == nullptr) {
    GlobalFree(h);
    return IMG_NO_MEMORY;
  }
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = width;
  header->biHeight = height;
  header->biPlanes = 1;
  header->biBitCount = bitsPerPixel;
  header->biCompression = BI_RGB;
  header->biSizeImage = RowBytes(width, bitsPerPixel) * static_cast<DWORD>(height);
  *pImage = IMAGEDESC{};
  Describe(header, colors, pImage);
  RGBQUAD* table = ColorTable(pImage);
  for (WORD i = 0; i < colors; ++i) {
    // Spreads the greys evenly from 0 to 255: with 16 entries the step is 17, so entry 3 is 51. At
    // 24 bits the loop does not run, so the divisor is never taken from a count of 0.
    const BYTE v = static_cast<BYTE>(i * 255 / (colors - 1));
    table[i] = RGBQUAD{v, v, v, 0};
  }
  return IMG_OK;
}

// A descriptor with a null header succeeds, so freeing the same one twice does no harm. If the
// block cannot be freed, the descriptor keeps its contents.
int FREEIMAGE(IMAGEDESC* pImage) {
  if (pImage == nullptr) return IMG_BAD_PARAM;
  if (pImage->pHeader != nullptr) {
    if (HGLOBAL h = GlobalHandle(pImage->pHeader)) {
      // GlobalUnlock returns zero once the last lock is gone, which ends the loop; it strips every
      // lock, not just the one from ALLOCIMAGE.
      while ((GlobalFlags(h) & GMEM_LOCKCOUNT) != 0 && GlobalUnlock(h)) {
      }
      if (GlobalFree(h) != nullptr) return IMG_BAD_PARAM;
    }
  }
  *pImage = IMAGEDESC{};
  return IMG_OK;
}

namespace {

// How many bytes of its global block lie at and behind p: 0 when p is in
// no block, or not inside the one that holds it.
std::size_t BytesBehind(const void* p) {
  HGLOBAL h = GlobalHandle(p);
  if (h == nullptr) return 0;
  // The lock is taken just to learn the block's start and is released at once, leaving the count
  // as it was. The caller's own lock is what keeps p valid. For p 100 bytes into a 500-byte block
  // the result is 400.
  const auto* base = static_cast<const BYTE*>(GlobalLock(h));
  GlobalUnlock(h);
  const auto* at = static_cast<const BYTE*>(p);
  const std::size_t size = GlobalSize(h);
  if (base == nullptr || at < base || static_cast<std::size_t>(at - base) >= size) return 0;
  return size - static_cast<std::size_t>(at - base);
}

}  // namespace

int SETUPIMGDES(const void* lpbi, IMAGEDESC* pImage) {
  if (lpbi == nullptr || pImage == nullptr) return IMG_BAD_PARAM;
  const std::size_t avail = BytesBehind(lpbi);
  // Enough bytes for the smallest header must exist before its size field is read.
  if (avail < sizeof(BITMAPCOREHEADER)) return IMG_BAD_PARAM;
  DWORD size = 0;
  std::memcpy(&size, lpbi, sizeof size);
  if (size == sizeof(BITMAPCOREHEADER)) return IMG_COMPRESSED;
  if (size != sizeof(BITMAPINFOHEADER) || avail < size) return IMG_BAD_PARAM;
  // The descriptor points into the caller's block, so writing through it changes the caller's DIB,
  // and the block must stay locked while the descriptor is used.
  auto* header = static_cast<BITMAPINFOHEADER*>(const_cast<void*>(lpbi));
  // Top-down DIBs are turned away with the same code as compressed ones, since RowAt counts on the
  // bottom row coming first.
  if (header->biCompression != BI_RGB || header->biHeight < 0) return IMG_COMPRESSED;
  const WORD bits = header->biBitCount;
  if (bits == 4 || bits == 16 || bits == 32) return IMG_BAD_BITS;
  if (!ValidBits(bits)) return IMG_BAD_PARAM;
  if (!FitsCaps(header->biWidth, header->biHeight, bits)) return IMG_TOO_LARGE;
  WORD colors = TableEntries(bits);
  // A palette may be stored short, and the rows then start earlier: 16 entries at 8 bits put them
  // at 40 + 64 = 104.
  if (header->biClrUsed != 0 && bits <= 8) {
    if (header->biClrUsed > colors) return IMG_BAD_PARAM;
    colors = static_cast<WORD>(header->biClrUsed);
  }
  // Summed in 64 bits and compared with the bytes really behind the header, so a header claiming
  // too much is refused. A 100 x 50 8-bit DIB with 16 colours needs 40 + 64 + 5000 = 5104.
  const std::uint64_t need = size + std::uint64_t{colors} * sizeof(RGBQUAD) +
                             std::uint64_t{RowBytes(header->biWidth, bits)} * static_cast<std::uint64_t>(header->biHeight);
  if (need > avail) return IMG_BAD_PARAM;
  *pImage = IMAGEDESC{};
  Describe(header, colors, pImage);
  return IMG_OK;
}

int DIBTOIMAGE(const void* lpbi, IMAGEDESC* pImage) {
  if (lpbi == nullptr || pImage == nullptr) return IMG_BAD_PARAM;
  // DibLoad makes the image itself, so pImage should not hold a live one. A pointer outside any
  // global block counts as 0 bytes and comes back as IMG_BAD_FORMAT.
  return DibLoad(Bytes(static_cast<const BYTE*>(lpbi), BytesBehind(lpbi)), pImage);
}

// Copies pointers, not pixels: both descriptors then share one block but can select different
// areas. Free the block through one of them; the other is left pointing at released memory.
int COPYIMGDES(const IMAGEDESC* pSource, IMAGEDESC* pDest) {
  if (pSource == nullptr || pDest == nullptr) return IMG_BAD_PARAM;
  *pDest = *pSource;
  return IMG_OK;
}

// Since the right and bottom edges belong to the area, its width is right - left + 1.
int IMAGEAREATORECT(const IMAGEDESC* pImage, RECT* prc) {
  if (!ValidDesc(pImage) || prc == nullptr) return IMG_BAD_PARAM;
  *prc = RECT{pImage->firstCol, pImage->firstRow, pImage->lastCol, pImage->lastRow};
  return IMG_OK;
}

int RECTTOIMAGEAREA(const RECT* prc, IMAGEDESC* pImage) {
  // ValidDesc is not used here because the old area is about to be replaced and need not be valid.
  // A rejected rectangle leaves it unchanged.
  if (prc == nullptr || pImage == nullptr || pImage->pHeader == nullptr) return IMG_BAD_PARAM;
  const BITMAPINFOHEADER* h = pImage->pHeader;
  if (prc->left < 0 || prc->top < 0 || prc->left > prc->right || prc->top > prc->bottom ||
      prc->right >= h->biWidth || prc->bottom >= h->biHeight)
    return IMG_BAD_PARAM;
  pImage->firstCol = prc->left;
  pImage->firstRow = prc->top;
  pImage->lastCol = prc->right;
  pImage->lastRow = prc->bottom;
  return IMG_OK;
}

int COPYIMAGE(const IMAGEDESC* pSource, IMAGEDESC* pDest) {
  if (!ValidDesc(pSource) || !ValidDesc(pDest)) return IMG_BAD_PARAM;
  const WORD bits = pSource->pHeader->biBitCount;
  if (pDest->pHeader->biBitCount != bits) return IMG_BAD_BITS;
  // The edges are inclusive, hence the + 1: source columns 10 to 19 and destination columns 0 to 4
  // give min(9, 4) + 1 = 5.
  const LONG w = std::min(pSource->lastCol - pSource->firstCol, pDest->lastCol - pDest->firstCol) + 1;
  const LONG rows = std::min(pSource->lastRow - pSource->firstRow, pDest->lastRow - pDest->firstRow) + 1;
  // The table belongs to the whole destination, so pixels outside the copied area change colour
  // too when the palettes differ.
  SetColors(pDest, ColorTable(pSource), pSource->colors);
  const std::size_t bpp = bits / 8;
  for (LONG y = 0; y < rows; ++y) {
    const BYTE* src = RowAt(pSource, pSource->firstRow + y);
    BYTE* dst = RowAt(pDest, pDest->firstRow + y);
    // Whole-byte pixels can be copied as a run. At 1 and 4 bits bpp is 0 and the two areas may
    // start at different places within a byte, so those go pixel by pixel.
    if (bits >= 8) {
      std::memcpy(dst + pDest->firstCol * bpp, src + pSource->firstCol * bpp, static_cast<std::size_t>(w) * bpp);
      continue;
    }
    for (LONG x = 0; x < w; ++x) SetIndex(dst, pDest->firstCol + x, bits, IndexAt(src, pSource->firstCol + x, bits));
  }
  return IMG_OK;
}

LONG ImageHeight(const IMAGEDESC* p) { return p != nullptr && p->pHeader != nullptr ? p->pHeader->biHeight : 0; }
LONG ImageWidth(const IMAGEDESC* p) { return p != nullptr && p->pHeader != nullptr ? p->pHeader->biWidth : 0; }
WORD ImageBits(const IMAGEDESC* p) { return p != nullptr && p->pHeader != nullptr ? p->pHeader->biBitCount : WORD{0}; }

// ---------------------------------------------------------------- the formats

int ImageInfoFromMemory(int nFormat, const BYTE* pData, std::size_t cb, IMAGEINFO* pInfo) {
  // Null data is accepted with a count of 0 and reaches the reader as an empty span. The record is
  // cleared before the format is looked at, so an unknown format leaves zeros.
  if (pInfo == nullptr || (pData == nullptr && cb != 0)) return IMG_BAD_PARAM;
  *pInfo = IMAGEINFO{};
  const Bytes b(pData, cb);
  switch (nFormat) {
    case IMG_FORMAT_PCX: return PcxInfo(b, pInfo);
    case IMG_FORMAT_TIFF: return TiffInfo(b, pInfo);
    case IMG_FORMAT_BMP: return BmpInfo(b, pInfo);
    case IMG_FORMAT_TGA: return TgaInfo(b, pInfo);
    case IMG_FORMAT_GIF: return GifInfo(b, pInfo);
    default: return IMG_BAD_PARAM;
  }
}

int ImageLoadFromMemory(int nFormat, const BYTE* pData, std::size_t cb, IMAGEDESC* pImage) {
  // The image must already exist, since the descriptor is checked before a reader is chosen;
  // whether its size and depth suit the picture is up to the reader.
  if (!ValidDesc(pImage) || (pData == nullptr && cb != 0)) return IMG_BAD_PARAM;
  const Bytes b(pData, cb);
  switch (nFormat) {
    case IMG_FORMAT_PCX: return PcxLoad(b, pImage);
    case IMG_FORMAT_TIFF: return TiffLoad(b, pImage);
    case IMG_FORMAT_BMP: return BmpLoad(b, pImage);
    case IMG_FORMAT_TGA: return TgaLoad(b, pImage);
    case IMG_FORMAT_GIF: return GifLoad(b, pImage);
    default: return IMG_BAD_PARAM;
  }
}

namespace {

int InfoOf(int nFormat, LPCSTR lpszFile, IMAGEINFO* pInfo) {
  // Tested before the file is opened, so a bad argument gives IMG_BAD_PARAM even when the file is
  // missing. LoadOf keeps the same order.
  if (pInfo == nullptr) return IMG_BAD_PARAM;
  return WithFile(lpszFile, [&](Bytes b) { return ImageInfoFromMemory(nFormat, b.data(), b.size(), pInfo); });
}

int LoadOf(int nFormat, LPCSTR lpszFile, IMAGEDESC* pImage) {
  if (!ValidDesc(pImage)) return IMG_BAD_PARAM;
  return WithFile(lpszFile, [&](Bytes b) { return ImageLoadFromMemory(nFormat, b.data(), b.size(), pImage); });
}

}  // namespace

// These entry points differ just in the format number they pass on; neither the file's extension
// nor its content is used to pick the reader.
int PCXINFO(LPCSTR lpszFile, IMAGEINFO* pInfo) { return InfoOf(IMG_FORMAT_PCX, lpszFile, pInfo); }
int TIFFINFO(LPCSTR lpszFile, IMAGEINFO* pInfo) { return InfoOf(IMG_FORMAT_TIFF, lpszFile, pInfo); }
int BMPINFO(LPCSTR lpszFile, IMAGEINFO* pInfo) { return InfoOf(IMG_FORMAT_BMP, lpszFile, pInfo); }
int TGAINFO(LPCSTR lpszFile, IMAGEINFO* pInfo) { return InfoOf(IMG_FORMAT_TGA, lpszFile, pInfo); }
int GIFINFO(LPCSTR lpszFile, IMAGEINFO* pInfo) { return InfoOf(IMG_FORMAT_GIF, lpszFile, pInfo); }
int LOADPCX(LPCSTR lpszFile, IMAGEDESC* pImage) { return LoadOf(IMG_FORMAT_PCX, lpszFile, pImage); }
int LOADTIF(LPCSTR lpszFile, IMAGEDESC* pImage) { return LoadOf(IMG_FORMAT_TIFF, lpszFile, pImage); }
int LOADBMP(LPCSTR lpszFile, IMAGEDESC* pImage) { return LoadOf(IMG_FORMAT_BMP, lpszFile, pImage); }
int LOADTGA(LPCSTR lpszFile, IMAGEDESC* pImage) { return LoadOf(IMG_FORMAT_TGA, lpszFile, pImage); }
int LOADGIF(LPCSTR lpszFile, IMAGEDESC* pImage) { return LoadOf(IMG_FORMAT_GIF, lpszFile, pImage); }
