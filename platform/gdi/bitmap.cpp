/*
 * Creates bitmaps and copies their bits in and out. A surface holds one value per pixel, while
 * callers pass packed rows, padded to 16-bit words, with the planes of a row one after another.
 * ReadPixel and WritePixel translate a single pixel between the two forms; SetBits and PackAll
 * apply them to whole surfaces. The creating functions all go through MakeBitmap, which checks
 * sizes and global memory before AddBitmap turns the surface into a handle.
 */
#include <algorithm>
#include <cstring>

#include "platform/gdi/raster_impl.h"
#include "platform/kernel/display.h"
#include "platform/kernel/gmem.h"

namespace gdi {
namespace {

// Bytes of one row of one plane in the device-dependent layout: rows are
// padded to a whole number of 16-bit words.
std::size_t WidthBytes(const Surface& s) {
  // Ten pixels at 1 bit need 2 bytes; three at 24 bits need 72 bits, rounded up to five words, so
  // 10 bytes.
  return ((static_cast<std::size_t>(s.width) * s.bitsPerPixel + 15) / 16) * 2;
}

std::size_t TotalBytes(const Surface& s) {
  return WidthBytes(s) * static_cast<std::size_t>(s.planes) * static_cast<std::size_t>(s.height);
}

// row points at the row's first plane and rowBytes is the distance to the next plane, so it
// matters only for planar surfaces. x is not checked against the width.
DWORD ReadPixel(const Surface& s, const BYTE* row, std::size_t rowBytes, int x) {
  switch (s.Depth()) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      if (s.planes == 4) {
        DWORD v = 0;
        // Plane p supplies bit p of the value: a pixel set in planes 0 and 2 only reads as 5.
        for (int p = 0; p < 4; ++p) v |= ((row[p * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1) << p;
        return v;
      }
      // The left pixel of a pair is in the high half: 0x3A holds 3, then 10.
      return (x & 1) ? (row[x >> 1] & 0xF) : (row[x >> 1] >> 4);
    case 8: return row[x];
    case 16: return row[2 * x] | (row[2 * x + 1] << 8);
    // The bytes lie in the order blue, green, red.
    default: return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  }
}

// The inverse of ReadPixel. Depths 1 and 4 only OR bits in, so the row must be zeroed beforehand,
// as PackAll does.
void WritePixel(const Surface& s, BYTE* row, std::size_t rowBytes, int x, DWORD v) {
  switch (s.Depth()) {
    case 1:
      if (v & 1) row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
      break;
    case 4:
      if (s.planes == 4) {
        for (int p = 0; p < 4; ++p)
          if ((v >> p) & 1) row[p * rowBytes + (x >> 3)] |= static_cast<BYTE>(0x80 >> (x & 7));
      } else {
        row[x >> 1] |= static_cast<BYTE>((x & 1) ? (v & 0xF) : ((v & 0xF) << 4));
      }
      break;
    case 8: row[x] = static_cast<BYTE>(v); break;
    case 16:
      row[2 * x] = static_cast<BYTE>(v);
      row[2 * x + 1] = static_cast<BYTE>(v >> 8);
      break;
    default:
      row[3 * x] = GetBValue(v);
      row[3 * x + 1] = GetGValue(v);
      row[3 * x + 2] = GetRValue(v);
  }
}

// Sets the surface from count bytes of rows whose planes are rowBytes
// apart; answers the bytes used. Rows beyond count stay as they are.
std::size_t SetBits(Surface& s, const BYTE* bits, std::size_t count, std::size_t rowBytes) {
  // lineBytes is the caller's spacing and may exceed needed, the bytes that really hold pixels. A
  // last row cut short within its padding therefore still counts as whole.
  const std::size_t lineBytes = rowBytes * static_cast<std::size_t>(s.planes);
  const std::size_t needed = WidthBytes(s) * static_cast<std::size_t>(s.planes);
  std::size_t used = 0;
  std::vector<BYTE> line(lineBytes);
  for (int y = 0; y < s.height; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * lineBytes;
    if (at >= count) break;
    // With 8-bit pixels and 3 bytes left, n is 3 and only the first three pixels of the row
    // change.
    const std::size_t n = std::min(lineBytes, count - at);
    // Clears what the previous row left behind, since a short copy fills only the start of the
    // buffer.
    std::fill(line.begin(), line.end(), 0);
    std::memcpy(line.data(), bits + at, n);
    // A partial last row sets only the pixels it holds whole.
    const int pixels = n >= needed ? s.width
                                   : static_cast<int>(n * 8 / static_cast<std::size_t>(s.Depth()));
    for (int x = 0; x < std::min(pixels, s.width); ++x) s.At(x, y) = ReadPixel(s, line.data(), rowBytes, x);
    used = at + n;
  }
  return used;
}

// Packs the whole surface, top row first. The buffer starts zeroed, which WritePixel relies on and
// which leaves the padding bytes zero.
std::vector<BYTE> PackAll(const Surface& s) {
  const std::size_t rowBytes = WidthBytes(s);
  const std::size_t lineBytes = rowBytes * static_cast<std::size_t>(s.planes);
  std::vector<BYTE> out(TotalBytes(s), 0);
  for (int y = 0; y < s.height; ++y) {
    BYTE* row = out.data() + static_cast<std::size_t>(y) * lineBytes;
    for (int x = 0; x < s.width; ++x) WritePixel(s, row, rowBytes, x, s.At(x, y));
  }
  return out;
}

// A bitmap's bits come out of global memory, as they did on the original
// platform: one that does not fit in what is free cannot be made.
bool FitsInGlobalMemory(int width, int height, int planes, int bits) {
  // Works in 64 bits so that large sizes don't overflow, and counts zero bits or planes as one. A
  // 100 by 10 bitmap at 8 bits takes 100 * 10 = 1000 bytes.
  const std::uint64_t rowBytes = (std::uint64_t(width) * std::uint64_t(std::max(bits, 1)) + 15) / 16 * 2;
  const std::uint64_t bytes = rowBytes * std::uint64_t(height) * std::uint64_t(std::max(planes, 1));
  const std::uint64_t limit = kernel::GlobalMemoryLimit();
  const std::uint64_t used = kernel::GlobalMemoryInUse();
  // used is compared first because limit - used is unsigned and would wrap to a huge number if
  // more than the limit were in use.
  return used <= limit && bytes <= limit - used;
}

// A negative size fails, but a zero width or height gives a 1 by 1 monochrome bitmap, whatever
// format was asked for.
HBITMAP MakeBitmap(int width, int height, int planes, int bits) {
  if (width < 0 || height < 0) return nullptr;
  if (width == 0 || height == 0) return AddBitmap(MakeSurface(1, 1, 1));
  if (!FitsInGlobalMemory(width, height, planes, bits)) return nullptr;
  return AddBitmap(MakeSurface(width, height, bits, planes));
}

}  // namespace

// Takes ownership of the surface and hands it to a new bitmap object. A null surface gives a null
// handle.
HBITMAP AddBitmap(std::unique_ptr<Surface> surface) {
  if (!surface) return nullptr;
  auto b = std::make_shared<BitmapObject>();
  b->surface = std::move(surface);
  return static_cast<HBITMAP>(AddObject(std::move(b)));
}

// A null buffer asks for the size of the structure. Otherwise at most count bytes are copied, so a
// short buffer gets only the leading fields.
int BitmapObject::GetObjectData(int count, void* buffer) const {
  BITMAP bm;
  if (surface) {
    bm.bmWidth = surface->width;
    bm.bmHeight = surface->height;
    bm.bmWidthBytes = static_cast<int>(WidthBytes(*surface));
    bm.bmPlanes = static_cast<BYTE>(surface->planes);
    bm.bmBitsPixel = static_cast<BYTE>(surface->bitsPerPixel);
  }
  if (!buffer) return sizeof bm;
  if (count <= 0) return 0;
  const int n = std::min<int>(count, sizeof bm);
  std::memcpy(buffer, &bm, static_cast<std::size_t>(n));
  return n;
}

void DisplayFormat(int& bitsPerPixel, int& planes) {
  bitsPerPixel = kernel::GetDisplayModel().bitsPerPixel;
  planes = 1;
}

// A memory DC takes the format of its own surface, so a bitmap made compatible with one holding a
// monochrome surface is monochrome too. Other DCs use the display's format.
void DCFormat(const DC& dc, int& bitsPerPixel, int& planes) {
  if (dc.kind == DCKind::Memory && dc.surface) {
    bitsPerPixel = dc.surface->bitsPerPixel;
    planes = dc.surface->planes;
    return;
  }
  DisplayFormat(bitsPerPixel, planes);
}

}  // namespace gdi

// When bits is given, it must hold TotalBytes of the new surface, in rows padded to 16-bit words.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (planes > 4 || bitsPerPixel > 32) return nullptr;
  HBITMAP h = gdi::MakeBitmap(width, height, static_cast<int>(planes),
                              static_cast<int>(bitsPerPixel));
  if (h && bits) {
    auto b = gdi::FindObjectAs<gdi::BitmapObject>(h, OBJ_BITMAP);
    gdi::SetBits(*b->surface, static_cast<const BYTE*>(bits), gdi::TotalBytes(*b->surface),
                 gdi::WidthBytes(*b->surface));
  }
  return h;
}

