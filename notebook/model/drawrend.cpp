// The drawing side of the freehand strokes: segment drawing shared with the
// lines, full and incremental drawing, and the monochrome mask that repaints
// a finished stroke in one blit.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "notebook/model/drawann.h"
#include "notebook/model/omservices.h"
#include "notebook/ui/base/apperror.h"
#include "notebook/ui/base/memmgr.h"
#include "platform/gdi/metafile.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/kstring.h"
#include "platform/user/paint.h"
#include "platform/user/window.h"

namespace {

constexpr char kModule[] = "dannotat";
constexpr UINT kCfBitmap = 2;
constexpr UINT kCfMetafilePict = 3;

// Brush where the mask is white, destination elsewhere.
constexpr DWORD kRopMaskCopy = 0x00E20746;
// Destination AND brush where the mask is white, destination elsewhere.
constexpr DWORD kRopMaskAnd = 0x00A20E09;

template <class Make>
auto WithRetry(Make make) {
  auto h = make();
  if (!h) {
    MmReleaseMemory(4);
    h = make();
  }
  return h;
}

// A pen selected into a DC with a raster operation, both put back at exit.
class PenScope {
 public:
  PenScope(HDC hdc, int style, int width, COLORREF colour, int rop) : m_hdc(hdc) {
    m_pen = WithRetry([&] { return CreatePen(style, width, colour); });
    if (m_pen == nullptr) return;
    m_old = WithRetry([&] { return SelectObject(hdc, m_pen); });
    if (m_old == nullptr) return;
    m_oldRop = SetROP2(hdc, rop);
    m_ok = true;
  }
  ~PenScope() {
    if (m_ok) {
      SetROP2(m_hdc, m_oldRop);
      SelectObject(m_hdc, m_old);
    }
    if (m_pen != nullptr) DeleteObject(m_pen);
  }
  PenScope(const PenScope&) = delete;
  PenScope& operator=(const PenScope&) = delete;
  bool ok() const { return m_ok; }

 private:
  HDC m_hdc;
  HPEN m_pen = nullptr;
  HGDIOBJ m_old = nullptr;
  int m_oldRop = 0;
  bool m_ok = false;
};

class MemDC {
 public:
  explicit MemDC(HDC compatible) : m_hdc(WithRetry([&] { return CreateCompatibleDC(compatible); })) {}
  ~MemDC() {
    if (m_hdc != nullptr) DeleteDC(m_hdc);
  }
  MemDC(const MemDC&) = delete;
  MemDC& operator=(const MemDC&) = delete;
  HDC get() const { return m_hdc; }

