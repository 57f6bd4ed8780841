/*
 * Keeps the colours used to draw the host's picture: the 256-entry logical palette gLP, the
 * 16-colour table, the index translation tables, and the colour table behind dibInfo's header. The
 * host's commands change the first three, and the Load functions rebuild dibInfo's table from them
 * when it is needed. whichColorSetLoaded names the set now in dibInfo, and a matching name skips
 * the rebuild, so a change to the source colours must reset it. GetDefaultPaletteColors sets the
 * starting colours and, on a display with a 256-entry palette, creates the viewer's palette.
 */
#include "sharing/guest/palette.h"

#include <algorithm>
#include <cstring>

#include "platform/afx/afxdc.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/task.h"
#include "sharing/guest/cache.h"
#include "sharing/guest/drawkit.h"
#include "sharing/guest/interp.h"
#include "sharing/guest/print.h"

namespace guest {
namespace {

// Takes red first, while RGBQUAD stores blue first.
constexpr RGBQUAD Quad(BYTE r, BYTE g, BYTE b) { return RGBQUAD{b, g, r, 0}; }

// The darker gray (128) stands at 7 and the lighter (192) at 8, whereas the static colours below
// have 192 at 7.
constexpr std::array<RGBQUAD, 16> kSixteen = {
    Quad(0, 0, 0),       Quad(128, 0, 0),   Quad(0, 128, 0),   Quad(128, 128, 0),
    Quad(0, 0, 128),     Quad(128, 0, 128), Quad(0, 128, 128), Quad(128, 128, 128),
    Quad(192, 192, 192), Quad(255, 0, 0),   Quad(0, 255, 0),   Quad(255, 255, 0),
    Quad(0, 0, 255),     Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255)};

// The display's static colours: the first ten and the last ten entries.
constexpr BYTE kStatic[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

constexpr std::size_t kTableBytes = 256 * sizeof(WORD);
// Offsets in a palette command after the opcode byte: the first entry's number, a 16-bit count,
// then the entries.
constexpr std::size_t kFirstEntry = 1, kCountAt = 2, kEntriesAt = 4;

void SetStaticColors(PaletteState& p) {
  for (int i = 0; i < 20; ++i) {
    // Entries 0 to 9 stay in place, and 10 to 19 go to 246 to 255.
    const int at = i < 10 ? i : 236 + i;
    p.gLP[static_cast<std::size_t>(at)] =
        PALETTEENTRY{kStatic[i][0], kStatic[i][1], kStatic[i][2], 0};
  }
}

RGBQUAD QuadOf(const PALETTEENTRY& e) { return RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0}; }

// Red takes the highest used bits, so comparing two results weighs red first, then green, then
// blue. For two grays that is the order of brightness.
DWORD AsNumber(const RGBQUAD& q) {
  return static_cast<DWORD>(q.rgbBlue) | static_cast<DWORD>(q.rgbGreen) << 8 |
         static_cast<DWORD>(q.rgbRed) << 16 | static_cast<DWORD>(q.rgbReserved) << 24;
}

// Both tests are needed: the size is taken from the display, and creating the palette can still
// fail.
bool Has256Palette() { return View().hPalette != nullptr && Palette().gPaletteSize == 256; }

// The system palette entries nearest to each of the 16 colours, searched in
// the logical palette's first and last eight entries (the first nearest
// wins).
void MapSixteenColors() {
  PaletteState& p = Palette();
  if (p.gPaletteSize != 256) return;
  for (std::size_t c = 0; c < 16; ++c) {
    const RGBQUAD& q = p.rgbQuadTable16[c];
    DWORD best = 0xFFFFFFFF;
    int bestIndex = 0;
    for (int k = 0; k < 16; ++k) {
      // Steps 8 to 15 look at entries 248 to 255.
      const int i = k < 8 ? k : 240 + k;
      const PALETTEENTRY& e = p.gLP[static_cast<std::size_t>(i)];
      const int dr = e.peRed - q.rgbRed, dg = e.peGreen - q.rgbGreen, db = e.peBlue - q.rgbBlue;
      const auto d = static_cast<DWORD>(dr * dr + dg * dg + db * db);
      if (d < best) best = d, bestIndex = i;
    }
    p.rgbToInd16Table[c] = static_cast<BYTE>(bestIndex);
  }
  // An index set already in dibInfo was made from the old mapping and has to be built again.
  if (p.whichColorSetLoaded == COLORSET_INDEX16) p.whichColorSetLoaded = COLORSET_NONE;
}

// The palette made from the logical palette, selected into the memory DC
// and realised once in a window DC.
void MakeViewerPalette() {
  ViewState& v = View();
  PaletteState& p = Palette();
  // Laid out like a LOGPALETTE, whose own declaration has room for just one entry.
  struct {
    WORD version = 0x300;
    WORD count = 256;
    PALETTEENTRY entries[256];
  } lp;
  std::copy(p.gLP.begin(), p.gLP.end(), lp.entries);
  if (v.hPalette != nullptr) {
    // The old palette is taken out of the memory DC first, because GDI does not delete a palette
    // properly while it is selected.
    if (v.hMyDC != nullptr && v.hMyOldPalette != nullptr)
      SelectPalette(v.hMyDC, std::exchange(v.hMyOldPalette, nullptr), TRUE);
    DeleteObject(std::exchange(v.hPalette, nullptr));
  }
  v.hPalette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
  if (v.hPalette == nullptr) {
    PrintStatus(2, "Unable to create the viewer's palette.");
    return;
  }
  if (v.hMyDC != nullptr) v.hMyOldPalette = SelectPalette(v.hMyDC, v.hPalette, FALSE);
  ForgetCurrentForeground();
  CClientDC window(v.hViewerWnd);
  // Without a window DC the palette still exists and is merely not realised yet.
  if (window.GetSafeHdc() == nullptr) return;
  CSelectedPalette selected(window, v.hPalette, FALSE);
  if (selected.IsSelected()) static_cast<void>(RealizePalette(window));
}

void DefaultsOfAPaletteDisplay(HDC screen) {
  PaletteState& p = Palette();
  PALETTEENTRY system[256]{};
  if (GetSystemPaletteEntries(screen, 0, 256, system) != 256) {
    PrintStatus(2, "The display's palette could not be read.");
    return;
  }
  for (std::size_t i = 0; i < 256; ++i)
    p.gLP[i] = PALETTEENTRY{system[i].peRed, system[i].peGreen, system[i].peBlue, 0};
  // Runs before the 16-colour table is replaced below, so the indexes are matched against the
  // colours the table held on entry.
  MapSixteenColors();
  const PALETTEENTRY& gray = p.gLP[7];
  if (gray.peRed == 128 && gray.peGreen == 128 && gray.peBlue == 128)
    PrintStatus(2,
                "Your display driver reports an invalid light gray value.  When viewing, some "
                "grays may appear "
                "incorrectly.  Please upgrade your video driver.");
  MakeViewerPalette();
  // On a display with the usual static colours this puts 192 gray at 7 and 128 gray (entry 248) at
  // 8. The swap that follows restores the order of kSixteen, darker first.
  for (std::size_t i = 0; i < 16; ++i) p.rgbQuadTable16[i] = QuadOf(p.gLP[i < 8 ? i : 240 + i]);
  if (AsNumber(p.rgbQuadTable16[7]) > AsNumber(p.rgbQuadTable16[8]))
    std::swap(p.rgbQuadTable16[7], p.rgbQuadTable16[8]);
}

// The set's number alone decides whether to copy, so new colours under the same number are ignored
// until whichColorSetLoaded is reset.
void LoadRGBs(int set, std::span<const RGBQUAD> colors) {
  PaletteState& p = Palette();
  if (p.whichColorSetLoaded == set) return;
  std::copy(colors.begin(), colors.end(), p.dibInfo.bmiColors);
  p.whichColorSetLoaded = set;
}

HGLOBAL& TableSlot(int id) { return Palette().pt[id]; }

// Every path returns the whole command's length, so a refused or failed table does not put the
// reading of the packet out of step.
int ReceiveTranslationTable(std::span<const BYTE> r) {
  const int id = r[1];
  PaletteState& p = Palette();
  if (id >= TRANSLATION_TABLES) {
    PrintStatus(2, "Translation table %d refused.", id);
    return static_cast<int>(r.size());
  }
  if (View().hPalette == nullptr) return static_cast<int>(r.size());
  // A slot's block is allocated once and then overwritten by later tables with the same id.
  HGLOBAL& table = TableSlot(id);
  if (table == nullptr) table = GlobalAlloc(GMEM_MOVEABLE, kTableBytes);
  if (table == nullptr) {
    PrintStatus(2, "Unable to allocate memory for translation table entry.");
    return static_cast<int>(r.size());
  }
  auto* entries = static_cast<WORD*>(GlobalLock(table));
  if (entries == nullptr) return static_cast<int>(r.size());
  // The 256 bytes after the id are widened to WORDs, so no entry exceeds 255.
  for (std::size_t i = 0; i < 256; ++i) entries[i] = r[2 + i];
  GlobalUnlock(table);
  p.gCurTransTableIndex = id;
  return static_cast<int>(r.size());
}

void SelectTranslationTable(int id) {
  if (View().hPalette == nullptr) return;
  // An id without a table leaves the current selection as it was.
  if (id < TRANSLATION_TABLES && TableSlot(id) != nullptr)
    Palette().gCurTransTableIndex = id;
  else
    PrintStatus(1, "We were told to select a trans palette that doesn't exist %d.", id);
}

}  // namespace

