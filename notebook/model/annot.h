// The annotation base: what every object on a notebook page shares (its
// id, creation time, maker, bounds, colour, state flags, page, selection and
// tracker) and the operations through which the page window, the object
// manager and the messages handle any annotation without knowing its kind.
// Page coordinates: logical units of the page window; a rectangle excludes
// its right and bottom edges.
#pragma once

#include <cstdint>
#include <memory>

#include "notebook/base/rubband.h"
#include "notebook/model/classids.h"
#include "notebook/model/resizer.h"
#include "platform/afx/afxdc.h"
#include "platform/gdi/wingdi.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwcollect.h"
#include "platform/kit/rwkitobj.h"

class CCOBJECTID;
class CCPAGE;
class CCEDITCOMMAND;
class CCCACHABLEBLOB;

// State flags.
inline constexpr WORD kAnnNew = 0x01;
inline constexpr WORD kAnnDragging = 0x02;
inline constexpr WORD kAnnTextEditing = 0x04;
inline constexpr WORD kAnnDeletePending = 0x10;
inline constexpr WORD kAnnOleOpen = 0x20;
inline constexpr WORD kAnnTrackEnded = 0x40;

// The dotted outline and frame styles of the tracking feedback.
inline constexpr int kAnnTrackPenStyle = PS_INSIDEFRAME;
inline constexpr int kAnnTrackPenWidth = 2;

// Both media: version, object id, creation time, owner, word 1, bounds,
// word 2, colour. Files of the older layout have no creation time.
class CCANNOTATION : public RWCollectable {
  RW_DECLARE_COLLECTABLE(CCANNOTATION, kCCANNOTATION)
  RW_DECLARE_GUTS()
  CCANNOTATION();
  // A new annotation of a drawing tool: empty bounds at ptStart, state new.
  CCANNOTATION(POINT ptStart, WORD wOwner, WORD wWord1, WORD wWord2, COLORREF crColour);
  CCANNOTATION(const CCANNOTATION& other);
  CCANNOTATION& operator=(const CCANNOTATION&) = delete;
  ~CCANNOTATION() override;

  // ---------------------------------------------------------- annotation operations
  virtual CCOBJECTID* GetObjectId();
  virtual void SetObjectId(CCOBJECTID* pId);  // takes ownership
  virtual void RegisterIds(RWHashDictionary* pPageIds, RWHashDictionary* pBlobIds);
  virtual void UnregisterIds(RWHashDictionary* pPageIds, RWHashDictionary* pBlobIds);
  virtual void UnregisterBlobs(RWHashDictionary*) {}
  virtual void RegisterBlobs(RWHashDictionary*) {}
  virtual void RenewBlobIds(RWHashDictionary*) {}
  // 1, 2 or 3: which version survives a merge (see CompareTimes in annot.cpp).
  virtual int CompareTimes(const CCANNOTATION* pOther, const RWCollectableTime* pSince) const;
  virtual int ResetState();
  virtual int ReleaseResources() { return 0; }
  virtual int DeleteMembers() { return 0; }
  virtual void MoveTo(POINT pt);
  virtual const RECT* GetBounds() const { return &m_bounds; }
  virtual void SetSize(SIZE size);
  // The bounds become the rectangle whose inclusive corners are the two
  // points, in either order.
  virtual void SetBounds(POINT ptFirst, POINT ptLast);
  virtual SIZE* GetSize(SIZE* pOut) const;
  virtual int RecalcBounds(WORD) { return 1; }
  virtual RECT* GetSelectionBounds(RECT* pOut) const;
  virtual int GetTrackPoints(POINT* pFirst, POINT* pLast) const;
  virtual void RectToPoints(const RECT* prc, POINT* pFirst, POINT* pLast) const;
  virtual BOOL IsEmpty() const { return FALSE; }
  virtual BOOL PtInBounds(POINT pt) const;
  virtual BOOL HitTest(POINT pt) const;
  virtual BOOL IntersectsRect(const RECT* prc) const;
  virtual BOOL TouchesRect(const RECT* prc) const;
  virtual BOOL OverlapsRect(const RECT* prc) const;
  virtual HCURSOR HitTestHandles(POINT pt) const;
  virtual int Draw(HDC, const RECT*) { return -1; }
  virtual int Redraw(HDC, HDC, WORD, const RECT*) { return -1; }
  virtual int DrawDirect(HDC) { return -1; }
  virtual WORD SetHandlesShown(WORD bShown);
  virtual int ShowHandles(HDC hdc, const POINT* pOffset);
  virtual int RefreshHandles(HDC hdc, const POINT* pOffset);
  virtual int HideHandles(HDC hdc, const POINT* pOffset);
  virtual int ApplyEditCommand(const CCEDITCOMMAND* pCmd);
  virtual CCEDITCOMMAND* CreateEditCommand() { return nullptr; }
  virtual HGLOBAL RenderClipboardFormat(DWORD* pcbSize, UINT nFormat);
  virtual int Select(WORD bShow);
  virtual int Deselect();
  virtual int EndEdit(WORD wFlags);
  virtual WORD SetStateFlags(WORD wBits);
  virtual WORD ClearStateFlags(WORD wBits);
  virtual void InvalidateCache() { m_displayState = 0; }
  virtual int LockBlobs() { return 0; }
  virtual int UnlockBlobs() { return 0; }
  virtual int OnRemove() { return 0; }
  virtual void RequestMissingBlobs() {}
  virtual BOOL HoldsBlob(const CCCACHABLEBLOB*) const { return FALSE; }
  virtual BOOL HasAllBlobData() const { return TRUE; }
  virtual BOOL HasUnobtainableBlobs() const { return FALSE; }
  virtual void SetPage(CCPAGE* pPage) { m_page = pPage; }
  virtual CCPAGE* GetPage() const { return m_page; }
  virtual void SetBlobSource(std::int16_t) {}
  virtual int Activate() { return -1; }
  virtual int BeginTrack(WORD wFlags, POINT ptClient, POINT ptPage);
  virtual int EndTrack(WORD wFlags, POINT ptClient, POINT ptPage);
  virtual int TrackTo(WORD wFlags, POINT ptClient, POINT ptPage);

