/*
 * Maps logical palettes onto the 256 slots of one shared hardware palette, and turns a COLORREF
 * into the pixel value that a DC's surface stores. CreatePalette builds a PaletteObject,
 * SelectPalette ties it to a DC, and RealizePalette finds system slots for its entries and records
 * them in the object. PixelOf and DibColorToPixel read those slots when they resolve colours on
 * 8-bit surfaces, and fall back to the surface's nearest pixel where an entry has none. The shared
 * state is a single SystemPalette, whose mutex its users hold while they read or change it.
 */
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/gdi/raster_impl.h"
#include "platform/kernel/display.h"

namespace gdi {
namespace {

// The order matters: SlotOfStatic puts the first ten at the bottom of the system palette and the
// last ten at the top, so moving a colour changes the slot it lands in.
constexpr std::array<PALETTEENTRY, 20> kStatic = {{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};

// Index 9 gives slot 9, index 10 gives 246 and index 19 gives 255.
constexpr int SlotOfStatic(int i) { return i < 10 ? i : i + 236; }

// The hardware palette: shared by every task, like the screen.
struct SystemPalette {
  // Not recursive, and the methods below don't lock it: the caller holds it around a whole
  // sequence, such as the clearing, mapping and counting in Realize.
  std::mutex mutex;
  std::array<PALETTEENTRY, 256> entries{};
  // Marks the slots whose colour is in use. Exact and Nearest consider these alone, and FreeSlot
  // hands out the others.
  std::array<bool, 256> taken{};
  UINT use = SYSPAL_STATIC;

  SystemPalette() { Reset(); }
  // With the static colours in force, slots 0-9 and 246-255 are kept back and 236 remain to hand
  // out; under SYSPAL_NOSTATIC just 0 and 255 are kept back and 254 remain.
  bool Reserved(int slot) const {
    if (use == SYSPAL_NOSTATIC) return slot == 0 || slot == 255;
    return slot < 10 || slot >= 246;
  }
  void Reset() {
    for (int i = 0; i < 256; ++i) {
      taken[i] = Reserved(i);
      if (!taken[i]) entries[i] = PALETTEENTRY{};
    }
    // Under SYSPAL_NOSTATIC this restores just indexes 0 and 19, black and white; the other static
    // slots are free then and stay zeroed.
    for (int i = 0; i < 20; ++i) {
      const int slot = SlotOfStatic(i);
      if (Reserved(slot)) entries[slot] = kStatic[i];
    }
  }
  int FreeSlot() const {
    for (int i = 0; i < 256; ++i)
      if (!taken[i]) return i;
    return -1;
  }
  // Slots flagged PC_RESERVED are passed over, because AnimatePalette may recolour them and would
  // change the colour of an entry that shared one.
  int Exact(const PALETTEENTRY& e) const {
    for (int i = 0; i < 256; ++i)
      if (taken[i] && entries[i].peRed == e.peRed && entries[i].peGreen == e.peGreen &&
          entries[i].peBlue == e.peBlue && !(entries[i].peFlags & PC_RESERVED))
        return i;
    return -1;
  }
  // Compares squared RGB distances with the channels weighted alike; on a tie the lowest slot
  // wins. The reserved slots are marked taken in both modes, so there is a candidate even when
  // nothing is realised.
  int Nearest(const PALETTEENTRY& e) const {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 256; ++i) {
      if (!taken[i]) continue;
      const long dr = entries[i].peRed - e.peRed, dg = entries[i].peGreen - e.peGreen,
                 db = entries[i].peBlue - e.peBlue;
      const long d = dr * dr + dg * dg + db * db;
      if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = i;
    }
    return best;
  }
  int Take(const PALETTEENTRY& e) {
    const int slot = FreeSlot();
    // A full palette is no failure: the entry shares the closest slot in use, and its own colour
    // is not stored.
    if (slot < 0) return Nearest(e);
    entries[slot] = e;
    // PC_RESERVED is the one flag kept, since Exact and AnimatePalette test it on the slot itself.
    entries[slot].peFlags &= PC_RESERVED;
    taken[slot] = true;
    return slot;
  }
  // An explicit entry names its slot directly and claims nothing. Reserved and no-collapse entries
  // want a slot of their own, so they skip the search for an equal colour that lets the rest
  // share.
  int Map(const PALETTEENTRY& e) {
    if (e.peFlags & PC_EXPLICIT) return e.peRed;  // low byte of the index word
    if (e.peFlags & (PC_RESERVED | PC_NOCOLLAPSE)) return Take(e);
    const int exact = Exact(e);
    return exact >= 0 ? exact : Take(e);
  }
};

SystemPalette& Sys() {
  static SystemPalette palette;
  return palette;
}

bool SameColor(const PALETTEENTRY& a, const PALETTEENTRY& b) {
  return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

std::vector<COLORREF> PaletteColors(const PaletteObject& p) {
  std::vector<COLORREF> table(p.entries.size());
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = EntryColor(p.entries[i]);
  return table;
}

// The system slot of a logical palette entry on an 8-bit surface.
DWORD SlotOfEntry(const PaletteObject& p, std::size_t i, const Surface& s) {
  // An entry has no recorded slot while its palette is unrealised, or after ResizePalette has
  // cleared the list.
  if (i < p.slots.size()) return p.slots[i];
  return s.NearestPixel(EntryColor(p.entries[i]));
}

// The realisation itself; answers the number of slots whose colour changed.
UINT Realize(PaletteObject& pal, bool background) {
  SystemPalette& sys = Sys();
  std::lock_guard lock(sys.mutex);
  // Both copies must be taken before the marks are cleared, as the count at the end compares
  // against them.
  const auto before = sys.entries;
  const auto takenBefore = sys.taken;
  if (!background) {
    // A foreground palette reclaims all but the reserved slots. A background one leaves the marks
    // alone, so it gets matching colours and whatever is still free.
    for (int i = 0; i < 256; ++i) sys.taken[i] = sys.Reserved(i);
  }
  pal.slots.resize(pal.entries.size());
  // Entries are served in order, so earlier ones get the free slots first. With static colours
  // kept, a foreground palette of black and two new unflagged colours gets slots 0, 10 and 11.
  for (std::size_t i = 0; i < pal.entries.size(); ++i)
    pal.slots[i] = static_cast<BYTE>(sys.Map(pal.entries[i]));
  UINT changed = 0;
  // A slot counts when it is in use now and was either free before or held another colour; slots
  // given up don't count.
  for (int i = 0; i < 256; ++i)
    if (sys.taken[i] && (!takenBefore[i] || !SameColor(before[i], sys.entries[i]))) ++changed;
  return changed;
}

}  // namespace

std::span<const PALETTEENTRY> StaticColors() { return kStatic; }

bool PaletteDisplay() {
  const kernel::DisplayModel m = kernel::GetDisplayModel();
  return m.bitsPerPixel == 8 && m.paletteSize > 0;
}

std::vector<PALETTEENTRY> SystemPaletteEntries() {
  std::lock_guard lock(Sys().mutex);
  return {Sys().entries.begin(), Sys().entries.end()};
}

std::array<COLORREF, 256> SystemColors() {
  std::lock_guard lock(Sys().mutex);
  std::array<COLORREF, 256> c{};
  for (int i = 0; i < 256; ++i) c[i] = EntryColor(Sys().entries[i]);
  return c;
}

std::shared_ptr<PaletteObject> DefaultPaletteObject() {
  static const std::shared_ptr<PaletteObject> def = [] {
    auto p = std::make_shared<PaletteObject>();
    p->stock = true;
    p->entries.assign(kStatic.begin(), kStatic.end());
    // RealizePalette skips stock palettes, so the slots are filled in here, where the static
    // colours are known to sit.
    for (int i = 0; i < 20; ++i) p->slots.push_back(static_cast<BYTE>(SlotOfStatic(i)));
    return p;
  }();
  return def;
}

const PaletteObject& DCPalette(const DC& dc) {
  // The reference is good only while the DC keeps this palette selected; the default one lives on
  // in its static pointer.
  return dc.attr.paletteObject ? *dc.attr.paletteObject : *DefaultPaletteObject();
}

COLORREF ResolveRGB(const DC& dc, COLORREF color) {
  // High byte 1 marks a palette index in the low word: 0x01000005 answers entry 5, or entry 0 when
  // the palette has five entries or fewer.
  if ((color >> 24) == 1) {
    const PaletteObject& p = DCPalette(dc);
    const std::size_t i = color & 0xFFFF;
    if (p.entries.empty()) return 0;
    return EntryColor(p.entries[i < p.entries.size() ? i : 0]);
  }
  return color & 0xFFFFFF;
}

DWORD PixelOf(const DC& dc, COLORREF color) {
  if (!dc.surface) return ResolveRGB(dc, color);
  const Surface& s = *dc.surface;
  // Plain RGB colours, with a zero high byte, bypass the logical palette even on an 8-bit surface.
  if (s.Depth() != 8 || (color >> 24) == 0) return s.NearestPixel(ResolveRGB(dc, color));
  const PaletteObject& p = DCPalette(dc);
  if (p.entries.empty()) return s.NearestPixel(color & 0xFFFFFF);
  std::size_t i = color & 0xFFFF;
  if ((color >> 24) == 1) {
    if (i >= p.entries.size()) i = 0;
  } else {
    // Any other nonzero high byte asks for a palette match: the closest logical entry is found
    // first, then that entry's slot is used.
    i = static_cast<std::size_t>(NearestIndex(PaletteColors(p), color & 0xFFFFFF));
  }
  return SlotOfEntry(p, i, s);
}

COLORREF NearestColorOf(const DC& dc, COLORREF color) {
  if (!dc.surface) return ResolveRGB(dc, color);
  return dc.surface->ColorOf(PixelOf(dc, color));
}

DWORD DibColorToPixel(const DC& dc, COLORREF rgb) {
  if (!dc.surface) return rgb & 0xFFFFFF;
  const Surface& s = *dc.surface;
  const PaletteObject& p = DCPalette(dc);
  // DIB colours go through the logical palette just when it has been realised and isn't the stock
  // one; otherwise the surface picks the pixel.
  if (s.Depth() != 8 || p.stock || p.slots.empty()) return s.NearestPixel(rgb);
  const int i = NearestIndex(PaletteColors(p), rgb & 0xFFFFFF);
  return SlotOfEntry(p, static_cast<std::size_t>(i), s);
}

int PaletteObject::GetObjectData(int count, void* buffer) const {
  if (!buffer) return sizeof(WORD);
  if (count < static_cast<int>(sizeof(WORD))) return 0;
  const WORD n = static_cast<WORD>(entries.size());
  std::memcpy(buffer, &n, sizeof n);
  return sizeof(WORD);
}

}  // namespace gdi

using gdi::PaletteObject;

HPALETTE CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0 || lp->palNumEntries > 1024)
    return nullptr;
  auto p = std::make_shared<PaletteObject>();
  // The entries follow the header in the caller's block, which must hold palNumEntries of them.
  const auto* entries = reinterpret_cast<const PALETTEENTRY*>(
      reinterpret_cast<const BYTE*>(lp) + offsetof(LOGPALETTE, palPalEntry));
  p->entries.assign(entries, entries + lp->palNumEntries);
  return static_cast<HPALETTE>(gdi::AddObject(std::move(p)));
}

HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL forceBackground) {
  std::shared_ptr<gdi::DC> dc = gdi::FindDC(hdc);
  auto p = gdi::FindObjectAs<PaletteObject>(pal, OBJ_PAL);
  if (!dc || !p) return nullptr;
  if (dc->meta) return dc->meta->SelectPalette(pal, forceBackground);
  HPALETTE previous = dc->attr.palette;
  dc->attr.palette = pal;
  // The shared pointer keeps the object alive for this DC. No slot is assigned until
  // RealizePalette runs.
  dc->attr.paletteObject = std::move(p);
  dc->paletteBackground = forceBackground != FALSE;
  return previous;
}

UINT RealizePalette(HDC hdc) {
  std::shared_ptr<gdi::DC> dc = gdi::FindDC(hdc);
  if (!dc) return GDI_ERROR;
  if (dc->meta) return dc->meta->Record(META_REALIZEPALETTE, {}) ? 0 : GDI_ERROR;
  if (!gdi::PaletteDisplay() || !dc->attr.paletteObject || dc->attr.paletteObject->stock)
    return 0;
  return gdi::Realize(*dc->attr.paletteObject, dc->paletteBackground);
}

UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* entries) {
  auto p = gdi::FindObjectAs<PaletteObject>(pal, OBJ_PAL);
  if (!p) return 0;
  const UINT size = static_cast<UINT>(p->entries.size());
  if (!entries) return size;
  if (start >= size) return 0;
  // The test above keeps start below size, so the subtraction can't wrap: 20 entries with start 18
  // and count 10 copy 2.
  const UINT n = std::min(count, size - start);
  std::copy_n(p->entries.begin() + start, n, entries);
  return n;
}

