/*
 * Turns DIB scan lines into device bitmaps in the cache's slots, stretches cached DIBs and saves
 * screen regions. A 119 opens a transfer and 120 pieces continue it through the counters in
 * CacheState, with lines going either straight into a bitmap or, for 8-bit data under a selected
 * translation, into memory. BitmapForDrawing is where such kept lines become a bitmap, at their
 * first use. Foreground tables are shared: the slots that hold one make up its count, while
 * currentForeground merely points at it.
 */
#include "sharing/guest/ddb.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/afx/afxdc.h"
#include "platform/kernel/gmem.h"
#include "sharing/guest/cache.h"
#include "sharing/guest/draw.h"
#include "sharing/guest/drawkit.h"
#include "sharing/guest/palette.h"
#include "sharing/guest/print.h"

namespace guest {
namespace {

constexpr std::size_t kDdbHeader = 18;       // 119's fields before the bits
constexpr DWORD kForegroundBytes = 2 + 512;  // a count, then 256 palette indexes

// The memory DC the conversions go through (made on first need).
HDC ConversionDC() {
  ViewState& v = View();
  // Made once and kept in the view state, with the palette selected at that moment. A failed
  // attempt leaves hMyDC null, so the next call tries again.
  if (v.hMyDC == nullptr) {
    CClientDC screen(v.hViewerWnd);
    if (screen.GetSafeHdc() != nullptr) v.hMyDC = CreateCompatibleDC(screen);
    if (v.hMyDC != nullptr && v.hPalette != nullptr)
      v.hMyOldPalette = SelectPalette(v.hMyDC, v.hPalette, FALSE);
  }
  return v.hMyDC;
}

HBITMAP CompatibleWithViewer(int width, int height) {
  CClientDC viewer(View().hViewerWnd);
  return viewer.GetSafeHdc() != nullptr ? CreateCompatibleBitmap(viewer, width, height) : nullptr;
}

// A header of an uncompressed DIB with the whole table of its depth.
BITMAPINFOHEADER PlainHeader(int width, int height, int bits) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(DibStride(width, bits) * height);
  return h;
}

// Scan lines of the open transfer set into its device bitmap from start;
// each line of the stream is lineBytes long, of which the DIB row is the
// first part.
void SetLines(HBITMAP bitmap, int start, int lines, std::span<const BYTE> data) {
  const CacheState& c = Cache();
  const BITMAPINFOHEADER& h = c.ddbInfo.bmiHeader;
  lines = std::min(lines, h.biHeight - start);
  if (lines <= 0 || start < 0) return;
  const auto stride = static_cast<std::size_t>(DibStride(h.biWidth, h.biBitCount));
  const auto lineBytes = static_cast<std::size_t>(c.ddbLineBytes);
  std::vector<BYTE> rows;
  const BYTE* bits = data.data();
  if (lineBytes != stride) {
    rows.resize(stride * static_cast<std::size_t>(lines));
    for (std::size_t i = 0; i < static_cast<std::size_t>(lines); ++i)
      std::memcpy(rows.data() + i * stride, data.data() + i * lineBytes, stride);
    bits = rows.data();
  }
  if (SetDIBits(ConversionDC(), bitmap, static_cast<UINT>(start), static_cast<UINT>(lines), bits,
                c.ddbInfo.Info(), c.ddbUsage) == 0)
    PrintStatus(2, "DibToBitMap: lines %d to %d not set.", start, start + lines - 1);
}

// Scan lines appended to the kept bits, as rows of the DIB, never past the
// block.
void KeepLines(BitmapSlot& s, int start, int lines, std::span<const BYTE> data) {
  const CacheState& c = Cache();
  const std::size_t stride = static_cast<std::size_t>(s.lineBytes);
  const std::size_t size = GlobalSize(s.keptBits);
  auto* kept = static_cast<BYTE*>(GlobalLock(s.keptBits));
  if (kept == nullptr) return;
  for (int i = 0; i < lines; ++i) {
    const std::size_t at = (static_cast<std::size_t>(start) + static_cast<std::size_t>(i)) * stride;
    if (start + i >= s.height || at + stride > size) break;
    std::memcpy(
        kept + at,
        data.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(c.ddbLineBytes),
        stride);
  }
  GlobalUnlock(s.keptBits);
}

// The colour set the transfer's lines are set with, for its depth.
void LoadColorSetFor(int bits) {
  CacheState& c = Cache();
  if (bits > 8) {
    c.ddbUsage = DIB_RGB_COLORS;
    return;
  }
  if (bits == 1)
    LoadMonoColorPalette();
  else if (bits < 8)
    LoadCurrent16ColorPalette();
  else if (View().hPalette != nullptr)
    LoadCurrent256ColorPaletteInd();
  else
    LoadCurrent256ColorPalette();
  // The transfer takes its own copy because later pieces may come after Palette().dibInfo has been
  // loaded for something else.
  std::copy(std::begin(Palette().dibInfo.bmiColors), std::end(Palette().dibInfo.bmiColors),
            c.ddbInfo.bmiColors);
  c.ddbUsage = ColorSetIsIndexes() ? DIB_PAL_COLORS : DIB_RGB_COLORS;
}

bool KnownDepth(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

// 8-bit lines kept in memory under the selected translation, as the rows
// of the slot's DIB (the host's lines may be longer); false when the block
// cannot be had.
bool StartKeeping(BitmapSlot& s) {
  const std::int64_t stride = DibStride(s.width, 8);
  const std::int64_t size = stride * s.height;
  // GHND clears the block, so lines that do not arrive are converted as pixel value 0.
  const HGLOBAL block = GlobalAlloc(GHND, static_cast<DWORD>(size));
  if (block == nullptr) {
    PrintStatus(2, "DibToBitMap: Failed to allocate size %ld", static_cast<long>(size));
    return false;
  }
  s.keptBits = block;
  s.lineBytes = static_cast<int>(stride);
  return true;
}

// The 256 palette indexes a kept 8-bit bitmap is made with: its
// foreground translation through the selected table.
std::array<WORD, 256> KeptIndexes(const BitmapSlot& s) {
  std::array<WORD, 256> out{};
  const WORD* table = CurrentTranslation();
  const WORD* fg = nullptr;
  if (s.foreground != nullptr) {
    fg = static_cast<const WORD*>(GlobalLock(s.foreground));
    if (fg != nullptr) ++fg;  // past the count
  }
  for (std::size_t i = 0; i < 256; ++i) {
    // Two lookups in a row: with fg[5] = 20 and table[20] = 77, pixel value 5 becomes 77. Without
    // a foreground table 5 goes straight to table[5]; without a selected table 20 is the answer.
    // Values from 256 up would lie outside the table and become 0.
    const WORD f = fg != nullptr ? fg[i] : static_cast<WORD>(i);
    out[i] = table == nullptr ? f : f < 256 ? table[f] : WORD{0};
  }
  if (fg != nullptr) GlobalUnlock(s.foreground);
  return out;
}

int ConvertDIBToDDB(int id) {
  BitmapSlot& s = Cache().bt[id];
  DibInfo info;
  info.bmiHeader = PlainHeader(s.width, s.height, 8);
  info.bmiHeader.biClrUsed = 256;
  const std::array<WORD, 256> indexes = KeptIndexes(s);
  UINT usage = DIB_PAL_COLORS;
  // Without a palette the indexes are looked up in gLP and given as RGB colours; with one they are
  // passed on as indexes.
  if (View().hPalette == nullptr) {
    const PaletteState& p = Palette();
    for (std::size_t i = 0; i < 256; ++i) {
      const PALETTEENTRY e = indexes[i] < 256 ? p.gLP[indexes[i]] : PALETTEENTRY{};
      info.bmiColors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
    }
    usage = DIB_RGB_COLORS;
  } else {
    for (int i = 0; i < 256; ++i) info.SetIndex(i, indexes[static_cast<std::size_t>(i)]);
  }
  const HBITMAP handle = CompatibleWithViewer(s.width, s.height);
  if (handle == nullptr) {
    PrintStatus(2, "Unable to create DDB from DIB, width %d height %d", s.width, s.height);
    return -1;
  }
  if (const auto* kept = static_cast<const BYTE*>(GlobalLock(s.keptBits))) {
    static_cast<void>(SetDIBits(ConversionDC(), handle, 0, static_cast<UINT>(s.height), kept,
                                info.Info(), usage));
    GlobalUnlock(s.keptBits);
  }
  // Set before ShareForeground, which does nothing for a slot without a handle.
  s.handle = handle;
  s.kind = Palette().gCurTransTableIndex;
  // With no translation selected the kept bits are given up; under a selected one they stay beside
  // the new bitmap.
  if (CurrentTranslation() == nullptr) {
    if (View().hPalette != nullptr) ShareForeground(id);
    GlobalFree(std::exchange(s.keptBits, nullptr));
  }
  return 0;
}

}  // namespace

// Frees nothing: the block belongs to the slots counted in it, and the last to let go frees it in
// ReleaseForeground. The next ShareForeground that needs a table builds a new one.
void ForgetCurrentForeground() { Cache().currentForeground = nullptr; }

void ShareForeground(int id) {
  CacheState& c = Cache();
  if (!BitmapId(id) || View().hPalette == nullptr) return;
  BitmapSlot& s = c.bt[id];
  // A slot that already holds a table must not be counted again, or the count would not come down
  // to 0.
  if (s.foreground != nullptr || s.handle == nullptr) return;
  if (c.currentForeground != nullptr) {
    if (auto* count = static_cast<WORD*>(GlobalLock(c.currentForeground))) {
      ++*count;
      GlobalUnlock(c.currentForeground);
      s.foreground = c.currentForeground;
    }
    return;
  }
  const HGLOBAL table = GlobalAlloc(GHND, kForegroundBytes);
  auto* words = table != nullptr ? static_cast<WORD*>(GlobalLock(table)) : nullptr;
  if (words == nullptr) {
    if (table != nullptr) GlobalFree(table);
    PrintStatus(2, "Unable to alloc mem to create foreground trans table.");
    return;
  }
  DibInfo info;
  info.bmiHeader = PlainHeader(s.width, s.height, 8);
  // With no bits buffer GetDIBits fills in the colour table alone, here as palette indexes. If it
  // fails, each value stands for itself.
  if (GetDIBits(ConversionDC(), s.handle, 0, static_cast<UINT>(s.height), nullptr,
                reinterpret_cast<BITMAPINFO*>(&info), DIB_PAL_COLORS) == 0) {
    for (int i = 0; i < 256; ++i) info.SetIndex(i, static_cast<WORD>(i));
  }
  words[0] = 1;
  for (int i = 0; i < 256; ++i) words[1 + i] = info.Index(i);
  GlobalUnlock(table);
  s.foreground = table;
  c.currentForeground = table;
}

int ReceiveDIBToBitmap(std::span<const BYTE> r) {
  CacheState& c = Cache();
  const int n = static_cast<int>(r.size());
  const int id = U16(r, 1);
  const int width = S16(r, 3), height = S16(r, 5), bits = U16(r, 9);
  const BYTE compression = r[11];
  const DWORD imageSize = U32(r, 12);
  // The pieces follow the record whatever becomes of the bitmap.
  TrackPieceLengths(r);
  c.ddbSlot = -1;
  // As for a DIB: no more bits than the pixels at 32 bits each, and whole
  // rows in every line.
  const bool fits = BitmapId(id) && SizeFits(width, height) && KnownDepth(bits) &&
                    compression == BI_RGB && imageSize <= MAX_CACHED_PIXELS * 4 &&
                    c.ddbLineBytes >= DibStride(width, bits);
  // ddbLineBytes comes from TrackPieceLengths above: 100 pixels at 8 bits and 50 lines need 5000
  // bytes, while 4999 give 99 a line and are refused. Copying a row out of each line relies on
  // this.
  if (!fits) {
    PrintStatus(2, "DIB to bitmap %d refused (%d by %d, %d bits, compression %d, %lu bytes).", id,
                width, height, bits, compression, static_cast<unsigned long>(imageSize));
    return n;
  }
  c.ddbInfo.bmiHeader = PlainHeader(width, height, bits);
  LoadColorSetFor(bits);
  FreeBitmapSlot(id);
  BitmapSlot& s = c.bt[id];
  s.width = width;
  s.height = height;
  s.kind = Palette().gCurTransTableIndex;
  const auto first = r.subspan(kDdbHeader);
  // Set after FreeBitmapSlot, which clears ddbSlot when it names the freed slot.
  c.ddbSlot = id;
  // If no block can be had, the lines are converted at once into a device bitmap below.
  if (bits == 8 && CurrentTranslation() != nullptr && StartKeeping(s)) {
    KeepLines(s, 0, c.ddbLinesPerPiece, first);
    return n;
  }
  if (bits == 1) {
    s.handle = CreateBitmap(width, height, 1, 1, nullptr);
    s.kind = KIND_MONO;
  } else {
    s.handle = CompatibleWithViewer(width, height);
  }
  if (s.handle == nullptr) {
    PrintStatus(2, "DibToBitMap: Failed to create bitmap (dimensions: %d by %d).", width, height);
    c.ddbSlot = -1;
    return n;
  }
  SetLines(s.handle, 0, c.ddbLinesPerPiece, first);
  if (bits == 8 && View().hPalette != nullptr) ShareForeground(id);
  return n;
}

int ReceiveDIBToDDBBits(std::span<const BYTE> r) {
  CacheState& c = Cache();
  // Tracking goes first because it makes ddbLinesDone this piece's first line and ddbPrevious its
  // line count. For 50 lines in pieces of 20, the first 120 sets 20 lines from 20 and the second
  // 10 from 40.
  TrackPieceLengths(r);
  if (!BitmapId(c.ddbSlot)) return static_cast<int>(r.size());
  BitmapSlot& s = c.bt[c.ddbSlot];
  const auto lines = r.subspan(1);
  if (s.keptBits != nullptr)
    KeepLines(s, c.ddbLinesDone, c.ddbPrevious, lines);
  else if (s.handle != nullptr)
    SetLines(s.handle, c.ddbLinesDone, c.ddbPrevious, lines);
  return static_cast<int>(r.size());
}

int UpdateDDBColors(int id) {
  if (!BitmapId(id)) return 0;
  const BitmapSlot& s = Cache().bt[id];
  if (s.handle != nullptr || s.kind == KIND_MONO || s.keptBits == nullptr) return 0;
  return ConvertDIBToDDB(id);
}

// The handle remains the slot's, which deletes it when freed, so a caller must not delete it. An
// empty slot gives null, as does a failed conversion.
HBITMAP BitmapForDrawing(int id) {
  if (!BitmapId(id) || UpdateDDBColors(id) != 0) return nullptr;
  return Cache().bt[id].handle;
}

int ReceiveBothStretchDIBits(HDC hdc, std::span<const BYTE> r) {
  const int n = static_cast<int>(r.size());
  const int brush = r[1], id = U16(r, 2);
  if (id == SOURCE_IGNORE) return n;
  const CacheState& c = Cache();
  if (!DibId(id) || c.dt[id].block == nullptr) return n;
  const DibSlot& s = c.dt[id];
  const DWORD offset = U32(r, 4);
  const int x = S16(r, 8), y = S16(r, 10), w = S16(r, 12), h = S16(r, 14);
  const int sx = S16(r, 16), sw = S16(r, 18), sh = S16(r, 20);
  const DWORD rop = U32(r, 22);
  const RECT clip = RectAt(r, 26);
  const COLORREF back = ViewerColor(U32(r, 34)), text = ViewerColor(U32(r, 38));
  const auto* block = static_cast<const BYTE*>(GlobalLock(s.block));
  if (block == nullptr) return n;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(block);
  const BITMAPINFOHEADER& hd = info->bmiHeader;
  // The block is locked by hand here, so each return from now on has to unlock it.
  if (!DibBitsInside(s, hd, offset, id)) {
    GlobalUnlock(s.block);
    return n;
  }
  const BYTE* bits = block + s.bitsOffset + offset;
  static_cast<void>(ConvertRGBsToIndexesIfNecessary(info));
  auto pass = [&](HDC dc, bool offscreen) {
    int dx = x, dy = y;
    if (!offscreen) {
      dx -= View().viewOrigin.x;
      dy -= View().viewOrigin.y;
    }
    // Filled for the window pass alone, and an optional so that it lasts to the end of the pass,
    // not just of the if statement.
    std::optional<CursorBracket> bracket;
    if (!offscreen) bracket.emplace(dc, RECT{dx, dy, dx + w, dy + h}, RopIgnoresDestination(rop));
    SelectTheBrush(dc, brush, offscreen);
    const COLORREF oldBack = SetBkColor(dc, back), oldText = SetTextColor(dc, text);
    UseClipRect(dc, clip, offscreen);
    // Source y stays 0, since offset has already moved bits to the rows wanted.
    StretchDIBits(dc, dx, dy, w, h, sx, 0, sw, sh, bits, info, DIB_RGB_COLORS, rop);
    RestoreClipRect(dc, offscreen);
    SetBkColor(dc, oldBack);
    SetTextColor(dc, oldText);
    DeselectTheBrush(dc);
  };
  if (HaveOffscreen()) pass(View().hOffscreenDC, true);
  pass(hdc, false);
  GlobalUnlock(s.block);
  return n;
}

int ReceiveSaveScreenRegion(std::span<const BYTE> r) {
  const int n = static_cast<int>(r.size());
  const bool mono = r[0] == 158;
  const int id = U16(r, 1);
  const int x = S16(r, 3), sx = S16(r, 5), sy = S16(r, 7), w = S16(r, 9), h = S16(r, 11);
  if (!BitmapId(id)) {
    PrintStatus(2, "Screen region into bitmap %d refused.", id);
    return n;
  }
  FreeBitmapSlot(id);
  // The region lands at column x, so the bitmap needs x + w columns: 8 and 100 make 108, and the
  // copy leaves the first 8 alone.
  const std::int64_t width = std::int64_t{x} + w;
  HBITMAP made = nullptr;
  if (x >= 0 && w >= 1 && SizeFits(width, h))
    made = mono ? CreateBitmap(static_cast<int>(width), h, 1, 1, nullptr)
                : CompatibleWithViewer(static_cast<int>(width), h);
  if (made == nullptr) {
    PrintStatus(2, "Failed to create compatible bitmap dimensions %d by %d",
                static_cast<int>(width), h);
    return n;
  }
  BitmapSlot& s = Cache().bt[id];
  s.handle = made;
  s.kind = KIND_MONO;
  s.width = static_cast<int>(width);
  s.height = h;
  if (!HaveOffscreen()) {
    PrintStatus(1, "I'm supposed to have an offscreen bitmap for this");
    return n;
  }
  const HDC off = View().hOffscreenDC;
  CMemDC mem(off);
  if (mem.GetSafeHdc() == nullptr) return n;
  CSelectedObject into(mem, made);
  COLORREF oldBack = 0, oldText = 0;
  if (mono) {
    // Set on the source DC, because a colour to monochrome BitBlt turns pixels of the source's
    // background colour into 1 and others into 0.
    oldBack = SetBkColor(off, ViewerColor(U32(r, 13)));
    oldText = SetTextColor(off, ViewerColor(U32(r, 17)));
  }
  BitBlt(mem, x, 0, w, h, off, sx, sy, SRCCOPY);
  if (mono) {
    SetBkColor(off, oldBack);
    SetTextColor(off, oldText);
  }
  return n;
}

}  // namespace guest
