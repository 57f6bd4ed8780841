// Packed device-independent bitmaps (header, colour table, rows) as they
// come from picture files and peers: the first byte picks the colour usage
// and the drawing calls, the rest is the block. A block that parses is
// turned into a bitmap, drawn with and without stretching, used as a
// pattern brush and read back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxmem.h"
#include "platform/gdi/dibformat.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/gmem.h"

namespace {

// Pictures larger than this are parsed but not drawn, to keep runs fast.
constexpr std::int64_t kMaxDrawnPixels = 1 << 20;

void Draw(HDC dc, const BYTE* block, std::size_t size, UINT usage, BYTE control) {
  auto f = gdi::ParseDib(block, size, usage);
  if (!f || std::int64_t{f->width} * f->height > kMaxDrawnPixels) return;
  const std::size_t offset = f->headerBytes + f->tableBytes;
  const std::size_t bitsSize = size - offset;
  // The Windows-style calls trust the header, so they see only blocks that
  // hold all the bits the header claims.
  if (f->compression == BI_RGB ? bitsSize < f->imageBytes : (f->imageBytes == 0 || f->imageBytes > bitsSize))
    return;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(block);
  const BYTE* bits = block + offset;
  const int sx = control & 3, sy = (control >> 2) & 3;
  SetDIBitsToDevice(dc, 1, 1, f->width, f->height, sx, sy, 0, static_cast<UINT>(f->height), bits, info, usage);
  StretchDIBits(dc, 0, 0, 23, 17, sx, sy, f->width + 1, (control & 0x40) ? -f->height : f->height, bits, info,
                usage, (control & 0x80) ? SRCINVERT : SRCCOPY);
  if (CBitmap h; h.Attach(CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, bits, info, usage))) {
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colors[256];
    } out{};
    out.header = BITMAPINFOHEADER{40, 0, 0, 1, static_cast<WORD>(f->bitCount), BI_RGB, 0, 0, 0, 0, 0};
    if (GetDIBits(dc, h, 0, 0, nullptr, reinterpret_cast<BITMAPINFO*>(&out), DIB_RGB_COLORS)) {
      std::vector<BYTE> rows(out.header.biSizeImage);
      GetDIBits(dc, h, 0, static_cast<UINT>(f->height), rows.data(), reinterpret_cast<BITMAPINFO*>(&out),
                DIB_RGB_COLORS);
    }
  }
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(size));
  if (g) {
    if (CGlobalLock lock(g); lock.GetData() != nullptr) std::memcpy(lock.GetData(), block, size);
    if (CBrush b; b.Attach(CreateDIBPatternBrush(g, usage))) {
      CSelectedObject selected(dc, b);
      PatBlt(dc, 0, 0, 20, 20, PATINVERT);
    }
    GlobalFree(g);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 22)) return 0;
  const BYTE control = data[0];
  const UINT usage = (control & 0x20) ? DIB_PAL_COLORS : DIB_RGB_COLORS;
  std::vector<BYTE> block(data + 1, data + size);  // its own allocation, so overreads show
  const DWORD n = static_cast<DWORD>(block.size());
  CDC screen;
  if (!screen.Attach(CreateDC("DISPLAY", nullptr, nullptr, nullptr))) return 0;
  if (HBITMAP h = gdi::CreateDIBitmapFromPacked(screen, block.data(), n, usage)) DeleteObject(h);
  CBitmap surface;
  surface.Attach(CreateBitmap(24, 18, 1, (control & 0x10) ? 8 : 24, nullptr));
  CMemDC mem(screen);
  CSelectedObject selected(mem, surface);
  Draw(mem, block.data(), block.size(), usage, control);
  return 0;
}
