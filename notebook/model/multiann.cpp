/*
 * Passes annotation operations on to a list of member annotations and keeps a bounding rectangle
 * and a current position beside that list. Three private walks carry most of the forwarding:
 * ForEach visits all members, UntilFailure stops at an answer of -1, and AnyMember stops at the
 * first match. Changes of membership go through AddMember, RemoveMember and RemoveAllMembers,
 * which bring the bounds up to date through SetGroupBounds, so a selected group's tracker moves
 * along. The list does not own its members: whoever holds a group of copies must call
 * DeleteMembers before the group goes. The clipboard pictures reuse Draw and DrawDirect on a
 * memory device and a metafile.
 */
#include "notebook/model/multiann.h"

#include <new>

#include "notebook/base/apperror.h"
#include "notebook/base/memmgr.h"
#include "notebook/model/classids.h"
#include "notebook/model/objectid.h"
#include "platform/afx/afxdc.h"
#include "platform/afx/afxmem.h"
#include "platform/gdi/metafile.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/kstring.h"

namespace {

constexpr char kModule[] = "mannotat";
// The selection test in SetHandlesShown returns this; the int operations use plain -1 for the same
// refusal.
constexpr WORD kRefused = 0xFFFF;  // -1 as a 16-bit answer

// "Can be rendered": the answer to a query without a size pointer.
HGLOBAL CanRender() { return reinterpret_cast<HGLOBAL>(std::uintptr_t{1}); }

}  // namespace

// ---------------------------------------------------------------- construction

CCMULTIANNOTATION::CCMULTIANNOTATION() : m_members(std::make_unique<RWSlistCollectables>()) {}

// Each member is duplicated with its own copy(), so the two groups share no annotation. The
// current position is not taken over and starts at 0.
CCMULTIANNOTATION::CCMULTIANNOTATION(const CCMULTIANNOTATION& other)
    : CCANNOTATION(other), m_members(std::make_unique<RWSlistCollectables>()) {
  other.ForEach([this](CCANNOTATION* m) { m_members->append(m->copy()); });
}

CCMULTIANNOTATION::~CCMULTIANNOTATION() = default;

RW_DEFINE_COLLECTABLE(CCMULTIANNOTATION)

// ---------------------------------------------------------------- members

// Only annotations are ever inserted.
CCANNOTATION* CCMULTIANNOTATION::At(std::size_t i) const {
  // The unchecked cast and the missing range test rely on the callers: GetMember tests the index
  // first, and the others ask for 0 after seeing a count of 1.
  return static_cast<CCANNOTATION*>(m_members->at(i));
}

template <class F>
void CCMULTIANNOTATION::ForEach(F f) const {
  for (RWCollectable* m : *m_members) f(static_cast<CCANNOTATION*>(m));
}

// With answers 1, -1, 1 the third member is not called and the result is -1. Without a failure the
// last member's answer stands for the group, so earlier answers other than -1 are lost.
template <class F>
int CCMULTIANNOTATION::UntilFailure(F f) const {
  int result = 0;
  for (RWCollectable* m : *m_members) {
    result = f(static_cast<CCANNOTATION*>(m));
    if (result == -1) break;
  }
  return result;
}

template <class F>
bool CCMULTIANNOTATION::AnyMember(F pred) const {
  for (RWCollectable* m : *m_members) {
    if (pred(static_cast<CCANNOTATION*>(m))) return true;
  }
  return false;
}

int CCMULTIANNOTATION::GetCount() const { return static_cast<int>(m_members->entries()); }

// Compares addresses, so a copy of a member is not itself a member.
BOOL CCMULTIANNOTATION::IsMember(const CCANNOTATION* pAnn) const {
  return pAnn != nullptr && m_members->indexOfReference(pAnn) != RW_NPOS;
}

CCANNOTATION* CCMULTIANNOTATION::GetFirstMember() { return GetMember(0); }

// In an empty group this asks for -1, which GetMember refuses with null.
CCANNOTATION* CCMULTIANNOTATION::GetLastMember() { return GetMember(GetCount() - 1); }

CCANNOTATION* CCMULTIANNOTATION::GetPrevMember() {
  if (m_current == 0) return nullptr;
  return GetMember(m_current - 1);
}

// At the end the position stays put: with three members and m_current 2, index 3 is refused, null
// is returned and m_current is still 2, so GetPrevMember then gives member 1.
CCANNOTATION* CCMULTIANNOTATION::GetNextMember() { return GetMember(m_current + 1); }

