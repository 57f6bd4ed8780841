/*
 * Draws text, lines and boxes into a grid of character and attribute cells, and turns that grid
 * into terminal bytes or a plain dump. Drawing ends in Ref, which drops whatever falls off the
 * screen. A Window saves the cells it covers and writes them back on closing, so overlapping
 * windows must be closed in the reverse order of opening. Render only returns a string; sending it
 * is left to the caller.
 */
#include <algorithm>
#include <cstdio>

#include "platform/kernel/codepage.h"
#include "platform/textscreen/textscreen.h"

namespace textscreen {

namespace {

// Frame pieces in code page 437: top-left, top-right, bottom-left,
// bottom-right, horizontal, vertical.
constexpr BYTE kSingle[6] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr BYTE kDouble[6] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

// The adapter's colour order (blue, green, cyan, red, ...) to ECMA-48's
// (red, green, yellow, blue, ...).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Background in the high digit, foreground in the low one: 0x1F is bright white on blue.
constexpr BYTE kPalette[8] = {0x70, 0x1F, 0x1E, 0x3F, 0x4F, 0x1B, 0x17, 0x07};

// Starts with a reset, so a result never depends on the attribute before it. In colour, 0x1E has
// foreground 6, bright, and background 1, giving 0;93;44.
std::string Sgr(BYTE attr, DisplayKind kind) {
  std::string s = "\x1b[0";
  if (kind == DisplayKind::kColour) {
    const int fg = attr & 7;
    const int bg = (attr >> 4) & 7;
    s += (attr & 0x08) ? ";" + std::to_string(90 + kAnsiColour[fg]) : ";" + std::to_string(30 + kAnsiColour[fg]);
    s += ";" + std::to_string(40 + kAnsiColour[bg]);
  } else {
    // Monochrome: bright foreground is bold, a light background reverse.
    if (attr & 0x08) s += ";1";
    // Reverse needs a black foreground on some other background: 0x70 is reversed, while 0x1F is
    // only bold.
    if ((attr & 0x70) != 0 && (attr & 0x07) == 0) s += ";7";
  }
  if (attr & 0x80) s += ";5";
  return s + "m";
}

}  // namespace

BYTE ColourAttribute(int colour) { return kPalette[colour & 7]; }

Screen::Screen() : cells_(static_cast<std::size_t>(kColumns * kRows)) {}

Cell* Screen::Ref(int col, int row) {
  if (col < 0 || col >= kColumns || row < 0 || row >= kRows) return nullptr;
  return &cells_[static_cast<std::size_t>(row * kColumns + col)];
}

// The column advances over clipped cells too, so text put at column -2 shows from its third
// character.
void Screen::Put(int col, int row, std::string_view oem, BYTE attr) {
  for (char c : oem) {
    if (Cell* cell = Ref(col, row)) *cell = {static_cast<BYTE>(c), attr};
    ++col;
  }
}

void Screen::Centre(int left, int width, int row, std::string_view oem, BYTE attr) {
  // Text longer than the width loses its end. An odd remainder goes to the right: 3 characters in
  // 10 columns get 3 blanks before and 4 after.
  const int len = static_cast<int>(std::min<std::size_t>(oem.size(), static_cast<std::size_t>(std::max(width, 0))));
  Put(left + (width - len) / 2, row, oem.substr(0, static_cast<std::size_t>(len)), attr);
}

void Screen::Fill(int col, int row, int width, int height, BYTE ch, BYTE attr) {
  for (int r = row; r < row + height; ++r) {
    for (int c = col; c < col + width; ++c) {
      if (Cell* cell = Ref(c, r)) *cell = {ch, attr};
    }
  }
}

void Screen::Box(int col, int row, int width, int height, Frame frame, BYTE attr) {
  // A frame needs two cells each way; at 2 x 2 the edge fills are empty and only the corners are
  // drawn.
  if (frame == Frame::kNone || width < 2 || height < 2) return;
  const BYTE* p = frame == Frame::kDouble ? kDouble : kSingle;
  Fill(col + 1, row, width - 2, 1, p[4], attr);
  Fill(col + 1, row + height - 1, width - 2, 1, p[4], attr);
  Fill(col, row + 1, 1, height - 2, p[5], attr);
  Fill(col + width - 1, row + 1, 1, height - 2, p[5], attr);
  Fill(col, row, 1, 1, p[0], attr);
  Fill(col + width - 1, row, 1, 1, p[1], attr);
  Fill(col, row + height - 1, 1, 1, p[2], attr);
  Fill(col + width - 1, row + height - 1, 1, 1, p[3], attr);
}

void Screen::Rule(int col, int row, int width, Frame frame, BYTE attr) {
  if (frame == Frame::kNone) return;
  Fill(col, row, width, 1, frame == Frame::kDouble ? kDouble[4] : kSingle[4], attr);
}

void Screen::SetCursor(int col, int row, bool visible) {
  cursorCol_ = std::clamp(col, 0, kColumns - 1);
  cursorRow_ = std::clamp(row, 0, kRows - 1);
  cursorVisible_ = visible;
}

std::string Screen::Dump() const {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    std::string line;
    for (int c = 0; c < kColumns; ++c) line += static_cast<char>(At(c, r).ch ? At(c, r).ch : ' ');
    out += kernel::OemToUtf8(line) + "\n";
  }
  char hex[3];
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      std::snprintf(hex, sizeof hex, "%02x", At(c, r).attr);
      out += hex;
    }
    out += "\n";
  }
  return out;
}

