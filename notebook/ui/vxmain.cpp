/*
 * Runs the notebook's main window, which holds two page panes with tool windows around them. The
 * constructor reads settings and registers the window class, then creates the window; OnCreate
 * runs inside that call and builds the managers and child windows. Mode flags decide which tool
 * windows exist, so layout and painting test a child before relying on it. From then on a 50 ms
 * timer drives the link heartbeat, two time-out watches and a single deferred message. Shutdown
 * goes from OnClose, which settles OLE objects, questions, sharing and the link, to OnDestroy,
 * which writes settings while the object manager still exists, and last to the destructor.
 */
#include "notebook/ui/vxmain.h"

#include <cstdarg>
#include <cstring>

#include "platform/afx/afxdc.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/lebytes.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "platform/user/dialog.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/resource.h"
#include "platform/user/sysmet.h"
#include "platform/user/window.h"
#include "platform/zntool/draw3d.h"

#include "notebook/base/apperror.h"
#include "notebook/base/memmgr.h"
#include "notebook/base/vxutil.h"
#include "notebook/link/cnf.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/oledoc.h"
#include "notebook/model/particip.h"
#include "notebook/model/person.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omblob.h"
#include "notebook/res/resources.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxfile.h"
#include "notebook/ui/vxnotify.h"

namespace {

constexpr UINT kTextNoTimer = 714;
constexpr UINT kTextNotResponding = 969;
constexpr UINT kTextClosedNotebook = 970;
constexpr UINT kTextDisconnect = 797;
constexpr UINT kTextSaveChanges = 801;
constexpr UINT kTextCloseOleObjects = 808;
constexpr UINT kTextCancelled = 986;
constexpr UINT kTextPrivate = 987;
constexpr int kDataWaitLine = 2;
constexpr COLORREF kTeal = RGB(0, 128, 128);
constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Kept as task state rather than as a plain global, so NbMainFrame answers for the calling task.
struct FrameState {
  CMainFrame* frame = nullptr;
};
FrameState& TheFrame() { return kernel::TaskState<FrameState>(); }

LPARAM Ptr(const void* p) { return reinterpret_cast<LPARAM>(p); }
LPARAM Handle(HWND h) { return static_cast<LPARAM>(HandleValue(h)); }
// Windows accepts a system colour index plus one in place of a class brush; the added one keeps
// index 0 apart from a null brush.
HBRUSH SystemWindowBrush() { return reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1)); }

// The emergency handler of the frame: the channel library ends with the
// program.
int FrameEmergency(UINT, std::uintptr_t dwData, int) {
  // The data value is the frame pointer that OnCreate registered and OnClose takes out again. The
  // flag test keeps CnfExit from running when the library is not up, for example after OnClose has
  // already ended it.
  auto* frame = reinterpret_cast<CMainFrame*>(dwData);
  if (frame != nullptr && frame->IsChannelLibraryUp()) CnfExit();
  return 0;
}

// The class other programs find the frame by, registered once; a class of
// that name with other attributes is fatal.
void RegisterFrameClass() {
  const HINSTANCE hInst = AfxGetInstanceHandle();
  HICON icon = LoadIcon(hInst, MAKEINTRESOURCE(kMdIcon));
  HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  WNDCLASS wc{};
  // The class can already exist, and registering the same name again would fail. It is reused if
  // its style, icon, cursor and background match what would be registered below.
  if (GetClassInfo(hInst, kMainFrameClass, &wc)) {
    if (wc.style != kMainFrameClassStyle || wc.hIcon != icon || wc.hCursor != arrow ||
        wc.hbrBackground != SystemWindowBrush())
      AppFatalError(2, kAppPromptInternal, "vxmain", __LINE__);
    return;
  }
  // GetClassInfo was handed this structure, so it starts again from zeros; the fields not set
  // below, such as the menu name and the extra bytes, have to be zero. The menu is given to Create
  // instead.
  wc = WNDCLASS{};
  wc.style = kMainFrameClassStyle;
  wc.lpfnWndProc = &CWnd::AfxWndProc;
  wc.hInstance = hInst;
  wc.hIcon = icon;
  wc.hCursor = arrow;
  wc.hbrBackground = SystemWindowBrush();
  wc.lpszClassName = kMainFrameClass;
  if (RegisterClass(&wc) == 0) AppFatalError(2, kAppPromptInternal, "vxmain", __LINE__);
}

void Fill(HDC dc, int l, int t, int r, int b, COLORREF c) {
  // Empty or inverted rectangles draw nothing, so PaintBands can pass gaps that have collapsed
  // without testing them first.
  if (r <= l || b <= t) return;
  zntool::FillSolid(dc, RECT{l, t, r, b}, c);
}

// Rectangles exclude their right and bottom edges: y to y + 1 is one pixel high, and the pixel at
// x1 is not painted.
void HLine(HDC dc, int x0, int x1, int y, COLORREF c) { Fill(dc, x0, y, x1, y + 1, c); }
void VLine(HDC dc, int x, int y0, int y1, COLORREF c) { Fill(dc, x, y0, x + 1, y1, c); }

}  // namespace

// The pointer is set before the window is created, so a caller during start-up can get a frame
// whose child windows and managers are not there yet.
CMainFrame* NbMainFrame() { return TheFrame().frame; }

// ---------------------------------------------------------------- tool windows

void CToolWindow::Destroy() {
  // Windows destroys child windows along with their parent, so by the time the frame's destructor
  // gets here the handle may be stale. IsWindow filters that case.
  if (m_hwnd != nullptr && ::IsWindow(m_hwnd)) static_cast<void>(::DestroyWindow(m_hwnd));
  m_hwnd = nullptr;
}

LRESULT CToolWindow::Send(UINT msg, WPARAM w, LPARAM l) const {
  // Without a window the answer is 0. That is harmless for plain notifications, but a caller that
  // reads a split or height from the result must check the window first, since 0 also looks like a
  // real position.
  return m_hwnd != nullptr ? ::SendMessage(m_hwnd, msg, w, l) : 0;
}

CToolSet::~CToolSet() {
  // An id of 0 means that nothing is registered.
  if (id != 0) static_cast<void>(ZnUnregisterToolItems(id));
}

void CToolSet::Assign(const ZNTOOLSET& h, const BYTE* p, std::size_t count) {
  // The header's id words come over from the source as well, so Register has to run before the
  // header is used to create a toolbox.
  header = h;
  items.assign(p, p + count * ZN_TOOLSET_ITEM);
}

