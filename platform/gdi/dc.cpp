#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/gdi/raster_impl.h"
#include "platform/kernel/display.h"
#include "platform/kernel/handles.h"

namespace gdi {
namespace {

// DC handles come from their own range so that a DC handle passed where an
// object is expected (or the reverse) is a bad handle.
struct DCTable {
  kernel::HandleTable<std::shared_ptr<DC>> table{0x01000000, 0x01FFFFFF};
};

DCTable& DCs() {
  static DCTable dcs;
  return dcs;
}

// The real screen a display backend shows, when one does.
struct RealScreenSlot {
  std::mutex mutex;
  std::shared_ptr<gdi::RealScreen> screen;
};

RealScreenSlot& RealScreens() {
  static RealScreenSlot slot;
  return slot;
}

std::shared_ptr<gdi::RealScreen> CurrentRealScreen() {
  RealScreenSlot& slot = RealScreens();
  std::lock_guard lock(slot.mutex);
  return slot.screen;
}

BOOL Record(DC& dc, WORD function, std::initializer_list<WORD> params) {
  return dc.meta->Record(function, std::span<const WORD>(params.begin(), params.size()));
}

DWORD Pack(int x, int y) { return MAKELONG(W(x), W(y)); }

// Rounds a * b / c to the nearest integer (halves away from zero).
int MulDivRound(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c == 0) return 0;
  std::int64_t n = a * b;
  const bool negative = (n < 0) != (c < 0);
  n = std::llabs(n);
  const std::int64_t d = std::llabs(c);
  const std::int64_t q = (n + d / 2) / d;
  const std::int64_t r = negative ? -q : q;
  return static_cast<int>(std::clamp<std::int64_t>(r, INT32_MIN / 2, INT32_MAX / 2));
}

int HorzSizeMm() {
  const auto m = kernel::GetDisplayModel();
  return static_cast<int>(std::lround(m.width * 25.4 / m.dpi));
}
int VertSizeMm() {
  const auto m = kernel::GetDisplayModel();
  return static_cast<int>(std::lround(m.height * 25.4 / m.dpi));
}

// Window and viewport extents of the fixed mapping modes, from the
// display's size in millimetres and pixels; y grows upward.
void FixedExtents(Mapping& m) {
  const auto d = kernel::GetDisplayModel();
  const int hs = HorzSizeMm(), vs = VertSizeMm();
  const int hr = d.width, vr = d.height;
  switch (m.mode) {
    case MM_LOMETRIC: m.windowExt = {hs * 10, vs * 10}, m.viewportExt = {hr, -vr}; break;
    case MM_HIMETRIC: m.windowExt = {hs * 100, vs * 100}, m.viewportExt = {hr, -vr}; break;
    case MM_LOENGLISH: m.windowExt = {hs * 1000, vs * 1000}, m.viewportExt = {hr * 254, -vr * 254}; break;
    case MM_HIENGLISH: m.windowExt = {hs * 10000, vs * 10000}, m.viewportExt = {hr * 254, -vr * 254}; break;
    case MM_TWIPS: m.windowExt = {hs * 14400, vs * 14400}, m.viewportExt = {hr * 254, -vr * 254}; break;
    default: m.windowExt = {1, 1}, m.viewportExt = {1, 1}; break;
  }
}

// Isotropic mode keeps one unit the same size along both axes: the axis
// that would scale more is shrunk to the other's scale.
void AdjustIsotropic(Mapping& m) {
  if (m.mode != MM_ISOTROPIC) return;
  const std::int64_t wx = std::llabs(m.windowExt.cx), wy = std::llabs(m.windowExt.cy);
  const std::int64_t vx = std::llabs(m.viewportExt.cx), vy = std::llabs(m.viewportExt.cy);
  if (wx == 0 || wy == 0) return;
  // Compare vx / wx with vy / wy.
  if (vx * wy < vy * wx) {
    const int v = MulDivRound(vx, wy, wx);
    m.viewportExt.cy = m.viewportExt.cy < 0 ? -v : v;
  } else if (vx * wy > vy * wx) {
    const int v = MulDivRound(vy, wx, wy);
    m.viewportExt.cx = m.viewportExt.cx < 0 ? -v : v;
  }
  if (m.viewportExt.cx == 0) m.viewportExt.cx = 1;
  if (m.viewportExt.cy == 0) m.viewportExt.cy = 1;
}

void InitDefaults(DC& dc) {
  dc.attr = DCAttributes{};
  dc.attr.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  dc.attr.penObject = FindObjectAs<PenObject>(dc.attr.pen, OBJ_PEN);
  dc.attr.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  dc.attr.brushObject = FindObjectAs<BrushObject>(dc.attr.brush, OBJ_BRUSH);
  dc.attr.palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  dc.attr.paletteObject = DefaultPaletteObject();
  dc.attr.font = StockFont(SYSTEM_FONT);
  dc.attr.fontObject = FindObject(dc.attr.font);
}

void SelectBitmapInto(DC& dc, HDC hdc, HBITMAP h, std::shared_ptr<BitmapObject> bm) {
  if (dc.attr.bitmapObject && !dc.attr.bitmapObject->stock &&
      dc.attr.bitmapObject->selectedInto == hdc)
    dc.attr.bitmapObject->selectedInto = nullptr;
  if (!bm->stock) bm->selectedInto = hdc;
  dc.attr.bitmap = h;
  dc.surface = bm->surface.get();
  dc.attr.bitmapObject = std::move(bm);
  dc.InvalidateClip();
}

HDC NewDC(DCKind kind) {
  auto dc = std::make_unique<DC>();
  dc->kind = kind;
  InitDefaults(*dc);
  DC& ref = *dc;
  HDC h = AddDC(std::move(dc));
  if (!h) return nullptr;
  if (kind == DCKind::Memory) {
    HBITMAP def = DefaultBitmap();
    SelectBitmapInto(ref, h, def, FindObjectAs<BitmapObject>(def, OBJ_BITMAP));
  }
  return h;
}

bool IsDisplay(LPCSTR driver) { return driver && strcasecmp(driver, "DISPLAY") == 0; }

// The device area that a DC without a clip region may draw on.
Region DeviceArea(const DC& dc) {
  Region r;
  if (!dc.surface) {
    const auto m = kernel::GetDisplayModel();
    return Region(RECT{0, 0, m.width, m.height});
  }
  r = dc.followSurface ? Region(RECT{0, 0, dc.surface->width, dc.surface->height}) : dc.visible;
  r.Offset(-dc.origin.x, -dc.origin.y);
  return r;
}

RECT ToDeviceRect(const DC& dc, int l, int t, int r, int b) {
  const POINT a = dc.attr.mapping.ToDevice(POINT{l, t});
  const POINT c = dc.attr.mapping.ToDevice(POINT{r, b});
  return NormalizeRect(RECT{a.x, a.y, c.x, c.y});
}

int ClipType(DC& dc) {
  dc.InvalidateClip();
  if (!dc.surface) return dc.attr.hasClip ? dc.attr.clip.Type() : SIMPLEREGION;
  return dc.EffectiveClip().Type();
}

int CombineClip(DC& dc, const RECT& device, int mode) {
  Region base = dc.attr.hasClip ? dc.attr.clip : DeviceArea(dc);
  dc.attr.clip = Region::Combine(base, Region(device), mode);
  dc.attr.hasClip = true;
  return ClipType(dc);
}

}  // namespace

