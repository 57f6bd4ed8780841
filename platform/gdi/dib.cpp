#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/gdi/raster_impl.h"
#include "platform/gdi/dibformat.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/lebytes.h"

namespace gdi {
namespace {

constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();

bool HeaderSizeKnown(DWORD size) {
  // The info header and its later, longer forms whose first 40 bytes are the same.
  return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

// The rows and columns of a DIB that an RLE reader keeps (rows from the bottom).
struct RleArea {
  int firstRow = 0;
  int rows = 0;
  int firstCol = 0;
  int cols = 0;
};

// Reads RLE-coded rows into out: the pixels of the area, cols x rows,
// bottom row first. Reading stops past the area's last row.
class RleReader {
 public:
  RleReader(const BYTE* data, std::size_t size, int width, bool four, const RleArea& area,
            std::vector<std::int32_t>& out)
      : p_(data), size_(size), width_(width), four_(four), area_(area), out_(out) {}

  void Run() {
    while (y_ < area_.firstRow + area_.rows) {
      if (!Has(2)) return;
      const BYTE n = p_[pos_], c = p_[pos_ + 1];
      pos_ += 2;
      if (n > 0) {
        Repeat(n, c);
        continue;
      }
      switch (c) {
        case 0: x_ = 0, ++y_; break;  // end of line
        case 1: return;               // end of picture
        case 2:                       // move right and up
          if (!Has(2)) return;
          // x stays within [0, width]: enough deltas to the right would
          // otherwise carry it past the int range and back to the left.
          x_ = std::min(x_ + p_[pos_], width_);
          y_ += p_[pos_ + 1];
          pos_ += 2;
          break;
        default:
          if (!Absolute(c)) return;
      }
    }
  }

 private:
  bool Has(std::size_t n) const { return n <= size_ && pos_ <= size_ - n; }
  // Pixels past the row's end are dropped; x never runs beyond it.
  void Put(int value) {
    if (x_ >= width_) return;
    const int r = y_ - area_.firstRow, c = x_ - area_.firstCol;
    if (r >= 0 && r < area_.rows && c >= 0 && c < area_.cols)
      out_[static_cast<std::size_t>(r) * area_.cols + c] = value;
    ++x_;
  }
  void Repeat(int n, BYTE c) {
    for (int k = 0; k < n && x_ < width_; ++k) Put(four_ ? ((k & 1) ? (c & 0xF) : (c >> 4)) : c);
    if (x_ < width_) return;
  }
  // n literal pixels, their bytes padded to a whole word.
  bool Absolute(int n) {
    const std::size_t bytes = four_ ? (static_cast<std::size_t>(n) + 1) / 2 : static_cast<std::size_t>(n);
    const std::size_t padded = (bytes + 1) & ~std::size_t{1};
    if (!Has(padded)) return false;
    for (int k = 0; k < n; ++k) {
      const BYTE b = p_[pos_ + (four_ ? static_cast<std::size_t>(k / 2) : static_cast<std::size_t>(k))];
      Put(four_ ? ((k & 1) ? (b & 0xF) : (b >> 4)) : b);
    }
    pos_ += padded;
    return true;
  }

  const BYTE* p_;
  std::size_t size_;
  std::size_t pos_ = 0;
  int width_;
  bool four_;
  RleArea area_;
  int x_ = 0, y_ = 0;
  std::vector<std::int32_t>& out_;
};

// The RLE pixels of an area, -1 where the codes leave one out; bitsSize as
// for UnpackDib.
std::optional<std::vector<std::int32_t>> UnpackRle(const DibFormat& f, const BYTE* bits, std::size_t bitsSize,
                                                   const RleArea& area) {
  if (!bits || area.rows <= 0 || area.cols <= 0) return std::nullopt;
  if (std::int64_t{area.cols} * area.rows > kMaxSurfacePixels) return std::nullopt;
  std::size_t size = f.imageBytes;
  if (bitsSize != kUnknown && (size == 0 || size > bitsSize)) size = bitsSize;
  if (size == 0) return std::nullopt;
  std::vector<std::int32_t> out;
  try {
    out.assign(static_cast<std::size_t>(area.cols) * area.rows, -1);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  RleReader(bits, size, f.width, f.compression == BI_RLE4, area, out).Run();
  return out;
}

// The colour (RGB) of an unpacked value.
COLORREF ValueColor(const DibFormat& f, std::int32_t v) {
  if (f.bitCount == 24) return static_cast<COLORREF>(v);
  if (v >= 0 && static_cast<std::size_t>(v) < f.colors.size()) return f.colors[static_cast<std::size_t>(v)];
  return 0;
}

// Converts unpacked DIB values to pixels of a DC's surface.
class DibToPixels {
 public:
  DibToPixels(const DC& dc, const DibFormat& f, UINT usage) : dc_(dc), f_(f) {
    if (f.bitCount == 24) return;
    if (usage == DIB_PAL_COLORS) {
      for (WORD i : f.indexes) table_.push_back(PixelOf(dc, PALETTEINDEX(i)));
    } else {
      for (COLORREF c : f.colors) table_.push_back(DibColorToPixel(dc, c));
    }
  }
  DWORD operator()(std::int32_t v) {
    if (f_.bitCount != 24) {
      return (v >= 0 && static_cast<std::size_t>(v) < table_.size()) ? table_[static_cast<std::size_t>(v)]
                                                                      : (table_.empty() ? 0 : table_[0]);
    }
    auto it = cache_.find(v);
    if (it != cache_.end()) return it->second;
    const DWORD p = DibColorToPixel(dc_, static_cast<COLORREF>(v));
    if (cache_.size() < 65536) cache_.emplace(v, p);
    return p;
  }

 private:
  const DC& dc_;
  const DibFormat& f_;
  std::vector<DWORD> table_;
  std::unordered_map<std::int32_t, DWORD> cache_;
};

// A DC that draws on a bitmap's surface with another DC's palette and
// colours, for the conversions of the DIB calls; never in the handle table.
std::unique_ptr<DC> ConversionDC(const DC* like, Surface& s) {
  auto dc = std::make_unique<DC>();
  if (like) dc->attr = like->attr;
  dc->attr.hasClip = false;
  dc->attr.bitmapObject.reset();
  dc->surface = &s;
  return dc;
}

int ToBitmap(const DC* like, Surface& s, int start, int num, const void* bits, std::size_t bitsSize,
             const DibFormat& f, UINT usage) {
  if (start < 0 || num < 0 || start >= f.height) return 0;
  const bool rle = f.compression != BI_RGB;
  const int rows = rle ? f.height : std::min(num, f.height - start);
  if (rows <= 0) return 0;
  auto values = UnpackDib(f, bits, bitsSize, rows);
  if (!values) return 0;
  auto dc = ConversionDC(like, s);
  DibToPixels convert(*dc, f, usage);
  const int first = rle ? 0 : start;
  for (int r = 0; r < rows; ++r) {
    const int y = f.height - 1 - (first + r);
    if (y < 0 || y >= s.height) continue;
    for (int x = 0; x < std::min(f.width, s.width); ++x) {
      const std::int32_t v = (*values)[static_cast<std::size_t>(r) * f.width + x];
      if (v >= 0) s.At(x, y) = convert(v);
    }
  }
  return rows;
}

// The source image of a DIB's rectangle (x, y from the bottom-left corner
// of the DIB; w, h > 0) in dc's format; rows outside [firstRow, firstRow +
// rowCount) of the DIB are invalid.
std::optional<SourceImage> DibSource(const DC& dc, const DibFormat& f, UINT usage,
                                     const void* bits, std::size_t bitsSize, int firstRow,
                                     int rowCount, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0 || std::int64_t{w} * h > kMaxSurfacePixels) return std::nullopt;
  const bool rle = f.compression != BI_RGB;
  if (rle) firstRow = 0, rowCount = f.height;
  rowCount = std::min(rowCount, f.height - firstRow);
  if (firstRow < 0 || rowCount <= 0) return std::nullopt;
  // RLE codes are unpacked for the rectangle only: a few bytes of them may
  // stand for a whole picture of which a blit takes a pixel.
  RleArea area{0, rowCount, 0, f.width};
  if (rle) {
    const std::int64_t top = std::min<std::int64_t>(std::int64_t{y} + h, f.height);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + w, f.width);
    area.firstRow = std::max(y, 0);
    area.firstCol = std::max(x, 0);
    area.rows = static_cast<int>(std::max<std::int64_t>(top - area.firstRow, 0));
    area.cols = static_cast<int>(std::max<std::int64_t>(right - area.firstCol, 0));
    if (area.rows == 0 || area.cols == 0) area = RleArea{0, 1, 0, 1};  // nothing of it is shown
  }
  auto values = rle ? UnpackRle(f, static_cast<const BYTE*>(bits), bitsSize, area)
                    : UnpackDib(f, bits, bitsSize, rowCount);
  if (!values) return std::nullopt;
  DibToPixels convert(dc, f, usage);
  SourceImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(static_cast<std::size_t>(w) * h, 0);
  img.valid.assign(img.pixels.size(), false);
  for (int j = 0; j < h; ++j) {
    const int dibRow = y + h - 1 - j;  // from the bottom
    const int r = dibRow - firstRow;
    if (dibRow < 0 || dibRow >= f.height || r < 0 || r >= rowCount) continue;
    for (int i = 0; i < w; ++i) {
      const int dx = x + i;
      if (dx < 0 || dx >= f.width) continue;
      const int ar = dibRow - area.firstRow, ac = dx - area.firstCol;
      if (ar < 0 || ar >= area.rows || ac < 0 || ac >= area.cols) continue;
      const std::int32_t v = (*values)[static_cast<std::size_t>(ar) * area.cols + ac];
      if (v < 0) continue;
      const std::size_t k = static_cast<std::size_t>(j) * w + i;
      img.pixels[k] = convert(v);
      img.valid[k] = true;
    }
  }
  return img;
}

// A bitmap compatible with hdc (the display when NULL), set from the DIB
// when f is given.
HBITMAP MakeFromDib(HDC hdc, int width, int height, const DibFormat* f, const void* bits,
                    std::size_t bitsSize, UINT usage) {
  std::shared_ptr<DC> dc = hdc ? FindDC(hdc) : nullptr;
  if (hdc && !dc) return nullptr;
  int bpp = 1, planes = 1;
  if (dc)
    DCFormat(*dc, bpp, planes);
  else
    DisplayFormat(bpp, planes);
  auto s = MakeSurface(width, height, bpp, planes);
  if (!s) return nullptr;
  if (f && ToBitmap(dc.get(), *s, 0, f->height, bits, bitsSize, *f, usage) == 0) return nullptr;
  return AddBitmap(std::move(s));
}

// The size of a header of either form, 0 when it is not one.
DWORD HeaderSize(const void* header) {
  if (!header) return 0;
  DWORD size;
  std::memcpy(&size, header, sizeof size);
  return size == 12 || HeaderSizeKnown(size) ? size : 0;
}

}  // namespace

std::optional<DibFormat> ParseDib(const void* info, std::size_t available, UINT usage) {
  if (!info || available < 4 || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) return std::nullopt;
  const BYTE* p = static_cast<const BYTE*>(info);
  DibFormat f;
  const DWORD size = kernel::GetLe32(p);
  int planes = 0;
  DWORD clrUsed = 0;
  if (size == 12) {
    if (available < 12) return std::nullopt;
    f.core = true;
    f.width = kernel::GetLe16(p + 4);
    f.height = kernel::GetLe16(p + 6);
    planes = kernel::GetLe16(p + 8);
    f.bitCount = kernel::GetLe16(p + 10);
  } else if (HeaderSizeKnown(size)) {
    if (available < size) return std::nullopt;
    f.width = static_cast<LONG>(kernel::GetLe32(p + 4));
    f.height = static_cast<LONG>(kernel::GetLe32(p + 8));
    planes = kernel::GetLe16(p + 12);
    f.bitCount = kernel::GetLe16(p + 14);
    f.compression = kernel::GetLe32(p + 16);
    f.imageBytes = kernel::GetLe32(p + 20);
    clrUsed = kernel::GetLe32(p + 32);
  } else {
    return std::nullopt;
  }
  f.headerBytes = size;
  if (f.width <= 0 || f.height <= 0 || f.width > 32767 || f.height > 32767 || planes != 1)
    return std::nullopt;
  if (f.bitCount != 1 && f.bitCount != 4 && f.bitCount != 8 && f.bitCount != 24) return std::nullopt;
  if (f.compression != BI_RGB && !(f.compression == BI_RLE8 && f.bitCount == 8) &&
      !(f.compression == BI_RLE4 && f.bitCount == 4))
    return std::nullopt;
  const DWORD natural = f.bitCount <= 8 ? (1u << f.bitCount) : 0;
  const DWORD colors = clrUsed ? clrUsed : natural;
  if (colors > 256 || (natural && colors > natural)) return std::nullopt;
  const std::size_t entry = usage == DIB_PAL_COLORS ? 2 : (f.core ? 3 : 4);
  f.tableBytes = colors * entry;
  if (available != kUnknown && available - f.headerBytes < f.tableBytes) return std::nullopt;
  const BYTE* t = p + f.headerBytes;
  for (DWORD i = 0; i < colors; ++i) {
    const BYTE* e = t + i * entry;
    if (usage == DIB_PAL_COLORS)
      f.indexes.push_back(kernel::GetLe16(e));
    else
      f.colors.push_back(RGB(e[2], e[1], e[0]));
  }
  // A palette-index table is used only for colour-table bitmaps; 24-bit
  // values are colours themselves.
  if (f.bitCount == 24) f.indexes.clear(), f.colors.clear();
  f.stride = static_cast<std::size_t>(DibRowBytes(static_cast<std::size_t>(f.width), f.bitCount));
  if (f.compression == BI_RGB) f.imageBytes = f.stride * static_cast<std::size_t>(f.height);
  return f;
}

std::optional<std::vector<std::int32_t>> UnpackDib(const DibFormat& f, const void* bits,
                                                    std::size_t bitsSize, int rows) {
  if (!bits || rows <= 0 || rows > f.height) return std::nullopt;
  if (std::int64_t{f.width} * rows > kMaxSurfacePixels) return std::nullopt;
  const BYTE* b = static_cast<const BYTE*>(bits);
  if (f.compression != BI_RGB) return UnpackRle(f, b, bitsSize, RleArea{0, rows, 0, f.width});
  std::vector<std::int32_t> out;
  try {
    out.assign(static_cast<std::size_t>(f.width) * rows, -1);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  const std::size_t need = f.stride * static_cast<std::size_t>(rows);
  if (bitsSize != kUnknown && bitsSize < need) return std::nullopt;
  for (int r = 0; r < rows; ++r) {
    const BYTE* row = b + static_cast<std::size_t>(r) * f.stride;
    std::int32_t* o = out.data() + static_cast<std::size_t>(r) * f.width;
    for (int x = 0; x < f.width; ++x) {
      switch (f.bitCount) {
        case 1: o[x] = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
        case 4: o[x] = (x & 1) ? (row[x >> 1] & 0xF) : (row[x >> 1] >> 4); break;
        case 8: o[x] = row[x]; break;
        default: o[x] = static_cast<std::int32_t>(RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
      }
    }
  }
  return out;
}

HBITMAP CreateDIBitmapFromPacked(HDC hdc, const void* block, DWORD blockSize, UINT usage) {
  auto f = ParseDib(block, blockSize, usage);
  if (!f) return nullptr;
  const std::size_t offset = f->headerBytes + f->tableBytes;
  const BYTE* bits = static_cast<const BYTE*>(block) + offset;
  const std::size_t bitsSize = blockSize - offset;
  if (f->compression == BI_RGB && bitsSize < f->imageBytes) return nullptr;
  if (f->compression != BI_RGB && (bitsSize == 0 || f->imageBytes > bitsSize)) return nullptr;
  return MakeFromDib(hdc, f->width, f->height, &*f, bits, bitsSize, usage);
}

}  // namespace gdi

using gdi::DC;
using gdi::FindDC;

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
  const DWORD hsize = gdi::HeaderSize(header);
  if (!hsize) return nullptr;
  int width, height;
  if (hsize == 12) {
    const auto* core = reinterpret_cast<const BITMAPCOREHEADER*>(header);
    width = core->bcWidth;
    height = core->bcHeight;
  } else {
    width = header->biWidth;
    height = header->biHeight;
  }
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  if (!(init & CBM_INIT)) return gdi::MakeFromDib(hdc, width, height, nullptr, nullptr, 0, usage);
  if (!info || !bits) return nullptr;
  // The bitmap takes the header's size; info describes the bits.
  auto f = gdi::ParseDib(info, gdi::kUnknown, usage);
  if (!f) return nullptr;
  return gdi::MakeFromDib(hdc, width, height, &*f, bits, gdi::kUnknown, usage);
}

int SetDIBits(HDC hdc, HBITMAP bitmap, UINT startScan, UINT numScans, const void* bits,
              const BITMAPINFO* info, UINT usage) {
  std::shared_ptr<DC> dc = hdc ? FindDC(hdc) : nullptr;
  auto bm = gdi::FindObjectAs<gdi::BitmapObject>(bitmap, OBJ_BITMAP);
  if ((hdc && !dc) || !bm || !bm->surface || !bits) return 0;
  auto f = gdi::ParseDib(info, gdi::kUnknown, usage);
  if (!f || startScan > 32767 || numScans > 32767) return 0;
  return gdi::ToBitmap(dc.get(), *bm->surface, static_cast<int>(startScan), static_cast<int>(numScans),
                       bits, gdi::kUnknown, *f, usage);
}

namespace {

// The colour table GetDIBits writes and the index of each colour.
struct OutTable {
  std::vector<COLORREF> colors;
  std::vector<WORD> indexes;  // DIB_PAL_COLORS
};

OutTable MakeOutTable(const DC* dc, int bitCount, UINT usage) {
  OutTable t;
  const gdi::PaletteObject& pal = dc ? gdi::DCPalette(*dc) : *gdi::DefaultPaletteObject();
  if (bitCount == 1) {
    t.colors = {RGB(0, 0, 0), RGB(255, 255, 255)};
  } else if (bitCount == 4) {
    const auto std16 = gdi::StandardColors16();
    t.colors.assign(std16.begin(), std16.end());
  } else if (bitCount == 8) {
    if (usage == DIB_PAL_COLORS || !pal.stock) {
      for (const PALETTEENTRY& e : pal.entries) t.colors.push_back(gdi::EntryColor(e));
      t.colors.resize(256, 0);
    } else {
      const auto sys = gdi::SystemColors();
      t.colors.assign(sys.begin(), sys.end());
    }
  }
  if (usage == DIB_PAL_COLORS && bitCount <= 8) {
    for (std::size_t i = 0; i < t.colors.size(); ++i) t.indexes.push_back(static_cast<WORD>(i));
    if (bitCount != 8) {
      // Indexes into the logical palette of the nearest entry to each colour.
      std::vector<COLORREF> pc;
      for (const PALETTEENTRY& e : pal.entries) pc.push_back(gdi::EntryColor(e));
      for (std::size_t i = 0; i < t.colors.size(); ++i)
        t.indexes[i] = static_cast<WORD>(gdi::NearestIndex(pc, t.colors[i]));
    }
  }
  return t;
}

void WriteValue(BYTE* row, int bitCount, int x, DWORD v) {
  switch (bitCount) {
    case 1:
      if (v & 1) row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
      break;
    case 4: row[x >> 1] |= static_cast<BYTE>((x & 1) ? (v & 0xF) : ((v & 0xF) << 4)); break;
    case 8: row[x] = static_cast<BYTE>(v); break;
    default:
      row[3 * x] = GetBValue(v);
      row[3 * x + 1] = GetGValue(v);
      row[3 * x + 2] = GetRValue(v);
  }
}

}  // namespace

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT startScan, UINT numScans, void* bits,
              BITMAPINFO* info, UINT usage) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  auto bm = gdi::FindObjectAs<gdi::BitmapObject>(bitmap, OBJ_BITMAP);
  if (!dc || !bm || !bm->surface || !info || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS))
    return 0;
  const gdi::Surface& s = *bm->surface;
  const DWORD hsize = gdi::HeaderSize(info);
  if (!hsize) return 0;
  BYTE* base = reinterpret_cast<BYTE*>(info);
  int bitCount;
  const bool core = hsize == 12;
  if (core) {
    auto* h = reinterpret_cast<BITMAPCOREHEADER*>(info);
    bitCount = h->bcBitCount;
    h->bcWidth = static_cast<WORD>(s.width);
    h->bcHeight = static_cast<WORD>(s.height);
    h->bcPlanes = 1;
  } else {
    BITMAPINFOHEADER& h = info->bmiHeader;
    bitCount = h.biBitCount;
    if (h.biCompression != BI_RGB) return 0;
    h.biWidth = s.width;
    h.biHeight = s.height;
    h.biPlanes = 1;
  }
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) return 0;
  const auto stride = static_cast<std::size_t>(gdi::DibRowBytes(static_cast<std::size_t>(s.width), bitCount));
  if (!core) {
    info->bmiHeader.biSizeImage = static_cast<DWORD>(stride * static_cast<std::size_t>(s.height));
    info->bmiHeader.biClrUsed = 0;
    info->bmiHeader.biClrImportant = 0;
  }
  const OutTable table = MakeOutTable(dc.get(), bitCount, usage);
  BYTE* t = base + hsize;
  for (std::size_t i = 0; i < table.colors.size(); ++i) {
    if (usage == DIB_PAL_COLORS) {
      std::memcpy(t + 2 * i, &table.indexes[i], 2);
    } else if (core) {
      const BYTE e[3] = {GetBValue(table.colors[i]), GetGValue(table.colors[i]), GetRValue(table.colors[i])};
      std::memcpy(t + 3 * i, e, 3);
    } else {
      const BYTE e[4] = {GetBValue(table.colors[i]), GetGValue(table.colors[i]), GetRValue(table.colors[i]), 0};
      std::memcpy(t + 4 * i, e, 4);
    }
  }
  if (!bits) return s.height;
  if (startScan >= static_cast<UINT>(s.height)) return 0;
  const int first = static_cast<int>(startScan);
  const int rows = static_cast<int>(std::min<UINT>(numScans, static_cast<UINT>(s.height) - startScan));
  // Pixel to output value: identity for equal colour-index formats, else
  // the nearest entry of the table (24 bits: the colour itself).
  const bool identity = bitCount == s.Depth() && bitCount <= 4;
  const bool systemIdentity = bitCount == 8 && s.Depth() == 8 && usage == DIB_RGB_COLORS &&
                              gdi::DCPalette(*dc).stock;
  std::unordered_map<DWORD, DWORD> cache;
  auto value = [&](DWORD px) -> DWORD {
    if (identity || systemIdentity) return px;
    if (bitCount == 24) return s.ColorOf(px);
    auto it = cache.find(px);
    if (it != cache.end()) return it->second;
    DWORD v;
    if (s.Depth() == 8 && bitCount == 8) {
      // A slot that an entry of the DC's palette was realised into keeps that entry.
      const gdi::PaletteObject& pal = gdi::DCPalette(*dc);
      auto slot = std::find(pal.slots.begin(), pal.slots.end(), static_cast<BYTE>(px));
      v = slot != pal.slots.end() ? static_cast<DWORD>(slot - pal.slots.begin())
                                  : static_cast<DWORD>(gdi::NearestIndex(table.colors, s.ColorOf(px)));
    } else {
      v = static_cast<DWORD>(gdi::NearestIndex(table.colors, s.ColorOf(px)));
    }
    cache.emplace(px, v);
    return v;
  };
  BYTE* out = static_cast<BYTE*>(bits);
  std::memset(out, 0, stride * static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    const int y = s.height - 1 - (first + r);
    BYTE* row = out + static_cast<std::size_t>(r) * stride;
    for (int x = 0; x < s.width; ++x) WriteValue(row, bitCount, x, value(s.At(x, y)));
  }
  return rows;
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, int width, int height, int xSrc, int ySrc,
                      UINT startScan, UINT numScans, const void* bits, const BITMAPINFO* info,
                      UINT usage) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !bits || width < 0 || height < 0 || startScan > 32767 || numScans > 32767) return 0;
  if (dc->meta)
    return dc->meta->RecordDIB(META_SETDIBTODEV, RECT{xDest, yDest, width, height},
                               RECT{xSrc, ySrc, width, height}, startScan, numScans, info, bits,
                               usage, SRCCOPY);
  auto f = gdi::ParseDib(info, gdi::kUnknown, usage);
  if (!f || !dc->surface) return 0;
  if (width == 0 || height == 0) return static_cast<int>(numScans);
  auto img = gdi::DibSource(*dc, *f, usage, bits, gdi::kUnknown, static_cast<int>(startScan),
                            static_cast<int>(numScans), xSrc, ySrc, width, height);
  if (!img) return 0;
  const POINT at = gdi::ToSurface(*dc, POINT{xDest, yDest});
  if (!gdi::TransferCore(*dc, at.x, at.y, width, height, &*img, width, height, SRCCOPY)) return 0;
  return f->compression != BI_RGB ? f->height : static_cast<int>(numScans);
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                  int ySrc, int srcWidth, int srcHeight, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return 0;
  if (dc->meta)
    return dc->meta->RecordDIB(META_STRETCHDIB, RECT{xDest, yDest, destWidth, destHeight},
                               RECT{xSrc, ySrc, srcWidth, srcHeight}, 0, 0, info, bits, usage, rop);
  if (!dc->surface) return 0;
  const BYTE code = gdi::RopIndex(rop);
  const POINT d1 = gdi::ToSurface(*dc, POINT{xDest, yDest});
  const POINT d2 = gdi::ToSurface(*dc, POINT{xDest + destWidth, yDest + destHeight});
  if (!gdi::RopUsesSource(code))
    return gdi::TransferCore(*dc, d1.x, d1.y, d2.x - d1.x, d2.y - d1.y, nullptr, 0, 0, rop) ? 1 : 0;
  if (!bits) return 0;
  auto f = gdi::ParseDib(info, gdi::kUnknown, usage);
  if (!f) return 0;
  if (srcWidth == 0 || srcHeight == 0) return 0;
  const int sx = std::min(xSrc, xSrc + srcWidth), sy = std::min(ySrc, ySrc + srcHeight);
  auto img = gdi::DibSource(*dc, *f, usage, bits, gdi::kUnknown, 0, f->height, sx, sy,
                            std::abs(srcWidth), std::abs(srcHeight));
  if (!img) return 0;
  if (!gdi::TransferCore(*dc, d1.x, d1.y, d2.x - d1.x, d2.y - d1.y, &*img, srcWidth, srcHeight, rop))
    return 0;
  return std::abs(srcHeight);
}

