// PCX files: a 128-byte header, run-length-encoded scan lines (each the
// planes of one row one after the other) and, for 256 colours, a palette
// after the pixels (0x0C and 768 bytes). Read: 1 bit in 1 to 4 planes (the
// 16-entry header palette), 2 or 4 bits in one plane, 8 bits in one plane,
// and 8 bits in 3 or 4 planes (red, green, blue, alpha dropped).
#include <algorithm>
#include <vector>

#include "platform/imaging/imagekit_impl.h"

namespace imgkit {

namespace {

constexpr std::size_t kHeader = 128;

struct Pcx {
  LONG width = 0;
  LONG height = 0;
  WORD bits = 0;   // per pixel per plane
  WORD planes = 0;
  std::size_t lineBytes = 0;  // per plane
  bool rle = true;
  WORD version = 0;
  WORD held = 0;
};

int ReadHeader(Bytes b, Pcx* p) {
  if (b.size() < kHeader || b[0] != 0x0A) return IMG_BAD_FORMAT;
  if (b[2] > 1) return IMG_BAD_FORMAT;
  p->version = b[1];
  p->rle = b[2] == 1;
  p->bits = b[3];
  const int xmin = Le16(b, 4), ymin = Le16(b, 6), xmax = Le16(b, 8), ymax = Le16(b, 10);
  if (xmax < xmin || ymax < ymin) return IMG_BAD_FORMAT;
  p->width = xmax - xmin + 1;
  p->height = ymax - ymin + 1;
  p->planes = b[65];
  p->lineBytes = Le16(b, 66);
  if (p->bits == 1 && p->planes >= 1 && p->planes <= 4)
    p->held = p->planes == 1 ? 1 : 4;
  else if ((p->bits == 2 || p->bits == 4) && p->planes == 1)
    p->held = 4;
  else if (p->bits == 8 && p->planes == 1)
    p->held = 8;
  else if (p->bits == 8 && (p->planes == 3 || p->planes == 4))
    p->held = 24;
  else
    return IMG_UNSUPPORTED;
  if (p->lineBytes * 8 < static_cast<std::size_t>(p->width) * p->bits) return IMG_BAD_FORMAT;
  if (!FitsCaps(p->width, p->height, p->held)) return IMG_TOO_LARGE;
  // Two bytes of runs stand for 63 bytes of scan lines at most.
  const std::uint64_t lines = std::uint64_t{p->lineBytes} * p->planes * static_cast<std::uint64_t>(p->height);
  if (!(p->rle ? DataCanHold(b.size() - kHeader, lines, 2, 63) : DataCanHold(b.size() - kHeader, lines)))
    return IMG_BAD_DATA;
  return IMG_OK;
}

// Decodes one scan line (all its planes) from `at`; false when the data ends.
// Runs may cross from one scan line into the next, as some writers make
// them: what is left of a run carries over.
class Decoder {
 public:
  Decoder(Bytes b, bool rle) : m_b(b), m_rle(rle) {}
  bool Line(BYTE* out, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
      if (m_run > 0) {
        const std::size_t k = std::min<std::size_t>(m_run, n - i);
        std::fill_n(out + i, k, m_value);
        i += k;
        m_run -= static_cast<unsigned>(k);
        continue;
      }
      if (m_at >= m_b.size()) return false;
      const BYTE c = m_b[m_at++];
      if (!m_rle || c < 0xC0) {
        out[i++] = c;
        continue;
      }
      if (m_at >= m_b.size()) return false;
      m_run = c & 0x3Fu;
      m_value = m_b[m_at++];
    }
    return true;
  }

 private:
  Bytes m_b;
  bool m_rle;
  std::size_t m_at = kHeader;
  unsigned m_run = 0;
  BYTE m_value = 0;
};

void HeaderPalette(Bytes b, RGBQUAD* out) {
  for (int i = 0; i < 16; ++i) out[i] = RGBQUAD{b[16 + 3 * i + 2], b[16 + 3 * i + 1], b[16 + 3 * i], 0};
}

// The palette of a 256-colour file: the last 769 bytes, 0x0C then 768;
// a file without one is grey.
void EndPalette(Bytes b, RGBQUAD* out) {
  if (b.size() >= kHeader + 769 && b[b.size() - 769] == 0x0C) {
    const std::size_t at = b.size() - 768;
    for (int i = 0; i < 256; ++i) out[i] = RGBQUAD{b[at + 3 * i + 2], b[at + 3 * i + 1], b[at + 3 * i], 0};
    return;
  }
  for (int i = 0; i < 256; ++i) out[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
}

BYTE BitsAt(const BYTE* plane, LONG x, WORD bits) {
  const std::size_t bit = static_cast<std::size_t>(x) * bits;
  return static_cast<BYTE>((plane[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
}

}  // namespace

int PcxInfo(Bytes file, IMAGEINFO* pInfo) {
  Pcx p;
  const int rc = ReadHeader(file, &p);
  if (rc != IMG_OK) return rc;
  *pInfo = IMAGEINFO{p.width, p.height, p.held};
  return IMG_OK;
}

int PcxLoad(Bytes file, IMAGEDESC* pImage) {
  Pcx p;
  const int rc = ReadHeader(file, &p);
  if (rc != IMG_OK) return rc;
  if (!ImageMatches(pImage, p.width, p.height) || !DepthFits(pImage, p.held)) return IMG_BAD_PARAM;
  RGBQUAD colors[256];
  if (p.held == 8) {
    EndPalette(file, colors);
    SetColors(pImage, colors, 256);
  } else if (p.held <= 4) {
    HeaderPalette(file, colors);
    // Version 3 files carry no palette: the standard colours, or black and white.
    if (p.version == 3) std::copy(std::begin(kVgaColors), std::end(kVgaColors), colors);
    if (p.held == 1 && p.version == 3) colors[1] = kVgaColors[15];
    SetColors(pImage, colors, std::size_t{1} << p.held);
  }
  Decoder d(file, p.rle);
  const std::size_t lineBytes = p.lineBytes;
  std::vector<BYTE> line(lineBytes * p.planes);
  const std::size_t w = static_cast<std::size_t>(p.width);
  std::vector<BYTE> out(w * 3);
  for (LONG y = 0; y < p.height; ++y) {
    if (!d.Line(line.data(), line.size())) return IMG_BAD_DATA;
    if (p.held == 24) {
      for (std::size_t x = 0; x < w; ++x) {
        out[3 * x] = line[2 * lineBytes + x];
        out[3 * x + 1] = line[lineBytes + x];
        out[3 * x + 2] = line[x];
      }
      PutBgrRow(pImage, y, out.data(), p.width);
      continue;
    }
    for (std::size_t x = 0; x < w; ++x) {
      if (p.bits == 1) {
        BYTE v = 0;
        for (WORD k = 0; k < p.planes; ++k) v |= static_cast<BYTE>(BitsAt(line.data() + k * lineBytes, static_cast<LONG>(x), 1) << k);
        out[x] = v;
      } else {
        out[x] = BitsAt(line.data(), static_cast<LONG>(x), p.bits);
      }
    }
    PutIndexRow(pImage, y, out.data(), p.width);
  }
  return IMG_OK;
}

}  // namespace imgkit
