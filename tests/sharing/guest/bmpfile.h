// Pictures that ImageMagick makes and compares in a folder of the test's
// own, and the parts of a BMP file the tests send to the guest.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "sharing/guest/interp.h"
#include "tests/common/pictures.h"
#include "tests/common/tempdir.h"

namespace guesttest {

class PictureFolderTest : public ::testing::Test {
 protected:
  explicit PictureFolderTest(const char* name) : dir_(name) {}
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // A PNG file of the folder, named without its extension.
  std::string Png(const std::string& name) const { return Path(name + ".png"); }
  static bool Run(const std::string& line) { return std::system((line + " >/dev/null 2>&1").c_str()) == 0; }
  static std::string Differ(const std::string& a, const std::string& b) { return mdtest::PixelsDiffering(a, b); }
  // Makes the PNG file name with ImageMagick's convert; the arguments
  // follow "convert" and precede the output file.
  std::string Made(const std::string& name, const std::string& args) const {
    const std::string out = Png(name);
    const std::string line = "convert " + args + " " + out + " 2>&1";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return out;
  }
  // The guest's off-screen bitmap as the PNG file name.
  std::string SaveOffscreen(const std::string& name) const {
    const std::string out = Png(name);
    EXPECT_TRUE(gdi::SaveBitmapPNG(guest::View().hOffscreenBitmap, out.c_str()));
    return out;
  }
  // The 37 by 23 sample picture the DIB tests convert into each format:
  // a red rectangle, a blue circle and an olive line on white.
  std::string MakeSample() const {
    const std::string src = Png("src");
    EXPECT_TRUE(Run("convert -size 37x23 xc:white -fill red -draw 'rectangle 3,3 20,15' -fill blue -draw "
                    "'circle 25,12 30,18' -fill '#808000' -draw 'line 0,22 36,0' " + src));
    return src;
  }
  // ImageMagick's count of pixels in which the sample's place in the
  // off-screen bitmap (at 11, 7) differs from the picture want.
  std::string SampleDiffers(const std::string& name, const std::string& want) const {
    const std::string got = Png(name + "-got");
    EXPECT_TRUE(Run("convert " + SaveOffscreen(name + "-off") + " -crop 37x23+11+7 +repage " + got));
    return Differ(got, want);
  }
  mdtest::TempDir dir_;
};

struct BmpFile {
  BITMAPINFOHEADER header{};
  std::vector<RGBQUAD> colors;
  std::vector<BYTE> bits;  // as the file holds them, to its end
};

inline bool ReadBmp(const std::string& path, BmpFile* out) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 54) return false;
  DWORD bitsAt;
  std::memcpy(&bitsAt, file.data() + 10, 4);
  std::memcpy(&out->header, file.data() + 14, 40);
  const std::size_t bits = out->header.biBitCount;
  const std::size_t entries =
      bits <= 8 ? (out->header.biClrUsed ? out->header.biClrUsed : std::size_t{1} << bits) : 0;
  if (54 + 4 * entries > file.size() || bitsAt > file.size()) return false;
  out->colors.resize(entries);
  if (entries != 0) std::memcpy(out->colors.data(), file.data() + 54, 4 * entries);
  out->bits.assign(file.begin() + bitsAt, file.end());
  return true;
}

}  // namespace guesttest