void CToolSet::Register() {
  // Register can run again when a toolbox is rebuilt; the earlier registration is given back first
  // so that it does not leak.
  if (id != 0) static_cast<void>(ZnUnregisterToolItems(id));
  id = ZnRegisterToolItems(items.data(), items.size());
  // The id fills the last four of the header's 62 bytes, low word first: 0x00012345 puts 0x2345 at
  // 58 and 0x0001 at 60.
  SetWord(58, LOWORD(id));
  SetWord(60, HIWORD(id));
}

WORD CToolSet::Word(std::size_t at) const { return kernel::GetLe16(header.bytes + at); }

void CToolSet::SetWord(std::size_t at, WORD v) { kernel::PutLe16(header.bytes + at, v); }

BYTE* CToolSet::Item(WORD command) {
  // Walks the table record by record, with the kind at offset 0 and the command at offset 2. The
  // bound leaves out an incomplete record at the end. The pointer returned points into the vector,
  // so a later Assign can invalidate it.
  for (std::size_t at = 0; at + ZN_TOOLSET_ITEM <= items.size(); at += ZN_TOOLSET_ITEM) {
    const WORD kind = kernel::GetLe16(items, at);
    const WORD cmd = kernel::GetLe16(items, at + 2);
    if (kind == ZNTI_BUTTON && cmd == command) return items.data() + at;
  }
  return nullptr;
}

// ---------------------------------------------------------------- message map

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_CLOSE()
  ON_WM_QUERYENDSESSION()
  ON_WM_ENDSESSION()
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_TIMER()
  ON_WM_GETMINMAXINFO()
  ON_WM_ENABLE()
  ON_WM_SETCURSOR()
  ON_WM_CHAR()
  ON_WM_KEYDOWN()
  ON_WM_KEYUP()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_QUERYNEWPALETTE()
  ON_WM_PALETTECHANGED()
  ON_COMMAND(333, OnFileExit)
  ON_COMMAND(334, OnFileImport)
  ON_COMMAND(336, OnFileNew)
  ON_COMMAND(337, OnFileOpen)
  ON_COMMAND(338, OnFilePrint)
  ON_COMMAND(339, OnFilePrintSetup)
  ON_COMMAND(340, OnFileSave)
  ON_COMMAND(341, OnFileSaveAs)
  ON_COMMAND(344, OnRecentFile1)
  ON_COMMAND(345, OnRecentFile2)
  ON_COMMAND(346, OnRecentFile3)
  ON_COMMAND(347, OnRecentFile4)
  ON_WM_INITMENU()
  ON_WM_INITMENUPOPUP()
  ON_WM_MENUSELECT()
  ON_COMMAND(386, OnViewAttendeeBar)
  ON_COMMAND(387, OnViewFullScreen)
  ON_COMMAND(388, OnViewDataTools)
  ON_COMMAND(389, OnPreferences)
  ON_COMMAND(390, OnViewPrivateWorkspace)
  ON_COMMAND(391, OnViewSpiral)
  ON_COMMAND(392, OnViewStatusBar)
  ON_COMMAND(393, OnViewTabs)
  ON_COMMAND(394, OnViewAnnotationTools)
  ON_COMMAND(395, OnViewFloatingTools)
  ON_CONTROL(ZNBXN_CLOSED, kAnnotationToolboxId, OnAnnotationToolboxClosed)
  ON_CONTROL(ZNBXN_CLOSED, kDataToolboxId, OnDataToolboxClosed)
  ON_CONTROL(kDataToolboxUnavailable, kDataToolboxId, OnDataToolboxUnavailable)
  ON_CONTROL(ZNSPN_MOVED, kSpiralId, OnSplitMoved)
  ON_CONTROL(ZNSPN_OPENCLOSE, kSpiralId, OnSpiralOpenClose)
  ON_CONTROL(ZNTBN_CLICKED, kPublicTabsId, OnPublicTabClicked)
  ON_CONTROL(ZNTBN_DBLCLK, kPublicTabsId, OnPublicTabDoubleClicked)
  ON_CONTROL(ZNTBN_NEWPAGE, kPublicTabsId, AddPublicPage)
  ON_CONTROL(ZNTBN_CLICKED, kPrivateTabsId, OnPrivateTabChosen)
  ON_CONTROL(ZNTBN_DBLCLK, kPrivateTabsId, OnPrivateTabChosen)
  ON_CONTROL(ZNTBN_NEWPAGE, kPrivateTabsId, AddPrivatePage)
  ON_CONTROL(ZNSTBN_CLICKED, kAttendeeBarId, OnAttendeeClicked)
  ON_COMMAND(323, AddPublicPage)
  ON_COMMAND(324, AddPrivatePage)
  ON_COMMAND(370, OnPageCommandN<370>)
  ON_COMMAND(371, OnPageCommandN<371>)
  ON_COMMAND(372, OnPageCommandN<372>)
  ON_COMMAND(373, OnPageCommandN<373>)
  ON_COMMAND(374, OnPageCommandN<374>)
  ON_COMMAND(375, OnPageCommandN<375>)
  ON_COMMAND(376, OnPageCommandN<376>)
  ON_COMMAND(377, OnPageCommandN<377>)
  ON_COMMAND(378, OnPageCommandN<378>)
  ON_COMMAND(379, OnPageCommandN<379>)
  ON_COMMAND(380, OnPageCommandN<380>)
  ON_COMMAND(381, OnPageCommandN<381>)
  ON_COMMAND(359, OnAddressBook)
  ON_COMMAND(360, OnConferenceSetup)
  ON_COMMAND(361, OnConnect)
  ON_COMMAND(362, OnDisconnect)
  ON_COMMAND(364, OnDisconnect)
  ON_COMMAND(365, OnShareNotebook)
  ON_COMMAND(366, OnKickoff)
END_MESSAGE_MAP()

// ---------------------------------------------------------------- construction

