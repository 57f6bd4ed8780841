/*
 * Starts, idles and shuts down the notebook application, and answers events of the conference
 * link. The constructor fills both toolbox descriptors and the default tool records; InitInstance
 * then reads the command line, registers messages, creates the main frame and starts DDE, and
 * ExitInstance takes DDE and the sprites down. Shared data sits in one NbProgramState, through
 * which free functions reach the application. Idle time serves the two script switches, which save
 * pictures of the frame and of a pane. The link callbacks pass data and circuit changes on to the
 * object manager, the frame and the connection manager.
 */
#include "notebook/ui/vxapp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/lebytes.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/resource.h"
#include "platform/user/sysmet.h"

#include "notebook/base/apperror.h"
#include "notebook/base/ddesrv.h"
#include "notebook/base/memmgr.h"
#include "notebook/base/omisc.h"
#include "notebook/base/vxutil.h"
#include "notebook/link/cnf.h"
#include "notebook/protocol/message.h"
#include "notebook/protocol/omanager.h"
#include "notebook/res/resources.h"
#include "notebook/ui/clipfmt.h"
#include "notebook/ui/vxmain.h"

namespace {

constexpr DWORD kStartupProbe = 0x80000;  // 512 KB
constexpr int kQueueWanted = 120;
constexpr UINT kNotEnhanced = 793;
constexpr UINT kNoMemory = 964;
constexpr UINT kBadArgument = 711;
constexpr UINT kDataToolsTitle = 854;
constexpr UINT kFirstRunText[] = {977, 978, 979};
constexpr UINT kFirstRunCaption = 980;
constexpr std::size_t kTitleBytes = 40;

// Every PC this program runs on is taken to run in enhanced mode.
constexpr bool kEnhancedMode = true;


// One toolbox item before packing. FillItems fixes where each member lands, so a new member needs
// an offset there too.
struct ItemTemplate {
  WORD kind, command, image, second;
  COLORREF colour;
};

// The Annotation Toolbox: selection pointer, remote pointer, two
// separators and tools 50 to 55 (pictures and colours from the tool
// records, set when they are read).
constexpr ItemTemplate kAnnotationTemplate[kAnnotationItems] = {
    {ZNTI_BUTTON, 385, 9, 0, 1},    {ZNTI_BUTTON, 58, 6, 0, RGB(255, 0, 0)}, {ZNTI_SEPARATOR, 0, 0, 0, 0},
    {ZNTI_SEPARATOR, 0, 0, 0, 0},   {ZNTI_BUTTON, 50, 1, 0, 0},             {ZNTI_BUTTON, 51, 8, 0, RGB(255, 255, 0)},
    {ZNTI_BUTTON, 52, 2, 0, RGB(0, 0, 128)}, {ZNTI_BUTTON, 53, 21, 0, RGB(128, 0, 0)},
    {ZNTI_BUTTON, 54, 16, 0, RGB(0, 128, 0)}, {ZNTI_BUTTON, 55, 25, 0, 0},
};
// The Data Toolbox's commands; 400 is its edit-mode button.
constexpr ItemTemplate kDataTemplate[kDataItems] = {
    {ZNTI_BUTTON, 384, 4, 0, 1},   {ZNTI_BUTTON, 383, 11, 0, 1},  {ZNTI_BUTTON, 305, 10, 0, 1},
    {ZNTI_BUTTON, 397, 12, 27, 1}, {ZNTI_BUTTON, 400, 14, 28, 1}, {ZNTI_BUTTON, 398, 15, 29, 1},
};

// Packs the entries little-endian into slots of ZN_TOOLSET_ITEM bytes; at 46 bytes each, the third
// starts at byte 92. Bytes not written, such as 8 and 9 of a slot, keep the zeros the array was
// initialised with. The caller must see that count slots fit into N bytes.
template <std::size_t N>
void FillItems(std::array<BYTE, N>& items, const ItemTemplate* list, int count) {
  for (int i = 0; i < count; ++i) {
    BYTE* at = items.data() + static_cast<std::size_t>(i) * ZN_TOOLSET_ITEM;
    kernel::PutLe16(at, list[i].kind);
    kernel::PutLe16(at + 2, list[i].command);
    kernel::PutLe16(at + 4, list[i].image);
    kernel::PutLe16(at + 6, list[i].second);
    kernel::PutLe32(at + 10, list[i].colour);
  }
}

// Leaves bytes 6 to 45 alone: that is the 40-byte title field, which InitInstance fills for the
// Data Toolbox.
void FillHeader(ZNTOOLSET& h, WORD child, WORD style, WORD count, WORD placement) {
  kernel::PutLe16(h.bytes + 2, child);
  kernel::PutLe16(h.bytes + 4, style);
  kernel::PutLe16(h.bytes + 46, count);
  kernel::PutLe16(h.bytes + 48, placement);
  kernel::PutLe16(h.bytes + 50, static_cast<WORD>(ZNTS_DEFAULTPOS));
  kernel::PutLe16(h.bytes + 52, static_cast<WORD>(ZNTS_DEFAULTPOS));
}

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  // The loop stops at the end of the shorter string, so this is true only when both ended
  // together: "l" does not match "listen".
  return *a == *b;
}