 private:
  HDC m_hdc;
};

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
  PenScope pen1(hdc, m_penStyle, Width(), colour, rop);
  if (!pen1.ok()) return -1;
  std::optional<PenScope> pen2;
  if (hdc2 != nullptr) {
    pen2.emplace(hdc2, m_penStyle, Width(), colour, rop);
    if (!pen2->ok()) return -1;
  }
  auto moveTo = [&](POINT p) {
    MoveToEx(hdc, p.x, p.y, nullptr);
    if (hdc2 != nullptr) MoveToEx(hdc2, p.x, p.y, nullptr);
  };
  auto lineTo = [&](POINT p) {
    LineTo(hdc, p.x, p.y);
    if (hdc2 != nullptr) LineTo(hdc2, p.x, p.y);
  };
  const std::vector<POINT>& pts = *drawn;
  moveTo(pts[static_cast<std::size_t>(nStart)]);
  if (prcClip == nullptr) {
    for (int i = nStart; i < n; ++i) lineTo(pts[static_cast<std::size_t>(i)]);
  } else {
    const int h = HalfWidth();
    const RECT c = annrect::Inflate(*prcClip, h, h);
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
  m_current = static_cast<std::int16_t>(n - 1);
  return 0;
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
  PenScope pen(hdc, m_penStyle, Width(), GetColour(), std::clamp<int>(m_rop, R2_BLACK, R2_WHITE));
  if (!pen.ok()) return -1;
  MoveToEx(hdc, m_points[0].x, m_points[0].y, nullptr);
  for (const POINT& p : m_points.Points()) LineTo(hdc, p.x, p.y);
  return 0;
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
  const HDC client = GetDC(hwnd);
  MemDC mem(client);
  ReleaseDC(hwnd, client);
  if (mem.get() == nullptr) {
    m_mask.reset();
    return;
  }
  const RECT b = *GetBounds();
  const int w = std::max(1, b.right - b.left), h = std::max(1, b.bottom - b.top);
  HBITMAP bmp = WithRetry([&] { return CreateCompatibleBitmap(mem.get(), w, h); });
  if (bmp == nullptr) {
    m_mask.reset();
    return;
  }
  if (!m_mask) m_mask = std::make_unique<CBitmapItem>();
  m_mask->Refresh(bmp, TRUE);
  const HGDIOBJ old = SelectObject(mem.get(), bmp);
  PatBlt(mem.get(), 0, 0, w, h, BLACKNESS);
  const WORD rop = m_rop;
  m_rop = R2_WHITE;
  SetWindowOrgEx(mem.get(), b.left, b.top, nullptr);
  const int r = DrawStrokes(mem.get(), nullptr, nullptr, 0);
  m_rop = rop;
  SelectObject(mem.get(), old);
  if (r == -1) m_mask.reset();
}

int CCDRAWANNOTATION::DrawFromBitmap(HDC hdc, const RECT* prcClip) {
  if (m_mask && !m_mask->IsPurged()) m_mask->Lock();
  else BuildBitmap();
  if (!m_mask || m_mask->IsPurged()) return -1;
  const RECT b = *GetBounds();
  // The clip narrowed to the bounds: the mask covers only them, and a page
  // clip would otherwise blit the whole update area once per stroke.
  RECT r = b;
  if (prcClip != nullptr) {
    r = RECT{std::max(b.left, prcClip->left), std::max(b.top, prcClip->top), std::min(b.right, prcClip->right),
             std::min(b.bottom, prcClip->bottom)};
    if (annrect::IsEmpty(r)) {
      m_mask->Unlock();
      return 0;
    }
  }
  const DWORD code = m_rop == R2_COPYPEN ? kRopMaskCopy : kRopMaskAnd;
  MemDC mem(hdc);
  const HBRUSH brush = mem.get() != nullptr ? CreateSolidBrush(GetColour()) : nullptr;
  const HGDIOBJ oldBmp = brush != nullptr ? SelectObject(mem.get(), m_mask->GetBitmap()) : nullptr;
  const HGDIOBJ oldBrush = oldBmp != nullptr ? SelectObject(hdc, brush) : nullptr;
  int result = -1;
  if (oldBrush != nullptr) {
    SetWindowOrgEx(mem.get(), b.left, b.top, nullptr);
    auto blit = [&] {
      return BitBlt(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem.get(), r.left, r.top, code);
    };
    result = WithRetry(blit) ? 0 : -1;
    SelectObject(hdc, oldBrush);
  }
  if (oldBmp != nullptr) SelectObject(mem.get(), oldBmp);
  if (brush != nullptr) DeleteObject(brush);
  m_mask->Unlock();
  return result;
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
  WindowDC client(GetWindow());
  const HDC compatible = client.get();
  HDC mem = CreateCompatibleDC(compatible);
  if (mem == nullptr) {
    client.Release();
    AppFatalError(2, kAppPromptMemory, kModule, __LINE__);
  }
  HBITMAP bmp = WithRetry([&] { return CreateCompatibleBitmap(compatible != nullptr ? compatible : mem, w, h); });
  // The size follows bounds that a file or a peer gave: a bitmap that
  // cannot be had is a refusal, not the end of the program.
  if (bmp == nullptr) {
    DeleteDC(mem);
    return nullptr;
  }
  const HGDIOBJ old = SelectObject(mem, bmp);
  if (old == nullptr || !PatBlt(mem, 0, 0, w, h, WHITENESS)) {
    if (old != nullptr) SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    client.Release();
    AppFatalError(2, kAppPromptMemory, kModule, __LINE__);
  }
  const int drawn = Draw(mem, nullptr);
  SelectObject(mem, old);
  DeleteDC(mem);
  if (drawn == -1) {
    DeleteObject(bmp);
    return nullptr;
  }
  BITMAP bm;
  *pcb = GetObject(bmp, sizeof bm, &bm) != 0 ? static_cast<DWORD>(bm.bmWidthBytes) : 0;
  return reinterpret_cast<HGLOBAL>(bmp);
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
    WindowDC client(GetWindow());
    xExt = w * HundredthsPerPixel(client.get(), HORZSIZE, HORZRES);
    yExt = h * HundredthsPerPixel(client.get(), VERTSIZE, VERTRES);
  }
  const int drawn = DrawDirect(meta);
  HMETAFILE hmf = CloseMetaFile(meta);
  if (hmf == nullptr) AppFatalError(2, kAppPromptInternal, kModule, __LINE__);
  if (drawn == -1) {
    DeleteMetaFile(hmf);
    return nullptr;
  }
  HGLOBAL block = MmGlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT), 0);
  void* p = block != nullptr ? GlobalLock(block) : nullptr;
  if (p == nullptr) {
    if (block != nullptr) MmGlobalFree(block);
    DeleteMetaFile(hmf);
    return nullptr;
  }
  new (p) METAFILEPICT{MM_ANISOTROPIC, xExt, yExt, hmf};
  GlobalUnlock(block);
  *pcb = GlobalSize(reinterpret_cast<HGLOBAL>(hmf));
  return block;
}

HGLOBAL CCDRAWANNOTATION::RenderClipboardFormat(DWORD* pcb, UINT cf) {
  if (pcb == nullptr) return reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(cf == kCfBitmap || cf == kCfMetafilePict ? 1 : 0));
  if (cf == kCfBitmap) return RenderBitmap(pcb);
  if (cf == kCfMetafilePict) return RenderMetafile(pcb);
  return CCANNOTATION::RenderClipboardFormat(pcb, cf);
}