// ---------------------------------------------------------------- mapping

POINT Mapping::ToDevice(POINT l) const {
  return POINT{MulDivRound(l.x - windowOrg.x, viewportExt.cx, windowExt.cx) + viewportOrg.x,
               MulDivRound(l.y - windowOrg.y, viewportExt.cy, windowExt.cy) + viewportOrg.y};
}

POINT Mapping::ToLogical(POINT d) const {
  return POINT{MulDivRound(d.x - viewportOrg.x, windowExt.cx, viewportExt.cx) + windowOrg.x,
               MulDivRound(d.y - viewportOrg.y, windowExt.cy, viewportExt.cy) + windowOrg.y};
}

int Mapping::WidthToDevice(int v) const { return MulDivRound(v, viewportExt.cx, windowExt.cx); }
int Mapping::HeightToDevice(int v) const { return MulDivRound(v, viewportExt.cy, windowExt.cy); }
int Mapping::WidthToLogical(int v) const { return MulDivRound(v, windowExt.cx, viewportExt.cx); }
int Mapping::HeightToLogical(int v) const { return MulDivRound(v, windowExt.cy, viewportExt.cy); }

POINT ToSurface(const DC& dc, POINT logical) {
  const POINT d = dc.attr.mapping.ToDevice(logical);
  return POINT{d.x + dc.origin.x, d.y + dc.origin.y};
}