void ShowFirstRunNotice() {
  // A missing entry reads as 1, so the notice shows until the "0" below has been written; if that
  // write fails, it shows again at the next start.
  if (GetPrivateProfileInt(kMdUserSection, "InitialPrompt", 1, kMdIniFile) != 1) return;
  std::string text;
  for (UINT id : kFirstRunText) text += LoadResString(NbProgram().hInstance, id);
  const std::string caption = LoadResString(NbProgram().hInstance, kFirstRunCaption);
  static_cast<void>(MessageBox(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_TASKMODAL | MB_ICONINFORMATION));
  if (!WritePrivateProfileString(kMdUserSection, "InitialPrompt", "0", kMdIniFile))
    std::fprintf(stderr, "mddata: InitialPrompt could not be written\n");
}

// The local pointer's hot spot from cursor resource 4: the first two
// words of the locked cursor.
void TakePointerHotSpot(CPointerSprite& sprite) {
  HCURSOR hcur = LoadCursor(NbProgram().hInstance, MAKEINTRESOURCE(kMdPointerCursor));
  if (hcur == nullptr) return;
  const auto* bytes = static_cast<const BYTE*>(LockResource(reinterpret_cast<HGLOBAL>(hcur)));
  if (bytes != nullptr) {
    // The casts to short keep the sign: a stored 0xFFFF becomes -1.
    sprite.SetHotSpot(static_cast<short>(kernel::GetLe16(bytes)), static_cast<short>(kernel::GetLe16(bytes + 2)));
    static_cast<void>(UnlockResource(reinterpret_cast<HGLOBAL>(hcur)));
  }
  static_cast<void>(DestroyCursor(hcur));
}

}  // namespace

NbProgramState& NbProgram() { return kernel::TaskState<NbProgramState>(); }
// Null until the application's constructor has stored itself, and again after its destructor.
CNotebookApp* NbApp() { return NbProgram().app; }

std::string NbSmokeFile() {
  const char* s = std::getenv("MDSMOKE");
  return s != nullptr ? s : "";
}

std::string NbPaneShotFile() {
  const char* s = std::getenv("MDPANESHOT");
  return s != nullptr ? s : "";
}

// ---------------------------------------------------------------- sprite

CPointerSprite::~CPointerSprite() {
  // The sprite owns its bitmap, which is why the class cannot be copied: two copies would delete
  // the same handle.
  if (m_bitmap != nullptr) static_cast<void>(DeleteObject(m_bitmap));
}

void CPointerSprite::SetBitmap(HBITMAP h, COLORREF colour, COLORREF mask) {
  // Setting the same handle again, perhaps with new colours, must not delete the bitmap that stays
  // in use.
  if (m_bitmap != nullptr && m_bitmap != h) static_cast<void>(DeleteObject(m_bitmap));
  m_bitmap = h;
  m_colour = colour;
  m_mask = mask;
}

// ---------------------------------------------------------------- application

CNotebookApp::CNotebookApp(int argc, char** argv) : CWinApp("MDData") {
  m_argc = static_cast<short>(argc);
  for (int i = 0; i < argc; ++i) m_argv.emplace_back(argv[i]);
  FillItems(m_annotationItems, kAnnotationTemplate, kAnnotationItems);
  FillHeader(m_annotationHeader, kAnnotationToolboxId, ZNTS_TOOLS, kAnnotationItems, ZNTS_DOCKED);
  FillItems(m_dataItems, kDataTemplate, kDataItems);
  FillHeader(m_dataHeader, kDataToolboxId, ZNTS_COMMANDS, kDataItems, ZNTS_FREE);
  // The high word of the dialog base units is their height, so a height of 16 gives a highlighter
  // width of 18.
  const auto highlighter = static_cast<WORD>(HIWORD(GetDialogBaseUnits()) + 2);
  DefaultToolRecords(m_tools, highlighter);
  NbProgram().app = this;
}

