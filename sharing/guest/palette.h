// The viewer's palette state: the logical palette that mirrors the host's,
// the 16-colour table, the colour translation tables the host sends for its
// bitmaps, and the colour conversions the drawing receivers call.
#pragma once

#include <array>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"

namespace guest {

inline constexpr int TRANSLATION_TABLES = 10;

struct PaletteState {
  PaletteState();
  std::array<PALETTEENTRY, 256> gLP{};
  std::array<RGBQUAD, 16> rgbQuadTable16{};
  std::array<RGBQUAD, 16> rgbQuadTableBackup{};
  std::array<BYTE, 16> rgbToInd16Table{};
  int gPaletteSize = 0;
};

PaletteState& Palette();

// A colour in palette-index form becomes the logical palette's entry in
// palette-relative form; an index of 256 or more gives black. Any other
// colour is returned as it is.
COLORREF IndexToColor(int index);

// Entry index of the colour set that matches the host's (its 256 colours
// when the host has a palette, else the 16-colour table); false when the set
// has no such entry.
bool HostColorSetEntry(int index, RGBQUAD* out);

}  // namespace guest
