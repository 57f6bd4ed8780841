/*
 * Merges palettes, draws notebook pages into bitmaps and keeps the frame's title, palette and
 * pictures up to date. The object manager has a current page for each meeting, and drawing walks
 * the annotations of that page, so rendering by number first moves to the wanted page, renders it
 * and then moves back. Rebuilding folds the palette of each complete picture into one accumulated
 * handle that m_palette owns. Refreshing purges the cache first, then rebuilds that palette, then
 * shows both panes again.
 */
#include "notebook/ui/vxservic.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/afx/afxwin.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/resstr.h"
#include "platform/user/input.h"
#include "platform/user/window.h"

#include "notebook/base/apperror.h"
#include "notebook/base/vxutil.h"
#include "notebook/model/annot.h"
#include "notebook/model/cache.h"
#include "notebook/model/classids.h"
#include "notebook/model/gannotat.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"

namespace {

constexpr UINT kProductName = 857;
constexpr UINT kUntitled = 998;

std::vector<PALETTEENTRY> Entries(HPALETTE h) {
  std::vector<PALETTEENTRY> out;
  if (h == nullptr) return out;
  // For a palette, GetObject writes just the number of entries, as a WORD.
  WORD n = 0;
  if (GetObject(h, sizeof n, &n) == 0 || n == 0) return out;
  out.resize(n);
  // The second resize trims the vector to what was really copied; a failed call returns 0 and so
  // leaves it empty.
  out.resize(GetPaletteEntries(h, 0, n, out.data()));
  return out;
}

HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries) {
  if (entries.empty()) return nullptr;
  // LOGPALETTE already declares one entry, so the block is one entry larger than needed and the
  // copy below cannot run past its end.
  std::vector<BYTE> block(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(entries.size());
  std::memcpy(block.data() + offsetof(LOGPALETTE, palPalEntry), entries.data(), entries.size() * sizeof(PALETTEENTRY));
  return CreatePalette(lp);
}

// The base name and extension of a path.
std::string BaseName(const std::string& path) {
  // The colon counts as a separator too, so "C:NOTES.DAT" gives "NOTES.DAT". A path that ends in a
  // separator gives an empty name.
  const auto at = path.find_last_of("\\/:");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// A null pointer gives an empty string; other text is converted in place.
std::string Ansi(const char* oem) {
  std::string s = oem != nullptr ? oem : "";
  if (!s.empty()) OemToAnsi(s.data(), s.data());
  return s;
}

}  // namespace

HPALETTE MergePalettes(HPALETTE hAdd, HPALETTE hAccumulated) {
  std::vector<PALETTEENTRY> all = Entries(hAccumulated);
  const std::vector<PALETTEENTRY> more = Entries(hAdd);
  // With 1000 entries held and 256 to add, room is 24 and just the first 24 are taken. At or above
  // the limit it is 0, which also keeps the unsigned subtraction from wrapping.
  const std::size_t room = all.size() < kMaxPaletteEntries ? kMaxPaletteEntries - all.size() : 0;
  all.insert(all.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(std::min(room, more.size())));
  HPALETTE merged = MakePalette(all);
  // With no entries at all, or when the palette cannot be created, the caller gets its old handle
  // back undeleted. After a success that handle is gone and only the returned one may be used.
  if (merged == nullptr) return hAccumulated;
  if (hAccumulated != nullptr) static_cast<void>(DeleteObject(hAccumulated));
  return merged;
}

HBITMAP RenderPage(CCPAGE* pPage, int nPane, BOOL* pbFailed, const POINT* pOrigin, const SIZE* pSize, HWND hwnd) {
  // The flag starts as TRUE and is cleared just before the finished bitmap is returned, so every
  // early return reports a failure.
  if (pbFailed != nullptr) *pbFailed = TRUE;
  CObjectManager* om = OmGetObjectManager();
  const BOOL bPrivate = nPane != 0 ? TRUE : FALSE;
  if (om == nullptr || pPage == nullptr || om->PageIndex(pPage, bPrivate) < 0) return nullptr;
  POINT origin = pOrigin != nullptr ? *pOrigin : POINT{0, 0};
  SIZE size{};
  if (pSize != nullptr) {
    size = *pSize;
  } else {
    std::int16_t right = 0, bottom = 0;
    // Without a given size, the bitmap reaches from the origin to the farthest right and bottom
    // edges of the annotations. Edges at 300 and 200 with the origin at (100, 50) give 200 by 150.
    // The edges are also stored in the page.
    for (CCANNOTATION* a = pPage->GetFirstAnnotation(); a != nullptr; a = pPage->GetNextAnnotation()) {
      right = std::max(right, static_cast<std::int16_t>(a->GetBounds()->right));
      bottom = std::max(bottom, static_cast<std::int16_t>(a->GetBounds()->bottom));
    }
    pPage->m_largestRight = right;
    pPage->m_largestBottom = bottom;
    size = SIZE{right - origin.x, bottom - origin.y};
  }
  // An empty page would give a size of zero; at least one pixel each way lets a bitmap still be
  // made.
  if (size.cx <= 0 || size.cy <= 0) size = SIZE{std::max<LONG>(size.cx, 1), std::max<LONG>(size.cy, 1)};
  HDC windowDc = GetDC(hwnd);
  HDC dc = CreateCompatibleDC(windowDc);
  // The bitmap is made to match the window's DC, because a new memory DC holds a monochrome bitmap
  // and would give a monochrome one here.
  HBITMAP bmp = dc != nullptr ? CreateCompatibleBitmap(windowDc, size.cx, size.cy) : nullptr;
  static_cast<void>(ReleaseDC(hwnd, windowDc));
  if (bmp == nullptr) {
    if (dc != nullptr) static_cast<void>(DeleteDC(dc));
    return nullptr;
  }
  HGDIOBJ old = SelectObject(dc, bmp);
  // The white fill comes before the origin is moved, while (0, 0) is still the bitmap's corner.
  // Afterwards the page point at origin maps to that corner, so annotations draw in page
  // coordinates.
  static_cast<void>(PatBlt(dc, 0, 0, size.cx, size.cy, WHITENESS));
  static_cast<void>(SetWindowOrgEx(dc, origin.x, origin.y, nullptr));
  const RECT area{origin.x, origin.y, origin.x + size.cx, origin.y + size.cy};
  bool failed = false;
  // This walks the pane's current page in the manager, not pPage itself, so the caller must have
  // made pPage current.
  for (CCANNOTATION* a = om->FirstAnnotation(bPrivate); a != nullptr; a = om->NextAnnotation(bPrivate)) {
    if (!a->IntersectsRect(&area)) continue;
    if (a->Draw(dc, &area) == -1) {
      failed = true;
      break;
    }
  }
  // The bitmap has to leave the DC before the DC is deleted and the caller uses it.
  static_cast<void>(SelectObject(dc, old));
  static_cast<void>(DeleteDC(dc));
  if (failed) {
    static_cast<void>(DeleteObject(bmp));
    return nullptr;
  }
  if (pbFailed != nullptr) *pbFailed = FALSE;
  return bmp;
}

HBITMAP RenderPageByNumber(int nPage, int nPane, BOOL* pbFailed, const POINT* pOrigin, const SIZE* pSize, HWND hwnd) {
  if (pbFailed != nullptr) *pbFailed = TRUE;
  CObjectManager* om = OmGetObjectManager();
  CMainFrame* frame = NbMainFrame();
  if (om == nullptr) return nullptr;
  const bool linked = nPane == 1 && frame != nullptr && (frame->ModeFlags() & kModeLinkedPages) != 0;
  const BOOL bPrivate = nPane != 0 ? TRUE : FALSE;
  // With linked pages, nPage counts the public meeting's pages even though the private pane is
  // drawn.
  const int count = om->PageCount(linked ? FALSE : bPrivate);
  if (nPage < 1 || nPage > count) return nullptr;
  CCPAGE* previous = om->CurrentPage(bPrivate);
  CCPAGE* page = nullptr;
  if (linked) {
    CCPAGE* previousPublic = om->CurrentPage(FALSE);
    // Page 3 is index 2 in the public meeting; its id then finds the private page that belongs to
    // it. The public meeting moves only for this lookup and is put back before anything is drawn.
    CCPAGE* pub = om->GoToPageByIndex(nPage - 1, 2, FALSE);
    page = pub != nullptr ? om->GoToPageById(pub->GetId(), 2, TRUE) : nullptr;
    if (previousPublic != nullptr) static_cast<void>(om->GoToPage(previousPublic, 2, FALSE));
  } else {
    page = om->GoToPageByIndex(nPage - 1, 2, bPrivate);
  }
  HBITMAP bmp = page != nullptr ? RenderPage(page, nPane, pbFailed, pOrigin, pSize, hwnd) : nullptr;
  // The pane's own page is restored after rendering, since RenderPage draws whatever page is
  // current.
  if (previous != nullptr) static_cast<void>(om->GoToPage(previous, 2, bPrivate));
  return bmp;
}

BOOL IsCaptureInWindow(const CWnd* pWnd, BOOL bNeedButton) {
  if (pWnd == nullptr || pWnd->m_hWnd == nullptr) return FALSE;
  const HWND capture = GetCapture();
  if (capture == nullptr || (capture != pWnd->m_hWnd && !IsChild(pWnd->m_hWnd, capture))) return FALSE;
  if (!bNeedButton) return TRUE;
  // The high bit of GetKeyState means that the button is down.
  for (int vk : {VK_LBUTTON, VK_MBUTTON, VK_RBUTTON})
    if ((GetKeyState(vk) & 0x8000) != 0) return TRUE;
  return FALSE;
}

// Null text counts as 0, and so does a search for '\0', because the loop stops at the terminator.
int CountChar(LPCSTR lpsz, char c) {
  if (lpsz == nullptr) return 0;
  int n = 0;
  for (; *lpsz != '\0'; ++lpsz) n += *lpsz == c ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------- frame services

BOOL CMainFrame::HasMouseCapture(BOOL bButtonsOnly) const { return IsCaptureInWindow(this, bButtonsOnly); }

// The notices hold the frame disabled beside whoever else does (a modal
// dialog or box): it is enabled only when all of them have let go.
BOOL CMainFrame::ApplyDeferredDisable() {
  // The request is cleared even if the notices already hold the frame. TRUE means that this call
  // took the hold and the window was enabled until then, which is why the enabled state is read
  // first.
  m_deferredDisable = FALSE;
  if (m_disabledByNotice) return FALSE;
  const BOOL wasEnabled = IsWindowEnabled();
  m_disabledByNotice = user::HoldDisabled(m_hWnd);
  return m_disabledByNotice && wasEnabled ? TRUE : FALSE;
}

// "Product - PUBLIC*(PRIVATE*)": the public meeting's file name, its
// changes marked; the private notebook only once it is named or changed.
void CMainFrame::UpdateFrameTitle() {
  if (m_om == nullptr) return;
  const HINSTANCE hInst = AfxGetInstanceHandle();
  std::string title = LoadResString(hInst, kProductName) + " - " + Ansi(m_om->GetFileName(FALSE).data());
  if (m_om->IsMeetingModified(FALSE, TRUE)) title += '*';
  const std::string privateName = m_om->GetFileName(TRUE).data();
  const BOOL privateModified = m_om->IsMeetingModified(TRUE, TRUE);
  // The stored name is compared before its conversion. An untouched, unnamed notebook adds nothing
  // to the title; a changed "C:\DOCS\NOTES.DAT" adds "(NOTES.DAT*)".
  if (privateName != LoadResString(hInst, kUntitled) || privateModified) {
    title += "(" + BaseName(Ansi(privateName.c_str()));
    if (privateModified) title += '*';
    title += ")";
  }
  SetWindowText(title.c_str());
}

// The palette of the pictures on the shown pages, public first.
void CMainFrame::RebuildPagePalette() {
  if (m_palette != nullptr) static_cast<void>(DeleteObject(m_palette));
  m_palette = nullptr;
  if (m_om == nullptr) return;
  for (BOOL bPrivate : {FALSE, TRUE}) {
    CCPAGE* page = m_om->CurrentPage(bPrivate);
    if (page == nullptr) continue;
    for (CCANNOTATION* a = page->GetFirstAnnotation(); a != nullptr; a = page->GetNextAnnotation()) {
      // The class check makes the cast below valid, and pictures whose data has not all arrived
      // are passed over.
      if (a->isA() != kCCGRAPHICANNOTATION || !a->HasAllBlobData()) continue;
      HPALETTE pal = static_cast<CCGRAPHICANNOTATION*>(a)->CreatePalette(nullptr, FALSE);
      if (pal == nullptr) continue;
      // MergePalettes deletes the old m_palette itself but only copies from pal, so pal is deleted
      // here.
      m_palette = MergePalettes(pal, m_palette);
      static_cast<void>(DeleteObject(pal));
    }
  }
}

void CMainFrame::RefreshPictures() {
  if (CLRUList* cache = CLRUList::GetDefault()) static_cast<void>(cache->Purge(CLRUList::kPurgeAll));
  RebuildPagePalette();
  for (int pane : {0, 1}) {
    CPageWnd& page = PageWindow(pane);
    // Passing HasPage back to ShowPage keeps a pane without a page as it was.
    page.ShowPage(page.HasPage());
  }
}
