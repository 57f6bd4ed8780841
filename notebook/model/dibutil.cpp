/*
 * Turns packed bitmaps in global memory into device bitmaps, palettes and drawn output, and builds
 * new ones from a device bitmap or an area of the screen. Small readers at the top tell the two
 * header kinds apart, and the size helpers rest on them. Each function that reads a block through
 * its handle locks it for its whole scope and compares the block's real size with what the header
 * claims before it touches the table or the rows. In the other direction, a screen area is first
 * copied into a device bitmap, which DibFromBitmap then packs.
 */
#include "notebook/model/dibutil.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "notebook/base/memmgr.h"
#include "platform/afx/afxdc.h"
#include "platform/afx/afxmem.h"
#include "platform/gdi/dibformat.h"
#include "platform/kernel/gmem.h"

namespace {

// Both header kinds begin with their own size, so 40 means an info header and any other value is
// taken as a core header. Four readable bytes are needed; the copy makes no demand on alignment.
bool IsInfo(const void* lpbi) {
  DWORD size = 0;
  std::memcpy(&size, lpbi, sizeof size);
  return size == sizeof(BITMAPINFOHEADER);
}

BITMAPINFOHEADER InfoOf(const void* lpbi) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, lpbi, sizeof h);
  return h;
}

BITMAPCOREHEADER CoreOf(const void* lpbi) {
  BITMAPCOREHEADER h;
  std::memcpy(&h, lpbi, sizeof h);
  return h;
}

std::uint64_t HeaderBytes(const void* lpbi) {
  return IsInfo(lpbi) ? sizeof(BITMAPINFOHEADER) : sizeof(BITMAPCOREHEADER);
}

// A locked block, unlocked at scope exit.
class Locked : public CGlobalLock {
 public:
  using CGlobalLock::CGlobalLock;
  // The block's size when it holds at least the header its first field
  // names; else 0.
  std::uint64_t size() const {
    // The order matters: the lock is tested before anything is read through it, and the 12-byte
    // minimum before HeaderBytes reads the first field. A 30-byte block whose first field says 40
    // gives 0.
    if (GetData() == nullptr) return 0;
    const std::uint64_t cb = GlobalSize(GetHandle());
    if (cb < sizeof(BITMAPCOREHEADER)) return 0;
    return cb >= HeaderBytes(GetData()) ? cb : 0;
  }
};

// Bytes up to the end of the pixel rows: a block from a file or a peer must
// hold them before the rows are read. Compressed rows count their stored
// image size.
std::uint64_t BytesNeeded(const void* lpbi) {
  std::uint64_t bits = 0;
  std::uint64_t rows = 0;
  if (IsInfo(lpbi)) {
    const BITMAPINFOHEADER h = InfoOf(lpbi);
    // Width and depth do not tell the length of compressed rows, so biSizeImage is taken. The sum
    // is made in 64 bits and cannot wrap.
    if (h.biCompression != BI_RGB) return HeaderBytes(lpbi) + DibColorTableSize(lpbi) + h.biSizeImage;
    bits = static_cast<std::uint64_t>(h.biPlanes) * h.biBitCount;
    // A negative height is legal and means rows stored top first. Widening before abs keeps the
    // most negative LONG from overflowing.
    rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(h.biHeight)));
  } else {
    const BITMAPCOREHEADER h = CoreOf(lpbi);
    bits = static_cast<std::uint64_t>(h.bcPlanes) * h.bcBitCount;
    rows = static_cast<std::uint64_t>(std::abs(DibHeight(lpbi)));
  }
  const std::uint64_t width = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(DibWidth(lpbi))));
  // With rows padded to 4 bytes, 10 pixels at 24 bits are 240 bits or 30 bytes, padded to 32; five
  // such rows after a 40-byte header without a table need 200 bytes.
  const std::uint64_t stride = gdi::DibRowBytes(width, bits);
  return HeaderBytes(lpbi) + DibColorTableSize(lpbi) + stride * rows;
}