RECT RectToSurface(const DC& dc, const RECT& l) {
  RECT r = ToDeviceRect(dc, l.left, l.top, l.right, l.bottom);
  r.left += dc.origin.x;
  r.right += dc.origin.x;
  r.top += dc.origin.y;
  r.bottom += dc.origin.y;
  return r;
}

int PenWidthToDevice(const DC& dc, int logicalWidth) {
  if (logicalWidth <= 0) return 1;
  const int w = std::abs(dc.attr.mapping.WidthToDevice(logicalWidth));
  return std::clamp(w, 1, 32767);
}

// ---------------------------------------------------------------- DC table

const Region& DC::EffectiveClip() const {
  if (!clipValid_) {
    if (!surface) {
      clipCache_ = Region();
    } else {
      Region base(RECT{0, 0, surface->width, surface->height});
      if (!followSurface) base = base.Intersect(visible);
      if (attr.hasClip) {
        Region c = attr.clip;
        c.Offset(origin.x, origin.y);
        base = base.Intersect(c);
      }
      clipCache_ = std::move(base);
    }
    clipValid_ = true;
  }
  return clipCache_;
}

std::shared_ptr<DC> FindDC(HDC hdc) {
  const auto v = HandleValue(hdc);
  if (v == 0 || v > 0xFFFFFFFFu) return nullptr;
  auto found = DCs().table.Find(static_cast<DWORD>(v));
  return found ? *found : nullptr;
}

HDC AddDC(std::unique_ptr<DC> dc) {
  if (!dc) return nullptr;
  const DWORD id = DCs().table.Add(std::shared_ptr<DC>(std::move(dc)));
  return id ? HandleFrom<HDC>(id) : nullptr;
}

BOOL RemoveDC(HDC hdc) {
  const auto v = HandleValue(hdc);
  if (v == 0 || v > 0xFFFFFFFFu) return FALSE;
  auto taken = DCs().table.Take(static_cast<DWORD>(v));
  if (!taken) return FALSE;
  DC& dc = **taken;
  if (dc.attr.bitmapObject && dc.attr.bitmapObject->selectedInto == hdc)
    dc.attr.bitmapObject->selectedInto = nullptr;
  return TRUE;
}

HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, const RECT& visible,
                    DCKind kind) {
  return CreateSurfaceDC(std::move(surface), origin, Region(visible), kind);
}

HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, const Region& visible,
                    DCKind kind) {
  if (!surface || (kind != DCKind::Window && kind != DCKind::Screen && kind != DCKind::Printer)) return nullptr;
  auto dc = std::make_unique<DC>();
  dc->kind = kind;
  InitDefaults(*dc);
  dc->surface = surface.get();
  dc->sharedSurface = std::move(surface);
  dc->origin = origin;
  dc->visible = visible;
  dc->followSurface = false;
  return AddDC(std::move(dc));
}

BOOL SurfaceDCBounds(HDC hdc, RECT* bounds) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !dc->sharedSurface || bounds == nullptr) return FALSE;
  *bounds = dc->visible.Box();
  return TRUE;
}

