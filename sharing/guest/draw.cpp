/*
 * Plays the host's drawing records on up to two surfaces: the off-screen copy, which keeps host
 * coordinates, and the viewer window, which is shifted by the view origin. ReceiveDrawing picks a
 * handler by the record's first byte, and each handler returns the full record length whether or
 * not it drew. Brushes, pens, modes and the scan position arrive in records of their own and stay
 * in DrawState, so later drawing depends on the order of earlier records. Drawing handlers run a
 * lambda once per surface, with small scope objects that set up the DC and put it back on the way
 * out.
 */
#include "sharing/guest/draw.h"

#include <algorithm>
#include <vector>

#include "platform/afx/afxdc.h"
#include "platform/kernel/task.h"
#include "platform/user/paint.h"
#include "platform/user/window.h"
#include "sharing/common/both.h"
#include "sharing/guest/cache.h"
#include "sharing/guest/ddb.h"
#include "sharing/guest/drawkit.h"
#include "sharing/guest/palette.h"
#include "sharing/guest/print.h"

namespace guest {
namespace {

// One block transfer, from 105 or built from its short forms.
struct Blt {
  // The order of these fields is part of the contract: FromBitBlt and ReceiveDrawing fill them by
  // position as destination, source, size. Coordinates are the host's until BlitOne shifts its own
  // copy.
  int x = 0, y = 0, sx = 0, sy = 0, w = 0, h = 0;
  DWORD rop = SRCCOPY;
  bool transparent = false;
  // These defaults serve the short forms, which carry no colours. For a transparent blit bk is
  // also the colour handed to TRANSBLT as the one to leave out.
  COLORREF bk = RGB(255, 255, 255), text = 0;
  int source = 254;  // 0-99 a cached bitmap, 254 none, 255 the screen
  int brush = NO_BRUSH;
};

constexpr int kSourceNone = 254;
constexpr int kSourceScreen = 255;

bool BrushId(int id) { return id >= 0 && id < BRUSH_SLOTS; }

// The host's source byte: values between the cache's slots and the three
// markers name nothing.
int SourceOf(int value) {
  // SOURCE_IGNORE passes through because BitBltCommand drops the whole record on it. A value that
  // names nothing becomes 254 instead, so the blit still runs, but without a source DC.
  if (value < BITMAP_SLOTS || value == SOURCE_IGNORE || value == kSourceScreen) return value;
  return kSourceNone;
}

// Bit 24 of the host's raster operation is a transparency flag and must be taken off before GDI
// sees the code: 0x01CC0020 gives transparent and 0x00CC0020, which is SRCCOPY.
void SplitRop(DWORD raw, Blt* b) {
  b->transparent = ((raw >> 24) & 1) != 0;
  b->rop = raw & 0x00FFFFFF;
}

// Calls draw(dc, offscreen) for the off-screen copy (when there is one),
// then for the viewer window.
template <class F>
void BothPasses(HDC hdc, F&& draw) {
  // draw may run twice, so it must not use up or change what it captures; handlers that shift
  // coordinates do so on copies made inside the lambda.
  if (HaveOffscreen()) draw(View().hOffscreenDC, true);
  draw(hdc, false);
}

// Blits draw in the viewer window first: a blit from the screen reads the
// off-screen copy as it was before this blit changed it.
template <typename F>
void ScreenFirst(HDC hdc, F&& draw) {
  draw(hdc, false);
  if (HaveOffscreen()) draw(View().hOffscreenDC, true);
}

// The product is taken in 64 bits because two int extents can overflow: 50000 by 50000 is
// 2,500,000,000, past the int limit. Zero and negative extents are refused too, which includes
// mirrored stretches.
bool TemporaryFits(int w, int h) {
  return w > 0 && h > 0 && std::int64_t{w} * h <= MAX_CACHED_PIXELS;
}

// Holds the translated text and background colours on a DC for one blit and restores the old ones.
// GDI uses this pair when it expands a monochrome source or pattern: 0 bits take the text colour,
// 1 bits the background.
class DcColors {
 public:
  DcColors(HDC dc, COLORREF bk, COLORREF text)
      : dc_(dc), bk_(SetBkColor(dc, ViewerColor(bk))), text_(SetTextColor(dc, ViewerColor(text))) {}
  ~DcColors() {
    SetBkColor(dc_, bk_);
    SetTextColor(dc_, text_);
  }
  DcColors(const DcColors&) = delete;
  DcColors& operator=(const DcColors&) = delete;

