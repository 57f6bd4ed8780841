// PNG output: a surface written and read back with libpng.
#include <png.h>

#include <cstdio>
#include <filesystem>

#include "tests/common/tempdir.h"
#include "tests/platform/gdi/raster_fixture.h"

namespace {

// Surfaces with known pixels are saved as PNG, decoded again by ReadPng to packed RGB bytes and
// compared. An Image keeps zero width and height unless the whole decode succeeds, so the size
// assertions also catch an unreadable file.
struct Image {
  png_uint_32 width = 0, height = 0;
  std::vector<BYTE> rgb;
};

Image ReadPng(const std::string& path) {
  Image img;
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path.c_str())) return img;
  p.format = PNG_FORMAT_RGB;
  img.rgb.resize(PNG_IMAGE_SIZE(p));
  if (png_image_finish_read(&p, nullptr, img.rgb.data(), 0, nullptr)) {
    img.width = p.width;
    img.height = p.height;
  }
  return img;
}

TEST(Png, SavesAMemoryDCAndAMonochromeBitmap) {
  const mdtest::TempDir dir("gdi_png");
  gditest::MemDC m(3, 2, 24);
  m.setRaw(2, 1, RGB(10, 20, 30));
  const std::string path = (dir / "dc.png").string();
  ASSERT_TRUE(gdi::SavePNG(m.dc(), path.c_str()));
  Image img = ReadPng(path);
  ASSERT_EQ(img.width, 3u);
  ASSERT_EQ(img.height, 2u);
  // Pixel (2,1) is number 1 * 3 + 2 = 5, so its red byte is at 15 and its blue at 17.
  EXPECT_EQ(img.rgb[(1 * 3 + 2) * 3 + 0], 10);
  EXPECT_EQ(img.rgb[(1 * 3 + 2) * 3 + 2], 30);
  gditest::MemDC mono(2, 1, 1);
  mono.setRaw(1, 0, 1);
  const std::string monoPath = (dir / "mono.png").string();
  ASSERT_TRUE(gdi::SaveBitmapPNG(mono.bitmap(), monoPath.c_str()));
  img = ReadPng(monoPath);
  // Bit 0 comes out black and bit 1 white.
  EXPECT_EQ(img.rgb, (std::vector<BYTE>{0, 0, 0, 255, 255, 255}));
  // The directory does not exist, so the file cannot be opened.
  EXPECT_FALSE(gdi::SavePNG(m.dc(), (dir / "missing" / "x.png").string().c_str()));
  EXPECT_FALSE(gdi::SaveBitmapPNG(HandleFrom<HBITMAP>(1), path.c_str()));
}

}  // namespace