HBRUSH CreateDIBPatternBrush(HGLOBAL packedDib, UINT usage) {
  const DWORD size = GlobalSize(packedDib);
  if (!size) return nullptr;
  const void* block = GlobalLock(packedDib);
  if (!block) return nullptr;
  HBRUSH result = nullptr;
  if (auto f = gdi::ParseDib(block, size, usage)) {
    const std::size_t offset = f->headerBytes + f->tableBytes;
    const int rows = std::min(f->height, 8);
    // The pattern is the DIB's top rows, which come last in the block.
    const int first = f->height - rows;
    const std::size_t bitsSize = size - offset;
    const BYTE* bits = static_cast<const BYTE*>(block) + offset;
    std::optional<std::vector<std::int32_t>> values;
    if (f->compression == BI_RGB) {
      if (bitsSize >= f->stride * static_cast<std::size_t>(f->height)) {
        gdi::DibFormat part = *f;
        part.height = rows;
        values = gdi::UnpackDib(part, bits + f->stride * static_cast<std::size_t>(first), bitsSize, rows);
      }
    } else {
      values = gdi::UnpackRle(*f, bits, bitsSize, gdi::RleArea{first, rows, 0, f->width});
    }
    if (values) {
      auto pattern = std::make_shared<gdi::BrushPattern>();
      pattern->width = std::min(f->width, 8);
      pattern->height = rows;
      pattern->paletteIndexes = usage == DIB_PAL_COLORS && f->bitCount <= 8;
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < pattern->width; ++x) {
          const std::int32_t v = (*values)[static_cast<std::size_t>(rows - 1 - y) * f->width + x];
          if (pattern->paletteIndexes)
            pattern->colors.push_back(v >= 0 && static_cast<std::size_t>(v) < f->indexes.size()
                                          ? f->indexes[static_cast<std::size_t>(v)]
                                          : 0);
          else
            pattern->colors.push_back(gdi::ValueColor(*f, v < 0 ? 0 : v));
        }
      auto b = std::make_shared<gdi::BrushObject>();
      b->log.lbStyle = BS_DIBPATTERN;
      b->log.lbColor = usage;
      b->log.lbHatch = static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(packedDib));
      b->pattern = std::move(pattern);
      result = static_cast<HBRUSH>(gdi::AddObject(std::move(b)));
    }
  }
  GlobalUnlock(packedDib);
  return result;
}