 private:
  HDC dc_;
  COLORREF bk_, text_;
};

// Only one of these may be live at a time, since the selected brush and the one it replaced are a
// single record in DrawState. If the slot is empty nothing gets selected, and the destructor's
// call then does nothing.
class BrushScope {
 public:
  BrushScope(HDC dc, int id, bool offscreen) : dc_(dc), on_(id != NO_BRUSH) {
    if (on_) SelectTheBrush(dc, id, offscreen);
  }
  ~BrushScope() {
    if (on_) DeselectTheBrush(dc_);
  }
  BrushScope(const BrushScope&) = delete;
  BrushScope& operator=(const BrushScope&) = delete;

 private:
  HDC dc_;
  bool on_;
};

// The state of 112 on a DC for one drawing, and back after it.
class ModeScope {
 public:
  // The colours go in as they are because ModesCommand translated them already. Each member keeps
  // the DC's earlier value, as returned by the setter.
  explicit ModeScope(HDC dc)
      : dc_(dc),
        rop2_(SetROP2(dc, Drawing().rop2)),
        bk_(SetBkColor(dc, Drawing().bkColor)),
        text_(SetTextColor(dc, Drawing().textColor)),
        mode_(SetBkMode(dc, Drawing().bkMode)) {}
  ~ModeScope() {
    SetROP2(dc_, rop2_);
    SetBkColor(dc_, bk_);
    SetTextColor(dc_, text_);
    SetBkMode(dc_, mode_);
  }
  ModeScope(const ModeScope&) = delete;
  ModeScope& operator=(const ModeScope&) = delete;

 private:
  HDC dc_;
  int rop2_;
  COLORREF bk_, text_;
  int mode_;
};

// The rectangle stays in host coordinates here, unlike the points and areas the handlers shift
// themselves; the offscreen flag goes along with it to both calls. A "no clip" rectangle leaves
// the DC untouched.
class ClipScope {
 public:
  ClipScope(HDC dc, const RECT& clip, bool offscreen) : dc_(dc), offscreen_(offscreen), on_(!IsNoClip(clip)) {
    if (on_) UseClipRect(dc, clip, offscreen);
  }
  ~ClipScope() {
    if (on_) RestoreClipRect(dc_, offscreen_);
  }
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

 private:
  HDC dc_;
  bool offscreen_, on_;
};

// A copy of the source rectangle in a bitmap of its own, for blits whose
// source and destination are one DC; empty when it cannot be had.
class SourceCopy {
 public:
  SourceCopy(HDC src, int sx, int sy, int w, int h) : mem_(src) {
    // On any failure bitmap_ stays null, so dc() answers null and the caller blits straight from
    // the source DC instead.
    if (!TemporaryFits(w, h) || mem_.GetSafeHdc() == nullptr) return;
    bitmap_ = CreateCompatibleBitmap(src, w, h);
    if (bitmap_ == nullptr) return;
    old_ = SelectObject(mem_, bitmap_);
    BitBlt(mem_, 0, 0, w, h, src, sx, sy, SRCCOPY);
  }
  ~SourceCopy() {
    if (bitmap_ == nullptr) return;
    // The old bitmap goes back first, because a bitmap still selected into a DC cannot be deleted.
    SelectObject(mem_, old_);
    DeleteObject(bitmap_);
  }
  SourceCopy(const SourceCopy&) = delete;
  SourceCopy& operator=(const SourceCopy&) = delete;
  HDC dc() const { return bitmap_ != nullptr ? mem_.GetSafeHdc() : nullptr; }

