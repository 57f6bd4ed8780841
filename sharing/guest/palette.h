// The viewer's palette state: the logical palette that mirrors the host's,
// the 16-colour table, the colour translation tables the host sends for its
// bitmaps, the colour sets the DIB operations load, and the colour
// conversions the drawing receivers call.
#pragma once

#include <array>
#include <span>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"

namespace guest {

inline constexpr int TRANSLATION_TABLES = 10;
inline constexpr int NO_TRANSLATION = -1;

// What the colour-set area holds. Sets of palette indexes are used with
// DIB_PAL_COLORS, the others with DIB_RGB_COLORS.
enum ColorSet : int {
  COLORSET_NONE = 0,
  COLORSET_RGB256 = 1,    // the logical palette's 256 colours
  COLORSET_RGB16 = 2,     // the 16-colour table
  COLORSET_MONO = 3,      // black, white
  COLORSET_IDENTITY = 4,  // indexes 0-255
  COLORSET_INDEX16 = 5,   // the 16 indexes of rgbToInd16Table
};

// A DIB header followed by room for 256 colour entries (or as many 16-bit
// palette indexes), as the DIB calls take it.
struct DibInfo {
  BITMAPINFOHEADER bmiHeader{};
  RGBQUAD bmiColors[256]{};
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
  void SetIndex(int i, WORD index);
  WORD Index(int i) const;
};

struct PaletteState {
  PaletteState();
  ~PaletteState();
  PaletteState(const PaletteState&) = delete;
  PaletteState& operator=(const PaletteState&) = delete;

  std::array<PALETTEENTRY, 256> gLP{};
  std::array<RGBQUAD, 16> rgbQuadTable16{};
  std::array<RGBQUAD, 16> rgbQuadTableBackup{};
  std::array<BYTE, 16> rgbToInd16Table{};
  int gPaletteSize = 0;

  HGLOBAL pt[TRANSLATION_TABLES] = {};  // 256 16-bit palette indexes each
  int gCurTransTableIndex = NO_TRANSLATION;

  DibInfo dibInfo;
  int whichColorSetLoaded = COLORSET_NONE;
};

PaletteState& Palette();

// Start-up defaults: the display's palette (or its static colours), the
// viewer's palette on a 256-entry palette display, the 16-colour mapping.
void GetDefaultPaletteColors();
// Selects and realises the viewer's palette; the palette selected before,
// or NULL when the viewer has none.
HPALETTE SelectProperPalette(HDC hdc);

// A colour in palette-index form becomes the logical palette's entry in
// palette-relative form; an index of 256 or more gives black. Any other
// colour is returned as it is.
COLORREF IndexToColor(int index);

// Entry index of the colour set that matches the host's (its 256 colours
// when the host has a palette, else the 16-colour table); false when the set
// has no such entry.
bool HostColorSetEntry(int index, RGBQUAD* out);

// The palette commands (121, 153, 143, 144, 145, 149), each whole.
int ReceivePalette(HDC hdc, std::span<const BYTE> r);
int ReceivePalTrans(std::span<const BYTE> r);
int ReceiveRGBQuadTable16(std::span<const BYTE> r);

// The colour sets, loaded into dibInfo unless loaded already.
void LoadMonoColorPalette();
void LoadCurrent16ColorPalette();
void LoadCurrent256ColorPalette();
void LoadCurrent256ColorPaletteInd();
// The colour-set area's 256 indexes become RGB colours of the logical
// palette.
void ConvertIndexesToRGBs();
// The DIB's header and colour table become the current ones; 0 (RGB
// colours).
int ConvertRGBsToIndexesIfNecessary(const BITMAPINFO* dib);
// Whether the loaded set holds palette indexes.
bool ColorSetIsIndexes();

// The translation table selected, or nullptr; entries are palette indexes.
const WORD* CurrentTranslation();
// Every translation table freed and none selected (the clean-up).
void ReleaseTranslationTables();

}  // namespace guest
