/*
 * Moves application packets between the link and the interpreter. Incoming data arrives in
 * MSGRTOSERVERCBK, is checked against its checksum, unpacked when compressed, and passed to
 * InterpretCommands; a packet whose checksum fails queues a pause and a play request instead.
 * Outgoing commands gather in the task's send buffer until SendCommands wraps them in one plain
 * packet, on a LocalTimerFunc pass or at the end of the session. InitPacketTransfer needs the
 * viewer window to be set already, and ShutDown sends the end command while the link is still up,
 * before it gives back hook, fonts and window.
 */
#include "sharing/guest/link.h"
#include "sharing/guest/palette.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "notebook/model/compress.h"
#include "platform/gdi/font.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/lebytes.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"
#include "platform/user/hook.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/paint.h"
#include "platform/user/sysmet.h"
#include "platform/user/window.h"
#include "sharing/common/both.h"
#include "sharing/common/options.h"
#include "sharing/guest/entries.h"
#include "sharing/guest/interp.h"
#include "sharing/guest/mem.h"
#include "sharing/guest/print.h"

namespace guest {
namespace {

// Part of the checksum's format, not a tuning value: a full piece is a multiple of 16 long and so
// mixes its first byte in twice. Another size would change the sum of runs longer than one piece.
constexpr std::size_t kChecksumPiece = 65536;
constexpr DWORD kKeepAlivePeriod = 1000;  // ms
constexpr DWORD kHeartbeatPeriod = 55;    // ms
constexpr DWORD kMinSendGap = 5;          // ms between unforced sends
// Above this many bytes LocalTimerFunc sends without asking whether the link is clear; at 51
// queued, 45 bytes of the 96 are still free.
constexpr int kQueueFullLimit = 50;       // bytes queued that force a send
// The 96-byte send buffer less the 77 bytes of the display-info command.
constexpr int kDisplayInfoQueueLimit = 19;
constexpr int kDecompressAttempts = 4;
constexpr WORD kSendPriority = 2;
constexpr WORD kGuaranteed = 1;
constexpr int kSendSlack = 19;  // bytes allocated beyond the queued ones
constexpr WORD kMinBestSendSize = 512;
constexpr UINT kStringNoTimers = 2;
constexpr UINT kStringNoLink = 4;

constexpr std::array<const char*, 5> kExtraFontKeys = {"EGA80WOA.FON", "EGA40WOA.FON", "CGA80WOA.FON",
                                                       "CGA40WOA.FON", "woafont"};

DWORD Now() { return GetTickCount(); }
// Time since a tick count, by the signed difference, so that the count's
// wrap does not make an old time look new.
long Since(DWORD then) { return static_cast<long>(static_cast<std::int32_t>(Now() - then)); }

// The addition drops its carry, so the high byte never disturbs the low one. With a = 0 and c = 1
// both halves become 1, giving 0x0101, and the rotation moves the low bit to the top: 0x8080.
BYTE Mix(WORD& a, BYTE c) {
  const BYTE high = static_cast<BYTE>((a >> 8) + c);
  const BYTE low = static_cast<BYTE>((a & 0xFF) ^ c);
  a = static_cast<WORD>(high << 8 | low);
  a = static_cast<WORD>(a >> 1 | (a & 1) << 15);
  return c;
}

// The screen's bitmap format, learnt at start.
struct ScreenFormat {
  BYTE planes = 1;
  BYTE bits = 24;
};
// InitPacketTransfer fills this from a probe bitmap before the display info is queued; the
// defaults of 1 plane and 24 bits stand when the probe cannot be made.
ScreenFormat& Screen() { return kernel::TaskState<ScreenFormat>(); }

// The guest asks for what a total refresh asks: the host pauses, sends its
// cached objects again when it resumes, and redraws.
void RequestRefresh() {
  QueuePauseRequest();
  QueuePlayRequest();
}

// The unpacked length of a compressed packet's payload, 0 after a report.
DWORD Unpack(const BYTE* src, DWORD srcLen) {
  LinkState& link = Link();
  DWORD outLen = 0;
  // The output limit is the size InitServer allocates for unpackBuffer, so the two must change
  // together.
  const int result = PacketDecompress(&outLen, link.unpackBuffer, MAX_PACKET_COMMANDS, src, srcLen, 0);
  if (result == UNPACK_DONE) return outLen;
  if (result == UNPACK_FAILED) {
    ReportToDebugger("Decompressed data exceeds output buffer\n");
    GENDEBUGINTERRUPT(0);
  } else {
    ReportToDebugger("UnKnown Data Decompression ERROR\n");
  }
  return 0;
}

// The checksum covers the unpacked bytes, so it can be tested only after unpacking. An attempt
// that unpacks to nothing or to a wrong sum is repeated from the same input, and after the fourth
// the host is asked for a refresh.
void ReceiveCompressed(WORD checksum, const BYTE* src, DWORD srcLen) {
  LinkState& link = Link();
  if (link.unpackBuffer == nullptr) return;
  for (int attempt = 1; attempt <= kDecompressAttempts; ++attempt) {
    const DWORD n = Unpack(src, srcLen);
    if (n == 0) continue;
    const auto* out = static_cast<const BYTE*>(link.unpackBuffer);
    if (Checksum(0, out, n) == checksum) {
      InterpretCommands(out, static_cast<int>(n));
      return;
    }
    char text[64];
    wsprintf(text, "ReTrying decompression: #%x\n", attempt);
    ReportToDebugger(text);
  }
  ReportToDebugger("deCompressed Data checksum mismatch\n");
  RequestRefresh();
}

void ReceivePacket(const CnfReceiveRecord& record) {
  // The length test also keeps the subtraction of the header below from wrapping to a huge
  // unsigned length.
  if (record.data == nullptr || record.length < PACKET_HEADER) {
    ReportToDebugger("Received packet shorter than its header\n");
    return;
  }
  const BYTE kind = record.data[0];
  const WORD checksum = kernel::GetLe16(record.data + 1);
  const BYTE* body = record.data + PACKET_HEADER;
  const DWORD bodyLen = record.length - PACKET_HEADER;
  switch (kind) {
    case PACKET_COMPRESSED:
      ReceiveCompressed(checksum, body, bodyLen);
      break;
    case PACKET_PLAIN:
      if (Checksum(0, body, bodyLen) != checksum) {
        ReportToDebugger("Received Data checksum mismatch\n");
        RequestRefresh();
        break;
      }
      // The interpreter takes a signed length; the limit keeps a very large DWORD from turning
      // negative.
      InterpretCommands(body, static_cast<int>(std::min<DWORD>(bodyLen, 0x7FFFFFFF)));
      break;
    case PACKET_KEEPALIVE:
      break;
    default:
      ReportToDebugger("Invalid Receive Data Header\n");
      break;
  }
}

void FreeRecord(CNFVALUE value) {
  if (CnfFreeBuff(GUEST_SUBSYSTEM, reinterpret_cast<const CnfReceiveRecord*>(value)) != CNF_FREED)
    ReportToDebugger("Cnf free failure\n");
}

// Goes straight to the link and leaves the send buffer alone, so queued commands keep their place.
// The zeroed checksum field is also the right sum for an empty run with seed 0.
void SendKeepAlive() {
  void* buffer = nullptr;
  if (CnfAllocBuff(GUEST_SUBSYSTEM, PACKET_HEADER, &buffer) != CNF_OK || buffer == nullptr) {
    ReportToDebugger("Cnf allocation failure\n");
    return;
  }
  std::memset(buffer, 0, PACKET_HEADER);
  static_cast<BYTE*>(buffer)[0] = PACKET_KEEPALIVE;
  if (CnfSend(Link().destination, buffer, PACKET_HEADER, GUEST_SUBSYSTEM, kSendPriority, kGuaranteed) != CNF_OK)
    ReportToDebugger("Cnf send failure\n");
}

void BroadcastFontChange() {
  static_cast<void>(SendMessage(HWND_BROADCAST, WM_FONTCHANGE, 0, 0));
}

}  // namespace

// FreeMem sets the pointers to NULL and accepts NULL, so buffers already freed by DeinitProtocol
// are not freed again.
LinkState::~LinkState() {
  FreeMem(&workBuffer);
  FreeMem(&unpackBuffer);
}

LinkState& Link() { return kernel::TaskState<LinkState>(); }

WORD CalcwChecksum(WORD seed, const BYTE* data, std::size_t len) {
  WORD a = seed;
  // Zero also counts as a multiple of 16, so without this return an empty run would read data[0].
  if (len == 0) return a;
  // A run of 16 bytes is therefore mixed in 17 steps, and so is a run of 17 bytes.
  if (len % 16 == 0) Mix(a, data[0]);
  for (std::size_t i = 0; i < len; ++i) Mix(a, data[i]);
  return a;
}

// A run of 65540 bytes is summed as 65536 and then 4 bytes, the second piece starting from the
// first one's result. An empty run returns the seed.
WORD Checksum(WORD seed, const BYTE* data, std::size_t len) {
  WORD a = seed;
  for (std::size_t at = 0; at < len; at += kChecksumPiece)
    a = CalcwChecksum(a, data + at, std::min(kChecksumPiece, len - at));
  return a;
}

void ReportToDebugger(LPCSTR text) {
  if (const auto& observe = Entries().DebugText) observe(text);
  ZARNOUTPUTDEBUGSTRING(text);
}

// A command goes in whole or not at all. The test relies on count staying at or below
// SEND_BUFFER_SIZE, since a negative difference would become a huge size_t and let the copy run
// past the buffer.
bool QueueCommand(std::span<const BYTE> command) {
  SendBuffer& cb = Link().cb;
  if (command.empty() || command.size() > static_cast<std::size_t>(SEND_BUFFER_SIZE - cb.count)) return false;
  std::memcpy(cb.bytes + cb.count, command.data(), command.size());
  cb.count = static_cast<WORD>(cb.count + command.size());
  return true;
}

// ---------------------------------------------------------------- receiving

void MSGRTOSERVERCBK(WORD event, WORD, CNFVALUE value) {
  LinkState& link = Link();
  // A nested call does not interpret anything, because the outer call may still be working in the
  // shared unpack buffer. Its data record is still given back to the link.
  if (link.inCallback) {
    ReportToDebugger("Reentered MSGR/CNF callback routine\n");
    GENDEBUGINTERRUPT(0);
    if (event == CNF_EVENT_DATA && value != 0) FreeRecord(value);
    return;
  }
  link.inCallback = true;
  switch (event) {
    case CNF_EVENT_DATA:
      if (value != 0) {
        ReceivePacket(*reinterpret_cast<const CnfReceiveRecord*>(value));
        // Freed only after the interpreter returns, since a plain packet is interpreted in place
        // inside the record.
        FreeRecord(value);
      }
      break;
    case CNF_EVENT_CIRCUIT_UP:
      link.connectionID = TRUE;
      break;
    case CNF_EVENT_JOINED:
      link.connectionID = TRUE;
      link.viewerRunning = TRUE;
      QueueDisplayInfo();
      break;
    case CNF_EVENT_LEFT:
      link.connectionID = FALSE;
      link.viewerRunning = FALSE;
      // Tested before hWindow is cleared, so a second leave event posts no second quit. Clearing
      // it also stops the comm timer from posting to the window.
      if (link.hWindow != nullptr) PostQuitMessage(0);
      link.hWindow = nullptr;
      break;
    default:
      break;
  }
  link.inCallback = false;
}

// ---------------------------------------------------------------- sending

int SendCommands(BOOL force) {
  // Returns 0 both after a send and when there was nothing to do: an empty queue, an unforced call
  // within 5 ms of the last send, or a send already under way. It returns -1 when the link gives
  // no buffer, and then the queued bytes stay.
  LinkState& link = Link();
  SendBuffer& cb = link.cb;
  if (cb.count == 0) return 0;
  if (!force && Since(cb.lastSend) < static_cast<long>(kMinSendGap)) return 0;
  if (link.sending) return 0;
  link.sending = true;
  void* buffer = nullptr;
  // With 10 bytes queued this asks for 29, of which 13 are sent: the 3-byte header and the
  // commands.
  if (CnfAllocBuff(GUEST_SUBSYSTEM, DWORD{cb.count} + kSendSlack, &buffer) != CNF_OK || buffer == nullptr) {
    link.sending = false;
    return -1;
  }
  auto* packet = static_cast<BYTE*>(buffer);
  const WORD sum = Checksum(0, cb.bytes, cb.count);
  packet[0] = PACKET_PLAIN;
  kernel::PutLe16(packet + 1, sum);
  std::memcpy(packet + PACKET_HEADER, cb.bytes, cb.count);
  if (CnfSend(link.destination, packet, DWORD{cb.count} + PACKET_HEADER, GUEST_SUBSYSTEM, kSendPriority,
              kGuaranteed) != CNF_OK)
    ReportToDebugger("Cnf send failure\n");
  cb.count = 0;
  // The index pointed into the bytes just sent, so a later move event must not be merged at that
  // place.
  cb.lastMove = -1;
  cb.lastSend = Now();
  // Done after count is cleared, otherwise the new request would be wiped with the sent bytes. It
  // leaves with the next packet and covers the whole host screen.
  if (View().paintLost) {
    const RECT whole{0, 0, View().gUserWidth, View().gUserHeight};
    QueuePaintRequest(&whole, FALSE);
  }
  link.sending = false;
  return 0;
}

void QueueDisplayInfo() {
  LinkState& link = Link();
  link.ditherTextBackgrounds = GetIntOption(OPT_DITHER_TEXT_BACKGROUNDS) != 0;
  // Up to 19 queued bytes leave room for the 77 of this command. With more, nothing is queued and
  // localFontType keeps its value, though the dither option above has been read again.
  if (link.cb.count > kDisplayInfoQueueLimit) return;
  std::array<BYTE, DISPLAY_INFO_SIZE> info{};
  info[0] = CMD_DISPLAYINFO;
  info[1] = 0x57;  // 0x4457
  info[2] = 0x44;
  info[3] = 1;
  const ScreenFormat& screen = Screen();
  info[5] = screen.planes;
  info[6] = screen.bits;
  if (GetSystemMetrics(SM_CXSCREEN) == 640 && GetSystemMetrics(SM_CYSCREEN) == 350) std::swap(info[5], info[6]);
  // Without a screen DC the capabilities stay 0, and both flags below are sent as 0.
  int caps = 0;
  if (const HDC dc = GetDC(nullptr)) {
    caps = GetDeviceCaps(dc, RASTERCAPS);
    ReleaseDC(nullptr, dc);
  }
  info[67] = (caps & RC_GDI20_OUTPUT) ? 1 : 0;
  info[68] = (caps & RC_BIGFONT) ? 1 : 0;
  link.localFontType = info[68];
  static_cast<void>(QueueCommand(info));
}

// Whatever was queued before is dropped, so the start command comes first in the buffer. Its 3
// bytes and the display info's 77 fill 80 of the 96.
int StartSession() {
  LinkState& link = Link();
  link.connectionID = TRUE;
  link.viewerRunning = TRUE;
  link.cb.count = 0;
  link.cb.lastMove = -1;
  const BYTE start[3] = {CMD_VIEWERSTART, 0, 0};
  static_cast<void>(QueueCommand(start));
  QueueDisplayInfo();
  return 0;
}

// ---------------------------------------------------------------- timer work

void SYSTIMERCALLBACK(HWND, UINT, UINT, DWORD) {
  // Runs on each comm timer tick. It sends no queued commands itself; it only keeps the link alive
  // and wakes the viewer window with WM_TIMER.
  LinkState& link = Link();
  if (link.viewerRunning && Since(link.lastKeepAlive) > static_cast<long>(kKeepAlivePeriod)) {
    SendKeepAlive();
    link.lastKeepAlive = Now();
  }
  if (link.hWindow != nullptr && !PostMessage(link.hWindow, WM_TIMER, 0, 0))
    ReportToDebugger("Comm timer post failure\n");
}

int LocalTimerFunc(WORD) {
  LinkState& link = Link();
  // The count is raised by the test itself, so a nested call has to take its own step back before
  // it returns -1.
  if (link.timerNesting++ != 0) {
    ReportToDebugger("ERROR aTimer disabled\n");
    --link.timerNesting;
    return -1;
  }
  if (link.viewerRunning &&
      (link.cb.count > kQueueFullLimit || CnfClearToSend(link.destination, link.BestSendSize, kSendPriority) != 0)) {
    // If the critical section cannot be entered, the commands simply wait in the queue for a later
    // pass.
    if (CnfEnterCriticalSection(GUEST_SUBSYSTEM) == CNF_OK) {
      static_cast<void>(SendCommands(TRUE));  // a failed send leaves the bytes queued for the next pass
      CnfHeartbeat();
      static_cast<void>(CnfLeaveCriticalSection(GUEST_SUBSYSTEM));
    }
  }
  // This runs on its own clock, so the link gets its heartbeat even when nothing is queued or it
  // is not clear to send.
  if (Since(link.lastHeartbeat) > static_cast<long>(kHeartbeatPeriod)) {
    CnfHeartbeat();
    link.lastHeartbeat = Now();
  }
  --link.timerNesting;
  return 0;
}

// ---------------------------------------------------------------- start and end

WORD ComputeBestSendSize(WORD optimal) {
  // Worked out as int so that a small size cannot wrap: 20 gives -12 and then 512, while 1000
  // gives 968.
  const int best = int{optimal} - 32;
  return static_cast<WORD>(std::max<int>(best, kMinBestSendSize));
}

UINT InitCommTimer() {
  LinkState& link = Link();
  // CommOptn can only lengthen the period; values under 55 ms are raised to 55.
  const UINT period = std::max<UINT>(link.CommOptn, 55);
  // With no window the system chooses the timer's id, so the returned value, not COMM_TIMER_ID, is
  // what KillTimer needs.
  link.commTimer = SetTimer(nullptr, COMM_TIMER_ID, period, &SYSTIMERCALLBACK);
  return link.commTimer;
}

int InitServer() {
  LinkState& link = Link();
  link.CommOptn = 55;
  link.hWindow = View().hViewerWnd;
  const HMODULE self = GetModuleHandle(nullptr);
  // Refuses to start when the module is in use more than once or a module named MDAHOST is loaded.
  if ((self != nullptr && GetModuleUsage(self) > 1) || GetModuleHandle("MDAHOST") != nullptr) return -1;
  if (link.viewerRunning) return 0;
  // Buffers left by an earlier start that failed are used again, so a repeated call allocates only
  // what is missing.
  if (link.workBuffer == nullptr) link.workBuffer = GetMem(MAX_PACKET_COMMANDS);
  if (link.unpackBuffer == nullptr) link.unpackBuffer = GetMem(MAX_PACKET_COMMANDS);
  if (link.workBuffer == nullptr || link.unpackBuffer == nullptr) return -1;
  char client[32] = "";
  static_cast<void>(GetStringOption(OPT_CONNECTIONS_CLIENT, client, sizeof client));
  // From here on, each failure has to call CnfExit to undo this step; a failure of CnfInit itself
  // does not.
  if (CnfInit(kernel::GetTaskInstance(), client, GUEST_CHANNEL) != CNF_OK) return -1;
  if (CnfRegisterSubsystem(GUEST_SUBSYSTEM, &MSGRTOSERVERCBK) != CNF_OK) {
    CnfExit();
    return -1;
  }
  link.BestSendSize = ComputeBestSendSize(CnfOptimalSend());
  if (InitCommTimer() == 0) {
    PrintIDMessage(MB_OK | MB_ICONSTOP, kStringNoTimers);
    CnfExit();
    return -1;
  }
  return 0;
}

int InitPacketTransfer() {
  // Done before the link is tried, so the fonts stay added when InitServer fails, until
  // RemoveExtraFonts runs.
  LoadExtraFonts();
  if (InitServer() != 0) {
    PrintIDMessage(MB_OK, kStringNoLink);
    return -1;
  }
  LinkState& link = Link();
  link.helpHook = SetWindowsHookEx(WH_MSGFILTER, &HELPHANDLERPROC, kernel::GetTaskInstance(), GetCurrentTask());
  if (link.helpHook == nullptr) ReportToDebugger("Help filter not installed\n");
  const HWND viewer = View().hViewerWnd;
  if (const HDC dc = GetDC(viewer)) {
    // A small compatible bitmap shows the planes and bits per pixel the display uses. This must
    // come before StartSession, which copies both numbers into the display info.
    if (const HBITMAP probe = CreateCompatibleBitmap(dc, 10, 10)) {
      BITMAP bm{};
      if (GetObject(probe, sizeof bm, &bm) != 0) {
        Screen().planes = static_cast<BYTE>(bm.bmPlanes);
        Screen().bits = static_cast<BYTE>(bm.bmBitsPixel);
      }
      DeleteObject(probe);
    }
    GetDefaultPaletteColors();
    static_cast<void>(StartSession());
    // GetDefaultPaletteColors normally has made this DC already; this covers the case where it
    // could not.
    if (View().hMyDC == nullptr) View().hMyDC = CreateCompatibleDC(dc);
    ReleaseDC(viewer, dc);
  } else {
    static_cast<void>(StartSession());
  }
  return 0;
}

void DeinitProtocol() {
  LinkState& link = Link();
  // A timer id of 0 means the link was never started or is already down, so a second call does
  // nothing.
  if (link.commTimer == 0) return;
  const BYTE end[3] = {CMD_VIEWEREND, 0, 0};
  static_cast<void>(QueueCommand(end));
  // Forced, so the 5 ms gap cannot hold the end command back, and placed before CnfExit, while
  // there is still a link to send on.
  if (SendCommands(TRUE) != 0) ReportToDebugger("Viewer end not sent\n");
  link.connectionID = FALSE;
  link.bConnectionAlive = FALSE;
  link.viewerRunning = FALSE;
  static_cast<void>(KillTimer(nullptr, link.commTimer));
  link.commTimer = 0;
  CnfExit();
  // Freed after CnfExit because the link's callback unpacks into this memory.
  FreeMem(&link.workBuffer);
  FreeMem(&link.unpackBuffer);
}

void ShutDown() {
  DeinitProtocol();
  LinkState& link = Link();
  if (link.helpHook != nullptr) {
    static_cast<void>(UnhookWindowsHookEx(link.helpHook));
    link.helpHook = nullptr;
  }
  RemoveResources();
  RemoveExtraFonts();
  CleanupGDI(TRUE);
  if (const auto& shut = Entries().CVC_ShutDown) shut();
  const HWND viewer = View().hViewerWnd;
  // The window may have been destroyed by now, so the handle is tested before use.
  if (viewer != nullptr && IsWindow(viewer)) DestroyWindow(viewer);
  View().hViewerWnd = nullptr;
}

// ---------------------------------------------------------------- message pump

BOOL Relinquish() {
  // Handles at most one message per call. The peek comes first because GetMessage would wait on an
  // empty queue.
  if (const auto& tick = Entries().PumpTick) tick();
  MSG msg{};
  if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) return TRUE;
  if (!GetMessage(&msg, nullptr, 0, 0)) {
    Link().quitting = TRUE;
    // GetMessage has taken the quit message off the queue, so it is posted again for the message
    // loops further out.
    PostQuitMessage(0);
    return FALSE;
  }
  if (const auto& dialogs = Entries().DialogMessage; dialogs && dialogs(msg)) return TRUE;
  TranslateMessage(&msg);
  DispatchMessage(&msg);
  return TRUE;
}