 private:
  CMemDC mem_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

bool IsMonochrome(HBITMAP bitmap) {
  BITMAP bm;
  return GetObject(bitmap, sizeof bm, &bm) != 0 && bm.bmPlanes == 1 && bm.bmBitsPixel == 1;
}

// The viewer window's parts whose screen source lies outside its client
// area are painted again.
void InvalidateUnseenSource(const RECT& dest, const RECT& source) {
  RECT client{};
  const HWND viewer = View().hViewerWnd;
  if (viewer == nullptr || !GetClientRect(viewer, &client)) return;
  // Right and bottom are exclusive, so a source ending exactly on the client edge counts as seen.
  // One pixel beyond it, say right 801 in a client 800 wide, invalidates the whole destination
  // rather than just the uncovered strip.
  if (source.left >= client.left && source.top >= client.top && source.right <= client.right &&
      source.bottom <= client.bottom)
    return;
  InvalidateRect(viewer, &dest, TRUE);
}

void BlitOne(HDC dc, bool offscreen, Blt b) {
  const ViewState& v = View();
  // b is passed by value, so this shift lasts for one pass only. With a view origin of (100, 50),
  // host point (130, 60) becomes (30, 10) in the window.
  if (!offscreen) {
    b.x -= v.viewOrigin.x;
    b.y -= v.viewOrigin.y;
  }
  HDC src = nullptr;
  if (b.source == kSourceScreen) {
    if (HaveOffscreen()) {
      // The off-screen copy is in host coordinates, so sx and sy stay unshifted even when the
      // destination is the window.
      src = v.hOffscreenDC;
    } else {
      // With no off-screen copy the window is its own source, so the source needs the same shift
      // as the destination, and whatever lies outside the client area has to be repainted.
      src = dc;
      b.sx -= v.viewOrigin.x;
      b.sy -= v.viewOrigin.y;
      InvalidateUnseenSource(RECT{b.x, b.y, b.x + b.w, b.y + b.h}, RECT{b.sx, b.sy, b.sx + b.w, b.sy + b.h});
    }
  }
  HBITMAP cached = nullptr;
  if (b.source < BITMAP_SLOTS) {
    cached = BitmapForDrawing(b.source);
    if (cached == nullptr) return;  // the bitmap never came or could not be made
  }
  BrushScope brush(dc, b.brush, offscreen);
  DcColors colors(dc, b.bk, b.text);
  std::optional<CursorBracket> bracket;
  if (!offscreen) bracket.emplace(dc, RECT{b.x, b.y, b.x + b.w, b.y + b.h}, RopIgnoresDestination(b.rop));
  CMemDC mem(dc);
  // Declared after mem so that it is destroyed first, while the memory DC it was given still
  // exists.
  std::optional<CSelectedObject> selected;
  if (cached != nullptr) {
    if (mem.GetSafeHdc() == nullptr) return;
    selected.emplace(mem, cached);
    src = mem;
  }
  // A transparent blit goes through TRANSBLT and does not use b.rop. Without a source there is no
  // colour to leave out, so it falls through to the plain BitBlt.
  if (b.transparent && src != nullptr) {
    TRANSBLT(dc, b.x, b.y, b.w, b.h, src, b.sx, b.sy, b.w, b.h,
             cached != nullptr && IsMonochrome(cached) ? TB_MONOCHROME : 0, ViewerColor(b.bk));
    return;
  }
  // True in the off-screen pass of a screen source, or in the window pass when there is no
  // off-screen copy. The copy starts at (0, 0), hence the zero source offsets.
  if (src == dc) {
    SourceCopy copy(src, b.sx, b.sy, b.w, b.h);
    if (copy.dc() != nullptr) {
      BitBlt(dc, b.x, b.y, b.w, b.h, copy.dc(), 0, 0, b.rop);
      return;
    }
  }
  BitBlt(dc, b.x, b.y, b.w, b.h, src, b.sx, b.sy, b.rop);
}

int BitBltCommand(HDC hdc, const Blt& b, int length) {
  if (b.source == SOURCE_IGNORE) return length;
  ScreenFirst(hdc, [&b](HDC dc, bool offscreen) { BlitOne(dc, offscreen, b); });
  return length;
}

Blt FromBitBlt(std::span<const BYTE> r) {
  Blt b{S16(r, 1), S16(r, 3), S16(r, 5), S16(r, 7), S16(r, 9), S16(r, 11)};
  SplitRop(U32(r, 13), &b);
  b.bk = U32(r, 17);
  b.text = U32(r, 21);
  b.source = SourceOf(r[25]);
  b.brush = r[26];
  return b;
}

// This record has its own layout: the destination size comes before the source origin, and the
// source is a 16-bit value that does not go through SourceOf.
int StretchBltCommand(HDC hdc, std::span<const BYTE> r) {
  const int n = static_cast<int>(r.size());
  const int source = U16(r, 37);
  if (source == SOURCE_IGNORE) return n;
  int x = S16(r, 1), y = S16(r, 3);
  const int w = S16(r, 5), h = S16(r, 7), sx = S16(r, 9), sy = S16(r, 11), sw = S16(r, 13), sh = S16(r, 15);
  Blt b;
  SplitRop(U32(r, 17), &b);
  const RECT clip = RectAt(r, 21);
  const COLORREF bk = U32(r, 29), text = U32(r, 33);
  const int brushId = r[39];
  // Fetched once for both passes, and before any DC is touched, so a missing bitmap skips the
  // drawing altogether.
  HBITMAP cached = nullptr;
  if (source < BITMAP_SLOTS) {
    cached = BitmapForDrawing(source);
    if (cached == nullptr) return n;
  }
  // A screen source is read from the off-screen copy only; without one, src stays null in the
  // lambda.
  const bool screenSource = source == kSourceScreen && HaveOffscreen();
  ScreenFirst(hdc, [&](HDC dc, bool offscreen) {
    int dx = x, dy = y;
    if (!offscreen) {
      dx -= View().viewOrigin.x;
      dy -= View().viewOrigin.y;
    }
    ClipScope clipScope(dc, clip, offscreen);
    std::optional<CursorBracket> bracket;
    if (!offscreen) bracket.emplace(dc, RECT{dx, dy, dx + w, dy + h}, RopIgnoresDestination(b.rop));
    CMemDC mem(dc);
    std::optional<CSelectedObject> selected;
    HDC src = screenSource ? View().hOffscreenDC : nullptr;
    if (cached != nullptr) {
      if (mem.GetSafeHdc() == nullptr) return;
      selected.emplace(mem, cached);
      src = mem;
    }
    BrushScope brush(dc, brushId, offscreen);
    DcColors colors(dc, bk, text);
    if (b.transparent && src != nullptr) {
      TRANSBLT(dc, dx, dy, w, h, src, sx, sy, sw, sh, cached != nullptr && IsMonochrome(cached) ? TB_MONOCHROME : 0,
               ViewerColor(bk));
      return;
    }
    if (src == dc) {
      SourceCopy copy(src, sx, sy, sw, sh);
      if (copy.dc() != nullptr) {
        StretchBlt(dc, dx, dy, w, h, copy.dc(), 0, 0, sw, sh, b.rop);
        return;
      }
    }
    StretchBlt(dc, dx, dy, w, h, src, sx, sy, sw, sh, b.rop);
  });
  return n;
}

// ---------------------------------------------------------------- objects

void DeleteBrushSlot(int id) {
  BrushSlot& s = Drawing().brt[id];
  if (s.handle != nullptr) DeleteObject(s.handle);
  s = BrushSlot{};
}

int BrushCommand(std::span<const BYTE> r) {
  const int n = static_cast<int>(r.size());
  const int id = r[1];
  if (!BrushId(id)) {
    PrintStatus(2, "Brush %d refused.", id);
    return n;
  }
  // The old brush goes before the new one is built, so a record that fails below leaves the slot
  // without a handle, and SelectTheBrush then reports it and selects nothing.
  DeleteBrushSlot(id);
  BrushSlot& s = Drawing().brt[id];
  s.style = U16(r, 2);
  s.color = U32(r, 4);
  s.hatch = U16(r, 8);
  // Only 152 carries an origin byte. 0 means none, and SelectTheBrush then leaves the DC's brush
  // origin alone.
  s.origin = r[0] == 152 ? r[10] : 0;
  LOGBRUSH lb{s.style, s.color, s.hatch};
  // A high byte of 1 marks a palette index in the low word, as in PALETTEINDEX: 0x01000007 is
  // looked up as entry 7.
  if (s.style != BS_HOLLOW && (s.color >> 24) == 1) lb.lbColor = IndexToColor(static_cast<int>(s.color & 0xFFFF));
  // For the two pattern styles hatch is a cache slot number, not a hatch style, and is replaced by
  // the cached bitmap or DIB block before GDI gets the structure. The slot keeps the host's
  // number.
  if (s.style == BS_PATTERN) {
    const HBITMAP pattern = s.hatch < BITMAP_SLOTS ? BitmapForDrawing(s.hatch) : nullptr;
    if (pattern == nullptr) return n;
    lb.lbHatch = reinterpret_cast<std::intptr_t>(pattern);
  } else if (s.style == BS_DIBPATTERN) {
    lb.lbColor = DIB_RGB_COLORS;
    if (s.hatch >= DIB_SLOTS || Cache().dt[s.hatch].block == nullptr) return n;
    lb.lbHatch = reinterpret_cast<std::intptr_t>(Cache().dt[s.hatch].block);
  }
  s.handle = CreateBrushIndirect(&lb);
  if (s.handle == nullptr)
    PrintStatus(1, "Failed to create a brush style %d, color 0x%lx, hatch %d", static_cast<int>(s.style),
                static_cast<unsigned long>(s.color), s.hatch);
  return n;
}

int PenCommand(std::span<const BYTE> r) {
  DrawState& d = Drawing();
  // The pen is selected only inside a drawing scope, so it can be deleted here. If CreatePen
  // fails, the null pen makes LinesCommand fall back to BLACK_PEN.
  if (d.pen != nullptr) DeleteObject(std::exchange(d.pen, nullptr));
  d.pen = CreatePen(r[1], 1, ViewerColor(U32(r, 2)));
  return static_cast<int>(r.size());
}

int ModesCommand(std::span<const BYTE> r) {
  DrawState& d = Drawing();
  d.bkMode = r[1];
  d.rop2 = U16(r, 2);
  d.bkColor = ViewerColor(U32(r, 4));
  d.textColor = ViewerColor(U32(r, 8));
  return static_cast<int>(r.size());
}

// ---------------------------------------------------------------- lines and fills

std::vector<POINT> PointsAt(std::span<const BYTE> r, std::size_t at, int count) {
  std::vector<POINT> p(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) p[static_cast<std::size_t>(i)] = POINT{S16(r, at + 4 * i), S16(r, at + 4 * i + 2)};
  return p;
}

// Right and bottom are exclusive, hence the + 1: points (10, 20) and (30, 5) give 10, 5, 31, 21.
// An empty list would give an inside-out rectangle, so LinesCommand returns before that.
RECT Bounds(const std::vector<POINT>& p) {
  RECT b{32767, 32767, -32768, -32768};
  for (const POINT& q : p) {
    b.left = std::min(b.left, q.x);
    b.top = std::min(b.top, q.y);
    b.right = std::max(b.right, q.x + 1);
    b.bottom = std::max(b.bottom, q.y + 1);
  }
  return b;
}

int LinesCommand(HDC hdc, std::span<const BYTE> r) {
  // 110 is an open polyline. 147 and 148 are polygons with a brush byte in front, which moves the
  // clip, count and points one byte along; 147 fills with ALTERNATE, 148 with WINDING.
  const bool polygon = r[0] != 110;
  const std::size_t at = polygon ? 12 : 11;
  const RECT clip = RectAt(r, polygon ? 2 : 1);
  const int count = U16(r, polygon ? 10 : 9);
  const int brushId = polygon ? r[1] : NO_BRUSH;
  const std::vector<POINT> hostPoints = PointsAt(r, at, count);
  if (count == 0) return static_cast<int>(r.size());
  BothPasses(hdc, [&](HDC dc, bool offscreen) {
    // Each pass shifts a fresh copy, so the window's offset never reaches hostPoints.
    std::vector<POINT> p = hostPoints;
    RECT area = IsNoClip(clip) ? Bounds(p) : clip;
    if (!offscreen) {
      for (POINT& q : p) q = POINT{q.x - View().viewOrigin.x, q.y - View().viewOrigin.y};
      Offset(&area, -View().viewOrigin.x, -View().viewOrigin.y);
    }
    ClipScope clipScope(dc, clip, offscreen);
    ModeScope modes(dc);
    std::optional<CursorBracket> bracket;
    if (!offscreen) bracket.emplace(dc, area, false);
    const int oldFill = polygon ? SetPolyFillMode(dc, r[0] == 147 ? ALTERNATE : WINDING) : 0;
    {
      BrushScope brush(dc, brushId, offscreen);
      CSelectedObject pen(dc, Drawing().pen != nullptr ? Drawing().pen : GetStockObject(BLACK_PEN));
      if (polygon)
        Polygon(dc, p.data(), count);
      else
        Polyline(dc, p.data(), count);
    }
    if (polygon) SetPolyFillMode(dc, oldFill);
  });
  return static_cast<int>(r.size());
}

int PixelCommand(HDC hdc, std::span<const BYTE> r) {
  const int x = S16(r, 1), y = S16(r, 3);
  const COLORREF color = ViewerColor(U32(r, 5));
  BothPasses(hdc, [&](HDC dc, bool offscreen) {
    const int px = offscreen ? x : x - View().viewOrigin.x, py = offscreen ? y : y - View().viewOrigin.y;
    std::optional<CursorBracket> bracket;
    if (!offscreen) bracket.emplace(dc, RECT{px, py, px + 1, py + 1}, false);
    ModeScope modes(dc);
    SetPixel(dc, px, py, color);
  });
  return static_cast<int>(r.size());
}

int FillRectCommand(HDC hdc, std::span<const BYTE> r) {
  DrawState& d = Drawing();
  const RECT rect = RectAt(r, 1);
  const COLORREF color = U32(r, 9);
  // The brush is cached under the host's untranslated colour, so runs of fills in one colour
  // create it once. After a failure fillBrush is null, which forces another try even for the same
  // colour.
  if (d.fillBrush == nullptr || d.fillColor != color) {
    if (d.fillBrush != nullptr) DeleteObject(std::exchange(d.fillBrush, nullptr));
    d.fillBrush = CreateSolidBrush(ViewerColor(color));
    d.fillColor = color;
    if (d.fillBrush == nullptr) {
      PrintStatus(2, "Unable to create brush to fill rectangle.");
      return static_cast<int>(r.size());
    }
  }
  BothPasses(hdc, [&](HDC dc, bool offscreen) {
    RECT at = rect;
    if (!offscreen) Offset(&at, -View().viewOrigin.x, -View().viewOrigin.y);
    std::optional<CursorBracket> bracket;
    if (!offscreen) bracket.emplace(dc, at, true);
    FillRect(dc, &at, d.fillBrush);
  });
  return static_cast<int>(r.size());
}

// ---------------------------------------------------------------- scan lines

int BeginScanCommand(std::span<const BYTE> r) {
  DrawState& d = Drawing();
  d.scanBrush = r[1];
  // Ownership of the pen moves to scanPen, leaving d.pen null until the next 111. If no new pen
  // has come, the scan pen from before stays in use.
  if (d.scanBrush == NO_BRUSH && d.pen != nullptr) {
    if (d.scanPen != nullptr) DeleteObject(d.scanPen);
    d.scanPen = std::exchange(d.pen, nullptr);
  }
  return static_cast<int>(r.size());
}

// Each segment is a start and an end x, four bytes together, on the row d.scanY. The end is
// exclusive for both kinds of drawing, as LineTo leaves out its last point: 10 to 15 covers pixels
// 10 to 14.
void DrawSegments(HDC hdc, std::span<const BYTE> r, std::size_t at, int count) {
  DrawState& d = Drawing();
  if (count == 0) return;
  std::vector<std::pair<int, int>> seg(static_cast<std::size_t>(count));
  int lo = 32767, hi = -32768;
  for (int i = 0; i < count; ++i) {
    seg[static_cast<std::size_t>(i)] = {S16(r, at + 4 * i), S16(r, at + 4 * i + 2)};
    lo = std::min(lo, seg[static_cast<std::size_t>(i)].first);
    hi = std::max(hi, seg[static_cast<std::size_t>(i)].second);
  }
  const bool withBrush = d.scanBrush != NO_BRUSH;
  if (!withBrush && d.scanPen == nullptr) return;
  BothPasses(hdc, [&](HDC dc, bool offscreen) {
    const int dx = offscreen ? 0 : -View().viewOrigin.x, y = d.scanY + (offscreen ? 0 : -View().viewOrigin.y);
    ClipScope clip(dc, d.scanClip, offscreen);
    ModeScope modes(dc);
    std::optional<CursorBracket> bracket;
    if (!offscreen) bracket.emplace(dc, RECT{lo + dx, y, hi + dx, y + 1}, false);
    if (!withBrush) {
      CSelectedObject pen(dc, d.scanPen);
      for (const auto& [xs, xe] : seg) {
        MoveTo(dc, xs + dx, y);
        LineTo(dc, xe + dx, y);
      }
      return;
    }
    for (const auto& [xs, xe] : seg) {
      BrushScope brush(dc, d.scanBrush, offscreen);
      // PatBlt ignores the DC's ROP2 mode, so the mode is passed as the matching ternary code.
      PatBlt(dc, xs + dx, y, xe - xs, 1, Rop2ToRop3(d.rop2));
    }
  });
}

int ScanCommand(HDC hdc, std::span<const BYTE> r) {
  DrawState& d = Drawing();
  // 123 sets the clip and the row; the others keep the clip and step down one row before drawing.
  // After 123 at y 40, a 170 draws on 41 and a following 171 on 42. The row moves even when no
  // segment is drawn, so skipping a record would displace those after it.
  switch (r[0]) {
    case 123:
      d.scanClip = RectAt(r, 3);
      d.scanY = S16(r, 11);
      DrawSegments(hdc, r, 13, U16(r, 1));
      break;
    case 170: ++d.scanY; DrawSegments(hdc, r, 2, r[1]); break;
    case 171: ++d.scanY; DrawSegments(hdc, r, 1, 1); break;
    default: ++d.scanY; DrawSegments(hdc, r, 1, 2); break;
  }
  return static_cast<int>(r.size());
}

}  // namespace

DrawState::~DrawState() {
  for (BrushSlot& s : brt)
    if (s.handle != nullptr) DeleteObject(s.handle);
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(pen), static_cast<HGDIOBJ>(scanPen), static_cast<HGDIOBJ>(fillBrush)})
    if (o != nullptr) DeleteObject(o);
}

