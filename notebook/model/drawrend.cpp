// The drawing side of the freehand strokes: segment drawing shared with the
// lines, full and incremental drawing, and the monochrome mask that repaints
// a finished stroke in one blit.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/base/memmgr.h"
#include "notebook/model/drawann.h"
#include "notebook/model/omservices.h"
#include "platform/afx/afxdc.h"
#include "platform/afx/afxmem.h"
#include "platform/afx/afxscope.h"
#include "platform/gdi/metafile.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/kstring.h"
#include "platform/user/window.h"

namespace {

constexpr char kModule[] = "dannotat";
constexpr UINT kCfBitmap = 2;
constexpr UINT kCfMetafilePict = 3;

// Brush where the mask is white, destination elsewhere.
constexpr DWORD kRopMaskCopy = 0x00E20746;
// Destination AND brush where the mask is white, destination elsewhere.
constexpr DWORD kRopMaskAnd = 0x00A20E09;

// Runs draw with a pen of the given style selected into hdc in the raster
// operation rop, both put back afterwards; -1 when no pen can be had.
template <class Draw>
int WithPen(HDC hdc, int style, int width, COLORREF colour, int rop, Draw draw) {
  CPen pen;
  if (!MmRetry([&] { return pen.CreatePen(style, width, colour); })) return -1;
  std::optional<CSelectedObject> selected;
  if (!MmRetry([&] { return selected.emplace(hdc, pen).IsSelected(); })) return -1;
  const int oldRop = SetROP2(hdc, rop);
  CScopeExit restoreRop([&] { SetROP2(hdc, oldRop); });
  return draw();
}

// The polyline from pts[nStart] on, drawn on hdc and, when not NULL, hdc2;
// with a clip, segments wholly outside it (widened by half the pen) are
// skipped.
void DrawPolyline(HDC hdc, HDC hdc2, const std::vector<POINT>& pts, const RECT* prcClip, int nStart,
                  int halfWidth) {
  const int n = static_cast<int>(pts.size());
  auto moveTo = [&](POINT p) {
    MoveToEx(hdc, p.x, p.y, nullptr);
    if (hdc2 != nullptr) MoveToEx(hdc2, p.x, p.y, nullptr);
  };
  auto lineTo = [&](POINT p) {
    LineTo(hdc, p.x, p.y);
    if (hdc2 != nullptr) LineTo(hdc2, p.x, p.y);
  };
  moveTo(pts[static_cast<std::size_t>(nStart)]);
  if (prcClip == nullptr) {
    for (int i = nStart; i < n; ++i) lineTo(pts[static_cast<std::size_t>(i)]);
  } else {
    const RECT c = annrect::Inflate(*prcClip, halfWidth, halfWidth);
    bool skipped = false;
    POINT prev = pts[static_cast<std::size_t>(nStart)];
    for (int i = nStart; i < n; ++i) {
      const POINT cur = pts[static_cast<std::size_t>(i)];
      const bool out = (prev.x < c.left && cur.x < c.left) || (prev.x > c.right && cur.x > c.right) ||
                       (prev.y < c.top && cur.y < c.top) || (prev.y > c.bottom && cur.y > c.bottom);
      if (out) {
        skipped = true;
      } else {
        if (skipped) moveTo(prev);
        skipped = false;
        lineTo(cur);
      }
      prev = cur;
    }
  }
}

}  // namespace

int CCDRAWANNOTATION::DrawStrokes(HDC hdc, HDC hdc2, const RECT* prcClip, int nStart) {
  const int n = GetPointCount();
  if (n == 0) return -1;
  // A start past the end (points deleted by a peer since) draws nothing.
  if (nStart < 0 || nStart >= n) return 0;
  const COLORREF colour = m_rop == R2_WHITE ? RGB(255, 255, 255) : GetColour();
  // A stroke shown at another size than it was drawn is drawn through its
  // scaled copy, made again when the points changed.
  const std::vector<POINT>* drawn = &m_points.Points();
  if (NaturalSizeDiffers()) {
    if (m_scaled.GetCount() != m_points.GetCount()) {
      m_scaled.Points() = m_points.Points();
      ScaleInPlace(m_scaled.Points());
    }
    drawn = &m_scaled.Points();
  }
  const int rop = std::clamp<int>(m_rop, R2_BLACK, R2_WHITE);
  const auto draw = [&] {
    DrawPolyline(hdc, hdc2, *drawn, prcClip, nStart, HalfWidth());
    m_current = static_cast<std::int16_t>(n - 1);
    return 0;
  };
  return WithPen(hdc, m_penStyle, Width(), colour, rop,
                 [&] { return hdc2 == nullptr ? draw() : WithPen(hdc2, m_penStyle, Width(), colour, rop, draw); });
}