std::shared_ptr<Surface> SurfaceOfDC(HDC hdc) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  return dc ? dc->sharedSurface : nullptr;
}

void SetRealScreen(std::shared_ptr<RealScreen> screen) {
  std::shared_ptr<RealScreen> old;
  {
    RealScreenSlot& slot = RealScreens();
    std::lock_guard lock(slot.mutex);
    old = std::exchange(slot.screen, std::move(screen));
  }
}

BOOL SetSurfaceDCArea(HDC hdc, POINT origin, const Region& visible) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !dc->sharedSurface) return FALSE;
  dc->origin = origin;
  dc->visible = visible;
  dc->followSurface = false;
  dc->InvalidateClip();
  return TRUE;
}

}  // namespace gdi

using gdi::DC;
using gdi::FindDC;

// ---------------------------------------------------------------- creation

HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void*) {
  if (!gdi::IsDisplay(driver)) return gdi::CreatePrinterDC(device, output);
  if (std::shared_ptr<gdi::RealScreen> real = gdi::CurrentRealScreen()) {
    if (HDC hdc = real->Open()) return hdc;
  }
  auto desktop = gdi::DesktopSurface();
  if (!desktop) return nullptr;
  const RECT all{0, 0, desktop->width, desktop->height};
  return gdi::CreateSurfaceDC(std::move(desktop), POINT{0, 0}, all, gdi::DCKind::Screen);
}

HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void*) {
  if (!gdi::IsDisplay(driver)) return gdi::CreatePrinterDC(device, output);
  return gdi::NewDC(gdi::DCKind::Info);
}

HDC CreateCompatibleDC(HDC hdc) {
  if (hdc && !FindDC(hdc)) return nullptr;
  return gdi::NewDC(gdi::DCKind::Memory);
}

BOOL DeleteDC(HDC hdc) {
  // A DC over the real screen puts back what was drawn on it first.
  if (std::shared_ptr<gdi::RealScreen> real = gdi::CurrentRealScreen(); real && real->Closing(hdc))
    return TRUE;
  if (std::shared_ptr<DC> dc = FindDC(hdc); dc && dc->kind == gdi::DCKind::Printer) gdi::ForgetPrinterDC(hdc);
  return gdi::RemoveDC(hdc);
}

