// TIFF files through libtiff, read from memory. The first image of the file
// is decoded to RGBA by the library (every photometric interpretation,
// sample depth and compression it knows); bilevel, grey and palette images
// of up to 8 bits are then held with a colour table again.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/imaging/imagekit_impl.h"

namespace imgkit {

namespace {

struct MemFile {
  Bytes data;
  toff_t at = 0;
};

tsize_t ReadProc(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (n <= 0 || f->at >= f->data.size()) return 0;
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), f->data.size() - f->at);
  std::memcpy(buf, f->data.data() + f->at, k);
  f->at += k;
  return static_cast<tsize_t>(k);
}

tsize_t WriteProc(thandle_t, tdata_t, tsize_t) { return -1; }

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->at;
  if (whence == SEEK_END) base = f->data.size();
  const std::uint64_t to = base + off;
  // Offsets are unsigned: a negative one wraps past any real file.
  if (to > f->data.size() + (1ull << 32)) return static_cast<toff_t>(-1);
  f->at = to;
  return f->at;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
int MapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void UnmapProc(thandle_t, tdata_t, toff_t) {}

// The library's messages go nowhere: its results become the kit's codes.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class OpenTiff {
 public:
  explicit OpenTiff(Bytes b) : m_file{b, 0} {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (opts == nullptr) return;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, Quiet, nullptr);
    // The library's own allocations are held near what a picture within
    // the caps needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(IMG_MAX_PIXEL_BYTES * 2));
    m_tif = TIFFClientOpenExt("memory", "rm", &m_file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                              UnmapProc, opts);
    TIFFOpenOptionsFree(opts);
  }
  ~OpenTiff() {
    if (m_tif != nullptr) TIFFClose(m_tif);
  }
  OpenTiff(const OpenTiff&) = delete;
  OpenTiff& operator=(const OpenTiff&) = delete;
  TIFF* get() const { return m_tif; }

 private:
  MemFile m_file;
  TIFF* m_tif = nullptr;
};

struct Shape {
  LONG width = 0;
  LONG height = 0;
  uint16_t photometric = 0;
  uint16_t bits = 0;
  uint16_t samples = 0;
  WORD held = 0;
};

// The bytes of coded data the file holds for the image: each strip's (or
// tile's) count, cut where the file ends, and no more in all than the file
// holds (strips may share their bytes).
std::uint64_t DataBytes(TIFF* tif, std::uint64_t fileSize) {
  const uint32_t n = TIFFIsTiled(tif) != 0 ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  std::uint64_t total = 0;
  for (uint32_t i = 0; i < n && total < fileSize; ++i) {
    const uint64_t at = TIFFGetStrileOffset(tif, i);
    if (at < fileSize) total += std::min<uint64_t>(TIFFGetStrileByteCount(tif, i), fileSize - at);
  }
  return std::min(total, fileSize);
}

// Whether the coded data the file holds can make the image, at the
// most each coding makes of its bytes; checked before anything is made for
// the picture, so that a few bytes cannot claim the memory of a large one.
bool DataCanCode(TIFF* tif, const Shape& s, std::uint64_t fileSize) {
  uint16_t compression = COMPRESSION_NONE;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // Old-style JPEG may keep its stream outside the strips it lists.
  const std::uint64_t data = compression == COMPRESSION_OJPEG ? fileSize : DataBytes(tif, fileSize);
  const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
  const std::uint64_t rows = static_cast<std::uint64_t>(s.height) * planes;
  const std::uint64_t pixels = static_cast<std::uint64_t>(s.width) * rows;
  // The decoded bytes: whole tiles, or rows of samples.
  const std::uint64_t decoded = TIFFIsTiled(tif) != 0 ? TIFFTileSize64(tif) * TIFFNumberOfTiles(tif)
                                                      : TIFFScanlineSize64(tif) * rows;
  switch (compression) {
    case COMPRESSION_NONE: return DataCanHold(data, decoded);
    // A run of 128 bytes in 2.
    case COMPRESSION_PACKBITS: return DataCanHold(data, decoded, 2, 128);
    // Codes of 9 bits or more, none standing for more than 4096 bytes.
    case COMPRESSION_LZW: return DataCanHold(data, decoded, 9, 8 * 4096);
    // Deflate's longest match, 258 bytes, in two bits.
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return DataCanHold(data, decoded, 1, 1032);
    // Fax codings take a bit at least for each row.
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return DataCanHold(data, rows, 1, 8);
    // A bit at least for each block of 8 x 8 pixels.
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG: return DataCanHold(data, pixels, 1, 8 * 64);
    // Others as the most any of them is known to make: a block of 128 KB
    // in 4 bytes.
    default: return DataCanHold(data, decoded, 4, 128 * 1024);
  }
}

