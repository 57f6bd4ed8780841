// The notebook's main window: the tool windows of ZNTOOL around the two
// page panes, the 50 ms timer that drives the link, the settings of the
// window and the notices of the object manager.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/afx/afxwin.h"
#include "platform/zntool/zntool.h"

#include "notebook/ui/connmgr.h"
#include "notebook/ui/pagewnd.h"
#include "notebook/ui/share/sharectl.h"
#include "notebook/ui/toolrec.h"

class CObjectManager;
class CCPARTICIPANT;
class CCANNOTATION;
class CCPAGE;
struct OmFileNoticeRecord;
using OmFileNotice = OmFileNoticeRecord;

// The window class other programs find the frame by.
inline constexpr char kMainFrameClass[] = "XLTMDData";
inline constexpr UINT kMainFrameClassStyle = 0x200B;  // byte-aligned, double clicks, redraw on size
inline constexpr char kFrameProperty[] = "$zELKO_DCR";
inline constexpr char kDisableDepthProperty[] = "Disable_Depth";

// Child ids of the tool windows.
inline constexpr WORD kAnnotationToolboxId = 12;
inline constexpr WORD kDataToolboxId = 16;
inline constexpr WORD kPublicTabsId = 11;
inline constexpr WORD kPrivateTabsId = 23;
inline constexpr WORD kStatusBarId = 13;
inline constexpr WORD kAttendeeBarId = 14;
inline constexpr WORD kSpiralId = 15;
inline constexpr WORD kPublicOuterId = 22;
inline constexpr WORD kPrivateOuterId = 21;
// The Data Toolbox's notice that a button's function cannot run now.
inline constexpr WORD kDataToolboxUnavailable = 7;

// Mode flags: which bars and windows the frame has and how.
inline constexpr WORD kModeNoTabs = 0x0010;
inline constexpr WORD kModeNoStatus = 0x0020;
inline constexpr WORD kModeNoAnnotationTools = 0x0040;
inline constexpr WORD kModeNoAttendees = 0x0080;
inline constexpr WORD kModeNoOuterSpirals = 0x0100;
inline constexpr WORD kModeFloatingTools = 0x0200;
inline constexpr WORD kModeLinkedPages = 0x0400;
inline constexpr WORD kModeNoPrivateLabel = 0x0800;
inline constexpr WORD kModeNoDataTools = 0x1000;
inline constexpr WORD kModeListerOpen = 0x2000;
inline constexpr WORD kModeJpegPacking = 0x4000;
inline constexpr WORD kDesktopModeDefault = 0x0400;
inline constexpr WORD kFullModeDefault = 0x17B0;

inline constexpr UINT kFrameTimer = 1;
inline constexpr UINT kFrameTimerMs = 50;
inline constexpr int kTabColumn = 24;
inline constexpr int kSplitGap = 5;
inline constexpr std::uint32_t kWatchMs = 30000;
inline constexpr std::uint32_t kCaptureWatchMs = 45000;

// The frame's messages from the object manager and the rest of the program.
inline constexpr UINT kMsgOleCheck = 0x405;
inline constexpr UINT kMsgListerNotify = 0x40A;
inline constexpr UINT kMsgFatalAt = 0x44B;
inline constexpr UINT kMsgFatalLine = 0x44C;
inline constexpr UINT kMsgEnsureFree = 0x44D;
inline constexpr UINT kMsgCompact = 0x44E;
inline constexpr UINT kMsgRelease4 = 0x44F;
inline constexpr UINT kMsgReleaseAll = 0x450;
inline constexpr UINT kMsgNothing464 = 0x464;
inline constexpr UINT kMsgNothing467 = 0x467;
inline constexpr UINT kMsgPaneActivated = 0x402;  // from a page window: wParam its pane
inline constexpr UINT kMsgViewerExited = 1566;
inline constexpr UINT kMsgHostExited = 1567;

// A tool window of ZNTOOL: destroyed with its owner object when it still
// exists.
class CToolWindow {
 public:
  CToolWindow() = default;
  explicit CToolWindow(HWND hwnd) : m_hwnd(hwnd) {}
  CToolWindow(const CToolWindow&) = delete;
  CToolWindow& operator=(const CToolWindow&) = delete;
  ~CToolWindow() { Destroy(); }
  void Reset(HWND hwnd) {
    Destroy();
    m_hwnd = hwnd;
  }
  void Destroy();
  HWND Get() const { return m_hwnd; }
  explicit operator bool() const { return m_hwnd != nullptr && ::IsWindow(m_hwnd); }
  LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) const;

 private:
  HWND m_hwnd = nullptr;
};