CMainFrame::CMainFrame() {
  NbProgramState& prog = NbProgram();
  CNotebookApp* app = NbApp();
  prog.noInplaceScroll = static_cast<WORD>(GetPrivateProfileInt(kMdUserSection, "NoInplaceScroll", 0, kMdIniFile));
  const int band = static_cast<int>(GetPrivateProfileInt(kMdUserSection, "BandSize", 124, kMdIniFile));
  // A band size outside 32 to 256 falls back to 124 instead of being clamped: 300 gives 124 * 1024
  // = 126976 bytes, while 256 is kept and gives 262144.
  prog.bandBytes = static_cast<DWORD>(band < 32 || band > 256 ? 124 : band) * 1024;
  static_cast<void>(LoadAccelTable(kMdMainAccelTable));
  if (app != nullptr) {
    // The tool records are shared with the application object, not copied, whereas the two tool
    // sets below get their own copies. Without an application object the pointer stays null and
    // the sets stay empty.
    m_tools = app->m_tools;
    m_annotationSet.Assign(app->m_annotationHeader, app->m_annotationItems.data(), kAnnotationItems);
    m_dataSet.Assign(app->m_dataHeader, app->m_dataItems.data(), kDataItems);
    app->m_localSprite.SetBitmap(LoadBitmap(AfxGetInstanceHandle(), MAKEINTRESOURCE(kMdPointerBitmap)),
                                 RGB(255, 0, 0), RGB(0, 255, 0));
  }
  // Both reads must come before Create, because OnCreate already uses the mode flags to choose
  // which windows to make.
  ReadScreenMode();
  ReadModeFlags();
  RegisterFrameClass();
  // The task's frame from here on: its creation's notices reach it.
  TheFrame().frame = this;
  // Create sends WM_CREATE before it returns, so OnCreate has finished by then. A -1 from OnCreate
  // makes Create fail, and the null window handle is what tells the caller.
  if (!Create(kMainFrameClass, "MDData", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, rectDefault, nullptr,
              MAKEINTRESOURCE(kMdMainMenu)))
    m_hWnd = nullptr;
  static_cast<void>(SetCursor(LoadCursor(nullptr, IDC_WAIT)));
}

CMainFrame::~CMainFrame() {
  // The object manager was given a raw pointer to the local participant, so it must go before
  // m_local is released further down.
  m_om.reset();
  m_annotationTools.Destroy();
  m_dataTools.Destroy();
  m_publicTabs.Destroy();
  m_privateTabs.Destroy();
  m_status.Destroy();
  m_attendees.Destroy();
  m_spiral.Destroy();
  m_publicOuter.Destroy();
  m_privateOuter.Destroy();
  if (m_palette != nullptr) static_cast<void>(DeleteObject(m_palette));
  m_local.reset();
  // The task's pointer is cleared only if it still names this frame, so that another frame
  // registered since then keeps its place.
  if (TheFrame().frame == this) TheFrame().frame = nullptr;
}


// The order follows what depends on what: the connection manager supplies the user's name, the
// name makes the local participant, and the object manager takes that participant. The page panes
// must exist before the sprite and the spirals are given their handles.
int CMainFrame::OnCreate(CREATESTRUCT* pcs) {
  // A result other than 0 is the id of a warning text. The user is told and creation goes on.
  if (UINT warn = MmCheckStartupMemory(10 * 1024 * 1024, 512 * 1024); warn != 0)
    static_cast<void>(FrameMessageBox(warn, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION));
  m_timer = ::SetTimer(m_hWnd, kFrameTimer, kFrameTimerMs, nullptr);
  // The heartbeat, the watches and the deferred message all hang on this timer, so the window is
  // refused without it.
  if (m_timer == 0) {
    static_cast<void>(FrameMessageBox(kTextNoTimer, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION));
    return -1;
  }
  m_cm = std::make_unique<CConnectionManager>(m_hWnd);
  if (!MmAddHandler(99, &FrameEmergency, reinterpret_cast<std::uintptr_t>(this), MmEmergencyHandlers()))
    std::fprintf(stderr, "mddata: the frame's emergency handler could not be added\n");
  char first[CM_NAME_PART] = {};
  char last[CM_NAME_PART] = {};
  m_cm->GetUserFirstLast(first, last);
  m_local = std::make_unique<CCPARTICIPANT>(CCPERSON(first, last), 0);
  OmStatusBoxEntry() = &ZnStatusBox;
  m_om = std::make_unique<CObjectManager>(m_hWnd, m_local.get());
  NbUseObjectManagerFiles(m_om.get());
  // Marks the window with a property. OnDestroy takes it off again, as Windows expects properties
  // to be removed before their window is gone.
  static_cast<void>(SetProp(m_hWnd, kFrameProperty, reinterpret_cast<HANDLE>(1)));
  m_activePane = 0;
  ReadCallScreening();
  ReadMergeControl();
  ReadTools();
  CreateToolWindows();
  CreatePageWindows();
  if (CNotebookApp* app = NbApp()) app->m_localSprite.SetWindow(m_publicPage.m_hWnd);
  CreateSpirals();
  static_cast<void>(GetColorDepth());
  ReadOnlyYouEdit();
  RefreshAttendees();
  return CFrameWnd::OnCreate(pcs);
}

void CMainFrame::CreateToolWindows() {
  // Most of these flags are "off" bits, so a clear bit creates the window. With kFullModeDefault,
  // 0x17B0, the annotation toolbox is the one window made here, and it floats;
  // kDesktopModeDefault, 0x0400, passes all five tests.
  if ((m_modeFlags & kModeNoAnnotationTools) == 0) CreateAnnotationToolbox();
  if ((m_modeFlags & kModeNoDataTools) == 0) CreateDataToolbox();
  if ((m_modeFlags & kModeNoTabs) == 0) CreateTabBars();
  if ((m_modeFlags & kModeNoStatus) == 0) {
    m_status.Reset(ZnCreateStatusBar(m_hWnd, kStatusBarId, ZNSTB_STATUS));
    SetupStatusBar();
  }
  if ((m_modeFlags & kModeNoAttendees) == 0) m_attendees.Reset(ZnCreateStatusBar(m_hWnd, kAttendeeBarId, ZNSTB_ATTENDEE));
  ReadDirectVideo();
}

void CMainFrame::CreateAnnotationToolbox() {
  CToolSet& set = AnnotationToolSet();
  const bool floating = (m_modeFlags & kModeFloatingTools) != 0;
  // Word 48 holds the docked or floating style. It has to be set before the header is handed to
  // ZnCreateToolbox below.
  set.SetWord(48, floating ? ZNTS_FLOATING : ZNTS_DOCKED);
  set.Register();
  m_annotationTools.Reset(ZnCreateToolbox(&set.header, m_hWnd, kAnnotationToolboxId));
}

