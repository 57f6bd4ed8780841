#include "sharing/guest/palette.h"

#include "platform/kernel/task.h"
#include "sharing/guest/interp.h"

namespace guest {
namespace {

constexpr RGBQUAD Quad(BYTE r, BYTE g, BYTE b) { return RGBQUAD{b, g, r, 0}; }

constexpr std::array<RGBQUAD, 16> kSixteen = {
    Quad(0, 0, 0),       Quad(128, 0, 0),   Quad(0, 128, 0),   Quad(128, 128, 0),
    Quad(0, 0, 128),     Quad(128, 0, 128), Quad(0, 128, 128), Quad(128, 128, 128),
    Quad(192, 192, 192), Quad(255, 0, 0),   Quad(0, 255, 0),   Quad(255, 255, 0),
    Quad(0, 0, 255),     Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255)};

// The display's static colours: the first ten and the last ten entries.
constexpr BYTE kStatic[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                 {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                 {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                 {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                 {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

}  // namespace

PaletteState::PaletteState() : rgbQuadTable16(kSixteen), rgbQuadTableBackup(kSixteen) {
  for (int i = 0; i < 20; ++i) {
    const int at = i < 10 ? i : 236 + i;
    gLP[at] = PALETTEENTRY{kStatic[i][0], kStatic[i][1], kStatic[i][2], 0};
  }
}

PaletteState& Palette() { return kernel::TaskState<PaletteState>(); }

COLORREF IndexToColor(int index) {
  if (index < 0 || index >= 256) return RGB(0, 0, 0);
  const PALETTEENTRY& e = Palette().gLP[static_cast<std::size_t>(index)];
  return PALETTERGB(e.peRed, e.peGreen, e.peBlue);
}

bool HostColorSetEntry(int index, RGBQUAD* out) {
  const PaletteState& p = Palette();
  if (View().bVieweeHasPalette) {
    if (index < 0 || index >= 256) return false;
    const PALETTEENTRY& e = p.gLP[static_cast<std::size_t>(index)];
    *out = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
    return true;
  }
  if (index < 0 || index >= 16) return false;
  *out = p.rgbQuadTable16[static_cast<std::size_t>(index)];
  return true;
}

}  // namespace guest