// A tool-set descriptor in ZNTOOL's layout, its item table registered with
// the library for as long as the descriptor lives.
class CToolSet {
 public:
  CToolSet() = default;
  CToolSet(const CToolSet&) = delete;
  CToolSet& operator=(const CToolSet&) = delete;
  ~CToolSet();
  // Copies the header (its 62 bytes) and the items (46 bytes each).
  void Assign(const ZNTOOLSET& header, const BYTE* items, std::size_t count);
  // Registers the items and puts their id into the header.
  void Register();
  ZNTOOLSET header{};
  std::vector<BYTE> items;
  DWORD id = 0;
  WORD Word(std::size_t at) const;
  void SetWord(std::size_t at, WORD v);
  // The item of a command, nullptr when none.
  BYTE* Item(WORD command);
};

class CMainFrame : public CFrameWnd, public CShareFrame {
 public:
  // Reads the settings the window needs, registers the class and makes the
  // window (no window handle when that failed).
  CMainFrame();
  ~CMainFrame() override;

  // Second half of the start-up, after the window exists.
  void StartUp();
  void RestorePlacement(int nCmdShow);

  // ------------------------------------------------ status bar, tabs, tools
  void SetupStatusBar();
  void RefreshTabs();
  void ShowPagePosition();
  void ShowConnectionPictures();
  void ShowActivity(int nWhich, int nValue);
  void RefreshAttendees();
  void OnSplitMoved();
  void SelectTool(UINT nTool);
  void SetToolCursor(int nIndex);
  void SetWaitCursor(BOOL bWait);
  void MoveToolboxTo(CWnd* pPageWnd, POINT pt);
  UINT CurrentTool() const { return m_currentTool; }
  HCURSOR FrameCursor() const { return m_frameCursor; }