int CCDRAWANNOTATION::Draw(HDC hdc, const RECT* prcClip) {
  int r = -1;
  if (m_caching && IsBitmapCacheEnabled()) r = DrawFromBitmap(hdc, prcClip);
  if (r == -1 && DrawStrokes(hdc, nullptr, prcClip, 0) == -1) return -1;
  m_firstToDraw = std::max(0, GetPointCount() - 1);
  return 0;
}

void CCDRAWANNOTATION::RepaintMovedArea(HDC hdc, HDC hdc2) {
  const DWORD dwOrg = GetWindowOrg(hdc);
  const POINT org{static_cast<std::int16_t>(dwOrg & 0xFFFF), static_cast<std::int16_t>(dwOrg >> 16)};
  const RECT area = annrect::Offset(m_erase, -org.x, -org.y);
  const HWND hwnd = GetWindow();
  if (COmServices* om = OmGetServices(); om != nullptr && hwnd != nullptr) {
    om->DrawPageRect(hwnd, &area, TRUE, hdc2);
    InvalidateRect(hwnd, &area, TRUE);
  }
  m_firstToDraw = 0;
}

int CCDRAWANNOTATION::Redraw(HDC hdc, HDC hdc2, WORD bKeepState, const RECT* prcClip) {
  if (GetPointCount() == 0) return -1;
  if (GetDisplayState() & 0x02) m_firstToDraw = 0;
  if (GetDisplayState() & 0x01) RepaintMovedArea(hdc, hdc2);
  if (hdc2 == hdc) hdc2 = nullptr;
  ClampIndexes();
  if (DrawStrokes(hdc, hdc2, prcClip, m_firstToDraw) == -1) return -1;
  if (!bKeepState) InvalidateCache();
  return 0;
}

int CCDRAWANNOTATION::DrawDirect(HDC hdc) {
  if (GetPointCount() == 0) return -1;
  return WithPen(hdc, m_penStyle, Width(), GetColour(), std::clamp<int>(m_rop, R2_BLACK, R2_WHITE), [&] {
    MoveToEx(hdc, m_points[0].x, m_points[0].y, nullptr);
    for (const POINT& p : m_points.Points()) LineTo(hdc, p.x, p.y);
    return 0;
  });
}

void CCDRAWANNOTATION::InvalidateCache() {
  CCANNOTATION::InvalidateCache();
  m_firstToDraw = std::max(0, GetPointCount() - 1);
  m_erase = RECT{};
}

int CCDRAWANNOTATION::OnRemove() {
  m_mask.reset();
  return 0;
}

void CCDRAWANNOTATION::BuildBitmap() {
  const HWND hwnd = GetWindow();
  if (hwnd == nullptr) return;
  if (m_mask) m_mask->Purge(TRUE);
  CMemDC mem;
  {
    CClientDC client(hwnd);
    MmRetry([&] { return mem.CreateCompatibleDC(client); });
  }
  if (mem.GetSafeHdc() == nullptr) {
    m_mask.reset();
    return;
  }
  const RECT b = *GetBounds();
  const int w = std::max(1, b.right - b.left), h = std::max(1, b.bottom - b.top);
  HBITMAP bmp = MmRetry([&] { return CreateCompatibleBitmap(mem, w, h); });
  if (bmp == nullptr) {
    m_mask.reset();
    return;
  }
  if (!m_mask) m_mask = std::make_unique<CBitmapItem>();
  m_mask->Refresh(bmp, TRUE);
  int r = -1;
  {
    CSelectedObject selected(mem, bmp);
    PatBlt(mem, 0, 0, w, h, BLACKNESS);
    const WORD rop = std::exchange(m_rop, static_cast<WORD>(R2_WHITE));
    CScopeExit restoreRop([&] { m_rop = rop; });
    SetWindowOrgEx(mem, b.left, b.top, nullptr);
    r = DrawStrokes(mem, nullptr, nullptr, 0);
  }
  if (r == -1) m_mask.reset();
}