void CMainFrame::CreateDataToolbox() {
  CToolSet& set = DataToolSet();
  // ReadSnapshotPosition leaves the state alone when the setting is missing, so it is seeded with
  // the present value, which is -1 on a first run.
  int state = m_snapshotState;
  const POINT pos = ReadSnapshotPosition(&state);
  m_snapshotState = state;
  // The coordinates are stored as 16-bit words, so a negative one keeps its low bits: -10 becomes
  // 0xFFF6.
  set.SetWord(50, static_cast<WORD>(pos.x));
  set.SetWord(52, static_cast<WORD>(pos.y));
  set.Register();
  m_dataTools.Reset(ZnCreateToolbox(&set.header, m_hWnd, kDataToolboxId));
  const RECT none{};
  static_cast<void>(ZnPlaceToolbox(&none, &set.header, 0));
  // A missing third value leaves the box as it starts (the library refuses
  // any layout but its two).
  m_dataTools.Send(ZNBX_SETLAYOUT, static_cast<WPARAM>(m_snapshotState), 0);
}

void CMainFrame::CreateTabBars() {
  m_publicTabs.Reset(ZnCreateTabBar(m_hWnd, kPublicTabsId));
  m_publicTabs.Send(ZNTB_SETCOUNT, 0, 0);
  m_publicTabs.Send(ZNTB_SETCURRENT, 0, 0);
  // With linked pages there is no private tab bar. Layout and PaintBands detect this by the empty
  // window, not by the flag.
  if ((m_modeFlags & kModeLinkedPages) != 0) return;
  m_privateTabs.Reset(ZnCreateTabBar(m_hWnd, kPrivateTabsId));
  m_privateTabs.Send(ZNTB_SETCOUNT, 0, 0);
  m_privateTabs.Send(ZNTB_SETCURRENT, 0, 0);
}

void CMainFrame::CreatePageWindows() {
  // The frame cannot work with one pane missing, so a failure of either is fatal.
  if (!m_publicPage.Create(this, 0) || !m_privatePage.Create(this, 1))
    AppFatalError(2, kAppPromptResources, "vxmain", __LINE__);
}

void CMainFrame::CreateSpirals() {
  m_spiral.Reset(ZnCreateSpiral(m_hWnd, kSpiralId));
  m_spiral.Send(ZNSP_SETUP, 0, 0);
  m_spiral.Send(ZNSP_SETPUBLIC, 0, Handle(m_publicPage.m_hWnd));
  m_spiral.Send(ZNSP_SETPRIVATE, 0, Handle(m_privatePage.m_hWnd));
  const std::string label = LoadResString(AfxGetInstanceHandle(), kTextPrivate);
  m_spiral.Send(ZNSP_SETLABEL, (m_modeFlags & kModeNoPrivateLabel) == 0 ? 1 : 0, Ptr(label.c_str()));
  // When the outer spirals are left out their windows stay null, and the layout then counts their
  // width as 0.
  if ((m_modeFlags & kModeNoOuterSpirals) != 0) return;
  m_publicOuter.Reset(ZnCreateSpiral(m_hWnd, kPublicOuterId));
  m_privateOuter.Reset(ZnCreateSpiral(m_hWnd, kPrivateOuterId));
  m_publicOuter.Send(ZNSP_SETUPOUTER, 0, 0);
  m_privateOuter.Send(ZNSP_SETUPOUTER, 0, 0);
}

// ---------------------------------------------------------------- layout and paint

void CMainFrame::OnSize(UINT nType, int cx, int cy) {
  // A minimised window reports an empty client area. Laying out for it would overwrite the stored
  // size and collapse the panes.
  if (nType == SIZE_MINIMIZED) return;
  Layout(cx, cy);
}

// Works inwards from the client size. For 800 by 600 with outer spirals, a status bar 20 high and
// an attendee bar 30 high, h becomes 580 and the panes run from y = 3 + 30 = 33 to 580 - 6 = 574.
// With tabs their right edge is 800 - 24 = 776.
void CMainFrame::Layout(int w, int h) {
  const int m = (m_modeFlags & kModeNoOuterSpirals) != 0 ? 0 : 3;
  m_cx = w;
  m_cy = h;
  // The bars return their height in the high word. The local h shrinks here, while m_cy keeps the
  // full client height for a floating toolbox.
  if (m_status) h -= HIWORD(static_cast<DWORD>(m_status.Send(ZNSTB_LAYOUT, 0, MAKELPARAM(w, h))));
  const int t = m_attendees ? HIWORD(static_cast<DWORD>(m_attendees.Send(ZNSTB_LAYOUT, 0, MAKELPARAM(w, h)))) : 0;
  int strip = 0;
  if (m_annotationTools) {
    const bool floating = (m_modeFlags & kModeFloatingTools) != 0;
    const RECT place = floating ? RECT{0, 0, m_cx, m_cy} : RECT{0, m + t, w, h - m};
    static_cast<void>(ZnPlaceToolbox(&place, &AnnotationToolSet().header, 0));
    strip = floating ? 0 : ZNTS_DOCKEDWIDTH;
  }
  // The spiral places the panes, so there is nothing more to arrange until it exists.
  if (!m_spiral) return;
  // Must be read before ZNSP_LAYOUT changes the geometry: the low word is the split's y, the high
  // word the height of the private pane.
  const auto before = static_cast<DWORD>(m_spiral.Send(ZNSP_GETSPLIT, 0, 0));
  const int outer = m_publicOuter ? LOWORD(static_cast<DWORD>(m_publicOuter.Send(ZNSP_GETWIDTH, 0, 0))) : 0;
  m_panes = RECT{strip + outer, m + t, m_publicTabs ? w - kTabColumn : w, h - 2 * m};
  m_spiral.Send(ZNSP_LAYOUT, 0, Ptr(&m_panes));
  const int privateHeight = HIWORD(before);
  // Resizing keeps the private pane's height and lets the public pane take up the difference: a
  // height of 200 with the panes ending at 574 puts the split at 374. The value 0xFFFF is not a
  // height and is passed on as -1.
  m_spiral.Send(ZNSP_SETSPLIT, static_cast<WPARAM>(privateHeight == 0xFFFF ? -1 : m_panes.bottom - privateHeight), 0);
  // The split is read back instead of assumed, so the tabs follow where the spiral really put it.
  const int s = LOWORD(static_cast<DWORD>(m_spiral.Send(ZNSP_GETSPLIT, 0, 0)));
  PlaceTabsAndOuterSpirals(s, h, m);
}