  // ---------------------------------------------------------- non-virtual
  // The page's window, else the main frame's public page window; NULL
  // when neither exists.
  HWND GetWindow() const;
  BOOL IsPrivate() const;
  void GrowPageExtent() const;
  int BeginRubberBandMove(HDC hdc, const POINT* pOffset);
  int TrackRubberBandMove(HDC hdc, const POINT* pOffset);
  int EndRubberBandMove(HDC hdc, const POINT* pOffset);

  // Moves the frame of a drag from prcOld to prcNew (either may be NULL);
  // nonzero when it could draw.
  static BOOL DrawTrackFrame(HDC hdc, const RECT* prcOld, const RECT* prcNew, int nPenStyle,
                             int nWidth);

  // ---------------------------------------------------------- fields
  std::uint8_t GetVersion() const { return m_version; }
  const RWCollectableTime* GetCreationTime() const { return m_time.get(); }
  WORD GetOwner() const { return m_owner; }
  // The participant index that owns the annotation (renumbered at a join
  // and at the end of a conference).
  void SetOwner(WORD w) { m_owner = w; }
  WORD GetWord1() const { return m_word1; }
  WORD GetWord2() const { return m_word2; }
  COLORREF GetColour() const { return m_colour; }
  WORD GetStateFlags() const { return m_stateFlags; }
  WORD IsSelected() const { return m_selected; }
  WORD AreHandlesShown() const { return m_handlesShown; }
  WORD GetDisplayState() const { return m_displayState; }
  CResizer* GetTracker() const { return m_tracker.get(); }
  const CRubberBand& GetRubberBand() const { return m_rubberBand; }
  WORD m_removed = 0;
  WORD m_inUse = 1;
  WORD m_undoRecorded = 0;
  // 1 from a public addition or replacement until the arbitrator has
  // confirmed it: meanwhile no edit of the annotation is sent.
  WORD m_addPending = 0;
  // 1 while a change notice (0x468 code 3) for it is on its way to the main
  // frame.
  WORD m_changeNotice = 0;
  // Replaces the time stamp of the annotation's last change.
  void SetCreationTime(std::unique_ptr<RWCollectableTime> pTime) { m_time = std::move(pTime); }
  // Set while the object manager holds the annotation for the clipboard.
  WORD m_onClipboard = 0;

 protected:
  // A client DC of GetWindow (NULL without a window); with bPageOrigin its
  // window origin is the page's scroll origin.
  class ClientDC : public CClientDC {
   public:
    ClientDC(const CCANNOTATION& a, bool bPageOrigin);
  };

  POINT ScrollOrigin() const;
  // r in client coordinates: moved by minus the page's scroll origin.
  RECT ToClient(const RECT& r) const;
  void RecalcPageExtent() const;
  void MakeTracker(WORD bResizable, WORD bKeepAspect, WORD bCentred, WORD bSquare);
  void DeleteTracker() { m_tracker.reset(); }
  // Outlines r with the dotted one-pixel R2_NOT pen.
  static void DrawDottedOutline(HDC hdc, const RECT& r);
  void SetBoundsRect(const RECT& r) { m_bounds = r; }
  void SetColour(COLORREF c) { m_colour = c; }
  WORD& DisplayState() { return m_displayState; }
  void SetSelectedFlag(WORD b) { m_selected = b; }
  void SetHandlesShownFlag(WORD b) { m_handlesShown = b; }

 private:
  template <class Medium>
  void restoreOwned(Medium& m, int nCause, bool bWithTime);

  std::uint8_t m_version = 1;
  std::unique_ptr<RWCollectableTime> m_time;
  WORD m_owner = 0;
  std::unique_ptr<CCOBJECTID> m_id;
  WORD m_word1 = 0;
  WORD m_selected = 0;
  WORD m_stateFlags = 0;
  RECT m_bounds;
  WORD m_word2 = 0;
  COLORREF m_colour = 0;
  CCPAGE* m_page = nullptr;
  WORD m_displayState = 2;
  CRubberBand m_rubberBand{CRubberBand::kModeMove, 0};
  std::unique_ptr<CResizer> m_tracker;
  WORD m_handlesShown = 0;
};

// Rectangle helpers of the annotations (right and bottom exclusive).
namespace annrect {
inline bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline bool Contains(const RECT& r, POINT p) {
  return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}
RECT Union(const RECT& a, const RECT& b);  // an empty side counts for nothing
inline RECT Inflate(RECT r, int dx, int dy) { return RECT{r.left - dx, r.top - dy, r.right + dx, r.bottom + dy}; }
inline RECT Offset(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
}  // namespace annrect
