/*
 * Keeps pens, brushes, bitmaps and other drawing objects in one process-wide table and turns them
 * into handles and back. The create functions check their arguments, build a shared object and
 * pass it to AddObject; lookups hand out another shared reference, so an object outlives its
 * handle while someone uses it. DeleteObject depends on this, as it reads the reference count to
 * see whether a DC still holds the object. Stock objects are made once, on first demand, and carry
 * a flag that keeps them from being deleted.
 */
#include <cstring>
#include <mutex>

#include "platform/gdi/raster_impl.h"
#include "platform/kernel/handles.h"

namespace gdi {
namespace {

// GDI objects belong to no task: any task may use a handle it is given, as
// on the original platform, so the table is process-wide.
struct ObjectTable {
  kernel::HandleTable<std::shared_ptr<GdiObject>> table{0x100, 0x00FFFFFF};
  std::once_flag stockOnce;
  // Indexed by the stock constants. The font positions stay null, because GetStockObject gets
  // those from StockFont.
  std::array<HGDIOBJ, 17> stock{};
  // Has no stock index of its own, so it is kept apart from the array.
  HBITMAP defaultBitmap = nullptr;
};

ObjectTable& Objects() {
  // Built on first call, so other static initialisers can create objects regardless of the order
  // in which files are initialised.
  static ObjectTable objects;
  return objects;
}

template <class T>
int CopyOut(const T& value, int count, void* buffer) {
  // A null buffer asks for the size needed. Otherwise the copy is cut to count bytes, and the
  // number copied is returned.
  if (!buffer) return sizeof(T);
  if (count <= 0) return 0;
  const int n = std::min<int>(count, sizeof(T));
  std::memcpy(buffer, &value, static_cast<std::size_t>(n));
  return n;
}

HGDIOBJ AddStock(std::shared_ptr<GdiObject> object) {
  // The flag is set before the object gets a handle, so DeleteObject can never find it unmarked.
  object->stock = true;
  return AddObject(std::move(object));
}

std::shared_ptr<BrushObject> MakeBrush(UINT style, COLORREF color, std::intptr_t hatch) {
  auto b = std::make_shared<BrushObject>();
  b->log.lbStyle = style;
  b->log.lbColor = color;
  b->log.lbHatch = hatch;
  return b;
}

std::shared_ptr<PenObject> MakePen(UINT style, int width, COLORREF color) {
  auto p = std::make_shared<PenObject>();
  p->log.lopnStyle = style;
  p->log.lopnWidth = POINT{width, 0};
  p->log.lopnColor = color;
  return p;
}

void MakeStock(ObjectTable& t) {
  const COLORREF grays[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                            RGB(64, 64, 64), RGB(0, 0, 0)};
  // Relies on the five solid brushes having indexes 0 to 4, from white to black.
  for (int i = 0; i < 5; ++i) t.stock[i] = AddStock(MakeBrush(BS_SOLID, grays[i], 0));
  t.stock[NULL_BRUSH] = AddStock(MakeBrush(BS_NULL, 0, 0));
  t.stock[WHITE_PEN] = AddStock(MakePen(PS_SOLID, 0, RGB(255, 255, 255)));
  t.stock[BLACK_PEN] = AddStock(MakePen(PS_SOLID, 0, RGB(0, 0, 0)));
  t.stock[NULL_PEN] = AddStock(MakePen(PS_NULL, 0, 0));
  // Added without AddStock, so its stock flag is whatever DefaultPaletteObject gave it.
  t.stock[DEFAULT_PALETTE] = AddObject(DefaultPaletteObject());
  auto bm = std::make_shared<BitmapObject>();
  bm->surface = MakeSurface(1, 1, 1);
  t.defaultBitmap = static_cast<HBITMAP>(AddStock(bm));
}

ObjectTable& StockReady() {
  ObjectTable& t = Objects();
  // Tasks that arrive together wait here until the set is complete.
  std::call_once(t.stockOnce, [&t] { MakeStock(t); });
  return t;
}

}  // namespace

HGDIOBJ AddObject(std::shared_ptr<GdiObject> object) {
  if (!object) return nullptr;
  // Uses Objects() and not StockReady(): MakeStock calls this from inside call_once, and entering
  // that again would deadlock.
  const DWORD id = Objects().table.Add(std::move(object));
  return id ? HandleFrom<HGDIOBJ>(id) : nullptr;
}

std::shared_ptr<GdiObject> FindObject(HGDIOBJ h) {
  const auto v = HandleValue(h);
  // Larger values are refused before the cast, which would otherwise cut 0x100000100 down to 0x100
  // and find a different object.
  if (v == 0 || v > 0xFFFFFFFFu) return nullptr;
  auto found = Objects().table.Find(static_cast<DWORD>(v));
  return found ? *found : nullptr;
}

HBITMAP DefaultBitmap() { return StockReady().defaultBitmap; }

int PenObject::GetObjectData(int count, void* buffer) const { return CopyOut(log, count, buffer); }
int BrushObject::GetObjectData(int count, void* buffer) const {
  return CopyOut(log, count, buffer);
}
int RegionObject::GetObjectData(int, void*) const { return 0; }

// Without the font module's own definition there are no stock fonts.
__attribute__((weak)) HFONT StockFont(int) { return nullptr; }

}  // namespace gdi