UINT SetPaletteEntries(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* entries) {
  auto p = gdi::FindObjectAs<PaletteObject>(pal, OBJ_PAL);
  if (!p || p->stock || !entries) return 0;
  const UINT size = static_cast<UINT>(p->entries.size());
  if (start >= size) return 0;
  const UINT n = std::min(count, size - start);
  // Just the logical colours change here; recorded slots and the system palette stay as they are
  // until the next RealizePalette.
  std::copy_n(entries, n, p->entries.begin() + start);
  return n;
}

void AnimatePalette(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* entries) {
  auto p = gdi::FindObjectAs<PaletteObject>(pal, OBJ_PAL);
  if (!p || p->stock || !entries) return;
  const UINT size = static_cast<UINT>(p->entries.size());
  if (start >= size) return;
  const UINT n = std::min(count, size - start);
  gdi::SystemPalette& sys = gdi::Sys();
  std::lock_guard lock(sys.mutex);
  for (UINT k = 0; k < n; ++k) {
    PALETTEENTRY& e = p->entries[start + k];
    if (!(e.peFlags & PC_RESERVED)) continue;
    e = entries[k];
    // The new flags come from the caller, so the mark is put back to let the entry be animated
    // again.
    e.peFlags |= PC_RESERVED;
    if (start + k < p->slots.size() && gdi::PaletteDisplay()) {
      const BYTE slot = p->slots[start + k];
      // Take may have answered a shared slot when the palette was full. Without this test,
      // animation would recolour a slot that belongs to others.
      if (sys.entries[slot].peFlags & PC_RESERVED) {
        sys.entries[slot] = e;
      }
    }
  }
}

