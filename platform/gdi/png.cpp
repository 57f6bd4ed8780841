#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/gdi/raster_impl.h"
#include "platform/kernel/savefile.h"

namespace gdi {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// Writes rows of RGB bytes as an 8-bit RGB PNG into the open file fd (which
// stays open); false on any failure.
bool WritePng(int fd, int width, int height, const std::vector<BYTE>& rgb) {
  const int own = ::dup(fd);
  if (own < 0) return false;
  std::unique_ptr<std::FILE, FileCloser> file(::fdopen(own, "wb"));
  if (!file) {
    ::close(own);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(rgb.data() + static_cast<std::size_t>(y) * width * 3);
  // libpng reports errors by longjmp; nothing here owns resources that a
  // jump would skip except the two structures, freed below.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(file.get()) != 0) return false;
  return std::fclose(file.release()) == 0;
}

// Saves a rectangle of a surface through a new file renamed over the old.
BOOL SaveRect(const Surface& s, const RECT& r, const char* path) {
  if (!path || !*path || EmptyRect(r)) return FALSE;
  const int w = r.right - r.left, h = r.bottom - r.top;
  const auto colors = SurfaceColors(s);
  std::vector<BYTE> rgb(static_cast<std::size_t>(w) * h * 3);
  std::size_t k = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const DWORD p = s.At(x, y);
      const COLORREF c = colors.empty() ? s.ColorOf(p) : colors[p < colors.size() ? p : 0];
      rgb[k++] = GetRValue(c);
      rgb[k++] = GetGValue(c);
      rgb[k++] = GetBValue(c);
    }
  kernel::TemporaryFile temp(path);
  if (!temp.ok() || !WritePng(temp.fd(), w, h, rgb) || !temp.Commit()) return FALSE;
  return TRUE;
}

}  // namespace

BOOL SavePNG(HDC hdc, const char* path) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !dc->surface) return FALSE;
  const Surface& s = *dc->surface;
  const RECT all{0, 0, s.width, s.height};
  const RECT r = dc->followSurface ? all : IntersectRects(all, dc->visible.Box());
  return SaveRect(s, r, path);
}

BOOL SaveBitmapPNG(HBITMAP bitmap, const char* path) {
  auto bm = FindObjectAs<BitmapObject>(bitmap, OBJ_BITMAP);
  if (!bm || !bm->surface) return FALSE;
  const Surface& s = *bm->surface;
  return SaveRect(s, RECT{0, 0, s.width, s.height}, path);
}

}  // namespace gdi
