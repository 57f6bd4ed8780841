// Recording metafiles, and the metafile handles (global blocks of bytes).
#include "platform/gdi/metafile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/gdi/dibformat.h"
#include "platform/gdi/fontface_impl.h"
#include "platform/gdi/metafile_impl.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/savefile.h"
#include "platform/kernel/task.h"

namespace gdi::meta {

// ---------------------------------------------------------------- format checks

std::optional<Layout> CheckMetaFile(std::span<const BYTE> data) {
  // Anything shorter than the 18-byte header is refused before its fields are read.
  if (data.size() < kHeaderBytes) return std::nullopt;
  const WORD type = ReadWord(data, 0);
  const WORD headerWords = ReadWord(data, 2);
  const WORD version = ReadWord(data, 4);
  const DWORD sizeWords = ReadDword(data, 6);
  if ((type != 1 && type != 2) || headerWords != kHeaderWords ||
      (version != 0x0100 && version != 0x0300))
    return std::nullopt;
  // The size field counts words, so it is doubled in 64 bits, where it cannot wrap. It may fall
  // short of the data, and the bytes beyond it are then ignored, but it may not exceed the data. A
  // size field of 12 gives a limit of 24 bytes, the header and a lone end record.
  const std::uint64_t limit = std::uint64_t{sizeWords} * 2;
  if (limit < kHeaderBytes || limit > data.size()) return std::nullopt;
  Layout layout;
  layout.objects = ReadWord(data, 10);
  std::size_t at = kHeaderBytes;
  while (at < limit) {
    // Six bytes must remain before a record's size and function can be read. The record must then
    // claim at least those 3 words and end within the limit. The minimum also keeps the loop
    // moving, since a size of 0 would leave it at the same offset for good.
    if (limit - at < kRecordHeaderWords * 2) return std::nullopt;
    const std::uint64_t words = ReadDword(data, at);
    if (words < kRecordHeaderWords || words * 2 > limit - at) return std::nullopt;
    // The end record is not listed, and whatever follows it is not looked at. Records that stop
    // exactly at the limit without one are accepted too.
    if (ReadWord(data, at + 4) == 0) return layout;  // the end record
    layout.records.push_back(at);
    at += static_cast<std::size_t>(words * 2);
  }
  return layout;
}

namespace {

// Bits of more than 268,435,456 bytes are refused, which also keeps the conversion to std::size_t
// in Sizes from losing anything where that type has 32 bits.
constexpr std::uint64_t kMaxDibBits = std::uint64_t{1} << 28;

// One shape for both header kinds, filled by ReadHeader and judged by Sizes. The fields a core
// header lacks keep their defaults, which stand for an uncompressed bitmap with a full colour
// table.
struct DibHeader {
  std::size_t headerBytes = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  int planes = 0;
  int bitCount = 0;
  DWORD compression = BI_RGB;
  DWORD sizeImage = 0;
  DWORD colorsUsed = 0;
  bool core = false;
};

// Works from the header alone and never sees the data, so a result says how many bytes the bitmap
// needs, not that they are there. CheckPackedDib compares it with its block; a caller of DibSizes
// has to supply a pointer to that much memory.
std::optional<DibLayout> Sizes(const DibHeader& h, UINT usage, long scans) {
  // A negative height, which marks a top-down bitmap, is refused here with the zero and oversized
  // ones. The 32767 limit also keeps the later multiplication of row size and rows far from
  // overflowing.
  if (h.width <= 0 || h.height <= 0 || h.width > 32767 || h.height > 32767 || h.planes != 1)
    return std::nullopt;
  if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 24)
    return std::nullopt;
  const bool rle = h.compression == BI_RLE8 || h.compression == BI_RLE4;
  if (h.compression != BI_RGB && !(h.compression == BI_RLE8 && h.bitCount == 8) &&
      !(h.compression == BI_RLE4 && h.bitCount == 4))
    return std::nullopt;
  if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return std::nullopt;
  // Without a count of its own the colour table is full: 2 entries for 1 bit, 16 for 4, 256 for 8,
  // and none for 24. A count in the header replaces that, and even a 24-bit bitmap may then carry
  // a table of up to 256 entries.
  std::uint64_t colors = h.bitCount <= 8 ? (1u << h.bitCount) : 0;
  if (!h.core && h.colorsUsed != 0) {
    if (h.colorsUsed > 256 || (h.bitCount <= 8 && h.colorsUsed > colors)) return std::nullopt;
    colors = h.colorsUsed;
  }
  // A table entry is a 16-bit palette index, a 3-byte colour after a core header, or a 4-byte
  // RGBQUAD. A 4-bit bitmap with a 40-byte header and a full RGB table so has 40 + 16 * 4 = 104
  // info bytes.
  const std::uint64_t entry = usage == DIB_PAL_COLORS ? 2 : (h.core ? 3 : 4);
  DibLayout layout;
  layout.width = static_cast<int>(h.width);
  layout.height = static_cast<int>(h.height);
  layout.infoBytes = static_cast<std::size_t>(h.headerBytes + colors * entry);
  const std::uint64_t stride = DibRowBytes(static_cast<std::uint64_t>(h.width), h.bitCount);
  // A negative scans asks for the full height. Otherwise the count is cut to the height, so 50
  // scans of a 20-row bitmap are measured as 20 rows.
  const std::uint64_t rows = scans < 0 ? static_cast<std::uint64_t>(h.height)
                                       : std::min<std::uint64_t>(static_cast<std::uint64_t>(scans),
                                                                 static_cast<std::uint64_t>(h.height));
  // The length of run-length data cannot be worked out from the dimensions, so the header's
  // sizeImage has to give it, and zero is refused. Such data is measured whole, whatever scans
  // says.
  const std::uint64_t bits = rle ? h.sizeImage : stride * rows;
  if ((rle && bits == 0) || bits > kMaxDibBits) return std::nullopt;
  layout.bitsBytes = static_cast<std::size_t>(bits);
  return layout;
}

std::optional<DibHeader> ReadHeader(std::span<const BYTE> b) {
  if (b.size() < 4) return std::nullopt;
  DibHeader h;
  // The first DWORD, the header's own size, tells the two kinds apart. Only 12 and 40 bytes are
  // taken; longer headers are refused, and so is a block that ends inside its header.
  const DWORD size = ReadDword(b, 0);
  if (size == sizeof(BITMAPCOREHEADER) && b.size() >= size) {
    h.core = true;
    h.headerBytes = size;
    h.width = ReadWord(b, 4);
    h.height = ReadWord(b, 6);
    h.planes = ReadWord(b, 8);
    h.bitCount = ReadWord(b, 10);
    return h;
  }
  if (size != sizeof(BITMAPINFOHEADER) || b.size() < size) return std::nullopt;
  h.headerBytes = size;
  // The casts keep the sign, so that Sizes sees a negative height as negative and not as a huge
  // positive number.
  h.width = static_cast<LONG>(ReadDword(b, 4));
  h.height = static_cast<LONG>(ReadDword(b, 8));
  h.planes = ReadWord(b, 12);
  h.bitCount = ReadWord(b, 14);
  h.compression = ReadDword(b, 16);
  h.sizeImage = ReadDword(b, 20);
  h.colorsUsed = ReadDword(b, 32);
  return h;
}

}  // namespace