// ---------------------------------------------------------------- fonts and F1

void LoadExtraFonts() {
  LinkState& link = Link();
  bool any = false;
  for (std::size_t i = 0; i < kExtraFontKeys.size(); ++i) {
    // Fonts added by an earlier call are passed over, so calling this twice does not add them
    // twice.
    if (link.extraFontAdded[i]) continue;
    char value[81] = "";
    GetPrivateProfileString("386Enh", kExtraFontKeys[i], "", value, sizeof value, "SYSTEM.INI");
    // The value names a font file of the system's folders, never a path.
    const std::string file = kernel::PlainFileName(value);
    // The stored name needs its terminating zero, so 80 characters is the longest that fits in 81
    // bytes.
    if (file.empty() || file.size() >= sizeof link.extraFontFile[i]) continue;
    if (AddFontResource(file.c_str()) <= 0) continue;
    // Kept because RemoveExtraFonts must name the same file to take the font out again.
    std::memcpy(link.extraFontFile[i], file.c_str(), file.size() + 1);
    link.extraFontAdded[i] = true;
    any = true;
  }
  if (any) BroadcastFontChange();
}

void RemoveExtraFonts() {
  LinkState& link = Link();
  bool any = false;
  for (std::size_t i = 0; i < kExtraFontKeys.size(); ++i) {
    if (!link.extraFontAdded[i]) continue;
    if (RemoveFontResource(link.extraFontFile[i])) any = true;
    // Cleared even when the removal fails, so the font is not tried again.
    link.extraFontAdded[i] = false;
  }
  if (any) BroadcastFontChange();
}