  // ------------------------------------------------ page navigation
  // 0, or 1 when nothing was done (no current page, or the current page
  // again without the colleague).
  int GoToPage(int nPage, int nPane, BOOL bWithColleague);
  void OnPageCommand(UINT nId);
  template <UINT N>
  void OnPageCommandN() {
    OnPageCommand(N);
  }
  void AddPublicPage();
  void AddPrivatePage();
  void OnPublicTabClicked();
  void OnPublicTabDoubleClicked();
  void OnPrivateTabChosen();
  void OnAttendeeClicked();
  void OnSpiralOpenClose();
  // ------------------------------------------------ menus and the command filter
  void OnInitMenu(HMENU hMenu);
  void OnInitMenuPopup(HMENU hPopup, UINT nIndex, BOOL bSysMenu);
  void OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hMenu);
  // The File popup's recent-file items, when they are out of date.
  void RebuildRecentFiles(HMENU hFilePopup);
  // Tool 0 to 6: its colour's name (none for a colour without one), a
  // blank and its kind's name.
  std::string DescribeTool(int nTool) const;
  // The Edit commands' target: flag 8 on the selection of the public pane,
  // else the private one's; FALSE when neither pane has a selection.
  BOOL MarkSelection();
  void UnmarkSelection();
  // FALSE for a command that may not run now (it is swallowed).
  BOOL IsCommandAllowed(const MSG& msg);
  BOOL IsHelpLineShown() const { return m_helpLineShown; }

  // ------------------------------------------------ view toggles and the View menu
  // Each toggle creates its windows when their "off" bit is set and
  // destroys them when it is clear, flipping the bit; bRelayout lays the
  // frame out again afterwards (the toggle's own command).
  void ToggleStatusBar(BOOL bRelayout);
  void ToggleAttendeeBar(BOOL bRelayout);
  void ToggleTabs(BOOL bRelayout);
  void ToggleAnnotationToolbox(BOOL bRelayout);
  void ToggleSpiral();
  void ToggleLinkedPages();
  void TogglePrivateLabel();
  void ToggleFloatingTools(BOOL bRelayout);
  void ToggleDataToolbox();
  void OnViewStatusBar();
  void OnViewAttendeeBar();
  void OnViewTabs();
  void OnViewAnnotationTools();
  void OnViewSpiral();
  void OnAnnotationToolboxClosed();
  void OnViewFullScreen();
  void OnViewDataTools();
  void OnDataToolboxClosed();
  void OnDataToolboxUnavailable();
  void OnViewPrivateWorkspace();
  void OnViewFloatingTools();
  void OnPreferences();
  // The flags of the current screen mode (0x0400 with bDefault) applied
  // window by window.
  void ApplyModeFlags(BOOL bDefault);
  // Message 0x402 from a page window: wParam the pane clicked into.
  LRESULT OnPaneActivated(WPARAM wParam, LPARAM lParam);

  // ------------------------------------------------ help
  BOOL IsHelpMode() const { return m_helpMode; }
  void SetHelpMode(BOOL bOn) { m_helpMode = bOn; }
  // The help viewer is not built: the topic is recorded (NbProgram().helpTopics).
  void ShowContextHelp(DWORD dwTopic);

  // ------------------------------------------------ Conference menu
  void OnAddressBook();
  void OnConferenceSetup();
  void OnConnect();
  void OnDisconnect();
  // Command 365 and the registered message "MDDataShareNotebook".
  void OnShareNotebook();
  void OnKickoff();

  // ------------------------------------------------ what the sharing control asks
  HWND GetFrameWindow() override { return m_hWnd; }
  std::string GetFrameClassName() override { return kMainFrameClass; }
  HWND GetDataToolbox() override { return m_dataTools.Get(); }
  HWND GetShareDialog() override { return nullptr; }
  void UpdateEditModeMenu() override {}

  // ------------------------------------------------ settings
  void ReadScreenMode();
  void ReadModeFlags();
  int ReadSplitPosition() const;
  void ReadToolboxPosition();
  void WriteToolboxPosition();
  POINT ReadListerPosition() const;
  void WriteListerPosition(POINT pt) const;
  // The third value through pnState (left unchanged when missing).
  POINT ReadSnapshotPosition(int* pnState) const;
  void WriteSnapshotPosition();
  BOOL ReadPlacement(int* pnShow, RECT* prc) const;
  void WriteScreenMode() const;
  void WritePlacement();
  void ReadTools();
  void WriteTools();
  std::string ReadFileSpec() const;
  void WriteFileSpec(const std::string& path) const;
  WORD GetColorDepth();
  void SetColorDepth(WORD w);
  void ReadCallScreening();
  void WriteCallScreening() const;
  void ReadMergeControl();
  void WriteMergeControl() const;
  void ReadOnlyYouEdit() override;
  void WriteOnlyYouEdit() const;
  void ReadDirectVideo();
  void ReadRecentFiles();
  void WriteRecentFiles() const;
  void AddRecentFile(const std::string& path);
  const std::array<std::string, 4>& RecentFiles() const { return m_recent; }

  // ------------------------------------------------ services
  void UpdateFrameTitle();
  BOOL SetDeferredPost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void PostDeferred();
  BOOL HasMouseCapture(BOOL bButtonsOnly) const;
  BOOL IsDisableDeferred() const { return m_deferredDisable; }
  BOOL ApplyDeferredDisable();
  int FrameMessageBox(UINT nIDText, UINT nIDCaption, UINT nType, ...);
  BOOL SetFrameAccelerators(LPCSTR lpszTable);
  void RebuildPagePalette();
  // After a new colour depth: the decoded pictures are dropped, the merged
  // palette made again and both panes drawn again, so that every picture is
  // decoded anew at the depth.
  void RefreshPictures();
  // The Page Lister stand-in: with no pane open its calls do nothing.
  void UpdatePageLister(CCPAGE*, BOOL, BOOL) {}
  void HideRemotePointers() {}
  BOOL IsRemotePointerOnPage(CCPAGE*) const { return FALSE; }
  BOOL CloseOleObjectsFirst(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, BOOL bClose, BOOL bNoAsk);

  // ------------------------------------------------ fields others read
  CObjectManager* ObjectManager() const { return m_om.get(); }
  CConnectionManager* ConnectionManager() const { return m_cm.get(); }
  CShareControl& ShareControl() { return m_share; }
  CPageWnd& PageWindow(int nPane) { return nPane == 0 ? m_publicPage : m_privatePage; }
  WORD ModeFlags() const { return m_modeFlags; }
  WORD DirectVideo() const { return m_directVideo; }
  HPALETTE NotebookPalette() const { return m_palette; }
  WORD ScreenMode() const { return m_screenMode; }
  const RECT& PaneRect() const { return m_panes; }
  HWND AnnotationToolbox() const { return m_annotationTools.Get(); }
  HWND DataToolbox() const { return m_dataTools.Get(); }
  HWND StatusBar() const { return m_status.Get(); }
  HWND AttendeeBar() const { return m_attendees.Get(); }
  HWND Spiral() const { return m_spiral.Get(); }
  HWND PublicTabs() const { return m_publicTabs.Get(); }
  HWND PrivateTabs() const { return m_privateTabs.Get(); }
  HWND PublicOuterSpiral() const { return m_publicOuter.Get(); }
  HWND PrivateOuterSpiral() const { return m_privateOuter.Get(); }
  CToolSet& AnnotationToolSet() { return m_annotationSet; }
  CToolSet& DataToolSet() { return m_dataSet; }
  TOOLRECORD* Tools() const { return m_tools; }
  WORD WatchState() const { return m_watchState; }
  std::uint32_t WatchStart() const { return m_watchStart; }
  void SetCaptureStart(std::uint32_t t) { m_captureStart = t; }
  BOOL IsClosing() const { return m_closing; }
  BOOL IsChannelLibraryUp() const { return m_cnfUp; }
  std::uint16_t TickCount() const { return m_ticks; }
  WORD AskOnClose() const { return m_askOnClose; }
  BOOL IsMergeStatus() const { return m_mergeStatus; }
  BOOL IsExpectedEnd() const { return m_expectedEnd; }
  HWND ConnectionStatusWindow() const { return m_connectionStatus; }
  BOOL NoticePending() const { return m_noticePending; }
  int ActivePane() const { return m_activePane; }

  // What the frame did that the stand-ins record, for tests.
  struct Counters {
    unsigned long heartbeats = 0;
    int printSettingsResets = 0;
    int printJobs = 0;  // print jobs the File menu's Print started
  } counters;

  // ------------------------------------------------ notices
  // 0x468, 0x469, 0x466 and the frame's other numbered messages; FALSE for
  // a message that is none of them.
  BOOL OnNumberedMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  // The save question for the changed meetings: 6 when nothing changed,
  // else the answer (Cancel also when the save failed). flags as for
  // SaveMeetingFile.
  LRESULT QuerySaveChanges(UINT nIDText, UINT nButtons, UINT nFlags);
  LRESULT OnNotify(WPARAM wCode, LPARAM lParam);
  LRESULT OnUserError(WPARAM wCode, LPARAM lParam);
  LRESULT OnParticipantNotice(WPARAM wParam, LPARAM lParam);

  // ------------------------------------------------ handlers
  int OnCreate(CREATESTRUCT* pcs);
  void OnDestroy();
  void OnClose();
  BOOL OnQueryEndSession();
  void OnEndSession(BOOL bEnding);
  void OnSize(UINT nType, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* pDC);
  void OnTimer(UINT nIDEvent);
  void OnGetMinMaxInfo(MINMAXINFO* pInfo);
  void OnEnable(BOOL bEnable);
  BOOL OnNcActivate(BOOL bActive);
  BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnSetFocus(CWnd* pOld);
  void OnKillFocus(CWnd* pNew);
  BOOL OnQueryNewPalette();
  void OnPaletteChanged(CWnd* pFocus);
  void OnCompacting(UINT nCpuTime);
  void OnWinIniChange(LPCSTR lpszSection);
  LRESULT OnStatusBoxNotify(WPARAM wParam, LPARAM lParam);
  LRESULT OnFrameMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnFileExit();
  void OnFileNew();
  void OnFileOpen();
  void OnFileImport();
  void OnFileSave();
  void OnFileSaveAs();
  void OnFilePrint();
  void OnFilePrintSetup();
  void OnRecentFile1();
  void OnRecentFile2();
  void OnRecentFile3();
  void OnRecentFile4();
  // Recent file n (1 to 4) opened, without the OLE check.
  void OnRecentFile(int n);

  // ------------------------------------------------ meeting files
  // Path in the ANSI set. The frame is disabled until the open ended (its
  // completion notice enables it again), or at once on a failure.
  void OpenMeetingFile(const char* pszPath, BOOL bMerge);
  // flags bit 0: bring every open OLE item up to date (else only the
  // private ones); bit 1: end the editing of open OLE items. TRUE when saved.
  BOOL SaveMeetingFile(BOOL bAskName, UINT nFlags);
  // Whether the file may be written over (path in the OEM set); bOwnFile:
  // the meeting's own file, which a save replaces without asking.
  BOOL CheckSaveTarget(BOOL bOwnFile, const char* pszOemPath);
  // The name (ANSI) the user gives in the Save As dialog; empty for none.
  std::string AskSaveAsName();
  BOOL PrepareOleItemsForSave(UINT nFlags);
  // Kinds 1 to 7 of the Import Using list (kind 0 is the print capture's).
  void ImportFile(const char* pszPath, int nKind);
  // The first name the Open and Save As dialogs show (ANSI): the meeting's
  // own, or for an untitled one the last path saved under, whose folder
  // becomes the current one.
  std::string InitialFileName();
  // TRUE when some page of either meeting holds an annotation.
  BOOL HasPrintablePages() const;
  void OnToolCommand(UINT nId);
  void OnSpiralNotify(UINT nCode);

  // Layout of the bars and panes for the stored client size.
  void Layout(int cx, int cy);
  // The window procedure's entry for the messages the map routes by number.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;

  DECLARE_MESSAGE_MAP()

 private:
  void CreateToolWindows();
  void CreateAnnotationToolbox();
  void CreateDataToolbox();
  void CreateTabBars();
  void CreatePageWindows();
  void CreateSpirals();
  void PlaceTabsAndOuterSpirals(int s, int h, int m);
  void OnceASecond();
  void WaitForSharingToEnd();
  void FreePendingNotices();
  void HeartbeatStep();
  void WatchStep();
  void CaptureWatchStep();
  BOOL AskCloseQuestions();
  void PaintBands(HDC dc);
  void ApplyToolRecord(int i);
  void EndDrag();
  LRESULT SaveQuestion(LPARAM lParam);
  void Disable(LPARAM lParam);
  void Enable(LPARAM lParam);
  void IncomingCall(LPARAM lParam);
  void BusyQuery(LPARAM lParam);
  // Takes away the page an import added for a picture it did not take, and
  // shows the page current before it again.
  void RemoveImportPage(CCPAGE* pPage, CCPAGE* pBefore);
  void AnnotationNotice(WPARAM wCode, LPARAM lParam);
  void MergeLine(UINT nId, int a, int b);
  void OpenStatusBox();
  void SetStatusLine(int nLine, const std::string& text);
  void MeetingFileRead(const OmFileNotice* rec);
  void PagesChanged();
  void ReloadPanes();
  int MergePaletteFromPage(BOOL bPrivate);

  CToolSet m_annotationSet;
  CToolSet m_dataSet;
  WORD m_directVideo = 0;
  std::unique_ptr<CObjectManager> m_om;
  std::unique_ptr<CCPARTICIPANT> m_local;
  std::unique_ptr<CConnectionManager> m_cm;
  CToolWindow m_annotationTools, m_dataTools, m_publicTabs, m_status, m_attendees, m_spiral, m_publicOuter,
      m_privateOuter, m_privateTabs;
  CPageWnd m_publicPage{0};
  CPageWnd m_privatePage{1};
  std::array<std::string, 4> m_recent;
  BOOL m_recentDirty = FALSE;
  HPALETTE m_palette = nullptr;
  TOOLRECORD* m_tools = nullptr;
  int m_activePane = 0;
  UINT m_timer = 0;
  std::uint16_t m_ticks = 0;
  HCURSOR m_frameCursor = nullptr;
  BOOL m_frameCursorShared = TRUE;
  int m_cx = 0, m_cy = 0;
  RECT m_panes{};
  BOOL m_dataShownGuard = FALSE;
  BOOL m_disconnectedByUser = FALSE;
  WORD m_askOnClose = 1;
  BOOL m_helpMode = FALSE;
  WORD m_modeFlags = kDesktopModeDefault;
  WORD m_screenMode = 0;
  BOOL m_noticePending = FALSE;
  BOOL m_receiptsPending = FALSE;
  struct DeferredPost {
    BOOL waiting = FALSE;
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
  } m_deferred;
  std::uint32_t m_watchStart = 0;
  WORD m_watchState = 0;
  std::uint32_t m_captureStart = 0;
  HWND m_lister = nullptr;
  BOOL m_resetAfterCancel = FALSE;
  HWND m_connectionStatus = nullptr;
  BOOL m_cnfUp = FALSE;
  CShareControl m_share{*this};
  BOOL m_closing = FALSE;
  // Set while open OLE objects are being closed: a nested request only waits.
  BOOL m_closingOleObjects = FALSE;
  UINT m_currentTool = 0;
  int m_snapshotState = -1;
  BOOL m_deferredDisable = FALSE;
  BOOL m_disabledByNotice = FALSE;
  BOOL m_mergeStatus = FALSE;
  BOOL m_expectedEnd = FALSE;
  BOOL m_deferredClosedNotice = FALSE;
  BOOL m_trackingMouse = FALSE;
  WORD m_colorDepth = 0;
  int m_transferIndex = -1;
  BOOL m_helpLineShown = FALSE;
  BOOL m_selectionMarked = FALSE;
  // Where the OLE verb item (405) sits in the Edit popup, -1 until found.
  int m_oleVerbPosition = -1;
  // Toggles in ApplyModeFlags's order.
  void ApplyFlagChanges(WORD wNew, const WORD* pBits, std::size_t nBits);
};

// The task's main frame, NULL while none exists.
CMainFrame* NbMainFrame();
