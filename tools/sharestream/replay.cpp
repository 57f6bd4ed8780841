/*
 * Runs the guest's packet interpreter without a connection, by filling in the shared state it
 * works from and handing it packets one at a time. The constructor registers the program, makes
 * the window and sets up the view and link state; Feed then wraps a packet as received data, and
 * SaveOffscreen reads the bitmap held in the view state. That state is reached through
 * guest::View() and guest::Link() and outlives the object, so the destructor resets it.
 */
#include "tools/sharestream/replay.h"

#include "notebook/link/cnf.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/user/paint.h"
#include "platform/user/window.h"
#include "sharing/guest/interp.h"
#include "sharing/guest/link.h"
#include "sharing/guest/mem.h"
#include "sharing/guest/palette.h"
#include "sharing/guest/print.h"

namespace sharestream {
namespace {

constexpr char kViewerClass[] = "ShareStreamViewer";

void RegisterViewerClass(HINSTANCE instance) {
  WNDCLASS wc;
  wc.lpfnWndProc = &DefWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kViewerClass;
  // A second viewer on the task finds the class made already.
  static_cast<void>(RegisterClass(&wc));
}

}  // namespace

ReplayViewer::ReplayViewer(int width, int height, int x, int y) {
  const HINSTANCE instance = kernel::RegisterProgram("MDAGUEST");
  guest::InitGuestModules(instance);
  RegisterViewerClass(instance);
  window_ = CreateWindow(kViewerClass, "Viewer", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                         instance, nullptr);
  guest::View().hViewerWnd = window_;
  guest::GetDefaultPaletteColors();
  guest::LinkState& link = guest::Link();
  link.viewerRunning = TRUE;
  link.quitting = FALSE;
  // The local font format, as the display information would note it.
  if (const HDC screen = GetDC(nullptr)) {
    link.localFontType = (GetDeviceCaps(screen, RASTERCAPS) & RC_BIGFONT) != 0 ? 1 : 0;
    ReleaseDC(nullptr, screen);
  }
  // The buffer hangs on the shared link state, so one that is there already is kept.
  if (link.unpackBuffer == nullptr) link.unpackBuffer = guest::GetMem(guest::MAX_PACKET_COMMANDS);
}

ReplayViewer::~ReplayViewer() {
  guest::RemoveResources();
  guest::CleanupGDI(TRUE);
  guest::LinkState& link = guest::Link();
  guest::FreeMem(&link.unpackBuffer);
  link.viewerRunning = FALSE;
  link.cb.count = 0;
  guest::ViewState& view = guest::View();
  view.hViewerWnd = nullptr;
  view.bDoOffscreen = TRUE;
  view.viewerPaused = FALSE;
  view.gNeedToCleanup = 0;
  view.viewOrigin = POINT{};
  view.panOffset = POINT{};
  // window_ stays non-null even if the window was destroyed earlier, so IsWindow is asked first.
  if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
}

void ReplayViewer::Feed(const Bytes& packet) {
  CnfReceiveRecord record;
  record.source = 2;
  // The record points into the caller's packet instead of copying it, so the pointer is good only
  // for this call.
  record.length = static_cast<DWORD>(packet.size());
  record.data = const_cast<BYTE*>(packet.data());
  guest::MSGRTOSERVERCBK(CNF_EVENT_DATA, 0, reinterpret_cast<CNFVALUE>(&record));
}

bool ReplayViewer::SaveOffscreen(const std::string& pngPath) const {
  const HBITMAP copy = guest::View().hOffscreenBitmap;
  return copy != nullptr && gdi::SaveBitmapPNG(copy, pngPath.c_str());
}

}  // namespace sharestream
