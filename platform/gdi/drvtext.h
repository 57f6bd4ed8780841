// The display driver's text output and colour information: strings drawn
// from a font in the Windows 3.x raster font format (the FONTINFO header,
// its character table and the glyph columns), with the driver's DRAWMODE
// and TEXTXFORM records, on a DC's surface in device coordinates.
//
// The font is read from a block of bytes and only inside it: a header,
// table entry or glyph that would leave the block is not used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/gdi/wingdi.h"

namespace gdi::drv {

// FONTINFO: the 82-byte header (the font file's fields from dfType on).
inline constexpr std::size_t kFontInfoSize = 82;
inline constexpr std::size_t kDfPixWidth = 20;
inline constexpr std::size_t kDfAscent = 8;
inline constexpr std::size_t kDfItalic = 14;
inline constexpr std::size_t kDfWeight = 17;
inline constexpr std::size_t kDfPixHeight = 22;
inline constexpr std::size_t kDfFirstChar = 29;
inline constexpr std::size_t kDfLastChar = 30;
inline constexpr std::size_t kDfDefaultChar = 31;  // relative to the first character
inline constexpr std::size_t kDfBreakChar = 32;    // relative to the first character
inline constexpr std::size_t kDfDevice = 35;
inline constexpr std::size_t kDfFace = 39;
inline constexpr std::size_t kDfBitsPointer = 43;
inline constexpr std::size_t kDfBitsOffset = 47;
inline constexpr std::size_t kDfFlags = 52;  // 3.0 layout only
// The character table: 2.x fonts 4 bytes a character (width, 16-bit
// offset) at 52; 3.0 fonts 6 bytes (width, 32-bit offset) at 82.
inline constexpr std::size_t kTable2 = 52;
inline constexpr std::size_t kTable3 = 82;
inline constexpr std::size_t kEntry2 = 4;
inline constexpr std::size_t kEntry3 = 6;
// The tallest glyph cell drawn.
inline constexpr int kMaxCellHeight = 1024;
// The most glyph cells (width x height of each character that has bits,
// twice that when bold is simulated) one string paints; a string that
// needs more is not drawn.
inline constexpr std::int64_t kMaxGlyphCells = std::int64_t{1} << 26;

// A font inside a block: the FONTINFO at header; glyph offsets in the
// character table count from the block's start.
struct FontView {
  std::span<const BYTE> block;
  std::size_t header = 0;
  bool bigFont = false;  // the 3.0 layout
};

// DRAWMODE, 32 bytes little-endian.
struct DrawMode {
  int rop2 = R2_COPYPEN;
  int bkMode = TRANSPARENT;
  DWORD bkColor = 0;    // physical (a pixel value of the surface)
  DWORD textColor = 0;  // physical
  int totalBreakExtra = 0;
  int breakExtra = 0;  // per break character
  int breakErr = 0;
  int breakRem = 0;
  int breakCount = 0;
  int charExtra = 0;
  DWORD logicalBkColor = 0;
  DWORD logicalTextColor = 0;

  static constexpr std::size_t kSize = 32;
  static DrawMode FromBytes(std::span<const BYTE, kSize> b);
  void ToBytes(std::span<BYTE, kSize> b) const;
};

// TEXTXFORM, 19 bytes little-endian: what a raster font is asked to
// simulate.
struct TextXform {
  int height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
  BYTE italic = 0, underline = 0, strikeOut = 0, outPrecision = 0, clipPrecision = 0;
  WORD accelerator = 0;
  int overhang = 0;

  static constexpr std::size_t kSize = 19;
  static TextXform FromBytes(std::span<const BYTE, kSize> b);
};

// The driver's ExtTextOut on a DC (device coordinates): count < 0 only
// measures -count characters (with the widths when given); count 0 with
// ETO_OPAQUE only fills the opaque rectangle. Characters outside the font's range draw its default
// character; widths, when given, replace the advances (break and character
// extra then do not apply). With ETO_OPAQUE the opaque rectangle is filled
// in the background colour; in OPAQUE background mode the text's cell is.
// Output stays inside clip (when given) and the DC's own clip.
// Answers the text's width in the low word and the cell height in the high
// word; 0 for a bad DC, a font the block cannot hold, or a string whose ink
// is too large or whose glyph cells pass kMaxGlyphCells (then nothing is
// drawn but the opaque rectangle).
DWORD ExtTextOut(HDC hdc, int x, int y, const RECT* clip, const char* text, int count,
                 const FontView& font, const DrawMode& mode, const TextXform* xform,
                 const short* widths, const RECT* opaque, UINT options);

// ColorInfo: with physical given, the surface pixel value a logical colour
// gives on the DC (a colour with 0xFF00 in its high word is an index into
// the DC's palette; other colours as GDI takes them) stored there; answers
// the RGB that the pixel shows. Without physical, color is a pixel value
// and the answer its RGB.
COLORREF ColorInfo(HDC hdc, DWORD color, DWORD* physical);

}  // namespace gdi::drv
