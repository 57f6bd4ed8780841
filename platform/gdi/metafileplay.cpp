// Playing metafiles: every record's parameters are checked against its
// size before they are used, and objects are looked up in the table by
// checked indexes.
#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/gdi/fontface_impl.h"
#include "platform/gdi/dibformat.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/metafile_impl.h"
#include "platform/gdi/text.h"
#include "platform/kernel/gmem.h"

namespace {

using gdi::meta::DibLayout;

// A record's parameter words.
class Params {
 public:
  // Wraps the bytes that follow a record's header. None of the readers below check a bound, so a
  // caller must ask Has() for the highest word it will read before it calls U, S, D or From.
  explicit Params(std::span<const BYTE> bytes) : bytes_(bytes) {}
  std::size_t Words() const { return bytes_.size() / 2; }
  bool Has(std::size_t words) const { return Words() >= words; }
  WORD U(std::size_t i) const { return gdi::meta::ReadWord(bytes_, i * 2); }
  // Sign-extends through SHORT, so a stored 0xFFFF reads as -1. Coordinates and extents need this;
  // counts and table indexes use U unless a negative value has to be rejected.
  int S(std::size_t i) const { return static_cast<SHORT>(U(i)); }
  // Takes two words starting at word i, low word first, so D(3) needs Has(5).
  DWORD D(std::size_t i) const { return gdi::meta::ReadDword(bytes_, i * 2); }
  std::span<const BYTE> From(std::size_t word) const {
    return word * 2 <= bytes_.size() ? bytes_.subspan(word * 2) : std::span<const BYTE>{};
  }

 private:
  std::span<const BYTE> bytes_;
};

// A record's packed DIB, copied to aligned memory for the DIB calls.
struct Dib {
  // DWORD elements give the header the alignment BITMAPINFO needs; inside a record the DIB is only
  // sure of word alignment. Info() and Bits() point into this storage, so they are good only while
  // the Dib lives.
  std::vector<DWORD> storage;
  DibLayout layout;
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(storage.data()); }
  const void* Bits() const {
    return reinterpret_cast<const BYTE*>(storage.data()) + layout.infoBytes;
  }
};

// scans is the number of rows the block must hold. The default of -1 asks for the whole bitmap,
// while DibToDevice passes the size of its band.
std::optional<Dib> DibFrom(std::span<const BYTE> bytes, UINT usage, long scans = -1) {
  auto layout = gdi::meta::CheckPackedDib(bytes, usage, scans);
  if (!layout) return std::nullopt;
  Dib dib;
  dib.layout = *layout;
  const std::size_t n = layout->infoBytes + layout->bitsBytes;
  // Rounds up to whole DWORDs and adds one spare: 50 bytes take 13 + 1 DWORDs. The copy below
  // moves exactly n bytes, which the layout check has already found in the block.
  dib.storage.resize((n + 3) / 4 + 1, 0);
  std::memcpy(dib.storage.data(), bytes.data(), n);
  return dib;
}

// Points are stored x first, unlike the call arguments in most records, which run backwards. The
// caller must have checked that first + 2 * count words are there.
std::vector<POINT> PointsFrom(const Params& p, std::size_t first, std::size_t count) {
  std::vector<POINT> points(count);
  for (std::size_t i = 0; i < count; ++i)
    points[i] = POINT{p.S(first + 2 * i), p.S(first + 2 * i + 1)};
  return points;
}

