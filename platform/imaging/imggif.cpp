// GIF files through giflib, read from memory: the first image of the file,
// with its own colour map or the screen's, interlaced rows put in order.
// Held at 8 bits per pixel; a transparent colour keeps its map colour.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/imaging/imagekit_impl.h"

namespace imgkit {

namespace {

struct MemFile {
  Bytes data;
  std::size_t at = 0;
};

int ReadProc(GifFileType* gif, GifByteType* buf, int n) {
  auto* f = static_cast<MemFile*>(gif->UserData);
  if (n <= 0 || f->at >= f->data.size()) return 0;
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), f->data.size() - f->at);
  std::memcpy(buf, f->data.data() + f->at, k);
  f->at += k;
  return static_cast<int>(k);
}

class OpenGif {
 public:
  explicit OpenGif(Bytes b) : m_file{b, 0} {
    int err = 0;
    m_gif = DGifOpen(&m_file, ReadProc, &err);
  }
  ~OpenGif() {
    int err = 0;
    if (m_gif != nullptr) DGifCloseFile(m_gif, &err);
  }
  OpenGif(const OpenGif&) = delete;
  OpenGif& operator=(const OpenGif&) = delete;
  GifFileType* get() const { return m_gif; }

 private:
  MemFile m_file;
  GifFileType* m_gif = nullptr;
};

// Whether the rest of the file can hold the image's codes. A code of b bits
// stands for at most 2^b pixels (the code table has fewer entries than
// that, and no string is longer), the most for each bit at 12 bits.
// Checked before the image is made, so that a few bytes cannot claim the
// memory of a large picture.
bool CodesCanCover(GifFileType* gif) {
  const auto* f = static_cast<const MemFile*>(gif->UserData);
  const std::size_t left = f->data.size() - std::min(f->at, f->data.size());
  const std::uint64_t pixels = static_cast<std::uint64_t>(gif->Image.Width) * static_cast<std::uint64_t>(gif->Image.Height);
  return DataCanHold(left, pixels, 3, 2 * 4096);  // two 12-bit codes in 3 bytes
}

// Walks the records to the first image's descriptor.
int FirstImage(GifFileType* gif) {
  for (int records = 0; records < 1 << 16; ++records) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return IMG_BAD_DATA;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK) return IMG_BAD_DATA;
      if (gif->Image.Width <= 0 || gif->Image.Height <= 0) return IMG_BAD_FORMAT;
      if (!FitsCaps(gif->Image.Width, gif->Image.Height, 8)) return IMG_TOO_LARGE;
      return IMG_OK;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return IMG_BAD_DATA;
      while (ext != nullptr)
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return IMG_BAD_DATA;
      continue;
    }
    // The file ends, or holds a record no GIF has, before any image.
    return IMG_BAD_FORMAT;
  }
  return IMG_BAD_FORMAT;
}

}  // namespace

int GifInfo(Bytes file, IMAGEINFO* pInfo) {
  OpenGif g(file);
  if (g.get() == nullptr) return IMG_BAD_FORMAT;
  const int rc = FirstImage(g.get());
  if (rc != IMG_OK) return rc == IMG_BAD_DATA ? IMG_BAD_FORMAT : rc;
  if (!CodesCanCover(g.get())) return IMG_BAD_DATA;
  *pInfo = IMAGEINFO{g.get()->Image.Width, g.get()->Image.Height, 8};
  return IMG_OK;
}

int GifLoad(Bytes file, IMAGEDESC* pImage) {
  OpenGif g(file);
  GifFileType* gif = g.get();
  if (gif == nullptr) return IMG_BAD_FORMAT;
  int rc = FirstImage(gif);
  if (rc != IMG_OK) return rc;
  if (!CodesCanCover(gif)) return IMG_BAD_DATA;
  const LONG w = gif->Image.Width, h = gif->Image.Height;
  if (!ImageMatches(pImage, w, h) || pImage->pHeader->biBitCount != 8) return IMG_BAD_PARAM;
  const ColorMapObject* map = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
  if (map != nullptr && map->Colors != nullptr) {
    RGBQUAD colors[256] = {};
    const int n = std::clamp(map->ColorCount, 0, 256);
    for (int i = 0; i < n; ++i) colors[i] = RGBQUAD{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
    SetColors(pImage, colors, 256);
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(w));
  // Interlaced rows come in four passes: every 8th from 0, every 8th from
  // 4, every 4th from 2, every 2nd from 1.
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  const int passes = gif->Image.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = gif->Image.Interlace ? kStart[pass] : 0;
    const int step = gif->Image.Interlace ? kStep[pass] : 1;
    for (LONG y = start; y < h; y += step) {
      if (DGifGetLine(gif, line.data(), static_cast<int>(w)) != GIF_OK) return IMG_BAD_DATA;
      PutIndexRow(pImage, y, line.data(), w);
    }
  }
  rc = IMG_OK;
  return rc;
}

}  // namespace imgkit
