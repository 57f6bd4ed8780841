// The drawing layer's internal structures, shared by the files of
// platform/gdi: GDI objects, device contexts, the metafile recorder hook and
// the helpers that text output uses to put glyphs on a DC. Surfaces, regions
// and the surface DCs, which the window system uses too, have their own
// headers.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "platform/gdi/region.h"
#include "platform/gdi/surface.h"
#include "platform/gdi/surfacedc.h"
#include "platform/gdi/wingdi.h"

namespace gdi {

// ---------------------------------------------------------------- objects

// The common part of every GDI object; the handle table keeps shared
// pointers, and a DC that has an object selected (or saved by SaveDC)
// holds another, which is what makes DeleteObject refuse it.
struct GdiObject {
  explicit GdiObject(int objType) : type(objType) {}
  virtual ~GdiObject() = default;
  // GetObject: bytes copied into buffer (count bytes at most; buffer NULL:
  // the size), 0 on failure.
  virtual int GetObjectData(int count, void* buffer) const = 0;

  const int type;  // OBJ_ constant
  bool stock = false;  // stock objects ignore DeleteObject
};

struct PenObject : GdiObject {
  PenObject() : GdiObject(OBJ_PEN) {}
  int GetObjectData(int count, void* buffer) const override;
  LOGPEN log;
};

// A brush's pattern: width x height pixels (8x8 for pattern brushes; a DIB
// pattern keeps its size). A monochrome pattern takes its colours from the
// DC it is used in (0 the text colour, 1 the background colour); a pattern
// of palette indexes (DIB_PAL_COLORS) resolves them through the DC's palette.
struct BrushPattern {
  int width = 0;
  int height = 0;
  bool monochrome = false;
  bool paletteIndexes = false;
  std::vector<COLORREF> colors;  // per pixel: RGB, or 0/1, or palette index
};

struct BrushObject : GdiObject {
  BrushObject() : GdiObject(OBJ_BRUSH) {}
  int GetObjectData(int count, void* buffer) const override;
  LOGBRUSH log;
  std::shared_ptr<const BrushPattern> pattern;  // BS_PATTERN and BS_DIBPATTERN
};

struct BitmapObject : GdiObject {
  BitmapObject() : GdiObject(OBJ_BITMAP) {}
  int GetObjectData(int count, void* buffer) const override;
  std::unique_ptr<Surface> surface;
  HDC selectedInto = nullptr;  // a bitmap is in one memory DC at most
};

struct RegionObject : GdiObject {
  RegionObject() : GdiObject(OBJ_REGION) {}
  int GetObjectData(int count, void* buffer) const override;
  Region region;
};

struct PaletteObject : GdiObject {
  PaletteObject() : GdiObject(OBJ_PAL) {}
  int GetObjectData(int count, void* buffer) const override;
  std::vector<PALETTEENTRY> entries;
  // After RealizePalette on a palette display: the system palette slot of
  // each entry (empty when not realized).
  std::vector<BYTE> slots;
};

// A new handle for the object, NULL when the table is full.
HGDIOBJ AddObject(std::shared_ptr<GdiObject> object);
// The object of a handle, nullptr for a bad or deleted handle.
std::shared_ptr<GdiObject> FindObject(HGDIOBJ h);
template <class T>
std::shared_ptr<T> FindObjectAs(HGDIOBJ h, int objType) {
  auto p = FindObject(h);
  if (!p || p->type != objType) return nullptr;
  return std::static_pointer_cast<T>(p);
}

// The stock fonts (OEM_FIXED_FONT .. SYSTEM_FIXED_FONT) are made by the
// font module (font.cpp); NULL when it has none for the index.
HFONT StockFont(int index);

// ---------------------------------------------------------------- mapping

struct Mapping {
  int mode = MM_TEXT;
  POINT windowOrg;
  POINT viewportOrg;
  SIZE windowExt{1, 1};
  SIZE viewportExt{1, 1};