// Indexes are packed two bytes each over the four-byte colour entries, as a DIB with palette
// indexes expects, so 256 of them fill only the first half of the table.
void DibInfo::SetIndex(int i, WORD index) {
  std::memcpy(reinterpret_cast<BYTE*>(bmiColors) + 2 * static_cast<std::size_t>(i), &index,
              sizeof index);
}

WORD DibInfo::Index(int i) const {
  WORD index;
  std::memcpy(&index, reinterpret_cast<const BYTE*>(bmiColors) + 2 * static_cast<std::size_t>(i),
              sizeof index);
  return index;
}

PaletteState::PaletteState() : rgbQuadTable16(kSixteen), rgbQuadTableBackup(kSixteen) {
  SetStaticColors(*this);
}

PaletteState::~PaletteState() {
  for (HGLOBAL& t : pt)
    if (t != nullptr) GlobalFree(std::exchange(t, nullptr));
}

PaletteState& Palette() { return kernel::TaskState<PaletteState>(); }

void GetDefaultPaletteColors() {
  ViewState& v = View();
  PaletteState& p = Palette();
  CClientDC screen(v.hViewerWnd);
  if (screen.GetSafeHdc() == nullptr) return;
  if (v.hMyDC == nullptr) v.hMyDC = CreateCompatibleDC(screen);
  // Four planes of one bit give depth 4 and 16 colours.
  const int depth = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
  // From 32 bits up the count is set to 0, which the test below treats as more than 16.
  const std::int64_t colors = depth >= 32 ? 0 : std::int64_t{1} << depth;
  p.gPaletteSize = 0;
  if ((GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0) {
    p.gPaletteSize = GetDeviceCaps(screen, SIZEPALETTE);
    // A palette display of another size keeps its gLP entries and gets no viewer palette here.
    if (p.gPaletteSize == 256) DefaultsOfAPaletteDisplay(screen);
    return;
  }
  if (colors == 0 || colors > 16)
    std::fill(p.gLP.begin() + 10, p.gLP.begin() + 246, PALETTEENTRY{});
  SetStaticColors(p);
}

// The caller gets the previous palette so that it can select it back; NULL is also the answer when
// the viewer has no palette and nothing was selected.
HPALETTE SelectProperPalette(HDC hdc) {
  const HPALETTE palette = View().hPalette;
  if (palette == nullptr) return nullptr;
  const HPALETTE previous = SelectPalette(hdc, palette, FALSE);
  static_cast<void>(RealizePalette(hdc));
  return previous;
}

// PALETTERGB asks GDI for the nearest entry of the palette in the DC, so the result is not tied to
// the same index there.
COLORREF IndexToColor(int index) {
  if (index < 0 || index >= 256) return RGB(0, 0, 0);
  const PALETTEENTRY& e = Palette().gLP[static_cast<std::size_t>(index)];
  return PALETTERGB(e.peRed, e.peGreen, e.peBlue);
}

// The host's own palette decides the range: 256 entries from gLP when it has one, otherwise the 16
// colours. Outside the range *out is not touched.
bool HostColorSetEntry(int index, RGBQUAD* out) {
  const PaletteState& p = Palette();
  if (View().bVieweeHasPalette) {
    if (index < 0 || index >= 256) return false;
    *out = QuadOf(p.gLP[static_cast<std::size_t>(index)]);
    return true;
  }
  if (index < 0 || index >= 16) return false;
  *out = p.rgbQuadTable16[static_cast<std::size_t>(index)];
  return true;
}

int ReceivePalette(HDC hdc, std::span<const BYTE> r) {
  PaletteState& p = Palette();
  const ViewState& v = View();
  const int consumed = static_cast<int>(r.size());
  const bool triples = r[0] == 121;
  const int first = r[kFirstEntry];
  // With first at 250 and 10 entries sent, 6 are used, for places 250 to 255; the command is still
  // consumed whole.
  const int sent = U16(r, kCountAt);
  // Entries past 255 have no place in the palette.
  const int count = std::min(sent, 256 - first);
  p.whichColorSetLoaded = COLORSET_NONE;
  if (count <= 0) return consumed;
  std::vector<PALETTEENTRY> entries(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Opcode 121 sends three bytes per entry, blue first; the other form sends four, red first
    // with the flags last.
    if (triples) {
      const std::size_t at = kEntriesAt + 3 * i;
      entries[i] = PALETTEENTRY{r[at + 2], r[at + 1], r[at],
                                static_cast<BYTE>(sent >= 256 ? 0 : PC_NOCOLLAPSE)};
    } else {
      const std::size_t at = kEntriesAt + 4 * i;
      entries[i] = PALETTEENTRY{r[at], r[at + 1], r[at + 2], r[at + 3]};
    }
  }
  const auto old = p.gLP.begin() + first;
  // AnimatePalette changes only entries marked PC_RESERVED, so both the new entries and those they
  // replace must carry the flag. The old ones have to be tested before the copy below overwrites
  // them.
  const bool allReserved =
      !triples &&
      std::all_of(entries.begin(), entries.end(),
                  [](const PALETTEENTRY& e) { return (e.peFlags & PC_RESERVED) != 0; }) &&
      std::all_of(old, old + count,
                  [](const PALETTEENTRY& e) { return (e.peFlags & PC_RESERVED) != 0; });
  // gLP is updated even when the viewer has no palette, since IndexToColor and the 256-colour set
  // read it directly.
  std::copy(entries.begin(), entries.end(), old);
  if (v.hPalette == nullptr) return consumed;
  if (allReserved) {
    AnimatePalette(v.hPalette, static_cast<UINT>(first), static_cast<UINT>(count), entries.data());
    return consumed;
  }
  // Unlike animation, this does not change the screen's colours until the palette is realised, so
  // hdc should have the viewer's palette selected.
  static_cast<void>(SetPaletteEntries(v.hPalette, static_cast<UINT>(first),
                                      static_cast<UINT>(count), entries.data()));
  ForgetCurrentForeground();
  if (RealizePalette(hdc) == GDI_ERROR)
    PrintStatus(2, "The viewer's palette could not be realised.");
  return consumed;
}

int ReceivePalTrans(std::span<const BYTE> r) {
  switch (r[0]) {
    case 143: return ReceiveTranslationTable(r);
    case 144: SelectTranslationTable(r[1]); break;
    default: Palette().gCurTransTableIndex = NO_TRANSLATION; break;  // 145
  }
  return static_cast<int>(r.size());
}

int ReceiveRGBQuadTable16(std::span<const BYTE> r) {
  PaletteState& p = Palette();
  // Three bytes per colour, blue first: colour 0 lies at bytes 1 to 3 and colour 15 at 46 to 48.
  for (std::size_t i = 0; i < 16; ++i)
    p.rgbQuadTable16[i] = RGBQUAD{r[1 + 3 * i], r[2 + 3 * i], r[3 + 3 * i], 0};
  // Only the RGB set is reset here; MapSixteenColors does the same for the index set when it
  // remaps.
  if (p.whichColorSetLoaded == COLORSET_RGB16) p.whichColorSetLoaded = COLORSET_NONE;
  MapSixteenColors();
  return static_cast<int>(r.size());
}

void LoadMonoColorPalette() {
  const RGBQUAD mono[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  LoadRGBs(COLORSET_MONO, mono);
}

void LoadCurrent16ColorPalette() {
  PaletteState& p = Palette();
  // With a 256-entry palette dibInfo gets palette indexes instead of colours, and
  // ColorSetIsIndexes tells which kind is there.
  if (Has256Palette()) {
    if (p.whichColorSetLoaded == COLORSET_INDEX16) return;
    for (int i = 0; i < 16; ++i)
      p.dibInfo.SetIndex(i, p.rgbToInd16Table[static_cast<std::size_t>(i)]);
    p.whichColorSetLoaded = COLORSET_INDEX16;
    return;
  }
  LoadRGBs(COLORSET_RGB16, p.rgbQuadTable16);
}

void LoadCurrent256ColorPalette() {
  PaletteState& p = Palette();
  if (p.whichColorSetLoaded == COLORSET_RGB256) return;
  for (std::size_t i = 0; i < 256; ++i) p.dibInfo.bmiColors[i] = QuadOf(p.gLP[i]);
  p.whichColorSetLoaded = COLORSET_RGB256;
}

void LoadCurrent256ColorPaletteInd() {
  PaletteState& p = Palette();
  if (p.whichColorSetLoaded == COLORSET_IDENTITY) return;
  // Each pixel value then stands for the palette entry of the same number.
  for (int i = 0; i < 256; ++i) p.dibInfo.SetIndex(i, static_cast<WORD>(i));
  p.whichColorSetLoaded = COLORSET_IDENTITY;
}

void ConvertIndexesToRGBs() {
  PaletteState& p = Palette();
  WORD indexes[256];
  // All indexes are read out first because they share memory with the colours: writing colour 0
  // already covers indexes 0 and 1.
  for (int i = 0; i < 256; ++i) indexes[i] = p.dibInfo.Index(i);
  for (int i = 0; i < 256; ++i) {
    if (indexes[i] > 255) {
      PrintStatus(1, "Invalid index %d is %d in ConvertIndexesToRGBs", i, indexes[i]);
      // The slot is left as it is and the rest are still converted.
      continue;
    }
    p.dibInfo.bmiColors[i] = QuadOf(p.gLP[indexes[i]]);
  }
  p.whichColorSetLoaded = COLORSET_NONE;
}

int ConvertRGBsToIndexesIfNecessary(const BITMAPINFO* dib) {
  PaletteState& p = Palette();
  p.dibInfo.bmiHeader = dib->bmiHeader;
  const WORD bits = dib->bmiHeader.biBitCount;
  // A zero biClrUsed means the full table for the depth: 16 colours at 4 bits, 256 at 8, none
  // above 8.
  const DWORD entries = dib->bmiHeader.biClrUsed != 0 ? dib->bmiHeader.biClrUsed
                        : bits <= 8                   ? 1u << bits
                                                      : 0u;
  // A larger count would not fit in dibInfo, so then only the header is taken over. The colours
  // are copied unchanged, and the result is always 0.
  if (entries <= 256) std::copy_n(dib->bmiColors, entries, p.dibInfo.bmiColors);
  p.whichColorSetLoaded = COLORSET_NONE;
  return 0;
}

bool ColorSetIsIndexes() {
  const int set = Palette().whichColorSetLoaded;
  return set == COLORSET_IDENTITY || set == COLORSET_INDEX16;
}

const WORD* CurrentTranslation() {
  const PaletteState& p = Palette();
  // NULL is returned both when no table is selected and when the selected slot is empty.
  if (p.gCurTransTableIndex < 0 || p.gCurTransTableIndex >= TRANSLATION_TABLES) return nullptr;
  const HGLOBAL table = p.pt[p.gCurTransTableIndex];
  if (table == nullptr) return nullptr;
  // A movable block stays where it is while this task holds the handle.
  auto* entries = static_cast<const WORD*>(GlobalLock(table));
  if (entries != nullptr) GlobalUnlock(table);
  return entries;
}

void ReleaseTranslationTables() {
  PaletteState& p = Palette();
  // Reset before the blocks are freed so that CurrentTranslation cannot look up a freed table; the
  // emptied slots also keep the destructor from freeing them again.
  p.gCurTransTableIndex = NO_TRANSLATION;
  for (HGLOBAL& t : p.pt)
    if (t != nullptr) GlobalFree(std::exchange(t, nullptr));
}

}  // namespace guest