DrawState& Drawing() { return kernel::TaskState<DrawState>(); }

// The table is indexed from 1 as the R2_ codes are, with the pattern in place of the pen:
// R2_XORPEN, 7, gives PATINVERT and R2_COPYPEN, 13, gives PATCOPY. Anything out of range is
// treated as PATCOPY.
DWORD Rop2ToRop3(int rop2) {
  static constexpr DWORD kTable[16] = {BLACKNESS,  0x000500A9, 0x000A0329, 0x000F0001, 0x00500325, DSTINVERT,
                                       PATINVERT,  0x005F00E9, 0x00A000C9, 0x00A50065, 0x00AA0029, 0x00AF0229,
                                       PATCOPY,    0x00F50225, 0x00FA0089, WHITENESS};
  return rop2 >= 1 && rop2 <= 16 ? kTable[rop2 - 1] : PATCOPY;
}

bool RopIgnoresDestination(DWORD rop) {
  // Bits 16 to 23 are the truth table, in which neighbouring bits differ only in the destination.
  // The result ignores the destination when each pair matches: SRCCOPY, 0xCC, gives 0x44 on both
  // sides, while SRCAND, 0x88, gives 0x44 and 0.
  const DWORD b = (rop >> 16) & 0xFF;
  return ((b >> 1) & 0x55) == (b & 0x55);
}

