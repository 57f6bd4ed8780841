// The host's text: GDI text drawn with the viewer's own fonts (107-109),
// and display-driver text drawn from the host driver's raster font, kept
// in font blocks (159, 176, 177, 182-185), with the driver's draw modes
// (186) and text transforms (187), into the off-screen copy (180, 181).
//
// A font block holds the host's font segment behind a 2048-byte area of
// its own: every offset the host sends for a block counts from byte 2048.
// Block word 0 is the font format (0x0300 or 0x0200), word 2 the host's.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"

namespace guest {

inline constexpr int FONT_SLOTS = 30;
inline constexpr int FONT_BLOCKS = 15;
inline constexpr int DRAW_MODES = 20;
inline constexpr int TEXT_XFORMS = 20;
inline constexpr std::size_t FONT_BLOCK_BIAS = 2048;
// The largest font block a host may ask for (its size or maximum).
inline constexpr std::uint32_t MAX_FONT_BLOCK = 4u << 20;
inline constexpr std::size_t DRAWMODE_SIZE = 32;
inline constexpr std::size_t TEXTXFORM_SIZE = 19;
inline constexpr int FACE_CHARS = 31;  // kept of 107's face name

struct FontSlot {
  HFONT handle = nullptr;
  LOGFONT log{};
};

struct FontBlock {
  std::vector<BYTE> bytes;  // empty: no block
  std::size_t maximum = 0;  // the most it may grow to, bias included
  WORD header = 0;          // the FONTINFO's offset, counted from the bias
  WORD tag = 0;
  bool Exists() const { return !bytes.empty(); }
  std::size_t HeaderAt() const { return FONT_BLOCK_BIAS + header; }
};

struct DrawModeSlot {
  std::array<BYTE, DRAWMODE_SIZE> dm{};
  COLORREF keptBackground = 0;  // as received, for dithered backgrounds
};

struct FontState {
  FontSlot ft[FONT_SLOTS];
  FontBlock fgt[FONT_BLOCKS];
  DrawModeSlot dmtable[DRAW_MODES];
  std::array<BYTE, TEXTXFORM_SIZE> txftable[TEXT_XFORMS]{};

  ~FontState();
};

FontState& Fonts();

// The length of 107-109, 177, 180-182 and 185 as CommandLength answers it.
int FontCommandLength(std::span<const BYTE> bytes);
// One whole command (its length checked) of the opcodes above and 159,
// 176, 183, 184, 186, 187. Driver text's touched rectangle is copied from
// the off-screen copy into the viewer window.
int ReceiveFontCommand(HDC hdc, std::span<const BYTE> r);

// Driver text (180, 181) in the off-screen copy: the rectangle it touched
// (host coordinates; empty when nothing was drawn) in *out. Answers the
// length consumed.
int ReceiveDispTextOut(std::span<const BYTE> r, RECT* out);

// The 30 fonts deleted (after a pause, and at exit).
void ReleaseFonts();
// The fonts and the font blocks.
void RemoveFontResources();

}  // namespace guest
