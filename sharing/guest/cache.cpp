/*
 * Takes bitmaps and DIBs from command records into numbered slots and draws cached DIBs from them.
 * A large bitmap or a DIB comes as an opening record and later pieces, so the open transfer's
 * position lives in the CacheState that Cache() returns. StatefulLength must measure a piece
 * before TrackPieceLengths counts it, because both work from the same counters. Receivers answer
 * the record's full length even when they refuse it, which keeps the command stream in step. Slots
 * own their handles and blocks, while foreground tables are shared between slots and counted.
 */
#include "sharing/guest/cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/afx/afxdc.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/task.h"
#include "sharing/guest/drawkit.h"
#include "sharing/guest/palette.h"
#include "sharing/guest/print.h"

namespace guest {
namespace {

constexpr DWORD kSegment = 65536;
constexpr std::size_t kDibHeader = 18;  // 124's fields before the bits

// Bytes in one row of a device bitmap of this width and depth (rows are
// whole 16-bit words).
std::int64_t DeviceRowBytes(int width, int bitsPerPixel) {
  return (std::int64_t{width} * bitsPerPixel + 15) / 16 * 2;
}

// A device bitmap's header from 102's or 103's fields; false when the host's
// values make no bitmap.
bool BitmapHeader(std::span<const BYTE> r, BITMAP* bm) {
  bm->bmWidth = S16(r, 3);
  bm->bmHeight = S16(r, 5);
  bm->bmWidthBytes = U16(r, 7);
  bm->bmPlanes = r[9];
  bm->bmBitsPixel = r[10];
  bm->bmBits = nullptr;
  // The row length may exceed what the width needs but not fall short, or rows would overlap. 17
  // monochrome pixels need (17 + 15) / 16 * 2 = 4 bytes, so 4 is accepted and 2 refused.
  return SizeFits(bm->bmWidth, bm->bmHeight) && bm->bmPlanes >= 1 && bm->bmBitsPixel >= 1 &&
         bm->bmWidthBytes >= DeviceRowBytes(bm->bmWidth, bm->bmBitsPixel);
}

// One holder fewer of a foreground translation; the last frees it, and a
// freed current table is forgotten.
void ReleaseForeground(CacheState& c, HGLOBAL& table) {
  if (table == nullptr) return;
  const HGLOBAL held = std::exchange(table, nullptr);
  if (auto* count = static_cast<WORD*>(GlobalLock(held))) {
    const WORD left = *count > 0 ? static_cast<WORD>(*count - 1) : 0;
    *count = left;
    GlobalUnlock(held);
    if (left > 0) return;
  }
  // currentForeground holds no share of its own, so it must be cleared here; ShareForeground would
  // otherwise lock a freed block.
  if (c.currentForeground == held) c.currentForeground = nullptr;
  GlobalFree(held);
}

// The slot takes a device bitmap of the header's size.
void SetBitmapSlot(int id, HBITMAP handle, const BITMAP& bm) {
  BitmapSlot& s = Cache().bt[id];
  s.handle = handle;
  s.width = bm.bmWidth;
  s.height = bm.bmHeight;
  s.kind = bm.bmBitsPixel == 1 && bm.bmPlanes == 1 ? KIND_MONO : KIND_PLAIN;
}

// The colour table entries of a DIB of this depth and colours used; 0 when
// the two do not go together.
std::int64_t TableEntries(int bitsPerPixel, DWORD colorsUsed) {
  // With 4 bits, 0 colours used means all 16, 10 means 10, and 20 gives -1, which ReceiveDIB
  // refuses. Depths above 8 have no table, so their 0 is a valid answer.
  if (bitsPerPixel > 8) return 0;
  const DWORD natural = 1u << bitsPerPixel;
  if (colorsUsed > natural) return -1;
  return colorsUsed != 0 ? colorsUsed : natural;
}

bool KnownDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}


// Keeps a DIB block locked for the length of a scope. get() is null when the lock failed and must
// be tested before header() or table() is used. Copying is barred because a second destructor
// would unlock the block again.
struct LockedDib {
  explicit LockedDib(HGLOBAL block) : block_(block), p_(static_cast<BYTE*>(GlobalLock(block))) {}
  ~LockedDib() {
    if (p_ != nullptr) GlobalUnlock(block_);
  }
  LockedDib(const LockedDib&) = delete;
  LockedDib& operator=(const LockedDib&) = delete;
  BYTE* get() const { return p_; }
  BITMAPINFOHEADER* header() const { return reinterpret_cast<BITMAPINFOHEADER*>(p_); }
  RGBQUAD* table() const { return reinterpret_cast<RGBQUAD*>(p_ + sizeof(BITMAPINFOHEADER)); }