void CMainFrame::PlaceTabsAndOuterSpirals(int s, int h, int m) {
  const int w = m_cx;
  const int top = m_panes.top;
  // The public tabs end at the split and the private ones start kSplitGap below it. With top 33,
  // split 374, h 580 and m 3, the public bar is 341 high; the private one starts at 379, is 580 -
  // 379 - 6 = 195 high and ends at 574, level with the panes.
  if (m_publicTabs) static_cast<void>(::MoveWindow(m_publicTabs.Get(), w - kTabColumn, top, kTabColumn, s - top, TRUE));
  if (m_privateTabs)
    static_cast<void>(::MoveWindow(m_privateTabs.Get(), w - kTabColumn, s + kSplitGap, kTabColumn,
                                   h - (s + kSplitGap) - 2 * m, TRUE));
  if (!m_publicOuter || !m_privateOuter) return;
  // Subtracting the outer spiral's width from the panes' left edge gives back the width of the
  // docked toolbox strip, where the outer spirals begin.
  const int strip = m_panes.left - LOWORD(static_cast<DWORD>(m_publicOuter.Send(ZNSP_GETWIDTH, 0, 0)));
  // A split at or above the top of the panes leaves the public pane no height. The outer spiral
  // beside a closed pane gets an empty rectangle.
  const bool publicClosed = s <= top;
  const bool privateClosed = m_spiral.Send(ZNSP_PRIVATECLOSED, 0, 0) != 0;
  const RECT none{};
  const RECT up{strip, top - 1, m_panes.left, s + 3};
  const RECT down{strip, s + kSplitGap, m_panes.left, h - m};
  m_publicOuter.Send(ZNSP_LAYOUT, 1, Ptr(publicClosed ? &none : &up));
  m_privateOuter.Send(ZNSP_LAYOUT, 1, Ptr(privateClosed ? &none : &down));
}

// The class brush is not used. The child windows and PaintBands draw the client area, so erasing
// it first would only make it flash.
BOOL CMainFrame::OnEraseBkgnd(CDC*) { return FALSE; }

void CMainFrame::OnPaint() {
  CPaintDC dc(m_hWnd);
  PaintBands(dc);
}

// The teal gaps between the child windows, the line above the panes and
// the groove at their bottom.
void CMainFrame::PaintBands(HDC dc) {
  if (!m_spiral) return;
  const RECT& p = m_panes;
  int s = LOWORD(static_cast<DWORD>(m_spiral.Send(ZNSP_GETSPLIT, 0, 0)));
  int gapEnd = s + kSplitGap;
  // With nine pixels or fewer left below the split, the gap takes them all: for a bottom of 574
  // and a split at 566 it ends at 574, not at 571.
  if (p.bottom - s <= 9) gapEnd = p.bottom;
  const bool privateOpen = m_spiral.Send(ZNSP_PRIVATECLOSED, 0, 0) == 0;
  if ((m_modeFlags & kModeNoOuterSpirals) == 0) {
    // The band of 3 above the panes and the one of 6 below match the margins Layout leaves, m and
    // 2 * m. A change to one needs the same change in the other.
    Fill(dc, 0, p.top - 3, m_cx, p.top, kTeal);
    if (s > p.top) HLine(dc, p.left, p.right, p.top - 1, kBlack);
    Fill(dc, 0, p.bottom, m_cx, p.bottom + 6, kTeal);
    if (privateOpen) {
      HLine(dc, p.left, p.right, p.bottom, kBlack);
      HLine(dc, p.left, p.right - 2, p.bottom + 1, kGrey);
      HLine(dc, p.left, p.right - 2, p.bottom + 2, kWhite);
      // The grey and white lines stop two pixels short of the right edge; these four pixels finish
      // the corner of the groove.
      static_cast<void>(SetPixel(dc, p.right - 2, p.bottom + 1, kBlack));
      static_cast<void>(SetPixel(dc, p.right - 1, p.bottom + 1, kTeal));
      static_cast<void>(SetPixel(dc, p.right - 2, p.bottom + 2, kBlack));
      static_cast<void>(SetPixel(dc, p.right - 1, p.bottom + 2, kTeal));
    }
    const int outer = m_publicOuter ? LOWORD(static_cast<DWORD>(m_publicOuter.Send(ZNSP_GETWIDTH, 0, 0))) : 0;
    const int strip = p.left - outer;
    Fill(dc, strip, s, strip + outer, gapEnd, kTeal);
  }
  if (m_publicTabs) {
    // With both tab bars, only the gap between them shows. Without the private bar the column is
    // bare from the split down to the panes' bottom, so it is filled whole and given a black edge
    // beside an open private pane.
    if (m_privateTabs) {
      Fill(dc, p.right, s, m_cx, gapEnd, kTeal);
    } else {
      Fill(dc, p.right, s, m_cx, p.bottom, kTeal);
      if (privateOpen) VLine(dc, p.right, s + kSplitGap, p.bottom, kBlack);
    }
  }
}

// ---------------------------------------------------------------- timer

void CMainFrame::OnTimer(UINT nIDEvent) {
  if (nIDEvent != kFrameTimer) return;
  // The counter has 16 bits and wraps after about 55 minutes. As 65536 is a multiple of 4 the
  // heartbeat's rhythm is unaffected, while the once-a-second step comes 16 ticks after the last
  // one instead of 20.
  ++m_ticks;
  HeartbeatStep();
  WatchStep();
  CaptureWatchStep();
  if (m_ticks % 20 == 0) {
    // While the mouse is captured the whole step is skipped, so no message box or deferred command
    // breaks into a drag. Its flags stay set and are looked at again a second later.
    if (!HasMouseCapture(FALSE)) OnceASecond();
  }
}

void CMainFrame::HeartbeatStep() {
  const bool sharing = m_share.m_state == kShareHosting || m_share.m_state == kShareViewing;
  // While a program is being shared, the heartbeat runs on every fourth tick, which is every 200
  // ms instead of every 50.
  if (sharing && m_ticks % 4 != 0) return;
  ++counters.heartbeats;
  if (m_cnfUp) CnfHeartbeat();
  if (m_om != nullptr) {
    if (CBlobTransferManager* bt = m_om->GetBlobTransferManager()) static_cast<void>(bt->OnTimer());
  }
}

void CMainFrame::WatchStep() {
  // The watch has three states: 0 is off, 1 means the question is on the screen, 2 means the time
  // is running.
  if (m_watchState != 2) return;
  const std::uint32_t now = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
  // present count of 5 give 21 ms.
  if (now - m_watchStart <= kWatchMs) return;
  // Set before the box opens, because timer messages keep arriving while it is up and would
  // otherwise open another one.
  m_watchState = 1;
  const int answer = FrameMessageBox(kTextNotResponding, kAppDefaultCaption, MB_YESNO | MB_ICONQUESTION);
  if (answer == IDYES) {
    m_disconnectedByUser = TRUE;
    m_watchStart = 0;
    if (m_cm != nullptr) {
      m_cm->ResetLink();
      m_cm->StartListening();
    }
    return;
  }
  // The watch may have been cleared while the question was showing, as OnEnable does, and must not
  // be restarted then. Otherwise the user gets another 30 seconds before being asked again.
  if (m_watchState != 0) {
    m_watchState = 2;
    m_watchStart = GetTickCount();
  }
}