// The range test comes before m_current is written, so a refused index leaves the walk where it
// was.
CCANNOTATION* CCMULTIANNOTATION::GetMember(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return nullptr;
  m_current = static_cast<WORD>(nIndex);
  return At(static_cast<std::size_t>(nIndex));
}

int CCMULTIANNOTATION::AddMember(CCANNOTATION* pAnn) {
  // The group inside itself would make every forwarded operation recurse.
  if (pAnn == nullptr || pAnn == this) return -1;
  m_members->append(pAnn);
  // The new member becomes the current one, so a walk continues from the end of the list.
  m_current = static_cast<WORD>(GetCount() - 1);
  // UniteBounds answers 1 on both of its paths, so an appended annotation gives 0. The union only
  // needs the new bounds because adding can never shrink the group.
  return UniteBounds(pAnn) == 1 ? 0 : -1;
}

int CCMULTIANNOTATION::RemoveMember(CCANNOTATION* pAnn) {
  if (pAnn == nullptr || m_members->removeReference(pAnn) == nullptr) return -1;
  // The current member must stay a valid position for the walking steps.
  const int count = GetCount();
  // With three members and m_current 2, removing one leaves a count of 2 and moves the position to
  // 1. When the last member goes, it returns to 0.
  if (m_current >= count) m_current = static_cast<WORD>(count > 0 ? count - 1 : 0);
  // A removal may shrink the group, which a union cannot express, so the bounds are rebuilt from
  // the remaining members.
  UniteBounds(nullptr);
  return 0;
}

int CCMULTIANNOTATION::RemoveAllMembers() {
  m_members->clear();
  m_current = 0;
  // An all-zero rectangle is also what UniteBounds(nullptr) computes for an empty list.
  SetGroupBounds(RECT{});
  return 0;
}

int CCMULTIANNOTATION::UniteBounds(const CCANNOTATION* pAnn) {
  if (pAnn != nullptr) {
    SetGroupBounds(annrect::Union(*GetBounds(), *pAnn->GetBounds()));
    return 1;
  }
  RECT r{};
  ForEach([&r](CCANNOTATION* m) { r = annrect::Union(r, *m->GetBounds()); });
  SetGroupBounds(r);
  return 1;
}

// The tracker of a selected group follows its bounds, as a moved
// annotation's does.
void CCMULTIANNOTATION::SetGroupBounds(const RECT& r) {
  // The bounds are stored first because the tracker is then given the stored rectangle, not the
  // argument.
  SetBoundsRect(r);
  if (CResizer* t = GetTracker()) t->SetRect(GetBounds());
}

// ---------------------------------------------------------------- ids and blobs

void CCMULTIANNOTATION::SetObjectId(CCOBJECTID* pId) {
  // Each member needs an id of its own; the single pId can serve only the group.
  ForEach([](CCANNOTATION* m) {
    const std::uint32_t time = CCOBJECTID::GetUniqueTime();
    const std::uint32_t high = CCOBJECTID::Random();
    // Two draws make one 32-bit number, the first in the upper half: high 1 and a second draw of 2
    // give 65538. Taking high in its own statement fixes which draw goes where, since the order of
    // two calls within one expression is not defined.
    const std::uint32_t random = high * 65536u + CCOBJECTID::Random();
    m->SetObjectId(new CCOBJECTID(time, random));
  });
  CCANNOTATION::SetObjectId(pId);
}

void CCMULTIANNOTATION::RegisterIds(RWHashDictionary* pPageIds, RWHashDictionary* pBlobIds) {
  ForEach([=](CCANNOTATION* m) { m->RegisterIds(pPageIds, pBlobIds); });
  CCANNOTATION::RegisterIds(pPageIds, pBlobIds);
}

void CCMULTIANNOTATION::UnregisterIds(RWHashDictionary* pPageIds, RWHashDictionary* pBlobIds) {
  ForEach([=](CCANNOTATION* m) { m->UnregisterIds(pPageIds, pBlobIds); });
  CCANNOTATION::UnregisterIds(pPageIds, pBlobIds);
}

// The blob operations go to the members alone, without the base class call that the id operations
// make.
void CCMULTIANNOTATION::UnregisterBlobs(RWHashDictionary* pBlobIds) {
  ForEach([=](CCANNOTATION* m) { m->UnregisterBlobs(pBlobIds); });
}

void CCMULTIANNOTATION::RegisterBlobs(RWHashDictionary* pBlobIds) {
  ForEach([=](CCANNOTATION* m) { m->RegisterBlobs(pBlobIds); });
}

