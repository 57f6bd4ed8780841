// Targa files: an 18-byte header, an id field, a colour map and the pixels,
// plain or run-length encoded. Read: colour-mapped 8-bit pixels (map
// entries of 15, 16, 24 or 32 bits), true colour of 15, 16, 24 and 32 bits,
// grey of 8 bits (16 with alpha), rows from the bottom or from the top,
// columns from the left or the right.
#include <algorithm>
#include <vector>

#include "platform/imaging/imagekit_impl.h"

namespace imgkit {

namespace {

constexpr std::size_t kHeader = 18;

struct Tga {
  int type = 0;  // 1 mapped, 2 true colour, 3 grey (+8 run-length encoded)
  bool rle = false;
  std::size_t mapFirst = 0;
  std::size_t mapLength = 0;
  int mapBits = 0;
  LONG width = 0;
  LONG height = 0;
  int depth = 0;
  bool topDown = false;
  bool rightToLeft = false;
  std::size_t mapAt = 0;
  std::size_t pixelsAt = 0;
  WORD held = 0;
};

int ReadHeader(Bytes b, Tga* t) {
  if (b.size() < kHeader) return IMG_BAD_FORMAT;
  const int mapType = b[1];
  t->type = b[2] & 7;
  t->rle = (b[2] & 8) != 0;
  if ((b[2] & ~0x0B) != 0 || t->type < 1 || t->type > 3 || mapType > 1) return IMG_BAD_FORMAT;
  t->mapFirst = Le16(b, 3);
  t->mapLength = Le16(b, 5);
  t->mapBits = b[7];
  t->width = Le16(b, 12);
  t->height = Le16(b, 14);
  t->depth = b[16];
  t->topDown = (b[17] & 0x20) != 0;
  t->rightToLeft = (b[17] & 0x10) != 0;
  if (t->width == 0 || t->height == 0) return IMG_BAD_FORMAT;
  t->mapAt = kHeader + b[0];
  const std::size_t mapEntry = (static_cast<std::size_t>(t->mapBits) + 7) / 8;
  if (mapType == 1) {
    if (t->mapBits != 15 && t->mapBits != 16 && t->mapBits != 24 && t->mapBits != 32) return IMG_BAD_FORMAT;
    t->pixelsAt = t->mapAt + t->mapLength * mapEntry;
  } else {
    t->pixelsAt = t->mapAt;
  }
  if (t->pixelsAt > b.size()) return IMG_BAD_FORMAT;
  switch (t->type) {
    case 1:
      if (mapType != 1 || t->depth != 8 || t->mapFirst + t->mapLength > 256) return IMG_UNSUPPORTED;
      t->held = 8;
      break;
    case 2:
      if (t->depth != 15 && t->depth != 16 && t->depth != 24 && t->depth != 32) return IMG_UNSUPPORTED;
      t->held = 24;
      break;
    default:
      if (t->depth != 8 && t->depth != 16) return IMG_UNSUPPORTED;
      t->held = 8;
  }
  if (!FitsCaps(t->width, t->height, t->held)) return IMG_TOO_LARGE;
  // A packet (its header byte and one pixel at least) stands for 128 pixels at most.
  const std::uint64_t size = (static_cast<std::uint64_t>(t->depth) + 7) / 8;
  const std::uint64_t pixels = static_cast<std::uint64_t>(t->width) * static_cast<std::uint64_t>(t->height);
  const bool fits = t->rle ? DataCanHold(b.size() - t->pixelsAt, pixels, 1 + size, 128)
                           : DataCanHold(b.size() - t->pixelsAt, pixels * size);
  if (!fits) return IMG_BAD_DATA;
  return IMG_OK;
}

// A 15- or 16-bit value (x-r-g-b, 5 bits each) as blue, green, red.
void From555(unsigned v, BYTE* bgr) {
  const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, bl = v & 31;
  bgr[0] = static_cast<BYTE>(bl << 3 | bl >> 2);
  bgr[1] = static_cast<BYTE>(g << 3 | g >> 2);
  bgr[2] = static_cast<BYTE>(r << 3 | r >> 2);
}

RGBQUAD MapEntry(Bytes b, std::size_t at, int bits) {
  BYTE bgr[3];
  if (bits <= 16)
    From555(Le16(b, at), bgr);
  else
    bgr[0] = b[at], bgr[1] = b[at + 1], bgr[2] = b[at + 2];
  return RGBQUAD{bgr[0], bgr[1], bgr[2], 0};
}

// Reads the pixels, plain or in packets, one pixel of `size` bytes at a time.
class Pixels {
 public:
  Pixels(Bytes b, std::size_t at, std::size_t size, bool rle) : m_b(b), m_at(at), m_size(size), m_rle(rle) {}
  // The next pixel's bytes, or nullptr when the data ends.
  const BYTE* Next() {
    if (!m_rle) return Take();
    if (m_left == 0) {
      if (m_at >= m_b.size()) return nullptr;
      const BYTE h = m_b[m_at++];
      m_left = (h & 0x7Fu) + 1;
      m_repeat = (h & 0x80) != 0;
      if (m_repeat && (m_value = Take()) == nullptr) return nullptr;
    }
    --m_left;
    return m_repeat ? m_value : Take();
  }