void CMainFrame::CaptureWatchStep() {
  // A start of 0 means that no capture is being watched.
  if (m_captureStart == 0) return;
  if (GetTickCount() - m_captureStart <= kCaptureWatchMs) return;
  // Cleared before the message is sent, so that a timer tick during its handling does not report
  // the end a second time.
  m_captureStart = 0;
  static_cast<void>(::SendMessage(m_hWnd, OM_PRINTCAPTURE, kOmCaptureDone, 0));
}

void CMainFrame::OnceASecond() {
  m_receiptsPending = FALSE;
  if (m_noticePending) {
    // Cleared before the box opens, since the timer goes on running behind it and would show the
    // notice again.
    m_noticePending = FALSE;
    m_disconnectedByUser = FALSE;
    static_cast<void>(FrameMessageBox(kTextClosedNotebook, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION));
  }
  if (m_deferred.waiting) PostDeferred();
}

BOOL CMainFrame::SetDeferredPost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // There is one slot, and a waiting message is not replaced. On FALSE the caller must find
  // another way, as OnClose does by posting directly.
  if (m_deferred.waiting) return FALSE;
  m_deferred = DeferredPost{TRUE, hwnd, msg, wParam, lParam};
  return TRUE;
}

void CMainFrame::PostDeferred() {
  const DeferredPost d = m_deferred;
  // The slot is emptied whether or not the post succeeds, so a message to a window that is gone is
  // reported once and not retried.
  m_deferred = DeferredPost{};
  if (d.waiting && !::PostMessage(d.hwnd, d.msg, d.wParam, d.lParam))
    std::fprintf(stderr, "mddata: a deferred message could not be posted\n");
}

// ---------------------------------------------------------------- close

// The caller hands its message to the deferred post when this answers
// FALSE, so that the command comes again once the objects have closed.
BOOL CMainFrame::CloseOleObjectsFirst(HWND, UINT, WPARAM, LPARAM, BOOL bClose, BOOL bNoAsk) {
  COleDoc* doc = m_om != nullptr ? m_om->GetOleDocument() : nullptr;
  if (doc == nullptr) return TRUE;
  // A request can arrive while an earlier one is still closing objects. It skips the work and
  // answers FALSE, and restoring the saved value at the end keeps it from clearing the outer
  // call's flag.
  const BOOL wasClosing = m_closingOleObjects;
  m_closingOleObjects = TRUE;
  SetWaitCursor(TRUE);
  BOOL result = FALSE;
  try {
    if (!wasClosing) {
      result = doc->CheckObjectsClosed(FALSE);
      if (!result) {
        // The question is asked once; later turns keep the choice made.
        int update = bNoAsk ? bNoAsk : 0;
        // Yes becomes 1 and No becomes 2. The value stays 0 if a choice is already recorded or if
        // objects are not to be closed; a caller that sets bNoAsk passes its own value through.
        if (bClose && !bNoAsk && doc->GetUpdateChoice() == 0)
          update = FrameMessageBox(kTextCloseOleObjects, kAppDefaultCaption, MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL) == IDYES ? 1 : 2;
        result = doc->CloseOpenObjects(bClose, update, FALSE);
      }
    }
  } catch (const COleException& e) {
    // After an exception the result is still FALSE, so the caller treats the objects as open and
    // tries again later.
    static_cast<void>(ReportOleError(e.m_status, 0));
  } catch (const CException&) {
    static_cast<void>(ReportOleError(OLE_ERROR_GENERIC, 0));
  }
  SetWaitCursor(FALSE);
  m_closingOleObjects = wasClosing;
  return result;
}

// A sharing program told to end is waited for, the user asked again at
// each time-out.
void CMainFrame::WaitForSharingToEnd() {
  if (m_share.m_state == kShareHostEnding)
    static_cast<void>(m_share.WaitWhile(kShareHostEnding, kShareWaitMs, kIdsShareWaitHost, IDNO));
  if (m_share.m_state == kShareViewerEnding)
    static_cast<void>(m_share.WaitWhile(kShareViewerEnding, kShareWaitMs, kIdsShareWaitViewer, IDNO));
}

// The disconnect and save questions; FALSE when the user cancelled.
BOOL CMainFrame::AskCloseQuestions() {
  if (m_om != nullptr && m_om->IsConferenceEstablished() != 0) {
    if (FrameMessageBox(kTextDisconnect, kAppDefaultCaption, MB_YESNO | MB_ICONQUESTION) == IDNO) return FALSE;
  }
  // QuerySaveChanges answers Cancel for a failed save too, so a meeting that could not be written
  // keeps the program open. The flags value 3 brings open OLE items up to date and ends their
  // editing.
  return QuerySaveChanges(kTextSaveChanges, MB_YESNOCANCEL, 3) != IDCANCEL;
}

void CMainFrame::OnClose() {
  if (!CloseOleObjectsFirst(m_hWnd, WM_CLOSE, 0, 0, TRUE, FALSE)) {
    // The deferred slot brings the close back at a later one-second step, which gives the objects
    // time to end. If the slot is taken, the message is posted at once instead.
    if (!SetDeferredPost(m_hWnd, WM_CLOSE, 0, 0)) static_cast<void>(PostMessage(WM_CLOSE));
    return;
  }
  // The questions and waits below let messages through, so a second WM_CLOSE can arrive in the
  // middle. A cancelled close resets the flag, or the window could not be closed again.
  if (m_closing) return;
  m_closing = TRUE;
  SetWaitCursor(TRUE);
  if (m_askOnClose != 0 && !AskCloseQuestions()) {
    SetWaitCursor(FALSE);
    m_closing = FALSE;
    return;
  }
  static_cast<void>(m_share.StopSharing());
  WaitForSharingToEnd();
  // Taken out before the frame goes away, because the handler holds a raw pointer to it. The
  // function and data value must be the same pair that OnCreate added.
  static_cast<void>(MmRemoveHandler(MmEmergencyHandlers(), &FrameEmergency, reinterpret_cast<std::uintptr_t>(this)));
  if (m_cnfUp) {
    CnfExit();
    ++NbProgram().cnfExits;
    m_cnfUp = FALSE;
  }
  m_cm.reset();
  // The help viewer is not built: its quit is recorded.
  NbProgram().helpQuits.push_back("MDDATA.HLP");
  NbProgram().helpQuits.push_back("WINHELP.HLP");
  if (m_lister != nullptr) {
    static_cast<void>(::SendMessage(m_lister, 1041, 0, 0));
    // Set before DestroyWindow, since OnDestroy writes the settings out.
    m_modeFlags |= kModeListerOpen;
  }
  static_cast<void>(DestroyWindow());
}