void CCMULTIANNOTATION::RenewBlobIds(RWHashDictionary* pBlobIds) {
  ForEach([=](CCANNOTATION* m) { m->RenewBlobIds(pBlobIds); });
}

// Deletes the annotations themselves, so it must only be used on a group whose members nobody else
// holds, such as a copy. On a selection over a page's annotations it would leave the page with
// dangling pointers; RemoveAllMembers is the one that lets go of them.
int CCMULTIANNOTATION::DeleteMembers() {
  m_members->clearAndDestroy();
  m_current = 0;
  return 0;
}

// Asks for a member that lacks data and inverts the answer, so the walk can stop at the first gap.
// An empty group counts as complete.
BOOL CCMULTIANNOTATION::HasAllBlobData() const {
  return AnyMember([](CCANNOTATION* m) { return !m->HasAllBlobData(); }) ? FALSE : TRUE;
}

BOOL CCMULTIANNOTATION::HasUnobtainableBlobs() const {
  return AnyMember([](CCANNOTATION* m) { return m->HasUnobtainableBlobs() != FALSE; }) ? TRUE : FALSE;
}

void CCMULTIANNOTATION::SetPage(CCPAGE* pPage) {
  ForEach([=](CCANNOTATION* m) { m->SetPage(pPage); });
  CCANNOTATION::SetPage(pPage);
}

void CCMULTIANNOTATION::SetBlobSource(std::int16_t nIndex) {
  ForEach([=](CCANNOTATION* m) { m->SetBlobSource(nIndex); });
}

// ---------------------------------------------------------------- geometry and hits

void CCMULTIANNOTATION::MoveTo(POINT pt) {
  const RECT* b = GetBounds();
  // The displacement is taken before anything moves. A group at (10, 10) sent to (30, 15) gives dx
  // 20 and dy 5, so a member at (12, 40) goes to (32, 45) and the layout within the group is kept.
  const int dx = pt.x - b->left;
  const int dy = pt.y - b->top;
  if (m_membersFollow) {
    ForEach([=](CCANNOTATION* m) {
      const RECT* mb = m->GetBounds();
      m->MoveTo(POINT{mb->left + dx, mb->top + dy});
    });
  }
  // The bounds are taken from where the members ended up, not from pt. If the members do not
  // follow, the group therefore stays where it was.
  UniteBounds(nullptr);
}

int CCMULTIANNOTATION::RecalcBounds(WORD) { return UniteBounds(nullptr); }

BOOL CCMULTIANNOTATION::PtInBounds(POINT pt) const {
  return AnyMember([=](CCANNOTATION* m) { return m->PtInBounds(pt) != FALSE; }) ? TRUE : FALSE;
}

// The group's own rectangle is not consulted, so a point in a gap between members is no hit.
BOOL CCMULTIANNOTATION::HitTest(POINT pt) const {
  return AnyMember([=](CCANNOTATION* m) { return m->HitTest(pt) != FALSE; }) ? TRUE : FALSE;
}

HCURSOR CCMULTIANNOTATION::HitTestHandles(POINT pt) const {
  return GetCount() == 1 ? At(0)->HitTestHandles(pt) : nullptr;
}

// ---------------------------------------------------------------- drawing and handles

int CCMULTIANNOTATION::Draw(HDC hdc, const RECT* prcClip) {
  return UntilFailure([=](CCANNOTATION* m) { return m->Draw(hdc, prcClip); });
}

int CCMULTIANNOTATION::Redraw(HDC hdc, HDC hdcSecond, WORD bKeepState, const RECT* prcClip) {
  return UntilFailure([=](CCANNOTATION* m) { return m->Redraw(hdc, hdcSecond, bKeepState, prcClip); });
}

int CCMULTIANNOTATION::DrawDirect(HDC hdc) {
  return UntilFailure([=](CCANNOTATION* m) { return m->DrawDirect(hdc); });
}

WORD CCMULTIANNOTATION::SetHandlesShown(WORD bShown) {
  if (!IsSelected()) return kRefused;
  // Read before the members are touched, because each member's answer is compared with it. The
  // first that differs ends the walk, but the group's own flag is still set afterwards.
  const WORD mine = AreHandlesShown();
  for (RWCollectable* m : *m_members) {
    if (static_cast<CCANNOTATION*>(m)->SetHandlesShown(bShown) != mine) break;
  }
  return CCANNOTATION::SetHandlesShown(bShown);
}

int CCMULTIANNOTATION::ShowHandles(HDC hdc, const POINT* pOffset) {
  if (!IsSelected()) return -1;
  const int result = UntilFailure([=](CCANNOTATION* m) { return m->ShowHandles(hdc, pOffset); });
  // The flag is set even when a member answered -1 and cut the walk short; the result reports that
  // failure.
  SetHandlesShownFlag(1);
  return result;
}