CNotebookApp::~CNotebookApp() {
  // Clears the entry only if it still names this object, so another application object registered
  // since stays reachable.
  if (NbProgram().app == this) NbProgram().app = nullptr;
}

BOOL CNotebookApp::ParseCommandLine() {
  for (std::size_t i = 1; i < m_argv.size(); ++i) {
    const char* arg = m_argv[i].c_str();
    // A switch is one word; a "/" further on makes the argument a path of
    // this machine ("/home/me/a.mtg"), which is a file name.
    const bool hostPath = arg[0] == '/' && std::strchr(arg + 1, '/') != nullptr;
    if ((arg[0] == '-' || arg[0] == '/') && !hostPath) {
      const char* rest = arg + 1;
      if (EqualsNoCase(rest, "l")) {
        m_bListen = TRUE;
        m_bNoSplash = TRUE;
        continue;
      }
      if (EqualsNoCase(rest, "smartboard")) {
        m_bSmartboard = TRUE;
        continue;
      }
      if (EqualsNoCase(rest, "nosplash")) {
        m_bNoSplash = TRUE;
        continue;
      }
    } else if (m_pszMeetingPath == nullptr) {
      // Points into the string held by m_argv, so m_argv must not change as long as the path is in
      // use.
      m_pszMeetingPath = arg;
      continue;
    }
    // Reached by an unknown switch and by a second file name alike. OK skips the argument and goes
    // on with the next; only Cancel ends the start-up.
    if (AppMessageBox(kBadArgument, kAppDefaultCaption, MB_OKCANCEL | MB_ICONEXCLAMATION, arg) == IDCANCEL)
      return FALSE;
  }
  return TRUE;
}

BOOL CNotebookApp::InitInstance() {
  static_cast<void>(OmInstallKitErrorHandler());
  // Must be set before the first string or cursor is loaded through NbProgram().
  NbProgram().hInstance = m_hInstance;
  if (!kEnhancedMode) {
    static_cast<void>(AppMessageBox(kNotEnhanced, kAppDefaultCaption, MB_OK | MB_ICONSTOP));
    return FALSE;
  }
  m_mm = std::make_unique<CMemoryManager>();
  // The block is never used. It only tests that this much memory can be had at the start, and is
  // given back at once.
  if (HGLOBAL probe = GlobalAlloc(GMEM_MOVEABLE, kStartupProbe); probe == nullptr) {
    static_cast<void>(AppFatalErrorBox(kNoMemory, nullptr, 0));
    return FALSE;
  } else {
    static_cast<void>(GlobalFree(probe));
  }
  if (!ParseCommandLine()) return FALSE;
  // Asks for 120 entries, then 119 and so on until a size is accepted. The start-up goes on even
  // if every size is refused.
  for (int n = kQueueWanted; n > 0 && !SetMessageQueue(n); --n) {
  }
  // The splash window comes later; its flag is parsed already.
  m_cfAnnotation = RegisterAnnotationClipboardFormat();
  TakePointerHotSpot(m_localSprite);
  const std::string title = LoadResString(m_hInstance, kDataToolsTitle);
  // Copies at most 39 characters; the header began as zeros, so its byte 45 stays zero and ends
  // even a title that was cut.
  std::strncpy(reinterpret_cast<char*>(m_dataHeader.bytes + 6), title.c_str(), kTitleBytes - 1);
  // The index is an NbRegisteredMessage value, so kRegisteredNames and that enum must keep the
  // same order.
  for (int i = 0; i < kRegisteredCount; ++i) NbProgram().messages[i] = RegisterWindowMessage(kRegisteredNames[i]);
  // The object manager's notices and the fatal-error messages carry
  // records and texts of this program: another program's never reach it.
  // Neither does a pane message: only the program's own page windows send
  // it, and a pane it does not know ends the program. The participant
  // notice and the memory requests come from the program's own link and
  // memory manager alone: from elsewhere a box or a release would be
  // shown or run for nothing.
  for (UINT own : {OM_NOTIFY, OM_USERERROR, kMsgFatalAt, kMsgFatalLine, kMsgPaneActivated, OM_PARTICIPANT,
                   kMsgEnsureFree, kMsgCompact, kMsgRelease4, kMsgReleaseAll})
    user::DeclarePointerMessage(own);
  auto frame = std::make_unique<CMainFrame>();
  // Ownership leaves the unique_ptr here; from now on pFrame is a plain pointer and must not be
  // deleted in this method.
  CMainFrame* pFrame = AfxGiveToWindow(std::move(frame));
  if (pFrame == nullptr) return FALSE;
  m_pMainWnd = pFrame;
  pFrame->StartUp();
  pFrame->RestorePlacement(m_nCmdShow);
  pFrame->UpdateWindow();
  ShowFirstRunNotice();
  DWORD idInst = 0;
  // A failed DDE start is reported but does not stop the program. m_ddeUp remembers it, so that
  // ExitInstance ends only a server that came up.
  m_ddeUp = DdeSrvInit(m_hInstance, "MDDATA", &idInst, nullptr) != FALSE;
  if (!m_ddeUp) std::fprintf(stderr, "mddata: the DDE server did not start\n");
  // Opens the gate in OnIdle: before this no script picture is taken.
  m_started = TRUE;
  return TRUE;
}

