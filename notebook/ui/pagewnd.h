// A page pane: shows one page of a meeting (pane 0 the public meeting's
// current page, pane 1 the private notebook's) and lets the user draw on it.
// Annotations are drawn into a backing bitmap that holds the client area
// pixel for pixel; WM_PAINT only copies from it. There is no zoom: a page
// point is a client point plus the page's scroll origin.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxwin.h"

#include "notebook/base/scrollax.h"
#include "notebook/ui/toolrec.h"

class CCPAGE;
class CCANNOTATION;
class CCMULTIANNOTATION;
class CCTEXTANNOTATION;
class CRubberBand;

inline constexpr char kPageWindowClass[] = "XLTMDPage";

// Backing state bits.
inline constexpr BYTE kBackEnablePending = 0x01;  // turn the bitmap on at the next use, memory permitting
inline constexpr BYTE kBackReleasePending = 0x02;  // delete the bitmap once it is no longer in use
inline constexpr BYTE kBackRedrawPending = 0x04;   // a drawing was refused while in use: redraw all after
inline constexpr BYTE kBackResizePending = 0x08;   // a resize was refused while in use: resize after
inline constexpr BYTE kBackInUse = 0x10;           // a memory DC holds the bitmap
inline constexpr BYTE kBackEnabled = 0x20;         // the window paints through a backing bitmap

// Suspend bits: painting pauses while any is set (the public pane only).
inline constexpr WORD kSuspendTracking = 0x0001;  // a press tracks a handle, a shape, the selection or a band
inline constexpr WORD kSuspendHidden = 0x0004;
inline constexpr WORD kSuspendMinimized = 0x0008;

// Page coordinates are signed 16-bit values, as the bounds, the extent and
// the scroll origin are kept and sent.
inline constexpr int kFirstPageCoordinate = INT16_MIN;
inline constexpr int kLastPageCoordinate = INT16_MAX;

// Message to the main frame: makes the pane in wParam the active pane.
inline constexpr UINT kActivatePaneMessage = 0x402;

class CPageWnd : public CWnd {
 public:
  explicit CPageWnd(int nPane);
  ~CPageWnd() override;
  CPageWnd(const CPageWnd&) = delete;
  CPageWnd& operator=(const CPageWnd&) = delete;