  POINT ToDevice(POINT logical) const;
  POINT ToLogical(POINT device) const;
  // Lengths (a pen width, a font height) along x and y, sign kept.
  int WidthToDevice(int logical) const;
  int HeightToDevice(int logical) const;
  int WidthToLogical(int device) const;
  int HeightToLogical(int device) const;
};

// ---------------------------------------------------------------- device contexts

// Record parameter words: a signed value as its low 16 bits, a DWORD (a
// colour, a raster code) as its low word then its high word.
inline WORD W(int v) { return static_cast<WORD>(v); }
inline WORD Lo(DWORD v) { return static_cast<WORD>(v & 0xFFFF); }
inline WORD Hi(DWORD v) { return static_cast<WORD>(v >> 16); }

// The recorder behind a metafile DC (made and defined by metafile.cpp).
// Every drawing and attribute call on a DC with a recorder goes to it
// instead of to a surface, and its answer is the call's answer.
struct MetaRecorder {
  virtual ~MetaRecorder() = default;
  // A record whose parameters are all words: function is the META_ number
  // and params the record's parameter words in the order the record stores
  // them (so META_LINETO gets y, x; META_RECTANGLE bottom, right, top, left;
  // colours and raster codes as low word, high word; META_POLYLINE a count
  // then x, y pairs).
  virtual BOOL Record(WORD function, std::span<const WORD> params) = 0;
  // Records the object's creation (once) and its selection; the answer is
  // the previously selected object of that kind (or a non-NULL value when
  // the recorder keeps none), NULL on failure.
  virtual HGDIOBJ SelectObject(HGDIOBJ object) = 0;
  virtual HPALETTE SelectPalette(HPALETTE palette, BOOL background) = 0;
  // META_FILLREGION (rgn, brush), META_FRAMEREGION (rgn, brush, width,
  // height), META_INVERTREGION, META_PAINTREGION, META_SELECTCLIPREGION
  // (rgn may be NULL there).
  virtual BOOL RecordRegion(WORD function, HRGN rgn, HBRUSH brush, int width, int height) = 0;
  // BitBlt and StretchBlt (function META_DIBBITBLT or META_DIBSTRETCHBLT):
  // the recorder takes the source bits from src (src NULL for a raster code
  // without source).
  virtual BOOL RecordBlt(WORD function, const RECT& dest, HDC src, const RECT& source,
                         DWORD rop) = 0;
  // SetDIBitsToDevice (META_SETDIBTODEV) and StretchDIBits (META_STRETCHDIB).
  // dest and source are x, y, width, height in right/bottom = width/height.
  virtual int RecordDIB(WORD function, const RECT& dest, const RECT& source, UINT startScan,
                        UINT numScans, const BITMAPINFO* info, const void* bits, UINT usage,
                        DWORD rop) = 0;
};

// The attributes SaveDC keeps and RestoreDC puts back.
struct DCAttributes {
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;  // memory DCs
  HPALETTE palette = nullptr;
  // The selected objects themselves, kept alive while selected or saved.
  std::shared_ptr<PenObject> penObject;
  std::shared_ptr<BrushObject> brushObject;
  std::shared_ptr<GdiObject> fontObject;
  std::shared_ptr<BitmapObject> bitmapObject;
  std::shared_ptr<PaletteObject> paletteObject;

  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int polyFillMode = ALTERNATE;
  int stretchMode = BLACKONWHITE;
  UINT textAlign = TA_LEFT | TA_TOP;
  int textCharExtra = 0;
  int breakExtra = 0;  // SetTextJustification
  int breakCount = 0;
  DWORD mapperFlags = 0;
  POINT position;  // current position, logical units
  POINT brushOrg;  // device units
  Mapping mapping;
  bool hasClip = false;
  Region clip;  // device units; only when hasClip
};

struct DC {
  DCKind kind = DCKind::Memory;
  // The surface drawn on: the selected bitmap's of a memory DC, the desktop
  // for window and screen DCs, none for information and metafile DCs.
  Surface* surface = nullptr;
  std::shared_ptr<Surface> sharedSurface;  // keeps a desktop surface alive
  POINT origin;     // where device point (0,0) lies on the surface
  Region visible;   // surface pixels this DC may touch (window DCs: its visible part)
  bool followSurface = true;  // visible is the whole surface (memory and screen DCs)
  DCAttributes attr;
  bool paletteBackground = false;  // how the selected palette realises
  std::vector<DCAttributes> saved;
  std::unique_ptr<MetaRecorder> meta;

  // The pixels output may touch, in surface coordinates: visible, the clip
  // region moved by origin, and the surface's bounds (empty without a
  // surface). Cached; InvalidateClip after changing any of them.
  const Region& EffectiveClip() const;
  void InvalidateClip() { clipValid_ = false; }

 private:
  mutable Region clipCache_;
  mutable bool clipValid_ = false;
};

// Printer DCs (printer.cpp): a new one for a printer name and port (NULL
// when unknown), what a deleted one leaves behind, and the device caps.
HDC CreatePrinterDC(LPCSTR device, LPCSTR output);
void ForgetPrinterDC(HDC hdc);
int PrinterCaps(int index);

// The DC of a handle, nullptr for a bad one. The caller's reference keeps
// the DC alive for the call, also when another task deletes the handle
// meanwhile (as FindObject keeps objects).
std::shared_ptr<DC> FindDC(HDC hdc);
// A new handle owning dc, NULL when the table is full.
HDC AddDC(std::unique_ptr<DC> dc);
// Removes the DC (its selected objects are released): FALSE for a bad handle.
BOOL RemoveDC(HDC hdc);

// ---------------------------------------------------------------- output helpers for text

// The surface pixel value that a COLORREF (plain, PALETTEINDEX or
// PALETTERGB) gives on the DC's surface, through the DC's palette.
DWORD PixelOf(const DC& dc, COLORREF color);
// The RGB that a COLORREF shows on the DC (GetNearestColor).
COLORREF NearestColorOf(const DC& dc, COLORREF color);

// Puts a 1-bit mask (rows of stride bytes, most significant bit first,
// width x height) on the DC with its top-left corner at device point at:
// set bits in the text colour, clear bits in the background colour when
// opaque. Output goes through the DC's clip and, when clipRect is given,
// that device rectangle too.
void DrawGlyphMask(DC& dc, POINT at, int width, int height, std::span<const BYTE> bits,
                   int stride, bool opaque, const RECT* clipRect = nullptr);
// Fills a device rectangle with a colour through the clip (ExtTextOut's
// ETO_OPAQUE).
void FillDeviceRect(DC& dc, const RECT& rc, COLORREF color);

// ---------------------------------------------------------------- palettes

// The system palette of the display: 256 slots of which the first and last
// ten hold the static colours. A palette display (the model's paletteSize
// > 0) maps foreground palettes into the free slots.
std::vector<PALETTEENTRY> SystemPaletteEntries();
// The 20 static colours (also DEFAULT_PALETTE's entries).
std::span<const PALETTEENTRY> StaticColors();
// True when the display model has a hardware palette.
bool PaletteDisplay();

// ================================================================ text, font and metafile part
// Added by the text/font/metafile files (metafile.cpp defines it).

// DeleteObject calls this before it deletes a (non-stock) object, so that
// metafiles being recorded on this task that use the object write
// META_DELETEOBJECT and free its entry of their object table.
void MetaObjectDeleted(HGDIOBJ object);

}  // namespace gdi