int CCMULTIANNOTATION::RefreshHandles(HDC hdc, const POINT* pOffset) {
  if (!IsSelected()) return -1;
  return UntilFailure([=](CCANNOTATION* m) { return m->RefreshHandles(hdc, pOffset); });
}

int CCMULTIANNOTATION::HideHandles(HDC hdc, const POINT* pOffset) {
  if (!IsSelected()) return -1;
  const int result = UntilFailure([=](CCANNOTATION* m) { return m->HideHandles(hdc, pOffset); });
  SetHandlesShownFlag(0);
  return result;
}

// ---------------------------------------------------------------- selection and state

int CCMULTIANNOTATION::Deselect() {
  if (!IsSelected()) return -1;
  int result = 0;
  // A member's failure is noted but does not stop the walk, since stopping would leave the later
  // members selected in a group that no longer is.
  ForEach([&result](CCANNOTATION* m) {
    if (m->Deselect() == -1) result = -1;
  });
  SetSelectedFlag(0);
  // An unselected annotation has no tracker.
  DeleteTracker();
  return result;
}

int CCMULTIANNOTATION::SelectMembers() {
  SetSelectedFlag(1);
  int result = 0;
  ForEach([&result](CCANNOTATION* m) {
    if (m->Select(1) == -1) result = -1;
  });
  return result;
}

// The answer is the group's own; what the members return is dropped.
WORD CCMULTIANNOTATION::SetStateFlags(WORD wBits) {
  ForEach([=](CCANNOTATION* m) { m->SetStateFlags(wBits); });
  return CCANNOTATION::SetStateFlags(wBits);
}

WORD CCMULTIANNOTATION::ClearStateFlags(WORD wBits) {
  ForEach([=](CCANNOTATION* m) { m->ClearStateFlags(wBits); });
  return CCANNOTATION::ClearStateFlags(wBits);
}

void CCMULTIANNOTATION::InvalidateCache() {
  ForEach([](CCANNOTATION* m) { m->InvalidateCache(); });
}

int CCMULTIANNOTATION::OnRemove() {
  return UntilFailure([](CCANNOTATION* m) { return m->OnRemove(); });
}

// ---------------------------------------------------------------- rubber bands

// A member's frame drag answers -1 when it is not selected and else its
// rubber band's TRUE or FALSE; FALSE (that band was not in the expected
// state) does not stop the others but makes the group's answer -1.
template <class F>
int CCMULTIANNOTATION::RubberBandStep(F step) {
  if (!IsSelected()) return -1;
  int result = 0;
  for (RWCollectable* m : *m_members) {
    const int r = step(static_cast<CCANNOTATION*>(m));
    // For answers TRUE, FALSE, TRUE all three members take the step and the group answers -1. With
    // -1 from the second, the third is not called. A selected but empty group answers 0.
    if (r == -1) return -1;
    if (r == FALSE) result = -1;
  }
  return result;
}

int CCMULTIANNOTATION::BeginRubberBand(HDC hdc, const POINT* pOffset) {
  return RubberBandStep([=](CCANNOTATION* m) { return m->BeginRubberBandMove(hdc, pOffset); });
}

int CCMULTIANNOTATION::TrackRubberBand(HDC hdc, const POINT* pOffset) {
  return RubberBandStep([=](CCANNOTATION* m) { return m->TrackRubberBandMove(hdc, pOffset); });
}

int CCMULTIANNOTATION::EndRubberBand(HDC hdc, const POINT* pOffset) {
  return RubberBandStep([=](CCANNOTATION* m) { return m->EndRubberBandMove(hdc, pOffset); });
}

// ---------------------------------------------------------------- clipboard

HGLOBAL CCMULTIANNOTATION::RenderClipboardFormat(DWORD* pcbSize, UINT nFormat) {
  // The group takes formats 2 and 3 itself even with a single member. A query without a size
  // pointer is answered without drawing anything.
  if (nFormat == kMultiCfBitmap) return pcbSize == nullptr ? CanRender() : RenderBitmap(pcbSize);
  if (nFormat == kMultiCfMetafilePict) return pcbSize == nullptr ? CanRender() : RenderMetafile(pcbSize);
  if (GetCount() == 1) return At(0)->RenderClipboardFormat(pcbSize, nFormat);
  if (pcbSize != nullptr) *pcbSize = 0;
  return nullptr;
}