std::optional<DibLayout> CheckPackedDib(std::span<const BYTE> block, UINT usage, long scans) {
  auto header = ReadHeader(block);
  if (!header) return std::nullopt;
  auto layout = Sizes(*header, usage, scans);
  // The bits are compared with what remains after the info part. Testing infoBytes first keeps
  // that subtraction from wrapping below zero, and no sum is formed that could overflow.
  if (!layout || layout->infoBytes > block.size() ||
      layout->bitsBytes > block.size() - layout->infoBytes)
    return std::nullopt;
  return layout;
}

std::optional<DibLayout> DibSizes(const BITMAPINFO* info, UINT usage, long scans) {
  if (!info) return std::nullopt;
  const DWORD size = info->bmiHeader.biSize;
  // A core header may be followed by as little as its own small table, so just 12 bytes are read
  // for it. For any other size value 40 bytes are copied, which the caller's memory must hold;
  // ReadHeader then refuses the values it does not know.
  const std::size_t n = size == sizeof(BITMAPCOREHEADER) ? sizeof(BITMAPCOREHEADER)
                                                         : sizeof(BITMAPINFOHEADER);
  std::vector<BYTE> copy(n);
  std::memcpy(copy.data(), info, n);
  auto header = ReadHeader(copy);
  if (!header) return std::nullopt;
  return Sizes(*header, usage, scans);
}

// ---------------------------------------------------------------- the recorder

