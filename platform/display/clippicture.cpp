// Clipboard pictures: packed DIBs against PNG (through libpng's simplified
// interface, which reports errors in the image rather than printing them)
// and BMP files (a 14-byte file header before the DIB).
#include "platform/display/clippicture.h"

#include <png.h>

#include <cstring>
#include <limits>
#include <optional>

#include "platform/gdi/dibformat.h"
#include "platform/gdi/surface.h"
#include "platform/kernel/lebytes.h"

namespace display {

namespace {

constexpr std::size_t kFileHeader = 14;
// The largest side a DIB may have.
constexpr std::uint32_t kMaxSide = 32767;

// A DIB whose header, table and bits hold together.
struct CheckedDib {
  gdi::DibFormat format;
  std::size_t bitsOffset = 0;
  std::size_t bitsSize = 0;
};

std::optional<CheckedDib> Check(std::span<const std::uint8_t> dib) {
  auto f = gdi::ParseDib(dib.data(), dib.size(), DIB_RGB_COLORS);
  // No larger than a surface may be: it could become no bitmap.
  if (!f || std::int64_t{f->width} * f->height > gdi::kMaxSurfacePixels) return std::nullopt;
  CheckedDib c;
  c.bitsOffset = f->headerBytes + f->tableBytes;
  if (c.bitsOffset > dib.size()) return std::nullopt;
  c.bitsSize = dib.size() - c.bitsOffset;
  if (f->compression == BI_RGB ? c.bitsSize < f->imageBytes
                               : c.bitsSize == 0 || f->imageBytes > c.bitsSize)
    return std::nullopt;
  c.format = std::move(*f);
  return c;
}

// The picture's pixels as RGB bytes, top row first.
std::optional<Bytes> RgbOf(std::span<const std::uint8_t> dib) {
  const std::optional<CheckedDib> c = Check(dib);
  if (!c) return std::nullopt;
  const gdi::DibFormat& f = c->format;
  auto values = gdi::UnpackDib(f, dib.data() + c->bitsOffset, c->bitsSize, f.height);
  if (!values) return std::nullopt;
  Bytes rgb(static_cast<std::size_t>(f.width) * f.height * 3);
  for (int row = 0; row < f.height; ++row) {
    // DIB rows run bottom up.
    const std::int32_t* in =
        values->data() + static_cast<std::size_t>(f.height - 1 - row) * f.width;
    std::uint8_t* out = rgb.data() + static_cast<std::size_t>(row) * f.width * 3;
    for (int x = 0; x < f.width; ++x) {
      COLORREF colour = 0;  // pixels an RLE picture leaves out are black
      if (in[x] >= 0) {
        if (f.bitCount == 24)
          colour = static_cast<COLORREF>(in[x]);
        else if (static_cast<std::size_t>(in[x]) < f.colors.size())
          colour = f.colors[static_cast<std::size_t>(in[x])];
      }
      out[3 * x] = GetRValue(colour);
      out[3 * x + 1] = GetGValue(colour);
      out[3 * x + 2] = GetBValue(colour);
    }
  }
  return rgb;
}

struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

}  // namespace

bool PictureToPng(std::span<const std::uint8_t> dib, Bytes* png) {
  const std::optional<Bytes> rgb = RgbOf(dib);
  if (!rgb) return false;
  const std::optional<CheckedDib> c = Check(dib);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(c->format.width);
  image.height = static_cast<png_uint_32>(c->format.height);
  image.format = PNG_FORMAT_RGB;
  ImageGuard guard{&image};
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb->data(), 0, nullptr)) return false;
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb->data(), 0, nullptr))
    return false;
  out.resize(size);
  *png = std::move(out);
  return true;
}

bool PictureToBmp(std::span<const std::uint8_t> dib, Bytes* bmp) {
  const std::optional<CheckedDib> c = Check(dib);
  if (!c || dib.size() > std::numeric_limits<std::uint32_t>::max() - kFileHeader) return false;
  Bytes out(kFileHeader + dib.size());
  out[0] = 'B';
  out[1] = 'M';
  kernel::PutLe32(&out[2], static_cast<std::uint32_t>(out.size()));
  kernel::PutLe32(&out[10], static_cast<std::uint32_t>(kFileHeader + c->bitsOffset));
  std::memcpy(out.data() + kFileHeader, dib.data(), dib.size());
  *bmp = std::move(out);
  return true;
}

bool PictureFromPng(std::span<const std::uint8_t> png, Bytes* dib) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
      std::int64_t{image.width} * image.height > gdi::kMaxSurfacePixels)
    return false;
  image.format = PNG_FORMAT_BGR;  // a 24-bit DIB's byte order
  const std::size_t stride = (std::size_t{image.width} * 3 + 3) & ~std::size_t{3};
  const std::size_t bits = stride * image.height;
  Bytes out;
  try {
    out.assign(sizeof(BITMAPINFOHEADER) + bits, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  BITMAPINFOHEADER h;
  h.biSize = sizeof h;
  h.biWidth = static_cast<LONG>(image.width);
  h.biHeight = static_cast<LONG>(image.height);
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(bits);
  std::memcpy(out.data(), &h, sizeof h);
  const png_color white{255, 255, 255};
  // A negative stride stores the rows bottom up, as a DIB holds them.
  if (!png_image_finish_read(&image, &white, out.data() + sizeof h,
                             -static_cast<png_int_32>(stride), nullptr))
    return false;
  *dib = std::move(out);
  return true;
}

bool PictureFromBmp(std::span<const std::uint8_t> bmp, Bytes* dib) {
  if (bmp.size() < kFileHeader + 12 || bmp[0] != 'B' || bmp[1] != 'M') return false;
  const std::span<const std::uint8_t> info = bmp.subspan(kFileHeader);
  auto f = gdi::ParseDib(info.data(), info.size(), DIB_RGB_COLORS);
  if (!f) return false;
  const std::size_t table = kFileHeader + f->headerBytes;
  const std::size_t tableEnd = table + f->tableBytes;
  // The bits start where the file header says; 0 puts them after the table.
  std::size_t offset = kernel::GetLe32(&bmp[10]);
  if (offset == 0) offset = tableEnd;
  if (offset < tableEnd || offset >= bmp.size()) return false;
  std::size_t bits = bmp.size() - offset;
  if (f->compression == BI_RGB) {
    if (bits < f->imageBytes) return false;
    bits = f->imageBytes;
  } else if (f->imageBytes != 0) {
    if (f->imageBytes > bits) return false;
    bits = f->imageBytes;
  }
  // The longer header forms are cut to their first 40 bytes, the form
  // programs of this system read.
  const std::size_t header = f->core ? f->headerBytes : sizeof(BITMAPINFOHEADER);
  Bytes out(header + f->tableBytes + bits);
  std::memcpy(out.data(), info.data(), header);
  if (!f->core) {
    kernel::PutLe32(out.data(), sizeof(BITMAPINFOHEADER));
    kernel::PutLe32(out.data() + 20, static_cast<std::uint32_t>(bits));
  }
  std::memcpy(out.data() + header, bmp.data() + table, f->tableBytes);
  std::memcpy(out.data() + header + f->tableBytes, bmp.data() + offset, bits);
  if (!Check(out)) return false;
  *dib = std::move(out);
  return true;
}

}  // namespace display