int SaveDC(HDC hdc) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return 0;
  if (dc->meta && !gdi::Record(*dc, META_SAVEDC, {})) return 0;
  dc->saved.push_back(dc->attr);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int savedDC) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return FALSE;
  const int levels = static_cast<int>(dc->saved.size());
  const int target = savedDC < 0 ? levels + savedDC : savedDC - 1;
  if (savedDC == 0 || target < 0 || target >= levels) return FALSE;
  if (dc->meta && !gdi::Record(*dc, META_RESTOREDC, {gdi::W(savedDC)})) return FALSE;
  gdi::DCAttributes restored = std::move(dc->saved[static_cast<std::size_t>(target)]);
  dc->saved.resize(static_cast<std::size_t>(target));
  HBITMAP wanted = restored.bitmap;
  auto wantedObject = restored.bitmapObject;
  HBITMAP current = dc->attr.bitmap;
  auto currentObject = dc->attr.bitmapObject;
  dc->attr = std::move(restored);
  dc->attr.bitmap = current;
  dc->attr.bitmapObject = currentObject;
  if (wanted != current && wantedObject &&
      (wantedObject->stock || !wantedObject->selectedInto || wantedObject->selectedInto == hdc))
    gdi::SelectBitmapInto(*dc, hdc, wanted, std::move(wantedObject));
  dc->InvalidateClip();
  return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  auto p = gdi::FindObject(obj);
  if (!dc || !p) return nullptr;
  if (p->type == OBJ_REGION) {
    const int type = SelectClipRgn(hdc, static_cast<HRGN>(obj));
    return type == ERROR ? nullptr : HandleFrom<HGDIOBJ>(static_cast<std::uintptr_t>(type));
  }
  HGDIOBJ previous = nullptr;
  if (dc->meta) {
    previous = dc->meta->SelectObject(obj);
    if (!previous) return nullptr;
  }
  gdi::DCAttributes& a = dc->attr;
  switch (p->type) {
    case OBJ_PEN: {
      HGDIOBJ old = a.pen;
      a.pen = static_cast<HPEN>(obj);
      a.penObject = std::static_pointer_cast<gdi::PenObject>(p);
      return previous ? previous : old;
    }
    case OBJ_BRUSH: {
      HGDIOBJ old = a.brush;
      a.brush = static_cast<HBRUSH>(obj);
      a.brushObject = std::static_pointer_cast<gdi::BrushObject>(p);
      return previous ? previous : old;
    }
    case OBJ_FONT: {
      HGDIOBJ old = a.font;
      a.font = static_cast<HFONT>(obj);
      a.fontObject = p;
      return previous ? previous : old;
    }
    case OBJ_BITMAP: {
      if (dc->kind != gdi::DCKind::Memory) return nullptr;
      auto bm = std::static_pointer_cast<gdi::BitmapObject>(p);
      if (!bm->surface || (!bm->stock && bm->selectedInto && bm->selectedInto != hdc))
        return nullptr;
      HGDIOBJ old = a.bitmap;
      gdi::SelectBitmapInto(*dc, hdc, static_cast<HBITMAP>(obj), std::move(bm));
      return old;
    }
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- attributes

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return CLR_INVALID;
  if (dc->meta && !gdi::Record(*dc, META_SETBKCOLOR, {gdi::Lo(color), gdi::Hi(color)}))
    return CLR_INVALID;
  return std::exchange(dc->attr.bkColor, color);
}

COLORREF GetBkColor(HDC hdc) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  return dc ? dc->attr.bkColor : CLR_INVALID;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return CLR_INVALID;
  if (dc->meta && !gdi::Record(*dc, META_SETTEXTCOLOR, {gdi::Lo(color), gdi::Hi(color)}))
    return CLR_INVALID;
  return std::exchange(dc->attr.textColor, color);
}

COLORREF GetTextColor(HDC hdc) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  return dc ? dc->attr.textColor : CLR_INVALID;
}

namespace {

// The common shape of the mode setters: previous value, 0 on failure.
int SetMode(HDC hdc, int value, int lo, int hi, WORD function, int gdi::DCAttributes::*field) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || value < lo || value > hi) return 0;
  if (dc->meta && !gdi::Record(*dc, function, {gdi::W(value)})) return 0;
  return std::exchange(dc->attr.*field, value);
}

int GetMode(HDC hdc, int gdi::DCAttributes::*field) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  return dc ? dc->attr.*field : 0;
}

}  // namespace

int SetBkMode(HDC hdc, int mode) {
  return SetMode(hdc, mode, TRANSPARENT, NEWTRANSPARENT, META_SETBKMODE,
                 &gdi::DCAttributes::bkMode);
}
int GetBkMode(HDC hdc) { return GetMode(hdc, &gdi::DCAttributes::bkMode); }
int SetROP2(HDC hdc, int mode) {
  return SetMode(hdc, mode, R2_BLACK, R2_WHITE, META_SETROP2, &gdi::DCAttributes::rop2);
}
int GetROP2(HDC hdc) { return GetMode(hdc, &gdi::DCAttributes::rop2); }
int SetPolyFillMode(HDC hdc, int mode) {
  return SetMode(hdc, mode, ALTERNATE, WINDING, META_SETPOLYFILLMODE,
                 &gdi::DCAttributes::polyFillMode);
}
int GetPolyFillMode(HDC hdc) { return GetMode(hdc, &gdi::DCAttributes::polyFillMode); }
int SetStretchBltMode(HDC hdc, int mode) {
  return SetMode(hdc, mode, BLACKONWHITE, COLORONCOLOR, META_SETSTRETCHBLTMODE,
                 &gdi::DCAttributes::stretchMode);
}
int GetStretchBltMode(HDC hdc) { return GetMode(hdc, &gdi::DCAttributes::stretchMode); }