namespace {

// The largest metafile a recording may grow to (its size is counted in
// 32-bit words, and global blocks are 32-bit sized).
constexpr std::size_t kMaxBytes = std::size_t{1} << 30;
// The header counts the object table in a 16-bit field, so the table may not outgrow it.
constexpr int kMaxObjects = 0xFFFF;

void PutWords(std::vector<BYTE>& out, std::span<const WORD> words) {
  for (WORD w : words) PutWord(out, w);
}

// A packed DIB of a 1-bit pattern (black, white) or of 24-bit colours.
std::vector<BYTE> PatternDib(const BrushPattern& pattern) {
  std::vector<BYTE> dib;
  // There is a third form besides the two named above: a pattern of palette indexes becomes an
  // 8-bit DIB. Its pixels are the values in colors taken as table positions, and its info part is
  // 40 + 256 * 2 = 552 bytes.
  const int bits = pattern.monochrome ? 1 : (pattern.paletteIndexes ? 8 : 24);
  const int stride = static_cast<int>(DibRowBytes(pattern.width, bits));
  PutDword(dib, 40);
  PutDword(dib, static_cast<DWORD>(pattern.width));
  PutDword(dib, static_cast<DWORD>(pattern.height));
  PutWord(dib, 1);
  PutWord(dib, static_cast<WORD>(bits));
  PutDword(dib, BI_RGB);
  PutDword(dib, static_cast<DWORD>(stride * pattern.height));
  // The two resolution fields and the two colour counts. A count of zero means a full table, which
  // matches the 2 or 256 entries written next.
  for (int i = 0; i < 4; ++i) PutDword(dib, 0);
  if (pattern.monochrome) {
    PutDword(dib, 0x00000000);
    PutDword(dib, 0x00FFFFFF);
  } else if (pattern.paletteIndexes) {
    // Entry i holds index i, so a pixel value passes through the table unchanged.
    for (int i = 0; i < 256; ++i) PutWord(dib, static_cast<WORD>(i));
  }
  // The DIB's height is positive, so its rows go from the bottom up and the pattern's last row is
  // written first. Each row starts zeroed, which leaves the padding bytes at zero.
  for (int y = pattern.height - 1; y >= 0; --y) {
    std::vector<BYTE> row(static_cast<std::size_t>(stride), 0);
    for (int x = 0; x < pattern.width; ++x) {
      const COLORREF c = pattern.colors[static_cast<std::size_t>(y) * pattern.width + x];
      if (bits == 1) {
        // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1. White
        // (0xFFFFFF) has its lowest bit set and so picks table entry 1, which is white.
        if (c & 1) row[static_cast<std::size_t>(x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
      } else if (bits == 8) {
        row[static_cast<std::size_t>(x)] = static_cast<BYTE>(c);
      } else {
        row[static_cast<std::size_t>(x) * 3] = GetBValue(c);
        row[static_cast<std::size_t>(x) * 3 + 1] = GetGValue(c);
        row[static_cast<std::size_t>(x) * 3 + 2] = GetRValue(c);
      }
    }
    dib.insert(dib.end(), row.begin(), row.end());
  }
  return dib;
}

// The record that creates an object: its function and its parameter bytes.
struct Creation {
  // SlotFor compares these two with what it stored earlier to see whether an object has changed
  // since it was written, so anything the record carries must be part of body.
  WORD function = 0;
  std::vector<BYTE> body;
  friend bool operator==(const Creation&, const Creation&) = default;
};

// Turns an object's present state into its creation record without writing anything. Types with no
// case here, such as regions, give nullopt, which SlotFor reports as -1.
std::optional<Creation> CreationOf(const GdiObject& object) {
  Creation c;
  switch (object.type) {
    case OBJ_PEN: {
      const LOGPEN& lp = static_cast<const PenObject&>(object).log;
      c.function = META_CREATEPENINDIRECT;
      PutWords(c.body, std::vector<WORD>{W(static_cast<int>(lp.lopnStyle)), W(lp.lopnWidth.x),
                                         W(lp.lopnWidth.y), Lo(lp.lopnColor), Hi(lp.lopnColor)});
      return c;
    }
    case OBJ_BRUSH: {
      const auto& brush = static_cast<const BrushObject&>(object);
      const LOGBRUSH& lb = brush.log;
      if ((lb.lbStyle == BS_PATTERN || lb.lbStyle == BS_DIBPATTERN) && brush.pattern) {
        c.function = META_DIBCREATEPATTERNBRUSH;
        // The record names its brush kind and the colour use before the packed DIB, so that a
        // player knows whether the table holds colours or 16-bit palette indexes.
        const bool mono = brush.pattern->monochrome;
        PutWord(c.body, static_cast<WORD>(mono ? BS_PATTERN : BS_DIBPATTERN));
        PutWord(c.body, static_cast<WORD>(brush.pattern->paletteIndexes ? DIB_PAL_COLORS
                                                                        : DIB_RGB_COLORS));
        const auto dib = PatternDib(*brush.pattern);
        c.body.insert(c.body.end(), dib.begin(), dib.end());
        return c;
      }
      c.function = META_CREATEBRUSHINDIRECT;
      PutWords(c.body, std::vector<WORD>{W(static_cast<int>(lb.lbStyle)), Lo(lb.lbColor),
                                         Hi(lb.lbColor), W(static_cast<int>(lb.lbHatch))});
      return c;
    }
    case OBJ_FONT: {
      const LOGFONT& lf = static_cast<const FontObject&>(object).log;
      c.function = META_CREATEFONTINDIRECT;
      PutWords(c.body, std::vector<WORD>{W(lf.lfHeight), W(lf.lfWidth), W(lf.lfEscapement),
                                         W(lf.lfOrientation), W(lf.lfWeight)});
      for (BYTE b : {lf.lfItalic, lf.lfUnderline, lf.lfStrikeOut, lf.lfCharSet,
                     lf.lfOutPrecision, lf.lfClipPrecision, lf.lfQuality, lf.lfPitchAndFamily})
        c.body.push_back(b);
      // The name field goes in at its full length and not just up to its terminator, so font
      // records are all the same size.
      c.body.insert(c.body.end(), std::begin(lf.lfFaceName), std::end(lf.lfFaceName));
      return c;
    }
    case OBJ_PAL: {
      const auto& pal = static_cast<const PaletteObject&>(object);
      c.function = META_CREATEPALETTE;
      PutWord(c.body, 0x0300);
      PutWord(c.body, static_cast<WORD>(pal.entries.size()));
      for (const PALETTEENTRY& e : pal.entries)
        for (BYTE b : {e.peRed, e.peGreen, e.peBlue, e.peFlags}) c.body.push_back(b);
      return c;
    }
    default: return std::nullopt;
  }
}

// A region as the metafile's region object: its rectangles grouped in
// bands of equal top and bottom (scans).
std::vector<BYTE> RegionBody(const Region& region) {
  struct Scan {
    int top, bottom;
    std::vector<std::pair<int, int>> spans;
  };
  std::vector<Scan> scans;
  // Just neighbouring rectangles are compared, so the grouping relies on Rects() giving those of
  // one band next to each other.
  for (const RECT& r : region.Rects()) {
    if (scans.empty() || scans.back().top != r.top || scans.back().bottom != r.bottom)
      scans.push_back(Scan{r.top, r.bottom, {}});
    scans.back().spans.emplace_back(r.left, r.right);
  }
  std::size_t scanWords = 0;
  std::size_t maxScan = 0;
  for (const Scan& s : scans) {
    // A scan takes four fixed words (its count, top, bottom and the count again) and two for each
    // span. Bands of two and one rectangles take 8 + 6 = 14 words, and maxScan is 4, since the
    // counts are of words and not of spans.
    scanWords += 4 + 2 * s.spans.size();
    maxScan = std::max(maxScan, s.spans.size() * 2);
  }
  const RECT box = region.Box();
  std::vector<BYTE> body;
  PutWord(body, 0);  // nextInChain
  PutWord(body, 6);  // object type: region
  PutDword(body, 0);
  // The fixed part is 11 words, or 22 bytes, so the 14 scan words above give 50. The field has 16
  // bits, and a larger region gets 0xFFFF here instead of a wrapped size.
  PutWord(body, static_cast<WORD>(std::min<std::size_t>(22 + scanWords * 2, 0xFFFF)));
  PutWord(body, static_cast<WORD>(scans.size()));
  PutWord(body, static_cast<WORD>(maxScan));
  for (int v : {box.left, box.top, box.right, box.bottom}) PutWord(body, W(v));
  for (const Scan& s : scans) {
    PutWord(body, static_cast<WORD>(s.spans.size() * 2));
    PutWord(body, W(s.top));
    PutWord(body, W(s.bottom));
    for (auto [l, r] : s.spans) {
      PutWord(body, W(l));
      PutWord(body, W(r));
    }
    PutWord(body, static_cast<WORD>(s.spans.size() * 2));
  }
  return body;
}

// A 24-bit packed DIB of a device rectangle of a DC's surface (source of a
// recorded blit), or a 1-bit one of a monochrome surface.
std::vector<BYTE> SurfaceDib(const DC& src, const RECT& device) {
  const Surface& s = *src.surface;
  const int w = device.right - device.left;
  const int h = device.bottom - device.top;
  const int bits = s.bitsPerPixel == 1 ? 1 : 24;
  const int stride = static_cast<int>(DibRowBytes(w, bits));
  std::vector<BYTE> dib;
  PutDword(dib, 40);
  PutDword(dib, static_cast<DWORD>(w));
  PutDword(dib, static_cast<DWORD>(h));
  PutWord(dib, 1);
  PutWord(dib, static_cast<WORD>(bits));
  PutDword(dib, BI_RGB);
  PutDword(dib, static_cast<DWORD>(stride * h));
  for (int i = 0; i < 4; ++i) PutDword(dib, 0);
  if (bits == 1) {
    PutDword(dib, s.ColorOf(0) & 0xFFFFFF);
    PutDword(dib, s.ColorOf(1) & 0xFFFFFF);
  }
  std::vector<BYTE> row(static_cast<std::size_t>(stride));
  // Bottom row first, as the positive height in the header requires. The row buffer is reused, so
  // it is cleared each time; the 1-bit branch only sets bits and would otherwise keep those of the
  // row before.
  for (int y = h - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < w; ++x) {
      const int sx = device.left + x + src.origin.x;
      const int sy = device.top + y + src.origin.y;
      // A rectangle may reach past the surface. Positions outside it are not read and take pixel
      // value 0.
      const DWORD pixel = s.Contains(sx, sy) ? s.At(sx, sy) : 0;
      if (bits == 1) {
        if (pixel & 1) row[static_cast<std::size_t>(x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
        continue;
      }
      // RGBQUAD order: blue, green, red.
      const COLORREF c = s.ColorOf(pixel);
      row[static_cast<std::size_t>(x) * 3] = GetBValue(c);
      row[static_cast<std::size_t>(x) * 3 + 1] = GetGValue(c);
      row[static_cast<std::size_t>(x) * 3 + 2] = GetRValue(c);
    }
    dib.insert(dib.end(), row.begin(), row.end());
  }
  return dib;
}

// The source of a recorded blit as a packed DIB; empty when the source DC
// has no surface or the rectangle is empty.
std::vector<BYTE> SourceDib(HDC src, const RECT& source) {
  std::shared_ptr<const DC> s = src ? FindDC(src) : nullptr;
  // Here right and bottom hold a width and a height, not edges, so this refuses empty and negative
  // sizes.
  if (!s || !s->surface || source.right <= 0 || source.bottom <= 0) return {};
  const POINT a = s->attr.mapping.ToDevice(POINT{source.left, source.top});
  const POINT b =
      s->attr.mapping.ToDevice(POINT{source.left + source.right, source.top + source.bottom});
  // The mapping may turn an axis over, so the two corners are put in order. A bottom edge mapped
  // to 10 and a top edge mapped to 40 give top 10 and bottom 40.
  const RECT device{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                    std::max(a.y, b.y)};
  if (device.right <= device.left || device.bottom <= device.top ||
      static_cast<std::int64_t>(device.right - device.left) * (device.bottom - device.top) >
          kMaxSurfacePixels)
    return {};
  return SurfaceDib(*s, device);
}

class Recorder;

// A recorder as this task's registry knows it; the recorder clears it when
// it goes, on whatever task that happens.
struct RecorderToken {
  // Held while the recorder is called through the token as well as while it is cleared, so a
  // recorder destroyed on another task waits until a call in progress has returned.
  std::mutex mutex;
  Recorder* recorder = nullptr;
};

// The recorders of this task's metafile DCs.
struct RecorderRegistry {
  std::vector<std::shared_ptr<RecorderToken>> tokens;
};

class Recorder final : public MetaRecorder {
 public:
  explicit Recorder(std::string fileName)
      : fileName_(std::move(fileName)), token_(std::make_shared<RecorderToken>()) {
    // The registry shares the token, not the recorder, so an entry may outlive its recorder and
    // then holds null. Such entries are swept out here, which keeps the list from growing with
    // each metafile recorded.
    token_->recorder = this;
    auto& tokens = kernel::TaskState<RecorderRegistry>().tokens;
    std::erase_if(tokens, [](const auto& t) {
      std::lock_guard lock(t->mutex);
      return t->recorder == nullptr;
    });
    tokens.push_back(token_);
    // What a metafile DC has selected before anything is selected into it.
    selected_.pen = GetStockObject(BLACK_PEN);
    // With stock objects in place the first selection can return a previous object; a null there
    // would look like a failure.
    selected_.brush = GetStockObject(WHITE_BRUSH);
    selected_.font = GetStockObject(SYSTEM_FONT);
    selected_.palette = GetStockObject(DEFAULT_PALETTE);
  }
  ~Recorder() override {
    std::lock_guard lock(token_->mutex);
    token_->recorder = nullptr;
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  BOOL Record(WORD function, std::span<const WORD> params) override {
    std::vector<BYTE> body;
    PutWords(body, params);
    // Track runs after the record is stored, so that the selection kept here follows the records
    // that are really in the metafile.
    if (!Append(function, body)) return FALSE;
    Track(function, params);
    return TRUE;
  }

  HGDIOBJ SelectObject(HGDIOBJ object) override {
    auto p = FindObject(object);
    if (!p || (p->type != OBJ_PEN && p->type != OBJ_BRUSH && p->type != OBJ_FONT)) return nullptr;
    // SlotFor may write the creation record first, so that it comes before the selection that
    // refers to it. The current object changes only once both are written.
    const int slot = SlotFor(object, *p);
    if (slot < 0 || !Append(META_SELECTOBJECT, Words({W(slot)}))) return nullptr;
    HGDIOBJ& current = p->type == OBJ_PEN     ? selected_.pen
                       : p->type == OBJ_BRUSH ? selected_.brush
                                              : selected_.font;
    const HGDIOBJ previous = current;
    current = object;
    return previous;
  }

  HPALETTE SelectPalette(HPALETTE palette, BOOL) override {
    auto p = FindObjectAs<PaletteObject>(palette, OBJ_PAL);
    if (!p) return nullptr;
    const int slot = SlotFor(palette, *p);
    if (slot < 0 || !Append(META_SELECTPALETTE, Words({W(slot)}))) return nullptr;
    const HGDIOBJ previous = selected_.palette;
    selected_.palette = palette;
    return static_cast<HPALETTE>(previous);
  }

  BOOL RecordRegion(WORD function, HRGN rgn, HBRUSH brush, int width, int height) override {
    std::shared_ptr<RegionObject> region;
    if (function == META_SELECTCLIPREGION && !rgn) {
      // No clip: a region over all of the 16-bit plane, which every player
      // takes (an index naming no object is not understood everywhere).
      region = std::make_shared<RegionObject>();
      region->region = Region(RECT{-32767, -32767, 32767, 32767});
    } else {
      region = FindObjectAs<RegionObject>(rgn, OBJ_REGION);
    }
    if (!region) return FALSE;
    int brushSlot = -1;
    // The brush gets its slot before the region does. FreeSlot does not reserve what it returns,
    // so in the other order a brush not yet recorded would be given the region's index.
    if (function == META_FILLREGION || function == META_FRAMEREGION) {
      auto b = FindObject(brush);
      if (!b || b->type != OBJ_BRUSH || (brushSlot = SlotFor(brush, *b)) < 0) return FALSE;
    }
    // The region is made for this one record and deleted after it.
    const int slot = FreeSlot();
    if (slot < 0 || !Append(META_CREATEREGION, RegionBody(region->region))) return FALSE;
    slots_[static_cast<std::size_t>(slot)] = true;
    BOOL ok = FALSE;
    switch (function) {
      case META_FILLREGION: ok = Append(function, Words({W(slot), W(brushSlot)})); break;
      case META_FRAMEREGION:
        // Parameters stand in the reverse of the call's argument order, as is usual in the format,
        // hence height before width.
        ok = Append(function, Words({W(slot), W(brushSlot), W(height), W(width)}));
        break;
      default: ok = Append(function, Words({W(slot)})); break;
    }
    ok = Append(META_DELETEOBJECT, Words({W(slot)})) && ok;
    slots_[static_cast<std::size_t>(slot)] = false;
    return ok;
  }

  BOOL RecordBlt(WORD function, const RECT& dest, HDC src, const RECT& source,
                 DWORD rop) override {
    // dest and source hold x, y, width, height in left, top, right, bottom.
    const std::vector<BYTE> dib = SourceDib(src, source);
    bool stretch = function == META_DIBSTRETCHBLT;
    int srcWidth = source.right;
    int srcHeight = source.bottom;
    std::vector<WORD> p{Lo(rop), Hi(rop)};
    if (dib.empty()) {
      p.push_back(0);  // the form without a bitmap has a reserved word here
    } else {
      // The bitmap holds just the source rectangle, in its device pixels;
      // when they are not the destination's size it is stretched.
      srcWidth = static_cast<int>(ReadDword(dib, 4));
      srcHeight = static_cast<int>(ReadDword(dib, 8));
      stretch = stretch || srcWidth != dest.right || srcHeight != dest.bottom;
    }
    if (stretch) {
      p.push_back(W(srcHeight));
      p.push_back(W(srcWidth));
    }
    // The bitmap begins at the source rectangle's corner, so the source offset becomes zero once
    // there is one.
    const int ySrc = dib.empty() ? source.top : 0;
    const int xSrc = dib.empty() ? source.left : 0;
    for (int v : {ySrc, xSrc, dest.bottom, dest.right, dest.top, dest.left}) p.push_back(W(v));
    std::vector<BYTE> body;
    PutWords(body, p);
    body.insert(body.end(), dib.begin(), dib.end());
    return Append(stretch ? META_DIBSTRETCHBLT : META_DIBBITBLT, body);
  }

  int RecordDIB(WORD function, const RECT& dest, const RECT& source, UINT startScan,
                UINT numScans, const BITMAPINFO* info, const void* bits, UINT usage,
                DWORD rop) override {
    // The set-to-device record holds just the scans passed, while a stretched one needs the whole
    // bitmap, which DibSizes takes a negative count to mean.
    const long scans = function == META_SETDIBTODEV ? static_cast<long>(numScans) : -1;
    auto sizes = DibSizes(info, usage, scans);
    if (!sizes || !bits) return 0;
    std::vector<WORD> p;
    if (function == META_STRETCHDIB) {
      p = {Lo(rop),           Hi(rop),          W(static_cast<int>(usage)),
           W(source.bottom),  W(source.right),  W(source.top),
           W(source.left),    W(dest.bottom),   W(dest.right),
           W(dest.top),       W(dest.left)};
    } else {
      p = {W(static_cast<int>(usage)), W(static_cast<int>(numScans)),
           W(static_cast<int>(startScan)), W(source.top), W(source.left), W(dest.bottom),
           W(dest.right), W(dest.top), W(dest.left)};
    }
    std::vector<BYTE> body;
    PutWords(body, p);
    const BYTE* infoBytes = reinterpret_cast<const BYTE*>(info);
    // Header and colour table are copied from the caller's memory as they stand, then the bits, so
    // both pointers must cover the sizes worked out above.
    body.insert(body.end(), infoBytes, infoBytes + sizes->infoBytes);
    const BYTE* bitBytes = static_cast<const BYTE*>(bits);
    body.insert(body.end(), bitBytes, bitBytes + sizes->bitsBytes);
    if (!Append(function, body)) return 0;
    return function == META_SETDIBTODEV ? static_cast<int>(numScans) : sizes->height;
  }

  void ObjectDeleted(HGDIOBJ object) {
    // Objects that were never recorded leave no trace. For the others the delete record and the
    // freed slot go together, keeping this table in step with the player's. Forgetting the handle
    // makes a later object with the same value be created anew.
    auto it = objects_.find(HandleValue(object));
    if (it == objects_.end()) return;
    Append(META_DELETEOBJECT, Words({W(it->second.slot)}));
    slots_[static_cast<std::size_t>(it->second.slot)] = false;
    objects_.erase(it);
  }

  // The metafile's bytes: header, records, end record. Empty on failure.
  std::vector<BYTE> Finish(bool disk) {
    // The end record is appended to the recording itself, so this is meant to be called once, as
    // CloseMetaFile does before it removes the DC.
    if (failed_ || !Append(0, {})) return {};
    std::vector<BYTE> out;
    out.reserve(kHeaderBytes + records_.size());
    PutWord(out, disk ? 2 : 1);
    PutWord(out, kHeaderWords);
    PutWord(out, 0x0300);
    // Counted in words with the header: an empty recording has 18 + 6 = 24 bytes and so a size of
    // 12.
    PutDword(out, static_cast<DWORD>((kHeaderBytes + records_.size()) / 2));
    // Slots are reused but never removed, so this is the largest number of objects that exist at
    // one time, which is the table size a player needs.
    PutWord(out, static_cast<WORD>(slots_.size()));
    PutDword(out, maxRecord_);
    PutWord(out, 0);
    out.insert(out.end(), records_.begin(), records_.end());
    return out;
  }

  const std::string& FileName() const { return fileName_; }

 private:
  struct Selection {
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ font = nullptr;
    HGDIOBJ palette = nullptr;
  };
  struct Known {
    int slot = 0;
    Creation creation;
  };

  static std::vector<BYTE> Words(std::initializer_list<WORD> words) {
    std::vector<BYTE> body;
    for (WORD w : words) PutWord(body, w);
    return body;
  }

  BOOL Append(WORD function, std::span<const BYTE> body) {
    if (failed_) return FALSE;
    // Six bytes of size and function, then the body filled up to a whole word: a 5-byte body gives
    // 12 bytes, so a size of 6 words.
    const std::size_t bytes = 6 + body.size() + (body.size() & 1);
    if (records_.size() + bytes > kMaxBytes) {
      failed_ = true;
      return FALSE;
    }
    try {
      const DWORD words = static_cast<DWORD>(bytes / 2);
      PutDword(records_, words);
      PutWord(records_, function);
      records_.insert(records_.end(), body.begin(), body.end());
      if (body.size() & 1) records_.push_back(0);
      maxRecord_ = std::max(maxRecord_, words);
    } catch (const std::bad_alloc&) {
      // Memory may have run out halfway through a record. The flag is never reset, so nothing is
      // added after the broken part and Finish returns no bytes.
      failed_ = true;
      return FALSE;
    }
    return TRUE;
  }

  // SaveDC and RestoreDC change what is selected.
  void Track(WORD function, std::span<const WORD> params) {
    if (function == META_SAVEDC) {
      saved_.push_back(selected_);
    } else if (function == META_RESTOREDC && !params.empty()) {
      // Negative levels count back from the latest save, positive ones from the first. With three
      // saves, -1 gives target 2 and 1 gives target 0. Level 0 becomes a huge index and, like one
      // out of range, changes nothing. The state restored and those saved after it are dropped.
      const int level = static_cast<SHORT>(params[0]);
      const std::size_t depth = saved_.size();
      const std::size_t target = level < 0 ? (static_cast<std::size_t>(-level) <= depth
                                                  ? depth + static_cast<std::size_t>(level)
                                                  : depth)
                                           : static_cast<std::size_t>(level - 1);
      if (target < depth) {
        selected_ = saved_[target];
        saved_.resize(target);
      }
    }
  }

  int FreeSlot() {
    // Creation records carry no index: a player puts each new object in the first free entry of
    // its table. The lowest free slot must therefore be chosen here, and the creation record
    // written before another slot is asked for. The caller marks the slot as used.
    for (std::size_t i = 0; i < slots_.size(); ++i)
      if (!slots_[i]) return static_cast<int>(i);
    if (slots_.size() >= static_cast<std::size_t>(kMaxObjects)) return -1;
    slots_.push_back(false);
    return static_cast<int>(slots_.size() - 1);
  }

  // The table index of an object, writing its creation first when the
  // metafile has not got it (or has it as it was before a change).
  int SlotFor(HGDIOBJ handle, const GdiObject& object) {
    auto creation = CreationOf(object);
    if (!creation) return -1;
    auto it = objects_.find(HandleValue(handle));
    // A handle alone is not enough, since the object behind it may have changed. A palette with
    // new entries, for example, gives a different body and is written again in a slot of its own.
    if (it != objects_.end() && it->second.creation == *creation) return it->second.slot;
    const int slot = FreeSlot();
    if (slot < 0 || !Append(creation->function, creation->body)) return -1;
    slots_[static_cast<std::size_t>(slot)] = true;
    if (it != objects_.end()) {
      // The old state keeps its entry until the metafile ends.
      it->second = Known{slot, std::move(*creation)};
    } else {
      objects_.emplace(HandleValue(handle), Known{slot, std::move(*creation)});
    }
    return slot;
  }

  std::string fileName_;
  std::shared_ptr<RecorderToken> token_;
  std::vector<BYTE> records_;
  DWORD maxRecord_ = kRecordHeaderWords;
  bool failed_ = false;
  std::vector<bool> slots_;
  std::map<std::uintptr_t, Known> objects_;
  Selection selected_;
  std::vector<Selection> saved_;
};

}  // namespace

void ObjectDeleted(HGDIOBJ object) {
  // The lock is kept during the call so that the recorder cannot go away while it writes its
  // delete record. Recorders made on other tasks are not in this list and are not told.
  for (const auto& token : kernel::TaskState<RecorderRegistry>().tokens) {
    std::lock_guard lock(token->mutex);
    if (token->recorder) token->recorder->ObjectDeleted(object);
  }
}

}  // namespace gdi::meta

void gdi::MetaObjectDeleted(HGDIOBJ object) { meta::ObjectDeleted(object); }

// ---------------------------------------------------------------- handles

namespace {

using gdi::meta::Recorder;

// A metafile handle and its block are the same value under two types, so these conversions copy
// nothing and pass no ownership.
HGLOBAL BlockOf(HMETAFILE hmf) { return reinterpret_cast<HGLOBAL>(hmf); }
HMETAFILE MetaFileOf(HGLOBAL block) { return reinterpret_cast<HMETAFILE>(block); }

// A new metafile handle holding the bytes; NULL when memory is refused.
HMETAFILE NewMetaFile(std::span<const BYTE> bytes) {
  // GlobalAlloc takes a 32-bit size, so a longer input is refused and not cut short.
  if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size()));
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(block);
  return MetaFileOf(block);
}

// The bytes of a metafile handle, copied; empty for a bad handle.
std::vector<BYTE> BytesOf(HMETAFILE hmf) {
  HGLOBAL block = BlockOf(hmf);
  // The block's size may exceed the metafile's, which CheckMetaFile allows, and the copy then
  // includes the extra bytes. A size of zero is treated as a bad handle.
  const DWORD size = GlobalSize(block);
  if (size == 0) return {};
  const void* p = GlobalLock(block);
  if (!p) return {};
  std::vector<BYTE> bytes(static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + size);
  GlobalUnlock(block);
  if (!gdi::meta::CheckMetaFile(bytes)) return {};
  return bytes;
}

// Disk metafiles say so in their header (type 2); a copy in memory type 1.
void SetType(std::vector<BYTE>& bytes, WORD type) {
  // The type is the header's first word, low byte first. The bytes must not be empty; CopyMetaFile
  // makes sure of that before it calls.
  bytes[0] = static_cast<BYTE>(type);
  bytes[1] = 0;
}

}  // namespace

HDC CreateMetaFile(LPCSTR fileName) {
  auto dc = std::make_unique<gdi::DC>();
  dc->kind = gdi::DCKind::Metafile;
  // A null name is kept as an empty string, which CloseMetaFile takes to mean a recording held in
  // memory.
  dc->meta = std::make_unique<Recorder>(fileName ? fileName : "");
  if (fileName) {
    // The file must be creatable now, as on the original platform: a
    // temporary file of its own in the folder shows that it is (and is
    // removed at once), whatever lies at the name or beside it.
    if (!kernel::TemporaryFile(fileName).ok()) return nullptr;
  }
  return gdi::AddDC(std::move(dc));
}

HMETAFILE CloseMetaFile(HDC hdc) {
  std::shared_ptr<gdi::DC> dc = gdi::FindDC(hdc);
  if (!dc || dc->kind != gdi::DCKind::Metafile || !dc->meta) return nullptr;
  // The cast relies on CreateMetaFile giving metafile DCs a Recorder. The shared pointer dc keeps
  // it alive after RemoveDC below.
  auto* recorder = static_cast<Recorder*>(dc->meta.get());
  const std::string fileName = recorder->FileName();
  std::vector<BYTE> bytes = recorder->Finish(!fileName.empty());
  // The DC is removed before the results are looked at, so it is gone even when the recording
  // failed or the file cannot be written.
  gdi::RemoveDC(hdc);
  if (bytes.empty()) return nullptr;
  if (!fileName.empty() && !kernel::SaveFileReplacing(fileName, bytes)) return nullptr;
  return NewMetaFile(bytes);
}

HMETAFILE CopyMetaFile(HMETAFILE hmf, LPCSTR fileName) {
  std::vector<BYTE> bytes = BytesOf(hmf);
  if (bytes.empty()) return nullptr;
  // The type is set before saving, so the file and the returned block hold the same bytes. The
  // block is made from those bytes, not by reading the file again.
  SetType(bytes, fileName ? 2 : 1);
  if (fileName && !kernel::SaveFileReplacing(fileName, bytes)) return nullptr;
  return NewMetaFile(bytes);
}

HMETAFILE GetMetaFile(LPCSTR fileName) {
  if (!fileName) return nullptr;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return nullptr;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // The size is tested before the buffer is allocated, so an empty or enormous file is turned away
  // without taking memory.
  if (size <= 0 || static_cast<std::uint64_t>(size) > gdi::meta::kHeaderBytes + (std::uint64_t{1} << 31))
    return nullptr;
  in.seekg(0);
  std::vector<BYTE> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return nullptr;
  if (!gdi::meta::CheckMetaFile(bytes)) return nullptr;
  return NewMetaFile(bytes);
}

BOOL DeleteMetaFile(HMETAFILE hmf) {
  // The check keeps blocks that hold something other than a metafile from being freed through this
  // call.
  if (BytesOf(hmf).empty()) return FALSE;
  // GlobalFree returns null when it succeeds, hence the comparison.
  return GlobalFree(BlockOf(hmf)) == nullptr ? TRUE : FALSE;
}

HGLOBAL GetMetaFileBits(HMETAFILE hmf) {
  if (BytesOf(hmf).empty()) return nullptr;
  return BlockOf(hmf);
}

HMETAFILE SetMetaFileBits(HGLOBAL bits) {
  // Validation works on a copy, so a refused block is neither changed nor freed, and an accepted
  // one becomes the metafile without its bytes being moved.
  if (BytesOf(MetaFileOf(bits)).empty()) return nullptr;
  return MetaFileOf(bits);
}
