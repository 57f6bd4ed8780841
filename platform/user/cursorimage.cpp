// The pictures of the system's cursors: 32 x 32 AND and XOR masks drawn
// from a few strokes, as the display driver's cursor resources held them.
#include "platform/user/input.h"
#include "platform/user/wnd_impl.h"

#include <algorithm>
#include <cstdlib>

namespace user::detail {

namespace {

// Draws a 32 x 32 grid of three inks and turns it into the AND and XOR masks of a cursor. Each
// drawing function starts with a Canvas full of Screen, lays lines, strokes or single cells on it,
// and ends with Image, which packs the cells into bits and adds the hotspot. Later ink replaces
// earlier ink, so the order of the calls decides what shows where shapes cross. SystemCursorImage
// picks the drawing for a cursor id.
enum class Ink { Screen, Black, White };

class Canvas {
 public:
  void Set(int x, int y, Ink ink) {
    if (x >= 0 && y >= 0 && x < 32 && y < 32) cells_[y][x] = ink;
  }
  // A line of ink one pixel wide.
  void Line(int x0, int y0, int x1, int y1, Ink ink) {
    // The longer of the two distances gives the step count, so neighbouring points touch and the
    // line has no gaps. A single point gives 0 steps, which the tests below keep out of the
    // division.
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
      const int x = steps ? x0 + (x1 - x0) * i / steps : x0;
      const int y = steps ? y0 + (y1 - y0) * i / steps : y0;
      Set(x, y, ink);
    }
  }
  // A white line with a black edge around it.
  void Stroke(int x0, int y0, int x1, int y1) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) Line(x0 + dx, y0 + dy, x1 + dx, y1 + dy, Ink::Black);
    }
    // The white goes on last, since the nine shifted black lines also cover the middle.
    Line(x0, y0, x1, y1, Ink::White);
  }
  CursorImage Image(POINT hotspot) const {
    CursorImage image;
    image.hotspot = hotspot;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
        // Four bytes make a row and the leftmost pixel is the high bit: x = 10, y = 2 gives byte 2
        // * 4 + 1 = 9 and bit 0x20.
        const std::size_t at = static_cast<std::size_t>(y) * 4 + x / 8;
        switch (cells_[y][x]) {
          case Ink::Screen: image.andMask[at] |= bit; break;  // AND 1, XOR 0: the screen shows
          case Ink::White: image.xorMask[at] |= bit; break;   // AND 0, XOR 1
          case Ink::Black: break;                             // AND 0, XOR 0
        }
      }
    }
    return image;
  }

 private:
  Ink cells_[32][32] = {};
 public:
  Canvas() {
    for (auto& row : cells_) std::fill(std::begin(row), std::end(row), Ink::Screen);
  }
};

CursorImage Arrow() {
  Canvas c;
  for (int y = 0; y <= 16; ++y) {
    // The right edge grows to 11 at row 11 and then shrinks: row 12 ends at 10, row 16 at 6.
    const int right = y <= 11 ? y : 11 - (y - 11);
    for (int x = 0; x <= std::max(0, right); ++x)
      c.Set(x, y, x == 0 || x == right || y == 16 ? Ink::Black : Ink::White);
  }
  for (int y = 12; y <= 20; ++y) {
    c.Set(5 + (y - 12) / 2, y, Ink::Black);
    c.Set(6 + (y - 12) / 2, y, Ink::White);
    c.Set(7 + (y - 12) / 2, y, Ink::Black);
  }
  return c.Image(POINT{0, 0});
}

CursorImage Beam() {
  Canvas c;
  c.Line(8, 2, 8, 21, Ink::Black);
  c.Line(5, 2, 11, 2, Ink::Black);
  c.Line(5, 21, 11, 21, Ink::Black);
  return c.Image(POINT{8, 11});
}

CursorImage Cross() {
  Canvas c;
  c.Stroke(11, 1, 11, 21);
  c.Stroke(1, 11, 21, 11);
  return c.Image(POINT{11, 11});
}

CursorImage Hourglass() {
  Canvas c;
  for (int y = 2; y <= 22; ++y) {
    // Half the width at row y: 10 * 7 / 10 + 1 = 8 at rows 2 and 22, but 1 at row 12, the neck.
    const int half = std::abs(12 - y) * 7 / 10 + 1;
    for (int x = 12 - half; x <= 12 + half; ++x)
      c.Set(x, y, x == 12 - half || x == 12 + half || y == 2 || y == 22 ? Ink::Black : Ink::White);
  }
  return c.Image(POINT{12, 12});
}

CursorImage UpArrow() {
  Canvas c;
  c.Stroke(8, 2, 8, 22);
  c.Stroke(8, 2, 3, 7);
  c.Stroke(8, 2, 13, 7);
  // The black edge reaches one row above the stroke's start at row 2, so the visible tip is at row
  // 1.
  return c.Image(POINT{8, 1});
}

// A double-headed arrow from (x0, y0) to (x1, y1), heads 4 pixels long.
CursorImage Sizing(int x0, int y0, int x1, int y1, bool both) {
  Canvas c;
  auto head = [&](int tx, int ty, int dx, int dy) {
    // Two short strokes back from the tip, turned 45 degrees each way.
    c.Stroke(tx, ty, tx + (dx - dy) * 4, ty + (dy + dx) * 4);
    // For the tip (2, 11) and direction (1, 0) the two strokes end at (6, 15) and (6, 7).
    c.Stroke(tx, ty, tx + (dx + dy) * 4, ty + (dy - dx) * 4);
  };
  c.Stroke(x0, y0, x1, y1);
  const int dx = x1 > x0 ? 1 : x1 < x0 ? -1 : 0;
  const int dy = y1 > y0 ? 1 : y1 < y0 ? -1 : 0;
  head(x0, y0, dx, dy);
  // The direction is turned round here, because a head's strokes run from its tip back along the
  // shaft.
  head(x1, y1, -dx, -dy);
  if (both) {
    c.Stroke(11, 2, 11, 20);
    head(11, 2, 0, 1);
    head(11, 20, 0, -1);
  }
  return c.Image(POINT{11, 11});
}

CursorImage IconBox() {
  Canvas c;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x)
      c.Set(x, y, x == 0 || y == 0 || x == 31 || y == 31 ? Ink::Black : Ink::Screen);
  }
  return c.Image(POINT{16, 16});
}

}  // namespace

// An id without a case of its own gets the arrow.
CursorImage SystemCursorImage(UINT id) {
  switch (id) {
    case 32513: return Beam();
    case 32514: return Hourglass();
    case 32515: return Cross();
    case 32516: return UpArrow();
    case 32640: return Sizing(2, 11, 20, 11, true);
    case 32641: return IconBox();
    case 32642: return Sizing(4, 4, 18, 18, false);
    case 32643: return Sizing(18, 4, 4, 18, false);
    case 32644: return Sizing(2, 11, 20, 11, false);
    case 32645: return Sizing(11, 2, 11, 20, false);
    default: return Arrow();
  }
}

}  // namespace user::detail