int ReadShape(TIFF* tif, std::uint64_t fileSize, Shape* s) {
  uint32_t w = 0, h = 0;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) != 1)
    return IMG_BAD_FORMAT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &s->bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &s->samples);
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &s->photometric) != 1) s->photometric = PHOTOMETRIC_MINISWHITE;
  if (w == 0 || h == 0) return IMG_BAD_FORMAT;
  if (w > static_cast<uint32_t>(IMG_MAX_SIDE) || h > static_cast<uint32_t>(IMG_MAX_SIDE)) return IMG_TOO_LARGE;
  s->width = static_cast<LONG>(w);
  s->height = static_cast<LONG>(h);
  const bool single = s->samples == 1 && s->bits <= 8;
  if (single && (s->photometric == PHOTOMETRIC_MINISBLACK || s->photometric == PHOTOMETRIC_MINISWHITE))
    s->held = s->bits == 1 ? 1 : 8;
  else if (single && s->photometric == PHOTOMETRIC_PALETTE)
    s->held = 8;
  else
    s->held = 24;
  // The library decodes into 4 bytes a pixel whatever the picture is held at.
  if (!FitsCaps(s->width, s->height, 32)) return IMG_TOO_LARGE;
  return DataCanCode(tif, *s, fileSize) ? IMG_OK : IMG_BAD_DATA;
}

// The palette image's colour table, with the library's own reading of
// 16-bit maps (some writers put 8-bit values in them).
int PaletteOf(TIFF* tif, const Shape& s, std::vector<RGBQUAD>& out) {
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) != 1) return IMG_BAD_FORMAT;
  const std::size_t n = std::size_t{1} << s.bits;
  bool eight = true;
  for (std::size_t i = 0; i < n; ++i)
    if (r[i] >= 256 || g[i] >= 256 || b[i] >= 256) eight = false;
  out.resize(n);
  auto cv = [eight](uint16_t v) { return static_cast<BYTE>(eight ? v : v >> 8); };
  for (std::size_t i = 0; i < n; ++i) out[i] = RGBQUAD{cv(b[i]), cv(g[i]), cv(r[i]), 0};
  return IMG_OK;
}

}  // namespace

int TiffInfo(Bytes file, IMAGEINFO* pInfo) {
  OpenTiff t(file);
  if (t.get() == nullptr) return IMG_BAD_FORMAT;
  Shape s;
  const int rc = ReadShape(t.get(), file.size(), &s);
  if (rc != IMG_OK) return rc;
  *pInfo = IMAGEINFO{s.width, s.height, s.held};
  return IMG_OK;
}

int TiffLoad(Bytes file, IMAGEDESC* pImage) {
  OpenTiff t(file);
  if (t.get() == nullptr) return IMG_BAD_FORMAT;
  Shape s;
  int rc = ReadShape(t.get(), file.size(), &s);
  if (rc != IMG_OK) return rc;
  if (!ImageMatches(pImage, s.width, s.height) || !DepthFits(pImage, s.held)) return IMG_BAD_PARAM;
  std::vector<RGBQUAD> palette;
  if (s.photometric == PHOTOMETRIC_PALETTE && s.held == 8) {
    rc = PaletteOf(t.get(), s, palette);
    if (rc != IMG_OK) return rc;
  }
  std::vector<uint32_t> rgba;
  try {
    rgba.resize(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height));
  } catch (const std::bad_alloc&) {
    return IMG_NO_MEMORY;
  }
  char message[1024];
  if (TIFFRGBAImageOK(t.get(), message) != 1) return IMG_UNSUPPORTED;
  // Stop at the first strip or tile that does not read: otherwise the
  // library skips it and answers success for a picture with a hole in it.
  if (TIFFReadRGBAImageOriented(t.get(), static_cast<uint32_t>(s.width), static_cast<uint32_t>(s.height), rgba.data(),
                                ORIENTATION_TOPLEFT, 1) != 1)
    return IMG_BAD_DATA;
  const std::size_t w = static_cast<std::size_t>(s.width);
  std::vector<BYTE> row(w * 3);
  std::unordered_map<uint32_t, BYTE> index;
  if (s.held == 8 && !palette.empty()) {
    for (std::size_t i = palette.size(); i-- > 0;)
      index[palette[i].rgbRed | (palette[i].rgbGreen << 8) | (palette[i].rgbBlue << 16)] = static_cast<BYTE>(i);
    SetColors(pImage, palette.data(), palette.size());
  } else if (s.held == 1) {
    const RGBQUAD bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    SetColors(pImage, bw, 2);
  }
  for (LONG y = 0; y < s.height; ++y) {
    const uint32_t* src = rgba.data() + static_cast<std::size_t>(y) * w;
    for (std::size_t x = 0; x < w; ++x) {
      const uint32_t v = src[x];
      if (s.held == 24) {
        row[3 * x] = static_cast<BYTE>(TIFFGetB(v));
        row[3 * x + 1] = static_cast<BYTE>(TIFFGetG(v));
        row[3 * x + 2] = static_cast<BYTE>(TIFFGetR(v));
      } else if (s.held == 1) {
        row[x] = TIFFGetR(v) >= 128 ? 1 : 0;
      } else if (!palette.empty()) {
        const auto it = index.find(v & 0x00FFFFFFu);
        row[x] = it != index.end() ? it->second : 0;
      } else {
        row[x] = static_cast<BYTE>(TIFFGetR(v));
      }
    }
    if (s.held == 24)
      PutBgrRow(pImage, y, row.data(), s.width);
    else
      PutIndexRow(pImage, y, row.data(), s.width);
  }
  return IMG_OK;
}

}  // namespace imgkit