BOOL ResizePalette(HPALETTE pal, UINT entries) {
  auto p = gdi::FindObjectAs<PaletteObject>(pal, OBJ_PAL);
  if (!p || p->stock || entries == 0 || entries > 1024) return FALSE;
  p->entries.resize(entries);
  // Old slots no longer match the entry list; colours use the nearest pixel until the palette is
  // realised again.
  p->slots.clear();
  return TRUE;
}

UINT GetNearestPaletteIndex(HPALETTE pal, COLORREF color) {
  auto p = gdi::FindObjectAs<PaletteObject>(pal, OBJ_PAL);
  if (!p || p->entries.empty()) return CLR_INVALID;
  return static_cast<UINT>(gdi::NearestIndex(gdi::PaletteColors(*p), color & 0xFFFFFF));
}

COLORREF GetNearestColor(HDC hdc, COLORREF color) {
  std::shared_ptr<gdi::DC> dc = gdi::FindDC(hdc);
  if (!dc) return CLR_INVALID;
  return gdi::NearestColorOf(*dc, color);
}

UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* entries) {
  if (!gdi::FindDC(hdc) || !gdi::PaletteDisplay()) return 0;
  if (!entries) return 256;
  if (start >= 256) return 0;
  const UINT n = std::min(count, 256 - start);
  const auto all = gdi::SystemPaletteEntries();
  std::copy_n(all.begin() + start, n, entries);
  return n;
}

UINT SetSystemPaletteUse(HDC hdc, UINT use) {
  if (!gdi::FindDC(hdc) || (use != SYSPAL_STATIC && use != SYSPAL_NOSTATIC)) return 0;
  gdi::SystemPalette& sys = gdi::Sys();
  std::lock_guard lock(sys.mutex);
  const UINT previous = sys.use;
  sys.use = use;
  // Must follow the change of use, which Reserved reads. It also drops the colours of realised
  // palettes, so programs have to realise again.
  sys.Reset();
  return previous;
}

UINT GetSystemPaletteUse(HDC hdc) {
  if (!gdi::FindDC(hdc)) return 0;
  std::lock_guard lock(gdi::Sys().mutex);
  return gdi::Sys().use;
}

int UpdateColors(HDC hdc) { return gdi::FindDC(hdc) ? TRUE : FALSE; }