using gdi::BrushObject;
using gdi::PenObject;

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index > SYSTEM_FIXED_FONT) return nullptr;
  if (index == OEM_FIXED_FONT || index == ANSI_FIXED_FONT || index == ANSI_VAR_FONT ||
      index == SYSTEM_FONT || index == DEVICE_DEFAULT_FONT || index == SYSTEM_FIXED_FONT)
    return gdi::StockFont(index);
  return gdi::StockReady().stock[static_cast<std::size_t>(index)];
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < 0 || style > static_cast<int>(PS_INSIDEFRAME) || width < 0) return nullptr;
  return static_cast<HPEN>(gdi::AddObject(gdi::MakePen(static_cast<UINT>(style), width, color)));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) return nullptr;
  // Only the x part of the width is used; y has no effect.
  return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  return static_cast<HBRUSH>(gdi::AddObject(gdi::MakeBrush(BS_SOLID, color, 0)));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  return static_cast<HBRUSH>(gdi::AddObject(gdi::MakeBrush(BS_HATCHED, color, hatch)));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  auto bm = gdi::FindObjectAs<gdi::BitmapObject>(bitmap, OBJ_BITMAP);
  if (!bm || !bm->surface) return nullptr;
  const gdi::Surface& s = *bm->surface;
  auto pattern = std::make_shared<gdi::BrushPattern>();
  // A brush uses at most the top left 8 by 8 pixels, so a 16 by 16 bitmap gives one quarter of
  // itself.
  pattern->width = std::min(s.width, 8);
  pattern->height = std::min(s.height, 8);
  pattern->monochrome = s.Depth() == 1;
  // Fills colors row by row, so pixel x, y is at y * width + x. Monochrome patterns keep the raw 0
  // or 1 for colouring at paint time; others are resolved to colours now.
  for (int y = 0; y < pattern->height; ++y)
    for (int x = 0; x < pattern->width; ++x)
      pattern->colors.push_back(pattern->monochrome ? s.At(x, y) : s.ColorOf(s.At(x, y)));
  // The handle is kept only as a number for GetObject. The pixels are already copied, so deleting
  // the bitmap does not affect the brush.
  auto b = gdi::MakeBrush(BS_PATTERN, 0, static_cast<std::intptr_t>(HandleValue(bitmap)));
  b->pattern = std::move(pattern);
  return static_cast<HBRUSH>(gdi::AddObject(std::move(b)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_NULL: return static_cast<HBRUSH>(gdi::AddObject(gdi::MakeBrush(BS_NULL, 0, 0)));
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    case BS_PATTERN:
      return CreatePatternBrush(HandleFrom<HBITMAP>(static_cast<std::uintptr_t>(lb->lbHatch)));
    case BS_DIBPATTERN:
      // For this style lbHatch carries the memory handle and lbColor the colour usage, not a
      // colour.
      return CreateDIBPatternBrush(HandleFrom<HGLOBAL>(static_cast<std::uintptr_t>(lb->lbHatch)),
                                   lb->lbColor);
    default: return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ obj) {
  auto p = gdi::FindObject(obj);
  if (!p) return FALSE;
  // Reports success but leaves the object in place, so callers may delete whatever handle they
  // were given.
  if (p->stock) return TRUE;
  // The table holds one reference and p another; any more are DCs that
  // have the object selected or saved.
  if (p.use_count() > 2) return FALSE;
  if (p->type == OBJ_BITMAP && static_cast<gdi::BitmapObject&>(*p).selectedInto) return FALSE;
  // Comes before the removal, while the handle still resolves; p keeps the object alive until this
  // function returns.
  gdi::MetaObjectDeleted(obj);  // metafiles being recorded free its table slot
  return gdi::Objects().table.Remove(static_cast<DWORD>(HandleValue(obj))) ? TRUE : FALSE;
}

int GetObject(HGDIOBJ obj, int count, void* buffer) {
  auto p = gdi::FindObject(obj);
  if (!p || count < 0) return 0;
  return p->GetObjectData(count, buffer);
}

int GetObjectType(HGDIOBJ obj) {
  if (auto p = gdi::FindObject(obj)) return p->type;
  // DCs are not in the object table, so a handle not found there is tried as a DC before the
  // answer is 0.
  if (std::shared_ptr<gdi::DC> dc = gdi::FindDC(HandleFrom<HDC>(HandleValue(obj)))) {
    if (dc->kind == gdi::DCKind::Memory) return OBJ_MEMDC;
    if (dc->kind == gdi::DCKind::Metafile) return OBJ_METADC;
    return OBJ_DC;
  }
  return 0;
}

BOOL UnrealizeObject(HGDIOBJ obj) {
  auto p = gdi::FindObject(obj);
  if (!p) return FALSE;
  if (p->type == OBJ_PAL) {
    // Drops the palette's slots. A stock palette is left as it is, yet the call still reports
    // success.
    if (!p->stock) static_cast<gdi::PaletteObject&>(*p).slots.clear();
    return TRUE;
  }
  return p->type == OBJ_BRUSH ? TRUE : FALSE;
}
