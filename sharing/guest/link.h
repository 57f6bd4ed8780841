// The viewer's end of the sharing link: application packets on link
// subsystem 7 of the channel library (transport channel 3), their checksum,
// the send buffer, the comm timer and keep-alive, start and shut-down, the
// message pump, the fonts of DOS windows and the F1 filter of dialogs.
//
// An application packet: a kind byte (0 plain, 1 compressed, 3 keep-alive),
// a 16-bit checksum of the command bytes (little-endian; for kind 1 of the
// unpacked bytes), then the command bytes (kind 1: a block of the packet
// compressor). A keep-alive is exactly those 3 bytes.
#pragma once

#include <cstddef>
#include <span>

#include "notebook/link/cnf.h"
#include "platform/kernel/windef.h"
#include "platform/user/userdef.h"

namespace guest {

inline constexpr BYTE PACKET_PLAIN = 0;
inline constexpr BYTE PACKET_COMPRESSED = 1;
inline constexpr BYTE PACKET_KEEPALIVE = 3;
inline constexpr int PACKET_HEADER = 3;
// The largest run of command bytes one packet carries (also the unpacking
// buffer's size).
inline constexpr int MAX_PACKET_COMMANDS = 32767;
inline constexpr WORD GUEST_SUBSYSTEM = 7;
inline constexpr BYTE GUEST_CHANNEL = 3;
inline constexpr UINT COMM_TIMER_ID = 4;
inline constexpr int SEND_BUFFER_SIZE = 96;
inline constexpr int DISPLAY_INFO_SIZE = 77;
// Posted to a dialog's parent when F1 is pressed in the dialog.
inline constexpr UINT WM_GUESTHELP = 1074;

// Commands the viewer sends.
inline constexpr BYTE CMD_PAINT = 5;
inline constexpr BYTE CMD_PAUSE = 6;
inline constexpr BYTE CMD_PLAY = 7;
inline constexpr BYTE CMD_DISPLAYINFO = 4;
inline constexpr BYTE CMD_VIEWERSTART = 90;
inline constexpr BYTE CMD_VIEWEREND = 91;

// The checksum of the format: seed, then each byte mixed into the high byte
// by addition and the low byte by XOR, the whole rotated right one bit. A
// run whose length is a multiple of 16 mixes its first byte in once more
// before the run.
WORD CalcwChecksum(WORD seed, const BYTE* data, std::size_t len);
// The same over a run of any length, cut into 65536-byte pieces from its
// start, each continuing from the previous result.
WORD Checksum(WORD seed, const BYTE* data, std::size_t len);

// The send buffer (the input events of the viewer append to it too).
struct SendBuffer {
  DWORD lastSend = 0;  // tick count
  BYTE bytes[SEND_BUFFER_SIZE] = {};
  WORD count = 0;
  short lastMove = -1;  // index of the last move event; -1 after a send
};

// The link's state: one viewer per task.
struct LinkState {
  BOOL viewerRunning = FALSE;
  BOOL connectionID = FALSE;
  BOOL bConnectionAlive = FALSE;
  WORD BestSendSize = 512;
  WORD CommOptn = 55;
  BOOL quitting = FALSE;
  HWND hWindow = nullptr;  // what the comm timer wakes: the viewer window
  DWORD destination = CNF_EVERYONE;
  void* workBuffer = nullptr;    // allocated, not used
  void* unpackBuffer = nullptr;  // target of decompression
  SendBuffer cb;
  bool sending = false;
  int timerNesting = 0;
  DWORD lastKeepAlive = 0;
  DWORD lastHeartbeat = 0;
  UINT commTimer = 0;
  bool inCallback = false;
  bool ditherTextBackgrounds = false;
  BYTE localFontType = 0;  // RC_BIGFONT of the screen
  HHOOK previousHook = nullptr;
  HHOOK helpHook = nullptr;
  // Set by the program while the hotkeys pass system keys to the host.
  bool passSystemKeys = false;
  bool extraFontAdded[5] = {};
  char extraFontFile[5][81] = {};
  ~LinkState();
};

LinkState& Link();

// Appends a command when it fits in the send buffer; false when it does not
// (or is empty).
bool QueueCommand(std::span<const BYTE> command);

// The link's callbacks.
void MSGRTOSERVERCBK(WORD event, WORD word, CNFVALUE value);
void SYSTIMERCALLBACK(HWND hwnd, UINT msg, UINT idTimer, DWORD dwTime);

// Start (0) or failure after string 4 (-1). The viewer window is the
// interpreter's (set before).
int InitPacketTransfer();
void ShutDown();
int InitServer();
// The link's optimal message size less 32, never below 512 (signed, so a
// size below 32 gives 512).
WORD ComputeBestSendSize(WORD optimal);
UINT InitCommTimer();
void DeinitProtocol();
int StartSession();
void QueueDisplayInfo();
int LocalTimerFunc(WORD unused);
int SendCommands(BOOL force);
BOOL Relinquish();

void LoadExtraFonts();
void RemoveExtraFonts();
LRESULT HELPHANDLERPROC(int code, WPARAM wParam, LPARAM lParam);

// Writes a text to the debugger (and to the debug-text entry).
void ReportToDebugger(LPCSTR text);

}  // namespace guest