 private:
  HGLOBAL block_;
  BYTE* p_;
};

// Appends bytes to the open DIB transfer, never past its bits.
void AppendDibBits(std::span<const BYTE> bytes) {
  CacheState& c = Cache();
  if (!DibId(c.dibSlot) || c.dt[c.dibSlot].block == nullptr) return;
  DibSlot& s = c.dt[c.dibSlot];
  // With 100 bytes of bits and 90 written, a 20-byte piece has 10 copied and 10 dropped. The
  // comparison comes first because the unsigned difference would wrap.
  const DWORD room = s.bitsSize > c.dibWritten ? s.bitsSize - c.dibWritten : 0;
  const auto n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), room));
  LockedDib dib(s.block);
  if (dib.get() == nullptr || n == 0) return;
  std::memcpy(dib.get() + s.bitsOffset + c.dibWritten, bytes.data(), n);
  c.dibWritten += n;
}

// Copies a large bitmap's piece into the collected bits as it would lie in
// the 64 KB segments, less each segment's fill bytes; what lies past the
// bitmap's bits is dropped.
void CollectBigBits(std::span<const BYTE> bytes) {
  CacheState& c = Cache();
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (c.bigOffset >= c.bigUsable) {
      ++c.bigSegment;
      c.bigOffset = 0;
    }
    // Usable parts are laid end to end: with 36 fill bytes bigUsable is 65500, so offset 10 in
    // segment 1 lands at 65510.
    const std::uint64_t pos = std::uint64_t{c.bigSegment} * c.bigUsable + c.bigOffset;
    if (pos >= c.bigSize) return;
    // The shortest of the piece, the segment and the bitmap decides; the tests above leave each at
    // least 1, so the loop moves on.
    const std::size_t n =
        std::min<std::uint64_t>({bytes.size() - at, std::uint64_t{c.bigUsable} - c.bigOffset,
                                 std::uint64_t{c.bigSize} - pos});
    try {
      if (c.bigBits.size() < pos + n) c.bigBits.resize(pos + n);
    } catch (const std::bad_alloc&) {
      PrintStatus(2, "Memory for a DDB could not be had (size: %ld).",
                  static_cast<long>(c.bigSize));
      // Closing the transfer makes ReceiveBigBitmapBits skip the remaining pieces and create
      // nothing.
      c.bigOpen = false;
      return;
    }
    std::memcpy(c.bigBits.data() + pos, bytes.data() + at, n);
    at += n;
    c.bigOffset += static_cast<DWORD>(n);
  }
}

// The DIB's header with its colour table and bits, for one slot; nullptr
// fields when the slot has no DIB.
struct DibView {
  const BITMAPINFO* info = nullptr;
  const BYTE* bits = nullptr;
  DWORD bitsSize = 0;
};

}  // namespace

CacheState::~CacheState() {
  for (BitmapSlot& s : bt) {
    if (s.handle != nullptr) DeleteObject(s.handle);
    if (s.keptBits != nullptr) GlobalFree(s.keptBits);
    ReleaseForeground(*this, s.foreground);
  }
  for (DibSlot& s : dt)
    if (s.block != nullptr) GlobalFree(s.block);
}

CacheState& Cache() { return kernel::TaskState<CacheState>(); }

void FreeBitmapSlot(int id) {
  if (!BitmapId(id)) return;
  BitmapSlot& s = Cache().bt[id];
  if (s.handle != nullptr) DeleteObject(std::exchange(s.handle, nullptr));
  if (s.keptBits != nullptr) GlobalFree(std::exchange(s.keptBits, nullptr));
  ReleaseForeground(Cache(), s.foreground);
  s = BitmapSlot{};
  // A slot freed in mid-transfer also ends that transfer, so later 120 lines are consumed but go
  // nowhere. ReceiveDIBToBitmap must therefore name its slot after this call.
  if (Cache().ddbSlot == id) Cache().ddbSlot = -1;
}