int CNotebookApp::ExitInstance() {
  if (m_ddeUp) DdeSrvTerm();
  m_ddeUp = false;
  // Deletes the bitmaps of these sprites now; m_localSprite keeps its own until the application
  // object goes.
  m_sprites.clear();
  m_mm.reset();
  static_cast<void>(OnIdle(0));
  return 0;
}

BOOL CNotebookApp::OnIdle(LONG lCount) {
  const BOOL more = CWinApp::OnIdle(lCount);
  if (m_started && m_pMainWnd != nullptr) PaneShotStep();
  if (m_smokeDone || !m_started || m_pMainWnd == nullptr) return more;
  const std::string file = NbSmokeFile();
  if (file.empty()) return more;
  // Set before the save and the closing command, so an idle pass that comes during either cannot
  // run this part a second time.
  m_smokeDone = true;
  const HWND frame = m_pMainWnd->m_hWnd;
  // The window DC takes in the caption and borders, where PaneShotStep takes the client area only.
  HDC dc = GetWindowDC(frame);
  const BOOL saved = dc != nullptr && gdi::SavePNG(dc, file.c_str());
  if (dc != nullptr) static_cast<void>(ReleaseDC(frame, dc));
  if (!saved) std::fprintf(stderr, "mddata: the window could not be saved as %s\n", file.c_str());
  // Sent whether or not the picture was saved, so a failed save does not keep the script's run
  // from closing.
  static_cast<void>(::SendMessage(frame, WM_COMMAND, 333, 0));
  return more;
}

void CNotebookApp::PaneShotStep() {
  const std::string file = NbPaneShotFile();
  CMainFrame* frame = NbMainFrame();
  if (file.empty() || frame == nullptr) return;
  CPageWnd& pane = frame->PageWindow(0);
  if (pane.m_hWnd == nullptr) return;
  if (!m_paneToldPlace) {
    m_paneToldPlace = true;
    RECT r{};
    ::GetClientRect(pane.m_hWnd, &r);
    POINT tl{0, 0};
    static_cast<void>(::ClientToScreen(pane.m_hWnd, &tl));
    // A client rectangle starts at 0,0, so its right and bottom are the width and height. The
    // flush hands the line at once to a script reading through a pipe.
    std::printf("pane %d %d %d %d\n", static_cast<int>(tl.x), static_cast<int>(tl.y), static_cast<int>(r.right),
                static_cast<int>(r.bottom));
    static_cast<void>(std::fflush(stdout));
  }
  CCPAGE* page = pane.GetPage();
  const int count = page != nullptr ? OmCountAnnotations(page) : 0;
  // The saved count starts at 0, so an empty page gives no picture. While the mouse is captured
  // the count is not taken over, so a later idle pass looks again: going from 2 to 3 during a drag
  // gives one picture after the release.
  if (count == m_paneShotCount || ::GetCapture() != nullptr) return;
  // Taken over before the save, so a failed one is not tried again at every idle pass, only after
  // the next change of the count.
  m_paneShotCount = count;
  HDC dc = ::GetDC(pane.m_hWnd);
  const BOOL saved = dc != nullptr && gdi::SavePNG(dc, file.c_str());
  if (dc != nullptr) static_cast<void>(::ReleaseDC(pane.m_hWnd, dc));
  if (!saved) std::fprintf(stderr, "mddata: the pane could not be saved as %s\n", file.c_str());
  std::printf("pane-shot %d\n", count);
  static_cast<void>(std::fflush(stdout));
}