// A FALSE answer, from No to disconnecting or Cancel at the save question, refuses the end of the
// Windows session.
BOOL CMainFrame::OnQueryEndSession() { return m_askOnClose == 0 || AskCloseQuestions(); }

void CMainFrame::OnEndSession(BOOL bEnding) {
  // FALSE means the session goes on after all, for instance because another program refused, so
  // nothing is closed.
  if (!bEnding) return;
  // The user was already asked in OnQueryEndSession. Zero here keeps OnClose from asking again.
  m_askOnClose = 0;
  // Called directly and not posted, because Windows may end the program as soon as this handler
  // returns.
  OnClose();
}

void CMainFrame::OnFileExit() { static_cast<void>(PostMessage(WM_CLOSE)); }

void CMainFrame::OnDestroy() {
  FreePendingNotices();
  // Comes before the data toolbox is destroyed, while its window can still be asked where it
  // stands.
  WriteSnapshotPosition();
  m_dataTools.Destroy();
  static_cast<void>(RemoveProp(m_hWnd, kFrameProperty));
  // An untitled meeting has no path worth remembering, so the one stored earlier stays.
  if (m_om != nullptr && !m_om->IsUntitled(FALSE)) WriteFileSpec(m_om->GetFileName(FALSE).data());
  WriteRecentFiles();
  WriteOnlyYouEdit();
  WriteScreenMode();
  if (m_publicPage.m_hWnd != nullptr) WritePlacement();
  WriteTools();
  if (m_timer != 0) static_cast<void>(::KillTimer(m_hWnd, kFrameTimer));
  m_timer = 0;
  // A shared cursor belongs to the system or a resource and must not be destroyed; only one the
  // frame owns is.
  if (m_frameCursor != nullptr && !m_frameCursorShared) static_cast<void>(DestroyCursor(m_frameCursor));
  m_frameCursor = nullptr;
  CFrameWnd::OnDestroy();
}

// Notices posted to the frame that it will never read: their records are
// freed, since nobody else may touch a posted record.
void CMainFrame::FreePendingNotices() {
  MSG msg;
  // Takes out just this window's messages in the notice range. The count limits the loop, so
  // shutdown still ends if notices keep arriving.
  for (int i = 0; i < 100000 && PeekMessage(&msg, m_hWnd, OM_PARTICIPANT, OM_USERERROR, PM_REMOVE); ++i)
    NbFreeNoticeRecord(msg.message, msg.wParam, msg.lParam);
}

// ---------------------------------------------------------------- other window messages

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* pInfo) {
  // A maximised window hangs its borders over the screen's edges. With borders of 4 on a 1024 by
  // 768 screen it sits at -4, -4 and measures 1032 by 776.
  const int frame = GetSystemMetrics(SM_CXFRAME);
  const int frameY = GetSystemMetrics(SM_CYFRAME);
  int top = frameY;
  int height = GetSystemMetrics(SM_CYSCREEN) + 2 * frameY;
  // Full screen also pushes the caption and menu above the top edge. If they take 38 pixels
  // together, the example above moves to y = -42 with a height of 814, so the client area fills
  // the screen.
  if (m_screenMode == 1) {
    const int extra = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU);
    top += extra;
    height += extra;
  }
  pInfo->ptMaxPosition = POINT{-frame, -top};
  pInfo->ptMaxSize = POINT{GetSystemMetrics(SM_CXSCREEN) + 2 * frame, height};
}

void CMainFrame::OnEnable(BOOL bEnable) {
  if (m_dataTools) {
    static_cast<void>(::EnableWindow(m_dataTools.Get(), bEnable));
    // The toolbox is hidden while the frame is disabled and shown again without taking the
    // activation. The guard skips this for one call, since it is cleared just below.
    if (!m_dataShownGuard) static_cast<void>(::ShowWindow(m_dataTools.Get(), bEnable ? SW_SHOWNOACTIVATE : SW_HIDE));
  }
  m_dataShownGuard = FALSE;
  if (m_lister != nullptr) static_cast<void>(::EnableWindow(m_lister, bEnable));
  // Getting the frame back means the awaited operation is over, so the watch and its wait cursor
  // end here.
  if (bEnable && m_watchState != 0) {
    m_watchState = 0;
    SetWaitCursor(FALSE);
  }
}

BOOL CMainFrame::OnNcActivate(BOOL bActive) {
  m_spiral.Send(WM_NCACTIVATE, static_cast<WPARAM>(bActive), 0);
  return static_cast<BOOL>(Default());
}

BOOL CMainFrame::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
  // Help mode and a running watch override the usual cursor. Returning TRUE stops further
  // handling, which would set another one.
  if ((m_helpMode || m_watchState != 0) && m_frameCursor != nullptr) {
    static_cast<void>(SetCursor(m_frameCursor));
    return TRUE;
  }
  static_cast<void>(pWnd);
  static_cast<void>(nHitTest);
  static_cast<void>(message);
  return static_cast<BOOL>(Default());
}

// Keys that reach the frame belong to the active pane. MAKELPARAM puts the repeat count and flags
// back together into the message's original second parameter; the other two key handlers do the
// same.
void CMainFrame::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
  CPageWnd& pane = PageWindow(m_activePane);
  if (pane.m_hWnd != nullptr) static_cast<void>(pane.SendMessage(WM_CHAR, nChar, MAKELPARAM(nRepCnt, nFlags)));
}

void CMainFrame::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  CPageWnd& pane = PageWindow(m_activePane);
  // Escape leaves full screen through the View command, unless the pane has a selection or an edit
  // going on that Escape should end first. The pane receives the key in either case.
  if (m_screenMode == 1 && nChar == VK_ESCAPE && !pane.HasSelection() && !pane.IsEditing())
    static_cast<void>(SendMessage(WM_COMMAND, 387, 0));
  if (pane.m_hWnd != nullptr) static_cast<void>(pane.SendMessage(WM_KEYDOWN, nChar, MAKELPARAM(nRepCnt, nFlags)));
}

void CMainFrame::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
  CPageWnd& pane = PageWindow(m_activePane);
  if (pane.m_hWnd != nullptr) static_cast<void>(pane.SendMessage(WM_KEYUP, nChar, MAKELPARAM(nRepCnt, nFlags)));
}