// The caller owns the palette. NULL comes back for an empty list, a failed allocation or a failed
// CreatePalette.
HPALETTE PaletteFrom(const std::vector<PALETTEENTRY>& entries) {
  if (entries.empty()) return nullptr;
  // Two WORDs come before the 4-byte entries, so this leaves room for one entry more than is used:
  // 256 entries take 1032 bytes.
  const DWORD cb = static_cast<DWORD>((entries.size() + 2) * 4);
  auto* lp = static_cast<LOGPALETTE*>(MmGlobalAllocPtr(GHND, cb, 0));
  if (lp == nullptr) return nullptr;
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(entries.size());
  std::memcpy(lp->palPalEntry, entries.data(), entries.size() * sizeof(PALETTEENTRY));
  HPALETTE pal = CreatePalette(lp);
  // CreatePalette copies the entries, so the block goes whether or not the call succeeded.
  MmGlobalFreePtr(lp);
  return pal;
}

}  // namespace

LONG DibWidth(const void* lpbi) {
  if (lpbi == nullptr) return 0;
  return IsInfo(lpbi) ? InfoOf(lpbi).biWidth : static_cast<std::int16_t>(CoreOf(lpbi).bcWidth);
}

LONG DibHeight(const void* lpbi) {
  if (lpbi == nullptr) return 0;
  return IsInfo(lpbi) ? InfoOf(lpbi).biHeight : static_cast<std::int16_t>(CoreOf(lpbi).bcHeight);
}