  // A child of the frame with the given style plus both scroll bars.
  BOOL Create(CWnd* pParent, UINT nId, DWORD dwStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
  int Pane() const { return m_pane; }

  // ------------------------------------------------ the page shown
  // TRUE: the pane shows the current page of its meeting; FALSE: no page.
  // While suspended only remembers that a refresh is owed.
  void ShowPage(BOOL bFromManager);
  // Shows the given page (none for NULL) and repaints.
  void SetPage(CCPAGE* pPage);
  CCPAGE* GetPage() const { return m_page; }
  // The page is going away with its annotations: the window lets go of
  // every one it holds (the selection, a press, a stroke, an edited note;
  // one made at the press and not yet on the page is freed) and shows no
  // page until it is given one. A press still on ends at its release.
  void ForgetPage(const CCPAGE* pPage);
  BOOL HasPage() const { return m_page != nullptr; }
  BOOL ShowsPage(const CCPAGE* p) const { return p != nullptr && p == m_page; }
  // Gives the window a page when it has none: 0, or -1 after message 713.
  int EnsurePage();
  // Makes this the frame's active pane (message 0x402).
  void Activate();

  // ------------------------------------------------ painting
  void RedrawAll();
  // Repaints the annotation (NULL: the page's first) and the later ones
  // that overlap it, each clipped to the overlap.
  void RedrawAnnotation(CCANNOTATION* p);
  // Draws the new part of a growing annotation to the screen and into the
  // backing bitmap at once; its result, or -1 when the bitmap is enabled
  // but cannot be had.
  int DrawAnnotation(CCANNOTATION* p);
  // Draws the part of the page under a client rectangle into hdc or, for
  // NULL, into the backing bitmap. Only with backing.
  void DrawPageRect(const RECT* prcClient, BOOL bErase, HDC hdc);
  void UpdateScrollBars();
  // Suspend: TRUE when a bit was set before (always FALSE for the private
  // pane). Resume: FALSE while bits remain; else refreshes once when a
  // refresh is owed or forced.
  BOOL Suspend(WORD wBits);
  BOOL Resume(WORD wBits, BOOL bForce);
  BOOL TestFlags(WORD wBits) const { return (m_suspend & wBits) != 0; }
  BOOL IsRefreshDeferred() const { return m_refreshDeferred; }

  // The backing bitmap in a memory DC, or NULL (the request bits are then
  // recorded and carried out at release).
  HDC GetOffscreenDC(BYTE bRequest);
  void ReleaseOffscreenDC(HDC hdc);
  void EnableBacking(BOOL bLater);
  void DisableBacking();
  BOOL CreateBacking(int cx, int cy);
  BOOL HasBacking() const { return (m_backState & (kBackEnabled | kBackEnablePending)) != 0; }
  BYTE BackingState() const { return m_backState; }
  BOOL BackingFailed() const { return m_backFailed; }
  HBITMAP BackingBitmap() const { return m_backing; }
  // Whether a backing bitmap of the client size fits in free memory.
  BOOL BackingFits() const;

  // ------------------------------------------------ coordinates and scrolling
  // The page's scroll origin, (0,0) without a page.
  POINT ScrollOrigin() const;
  POINT ClientPointToPage(POINT pt) const;
  RECT ClientRectToPage(const RECT& r) const;
  POINT PagePointToClient(POINT pt) const;
  RECT PageRectToClient(const RECT& r) const;
  // A page point as an edit command carries it (x in the low word, y in
  // the high one), each coordinate held in the page's 16-bit range so that
  // it never comes back on the far side of the page.
  static std::uint32_t PackPagePoint(POINT pt);
  SIZE ClientSize() const { return SIZE{m_cxClient, m_cyClient}; }
  const RECT& ShownExtent() const { return m_shownExtent; }
  // A scroll-bar message of the bar: the distance scrolled.
  int Scroll(int nBar, UINT nCode, int nPos);
  // Shifts the backing image by the scroll distance and draws what came
  // into view; -1 when the backing DC cannot be had.
  int ScrollBacking(int dx, int dy);
  CScrollAxis& Axis(int nBar) { return nBar == SB_VERT ? m_vert : m_horz; }

  // ------------------------------------------------ window messages
  int OnCreate(CREATESTRUCT* pcs);
  void OnSize(UINT nType, int cx, int cy);
  void OnShowWindow(BOOL bShow, UINT nStatus);
  BOOL OnEraseBkgnd(CDC* pDC);
  void OnPaint();
  LRESULT OnHScrollMessage(WPARAM wParam, LPARAM lParam);
  LRESULT OnVScrollMessage(WPARAM wParam, LPARAM lParam);
  LRESULT OnMouseActivateMessage(WPARAM wParam, LPARAM lParam);
  BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  DECLARE_MESSAGE_MAP()

 public:
  // ------------------------------------------------ editing
  // The tools, the life of a press and the selection (pagetool.cpp and
  // pagesel.cpp).

  // The current tool record, NULL for the selection pointer; ends every
  // edit first.
  void SetTool(const TOOLRECORD* pTool);
  const TOOLRECORD* Tool() const { return m_tool; }
  void SetDefaultCursor(HCURSOR h) { m_cursor = h; }
  HCURSOR DefaultCursor() const { return m_cursor; }
  // Shift+F1 help mode: its cursor becomes the default one; leaving it
  // leaves none.
  void SetHelpMode(BOOL bOn, HCURSOR hCursor);
  // Ends the drawn stroke and the edited note; bit 0 also clears the
  // selection, bit 1 also cancels the pending annotation (3 ends
  // everything, a press passes -4).
  void EndEdits(WORD wFlags);
  // Adds the annotation made at the press to the page (clearing its
  // in-progress flag when asked).
  void CommitPending(BOOL bClearInProgress);
  void CancelPending();
  // Selects the annotation and asks to edit it: the object manager's
  // answer, -1 when the selection is not granted at once.
  int BeginEdit(CCANNOTATION* p);
  void ClearSelection();
  // The object manager's notices: a selection granted or taken back, an
  // annotation deleted or replaced.
  void OnSelectionChanged(CCANNOTATION* p);
  void OnAnnotationDeleted(CCANNOTATION* p);
  void ForgetPending(CCANNOTATION* p) { OnAnnotationDeleted(p); }
  void ReplaceSelectionMember(CCANNOTATION* pOld, CCANNOTATION* pNew);
  void OnGainFocus();
  void OnLoseFocus();

  // What the window is doing: a note edited, a stroke or shape being
  // drawn, or the pointer active; input not yet on the page; a press that
  // tracks, moves or bands.
  BOOL IsEditing() const;
  BOOL IsInputPending() const;
  BOOL IsDragging() const;
  BOOL IsTracking() const { return m_tracked != nullptr ? TRUE : FALSE; }
  BOOL HasSelection() const;
  int SelectionCount() const;
  CCMULTIANNOTATION* Selection() const;
  CCANNOTATION* PendingAnnotation() const { return m_pending; }
  CCANNOTATION* TrackedAnnotation() const { return m_tracked; }
  CCANNOTATION* DrawnAnnotation() const { return m_drawn; }
  POINT GrabOffset() const { return m_grab; }

  // Operations on the selection. DeleteAnnotation: 1 when deleted;
  // DeleteSelection: 1 when every member was (mode 1 keys, Delete, Cut).
  int DeleteAnnotation(CCANNOTATION* p, int nMode);
  int DeleteSelection(int nMode);
  // The Resize percentages of a lone selected annotation (values set only
  // then); both answer 1.
  int GetSelectionScale(int* pnWidth, int* pnHeight);
  int ScaleSelection(int nWidthPercent, int nHeightPercent);
  // 1 when the selection has members.
  int SetSelectionStateFlags(WORD wFlags);
  int ClearSelectionStateFlags(WORD wFlags);
  // The object manager's answer, 0 without a page.
  int DeletePage();

  void OnLButtonDown(UINT nFlags, CPoint point);
  void OnMouseMove(UINT nFlags, CPoint point);
  void OnLButtonUp(UINT nFlags, CPoint point);
  void OnLButtonDblClk(UINT nFlags, CPoint point);
  void OnTimer(UINT nIDEvent);
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnSetFocus(CWnd*) { OnGainFocus(); }
  void OnKillFocus(CWnd*) { OnLoseFocus(); }

 private:
  // A client DC whose window origin is the page's scroll origin.
  class PageDC : public CClientDC {
   public:
    PageDC(HWND hwnd, POINT origin);
  };
  BOOL IsPrivatePane() const;
  // The page point under a client point of the mouse, held inside the
  // signed 16 bits that page coordinates have.
  POINT MousePointToPage(POINT ptClient) const;
  void LoadAccelerators() const;
  void UnloadAccelerators() const;
  void ConfineToClient() const;
  // Keeps the cursor in a client rectangle cut to the screen.
  void ConfineTo(RECT rcClient) const;
  // Frees the cursor and the capture.
  void EndPress();
  void RemoveCaret();
  // Frees what the window made and still owns: the annotation of a press
  // not yet committed and a note never added to its page.
  void FreeOwnAnnotations();
  void RefreshLister();
  void ShowSelectionHandles();
  void HideSelectionHandles();
  CCANNOTATION* NewStroke(POINT pt) const;
  CCANNOTATION* NewShape(POINT pt) const;
  void SetPending(CCANNOTATION* p);
  // The press with the selection pointer: TRUE when it is complete.
  BOOL PressWithPointer(UINT nFlags, POINT ptClient, POINT pt);
  // The press with a tool: FALSE when the press ends at once.
  BOOL PressWithTool(POINT pt);
  BOOL InsideDoubleClickRect(POINT pt) const;
  void ChooseCursor(POINT ptClient);
  void AddStrokePoint(POINT pt);
  void EndStroke();
  void EndTracking(UINT nFlags, POINT ptClient, POINT pt);
  BOOL PageIsInItsMeeting() const;
  void BeginMove();
  POINT MoveOffset(POINT pt) const;
  void FollowMove(POINT pt);
  void EndMove(POINT pt);
  void MoveSelectionBy(POINT move);
  // The move cut so that the whole selection stays within page
  // coordinates, its members keeping their places to each other.
  POINT MoveKeptOnPage(POINT move) const;
  // The release of a press that neither moved nor banded.
  void ClickSelection();
  void BeginBand(POINT ptClient);
  void TrackBand(POINT ptClient);
  void EndBand(POINT ptClient);
  void SelectNeighbour(BOOL bBackward);
  void PageCommand(UINT nCommand);
  void ScrollKey(int nBar, UINT nCode);
  void ScrollKeys(UINT nVertCode, UINT nHorzCode);

  CCANNOTATION* m_pending = nullptr;  // made at the press, not yet on the page
  BOOL m_pendingNew = FALSE;
  BOOL m_pendingPointer = FALSE;  // a remote pointer waits to start
  POINT m_pressPoint{};           // page coordinates
  DWORD m_deadline = 0;           // message time of the press plus the double-click time
  CCANNOTATION* m_tracked = nullptr;
  CCANNOTATION* m_hit = nullptr;  // the annotation the selection pointer pressed on
  POINT m_grab{};                 // the press point less the selection's top-left
  WORD m_selFlags = 0;
  BOOL m_moving = FALSE;
  CCTEXTANNOTATION* m_awaited = nullptr;  // a note whose editing is not granted yet

 public:
  // ------------------------------------------------ end of editing

 private:
  BOOL UsesBacking() const;
  BOOL LockBacking();
  void UnlockBacking();
  void DeleteBacking();
  BOOL ResizeBacking(HBITMAP hbm, int cx, int cy);
  HPALETTE NotebookPalette() const;
  RECT VisiblePageRect() const;
  // Draws the annotations after pFrom (all for NULL) that meet the page
  // rectangle, clipped to it; FALSE when one returned -1.
  BOOL DrawAnnotationsIn(HDC hdc, const RECT& rcPage, const CCANNOTATION* pFrom);
  void RedrawInto(HDC target, CCANNOTATION* p);
  void PaintFrom(HDC hdc, const RECT& rcPaint);
  static int OnReleaseEvent(UINT nPriority, std::uintptr_t dwData, int nEvent);
  static int OnEmergencyEvent(UINT nPriority, std::uintptr_t dwData, int nEvent);

  // Fields in the order the window keeps them.
  int m_pane;
  CCPAGE* m_page = nullptr;
  HCURSOR m_cursor = nullptr;
  const TOOLRECORD* m_tool = nullptr;
  BOOL m_caretShown = FALSE;
  CCANNOTATION* m_drawn = nullptr;
  CCTEXTANNOTATION* m_editedNote = nullptr;
  BOOL m_editedAdded = FALSE;
  BOOL m_backFailed = FALSE;
  BOOL m_pointerActive = FALSE;
  BOOL m_painting = FALSE;
  HBITMAP m_backing = nullptr;
  HBITMAP m_heldBitmap = nullptr;  // what the memory DC held before the backing bitmap
  BYTE m_backState = kBackEnabled;
  BOOL m_contextHelp = FALSE;
  RECT m_shownExtent{};  // page areas shown since the window was last without a page
  DWORD m_lastFlush = 0;
  int m_cxClient = 0;
  int m_cyClient = 0;
  int m_pointerSlot = -1;
  CScrollAxis m_horz;
  CScrollAxis m_vert;
  std::unique_ptr<CRubberBand> m_band;
  WORD m_suspend = 0;
  BOOL m_refreshDeferred = FALSE;
  std::unique_ptr<CCMULTIANNOTATION> m_selection;
  BOOL m_handlersAdded = FALSE;  // the two memory handlers are registered
};

// The task's page windows as the document model and the object manager see
// them (installed by the first page window made, removed by the last).
CPageWnd* NbPageWindow(int nPane);
