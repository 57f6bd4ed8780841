// Colour reduction to a palette (exact for pictures of few colours, median
// cut otherwise) and Floyd-Steinberg dithering onto the 16 colours of a
// 4-bit display.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/imaging/imagekit_impl.h"

namespace imgkit {

namespace {

// Turns a rectangular area of a picture into 8-bit palette indices in a destination area of the
// same size. Both public functions first check the two descriptors with FitsDest, then read the
// source through AreaRow, which hides its depth behind blue, green, red triples. CONVERTRGBTOPAL
// counts the colours first: few enough are kept unchanged, otherwise a histogram feeds the median
// cut, and a second pass over the pixels picks palette entries. COLORDITHER skips all that and
// maps to a fixed palette, spreading each pixel's error to its neighbours. The destination palette
// is written before the indices.
bool Usable(const IMAGEDESC* p) {
  if (p == nullptr || p->pHeader == nullptr || p->pRows == nullptr) return false;
  // A negative biHeight is refused below, since lastRow is at least 0 and so never less than it.
  const LONG w = p->pHeader->biWidth, h = p->pHeader->biHeight;
  return p->firstCol >= 0 && p->firstRow >= 0 && p->firstCol <= p->lastCol && p->firstRow <= p->lastRow &&
         p->lastCol < w && p->lastRow < h;
}

// Area bounds are inclusive, hence the + 1; columns 3 to 3 make a width of 1.
LONG AreaWidth(const IMAGEDESC* p) { return p->lastCol - p->firstCol + 1; }
LONG AreaHeight(const IMAGEDESC* p) { return p->lastRow - p->firstRow + 1; }

// Packed pixels run from the high bits down. For 1 bit, x = 10 reads byte 1 shifted right by 5;
// for 4 bits, even columns sit in the high half of the byte. Other depths are read as one byte a
// pixel.
BYTE IndexIn(const BYTE* row, LONG x, WORD bits) {
  switch (bits) {
    case 1: return static_cast<BYTE>((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4: return static_cast<BYTE>((x & 1) != 0 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
    default: return row[x];
  }
}

// Row y of the area as blue, green, red triples.
void AreaRow(const IMAGEDESC* p, LONG y, BYTE* bgr) {
  // y counts from the top of the area, not of the picture, so firstRow is added here and callers
  // pass 0 to height - 1.
  const BYTE* row = RowAt(p, p->firstRow + y);
  const WORD bits = p->pHeader->biBitCount;
  const LONG w = AreaWidth(p);
  if (bits == 24) {
    std::memcpy(bgr, row + static_cast<std::size_t>(p->firstCol) * 3, static_cast<std::size_t>(w) * 3);
    return;
  }
  const RGBQUAD* table = ColorTable(p);
  for (LONG x = 0; x < w; ++x) {
    const BYTE i = IndexIn(row, p->firstCol + x, bits);
    // An index past the colours in use reads as black instead of running off the table.
    const RGBQUAD c = i < p->colors ? table[i] : RGBQUAD{};
    bgr[3 * x] = c.rgbBlue;
    bgr[3 * x + 1] = c.rgbGreen;
    bgr[3 * x + 2] = c.rgbRed;
  }
}

// Callers rely on this to write whole bytes into dst, to set 256 colours, and to use the source's
// width and height for both areas.
bool FitsDest(const IMAGEDESC* src, const IMAGEDESC* dst) {
  return Usable(src) && Usable(dst) && dst->pHeader->biBitCount == 8 && dst->colors == 256 &&
         AreaWidth(dst) == AreaWidth(src) && AreaHeight(dst) == AreaHeight(src);
}

// Blue is in the low byte and the top byte stays 0; Exact unpacks the colours in the same order.
std::uint32_t Key(const BYTE* bgr) { return bgr[0] | (bgr[1] << 8) | (static_cast<std::uint32_t>(bgr[2]) << 16); }

// The picture's colours in order of appearance when there are at most n.
bool FewColours(const IMAGEDESC* src, int n, std::vector<std::uint32_t>& colours) {
  std::unordered_map<std::uint32_t, int> seen;
  const LONG w = AreaWidth(src), h = AreaHeight(src);
  std::vector<BYTE> row(static_cast<std::size_t>(w) * 3);
  // No key can equal this, because keys use only 24 bits, so the first pixel is always looked up.
  // After that, runs of one colour skip the map.
  std::uint32_t last = 0xFFFFFFFFu;
  for (LONG y = 0; y < h; ++y) {
    AreaRow(src, y, row.data());
    for (LONG x = 0; x < w; ++x) {
      const std::uint32_t k = Key(row.data() + 3 * x);
      if (k == last) continue;
      last = k;
      if (seen.emplace(k, 0).second) {
        colours.push_back(k);
        // Tested after the push, so exactly n colours pass and the list holds n + 1 on failure.
        if (static_cast<int>(colours.size()) > n) return false;
      }
    }
  }
  return true;
}

// ------------------------------------------------------------ median cut

constexpr int kBins = 1 << 15;  // 5 bits a channel

// The sums keep the full 8-bit values, so a palette entry is a true average and not a bin's
// corner.
struct Bin {
  std::uint32_t count = 0;
  std::uint64_t sum[3] = {0, 0, 0};  // blue, green, red
};

// Example: blue 200, green 100, red 50 give 25, 12 and 6, so bin 25 + 12 * 32 + 6 * 1024 = 6553.
int BinOf(const BYTE* bgr) { return (bgr[0] >> 3) | ((bgr[1] >> 3) << 5) | ((bgr[2] >> 3) << 10); }

struct Box {
  int lo[3];
  int hi[3];  // inclusive, in 5-bit units
  std::uint64_t count = 0;
};

// Recounts the box and pulls its sides in to the outermost bins that hold pixels. Split needs both
// results: the count to find the median, and filled end slices so that each half gets pixels. An
// empty box keeps its bounds.
void Shrink(Box& b, const std::vector<Bin>& bins) {
  int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
  std::uint64_t count = 0;
  for (int r = b.lo[2]; r <= b.hi[2]; ++r)
    for (int g = b.lo[1]; g <= b.hi[1]; ++g)
      for (int bl = b.lo[0]; bl <= b.hi[0]; ++bl) {
        const Bin& bin = bins[static_cast<std::size_t>(bl | (g << 5) | (r << 10))];
        if (bin.count == 0) continue;
        count += bin.count;
        const int v[3] = {bl, g, r};
        for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], v[c]), hi[c] = std::max(hi[c], v[c]);
      }
  b.count = count;
  if (count == 0) return;
  for (int c = 0; c < 3; ++c) b.lo[c] = lo[c], b.hi[c] = hi[c];
}

// Splits b at the median of its longest side; false when it is one bin.
bool Split(Box& b, Box& out, const std::vector<Bin>& bins) {
  int axis = 0;
  // Green weighs most and blue least in what the eye sees of a difference.
  static constexpr int kWeight[3] = {1, 3, 2};
  // Sides of 20 blue, 8 green and 11 red weigh 20, 24 and 22, so green is cut although it is the
  // shortest.
  for (int c = 1; c < 3; ++c)
    if ((b.hi[c] - b.lo[c]) * kWeight[c] > (b.hi[axis] - b.lo[axis]) * kWeight[axis]) axis = c;
  if (b.hi[axis] == b.lo[axis]) return false;
  std::vector<std::uint64_t> slice(32, 0);
  for (int r = b.lo[2]; r <= b.hi[2]; ++r)
    for (int g = b.lo[1]; g <= b.hi[1]; ++g)
      for (int bl = b.lo[0]; bl <= b.hi[0]; ++bl) {
        const int v[3] = {bl, g, r};
        slice[static_cast<std::size_t>(v[axis])] += bins[static_cast<std::size_t>(bl | (g << 5) | (r << 10))].count;
      }
  std::uint64_t acc = 0;
  int cut = b.lo[axis];
  // Stopping before hi leaves at least one slice for the upper half. With slices of 10, 1, 1 and 8
  // pixels the count is 20, and the cut falls after the first.
  for (int v = b.lo[axis]; v < b.hi[axis]; ++v) {
    acc += slice[static_cast<std::size_t>(v)];
    cut = v;
    if (acc * 2 >= b.count) break;
  }
  out = b;
  b.hi[axis] = cut;
  out.lo[axis] = cut + 1;
  Shrink(b, bins);
  Shrink(out, bins);
  return true;
}

// May return fewer than n colours, when every box has come down to a single bin.
std::vector<RGBQUAD> MedianCut(const std::vector<Bin>& bins, int n) {
  std::vector<Box> boxes;
  Box all{{0, 0, 0}, {31, 31, 31}, 0};
  Shrink(all, bins);
  boxes.push_back(all);
  while (static_cast<int>(boxes.size()) < n) {
    // The box with the most pixels that can still be split; the volume
    // breaks ties, so that wide sparse boxes are split too.
    int best = -1;
    std::uint64_t bestScore = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const Box& b = boxes[i];
      const std::uint64_t vol = std::uint64_t(b.hi[0] - b.lo[0] + 1) * (b.hi[1] - b.lo[1] + 1) * (b.hi[2] - b.lo[2] + 1);
      if (vol <= 1) continue;
      // A product, so 10 pixels spread over 64 bins (640) are split before 100 pixels over 2 bins
      // (200).
      const std::uint64_t score = b.count * vol;
      if (best < 0 || score > bestScore) best = static_cast<int>(i), bestScore = score;
    }
    if (best < 0) break;
    Box other{};
    if (!Split(boxes[static_cast<std::size_t>(best)], other, bins)) break;
    if (other.count != 0) boxes.push_back(other);
  }
  std::vector<RGBQUAD> palette;
  for (const Box& b : boxes) {
    std::uint64_t sum[3] = {0, 0, 0};
    std::uint64_t count = 0;
    for (int r = b.lo[2]; r <= b.hi[2]; ++r)
      for (int g = b.lo[1]; g <= b.hi[1]; ++g)
        for (int bl = b.lo[0]; bl <= b.hi[0]; ++bl) {
          const Bin& bin = bins[static_cast<std::size_t>(bl | (g << 5) | (r << 10))];
          count += bin.count;
          for (int c = 0; c < 3; ++c) sum[c] += bin.sum[c];
        }
    if (count == 0) continue;
    // Adding half the count rounds to nearest: a sum of 23 over 3 pixels gives 24 / 3 = 8.
    palette.push_back(RGBQUAD{static_cast<BYTE>((sum[0] + count / 2) / count),
                              static_cast<BYTE>((sum[1] + count / 2) / count),
                              static_cast<BYTE>((sum[2] + count / 2) / count), 0});
  }
  return palette;
}

// Squared distance without channel weights; on a tie the lower index wins. The largest distance, 3
// * 255 * 255, is well below the starting value.
int Nearest(const RGBQUAD* palette, std::size_t n, int b, int g, int r) {
  int best = 0;
  int bestD = 1 << 30;
  for (std::size_t i = 0; i < n; ++i) {
    const int db = palette[i].rgbBlue - b, dg = palette[i].rgbGreen - g, dr = palette[i].rgbRed - r;
    const int d = db * db + dg * dg + dr * dr;
    if (d < bestD) bestD = d, best = static_cast<int>(i);
  }
  return best;
}

// The palette must not exceed 256 entries; the unused rest is set to black.
void WriteColours(IMAGEDESC* dst, const std::vector<RGBQUAD>& palette) {
  RGBQUAD table[256] = {};
  std::copy(palette.begin(), palette.end(), table);
  SetColors(dst, table, 256);
}

// colours must list every colour of the area, without repeats and at most 256, so that each index
// fits a byte. FewColours returning true ensures this.
int Exact(const IMAGEDESC* src, IMAGEDESC* dst, const std::vector<std::uint32_t>& colours) {
  std::unordered_map<std::uint32_t, BYTE> index;
  std::vector<RGBQUAD> palette;
  for (std::uint32_t k : colours) {
    index.emplace(k, static_cast<BYTE>(palette.size()));
    palette.push_back(RGBQUAD{static_cast<BYTE>(k), static_cast<BYTE>(k >> 8), static_cast<BYTE>(k >> 16), 0});
  }
  WriteColours(dst, palette);
  const LONG w = AreaWidth(src), h = AreaHeight(src);
  std::vector<BYTE> row(static_cast<std::size_t>(w) * 3);
  for (LONG y = 0; y < h; ++y) {
    AreaRow(src, y, row.data());
    BYTE* out = RowAt(dst, dst->firstRow + y) + dst->firstCol;
    std::uint32_t last = 0xFFFFFFFFu;
    BYTE lastIndex = 0;
    for (LONG x = 0; x < w; ++x) {
      const std::uint32_t k = Key(row.data() + 3 * x);
      if (k != last) last = k, lastIndex = index[k];
      out[x] = lastIndex;
    }
  }
  return IMG_OK;
}

// Two passes over the source: the first fills the histogram, the second maps pixels once the
// palette is known.
int Reduce(const IMAGEDESC* src, IMAGEDESC* dst, int n) {
  std::vector<Bin> bins(kBins);
  const LONG w = AreaWidth(src), h = AreaHeight(src);
  std::vector<BYTE> row(static_cast<std::size_t>(w) * 3);
  for (LONG y = 0; y < h; ++y) {
    AreaRow(src, y, row.data());
    for (LONG x = 0; x < w; ++x) {
      const BYTE* p = row.data() + 3 * x;
      Bin& bin = bins[static_cast<std::size_t>(BinOf(p))];
      ++bin.count;
      bin.sum[0] += p[0], bin.sum[1] += p[1], bin.sum[2] += p[2];
    }
  }
  const std::vector<RGBQUAD> palette = MedianCut(bins, n);
  WriteColours(dst, palette);
  // The nearest colour for every 6-bit-a-channel cell, found when first met.
  std::vector<std::int16_t> cache(1 << 18, -1);
  for (LONG y = 0; y < h; ++y) {
    AreaRow(src, y, row.data());
    BYTE* out = RowAt(dst, dst->firstRow + y) + dst->firstCol;
    for (LONG x = 0; x < w; ++x) {
      const BYTE* p = row.data() + 3 * x;
      const int cell = (p[0] >> 2) | ((p[1] >> 2) << 6) | ((p[2] >> 2) << 12);
      std::int16_t& c = cache[static_cast<std::size_t>(cell)];
      // The search uses the middle of the cell, not the pixel that met it first, so the result
      // doesn't depend on pixel order. A blue of 77 lies in the cell 76 to 79 and is searched as
      // 78.
      if (c < 0)
        c = static_cast<std::int16_t>(Nearest(palette.data(), palette.size(), (p[0] & 0xFC) | 2, (p[1] & 0xFC) | 2,
                                              (p[2] & 0xFC) | 2));
      out[x] = static_cast<BYTE>(c);
    }
  }
  return IMG_OK;
}

}  // namespace

}  // namespace imgkit