// A non-zero biClrUsed wins over the depth, even at 24 bits, and is cut to fit the WORD. Otherwise
// only depths 1, 4 and 8 have a table.
WORD DibNumColors(const void* lpbi) {
  if (lpbi == nullptr) return 0;
  WORD bits = 0;
  if (IsInfo(lpbi)) {
    const BITMAPINFOHEADER h = InfoOf(lpbi);
    if (h.biClrUsed != 0) return static_cast<WORD>(std::min<DWORD>(h.biClrUsed, 0xFFFF));
    bits = h.biBitCount;
  } else {
    bits = CoreOf(lpbi).bcBitCount;
  }
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

WORD DibColorTableSize(const void* lpbi) {
  if (lpbi == nullptr) return 0;
  const DWORD n = DibNumColors(lpbi) * (IsInfo(lpbi) ? 4u : 3u);
  return static_cast<WORD>(std::min<DWORD>(n, 0xFFFF));
}

// Only computes an address; callers compare the block's size with BytesNeeded before the rows are
// read.
const BYTE* DibBits(const void* lpbi) {
  if (lpbi == nullptr) return nullptr;
  return static_cast<const BYTE*>(lpbi) + HeaderBytes(lpbi) + DibColorTableSize(lpbi);
}

HPALETTE CreateDibPalette(HGLOBAL hDib) {
  Locked lock(hDib);
  const void* lpbi = lock.GetData();
  // The rows are not read here, so a block cut short after its colour table still gives a palette.
  if (lock.size() == 0 || lock.size() < HeaderBytes(lpbi) + DibColorTableSize(lpbi)) return nullptr;
  const bool info = IsInfo(lpbi);
  // A non-zero biClrImportant narrows the palette to the first entries: 16 important colours in a
  // table of 256 give 16.
  DWORD n = info && InfoOf(lpbi).biClrImportant != 0 ? InfoOf(lpbi).biClrImportant : DibNumColors(lpbi);
  // Never past the table the header declares.
  n = std::min<DWORD>(n, DibNumColors(lpbi));
  if (n == 0 || n > 256) return nullptr;
  const BYTE* table = static_cast<const BYTE*>(lpbi) + HeaderBytes(lpbi);
  const DWORD stride = info ? 4 : 3;
  // The entries start zeroed, so peFlags stays 0. The fourth byte of an info header's table entry
  // is skipped.
  std::vector<PALETTEENTRY> entries(n);
  for (DWORD i = 0; i < n; ++i) {
    entries[i].peBlue = table[i * stride];
    entries[i].peGreen = table[i * stride + 1];
    entries[i].peRed = table[i * stride + 2];
  }
  return PaletteFrom(entries);
}

HBITMAP DibToBitmap(HGLOBAL hDib, HPALETTE hPal) {
  Locked lock(hDib);
  const void* lpbi = lock.GetData();
  // A core header is refused because the block is handed to CreateDIBitmap as a BITMAPINFOHEADER.
  if (lock.size() == 0 || !IsInfo(lpbi) || lock.size() < BytesNeeded(lpbi)) return nullptr;
  CClientDC dc(nullptr);
  if (dc.GetSafeHdc() == nullptr) return nullptr;
  const CSelectedPalette palette(dc, hPal, FALSE);
  RealizePalette(dc);
  HBITMAP bmp = CreateDIBitmap(dc, static_cast<const BITMAPINFOHEADER*>(lpbi), CBM_INIT, DibBits(lpbi),
                               static_cast<const BITMAPINFO*>(lpbi), DIB_RGB_COLORS);
  return bmp;
}

// Calls GetDIBits twice, first without a buffer to complete the header and then to fetch the rows,
// growing the block in between. The caller owns the result and releases it with DibFree.
HGLOBAL DibFromBitmap(HBITMAP hBitmap, HPALETTE hPal) {
  BITMAP bm;
  if (hBitmap == nullptr || GetObject(hBitmap, sizeof bm, &bm) == 0) return nullptr;
  if (hPal == nullptr) hPal = reinterpret_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  const int depth = bm.bmPlanes * bm.bmBitsPixel;
  // The depth is fitted to a format: 16 bits a pixel become 8, and 32 become 24.
  const WORD bits = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= 16 ? 8 : 24;
  BITMAPINFOHEADER bi;
  bi.biSize = sizeof bi;
  bi.biWidth = bm.bmWidth;
  bi.biHeight = bm.bmHeight;
  bi.biPlanes = 1;
  bi.biBitCount = bits;
  const DWORD table = DibColorTableSize(&bi);
  CClientDC dc(nullptr);
  if (dc.GetSafeHdc() == nullptr) return nullptr;
  const CSelectedPalette palette(dc, hPal, FALSE);
  RealizePalette(dc);
  HGLOBAL h = MmGlobalAlloc(GHND, sizeof bi + table, 0);
  bool ok = false;
  if (h != nullptr) {
    // The lock ends with this statement, before the block is reallocated, because a locked block
    // cannot be moved.
    if (CGlobalLock lock(h); auto* p = static_cast<BITMAPINFO*>(lock.GetData())) {
      std::memcpy(static_cast<void*>(p), &bi, sizeof bi);
      ok = GetDIBits(dc, hBitmap, 0, static_cast<UINT>(bm.bmHeight), nullptr, p, DIB_RGB_COLORS) != 0;
      std::memcpy(&bi, static_cast<const void*>(p), sizeof bi);
    }
    // When the first call leaves the image size at 0 it is worked out here: 10 pixels at 24 bits
    // give (240 + 31) / 32 = 8 DWORDs, or 32 bytes a row.
    if (ok && bi.biSizeImage == 0)
      bi.biSizeImage = static_cast<DWORD>(((bm.bmWidth * bits + 31) / 32) * 4 * bm.bmHeight);
    // The old handle is kept until the new one is known, since after a failure it is still the one
    // to free below.
    HGLOBAL grown = ok ? MmGlobalReAlloc(h, sizeof bi + table + bi.biSizeImage, GMEM_MOVEABLE, 0) : nullptr;
    ok = grown != nullptr;
    if (ok) {
      h = grown;
      // The block may have moved, so it is locked afresh and the earlier pointer is not used
      // again.
      CGlobalLock lock(h);
      auto* q = static_cast<BITMAPINFO*>(lock.GetData());
      ok = q != nullptr;
      if (ok) {
        std::memcpy(static_cast<void*>(q), &bi, sizeof bi);
        ok = GetDIBits(dc, hBitmap, 0, static_cast<UINT>(bm.bmHeight),
                       reinterpret_cast<BYTE*>(q) + sizeof bi + table, q, DIB_RGB_COLORS) != 0;
      }
    }
    if (!ok) {
      MmGlobalFree(h);
      h = nullptr;
    }
  }
  return h;
}

HPALETTE CreateSystemPalette() {
  CClientDC dc(nullptr);
  if (dc.GetSafeHdc() == nullptr) return nullptr;
  const int n = GetDeviceCaps(dc, SIZEPALETTE);
  // A display without a palette reports size 0 and gives NULL; DibFromScreenRect then passes no
  // palette and DibFromBitmap falls back to the stock one.
  if (n < 1 || n > 256) return nullptr;
  std::vector<PALETTEENTRY> entries(static_cast<std::size_t>(n));
  GetSystemPaletteEntries(dc, 0, static_cast<UINT>(n), entries.data());
  return PaletteFrom(entries);
}

int DibFree(HGLOBAL hDib) {
  if (hDib != nullptr) MmGlobalFree(hDib);
  return 0;
}

int DibDraw(HDC hdc, const RECT* prcDest, HGLOBAL hDib, const RECT* prcSrc, HPALETTE hPal) {
  if (hDib == nullptr || prcDest == nullptr || prcSrc == nullptr) return 0;
  Locked lock(hDib);
  const void* lpbi = lock.GetData();
  if (lock.size() == 0 || lock.size() < BytesNeeded(lpbi)) return 0;
  const CSelectedPalette palette(hdc, hPal, TRUE);
  if (hPal != nullptr) RealizePalette(hdc);
  // COLORONCOLOR drops surplus rows and columns when shrinking instead of combining their colours.
  SetStretchBltMode(hdc, COLORONCOLOR);
  const LONG height = DibHeight(lpbi);
  const int dw = prcDest->right - prcDest->left;
  const int dh = prcDest->bottom - prcDest->top;
  const int sw = prcSrc->right - prcSrc->left;
  const int sh = prcSrc->bottom - prcSrc->top;
  // Stored rows count from the bottom, so the top-down source is flipped: in an image 100 high,
  // rows 10 to 30 start at 100 - 30 = 70.
  const int srcY = height - prcSrc->bottom;
  const auto* info = static_cast<const BITMAPINFO*>(lpbi);
  int r = 0;
  if (dw == sw && dh == sh)
    r = SetDIBitsToDevice(hdc, prcDest->left, prcDest->top, dw, dh, prcSrc->left, srcY, 0,
                          static_cast<UINT>(std::max<LONG>(height, 0)), DibBits(lpbi), info, DIB_RGB_COLORS);
  else
    r = StretchDIBits(hdc, prcDest->left, prcDest->top, dw, dh, prcSrc->left, srcY, sw, sh, DibBits(lpbi), info,
                      DIB_RGB_COLORS, SRCCOPY);
  return r;
}

HGLOBAL DibFromScreenRect(const RECT* prcScreen) {
  if (prcScreen == nullptr) return nullptr;
  CClientDC dc(nullptr);
  if (dc.GetSafeHdc() == nullptr) return nullptr;
  RECT r = *prcScreen;
  // Clips to the screen: columns -20 to 100 become 0 to 100, and a rectangle wholly outside ends
  // up empty and gives NULL.
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, GetDeviceCaps(dc, HORZRES));
  r.bottom = std::min<LONG>(r.bottom, GetDeviceCaps(dc, VERTRES));
  if (r.right <= r.left || r.bottom <= r.top) return nullptr;
  CBitmap bmp;
  CMemDC mem(dc);
  // The bitmap is made from the screen's DC, since a new memory DC holds a monochrome bitmap and
  // would yield another one.
  if (mem.GetSafeHdc() == nullptr || !bmp.CreateCompatibleBitmap(dc, r.right - r.left, r.bottom - r.top))
    return nullptr;
  BOOL ok = FALSE;
  {
    // The inner scope takes the bitmap out of the memory DC before DibFromBitmap runs: GetDIBits
    // needs a bitmap that is not selected.
    CSelectedObject selected(mem, bmp);
    ok = BitBlt(mem, 0, 0, r.right - r.left, r.bottom - r.top, dc, r.left, r.top, SRCCOPY);
  }
  if (!ok) return nullptr;
  CPalette pal;
  return DibFromBitmap(bmp, pal.Attach(CreateSystemPalette()) ? static_cast<HPALETTE>(pal) : nullptr);
}