DWORD SetBrushOrg(HDC hdc, int x, int y) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return 0;
  const POINT old = std::exchange(dc->attr.brushOrg, POINT{x, y});
  return gdi::Pack(old.x, old.y);
}

DWORD GetBrushOrg(HDC hdc) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  return dc ? gdi::Pack(dc->attr.brushOrg.x, dc->attr.brushOrg.y) : 0;
}

int GetDeviceCaps(HDC hdc, int index) {
  const std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return 0;
  if (dc->kind == gdi::DCKind::Printer) return gdi::PrinterCaps(index);
  const auto m = kernel::GetDisplayModel();
  const bool palette = m.bitsPerPixel == 8 && m.paletteSize > 0;
  switch (index) {
    case DRIVERVERSION: return 0x30A;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZSIZE: return gdi::HorzSizeMm();
    case VERTSIZE: return gdi::VertSizeMm();
    case HORZRES: return m.width;
    case VERTRES: return m.height;
    case BITSPIXEL: return m.bitsPerPixel;
    case PLANES: return 1;
    case NUMBRUSHES: return -1;
    case NUMPENS: return -1;
    case NUMMARKERS: return 0;
    case NUMFONTS: return 0;
    case NUMCOLORS:
      if (palette) return 20;
      return m.bitsPerPixel <= 4 ? (1 << m.bitsPerPixel) : -1;
    case PDEVICESIZE: return 0;
    case CURVECAPS: return 0;
    case LINECAPS: return 0;
    case POLYGONALCAPS: return 0;
    case TEXTCAPS: return 0;
    case CLIPCAPS: return 1;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT |
             RC_STRETCHBLT | RC_STRETCHDIB | (palette ? RC_PALETTE : 0);
    case ASPECTX: return 36;
    case ASPECTY: return 36;
    case ASPECTXY: return 51;
    case LOGPIXELSX: return m.dpi;
    case LOGPIXELSY: return m.dpi;
    case SIZEPALETTE: return palette ? m.paletteSize : 0;
    case NUMRESERVED: return palette ? 20 : 0;
    case COLORRES: return palette ? 18 : m.bitsPerPixel;
    case CAPS1: return m.transparentBlt ? C1_TRANSPARENT : 0;
    default: return 0;
  }
}

// ---------------------------------------------------------------- clipping

int SelectClipRgn(HDC hdc, HRGN rgn) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return ERROR;
  std::shared_ptr<gdi::RegionObject> r;
  if (rgn) {
    r = gdi::FindObjectAs<gdi::RegionObject>(rgn, OBJ_REGION);
    if (!r) return ERROR;
  }
  if (dc->meta && !dc->meta->RecordRegion(META_SELECTCLIPREGION, rgn, nullptr, 0, 0))
    return ERROR;
  dc->attr.hasClip = r != nullptr;
  dc->attr.clip = r ? r->region : gdi::Region();
  return gdi::ClipType(*dc);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return ERROR;
  if (dc->meta && !gdi::Record(*dc, META_INTERSECTCLIPRECT,
                               {gdi::W(bottom), gdi::W(right), gdi::W(top), gdi::W(left)}))
    return ERROR;
  return gdi::CombineClip(*dc, gdi::ToDeviceRect(*dc, left, top, right, bottom), RGN_AND);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return ERROR;
  if (dc->meta && !gdi::Record(*dc, META_EXCLUDECLIPRECT,
                               {gdi::W(bottom), gdi::W(right), gdi::W(top), gdi::W(left)}))
    return ERROR;
  return gdi::CombineClip(*dc, gdi::ToDeviceRect(*dc, left, top, right, bottom), RGN_DIFF);
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return ERROR;
  if (dc->meta && !gdi::Record(*dc, META_OFFSETCLIPRGN, {gdi::W(dy), gdi::W(dx)})) return ERROR;
  if (dc->attr.hasClip)
    dc->attr.clip.Offset(dc->attr.mapping.WidthToDevice(dx), dc->attr.mapping.HeightToDevice(dy));
  return gdi::ClipType(*dc);
}