// Unlike CreateBitmap, rows are spaced by the caller's bmWidthBytes, which may be wider than the
// packed row.
HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
  if (!bm || bm->bmWidthBytes < 0) return nullptr;
  HBITMAP h = gdi::MakeBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel);
  if (!h || !bm->bmBits) return h;
  auto b = gdi::FindObjectAs<gdi::BitmapObject>(h, OBJ_BITMAP);
  gdi::Surface& s = *b->surface;
  const std::size_t rowBytes = static_cast<std::size_t>(bm->bmWidthBytes);
  // The bitmap already has a handle here, so refusing a spacing too narrow for a row means
  // deleting it first.
  if (rowBytes < gdi::WidthBytes(s)) {
    DeleteObject(h);
    return nullptr;
  }
  gdi::SetBits(s, static_cast<const BYTE*>(bm->bmBits),
               rowBytes * static_cast<std::size_t>(s.planes) * static_cast<std::size_t>(s.height),
               rowBytes);
  return h;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  std::shared_ptr<gdi::DC> dc = gdi::FindDC(hdc);
  if (!dc) return nullptr;
  int bits = 1, planes = 1;
  gdi::DCFormat(*dc, bits, planes);
  return gdi::MakeBitmap(width, height, planes, bits);
}

// Nothing is discarded here: the bitmap is an ordinary compatible one.
HBITMAP CreateDiscardableBitmap(HDC hdc, int width, int height) {
  return CreateCompatibleBitmap(hdc, width, height);
}