void FreeDibSlot(int id) {
  if (!DibId(id)) return;
  DibSlot& s = Cache().dt[id];
  if (s.block != nullptr) GlobalFree(s.block);
  s = DibSlot{};
  if (Cache().dibSlot == id) Cache().dibSlot = -1;
}

void ReleaseCaches() {
  CacheState& c = Cache();
  for (int i = 0; i < BITMAP_SLOTS; ++i) FreeBitmapSlot(i);
  for (int i = 0; i < DIB_SLOTS; ++i) FreeDibSlot(i);
  c.bigOpen = false;
  c.bigBits = {};
  c.currentForeground = nullptr;
  c.ddbSlot = -1;
  // With both at 0, DdbNextLines answers 0 although ddbLinesPerPiece keeps its value, so a 120
  // that came now would be measured as its command byte alone.
  c.ddbLinesLeft = c.ddbPrevious = 0;
  c.dibSlot = -1;
  c.dibPiece = c.dibPrevious = c.dibWritten = 0;
  c.dibRemaining = 0;
}

std::int64_t DdbLineBytes(int height, DWORD imageSize) {
  return height > 0 ? imageSize / static_cast<DWORD>(height) : 0;
}

std::int64_t DdbFirstPiece(std::span<const BYTE> header) {
  return std::int64_t{U16(header, 7)} * DdbLineBytes(S16(header, 5), U32(header, 12));
}

int DdbNextLines() {
  const CacheState& c = Cache();
  // ddbLinesLeft still includes the previous piece, which is subtracted here. With 50 lines in
  // pieces of 20, the 120s carry 50 - 20 = 30 cut to 20, then 30 - 20 = 10, then 0.
  return std::clamp(c.ddbLinesLeft - c.ddbPrevious, 0, c.ddbLinesPerPiece);
}

int StatefulLength(std::span<const BYTE> bytes) {
  const CacheState& c = Cache();
  // The 1 is the command byte. After a 124 for 25000 bytes, 14760 are left, so the first 125
  // measures 10241 and, once that is tracked, the next 4521.
  std::int64_t n = 1;
  if (bytes[0] == 125) {
    const std::int64_t left = c.dibRemaining - c.dibPrevious;
    n += std::clamp<std::int64_t>(left, 0, c.dibPiece);
  } else if (bytes[0] == 120) {
    n += DdbNextLines() * c.ddbLineBytes;
  } else {
    return 0;
  }
  return static_cast<std::int64_t>(bytes.size()) >= n ? static_cast<int>(n) : -2;
}