using namespace imgkit;

int CONVERTRGBTOPAL(int nColors, const IMAGEDESC* pSource, IMAGEDESC* pDest) {
  if (nColors < 2 || nColors > 256 || !FitsDest(pSource, pDest)) return IMG_BAD_PARAM;
  try {
    std::vector<std::uint32_t> colours;
    // On false, the partial list is dropped and Reduce starts again from the pixels.
    if (FewColours(pSource, nColors, colours)) return Exact(pSource, pDest, colours);
    return Reduce(pSource, pDest, nColors);
  } catch (const std::bad_alloc&) {
    return IMG_NO_MEMORY;
  }
}

int COLORDITHER(const IMAGEDESC* pSource, IMAGEDESC* pDest) {
  if (!FitsDest(pSource, pDest)) return IMG_BAD_PARAM;
  try {
    const std::vector<RGBQUAD> vga(std::begin(kVgaColors), std::end(kVgaColors));
    WriteColours(pDest, vga);
    const LONG w = AreaWidth(pSource), h = AreaHeight(pSource);
    std::vector<BYTE> row(static_cast<std::size_t>(w) * 3);
    // Errors carried to this row and the next, in 1/16 units, with a
    // column of margin on each side.
    std::vector<int> cur(static_cast<std::size_t>(w + 2) * 3, 0), next(cur.size(), 0);
    for (LONG y = 0; y < h; ++y) {
      AreaRow(pSource, y, row.data());
      BYTE* out = RowAt(pDest, pDest->firstRow + y) + pDest->firstCol;
      // After the swap, next still holds the errors of a row already done; they must be cleared
      // before new ones are added.
      std::fill(next.begin(), next.end(), 0);
      for (LONG x = 0; x < w; ++x) {
        int v[3];
        for (int c = 0; c < 3; ++c)
          v[c] = std::clamp(row[static_cast<std::size_t>(3 * x + c)] + cur[static_cast<std::size_t>(3 * (x + 1) + c)] / 16, 0, 255);
        const int i = Nearest(kVgaColors, 16, v[0], v[1], v[2]);
        out[x] = static_cast<BYTE>(i);
        const int got[3] = {kVgaColors[i].rgbBlue, kVgaColors[i].rgbGreen, kVgaColors[i].rgbRed};
        for (int c = 0; c < 3; ++c) {
          // The error is taken from the clamped value, so overshoot beyond 0 or 255 is dropped and
          // not carried on.
          const int e = v[c] - got[c];
          // Pixel x has its errors in slot x + 1, so x + 2 is its right neighbour, and slot x in
          // next is below left. The shares 7, 3, 5 and 1 add up to 16. An error of -28 adds -196
          // to the right, which alone becomes -12 after the division.
          cur[static_cast<std::size_t>(3 * (x + 2) + c)] += e * 7;
          next[static_cast<std::size_t>(3 * x + c)] += e * 3;
          next[static_cast<std::size_t>(3 * (x + 1) + c)] += e * 5;
          next[static_cast<std::size_t>(3 * (x + 2) + c)] += e;
        }
      }
      std::swap(cur, next);
    }
    return IMG_OK;
  } catch (const std::bad_alloc&) {
    return IMG_NO_MEMORY;
  }
}