LRESULT HELPHANDLERPROC(int code, WPARAM wParam, LPARAM lParam) {
  LinkState& link = Link();
  // The hook rules require negative codes to be passed on untouched.
  if (code < 0) return CallNextHookEx(link.helpHook, code, wParam, lParam);
  const MSG* msg = reinterpret_cast<const MSG*>(lParam);
  if (code != MSGF_DIALOGBOX || msg == nullptr) return 0;
  // Returning 0 leaves the key to the dialog, which also happens to F1 while system keys are
  // passed to the host.
  if (msg->message != WM_KEYDOWN || msg->wParam != VK_F1 || link.passSystemKeys) return 0;
  // The dialog is the first window above the message's that is no child.
  HWND dialog = msg->hwnd;
  while (dialog != nullptr && (GetWindowLong(dialog, GWL_STYLE) & WS_CHILD) != 0) dialog = GetParent(dialog);
  // For a window that is no child, GetParent gives its owner, which receives the help message. F1
  // is swallowed even when there is no owner.
  const HWND parent = dialog != nullptr ? GetParent(dialog) : nullptr;
  if (parent != nullptr && !PostMessage(parent, WM_GUESTHELP, 0, 0)) ReportToDebugger("Help post failure\n");
  return 1;
}

}  // namespace guest
