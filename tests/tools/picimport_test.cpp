// picimport as a user runs it: a picture made by netpbm comes out as the
// PNG of its picture annotation, and a file it cannot read is reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/common/pictures.h"
#include "tests/common/tempdir.h"

namespace {

std::string Tool() { return std::string("'") + MD_PICIMPORT + "'"; }

int Exit(const std::string& command) {
  const int status = std::system((command + " 2>/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Picimport, APictureComesOutAsItsAnnotationDrawsIt) {
  const mdtest::TempDir dir("picimport");
  mdtest::RgbPicture p{90, 70, std::vector<std::uint8_t>(90 * 70 * 3)};
  for (std::size_t i = 0; i < p.rgb.size(); ++i) p.rgb[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const auto ppm = dir / "in.ppm";
  mdtest::WritePpm(ppm, p);
  const auto tga = dir / "in.tga";
  ASSERT_TRUE(mdtest::RunTool("pamtotga -rgb '" + ppm.string() + "' > '" + tga.string() + "'"));
  const auto png = dir / "out.png";
  // Depth 24, bands of 8 KB: several bands, every pixel as it was.
  ASSERT_EQ(Exit(Tool() + " '" + tga.string() + "' '" + png.string() + "' --depth 24 --band-kb 8"), 0);
  EXPECT_EQ(mdtest::DecodeWithConvert(png), p);
  EXPECT_EQ(Exit(Tool() + " '" + (dir / "missing.tga").string() + "' '" + png.string() + "'"), 1);
  EXPECT_EQ(Exit(Tool() + " '" + tga.string() + "' '" + png.string() + "' --depth"), 2);
}

}  // namespace
