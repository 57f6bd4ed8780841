// Tool-button pictures: one 22x22 bitmap per picture number, in the
// tool's colour, each told apart from the others.
#include <map>
#include <vector>

#include "zntest.h"

namespace {

using zntest::ZnTest;

// The picture's pixels, row by row (nothing for no bitmap).
std::vector<COLORREF> Pixels(HBITMAP bitmap) {
  std::vector<COLORREF> out;
  if (bitmap == nullptr) return out;
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, bitmap);
  for (int y = 0; y < ZN_TOOLIMAGE_SIZE; ++y)
    for (int x = 0; x < ZN_TOOLIMAGE_SIZE; ++x) out.push_back(GetPixel(mem, x, y) & 0xFFFFFF);
  // The bitmap must leave the context before the caller deletes it, since GDI does not delete a
  // bitmap that is still selected.
  SelectObject(mem, old);
  DeleteDC(mem);
  return out;
}

// An unknown number gives an empty result, which the tests read as no picture. The pixels are
// copied out, so the bitmap can be deleted here.
std::vector<COLORREF> Picture(WORD number, COLORREF colour) {
  const ZNTOOLIMAGE image{number, colour};
  HBITMAP bitmap = ZnCreateToolImage(&image);
  if (bitmap == nullptr) return {};
  BITMAP info{};
  EXPECT_EQ(GetObject(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, ZN_TOOLIMAGE_SIZE);
  EXPECT_EQ(info.bmHeight, ZN_TOOLIMAGE_SIZE);
  auto pixels = Pixels(bitmap);
  DeleteObject(bitmap);
  return pixels;
}

// Counts exact matches only, so a blended shade would not count.
long Count(const std::vector<COLORREF>& pixels, COLORREF colour) {
  return std::count(pixels.begin(), pixels.end(), colour);
}

constexpr COLORREF kBlue = RGB(0, 0, 200);

TEST_F(ZnTest, EveryToolPictureIsDrawnInTheToolsColourAndDiffersFromTheOthers) {
  RunTask([] {
    const WORD numbers[] = {1, 2, 4, 6, 8, 9, 10, 11, 12, 14, 15, 16, 17, 21, 22, 25, 27, 28, 29};
    std::map<WORD, std::vector<COLORREF>> seen;
    for (WORD n : numbers) {
      auto pixels = Picture(n, kBlue);
      ASSERT_EQ(pixels.size(), static_cast<std::size_t>(ZN_TOOLIMAGE_SIZE * ZN_TOOLIMAGE_SIZE)) << n;
      EXPECT_GT(Count(pixels, RGB(192, 192, 192)), 0) << n << ": drawn on the button face";
      // Pictures from 27 on are the greyed ones and must hold none of the tool's colour.
      const bool greyed = n >= 27;
      if (greyed)
        EXPECT_EQ(Count(pixels, kBlue), 0) << n << ": a greyed picture keeps its grey";
      else
        EXPECT_GT(Count(pixels, kBlue), 8) << n << ": the colour's pixels are there";
      // Each new picture is compared with those before it, so each pair is checked once.
      for (const auto& [other, its] : seen) EXPECT_NE(its, pixels) << n << " looks like " << other;
      seen[n] = std::move(pixels);
    }
    // A filled shape is the colour in its middle, an open one the face.
    constexpr std::size_t kMiddle = 11 * ZN_TOOLIMAGE_SIZE + 11;
    // Each open shape is followed by its filled twin: 16 and 17, 21 and 22. The pixel is row 11,
    // column 11, which is index 11 * 22 + 11 = 253.
    for (WORD open : {16, 21}) {
      EXPECT_EQ(seen[open][kMiddle], RGB(192, 192, 192)) << open;
      EXPECT_EQ(seen[static_cast<WORD>(open + 1)][kMiddle], kBlue) << open + 1;
    }
  });
}

TEST_F(ZnTest, ButtonsWithoutAToolColourShowThePicturesOwnAndUnknownNumbersGiveNone) {
  RunTask([] {
    // Colour 1 means no tool colour, the value the plain command buttons carry in their tables.
    EXPECT_GT(Count(Picture(6, 1), RGB(255, 0, 0)), 8);  // the remote pointer is red by itself
    // A real colour does replace the picture's own red.
    EXPECT_NE(Picture(6, 1), Picture(6, RGB(0, 255, 0)));
    for (WORD n : {0, 3, 5, 7, 13, 18, 26, 30, 0xFFFF}) EXPECT_TRUE(Picture(n, kBlue).empty()) << n;
    EXPECT_EQ(ZnCreateToolImage(nullptr), nullptr);
  });
}

}  // namespace
