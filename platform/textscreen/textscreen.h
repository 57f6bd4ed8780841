// A text screen of 80 x 25 cells, each a code page 437 character and a
// colour attribute (the adapter's layout: bits 0-3 foreground, 4-6
// background, 7 blink), with windows, framed boxes and a cursor, drawn on
// a real terminal with ECMA-48 sequences and UTF-8 text.
//
// Coordinates are (column, row) from (0, 0) at the top left. Everything
// drawn is clipped to the screen.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/windef.h"

namespace textscreen {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

struct Cell {
  BYTE ch = ' ';
  BYTE attr = 0x07;
};

enum class DisplayKind { kColour, kMonochrome };
enum class Frame { kNone, kSingle, kDouble };

// The eight colours a program picks from (by number 0-7); each is an
// attribute. On a monochrome display they are drawn as normal, bright or
// reverse video.
BYTE ColourAttribute(int colour);

class Screen {
 public:
  Screen();

  const Cell& At(int col, int row) const { return cells_[static_cast<std::size_t>(row * kColumns + col)]; }
  void Put(int col, int row, std::string_view oem, BYTE attr);
  // text centred on row within columns [left, left + width).
  void Centre(int left, int width, int row, std::string_view oem, BYTE attr);
  void Fill(int col, int row, int width, int height, BYTE ch, BYTE attr);
  // A frame on the outer cells of the rectangle.
  void Box(int col, int row, int width, int height, Frame frame, BYTE attr);
  // A horizontal line of width cells.
  void Rule(int col, int row, int width, Frame frame, BYTE attr);

  void SetCursor(int col, int row, bool visible);
  int CursorColumn() const { return cursorCol_; }
  int CursorRow() const { return cursorRow_; }
  bool CursorVisible() const { return cursorVisible_; }

  // 25 lines of the characters (UTF-8), then 25 lines of the attributes as
  // two hex digits each.
  std::string Dump() const;
  // The whole screen as terminal bytes: home, per row cursor addressing,
  // SGR on every change of attribute, UTF-8 characters, then the cursor.
  std::string Render(DisplayKind kind) const;

 private:
  Cell* Ref(int col, int row);
  std::vector<Cell> cells_;
  int cursorCol_ = 0;
  int cursorRow_ = 0;
  bool cursorVisible_ = false;
};

// A window: a rectangle of the screen with a frame and a colour; opening
// clears it, closing puts back what it covered. Text positions are
// relative to the window's top left (inside the frame for a framed one).
class Window {
 public:
  Window(Screen& screen, int col, int row, int width, int height, Frame frame, BYTE attr);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void Text(int col, int row, std::string_view oem, BYTE attr);
  void Centred(int row, std::string_view oem, BYTE attr);
  void Close();

 private:
  Screen& screen_;
  int col_, row_, width_, height_, inset_;
  std::vector<Cell> under_;
  bool open_ = true;
};

// Keys as the program sees them.
enum class KeyKind { kEscape, kOther, kEnd };  // kEnd: SIGTERM or SIGHUP
struct Key {
  KeyKind kind;
  BYTE ch = 0;  // the byte of a plain key
};

// The program's terminal. Start checks that both descriptors are terminals
// of at least 80 x 25, with TERM set and not "dumb"; then puts input in
// raw mode without signals, switches to the alternate screen and hides the
// cursor. The end (or the object's destruction) puts all of it back.
// It also refuses when it cannot watch for the signals that end it, and
// then says why; the other refusals leave why as it was.
class Terminal {
 public:
  static std::unique_ptr<Terminal> Start(int in, int out, std::string* why = nullptr);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Colour unless NO_COLOR is set.
  DisplayKind Kind() const { return kind_; }
  bool Show(const Screen& screen);
  // Waits for a key. A lone ESC with nothing after it within 50 ms is Esc;
  // an escape sequence is one other key. SIGTERM, SIGHUP, SIGINT and SIGQUIT give kEnd
  // (signal() tells which).
  Key ReadKey();
  int signal() const { return signal_; }
  void Stop();

 private:
  Terminal() = default;
  int in_ = -1;
  int out_ = -1;
  int sigFd_ = -1;
  int signal_ = 0;
  DisplayKind kind_ = DisplayKind::kColour;
  bool started_ = false;
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace textscreen