void CMainFrame::OnSetFocus(CWnd*) {
  CPageWnd& pane = PageWindow(m_activePane);
  // The frame does not keep the keyboard focus but hands it on to the active pane.
  if (pane.m_hWnd != nullptr) static_cast<void>(::SetFocus(pane.m_hWnd));
}

void CMainFrame::OnKillFocus(CWnd* pNew) {
  CPageWnd& pane = PageWindow(m_activePane);
  if (pane.m_hWnd != nullptr)
    static_cast<void>(pane.SendMessage(WM_KILLFOCUS, reinterpret_cast<WPARAM>(pNew != nullptr ? pNew->m_hWnd : nullptr), 0));
}

BOOL CMainFrame::OnQueryNewPalette() {
  if (m_palette == nullptr) return FALSE;
  CClientDC dc(m_hWnd);
  // FALSE realizes the palette as the foreground one, which gets first claim on the system
  // colours. The answer tells Windows whether any entries changed.
  HPALETTE old = SelectPalette(dc, m_palette, FALSE);
  const UINT n = RealizePalette(dc);
  static_cast<void>(SelectPalette(dc, old, FALSE));
  m_publicPage.RedrawAll();
  m_privatePage.RedrawAll();
  return n != 0 ? TRUE : FALSE;
}

void CMainFrame::OnPaletteChanged(CWnd* pFocus) {
  // The message also comes back to the window that caused it. Realizing again in reply to its own
  // change could go round without end.
  if (m_palette == nullptr || pFocus == this) return;
  CClientDC dc(m_hWnd);
  // TRUE asks for a background palette, which takes the colours the active window leaves over.
  HPALETTE old = SelectPalette(dc, m_palette, TRUE);
  static_cast<void>(RealizePalette(dc));
  static_cast<void>(SelectPalette(dc, old, TRUE));
  m_publicPage.RedrawAll();
  m_privatePage.RedrawAll();
}

void CMainFrame::OnCompacting(UINT) { MmRunReleaseHandlers(2); }

void CMainFrame::OnWinIniChange(LPCSTR) { counters.printSettingsResets++; }

// The ZNTOOL status boxes' close and cancel.
LRESULT CMainFrame::OnStatusBoxNotify(WPARAM wParam, LPARAM lParam) {
  if (wParam != ZNSBN_CLOSED) return 0;
  const auto box = reinterpret_cast<HWND>(lParam);
  // Three kinds of box end up here: the connection box, whose closing can cancel a call being set
  // up; the data wait box, which the object manager cancels; and any other, which is simply
  // closed.
  if (box != nullptr && box == m_connectionStatus) {
    const std::string text = LoadResString(AfxGetInstanceHandle(), kTextCancelled);
    static_cast<void>(ZnStatusBox(box, ZNSB_SETLINE, kDataWaitLine, Ptr(text.c_str())));
    if (m_om != nullptr && m_om->IsConferenceEstablished() == 0) {
      const bool active = m_om->IsConferenceActive() != 0;
      // An unfinished call is dropped if no conference is active or a reset was asked for. The
      // local user becomes arbitrator again, and the link is reset before it listens for new
      // calls.
      if (!active || m_resetAfterCancel) {
        static_cast<void>(m_om->BecomeArbitrator(m_om->GetLocalParticipant()));
        if (m_cm != nullptr) {
          m_cm->ResetLink();
          m_cm->StartListening();
        }
        if (active) m_disconnectedByUser = TRUE;
      }
    }
    if (m_cm != nullptr) m_cm->CloseStatusWindow(box);
  } else if (m_om != nullptr && box != nullptr && box == m_om->GetDataWaitWindow()) {
    m_om->CancelDataWait();
  } else if (box != nullptr) {
    static_cast<void>(ZnStatusBox(box, ZNSB_CLOSE, 0, 0));
  }
  ShowConnectionPictures();
  return 0;
}

BOOL CMainFrame::PreTranslateMessage(MSG* pMsg) {
  // The fatal-error messages are sent by the program's own modules; a
  // posted one (from anywhere) is never obeyed.
  if (pMsg->message == kMsgFatalAt || pMsg->message == kMsgFatalLine) return TRUE;
  // The active pane is sent by the program's own page windows; a posted
  // one, from wherever, is not obeyed.
  if (pMsg->message == kMsgPaneActivated && pMsg->hwnd == m_hWnd) return TRUE;
  // The modeless boxes get their messages before the frame does; without this, dialog keys such as
  // Tab and Enter would not work in them.
  if (m_cm != nullptr && m_cm->IsStatusWindowMessage(pMsg)) return TRUE;
  if (m_om != nullptr && m_om->GetDataWaitWindow() != nullptr && IsDialogMessage(m_om->GetDataWaitWindow(), pMsg))
    return TRUE;
  // Commands that may not run now are swallowed here. This covers messages taken from the queue;
  // one sent directly, like the full-screen command in OnKeyDown, does not pass this filter.
  if (pMsg->hwnd == m_hWnd && !IsCommandAllowed(*pMsg)) return TRUE;
  return CFrameWnd::PreTranslateMessage(pMsg);
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCACTIVATE: return OnNcActivate(static_cast<BOOL>(wParam));
    case WM_COMPACTING: OnCompacting(static_cast<UINT>(wParam)); return 0;
    case WM_WININICHANGE: OnWinIniChange(nullptr); return 0;
    case ZN_STATUSBOXNOTIFY: return OnStatusBoxNotify(wParam, lParam);
    case kMsgPaneActivated: return OnPaneActivated(wParam, lParam);
    default: break;
  }
  LRESULT handled = 0;
  // Numbered messages are tried before the message map, so one handled here does not reach a map
  // entry.
  if (OnNumberedMessage(message, wParam, lParam, &handled)) return handled;
  return CFrameWnd::WindowProc(message, wParam, lParam);
}

int CMainFrame::FrameMessageBox(UINT nIDText, UINT nIDCaption, UINT nType, ...) {
  va_list args;
  va_start(args, nType);
  const int answer = AppMessageBoxV(m_hWnd, nIDText, nIDCaption, nType, args);
  va_end(args);
  return answer;
}

BOOL CMainFrame::SetFrameAccelerators(LPCSTR lpszTable) {
  // Cleared first, so a null name switches the accelerators off. That case also answers FALSE, so
  // FALSE alone does not mean that a table failed to load.
  m_hAccelTable = nullptr;
  if (lpszTable == nullptr) return FALSE;
  return LoadAccelTable(lpszTable);
}