std::string Screen::Render(DisplayKind kind) const {
  std::string out = "\x1b[?25l";
  for (int r = 0; r < kRows; ++r) {
    out += "\x1b[" + std::to_string(r + 1) + ";1H";
    // No attribute byte equals -1, so each row begins with its own colour sequence.
    int last = -1;
    std::string run;
    for (int c = 0; c < kColumns; ++c) {
      const Cell& cell = At(c, r);
      if (cell.attr != last) {
        // The collected characters belong to the previous attribute and must go out before the new
        // one is set.
        out += kernel::OemToUtf8(run);
        run.clear();
        out += Sgr(cell.attr, kind);
        last = cell.attr;
      }
      run += static_cast<char>(cell.ch ? cell.ch : ' ');
    }
    out += kernel::OemToUtf8(run);
  }
  // Terminal positions count from 1, the screen's from 0.
  out += "\x1b[0m\x1b[" + std::to_string(cursorRow_ + 1) + ";" + std::to_string(cursorCol_ + 1) + "H";
  if (cursorVisible_) out += "\x1b[?25h";
  return out;
}

Window::Window(Screen& screen, int col, int row, int width, int height, Frame frame, BYTE attr)
    : screen_(screen), col_(col), row_(row), width_(width), height_(height), inset_(frame == Frame::kNone ? 0 : 1) {
  for (int r = row; r < row + height; ++r) {
    for (int c = col; c < col + width; ++c) {
      const bool in = c >= 0 && c < kColumns && r >= 0 && r < kRows;
      // At does not check its range, so cells off the screen get a filler. That keeps one entry
      // per window cell, in the order Close reads them back.
      under_.push_back(in ? screen.At(c, r) : Cell{});
    }
  }
  screen.Fill(col, row, width, height, ' ', attr);
  screen.Box(col, row, width, height, frame, attr);
}

Window::~Window() { Close(); }

void Window::Text(int col, int row, std::string_view oem, BYTE attr) {
  // In a framed window opened at row 2, text row 0 lands on screen row 3. Clipping is at the
  // screen's edge, not the window's.
  screen_.Put(col_ + inset_ + col, row_ + inset_ + row, oem, attr);
}

void Window::Centred(int row, std::string_view oem, BYTE attr) {
  screen_.Centre(col_ + inset_, width_ - 2 * inset_, row_ + inset_ + row, oem, attr);
}

void Window::Close() {
  // Makes a second call do nothing, so the destructor after an explicit Close does not paint old
  // cells over newer drawing.
  if (!open_) return;
  open_ = false;
  std::size_t i = 0;
  for (int r = row_; r < row_ + height_; ++r) {
    for (int c = col_; c < col_ + width_; ++c) {
      const Cell& cell = under_[i++];
      screen_.Fill(c, r, 1, 1, cell.ch, cell.attr);
    }
  }
}

}  // namespace textscreen