int GetClipBox(HDC hdc, RECT* rc) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !rc) return ERROR;
  gdi::Region clip;
  if (dc->surface) {
    clip = dc->EffectiveClip();
    clip.Offset(-dc->origin.x, -dc->origin.y);
  } else {
    clip = dc->attr.hasClip ? dc->attr.clip : gdi::DeviceArea(*dc);
  }
  if (clip.Empty()) {
    *rc = RECT{};
    return NULLREGION;
  }
  const RECT box = clip.Box();
  const POINT a = dc->attr.mapping.ToLogical(POINT{box.left, box.top});
  const POINT b = dc->attr.mapping.ToLogical(POINT{box.right, box.bottom});
  *rc = gdi::NormalizeRect(RECT{a.x, a.y, b.x, b.y});
  return clip.Type();
}

BOOL PtVisible(HDC hdc, int x, int y) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return FALSE;
  const POINT p = gdi::ToSurface(*dc, POINT{x, y});
  return dc->EffectiveClip().Contains(p.x, p.y) ? TRUE : FALSE;
}

BOOL RectVisible(HDC hdc, const RECT* rc) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || !rc) return FALSE;
  return dc->EffectiveClip().Overlaps(gdi::RectToSurface(*dc, *rc)) ? TRUE : FALSE;
}

// ---------------------------------------------------------------- mapping modes

int SetMapMode(HDC hdc, int mode) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  if (dc->meta && !gdi::Record(*dc, META_SETMAPMODE, {gdi::W(mode)})) return 0;
  gdi::Mapping& m = dc->attr.mapping;
  const int previous = m.mode;
  m.mode = mode;
  if (mode == MM_ISOTROPIC) {
    m.mode = MM_LOMETRIC;
    gdi::FixedExtents(m);
    m.mode = MM_ISOTROPIC;
  } else if (mode != MM_ANISOTROPIC) {
    gdi::FixedExtents(m);
  }
  return previous;
}

int GetMapMode(HDC hdc) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  return dc ? dc->attr.mapping.mode : 0;
}

namespace {

enum class Which { WindowOrg, WindowExt, ViewportOrg, ViewportExt };

// Sets one of the four mapping pairs; false on failure, previous in *old.
bool SetPair(HDC hdc, Which which, int x, int y, POINT* old) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return false;
  gdi::Mapping& m = dc->attr.mapping;
  const bool ext = which == Which::WindowExt || which == Which::ViewportExt;
  if (ext && (x == 0 || y == 0)) return false;
  static constexpr WORD kRecords[] = {META_SETWINDOWORG, META_SETWINDOWEXT, META_SETVIEWPORTORG,
                                      META_SETVIEWPORTEXT};
  if (dc->meta && !gdi::Record(*dc, kRecords[static_cast<int>(which)], {gdi::W(y), gdi::W(x)}))
    return false;
  POINT previous;
  switch (which) {
    case Which::WindowOrg: previous = std::exchange(m.windowOrg, POINT{x, y}); break;
    case Which::ViewportOrg: previous = std::exchange(m.viewportOrg, POINT{x, y}); break;
    case Which::WindowExt:
      previous = POINT{m.windowExt.cx, m.windowExt.cy};
      if (m.mode == MM_ISOTROPIC || m.mode == MM_ANISOTROPIC) m.windowExt = SIZE{x, y};
      break;
    case Which::ViewportExt:
      previous = POINT{m.viewportExt.cx, m.viewportExt.cy};
      if (m.mode == MM_ISOTROPIC || m.mode == MM_ANISOTROPIC) m.viewportExt = SIZE{x, y};
      break;
  }
  if (ext) gdi::AdjustIsotropic(m);
  if (old) *old = previous;
  return true;
}