// The members drawn at their page coordinates on white, in a bitmap of the
// group's size (the page window moves its clipboard copy to (0, 0) first).
HGLOBAL CCMULTIANNOTATION::RenderBitmap(DWORD* pcbSize) {
  const RECT* b = GetBounds();
  const int width = b->right - b->left;
  const int height = b->bottom - b->top;
  CClientDC window(GetWindow());
  CMemDC mem(window);
  if (mem.GetSafeHdc() == nullptr) AppFatalError(2, kAppPromptMemory, kModule, 1345);
  // The bitmap is made to match the window's device context where there is one: a new memory
  // context holds a monochrome bitmap, and one compatible with it would be monochrome too.
  const HDC compatible = window.GetSafeHdc() != nullptr ? window.GetSafeHdc() : mem.GetSafeHdc();
  CBitmap bitmap;
  // The size comes from the members' bounds, which a file or a peer gave:
  // a bitmap that cannot be had is a refusal, not the end of the program.
  if (!MmRetry([&] { return bitmap.CreateCompatibleBitmap(compatible, width, height); })) return nullptr;
  {
    // The inner block ends the selection before the bitmap is measured and handed out, since a
    // bitmap still selected into a device context cannot be used freely by the receiver.
    CSelectedObject selected(mem, bitmap);
    if (!selected.IsSelected()) AppFatalError(2, kAppPromptMemory, kModule, 1375);
    // A new bitmap's pixels are undefined, so the gaps between members must be painted.
    if (!PatBlt(mem, 0, 0, width, height, WHITENESS)) AppFatalError(2, kAppPromptMemory, kModule, 1379);
    if (Draw(mem, nullptr) == -1) return nullptr;
  }
  BITMAP bm;
  *pcbSize = GetObject(bitmap, sizeof bm, &bm) != 0 ? static_cast<DWORD>(bm.bmWidthBytes) : 0;
  // Detach keeps the CBitmap destructor from deleting the handle; from here the caller owns it.
  return reinterpret_cast<HGLOBAL>(bitmap.Detach());
}

// The members recorded with DrawDirect, extents in hundredths of a
// millimetre as the page window's device measures them.
HGLOBAL CCMULTIANNOTATION::RenderMetafile(DWORD* pcbSize) {
  const RECT* b = GetBounds();
  const int width = b->right - b->left;
  const int height = b->bottom - b->top;
  HDC meta = CreateMetaFile(nullptr);
  if (meta == nullptr) AppFatalError(2, kAppPromptInternal, kModule, 1413);
  // The window extent is the group's size in page units, which a player can stretch to the extents
  // given in the METAFILEPICT.
  SetWindowExt(meta, width, height);
  int xExt = 0;
  int yExt = 0;
  {
    CClientDC window(GetWindow());
    const int horzRes = GetDeviceCaps(window, HORZRES);
    const int vertRes = GetDeviceCaps(window, VERTRES);
    // Hundredths of a millimetre per pixel are rounded first and then multiplied. A screen 320 mm
    // and 1280 pixels wide gives 25, so a group 200 pixels wide gets 5000, which is 50 mm. The
    // zero test matters because MulDiv answers -1 for a zero divisor.
    xExt = width * (horzRes != 0 ? MulDiv(GetDeviceCaps(window, HORZSIZE), 100, horzRes) : 0);
    yExt = height * (vertRes != 0 ? MulDiv(GetDeviceCaps(window, VERTSIZE), 100, vertRes) : 0);
  }
  const int drawn = DrawDirect(meta);
  // The recording is closed before the drawing result is looked at, because closing ends the
  // metafile's device context and yields the handle that a failure has to delete.
  HMETAFILE hmf = CloseMetaFile(meta);
  // A recording too large to keep (its size follows the members, which a
  // file or a peer gave) is a refusal, not the end of the program.
  if (hmf == nullptr) return nullptr;
  if (drawn == -1) {
    DeleteMetaFile(hmf);
    return nullptr;
  }
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
  // A failed allocation and a failed lock both end in the else branch. The metafile has no other
  // owner until it is written into the block, so each failure up to here deletes it.
  if (CGlobalLock lock(block); lock.GetData() != nullptr) {
    new (lock.GetData()) METAFILEPICT{MM_ANISOTROPIC, xExt, yExt, hmf};
  } else {
    if (block != nullptr) GlobalFree(block);
    DeleteMetaFile(hmf);
    return nullptr;
  }
  *pcbSize = GlobalSize(reinterpret_cast<HGLOBAL>(hmf));
  // The block refers to the metafile by handle, so its receiver has two things to release.
  return block;
}