// ---------------------------------------------------------------- link callbacks

namespace {

// Gives the local participant the arbitrator's role only if nobody holds it; an arbitrator already
// known stays.
void BecomeArbitratorWhenNone(CObjectManager* om) {
  if (om != nullptr && om->GetArbitrator() == nullptr) static_cast<void>(om->BecomeArbitrator(om->GetLocalParticipant()));
}

}  // namespace

// What dwParam holds depends on the event: a pointer to the receive record for data, a kind in the
// low 16 bits with a detail above it for a circuit, a plain number for activity.
void OnInterfaceLinkEvent(WORD nEvent, WORD w, std::uintptr_t dwParam) {
  CMainFrame* frame = NbMainFrame();
  CObjectManager* om = OmGetObjectManager();
  switch (nEvent) {
    case CNF_EVENT_DATA: {
      const auto* rec = reinterpret_cast<const CnfReceiveRecord*>(dwParam);
      if (rec == nullptr) return;
      std::unique_ptr<CCMESSAGE> msg(CCMESSAGE::RestoreFromBuffer(
          rec->data, rec->length, rec->source, frame != nullptr ? frame->m_hWnd : nullptr,
          kHiMessageSubsystem));
      // The unique_ptr lets go before HiExecuteMessage gets the address of the pointer, so the
      // message is not deleted here as well. One of another class stays with the unique_ptr and is
      // deleted at the end of the case.
      if (auto* hi = dynamic_cast<CCHIMESSAGE*>(msg.get())) {
        static_cast<void>(msg.release());
        hi->SetObjectManager(om);
        static_cast<void>(HiExecuteMessage(&hi));
      }
      // Comes after the message has been restored and executed, and is reached also when there was
      // nothing to execute, so each record received is given back once.
      static_cast<void>(CnfFreeBuff(1, rec));
      return;
    }
    case CNF_EVENT_CIRCUIT_DOWN: BecomeArbitratorWhenNone(om); return;
    case CNF_EVENT_LEFT:
      if (frame != nullptr) static_cast<void>(frame->ShareControl().StopSharing());
      return;
    case CNF_EVENT_CIRCUIT: {
      // For example, 0x0002000F splits into kind 15 and detail 2.
      const auto kind = static_cast<WORD>(dwParam & 0xFFFF);
      if (frame != nullptr) {
        if (frame->ConnectionManager() != nullptr)
          frame->ConnectionManager()->OnCircuitEvent(kind, static_cast<DWORD>(dwParam >> 16));
        frame->ShowConnectionPictures();
      }
      // These two kinds are treated like CNF_EVENT_CIRCUIT_DOWN, even when there is no frame to
      // tell.
      if (kind == 9 || kind == 15) BecomeArbitratorWhenNone(om);
      return;
    }
    case CNF_EVENT_ACTIVITY:
      if (frame != nullptr) frame->ShowActivity(w, static_cast<int>(dwParam));
      return;
    default: return;
  }
}

// Keeps listening opposite to the conference: off once joined, wanted and started again after
// leaving. Without a frame or its connection manager, events are dropped.
void OnStatusLinkEvent(WORD nEvent, WORD, std::uintptr_t dwParam) {
  CMainFrame* frame = NbMainFrame();
  CConnectionManager* cm = frame != nullptr ? frame->ConnectionManager() : nullptr;
  if (cm == nullptr) return;
  switch (nEvent) {
    case CNF_EVENT_JOINED:
      cm->listeningWanted = 0;
      cm->StopListening();
      return;
    case CNF_EVENT_LEFT:
      cm->listeningWanted = 1;
      cm->OnVideoLinkEvent(13, static_cast<DWORD>(dwParam));
      cm->StartListening();
      return;
    // The second argument is the whole of dwParam, kind included, where OnInterfaceLinkEvent
    // passes only the part above the low 16 bits.
    case CNF_EVENT_CIRCUIT: cm->OnVideoLinkEvent(static_cast<WORD>(dwParam & 0xFFFF), static_cast<DWORD>(dwParam)); return;
    default: return;
  }
}