int CCDRAWANNOTATION::DrawFromBitmap(HDC hdc, const RECT* prcClip) {
  if (m_mask && !m_mask->IsPurged()) m_mask->Lock();
  else BuildBitmap();
  if (!m_mask || m_mask->IsPurged()) return -1;
  CScopeExit unlock([&] { m_mask->Unlock(); });
  const RECT b = *GetBounds();
  // The clip narrowed to the bounds: the mask covers only them, and a page
  // clip would otherwise blit the whole update area once per stroke.
  RECT r = b;
  if (prcClip != nullptr) {
    r = RECT{std::max(b.left, prcClip->left), std::max(b.top, prcClip->top), std::min(b.right, prcClip->right),
             std::min(b.bottom, prcClip->bottom)};
    if (annrect::IsEmpty(r)) return 0;
  }
  const DWORD code = m_rop == R2_COPYPEN ? kRopMaskCopy : kRopMaskAnd;
  CBrush brush;
  CMemDC mem;
  if (!MmRetry([&] { return mem.CreateCompatibleDC(hdc); }) || !brush.CreateSolidBrush(GetColour())) return -1;
  CSelectedObject mask(mem, m_mask->GetBitmap());
  if (!mask.IsSelected()) return -1;
  CSelectedObject fill(hdc, brush);
  if (!fill.IsSelected()) return -1;
  SetWindowOrgEx(mem, b.left, b.top, nullptr);
  auto blit = [&] { return BitBlt(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, r.left, r.top, code); };
  return MmRetry(blit) ? 0 : -1;
}

namespace {

// Hundredths of a millimetre per device pixel along one axis.
int HundredthsPerPixel(HDC hdc, int nSize, int nRes) {
  const int res = GetDeviceCaps(hdc, nRes);
  return res != 0 ? MulDiv(GetDeviceCaps(hdc, nSize), 100, res) : 0;
}

}  // namespace

// The stroke drawn on white in a display-format bitmap of its bounds' size;
// the page window renders from a copy moved to (0, 0).
HGLOBAL CCDRAWANNOTATION::RenderBitmap(DWORD* pcb) {
  const RECT b = *GetBounds();
  const int w = b.right - b.left, h = b.bottom - b.top;
  CClientDC client(GetWindow());
  CMemDC mem(client);
  if (mem.GetSafeHdc() == nullptr) AppFatalError(2, kAppPromptMemory, kModule, __LINE__);
  const HDC compatible = client.GetSafeHdc() != nullptr ? client.GetSafeHdc() : mem.GetSafeHdc();
  CBitmap bitmap;
  // The size follows bounds that a file or a peer gave: a bitmap that
  // cannot be had is a refusal, not the end of the program.
  if (!MmRetry([&] { return bitmap.CreateCompatibleBitmap(compatible, w, h); })) return nullptr;
  {
    CSelectedObject selected(mem, bitmap);
    if (!selected.IsSelected() || !PatBlt(mem, 0, 0, w, h, WHITENESS))
      AppFatalError(2, kAppPromptMemory, kModule, __LINE__);
    if (Draw(mem, nullptr) == -1) return nullptr;
  }
  BITMAP bm;
  *pcb = GetObject(bitmap, sizeof bm, &bm) != 0 ? static_cast<DWORD>(bm.bmWidthBytes) : 0;
  return reinterpret_cast<HGLOBAL>(bitmap.Detach());
}

// The stroke recorded with DrawDirect in a memory metafile whose extents
// are the bounds' size, in hundredths of a millimetre as the window's
// device measures them.
HGLOBAL CCDRAWANNOTATION::RenderMetafile(DWORD* pcb) {
  const RECT b = *GetBounds();
  const int w = b.right - b.left, h = b.bottom - b.top;
  HDC meta = CreateMetaFile(nullptr);
  if (meta == nullptr) AppFatalError(2, kAppPromptInternal, kModule, __LINE__);
  SetWindowExt(meta, w, h);
  int xExt = 0, yExt = 0;
  {
    CClientDC client(GetWindow());
    xExt = w * HundredthsPerPixel(client, HORZSIZE, HORZRES);
    yExt = h * HundredthsPerPixel(client, VERTSIZE, VERTRES);
  }
  const int drawn = DrawDirect(meta);
  HMETAFILE hmf = CloseMetaFile(meta);
  if (hmf == nullptr) AppFatalError(2, kAppPromptInternal, kModule, __LINE__);
  if (drawn == -1) {
    DeleteMetaFile(hmf);
    return nullptr;
  }
  HGLOBAL block = MmGlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT), 0);
  if (CGlobalLock lock(block); lock.GetData() != nullptr) {
    new (lock.GetData()) METAFILEPICT{MM_ANISOTROPIC, xExt, yExt, hmf};
  } else {
    if (block != nullptr) MmGlobalFree(block);
    DeleteMetaFile(hmf);
    return nullptr;
  }
  *pcb = GlobalSize(reinterpret_cast<HGLOBAL>(hmf));
  return block;
}

HGLOBAL CCDRAWANNOTATION::RenderClipboardFormat(DWORD* pcb, UINT cf) {
  if (pcb == nullptr) return reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(cf == kCfBitmap || cf == kCfMetafilePict ? 1 : 0));
  if (cf == kCfBitmap) return RenderBitmap(pcb);
  if (cf == kCfMetafilePict) return RenderMetafile(pcb);
  return CCANNOTATION::RenderClipboardFormat(pcb, cf);
}