void SelectTheBrush(HDC hdc, int id, bool offscreen) {
  DrawState& d = Drawing();
  if (d.brushSelected) {
    PrintStatus(1, "Selected the brush twice before deselecting: %d, dc: 0x%x", id,
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(hdc)));
    return;
  }
  if (!BrushId(id)) return;
  BrushSlot& s = d.brt[id];
  if (s.handle == nullptr) {
    PrintStatus(2, "Tried to select a brush that doesn't exist: %d", id);
    return;
  }
  if (s.origin != 0) {
    // The low four bits are x and the high four y: 0x53 is (3, 5). For the window the origin moves
    // with the view and into screen coordinates, so the pattern lines up across both surfaces' own
    // systems.
    POINT org{s.origin & 0x0F, s.origin >> 4};
    if (!offscreen) {
      org = POINT{(s.origin & 0x07) - View().viewOrigin.x, ((s.origin >> 4) & 0x07) - View().viewOrigin.y};
      if (View().hViewerWnd != nullptr) ClientToScreen(View().hViewerWnd, &org);
    }
    // Patterns repeat every 8 pixels, and % keeps the sign in C++, so -7 is brought to 1. A
    // nonzero byte such as 0x88 also ends up at (0, 0) off-screen.
    org = POINT{((org.x % 8) + 8) % 8, ((org.y % 8) + 8) % 8};
    if (org.x != s.lastX || org.y != s.lastY) {
      s.lastX = static_cast<BYTE>(org.x);
      s.lastY = static_cast<BYTE>(org.y);
      // Has GDI realign the brush at its next selection, so this and SetBrushOrg must come before
      // SelectObject. It is needed only when the alignment differs from the slot's last one.
      UnrealizeObject(s.handle);
    }
    SetBrushOrg(hdc, org.x, org.y);
  }
  d.previousBrush = SelectObject(hdc, s.handle);
  d.selectedBrush = id;
  d.brushSelected = true;
}