// A null buffer asks for the full size, capped at the largest LONG.
LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits) {
  auto b = gdi::FindObjectAs<gdi::BitmapObject>(bitmap, OBJ_BITMAP);
  if (!b || !b->surface || count < 0) return 0;
  const std::size_t total = gdi::TotalBytes(*b->surface);
  if (!bits) return static_cast<LONG>(std::min<std::size_t>(total, 0x7FFFFFFF));
  const std::vector<BYTE> all = gdi::PackAll(*b->surface);
  // The copy may stop in the middle of a row when count is smaller than the bitmap.
  const std::size_t n = std::min(total, static_cast<std::size_t>(count));
  std::memcpy(bits, all.data(), n);
  return static_cast<LONG>(n);
}

LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits) {
  auto b = gdi::FindObjectAs<gdi::BitmapObject>(bitmap, OBJ_BITMAP);
  if (!b || !b->surface || !bits) return 0;
  gdi::Surface& s = *b->surface;
  // Bytes beyond the bitmap's size are ignored. With fewer, the later rows keep their pixels, and
  // the result is the number of bytes used.
  const std::size_t n = std::min<std::size_t>(count, gdi::TotalBytes(s));
  return static_cast<LONG>(gdi::SetBits(s, static_cast<const BYTE*>(bits), n, gdi::WidthBytes(s)));
}