 private:
  const BYTE* Take() {
    if (m_b.size() - std::min(m_b.size(), m_at) < m_size) return nullptr;
    const BYTE* p = m_b.data() + m_at;
    m_at += m_size;
    return p;
  }
  Bytes m_b;
  std::size_t m_at;
  std::size_t m_size;
  bool m_rle;
  unsigned m_left = 0;
  bool m_repeat = false;
  const BYTE* m_value = nullptr;
};

}  // namespace

int TgaInfo(Bytes file, IMAGEINFO* pInfo) {
  Tga t;
  const int rc = ReadHeader(file, &t);
  if (rc != IMG_OK) return rc;
  *pInfo = IMAGEINFO{t.width, t.height, t.held};
  return IMG_OK;
}

int TgaLoad(Bytes file, IMAGEDESC* pImage) {
  Tga t;
  const int rc = ReadHeader(file, &t);
  if (rc != IMG_OK) return rc;
  if (!ImageMatches(pImage, t.width, t.height) || !DepthFits(pImage, t.held)) return IMG_BAD_PARAM;
  RGBQUAD colors[256];
  for (int i = 0; i < 256; ++i) colors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  if (t.type == 1) {
    const std::size_t entry = (static_cast<std::size_t>(t.mapBits) + 7) / 8;
    std::fill(std::begin(colors), std::end(colors), RGBQUAD{});
    for (std::size_t i = 0; i < t.mapLength; ++i) colors[t.mapFirst + i] = MapEntry(file, t.mapAt + i * entry, t.mapBits);
  }
  if (t.held == 8) SetColors(pImage, colors, 256);
  const std::size_t size = (static_cast<std::size_t>(t.depth) + 7) / 8;
  Pixels px(file, t.pixelsAt, size, t.rle);
  const std::size_t w = static_cast<std::size_t>(t.width);
  std::vector<BYTE> row(w * 3);
  for (LONG r = 0; r < t.height; ++r) {
    for (std::size_t i = 0; i < w; ++i) {
      const BYTE* p = px.Next();
      if (p == nullptr) return IMG_BAD_DATA;
      const std::size_t x = t.rightToLeft ? w - 1 - i : i;
      if (t.held == 8)
        row[x] = p[0];
      else if (size == 2)
        From555(static_cast<unsigned>(p[0] | (p[1] << 8)), row.data() + 3 * x);
      else
        std::copy_n(p, 3, row.data() + 3 * x);
    }
    const LONG y = t.topDown ? r : t.height - 1 - r;
    if (t.held == 8)
      PutIndexRow(pImage, y, row.data(), t.width);
    else
      PutBgrRow(pImage, y, row.data(), t.width);
  }
  return IMG_OK;
}

}  // namespace imgkit