void TrackPieceLengths(std::span<const BYTE> command) {
  CacheState& c = Cache();
  switch (command[0]) {
    case 124: {
      const DWORD imageSize = U32(command, 12);
      c.dibPiece = std::min(imageSize, DIB_PIECE);
      c.dibRemaining = imageSize;
      c.dibPrevious = c.dibPiece;
      break;
    }
    case 125:
      c.dibRemaining -= c.dibPrevious;
      // command must span exactly one record, since its size less the command byte is taken as the
      // piece's length.
      c.dibPrevious = static_cast<DWORD>(command.size() - 1);
      break;
    case 119:
      c.ddbLineBytes = DdbLineBytes(S16(command, 5), U32(command, 12));
      c.ddbLinesPerPiece = U16(command, 7);
      c.ddbLinesLeft = S16(command, 5);
      c.ddbLinesDone = 0;
      c.ddbPrevious = c.ddbLinesPerPiece;
      break;
    case 120: {
      // Worked out before the counters move, because DdbNextLines reads the two that shrink or
      // change below. Afterwards ddbLinesDone is the first line of this piece and ddbPrevious its
      // line count.
      const int lines = DdbNextLines();
      c.ddbLinesDone += c.ddbPrevious;
      c.ddbLinesLeft -= c.ddbPrevious;
      c.ddbPrevious = lines;
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------- bitmaps

int ReceiveBitmap(std::span<const BYTE> r) {
  const int id = U16(r, 1);
  const int n = static_cast<int>(r.size());
  BITMAP bm;
  if (!BitmapId(id) || !BitmapHeader(r, &bm)) {
    PrintStatus(2, "Bitmap %d refused.", id);
    return n;
  }
  // Reached after the header has passed, so a refused record leaves the slot's old bitmap in
  // place; a failed creation below leaves the slot empty.
  FreeBitmapSlot(id);
  bm.bmBits = const_cast<BYTE*>(r.data() + 11);
  const HBITMAP handle = CreateBitmapIndirect(&bm);
  if (handle == nullptr) {
    PrintStatus(2, "Unable to create bitmap %d (%d by %d).", id, bm.bmWidth, bm.bmHeight);
    return n;
  }
  SetBitmapSlot(id, handle, bm);
  return n;
}

int ReceiveBigBitmap(std::span<const BYTE> r) {
  CacheState& c = Cache();
  c.bigOpen = false;
  c.bigBits = {};
  const int id = U16(r, 1);
  BITMAP bm;
  const WORD fill = U16(r, 11);
  if (!BitmapId(id) || !BitmapHeader(r, &bm)) {
    PrintStatus(2, "Bitmap %d refused.", id);
    return static_cast<int>(r.size());
  }
  const std::uint64_t size =
      std::uint64_t{bm.bmPlanes} * static_cast<DWORD>(bm.bmWidthBytes) * bm.bmHeight;
  if (size > MAX_CACHED_PIXELS * 4) {
    PrintStatus(2, "Bitmap %d refused.", id);
    return static_cast<int>(r.size());
  }
  c.bigOpen = true;
  c.bigSlot = id;
  c.bigHeader = bm;
  c.bigSize = static_cast<DWORD>(size);
  // fill is at most 65535, so at least one usable byte remains and CollectBigBits can advance.
  c.bigUsable = kSegment - fill;
  c.bigSegment = 0;
  c.bigOffset = 0;
  return static_cast<int>(r.size());
}

int ReceiveBigBitmapBits(std::span<const BYTE> r) {
  CacheState& c = Cache();
  const bool last = (r[1] & 1) != 0;
  if (!c.bigOpen) return static_cast<int>(r.size());
  CollectBigBits(r.subspan(4));
  // bigOpen is tested again because CollectBigBits closes the transfer when memory runs out.
  if (!last || !c.bigOpen) return static_cast<int>(r.size());
  c.bigOpen = false;
  try {
    // A transfer that ended short is filled up with zeros, so creating the bitmap reads within the
    // buffer. bmBits is taken after this, as resizing can move the data.
    c.bigBits.resize(c.bigSize);
  } catch (const std::bad_alloc&) {
    c.bigBits = {};
    return static_cast<int>(r.size());
  }
  FreeBitmapSlot(c.bigSlot);
  BITMAP bm = c.bigHeader;
  bm.bmBits = c.bigBits.data();
  if (const HBITMAP handle = CreateBitmapIndirect(&bm))
    SetBitmapSlot(c.bigSlot, handle, bm);
  else
    PrintStatus(2, "Unable to create bitmap %d (%d by %d).", c.bigSlot, bm.bmWidth, bm.bmHeight);
  c.bigBits = {};
  return static_cast<int>(r.size());
}

int ReceiveRemoveDDBEntry(std::span<const BYTE> r) {
  const int id = U16(r, 1);
  if (BitmapId(id))
    FreeBitmapSlot(id);
  else
    PrintStatus(2, "ERROR: We were asked to free DDB index %d!", id);
  return static_cast<int>(r.size());
}

// ---------------------------------------------------------------- DIBs

int ReceiveDIB(std::span<const BYTE> r) {
  CacheState& c = Cache();
  const int n = static_cast<int>(r.size());
  const int id = U16(r, 1);
  const int width = S16(r, 3), height = S16(r, 5), bits = U16(r, 9);
  const BYTE compression = r[11];
  const DWORD imageSize = U32(r, 12);
  const DWORD colorsUsed = U16(r, 16);
  // The pieces follow the record whatever becomes of the DIB.
  TrackPieceLengths(r);
  // Until the DIB is accepted its bits go nowhere; a refusal below leaves this at -1.
  c.dibSlot = -1;
  c.dibWritten = 0;
  const std::int64_t entries = TableEntries(bits, colorsUsed);
  // RLE is taken where method and depth agree, and it must state its size because the dimensions
  // imply none. An uncompressed DIB may state 0 or at least the implied size.
  const bool rle = (compression == BI_RLE8 && bits == 8) || (compression == BI_RLE4 && bits == 4);
  const std::int64_t implied = DibStride(width, bits) * height;
  // No DIB the cache takes has more bits than its pixels at 32 bits each; a
  // larger size would also wrap the block's size below its header.
  const bool fits =
      DibId(id) && SizeFits(width, height) && KnownDepth(bits) && entries >= 0 &&
      imageSize <= MAX_CACHED_PIXELS * 4 &&
      (compression == BI_RGB ? imageSize >= implied || imageSize == 0 : rle && imageSize > 0);
  if (!fits) {
    PrintStatus(2, "DIB %d refused (%d by %d, %d bits, compression %d, %lu bytes).", id, width,
                height, bits, compression, static_cast<unsigned long>(imageSize));
    return n;
  }
  FreeDibSlot(id);
  // An uncompressed DIB gets room for every row even when its stated size is 0, since drawing
  // reads whole rows.
  const DWORD bitsSize = static_cast<DWORD>(
      compression == BI_RGB ? std::max<std::int64_t>(implied, imageSize) : imageSize);
  const DWORD tableBytes = static_cast<DWORD>(entries) * 4;
  const DWORD blockSize = sizeof(BITMAPINFOHEADER) + tableBytes + bitsSize + 1;
  // GHND clears the block, so colours and bits that have not arrived read as 0.
  const HGLOBAL block = GlobalAlloc(GHND, blockSize);
  if (block == nullptr) {
    PrintStatus(2, "ReceiveDIB: Failed to allocate memory, size %ld", static_cast<long>(blockSize));
    return n;
  }
  {
    LockedDib dib(block);
    if (dib.get() == nullptr) {
      PrintStatus(2, "Failed to lock memory 0x%X, size %ld", 0, static_cast<long>(blockSize));
      GlobalFree(block);
      return n;
    }
    BITMAPINFOHEADER& h = *dib.header();
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = compression;
    h.biSizeImage = bitsSize;
    h.biClrUsed = static_cast<DWORD>(entries);
  }
  // AppendDibBits finds the block through the slot and dibSlot, so both are set before the first
  // bits are added.
  c.dt[id] = DibSlot{block, static_cast<DWORD>(sizeof(BITMAPINFOHEADER)) + tableBytes, bitsSize,
                     static_cast<DWORD>(entries)};
  c.dibSlot = id;
  AppendDibBits(r.subspan(kDibHeader));
  return n;
}

int ReceiveDIBBits(std::span<const BYTE> r) {
  TrackPieceLengths(r);
  AppendDibBits(r.subspan(1));
  return static_cast<int>(r.size());
}

int ReceiveDIBColors(std::span<const BYTE> r) {
  const CacheState& c = Cache();
  const int id = U16(r, 1);
  const int count = U16(r, 3);
  if (!DibId(id) || c.dt[id].block == nullptr) {
    PrintStatus(2, "Received colors for nonexistent bitmap %d", id);
    return static_cast<int>(r.size());
  }
  const DibSlot& s = c.dt[id];
  LockedDib dib(s.block);
  if (dib.get() == nullptr) return static_cast<int>(r.size());
  RGBQUAD* table = dib.table();
  const int entries = static_cast<int>(s.tableEntries);
  switch (r[0]) {
    case 127:
      // Entries past the table are skipped, because the bits start right behind it: 256 colours
      // for a 16-entry table write 16.
      for (int i = 0; i < std::min(count, entries); ++i) {
        const std::size_t at = 5 + 4 * static_cast<std::size_t>(i);
        table[i] = RGBQUAD{r[at], r[at + 1], r[at + 2], r[at + 3]};
      }
      break;
    case 126:
      for (int i = 0; i < std::min(count, entries); ++i) {
        RGBQUAD q;
        if (HostColorSetEntry(U16(r, 5 + 2 * static_cast<std::size_t>(i)), &q)) table[i] = q;
      }
      break;
    default: {  // 128: the default colours for the count
      const PaletteState& p = Palette();
      if (count == 2) {
        const RGBQUAD mono[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        std::copy_n(mono, std::min(2, entries), table);
      } else if (count == 16) {
        std::copy_n(p.rgbQuadTable16.begin(), std::min(16, entries), table);
      } else if (count == 256) {
        for (int i = 0; i < std::min(256, entries); ++i) {
          const PALETTEENTRY& e = p.gLP[static_cast<std::size_t>(i)];
          // PALETTEENTRY runs red, green, blue and RGBQUAD blue, green, red, so the order is
          // turned round.
          table[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
        }
      } else {
        PrintStatus(2, "Invalid color count %d in using default colors", count);
      }
    }
  }
  return static_cast<int>(r.size());
}

int ReceiveRemoveDIBEntry(std::span<const BYTE> r) {
  const int id = U16(r, 1);
  if (DibId(id))
    FreeDibSlot(id);
  else
    PrintStatus(2, "ERROR: We were asked to free DIB index %d!", id);
  return static_cast<int>(r.size());
}

int ReceiveBothSetDIBits(HDC hdc, std::span<const BYTE> r) {
  const CacheState& c = Cache();
  const ViewState& v = View();
  const int n = static_cast<int>(r.size());
  const int id = U16(r, 1);
  if (!DibId(id) || c.dt[id].block == nullptr) return n;
  const DibSlot& s = c.dt[id];
  const DWORD offset = U32(r, 3);
  const int x = S16(r, 7), y = S16(r, 9);
  // The lock lasts until the return, since info and bits point into the block during both passes.
  LockedDib dib(s.block);
  if (dib.get() == nullptr) return n;
  const BITMAPINFOHEADER& h = *dib.header();
  const int lines = std::min<int>(U16(r, 11), h.biHeight);
  // The two passes read the whole DIB off screen and the lines on screen.
  if (!DibBitsInside(s, h, offset, id)) return n;
  const BYTE* bits = dib.get() + s.bitsOffset + offset;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.get());
  const RECT clip = RectAt(r, 13);
  const COLORREF back = ViewerColor(U32(r, 21)), text = ViewerColor(U32(r, 25));
  auto pass = [&](HDC dc, bool offscreen, auto&& draw) {
    const COLORREF oldBack = SetBkColor(dc, back), oldText = SetTextColor(dc, text);
    UseClipRect(dc, clip, offscreen);
    draw();
    RestoreClipRect(dc, offscreen);
    SetBkColor(dc, oldBack);
    SetTextColor(dc, oldText);
  };
  if (HaveOffscreen()) {
    const HDC off = v.hOffscreenDC;
    pass(off, true, [&] {
      StretchDIBits(off, x, y, h.biWidth, h.biHeight, 0, 0, h.biWidth, h.biHeight, bits, info,
                    DIB_RGB_COLORS, SRCCOPY);
    });
  }
  // On screen the view's origin is taken off: x 500 with an origin of 400 draws at 100. The
  // off-screen pass uses x and y unchanged.
  const int sx = x - v.viewOrigin.x, sy = y - v.viewOrigin.y;
  pass(hdc, false, [&] {
    const RECT area{sx, sy, sx + h.biWidth, sy + h.biHeight};
    CursorBracket bracket(hdc, area, true);
    if (lines > 0)
      SetDIBitsToDevice(hdc, sx, sy, h.biWidth, h.biHeight, 0, 0, 0, static_cast<UINT>(lines), bits,
                        info, DIB_RGB_COLORS);
  });
  return n;
}

// 5 pixels at 8 bits are 40 bits, which round up to two words, 8 bytes.
std::int64_t DibStride(int width, int bits) { return (std::int64_t{width} * bits + 31) / 32 * 4; }

bool DibBitsInside(const DibSlot& s, const BITMAPINFOHEADER& h, DWORD offset, int id) {
  const bool rle = h.biCompression != BI_RGB;
  const std::uint64_t read =
      rle ? h.biSizeImage : static_cast<std::uint64_t>(DibStride(h.biWidth, h.biBitCount)) * h.biHeight;
  // offset is checked first so that the subtraction cannot wrap. With 1000 bytes held, offset 200
  // and 900 to read, 900 exceeds 800 and the drawing is refused.
  if (offset > s.bitsSize || read > s.bitsSize - offset || (rle && offset != 0)) {
    PrintStatus(2, "DIB %d drawn from outside its bits.", id);
    return false;
  }
  return true;
}

}  // namespace guest