void DeselectTheBrush(HDC hdc) {
  DrawState& d = Drawing();
  if (!d.brushSelected) return;
  d.brushSelected = false;
  // Putting the previous brush back frees the slot's brush for deletion. The origin is reset
  // afterwards only if SelectTheBrush had moved it, which the slot's last alignment tells, so the
  // slot must not be redefined in between.
  if (d.previousBrush != nullptr) SelectObject(hdc, std::exchange(d.previousBrush, nullptr));
  const BrushSlot& s = d.brt[d.selectedBrush];
  if (s.origin != 0 && (s.lastX != 0 || s.lastY != 0)) SetBrushOrg(hdc, 0, 0);
}

// The record must have at least its type byte. A type without a case here ends in ScanCommand,
// whose own default draws two segments, so callers should pass drawing records only.
int ReceiveDrawing(HDC hdc, std::span<const BYTE> r) {
  const int n = static_cast<int>(r.size());
  switch (r[0]) {
    case 105: return BitBltCommand(hdc, FromBitBlt(r), n);
    case 154: {
      Blt b{S16(r, 1), S16(r, 3), S16(r, 5), S16(r, 7), S16(r, 9), S16(r, 11)};
      b.source = SourceOf(r[13]);
      return BitBltCommand(hdc, b, n);
    }
    case 155: {
      // The source origin and size are single bytes here, so this form reaches no further than 255
      // in each.
      Blt b{S16(r, 1), S16(r, 3), r[5], r[6], r[7], r[8]};
      b.source = SourceOf(r[9]);
      return BitBltCommand(hdc, b, n);
    }
    case 156:
    case 157: {
      Blt b;
      b.x = S16(r, 1);
      b.y = S16(r, 3);
      b.w = r[0] == 156 ? S16(r, 5) : r[5];
      b.h = r[0] == 156 ? S16(r, 7) : r[6];
      b.brush = r[0] == 156 ? r[9] : r[7];
      // 156 and 157 are pattern fills, which differ only in whether the size takes two bytes or
      // one per extent. PATCOPY replaces the SRCCOPY default, as there is no source.
      b.rop = PATCOPY;
      b.source = kSourceNone;
      return BitBltCommand(hdc, b, n);
    }
    case 132: return StretchBltCommand(hdc, r);
    case 106: case 152: return BrushCommand(r);
    case 111: return PenCommand(r);
    case 112: return ModesCommand(r);
    case 110: case 147: case 148: return LinesCommand(hdc, r);
    case 131: return PixelCommand(hdc, r);
    case 133: return FillRectCommand(hdc, r);
    case 122: return BeginScanCommand(r);
    default: return ScanCommand(hdc, r);
  }
}

// Each handle is set to null as it is freed, so DrawState's destructor does not delete it again
// and later records start from empty slots. Modes, scan row and clip are left as they were.
void ReleaseDrawing() {
  DrawState& d = Drawing();
  for (int i = 0; i < BRUSH_SLOTS; ++i) DeleteBrushSlot(i);
  for (HPEN* p : {&d.pen, &d.scanPen})
    if (*p != nullptr) DeleteObject(std::exchange(*p, nullptr));
  if (d.fillBrush != nullptr) DeleteObject(std::exchange(d.fillBrush, nullptr));
}

}  // namespace guest