// Deletes an object that the metafile made; one still selected into the DC
// is replaced there by the stock object of its kind first.
void DeleteEvenIfSelected(HDC hdc, HGDIOBJ object) {
  // DeleteObject refuses an object that a DC still holds. Only then is a stock object selected in
  // its place, which drops the DC's reference and lets the second attempt below succeed.
  if (DeleteObject(object)) return;
  switch (GetObjectType(object)) {
    case OBJ_PEN: SelectObject(hdc, GetStockObject(BLACK_PEN)); break;
    case OBJ_BRUSH: SelectObject(hdc, GetStockObject(WHITE_BRUSH)); break;
    case OBJ_FONT: SelectObject(hdc, GetStockObject(SYSTEM_FONT)); break;
    case OBJ_PAL:
      SelectPalette(hdc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
      break;
    default: break;
  }
  DeleteObject(object);
}

// Limits on what one record may make the player allocate.
constexpr std::size_t kMaxRegionRects = 1 << 16;

// Plays one record. A Player lives for a single record, so whatever carries over to the next one
// is in the DC and in the handle table, both of which belong to the caller.
class Player {
 public:
  Player(HDC hdc, HGDIOBJ* table, UINT objects) : hdc_(hdc), table_(table), objects_(objects) {}

  // Records hold the arguments of the call in reverse, so the last argument is at word 0 and x
  // sits above y. Each case tests Has() first and relies on && to stop before a short record is
  // read. FALSE means the record was too short, unknown, or refused by the call.
  BOOL Play(WORD function, const Params& p) {
    switch (function) {
      case META_SETBKCOLOR: return p.Has(2) && SetBkColor(hdc_, p.D(0)) != CLR_INVALID;
      case META_SETTEXTCOLOR: return p.Has(2) && SetTextColor(hdc_, p.D(0)) != CLR_INVALID;
      case META_SETBKMODE: return p.Has(1) && SetBkMode(hdc_, p.S(0)) != 0;
      case META_SETMAPMODE: return p.Has(1) && SetMapMode(hdc_, p.S(0)) != 0;
      case META_SETROP2: return p.Has(1) && SetROP2(hdc_, p.S(0)) != 0;
      case META_SETPOLYFILLMODE: return p.Has(1) && SetPolyFillMode(hdc_, p.S(0)) != 0;
      case META_SETSTRETCHBLTMODE: return p.Has(1) && SetStretchBltMode(hdc_, p.S(0)) != 0;
      case META_SETTEXTALIGN: return p.Has(1) && SetTextAlign(hdc_, p.U(0)) != GDI_ERROR;
      case META_SETTEXTCHAREXTRA:
        return p.Has(1) && SetTextCharacterExtra(hdc_, p.S(0)) != INT_MIN;
      case META_SETTEXTJUSTIFICATION:
        return p.Has(2) && SetTextJustification(hdc_, p.S(1), p.S(0));
      case META_SETRELABS:
      case META_SETMAPPERFLAGS:
      case META_ESCAPE: return TRUE;  // nothing this platform keeps
      case META_SETWINDOWORG: return p.Has(2) && SetWindowOrgEx(hdc_, p.S(1), p.S(0), nullptr);
      case META_SETWINDOWEXT: return p.Has(2) && SetWindowExtEx(hdc_, p.S(1), p.S(0), nullptr);
      case META_SETVIEWPORTORG:
        return p.Has(2) && SetViewportOrgEx(hdc_, p.S(1), p.S(0), nullptr);
      case META_SETVIEWPORTEXT:
        return p.Has(2) && SetViewportExtEx(hdc_, p.S(1), p.S(0), nullptr);
      case META_OFFSETWINDOWORG:
        // The result of the offset call is not looked at; the record counts as played once both
        // words are present.
        if (!p.Has(2)) return FALSE;
        OffsetWindowOrg(hdc_, p.S(1), p.S(0));
        return TRUE;
      case META_OFFSETVIEWPORTORG:
        if (!p.Has(2)) return FALSE;
        OffsetViewportOrg(hdc_, p.S(1), p.S(0));
        return TRUE;
      case META_SCALEWINDOWEXT:
      case META_SCALEVIEWPORTEXT: return ScaleExtent(function, p);
      case META_SAVEDC: return SaveDC(hdc_) != 0;
      case META_RESTOREDC: return p.Has(1) && RestoreDC(hdc_, p.S(0));
      case META_MOVETO: return p.Has(2) && MoveToEx(hdc_, p.S(1), p.S(0), nullptr);
      case META_LINETO: return p.Has(2) && LineTo(hdc_, p.S(1), p.S(0));
      // Words 0 to 3 are bottom, right, top and left, so the indexes run down from 3 to give left,
      // top, right, bottom.
      case META_RECTANGLE: return p.Has(4) && Rectangle(hdc_, p.S(3), p.S(2), p.S(1), p.S(0));
      case META_ELLIPSE: return p.Has(4) && Ellipse(hdc_, p.S(3), p.S(2), p.S(1), p.S(0));
      case META_ROUNDRECT:
        return p.Has(6) && RoundRect(hdc_, p.S(5), p.S(4), p.S(3), p.S(2), p.S(1), p.S(0));
      case META_PATBLT:
        // The raster code fills words 0 and 1, followed by height, width, y and x in words 2 to 5.
        return p.Has(6) && PatBlt(hdc_, p.S(5), p.S(4), p.S(3), p.S(2), p.D(0));
      case META_SETPIXEL: return p.Has(4) && SetPixel(hdc_, p.S(3), p.S(2), p.D(0)) != CLR_INVALID;
      case META_INTERSECTCLIPRECT:
        return p.Has(4) && IntersectClipRect(hdc_, p.S(3), p.S(2), p.S(1), p.S(0)) != ERROR;
      case META_EXCLUDECLIPRECT:
        return p.Has(4) && ExcludeClipRect(hdc_, p.S(3), p.S(2), p.S(1), p.S(0)) != ERROR;
      case META_OFFSETCLIPRGN: return p.Has(2) && OffsetClipRgn(hdc_, p.S(1), p.S(0)) != ERROR;
      case META_POLYLINE:
      case META_POLYGON: return Poly(function, p);
      case META_POLYPOLYGON: return PolyPoly(p);
      case META_TEXTOUT: return PlayTextOut(p);
      case META_EXTTEXTOUT: return PlayExtTextOut(p);
      case META_FILLREGION:
      case META_FRAMEREGION:
      case META_INVERTREGION:
      case META_PAINTREGION:
      case META_SELECTCLIPREGION: return RegionOp(function, p);
      case META_SELECTOBJECT: return SelectFromTable(p);
      case META_SELECTPALETTE: {
        HGDIOBJ pal = p.Has(1) ? At(p.U(0)) : nullptr;
        return pal && SelectPalette(hdc_, static_cast<HPALETTE>(pal), FALSE) != nullptr;
      }
      case META_REALIZEPALETTE: return RealizePalette(hdc_) != GDI_ERROR;
      case META_SETPALENTRIES:
      case META_ANIMATEPALETTE: return PaletteEntries(function, p);
      case META_RESIZEPALETTE: {
        // Palette records other than create and select name no table index; they act on whatever
        // palette the DC has selected at that moment.
        HPALETTE pal = CurrentPalette();
        return p.Has(1) && pal && ResizePalette(pal, p.U(0));
      }
      case META_DIBBITBLT:
      case META_DIBSTRETCHBLT: return DibBlt(function, p);
      case META_STRETCHDIB: return StretchDib(p);
      case META_SETDIBTODEV: return DibToDevice(p);
      case META_DELETEOBJECT: return DeleteFromTable(p);
      case META_CREATEPENINDIRECT: return CreatePen(p);
      case META_CREATEBRUSHINDIRECT: return CreateBrush(p);
      case META_DIBCREATEPATTERNBRUSH: return CreatePatternBrush(p);
      case META_CREATEFONTINDIRECT: return CreateFontFrom(p);
      case META_CREATEPALETTE: return CreatePaletteFrom(p);
      case META_CREATEREGION: return CreateRegionFrom(p);
      default: return FALSE;  // arcs, flood fills, device-dependent bitmaps
    }
  }

 private:
  // Null means either an index past the table or an empty entry. RegionOp has to tell the two
  // apart and compares the index itself.
  HGDIOBJ At(WORD index) const { return index < objects_ ? table_[index] : nullptr; }

  // A new object goes into the first free entry of the table.
  BOOL Keep(HGDIOBJ object) {
    // Takes ownership of the object. Create records carry no index, so the position is implied by
    // order: with entries 0 and 1 in use and 0 then deleted, the next object must land in 0 for
    // later records to find it. When the table is full the object is deleted here, since nothing
    // else would hold its handle.
    if (!object) return FALSE;
    for (UINT i = 0; i < objects_; ++i) {
      if (table_[i]) continue;
      table_[i] = object;
      return TRUE;
    }
    DeleteObject(object);
    return FALSE;
  }

  HPALETTE CurrentPalette() const {
    std::shared_ptr<gdi::DC> dc = gdi::FindDC(hdc_);
    return dc ? dc->attr.palette : nullptr;
  }

  BOOL ScaleExtent(WORD function, const Params& p) {
    // The words are y divisor, y multiplier, x divisor, x multiplier. Both divisors are tested
    // before the divisions below.
    if (!p.Has(4) || p.S(0) == 0 || p.S(2) == 0) return FALSE;
    const bool window = function == META_SCALEWINDOWEXT;
    const DWORD ext = window ? GetWindowExt(hdc_) : GetViewportExt(hdc_);
    // Multiplies before dividing to keep the precision: an extent of 100 scaled by 3/2 gives 150,
    // where dividing first would give 100. Both factors are 16-bit, so the product is at most 2^30
    // and fits even a 32-bit long.
    const long x = static_cast<SHORT>(LOWORD(ext)) * static_cast<long>(p.S(3)) / p.S(2);
    const long y = static_cast<SHORT>(HIWORD(ext)) * static_cast<long>(p.S(1)) / p.S(0);
    // Extents are read back as 16-bit halves of a DWORD, so the result is held to that range:
    // 30000 scaled by 4/1 becomes 32767 and not a wrapped value.
    const int cx = static_cast<int>(std::clamp(x, -32768L, 32767L));
    const int cy = static_cast<int>(std::clamp(y, -32768L, 32767L));
    return window ? SetWindowExtEx(hdc_, cx, cy, nullptr) : SetViewportExtEx(hdc_, cx, cy, nullptr);
  }

  BOOL Poly(WORD function, const Params& p) {
    // The count is read as signed so that a negative one is turned away before the conversion to
    // size_t would make it huge.
    if (!p.Has(1) || p.S(0) < 0) return FALSE;
    const std::size_t n = static_cast<std::size_t>(p.S(0));
    // Three points need 7 words: the count and three x, y pairs.
    if (!p.Has(1 + 2 * n)) return FALSE;
    const auto points = PointsFrom(p, 1, n);
    const int count = static_cast<int>(n);
    return function == META_POLYLINE ? Polyline(hdc_, points.data(), count)
                                     : Polygon(hdc_, points.data(), count);
  }

  BOOL PolyPoly(const Params& p) {
    if (!p.Has(1)) return FALSE;
    const std::size_t polygons = p.U(0);
    // The count words must be present before they are read, and the points can only be checked
    // once the counts are summed. Two polygons of 3 and 4 points have counts in words 1 and 2,
    // points from word 3, and need 17 words in all.
    if (polygons == 0 || !p.Has(1 + polygons)) return FALSE;
    std::vector<int> counts(polygons);
    std::size_t total = 0;
    for (std::size_t i = 0; i < polygons; ++i) total += counts[i] = p.U(1 + i);
    if (!p.Has(1 + polygons + 2 * total)) return FALSE;
    const auto points = PointsFrom(p, 1 + polygons, total);
    return PolyPolygon(hdc_, points.data(), counts.data(), static_cast<int>(polygons));
  }

  // Copies count bytes without a bound check or a terminator; callers check the words first and
  // pass the length along. With an odd count the last word's second byte is padding and is left
  // behind.
  static std::vector<char> StringAt(const Params& p, std::size_t word, std::size_t count) {
    auto bytes = p.From(word);
    return std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
  }

  BOOL PlayTextOut(const Params& p) {
    if (!p.Has(1) || p.S(0) < 0) return FALSE;
    const std::size_t count = static_cast<std::size_t>(p.S(0));
    // The string is padded to whole words and y and x come after it. Five characters take 3 words,
    // which puts y in word 4 and x in word 5, so the record needs 6.
    const std::size_t textWords = (count + 1) / 2;
    if (!p.Has(1 + textWords + 2)) return FALSE;
    const auto text = StringAt(p, 1, count);
    return TextOut(hdc_, p.S(2 + textWords), p.S(1 + textWords), text.data(),
                   static_cast<int>(count));
  }

  // The fixed words are y, x, count and options; an optional rectangle, the padded string and an
  // optional array of advances follow.
  BOOL PlayExtTextOut(const Params& p) {
    if (!p.Has(4) || p.S(2) < 0) return FALSE;
    const std::size_t count = static_cast<std::size_t>(p.S(2));
    const UINT options = p.U(3);
    std::size_t at = 4;
    RECT rect{};
    // The options decide whether a rectangle is stored at all. Without either flag the text starts
    // at word 4, with one at word 8, so reading the flags wrongly would shift everything after
    // them.
    const bool hasRect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
    if (hasRect) {
      if (!p.Has(8)) return FALSE;
      rect = RECT{p.S(4), p.S(5), p.S(6), p.S(7)};
      at = 8;
    }
    const std::size_t textWords = (count + 1) / 2;
    if (!p.Has(at + textWords)) return FALSE;
    const auto text = StringAt(p, at, count);
    std::vector<int> dx;
    // Advances are optional, and the record's length alone tells whether they are there. Five
    // characters without a rectangle put the text in words 4 to 6 and the advances in 7 to 11, so
    // 12 words are needed. A shorter record still plays, with a null array.
    if (count > 0 && p.Has(at + textWords + count)) {
      dx.resize(count);
      for (std::size_t i = 0; i < count; ++i) dx[i] = p.S(at + textWords + i);
    }
    return ExtTextOut(hdc_, p.S(1), p.S(0), options, hasRect ? &rect : nullptr, text.data(),
                      static_cast<UINT>(count), dx.empty() ? nullptr : dx.data());
  }

  BOOL RegionOp(WORD function, const Params& p) {
    if (!p.Has(1)) return FALSE;
    HGDIOBJ region = At(p.U(0));
    if (function == META_SELECTCLIPREGION) {
      // An index past the table (0xFFFF as recorded) is no region: no clip.
      if (p.U(0) >= objects_) return SelectClipRgn(hdc_, nullptr) != ERROR;
      // An index inside the table whose entry is empty is a failure, and the DC's clip region
      // stays as it was.
      return region && SelectClipRgn(hdc_, static_cast<HRGN>(region)) != ERROR;
    }
    if (!region) return FALSE;
    HRGN rgn = static_cast<HRGN>(region);
    switch (function) {
      case META_FILLREGION: {
        HGDIOBJ brush = p.Has(2) ? At(p.U(1)) : nullptr;
        return brush && FillRgn(hdc_, rgn, static_cast<HBRUSH>(brush));
      }
      case META_FRAMEREGION: {
        HGDIOBJ brush = p.Has(4) ? At(p.U(1)) : nullptr;
        // Height is in word 2 and width in word 3, while the call takes width first.
        return brush && FrameRgn(hdc_, rgn, static_cast<HBRUSH>(brush), p.S(3), p.S(2));
      }
      case META_INVERTREGION: return InvertRgn(hdc_, rgn);
      default: return PaintRgn(hdc_, rgn);
    }
  }

  BOOL SelectFromTable(const Params& p) {
    HGDIOBJ object = p.Has(1) ? At(p.U(0)) : nullptr;
    if (!object) return FALSE;
    // A palette is selected through its own call even when it arrives in a plain select record.
    if (GetObjectType(object) == OBJ_PAL)
      return SelectPalette(hdc_, static_cast<HPALETTE>(object), FALSE) != nullptr;
    return SelectObject(hdc_, object) != nullptr;
  }

  BOOL DeleteFromTable(const Params& p) {
    if (!p.Has(1) || p.U(0) >= objects_) return FALSE;
    HGDIOBJ& slot = table_[p.U(0)];
    if (!slot) return FALSE;
    DeleteEvenIfSelected(hdc_, slot);
    // Clearing the entry lets Keep reuse it and stops the sweep at the end of WithTable from
    // deleting the same handle again.
    slot = nullptr;
    return TRUE;
  }

  BOOL PaletteEntries(WORD function, const Params& p) {
    if (!p.Has(2)) return FALSE;
    const UINT start = p.U(0);
    const std::size_t count = p.U(1);
    // Each entry takes four bytes, or two words, after the start index and the count: 16 entries
    // need 34 words.
    if (!p.Has(2 + 2 * count)) return FALSE;
    HPALETTE pal = CurrentPalette();
    if (!pal) return FALSE;
    std::vector<PALETTEENTRY> entries(count);
    auto bytes = p.From(2);
    for (std::size_t i = 0; i < count; ++i)
      entries[i] = PALETTEENTRY{bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
    if (function == META_ANIMATEPALETTE) {
      AnimatePalette(pal, start, static_cast<UINT>(count), entries.data());
      return TRUE;
    }
    return SetPaletteEntries(pal, start, static_cast<UINT>(count), entries.data()) != 0;
  }

  // DIBBITBLT and DIBSTRETCHBLT: with a bitmap they stretch it in; the form
  // without one (its size is the function's high byte plus 3 words) has
  // only a raster code without source, played as a pattern blit.
  BOOL DibBlt(WORD function, const Params& p) {
    const bool stretch = function == META_DIBSTRETCHBLT;
    // The function number's high byte is the parameter count of the form without a bitmap: 0x0940
    // gives 9 words and 0x0B41 gives 11. A record of any other length is taken to carry a DIB.
    const std::size_t noBitmapWords = function >> 8;
    if (p.Words() == noBitmapWords) {
      // rop, reserved, [srcH, srcW,] ySrc, xSrc, h, w, yDst, xDst
      const std::size_t d = stretch ? 7 : 5;
      // The destination takes the last four words, height first. For the plain blit d is 5, so x
      // is word 8, y is 7, width is 6 and height is 5.
      return PatBlt(hdc_, p.S(d + 3), p.S(d + 2), p.S(d + 1), p.S(d), p.D(0));
    }
    // Words before the DIB when one is present. The reserved word of the other form is absent
    // here, so the destination fields sit one word lower.
    const std::size_t fixed = stretch ? 10 : 8;
    if (!p.Has(fixed)) return FALSE;
    auto dib = DibFrom(p.From(fixed), DIB_RGB_COLORS);
    if (!dib) return FALSE;
    if (stretch) {
      StretchDIBits(hdc_, p.S(9), p.S(8), p.S(7), p.S(6), p.S(5), p.S(4), p.S(3), p.S(2),
                    dib->Bits(), dib->Info(), DIB_RGB_COLORS, p.D(0));
    } else {
      // The record has only one size, so words 5 and 4 are passed for both destination and source,
      // which gives a copy at one to one.
      StretchDIBits(hdc_, p.S(7), p.S(6), p.S(5), p.S(4), p.S(3), p.S(2), p.S(5), p.S(4),
                    dib->Bits(), dib->Info(), DIB_RGB_COLORS, p.D(0));
    }
    // The count of rows from StretchDIBits is not passed on: a record whose DIB passed the check
    // counts as played.
    return TRUE;
  }

  BOOL StretchDib(const Params& p) {
    if (!p.Has(11)) return FALSE;
    // The colour usage follows the raster code and is needed before the DIB can be measured,
    // because it affects the size of the colour table.
    const UINT usage = p.U(2);
    auto dib = DibFrom(p.From(11), usage);
    if (!dib) return FALSE;
    StretchDIBits(hdc_, p.S(10), p.S(9), p.S(8), p.S(7), p.S(6), p.S(5), p.S(4), p.S(3),
                  dib->Bits(), dib->Info(), usage, p.D(0));
    return TRUE;
  }

  BOOL DibToDevice(const Params& p) {
    if (!p.Has(9)) return FALSE;
    const UINT usage = p.U(0);
    const UINT scans = p.U(1);
    // Only the rows of this band are in the record, so the check and the copy use scans and not
    // the bitmap's full height.
    auto dib = DibFrom(p.From(9), usage, static_cast<long>(scans));
    if (!dib) return FALSE;
    SetDIBitsToDevice(hdc_, p.S(8), p.S(7), p.S(6), p.S(5), p.S(4), p.S(3), p.U(2), scans,
                      dib->Bits(), dib->Info(), usage);
    return TRUE;
  }

  // The words are style, width as an x, y pair, and a two-word colour. The created pen goes to
  // Keep, which also turns a failed creation into FALSE.
  BOOL CreatePen(const Params& p) {
    if (!p.Has(5)) return FALSE;
    LOGPEN lp;
    lp.lopnStyle = p.U(0);
    lp.lopnWidth = POINT{p.S(1), p.S(2)};
    lp.lopnColor = p.D(3);
    return Keep(CreatePenIndirect(&lp));
  }

  BOOL CreateBrush(const Params& p) {
    if (!p.Has(4)) return FALSE;
    LOGBRUSH lb;
    lb.lbStyle = p.U(0);
    lb.lbColor = p.D(1);
    // With a pattern style CreateBrushIndirect would take this number for a handle. The test below
    // rules that out by reducing every style but solid, null and hatched to solid.
    lb.lbHatch = p.U(3);
    // Pattern brushes come in their own record; here they can only be solid.
    if (lb.lbStyle != BS_SOLID && lb.lbStyle != BS_NULL && lb.lbStyle != BS_HATCHED)
      lb.lbStyle = BS_SOLID;
    return Keep(CreateBrushIndirect(&lb));
  }

  BOOL CreatePatternBrush(const Params& p) {
    if (!p.Has(2)) return FALSE;
    const UINT style = p.U(0);
    const UINT usage = p.U(1);
    auto dib = DibFrom(p.From(2), usage);
    if (!dib) return FALSE;
    const BITMAPINFOHEADER& h = dib->Info()->bmiHeader;
    // The short path is only for an uncompressed one-bit DIB with the plain 40-byte header.
    // Anything else goes through a global memory block, the form in which CreateDIBPatternBrush
    // takes a packed DIB.
    if (style == BS_PATTERN && h.biSize == sizeof(BITMAPINFOHEADER) && h.biBitCount == 1 &&
        h.biCompression == BI_RGB) {
      // A monochrome pattern takes its colours from the DC it paints in.
      return Keep(MonoPatternBrush(*dib));
    }
    const std::size_t n = dib->layout.infoBytes + dib->layout.bitsBytes;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(n));
    if (!block) return FALSE;
    if (void* q = GlobalLock(block)) {
      std::memcpy(q, dib->storage.data(), n);
      GlobalUnlock(block);
    }
    HBRUSH brush = CreateDIBPatternBrush(block, usage);
    // The block belongs to this method and is freed whether or not a brush came back.
    GlobalFree(block);
    return Keep(brush);
  }

  // Rebuilds the DIB as a monochrome bitmap and makes the brush from that. The DIB's own colour
  // table is left out on purpose of the result: only the bits are used.
  static HBRUSH MonoPatternBrush(const Dib& dib) {
    const int w = dib.layout.width;
    const int h = dib.layout.height;
    const auto dibStride = static_cast<std::size_t>(gdi::DibRowBytes(w, 1));
    // Bitmap rows are padded to 16 bits and DIB rows to 32, so a pattern 8 pixels wide has rows of
    // 2 bytes here and 4 in the DIB.
    const std::size_t stride = static_cast<std::size_t>((w + 15) / 16) * 2;
    const BYTE* bits = static_cast<const BYTE*>(dib.Bits());
    std::vector<BYTE> rows(stride * static_cast<std::size_t>(h));
    // DIB rows run bottom up and bitmap rows top down. With a height of 8, row 0 is copied from
    // DIB row 7, and just the first stride bytes of each row are taken.
    for (int y = 0; y < h; ++y)
      std::memcpy(rows.data() + static_cast<std::size_t>(y) * stride,
                  bits + static_cast<std::size_t>(h - 1 - y) * dibStride, stride);
    HBITMAP bm = CreateBitmap(w, h, 1, 1, rows.data());
    if (!bm) return nullptr;
    // The :: is needed because the member of the same name hides the global function. That
    // function copies the pixels into the brush, so the bitmap can be deleted right after.
    HBRUSH brush = ::CreatePatternBrush(bm);
    DeleteObject(bm);
    return brush;
  }

  BOOL CreateFontFrom(const Params& p) {
    // Five words of metrics and eight single-byte fields make up the 9 words; the face name after
    // them may be cut short or missing.
    if (!p.Has(9)) return FALSE;
    LOGFONT lf;
    lf.lfHeight = p.S(0);
    lf.lfWidth = p.S(1);
    lf.lfEscapement = p.S(2);
    lf.lfOrientation = p.S(3);
    lf.lfWeight = p.S(4);
    auto bytes = p.From(5);
    lf.lfItalic = bytes[0];
    lf.lfUnderline = bytes[1];
    lf.lfStrikeOut = bytes[2];
    lf.lfCharSet = bytes[3];
    lf.lfOutPrecision = bytes[4];
    lf.lfClipPrecision = bytes[5];
    lf.lfQuality = bytes[6];
    lf.lfPitchAndFamily = bytes[7];
    const auto face = bytes.subspan(8);
    // Takes what the record has, up to one less than the field's size, so there is room for the
    // terminator. An empty remainder gives an empty name.
    const std::size_t n = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
    std::memcpy(lf.lfFaceName, face.data(), n);
    lf.lfFaceName[n] = '\0';
    return Keep(CreateFontIndirect(&lf));
  }

  BOOL CreatePaletteFrom(const Params& p) {
    if (!p.Has(2)) return FALSE;
    const std::size_t count = p.U(1);
    // Word 0, the version, is not read; 0x300 is written in its place. An empty palette is
    // refused.
    if (count == 0 || !p.Has(2 + 2 * count)) return FALSE;
    std::vector<BYTE> block(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = static_cast<WORD>(count);
    // The record stores entries in the same four-byte form as memory, so they are copied whole.
    // LOGPALETTE already contains one entry, which leaves the block one larger than needed.
    std::memcpy(lp->palPalEntry, p.From(2).data(), count * sizeof(PALETTEENTRY));
    return Keep(::CreatePalette(lp));
  }

  // The region object: a header of 11 words (chain, type, object count,
  // size, scan count, largest scan, bounds), then per scan the number of
  // x values, top, bottom, left and right pairs, and the number again.
  BOOL CreateRegionFrom(const Params& p) {
    if (!p.Has(11)) return FALSE;
    const std::size_t scans = p.U(5);
    std::vector<RECT> rects;
    std::size_t at = 11;
    for (std::size_t s = 0; s < scans; ++s) {
      if (!p.Has(at + 3)) return FALSE;
      // x values come in left and right pairs, so an odd number is malformed. The rectangle limit
      // is tested before any are added, which bounds memory even when the scan count is large.
      const std::size_t xs = p.U(at);
      if ((xs & 1) || !p.Has(at + 3 + xs + 1) || rects.size() + xs / 2 > kMaxRegionRects)
        return FALSE;
      const int top = p.S(at + 1);
      const int bottom = p.S(at + 2);
      for (std::size_t i = 0; i < xs; i += 2)
        rects.push_back(RECT{p.S(at + 3 + i), top, p.S(at + 4 + i), bottom});
      // Steps over the three leading words, the x values and the repeated number, which is not
      // compared with the first. A scan at word 11 with 4 values ends at word 18, so the next
      // starts at 19.
      at += 3 + xs + 1;
    }
    // Starts from an empty region and adds the rectangles one at a time. A record without scans
    // therefore still yields a region and takes up its table entry.
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    if (!rgn) return FALSE;
    for (const RECT& r : rects) {
      // Empty or inverted rectangles cover no area and are passed over without failing the record.
      if (r.left >= r.right || r.top >= r.bottom) continue;
      HRGN piece = CreateRectRgnIndirect(&r);
      if (!piece) continue;
      CombineRgn(rgn, rgn, piece, RGN_OR);
      DeleteObject(piece);
    }
    return Keep(rgn);
  }

  HDC hdc_;
  // Borrowed from the caller and written by Keep and DeleteFromTable; null when the caller has no
  // table, in which case objects_ must be 0.
  HGDIOBJ* table_;
  UINT objects_;
};

// A metafile's bytes locked for playing, with their checked layout.
class LockedMetaFile {
 public:
  // A metafile handle is a global memory handle under another type. If the size, the lock or the
  // check fails, layout_ stays empty and Valid() reports it. A block that was locked but failed
  // the check is still unlocked by the destructor.
  explicit LockedMetaFile(HMETAFILE hmf) : block_(reinterpret_cast<HGLOBAL>(hmf)) {
    const DWORD size = GlobalSize(block_);
    if (size == 0) return;
    bytes_ = static_cast<BYTE*>(GlobalLock(block_));
    if (!bytes_) return;
    layout_ = gdi::meta::CheckMetaFile(std::span<const BYTE>(bytes_, size));
  }
  ~LockedMetaFile() {
    if (bytes_) GlobalUnlock(block_);
  }
  // A copy would unlock the block a second time.
  LockedMetaFile(const LockedMetaFile&) = delete;
  LockedMetaFile& operator=(const LockedMetaFile&) = delete;

  bool Valid() const { return layout_.has_value(); }
  // Call only when Valid() is true, as the optional is not tested here.
  const gdi::meta::Layout& Layout() const { return *layout_; }
  // Offsets must come from Layout().records. The pointer leads straight into the locked block, so
  // it ends with this object.
  METARECORD* RecordAt(std::size_t offset) const {
    return reinterpret_cast<METARECORD*>(bytes_ + offset);
  }

 private:
  HGLOBAL block_;
  BYTE* bytes_ = nullptr;
  std::optional<gdi::meta::Layout> layout_;
};

// Plays or enumerates with the DC's state saved around it and the table's
// objects deleted after it.
template <class Each>
BOOL WithTable(HDC hdc, HMETAFILE hmf, Each each) {
  if (!gdi::FindDC(hdc)) return FALSE;
  LockedMetaFile mf(hmf);
  if (!mf.Valid()) return FALSE;
  const UINT objects = mf.Layout().objects;
  // At least one entry is allocated so that callbacks get a real pointer even for a metafile that
  // makes no objects; the count passed to them stays 0.
  std::vector<HGDIOBJ> table(std::max<UINT>(objects, 1), nullptr);
  const int saved = SaveDC(hdc);
  BOOL complete = TRUE;
  for (std::size_t offset : mf.Layout().records) {
    // A false result ends the walk early and becomes the FALSE that the caller sees, but the
    // clean-up below still runs.
    if (!each(reinterpret_cast<HANDLETABLE*>(table.data()), mf.RecordAt(offset), objects)) {
      complete = FALSE;
      break;
    }
  }
  // This has to come before the sweep. The restore puts back the DC's former objects and so
  // releases those of the table, which DeleteObject would otherwise refuse.
  if (saved) RestoreDC(hdc, saved);
  for (HGDIOBJ& object : table) {
    if (object) DeleteEvenIfSelected(hdc, object);
    object = nullptr;
  }
  return complete;
}

}  // namespace

BOOL PlayMetaFileRecord(HDC hdc, HANDLETABLE* table, METARECORD* record, UINT objects) {
  if (!record || record->rdSize < gdi::meta::kRecordHeaderWords || (objects > 0 && !table))
    return FALSE;
  // rdSize is not checked against anything here: a record handed in comes
  // from EnumMetaFile, which checked every size before the first callback.
  const std::size_t bytes = (static_cast<std::size_t>(record->rdSize) - 3) * 2;
  const auto* params = reinterpret_cast<const BYTE*>(record) + 6;
  Player player(hdc, table ? table->objectHandle : nullptr, objects);
  return player.Play(record->rdFunction, Params(std::span<const BYTE>(params, bytes)));
}

BOOL PlayMetaFile(HDC hdc, HMETAFILE hmf) {
  // A record that cannot be played is skipped.
  return WithTable(hdc, hmf, [hdc](HANDLETABLE* table, METARECORD* record, UINT objects) {
    // The result is dropped and the lambda returns true, so one bad record does not end the
    // playback.
    PlayMetaFileRecord(hdc, table, record, objects);
    return true;
  });
}

BOOL EnumMetaFile(HDC hdc, HMETAFILE hmf, MFENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  // Nothing is drawn unless the callback passes the record to PlayMetaFileRecord. When it returns
  // 0 the enumeration stops and the result is FALSE.
  return WithTable(hdc, hmf, [&](HANDLETABLE* table, METARECORD* record, UINT objects) {
    return proc(hdc, table, record, static_cast<int>(objects), data) != 0;
  });
}
