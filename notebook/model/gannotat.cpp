/*
 * Keeps a picture annotation as bands, each with a blob of stored data, a place in the picture and
 * a purgeable decoded DIB, and turns them into screen output, placeholders and clipboard formats.
 * Drawing goes from blob to DIB in DecodeBand, through PrepareBand, which hands back a locked
 * picture, to DrawDibPart; the caller then unlocks it. When data is missing or a step fails, Draw
 * shows a hatched placeholder with a text instead. The natural size is derived from the last band,
 * and bounds of another size mean the picture is stretched. MoveTo collects the area left behind,
 * which Redraw must repaint before InvalidateCache clears it.
 */
#include "notebook/model/gannotat.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "notebook/base/apperror.h"
#include "notebook/base/memmgr.h"
#include "notebook/model/convert.h"
#include "notebook/model/dibutil.h"
#include "notebook/model/guts_impl.h"
#include "notebook/model/objectid.h"
#include "notebook/model/omservices.h"
#include "notebook/model/picfile.h"
#include "platform/afx/afxdc.h"
#include "platform/afx/afxgdi.h"
#include "platform/afx/afxmem.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/text.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/user/clipboard.h"
#include "platform/user/paint.h"

namespace {

constexpr const char* kModule = "gannotat";
// Clipboard blocks: moveable, and no low-memory warning.
constexpr UINT kClipboardMmFlags = 5;
// A decoded band whose important-colour count is this was made for the
// display already and is drawn as it is.
constexpr DWORD kDisplayReadyColours = 8;
constexpr LONG kCoordMax = 32767;

struct StatusStyle {
  int hatch;
  UINT text;
};

// Hatch pattern and string id of a placeholder. The default case serves the out-of-memory status
// along with any value not named above it.
StatusStyle StyleOf(int status) {
  switch (status) {
    case kPictureStatusTransfer: return {HS_FDIAGONAL, kIdsPictureTransfer};
    case kPictureStatusUnavailable: return {HS_DIAGCROSS, kIdsPictureUnavailable};
    case kPictureStatusDisplayFailed: return {HS_CROSS, kIdsPictureDisplayFailed};
    default: return {HS_VERTICAL, kIdsPictureNoMemory};
  }
}

// Edges count, so rectangles that only share a border touch: a band ending at y 100 touches a
// target starting at y 100. DrawBands therefore tests the intersection for emptiness as well.
bool Touches(const RECT& a, const RECT& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Rectangles that lie apart give an inverted result (left beyond right or top beyond bottom), so
// callers test it for emptiness before use.
RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// The sums are made in LONG so that they do not wrap at 16 bits: x 60000 with width 10000 gives a
// right edge of 70000, not 4464.
RECT BandRect(const CCGRAPHICANNOTATION::Band& b) {
  return RECT{b.x, b.y, static_cast<LONG>(b.x) + b.width, static_cast<LONG>(b.y) + b.height};
}

// A band's rectangle, as a file or a peer gave it, within signed 16 bits.
bool BandInRange(const CCGRAPHICANNOTATION::Band& b) {
  // The far edges are tested too, since two values in range can still add up beyond it: x 32000
  // with width 800 ends at 32800 and is refused.
  return b.x <= kCoordMax && b.y <= kCoordMax && static_cast<LONG>(b.x) + b.width <= kCoordMax &&
         static_cast<LONG>(b.y) + b.height <= kCoordMax;
}

// The block's DIB and its size, locked for the scope.
class LockedDib {
 public:
  explicit LockedDib(HANDLE h) : m_lock(static_cast<HGLOBAL>(h)) {}
  const void* Get() const { return m_lock.GetData(); }
  // The block's real size is passed along, so the DIB is measured against the memory that holds
  // it. A failed lock gives 0, which DrawDibPart refuses.
  DWORD Size() const { return m_lock.GetData() != nullptr ? PictureDibSize(m_lock.GetData(), GlobalSize(m_lock.GetHandle())) : 0; }

 private:
  CGlobalLock m_lock;
};

}  // namespace

// Draws w by h pixels of a DIB, starting sx, sy from its top left, at pt in the DC's logical
// coordinates. Returns 0 when drawn or when the part is empty, and -1 for no data, a part that
// reaches outside the DIB, or a failed blit.
int DrawDibPart(HDC hdc, const void* lpbi, DWORD cbDib, POINT pt, int w, int h, int sx, int sy) {
  if (lpbi == nullptr || cbDib == 0) return -1;
  if (w <= 0 || h <= 0) return 0;
  const LONG width = DibWidth(lpbi);
  const LONG height = DibHeight(lpbi);
  if (sx < 0 || sy < 0 || static_cast<LONG>(sx) + w > width || static_cast<LONG>(sy) + h > height) return -1;
  // Source and target sizes are equal here, but the DC's mapping may still scale the output; this
  // mode then drops surplus rows and columns instead of merging their colours.
  const int oldMode = SetStretchBltMode(hdc, COLORONCOLOR);
  // The source row is counted from the bottom, as for a bottom-up DIB: with height 100, sy 10 and
  // h 30 the part starts at row 60.
  const int rows = StretchDIBits(hdc, pt.x, pt.y, w, h, sx, height - sy - h, w, h, DibBits(lpbi),
                                 static_cast<const BITMAPINFO*>(lpbi), DIB_RGB_COLORS, SRCCOPY);
  SetStretchBltMode(hdc, oldMode);
  return rows == 0 ? -1 : 0;
}

// ---------------------------------------------------------------- construction

CCGRAPHICANNOTATION::CCGRAPHICANNOTATION() { DisplayState() = 2; }

// Each blob is copied by its own copy constructor. The new blob stays with the unique_ptr until
// AddBand returns 1; after a 0 it is freed here and its band is left out.
CCGRAPHICANNOTATION::CCGRAPHICANNOTATION(const CCGRAPHICANNOTATION& other) : CCANNOTATION(other) {
  for (const auto& b : other.m_bands) {
    auto blob = std::make_unique<CCCACHABLEBLOB>(*b->blob);
    if (AddBand(blob.get(), b->width, b->height, b->x, b->y) != 0) static_cast<void>(blob.release());
  }
  // AddBand has just resized the bounds to the natural size, so the source's bounds go in
  // afterwards; the copy of a stretched picture stays stretched.
  SetBoundsRect(*other.GetBounds());
  DisplayState() |= other.GetDisplayState();
}

CCGRAPHICANNOTATION::~CCGRAPHICANNOTATION() = default;

RW_DEFINE_COLLECTABLE(CCGRAPHICANNOTATION)
RW_DEFINE_GUTS(CCGRAPHICANNOTATION)

void CCGRAPHICANNOTATION::children(RWChildren& out) const {
  CCANNOTATION::children(out);
  for (const auto& b : m_bands) out.push_back({"band", b->blob.get(), RWEdge::OwnsDeep});
}

// The shorter overload works out the natural size before the band has its place and size, so
// RecalcBounds has to run again once they are filled in.
int CCGRAPHICANNOTATION::AddBand(CCCACHABLEBLOB* pBlob, WORD wWidth, WORD wHeight, WORD x, WORD y) {
  if (AddBand(pBlob, DWORD{0}, DWORD{0}) == 0) return 0;
  Band& b = *m_bands.back();
  b.width = wWidth;
  b.height = wHeight;
  b.x = x;
  b.y = y;
  RecalcBounds(1);
  return 1;
}

// Takes ownership of pBlob only when it returns 1. What may run out of memory is done before the
// blob is handed over, so after a 0 the caller still owns it.
int CCGRAPHICANNOTATION::AddBand(CCCACHABLEBLOB* pBlob, DWORD dwReserved1, DWORD dwReserved2) {
  if (pBlob == nullptr) return 0;
  try {
    auto band = std::make_unique<Band>();
    band->picture = std::make_unique<CDibItem>();
    band->reserved1 = dwReserved1;
    band->reserved2 = dwReserved2;
    m_bands.push_back(std::move(band));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  m_bands.back()->blob.reset(pBlob);
  // Off a page the blob gets no owner yet; SetPage supplies it later for the bands held by then.
  if (GetPage() != nullptr) pBlob->SetOwner(this);
  ComputeNaturalSize();
  return 1;
}

// The bounds are left as they are; restoreFields relies on this when it reads them after clearing
// the bands.
int CCGRAPHICANNOTATION::RemoveAllBands() {
  m_bands.clear();
  m_naturalWidth = m_naturalHeight = 0;
  m_allData = m_unobtainable = 0;
  return 1;
}

void CCGRAPHICANNOTATION::ComputeNaturalSize() {
  if (m_bands.empty()) {
    m_naturalWidth = m_naturalHeight = 0;
    return;
  }
  // Takes the bands as stacked downwards, the last one lowest, and its width as that of the
  // picture. A last band at y 200 with height 50 makes the natural height 250.
  const Band& last = *m_bands.back();
  m_naturalWidth = last.width;
  m_naturalHeight = static_cast<LONG>(last.y) + last.height;
}

// ---------------------------------------------------------------- persistent forms

template <class Medium>
void CCGRAPHICANNOTATION::saveFields(Medium& m) const {
  m.put(m_graphicVersion);
  CCANNOTATION::saveGuts(m);
  // The count is written as 16 bits and the fields of a band follow its blob; restoreFields reads
  // them back in exactly this order.
  m.put(static_cast<std::uint16_t>(m_bands.size()));
  GutsSaved(m);
  for (const auto& b : m_bands) {
    GutsSaveObject(b->blob.get(), m);
    m.put(b->width).put(b->height).put(b->x).put(b->y).put(b->reserved1).put(b->reserved2);
    GutsSaved(m);
  }
}

template <class Medium>
void CCGRAPHICANNOTATION::restoreFields(Medium& m) {
  // Files of the older layout hold the version after the annotation's part.
  const bool versionFirst = GutsNewLayout(m);
  if (versionFirst) m.get(m_graphicVersion);
  GutsRestored(m);
  CCANNOTATION::restoreGuts(m);
  if (!versionFirst) m.get(m_graphicVersion);
  std::uint16_t n = 0;
  m.get(n);
  GutsRestored(m);
  const int cause = GutsReadCause(m);
  RemoveAllBands();
  // Taken before the loop, because each AddBand call resizes the bounds to the natural size.
  const RECT stored = *GetBounds();
  for (std::uint16_t i = 0; i < n; ++i) {
    std::unique_ptr<CCCACHABLEBLOB> blob(OmRestoreOwnedObject<CCCACHABLEBLOB>(m, cause));
    WORD w = 0, h = 0, x = 0, y = 0;
    DWORD r1 = 0, r2 = 0;
    m.get(w).get(h).get(x).get(y).get(r1).get(r2);
    GutsRestored(m);
    // Every band has its blob: a band without one is no picture this
    // program wrote.
    if (!blob || AddBand(blob.get(), w, h, x, y) == 0) AfxThrowFileException(cause);
    // The band owns the blob from here on. Until AddBand succeeded, an exception or a failed check
    // would have freed it through the unique_ptr.
    static_cast<void>(blob.release());
    Band& b = *m_bands.back();
    // AddBand fills both reserved values with 0, so the stored ones can only be set after it.
    b.reserved1 = r1;
    b.reserved2 = r2;
  }
  // The bounds as stored: a stretched picture keeps them.
  SetBoundsRect(stored);
}

// ---------------------------------------------------------------- ids and blobs

void CCGRAPHICANNOTATION::SetObjectId(CCOBJECTID* pId) {
  // pId is meant for the annotation itself; each blob gets a new id object of its own.
  for (const auto& b : m_bands) {
    b->blob->SetObjectId(new CCOBJECTID(static_cast<const RWHashDictionary*>(nullptr)));
  }
  CCANNOTATION::SetObjectId(pId);
}

void CCGRAPHICANNOTATION::RegisterIds(RWHashDictionary* pPageIds, RWHashDictionary* pBlobIds) {
  RegisterBlobs(pBlobIds);
  CCANNOTATION::RegisterIds(pPageIds, pBlobIds);
}

void CCGRAPHICANNOTATION::UnregisterIds(RWHashDictionary* pPageIds, RWHashDictionary* pBlobIds) {
  UnregisterBlobs(pBlobIds);
  CCANNOTATION::UnregisterIds(pPageIds, pBlobIds);
}

void CCGRAPHICANNOTATION::RegisterBlobs(RWHashDictionary* pBlobIds) {
  for (const auto& b : m_bands) static_cast<void>(b->blob->Register(pBlobIds));
}

void CCGRAPHICANNOTATION::UnregisterBlobs(RWHashDictionary* pBlobIds) {
  for (const auto& b : m_bands) b->blob->Unregister(pBlobIds);
}

void CCGRAPHICANNOTATION::RenewBlobIds(RWHashDictionary*) {
  // Pictures keep their blob ids: renewing them is no operation of theirs.
  if (!m_bands.empty()) AppFatalError(2, kAppPromptInternal, nullptr, 0);
}

// Bands added while there was no page have no owner yet, so the owner is set on all blobs before
// the base class takes the page.
void CCGRAPHICANNOTATION::SetPage(CCPAGE* pPage) {
  for (const auto& b : m_bands) b->blob->SetOwner(this);
  CCANNOTATION::SetPage(pPage);
}

void CCGRAPHICANNOTATION::SetBlobSource(std::int16_t nIndex) {
  for (const auto& b : m_bands) b->blob->SetSourceIndex(nIndex);
}

void CCGRAPHICANNOTATION::RequestMissingBlobs() {
  for (const auto& b : m_bands) b->blob->RequestData();
}

// A picture without bands counts as complete, so Draw shows no placeholder for it and returns 0.
BOOL CCGRAPHICANNOTATION::HasAllBlobData() const {
  for (const auto& b : m_bands)
    if (!b->blob->IsComplete()) return FALSE;
  return TRUE;
}

// A band is unobtainable when data is missing and its source index is -1. One such band is enough,
// even if others are still arriving.
BOOL CCGRAPHICANNOTATION::HasUnobtainableBlobs() const {
  for (const auto& b : m_bands)
    if (!b->blob->IsComplete() && b->blob->GetSourceIndex() == -1) return TRUE;
  return FALSE;
}

BOOL CCGRAPHICANNOTATION::HoldsBlob(const CCCACHABLEBLOB* pBlob) const {
  // kAnyBlob is a marker that is compared and not dereferenced; it asks whether the picture holds
  // a blob at all.
  if (pBlob == kAnyBlob) return m_bands.empty() ? FALSE : TRUE;
  for (const auto& b : m_bands)
    if (b->blob.get() == pBlob) return TRUE;
  return FALSE;
}

int CCGRAPHICANNOTATION::LockBlobs() {
  for (const auto& b : m_bands)
    if (b->blob->LockData() == nullptr) return 0;
  return m_bands.empty() ? 0 : 1;
}

// The first band's lock count after unlocking stands for the whole picture. The result is 0
// without bands and -1 as soon as one unlock fails.
int CCGRAPHICANNOTATION::UnlockBlobs() {
  int first = 0;
  for (std::size_t i = 0; i < m_bands.size(); ++i) {
    const int n = m_bands[i]->blob->UnlockData(TRUE);
    if (n == -1) return -1;
    if (i == 0) first = m_bands[i]->blob->GetLockCount();
  }
  return first;
}

DWORD CCGRAPHICANNOTATION::GetTotalDataSize() const {
  DWORD n = 0;
  for (const auto& b : m_bands) n += b->blob->GetTotalSize();
  return n;
}

DWORD CCGRAPHICANNOTATION::GetHeldDataSize() const {
  DWORD n = 0;
  for (const auto& b : m_bands) n += b->blob->GetHeldLength();
  return n;
}

DWORD CCGRAPHICANNOTATION::GetSourceDataSize() const {
  DWORD n = 0;
  for (const auto& b : m_bands) n += b->blob->GetSourceLength();
  return n;
}

int CCGRAPHICANNOTATION::CompareTimes(const CCANNOTATION* pOther, const RWCollectableTime* pSince) const {
  if (!HasAllBlobData()) return 3;
  return CCANNOTATION::CompareTimes(pOther, pSince);
}

// ---------------------------------------------------------------- geometry

SIZE* CCGRAPHICANNOTATION::GetSize(SIZE* pOut) const {
  if (pOut != nullptr) *pOut = NaturalSize();
  return pOut;
}

// Keeps the top left corner and sets the natural size, which undoes a stretch. Without bands it
// returns 0 and the bounds stay.
int CCGRAPHICANNOTATION::RecalcBounds(WORD wFlag) {
  if (m_bands.empty()) return 0;
  ComputeNaturalSize();
  const RECT old = *GetBounds();
  SetBoundsRect(RECT{old.left, old.top, old.left + m_naturalWidth, old.top + m_naturalHeight});
  if (wFlag != 0 && GetPage() != nullptr) {
    // A bottom edge that stays or moves down can only extend the page, so growing is enough: top
    // 100 and height 250 give 350 against an old 300. If the edge moves up, the extent has to be
    // worked out anew.
    if (GetBounds()->bottom >= old.bottom)
      GrowPageExtent();
    else
      RecalcPageExtent();
  }
  return 1;
}

// The old bounds are recorded before the base class changes them, and several moves before a
// redraw add up in one rectangle. The state bit lets Redraw get past its early returns.
void CCGRAPHICANNOTATION::MoveTo(POINT pt) {
  DisplayState() |= 0x01;
  m_vacated = annrect::Union(m_vacated, *GetBounds());
  CCANNOTATION::MoveTo(pt);
}

void CCGRAPHICANNOTATION::InvalidateCache() {
  CCANNOTATION::InvalidateCache();
  m_vacated = RECT{};
}

int CCGRAPHICANNOTATION::Select(WORD bShow) {
  const int result = CCANNOTATION::Select(bShow);
  if (result == 0 && GetTracker() != nullptr) {
    GetTracker()->SetResizable(1);
    GetTracker()->SetKeepAspect(1);
  }
  return result;
}

// Drops only the decoded pictures. The blobs stay, so PrepareBand can decode them again at the
// next drawing.
int CCGRAPHICANNOTATION::OnRemove() {
  for (const auto& b : m_bands) b->picture->Purge(FALSE);
  return 0;
}

// ---------------------------------------------------------------- decoding

int CCGRAPHICANNOTATION::DecodeBand(Band& band) {
  // The DIB belongs to this method until Refresh accepts it, so each failure after this point
  // frees it. On success the picture is left locked once, and the caller has to unlock it.
  HGLOBAL hDib = BlobToDib(band.blob.get(), nullptr, nullptr);
  if (hDib == nullptr) return -1;
  WORD bits = 0;
  DWORD important = 0;
  {
    CGlobalLock lock(hDib);
    if (lock.GetData() == nullptr) {
      DibFree(hDib);
      return -1;
    }
    BITMAPINFOHEADER h;
    // A DIB with the older core header can be shorter than this structure, so no more is copied
    // than the block holds.
    std::memcpy(&h, lock.GetData(), std::min<std::size_t>(sizeof h, GlobalSize(hDib)));
    // The two header kinds keep the bit count in different places, and the core header has no
    // important-colour count, which is then taken as 0.
    bits = h.biSize == sizeof(BITMAPINFOHEADER) ? h.biBitCount : reinterpret_cast<const BITMAPCOREHEADER*>(&h)->bcBitCount;
    important = h.biSize == sizeof(BITMAPINFOHEADER) ? h.biClrImportant : 0;
  }
  // The lock scope has ended by now because DibReduceColors takes the handle by address and may
  // replace the block. Pictures of 5 to 23 bits, such as 8 or 16, are reduced with 8; those of 1
  // or 4 bits are kept.
  if (important != kDisplayReadyColours) {
    if (bits == 24)
      DibReduceColors(&hDib, 24);
    else if (bits >= 5 && bits <= 23)
      DibReduceColors(&hDib, 8);
  }
  if (band.picture->Refresh(hDib, TRUE) == -1) {
    DibFree(hDib);
    return -1;
  }
  return 0;
}

// After a 0 the band's picture is locked, whether it was still decoded or had to be decoded now,
// and the caller must unlock it. Incomplete data is reported like a missing window, and a failed
// decoding as lack of memory.
int CCGRAPHICANNOTATION::PrepareBand(Band& band) {
  if (GetWindow() == nullptr || !band.blob->IsComplete()) return kPictureStatusNoWindow;
  if (!band.picture->IsPurged())
    band.picture->Lock();
  else if (DecodeBand(band) != 0)
    return kPictureStatusNoMemory;
  return 0;
}

int CCGRAPHICANNOTATION::DrawBands(HDC hdc, const RECT* prcClip, const RECT& r, POINT o) {
  // Puts the clip region, origins and mapping mode back on each return below.
  CSavedDC saved(hdc);
  const RECT bounds = *GetBounds();
  const LONG bw = bounds.right - bounds.left;
  const LONG bh = bounds.bottom - bounds.top;
  const bool stretched = bw != m_naturalWidth || bh != m_naturalHeight;
  RECT target = stretched ? bounds : r;
  // Has to come before the mapping changes, since the clip rectangle is in the caller's
  // coordinates.
  if (stretched && prcClip != nullptr) IntersectClipRect(hdc, prcClip->left, prcClip->top, prcClip->right, prcClip->bottom);
  // The target goes to device units under the caller's mapping and comes back under the picture's,
  // where the top left is 0, 0. Unstretched in MM_TEXT, with bounds at 100, 50, the point 120, 60
  // becomes 20, 10.
  POINT corners[2] = {{target.left, target.top}, {target.right, target.bottom}};
  POINT origin = o;
  LPtoDP(hdc, corners, 2);
  LPtoDP(hdc, &origin, 1);
  SetWindowOrg(hdc, 0, 0);
  SetViewportOrg(hdc, origin.x, origin.y);
  if (stretched) {
    // The mode comes first because the extents take effect only in a scalable mapping mode. A
    // natural width of 200 in bounds 400 wide draws each picture unit two units wide.
    SetMapMode(hdc, MM_ANISOTROPIC);
    SetWindowExt(hdc, m_naturalWidth, m_naturalHeight);
    SetViewportExt(hdc, bw, bh);
  }
  DPtoLP(hdc, corners, 2);
  target = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  for (const auto& pb : m_bands) {
    Band& band = *pb;
    const RECT br = BandRect(band);
    // Bands outside the target are skipped before PrepareBand, so they are not decoded for
    // nothing.
    if (!Touches(br, target)) continue;
    const RECT part = Intersect(br, target);
    if (annrect::IsEmpty(part)) continue;
    // A band's size and place come from a file or a peer: one that leaves
    // the coordinate range is not drawn.
    if (!BandInRange(band)) return kPictureStatusDisplayFailed;
    const int status = PrepareBand(band);
    if (status != 0) return status;
    int drawn = -1;
    {
      // The inner scope ends this lock before the picture's own is given back. The source offset
      // is relative to the band: for a band at y 200 and a part starting at y 230 it is 30.
      LockedDib dib(band.picture->GetHandle());
      // The decoded picture must hold what the band's record claims.
      if (dib.Get() != nullptr && DibWidth(dib.Get()) >= band.width && DibHeight(dib.Get()) >= band.height)
        drawn = DrawDibPart(hdc, dib.Get(), dib.Size(), POINT{part.left, part.top}, part.right - part.left,
                            part.bottom - part.top, part.left - band.x, part.top - band.y);
    }
    band.picture->Unlock();
    if (drawn != 0) return kPictureStatusDisplayFailed;
  }
  return 0;
}

int CCGRAPHICANNOTATION::Draw(HDC hdc, const RECT* prcClip) {
  if (hdc == nullptr) return -1;
  const RECT r = prcClip != nullptr ? *prcClip : *GetBounds();
  const POINT o{GetBounds()->left, GetBounds()->top};
  m_allData = HasAllBlobData() ? 1 : 0;
  m_unobtainable = HasUnobtainableBlobs() ? 1 : 0;
  // The unobtainable case is tested first: such a band is also incomplete and would otherwise be
  // shown as still in transfer.
  int status = m_unobtainable ? kPictureStatusUnavailable : !m_allData ? kPictureStatusTransfer : kPictureStatusNone;
  if (status == kPictureStatusNone) {
    m_statusPicture.reset();
    m_statusShown = 0;
    status = DrawBands(hdc, prcClip, r, o);
    if (status == kPictureStatusNone) return 0;
  }
  // Decoded bands are dropped before a first placeholder is made. After a failed DrawBands this
  // always happens, as the placeholder was reset above.
  if (!m_statusPicture) OnRemove();
  if (status == kPictureStatusNoWindow) return -1;
  const int result = DrawStatus(hdc, status, r, o);
  // This placeholder is released right after it is shown instead of holding on to memory.
  if (status == kPictureStatusNoMemory) {
    m_statusPicture.reset();
    m_statusShown = 0;
  }
  return result;
}

// ---------------------------------------------------------------- placeholders

BOOL CCGRAPHICANNOTATION::MakeStatusPicture(int nStatus) {
  const RECT* b = GetBounds();
  const int w = b->right - b->left;
  const int h = b->bottom - b->top;
  if (w <= 0 || h <= 0) return FALSE;
  CClientDC window(GetWindow());
  if (window.GetSafeHdc() == nullptr) return FALSE;
  CMemDC mem(window);
  if (mem.GetSafeHdc() == nullptr) return FALSE;
  CBitmap bitmap;
  // A monochrome bitmap: the memory DC starts with one.
  if (!MmRetry([&] { return bitmap.CreateCompatibleBitmap(mem, w, h); })) return FALSE;
  const StatusStyle style = StyleOf(nStatus);
  {
    // The bitmap must be out of the DC again before DibFromBitmap reads its bits, hence the inner
    // scope.
    CSelectedObject selected(mem, bitmap);
    if (!selected.IsSelected()) return FALSE;
    PatBlt(mem, 0, 0, w, h, WHITENESS);
    CBrush hatch;
    if (!hatch.Attach(CreateHatchBrush(style.hatch, RGB(0, 0, 0)))) return FALSE;
    RECT all{0, 0, w, h};
    FillRect(mem, &all, hatch);
    char text[256] = "";
    LoadString(kernel::GetTaskInstance(), style.text, text, sizeof text);
    SetTextColor(mem, RGB(0, 0, 0));
    SetBkColor(mem, RGB(255, 255, 255));
    RECT measured{0, 0, w, h};
    // Only measures the wrapped text. If it does not fit, the placeholder shows the hatch alone.
    DrawText(mem, text, -1, &measured, DT_CALCRECT | DT_WORDBREAK);
    if (measured.right <= w && measured.bottom <= h) {
      RECT at{0, 0, w, h};
      DrawText(mem, text, -1, &at, DT_WORDBREAK);
    }
  }
  CPalette system;
  system.Attach(CreateSystemPalette());
  HGLOBAL hDib = DibFromBitmap(bitmap, static_cast<HPALETTE>(system));
  if (hDib == nullptr) return FALSE;
  if (!m_statusPicture) m_statusPicture = std::make_unique<CDibItem>();
  if (m_statusPicture->Refresh(hDib, TRUE) == -1) {
    DibFree(hDib);
    return FALSE;
  }
  m_statusShown = nStatus;
  return TRUE;
}

int CCGRAPHICANNOTATION::DrawStatus(HDC hdc, int nStatus, const RECT& r, POINT o) {
  if (GetWindow() == nullptr || nStatus < kPictureStatusTransfer || nStatus > kPictureStatusNoMemory) return -1;
  // A placeholder for the same status is used again while it is still decoded. Both branches leave
  // it locked once, which the Unlock at the end balances.
  if (m_statusPicture && !m_statusPicture->IsPurged() && m_statusShown == nStatus) {
    m_statusPicture->Lock();
  } else {
    if (m_statusPicture) m_statusPicture->Purge(TRUE);
    if (!MakeStatusPicture(nStatus)) return -1;
  }
  // Only the part of r that the picture covers has a placeholder to show.
  const RECT part = Intersect(r, *GetBounds());
  int result = 0;
  if (!annrect::IsEmpty(part)) {
    LockedDib dib(m_statusPicture->GetHandle());
    result = DrawDibPart(hdc, dib.Get(), dib.Size(), POINT{part.left, part.top}, part.right - part.left,
                         part.bottom - part.top, part.left - o.x, part.top - o.y);
  }
  m_statusPicture->Unlock();
  return result;
}

int CCGRAPHICANNOTATION::Redraw(HDC hdc, HDC hdcSecond, WORD bKeepState, const RECT* prcClip) {
  const WORD state = GetDisplayState();
  HWND hwnd = GetWindow();
  if (state == 0 || hwnd == nullptr) return 0;
  if ((state & 0x03) == 0) return -1;
  if (!annrect::IsEmpty(m_vacated)) {
    // The vacated area is in page coordinates, so the window origin is taken off: top 350 with
    // origin 300 becomes 50. The origin's halves are read as signed, so 0xFFF6 is -10 and not
    // 65526.
    const DWORD org = GetWindowOrg(hdc);
    const RECT moved = annrect::Offset(m_vacated, -static_cast<std::int16_t>(LOWORD(org)), -static_cast<std::int16_t>(HIWORD(org)));
    if (COmServices* om = OmGetServices()) om->DrawPageRect(hwnd, &moved, TRUE, hdcSecond);
    InvalidateRect(hwnd, &moved, FALSE);
  }
  // Must follow the repainting above, since it clears the vacated area. With data missing or
  // bKeepState set, that area is kept.
  if (HasAllBlobData() && bKeepState == 0) InvalidateCache();
  return Draw(hdc, prcClip);
}

// ---------------------------------------------------------------- palette and clipboard

HPALETTE CCGRAPHICANNOTATION::CreatePalette(const Band* pBand, BOOL bDiscard) {
  if (m_bands.empty()) return nullptr;
  Band* band = m_bands.front().get();
  if (pBand != nullptr) {
    // pBand is only compared with the picture's own bands; a pointer that matches none gives no
    // palette.
    auto it = std::find_if(m_bands.begin(), m_bands.end(), [&](const auto& b) { return b.get() == pBand; });
    if (it == m_bands.end()) return nullptr;
    band = it->get();
  }
  // Notes whether the picture has to be decoded just for this call. Only then is it unlocked, and
  // purged on request, below; one that was already decoded stays as it was.
  const bool decoded = band->picture->IsPurged();
  if (decoded) {
    if (!band->blob->IsComplete() || DecodeBand(*band) != 0) return nullptr;
  }
  HPALETTE pal = CreateDibPalette(static_cast<HGLOBAL>(band->picture->GetHandle()));
  if (decoded) {
    band->picture->Unlock();
    if (bDiscard) band->picture->Purge(FALSE);
  }
  return pal;
}

HGLOBAL CCGRAPHICANNOTATION::RenderClipboardFormat(DWORD* pcbSize, UINT nFormat) {
  const bool known = nFormat == CF_BITMAP || nFormat == CF_METAFILEPICT || nFormat == CF_PALETTE;
  // Without pcbSize this is only a question: the 1 or 0 returned means supported or not and is no
  // handle to lock or free.
  if (pcbSize == nullptr) return reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(known ? 1 : 0));
  HGLOBAL h = nullptr;
  if (nFormat == CF_PALETTE) {
    h = reinterpret_cast<HGLOBAL>(CreatePalette(nullptr, TRUE));
    *pcbSize = h != nullptr ? 1 : 0;
  } else if (nFormat == CF_BITMAP) {
    h = RenderBitmap(pcbSize);
  } else if (nFormat == CF_METAFILEPICT) {
    h = RenderMetafile(pcbSize);
  }
  if (h == nullptr) *pcbSize = 0;
  return h;
}

HGLOBAL CCGRAPHICANNOTATION::RenderBitmap(DWORD* pcbSize) {
  *pcbSize = GetTotalDataSize();
  if (*pcbSize == 0 || m_naturalWidth <= 0 || m_naturalHeight <= 0) return nullptr;
  CClientDC window(GetWindow());
  const HDC compatible = window.GetSafeHdc();
  CMemDC picture(compatible);
  CMemDC band(compatible);
  if (picture.GetSafeHdc() == nullptr || band.GetSafeHdc() == nullptr) return nullptr;
  CBitmap bitmap;
  // A bitmap made to match a fresh memory DC would be monochrome, so the window's DC is used when
  // there is one.
  HDC like = compatible != nullptr ? compatible : picture.GetSafeHdc();
  if (!MmRetry([&] { return bitmap.CreateCompatibleBitmap(like, m_naturalWidth, m_naturalHeight); })) return nullptr;
  {
    CSelectedObject selected(picture, bitmap);
    if (!selected.IsSelected()) return nullptr;
    LONG y = 0;
    for (const auto& b : m_bands) {
      LONG w = 0, h = 0;
      std::unique_ptr<CBitmap> part(BlobToBitmap(b->blob.get(), &w, &h));
      if (!part) return nullptr;
      // Declared after part and so destroyed before it: the bitmap leaves the DC before it is
      // deleted.
      CSelectedObject inBand(band, *part);
      if (!inBand.IsSelected() || !BitBlt(picture, 0, y, w, h, band, 0, 0, SRCCOPY)) return nullptr;
      // Bands are placed by adding up their heights, without using their stored x and y: heights
      // 200 and 50 put the second band at 200.
      y += b->height;
    }
  }
  // Gives the bitmap up to the caller. It was deselected when the scope above ended.
  return reinterpret_cast<HGLOBAL>(bitmap.Detach());
}

HGLOBAL CCGRAPHICANNOTATION::RenderMetafile(DWORD* pcbSize) {
  const RECT* b = GetBounds();
  const int width = b->right - b->left;
  const int height = b->bottom - b->top;
  HDC meta = CreateMetaFile(nullptr);
  if (meta == nullptr) AppFatalError(2, kAppPromptInternal, kModule, 1413);
  SetWindowExt(meta, width, height);
  int drawn = 0;
  for (std::size_t i = 0; i < m_bands.size() && drawn == 0; ++i) {
    Band& band = *m_bands[i];
    // The range test comes first, so a refused band is never prepared and the break leaves no
    // picture locked.
    if (!BandInRange(band) || PrepareBand(band) != 0) {
      drawn = -1;
      break;
    }
    // Only the first band's palette is recorded in the metafile; the later bands get none of their
    // own.
    HPALETTE pal = i == 0 ? CreateDibPalette(static_cast<HGLOBAL>(band.picture->GetHandle())) : nullptr;
    CPalette palette;
    palette.Attach(pal);
    {
      CSelectedPalette selected(meta, pal, FALSE);
      if (pal != nullptr) RealizePalette(meta);
      LockedDib dib(band.picture->GetHandle());
      drawn = DrawDibPart(meta, dib.Get(), dib.Size(), POINT{band.x, band.y}, band.width, band.height, 0, 0);
    }
    band.picture->Unlock();
    // Each picture is dropped once recorded, so decoded bands do not pile up; a later Draw decodes
    // them again.
    band.picture->Purge(FALSE);
  }
  HMETAFILE hmf = CloseMetaFile(meta);
  if (hmf == nullptr) AppFatalError(2, kAppPromptInternal, kModule, 1484);
  // The metafile had to be closed even after a failure, as only closing it yields the handle
  // needed to delete it.
  if (drawn != 0) {
    DeleteMetaFile(hmf);
    return nullptr;
  }
  int xExt = 0, yExt = 0;
  {
    CClientDC window(GetWindow());
    const int horzRes = GetDeviceCaps(window, HORZRES);
    const int vertRes = GetDeviceCaps(window, VERTRES);
    // Extents are in hundredths of a millimetre. For a screen 320 mm and 640 pixels wide MulDiv
    // gives 50 per pixel, so a width of 200 becomes 10000, or 100 mm. A resolution of 0 gives 0
    // instead of a division by it.
    xExt = width * (horzRes != 0 ? MulDiv(GetDeviceCaps(window, HORZSIZE), 100, horzRes) : 0);
    yExt = height * (vertRes != 0 ? MulDiv(GetDeviceCaps(window, VERTSIZE), 100, vertRes) : 0);
  }
  auto* p = static_cast<METAFILEPICT*>(MmGlobalAllocPtr(GMEM_MOVEABLE, sizeof(METAFILEPICT), kClipboardMmFlags));
  if (p == nullptr) {
    DeleteMetaFile(hmf);
    return nullptr;
  }
  new (p) METAFILEPICT{MM_ANISOTROPIC, xExt, yExt, hmf};
  const HGLOBAL h = GlobalHandle(p);
  // The block was locked for filling; the clipboard expects an unlocked handle.
  GlobalUnlock(h);
  // As the other annotations report it: the metafile's own size.
  *pcbSize = GlobalSize(reinterpret_cast<HGLOBAL>(hmf));
  return h;
}
