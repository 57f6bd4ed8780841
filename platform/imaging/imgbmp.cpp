// BMP files and packed DIBs: core and info headers (the 40-byte one and the
// longer ones that carry colour masks), 1 to 32 bits per pixel, run-length
// encoding of 4 and 8 bits, bottom-up and top-down rows.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/imaging/imagekit_impl.h"

namespace imgkit {

namespace {

constexpr DWORD kBiBitfields = 3;
constexpr std::size_t kFileHeader = 14;

struct Layout {
  LONG width = 0;
  LONG height = 0;
  bool topDown = false;
  WORD bits = 0;
  DWORD compression = BI_RGB;
  DWORD masks[3] = {0, 0, 0};  // red, green, blue
  DWORD colors = 0;
  std::size_t entrySize = 4;
  std::size_t table = 0;  // offsets in the bytes given
  std::size_t pixels = 0;
  std::size_t rleSize = 0;  // the bytes of run-length data that the header claims
};

WORD HeldBits(WORD bits) {
  switch (bits) {
    case 1: return 1;
    case 4: return 4;
    case 8: return 8;
    default: return 24;
  }
}

bool ValidHeaderSize(DWORD size) {
  return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

bool IsRle(const Layout& l) { return l.compression == BI_RLE8 || l.compression == BI_RLE4; }

// Where the run-length codes end: at the size the header gives them, when
// the bytes hold that much, else at the end of the bytes.
std::size_t RleEnd(Bytes b, const Layout& l) {
  const std::size_t held = b.size() - std::min(b.size(), l.pixels);
  return l.rleSize != 0 && l.rleSize <= held ? l.pixels + l.rleSize : b.size();
}

// The layout of a DIB whose header starts at `at`; pixelsAt is the file
// header's offset of the bits (0 for a packed DIB, which has its rows
// straight after the table).
int ReadLayout(Bytes b, std::size_t at, std::size_t pixelsAt, Layout* l) {
  if (b.size() < at + 4) return IMG_BAD_FORMAT;
  const DWORD size = Le32(b, at);
  if (!ValidHeaderSize(size)) return IMG_BAD_FORMAT;
  if (b.size() < at + size) return IMG_BAD_FORMAT;
  if (size == 12) {
    l->width = static_cast<std::int16_t>(Le16(b, at + 4));
    l->height = static_cast<std::int16_t>(Le16(b, at + 6));
    if (Le16(b, at + 8) != 1) return IMG_BAD_FORMAT;
    l->bits = Le16(b, at + 10);
    l->entrySize = 3;
  } else {
    l->width = static_cast<LONG>(Le32(b, at + 4));
    l->height = static_cast<LONG>(Le32(b, at + 8));
    if (Le16(b, at + 12) != 1) return IMG_BAD_FORMAT;
    l->bits = Le16(b, at + 14);
    l->compression = Le32(b, at + 16);
    l->rleSize = Le32(b, at + 20);
    l->colors = Le32(b, at + 32);
  }
  if (l->height < 0 && l->height != std::numeric_limits<LONG>::min()) {
    l->topDown = true;
    l->height = -l->height;
  }
  if (l->width <= 0 || l->height <= 0) return IMG_BAD_FORMAT;
  const WORD bits = l->bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return IMG_UNSUPPORTED;
  std::size_t tableAt = at + size;
  switch (l->compression) {
    case BI_RGB: break;
    case BI_RLE8:
    case BI_RLE4:
      if (bits != (l->compression == BI_RLE8 ? 8 : 4) || l->topDown) return IMG_BAD_FORMAT;
      break;
    case kBiBitfields:
      if (bits != 16 && bits != 32) return IMG_BAD_FORMAT;
      if (size == 40) {
        if (b.size() < tableAt + 12) return IMG_BAD_FORMAT;
        for (int i = 0; i < 3; ++i) l->masks[i] = Le32(b, tableAt + 4 * i);
        tableAt += 12;
      } else if (size >= 52) {
        for (int i = 0; i < 3; ++i) l->masks[i] = Le32(b, at + 40 + 4 * i);
      } else {
        return IMG_BAD_FORMAT;
      }
      break;
    default: return IMG_UNSUPPORTED;
  }
  if (l->compression != kBiBitfields && bits == 16) {
    l->masks[0] = 0x7C00, l->masks[1] = 0x03E0, l->masks[2] = 0x001F;
  } else if (l->compression != kBiBitfields && bits == 32) {
    l->masks[0] = 0xFF0000, l->masks[1] = 0xFF00, l->masks[2] = 0xFF;
  }
  if (bits <= 8) {
    const DWORD full = 1u << bits;
    if (l->colors == 0) l->colors = full;
    if (l->colors > full) return IMG_BAD_FORMAT;
  } else {
    // Tables of deeper DIBs are palette hints for the display: skipped.
    if (l->colors > 256) return IMG_BAD_FORMAT;
  }
  l->table = tableAt;
  const std::size_t tableEnd = tableAt + l->colors * l->entrySize;
  if (bits <= 8 && tableEnd > b.size()) return IMG_BAD_FORMAT;
  l->pixels = pixelsAt >= tableEnd && pixelsAt < b.size() ? pixelsAt : tableEnd;
  if (!FitsCaps(l->width, l->height, HeldBits(bits))) return IMG_TOO_LARGE;
  if (l->pixels > b.size()) return IMG_BAD_DATA;
  // Plain rows must all be there. Run-length codes may skip any part of a
  // picture (end of line, delta, end of picture leave pixels undefined), so
  // a few bytes of them can legally stand for a picture of any size: those
  // are bounded by the size caps alone.
  if (!IsRle(*l) && !DataCanHold(b.size() - l->pixels, std::uint64_t{RowBytes(l->width, bits)} *
                                                          static_cast<std::uint64_t>(l->height)))
    return IMG_BAD_DATA;
  return IMG_OK;
}

// The layout of a BMP file, or of a packed DIB without the file header.
int FileLayout(Bytes b, Layout* l) {
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') {
    if (b.size() < kFileHeader) return IMG_BAD_FORMAT;
    return ReadLayout(b, kFileHeader, Le32(b, 10), l);
  }
  return ReadLayout(b, 0, 0, l);
}

struct Channel {
  DWORD mask = 0;
  int shift = 0;
  DWORD max = 0;
};

Channel ChannelOf(DWORD mask) {
  Channel c{mask, 0, 0};
  if (mask == 0) return c;
  while (((mask >> c.shift) & 1) == 0) ++c.shift;
  c.max = mask >> c.shift;
  return c;
}

BYTE Scale(DWORD v, const Channel& c) {
  if (c.max == 0) return 0;
  const DWORD s = (v & c.mask) >> c.shift;
  return static_cast<BYTE>((std::uint64_t{s} * 255 + c.max / 2) / c.max);
}

void ReadColors(Bytes b, const Layout& l, std::vector<RGBQUAD>& out) {
  out.assign(l.bits <= 8 ? l.colors : 0, RGBQUAD{});
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t at = l.table + i * l.entrySize;
    out[i] = RGBQUAD{b[at], b[at + 1], b[at + 2], 0};
  }
}

BYTE IndexIn(const BYTE* row, LONG x, WORD bits) {
  switch (bits) {
    case 1: return static_cast<BYTE>((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4: return static_cast<BYTE>((x & 1) != 0 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
    default: return row[x];
  }
}

int LoadPlain(Bytes b, const Layout& l, const IMAGEDESC* p) {
  const std::size_t stride = RowBytes(l.width, l.bits);
  if (l.pixels > b.size() || (b.size() - l.pixels) / stride < static_cast<std::size_t>(l.height)) return IMG_BAD_DATA;
  std::vector<BYTE> line(static_cast<std::size_t>(l.width) * 3);
  const Channel ch[3] = {ChannelOf(l.masks[0]), ChannelOf(l.masks[1]), ChannelOf(l.masks[2])};
  for (LONG r = 0; r < l.height; ++r) {
    const BYTE* src = b.data() + l.pixels + static_cast<std::size_t>(r) * stride;
    const LONG y = l.topDown ? r : l.height - 1 - r;
    if (l.bits <= 8) {
      for (LONG x = 0; x < l.width; ++x) line[static_cast<std::size_t>(x)] = IndexIn(src, x, l.bits);
      PutIndexRow(p, y, line.data(), l.width);
      continue;
    }
    if (l.bits == 24) {
      PutBgrRow(p, y, src, l.width);
      continue;
    }
    for (LONG x = 0; x < l.width; ++x) {
      const DWORD v = l.bits == 16 ? DWORD{Le16(Bytes(src, stride), static_cast<std::size_t>(x) * 2)}
                                   : Le32(Bytes(src, stride), static_cast<std::size_t>(x) * 4);
      BYTE* d = line.data() + 3 * x;
      d[0] = Scale(v, ch[2]);
      d[1] = Scale(v, ch[1]);
      d[2] = Scale(v, ch[0]);
    }
    PutBgrRow(p, y, line.data(), l.width);
  }
  return IMG_OK;
}

// The rows of a run-length picture, written into the image as the codes
// leave them. The codes only ever move on, along a row or up the picture
// (rows count from the bottom), so one row is held at a time; pixels the
// codes skip stay index 0.
class RleRows {
 public:
  RleRows(const IMAGEDESC* p, LONG width, LONG height)
      : m_image(p), m_height(static_cast<std::size_t>(height)), m_row(static_cast<std::size_t>(width), 0), m_width(width) {}

  void Put(BYTE v) {
    if (m_x < m_row.size() && m_y < m_height) m_row[m_x] = v;
    ++m_x;
  }
  // Moves `rows` rows up the picture, the column unchanged.
  void Up(std::size_t rows) {
    for (; rows > 0 && m_y < m_height; --rows) Flush();
  }
  void Right(std::size_t cols) { m_x += cols; }
  void LineStart() { m_x = 0; }
  bool Done() const { return m_y >= m_height; }
  // Writes the row the codes stopped in and every row above it.
  void Finish() { Up(m_height); }

 private:
  void Flush() {
    PutIndexRow(m_image, static_cast<LONG>(m_height - 1 - m_y), m_row.data(), m_width);
    std::fill(m_row.begin(), m_row.end(), BYTE{0});
    ++m_y;
  }

  const IMAGEDESC* m_image;
  std::size_t m_height;
  std::vector<BYTE> m_row;
  LONG m_width;
  std::size_t m_x = 0;
  std::size_t m_y = 0;
};

// Run-length codes of 4 or 8 bits into the image.
int LoadRle(Bytes b, const Layout& l, const IMAGEDESC* p) {
  const std::size_t end = RleEnd(b, l);
  std::size_t at = l.pixels;
  const bool four = l.compression == BI_RLE4;
  RleRows rows(p, l.width, l.height);
  auto nibble = [four](BYTE v, int i) { return four ? static_cast<BYTE>((i & 1) != 0 ? v & 0x0F : v >> 4) : v; };
  while (at + 2 <= end) {
    const BYTE n = b[at], v = b[at + 1];
    at += 2;
    if (n != 0) {
      for (int i = 0; i < n; ++i) rows.Put(nibble(v, i));
      continue;
    }
    if (v == 0) {
      rows.Up(1);
      rows.LineStart();
    } else if (v == 1) {
      rows.Finish();
      return IMG_OK;
    } else if (v == 2) {
      if (at + 2 > end) return IMG_BAD_DATA;
      rows.Right(b[at]);
      rows.Up(b[at + 1]);
      at += 2;
    } else {
      const std::size_t bytes = four ? (v + 1u) / 2 : v;
      const std::size_t padded = (bytes + 1) & ~std::size_t{1};
      if (at + bytes > end) return IMG_BAD_DATA;
      for (int i = 0; i < v; ++i) rows.Put(nibble(four ? b[at + i / 2] : b[at + i], i));
      at += std::min(padded, end - at);
    }
    if (rows.Done()) return IMG_OK;
  }
  // Data that stops before its end-of-bitmap mark is truncated.
  return IMG_BAD_DATA;
}

int LoadInto(Bytes b, const Layout& l, IMAGEDESC* p) {
  if (!ImageMatches(p, l.width, l.height)) return IMG_BAD_PARAM;
  const WORD dst = p->pHeader->biBitCount;
  const WORD held = HeldBits(l.bits);
  // A 4-bit picture may be held at 8 bits; every other depth as it is held.
  if (dst != held && !(held == 4 && dst == 8)) return IMG_BAD_PARAM;
  std::vector<RGBQUAD> colors;
  ReadColors(b, l, colors);
  SetColors(p, colors.data(), colors.size());
  return IsRle(l) ? LoadRle(b, l, p) : LoadPlain(b, l, p);
}

}  // namespace

int BmpInfo(Bytes file, IMAGEINFO* pInfo) {
  Layout l;
  const int rc = FileLayout(file, &l);
  if (rc != IMG_OK) return rc;
  *pInfo = IMAGEINFO{l.width, l.height, HeldBits(l.bits)};
  return IMG_OK;
}

int BmpLoad(Bytes file, IMAGEDESC* pImage) {
  Layout l;
  const int rc = FileLayout(file, &l);
  return rc != IMG_OK ? rc : LoadInto(file, l, pImage);
}

int DibLoad(Bytes dib, IMAGEDESC* pImage) {
  Layout l;
  int rc = ReadLayout(dib, 0, 0, &l);
  if (rc != IMG_OK) return rc;
  const WORD held = HeldBits(l.bits);
  rc = ALLOCIMAGE(pImage, l.width, l.height, held == 4 ? WORD{8} : held);
  if (rc != IMG_OK) return rc;
  rc = LoadInto(dib, l, pImage);
  if (rc != IMG_OK) FREEIMAGE(pImage);
  return rc;
}

}  // namespace imgkit