DWORD SetPairPacked(HDC hdc, Which which, int x, int y) {
  POINT old;
  return SetPair(hdc, which, x, y, &old) ? gdi::Pack(old.x, old.y) : 0;
}

DWORD GetPair(HDC hdc, Which which) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return 0;
  const gdi::Mapping& m = dc->attr.mapping;
  switch (which) {
    case Which::WindowOrg: return gdi::Pack(m.windowOrg.x, m.windowOrg.y);
    case Which::WindowExt: return gdi::Pack(m.windowExt.cx, m.windowExt.cy);
    case Which::ViewportOrg: return gdi::Pack(m.viewportOrg.x, m.viewportOrg.y);
    default: return gdi::Pack(m.viewportExt.cx, m.viewportExt.cy);
  }
}

DWORD OffsetOrg(HDC hdc, bool window, int dx, int dy) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return 0;
  if (dc->meta &&
      !gdi::Record(*dc, window ? META_OFFSETWINDOWORG : META_OFFSETVIEWPORTORG,
                   {gdi::W(dy), gdi::W(dx)}))
    return 0;
  POINT& o = window ? dc->attr.mapping.windowOrg : dc->attr.mapping.viewportOrg;
  const POINT old = o;
  o.x += dx;
  o.y += dy;
  return gdi::Pack(old.x, old.y);
}

}  // namespace

DWORD SetWindowOrg(HDC hdc, int x, int y) { return SetPairPacked(hdc, Which::WindowOrg, x, y); }
DWORD SetWindowExt(HDC hdc, int x, int y) { return SetPairPacked(hdc, Which::WindowExt, x, y); }
DWORD SetViewportOrg(HDC hdc, int x, int y) { return SetPairPacked(hdc, Which::ViewportOrg, x, y); }
DWORD SetViewportExt(HDC hdc, int x, int y) { return SetPairPacked(hdc, Which::ViewportExt, x, y); }
DWORD GetWindowOrg(HDC hdc) { return GetPair(hdc, Which::WindowOrg); }
DWORD GetWindowExt(HDC hdc) { return GetPair(hdc, Which::WindowExt); }
DWORD GetViewportOrg(HDC hdc) { return GetPair(hdc, Which::ViewportOrg); }
DWORD GetViewportExt(HDC hdc) { return GetPair(hdc, Which::ViewportExt); }
DWORD OffsetWindowOrg(HDC hdc, int dx, int dy) { return OffsetOrg(hdc, true, dx, dy); }
DWORD OffsetViewportOrg(HDC hdc, int dx, int dy) { return OffsetOrg(hdc, false, dx, dy); }

BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* previous) {
  return SetPair(hdc, Which::WindowOrg, x, y, previous) ? TRUE : FALSE;
}
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous) {
  return SetPair(hdc, Which::ViewportOrg, x, y, previous) ? TRUE : FALSE;
}
BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE* previous) {
  POINT p;
  if (!SetPair(hdc, Which::WindowExt, x, y, &p)) return FALSE;
  if (previous) *previous = SIZE{p.x, p.y};
  return TRUE;
}
BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE* previous) {
  POINT p;
  if (!SetPair(hdc, Which::ViewportExt, x, y, &p)) return FALSE;
  if (previous) *previous = SIZE{p.x, p.y};
  return TRUE;
}

BOOL LPtoDP(HDC hdc, POINT* points, int count) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || count < 0 || (count > 0 && !points)) return FALSE;
  for (int k = 0; k < count; ++k) points[k] = dc->attr.mapping.ToDevice(points[k]);
  return TRUE;
}

BOOL DPtoLP(HDC hdc, POINT* points, int count) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc || count < 0 || (count > 0 && !points)) return FALSE;
  for (int k = 0; k < count; ++k) points[k] = dc->attr.mapping.ToLogical(points[k]);
  return TRUE;
}
