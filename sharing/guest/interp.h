// The interpreter of the host's drawing commands: the stream of one
// application packet replayed into the viewer window and into a full-size
// off-screen copy of the host screen, the requests the viewer sends about
// the picture (pause, play, paint), the host screen's size, the saved
// screen area, the host's cursor shapes and the shared-task rectangles with
// their censor boxes.
//
// Every byte comes from the host: each command's whole length is checked
// against what is left of the packet before its receiver reads it, and
// every slot, count and size is range-checked. A command that cannot be
// read ends the packet; one whose values are out of range is consumed and
// does nothing.
#pragma once

#include <cstdint>
#include <span>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/module.h"
#include "platform/kernel/windef.h"

namespace guest {

inline constexpr int CURSOR_SLOTS = 20;
inline constexpr int MAX_SHARED_RECTS = 100;
inline constexpr int MAX_CURSOR_SIZE = 256;  // pixels a side
inline constexpr int MAX_HOST_SIDE = 8192;
inline constexpr std::int64_t MAX_HOST_PIXELS = std::int64_t{1} << 25;
// A paint request is appended only while fewer bytes are queued.
inline constexpr int PAINT_QUEUE_LIMIT = 88;

struct SharedRect {
  RECT rect{};
  BYTE flags = 0;  // bit 0: a shared window's rectangle
};

// The interpreter's state, one viewer per task.
struct ViewState {
  HWND hViewerWnd = nullptr;     // the viewer window (the shell's)
  HPALETTE hPalette = nullptr;   // the viewer's palette; NULL when it has none
  POINT viewOrigin{};            // host point at the viewer's client (0,0)
  POINT sharedOrigin{};
  POINT panOffset{};
  std::int64_t maxHostPixels = MAX_HOST_PIXELS;

  BOOL viewerPaused = FALSE;
  DWORD gNeedToCleanup = 0;
  int invalidCommand = 0;
  int previousOpcode = 0;
  BOOL bDoOffscreen = TRUE;
  int gUserWidth = 0;
  int gUserHeight = 0;
  BOOL bVieweeHasPalette = FALSE;
  int gVieweeBits = 0;
  bool paintLost = false;

  HDC hOffscreenDC = nullptr;
  HBITMAP hOffscreenBitmap = nullptr;
  HGDIOBJ hOffscreenFirstBitmap = nullptr;
  HPALETTE hOffscreenOldPalette = nullptr;
  HDC hMyDC = nullptr;
  HPALETTE hMyOldPalette = nullptr;

  HBITMAP hSavedArea = nullptr;
  POINT savedPos{};
  SIZE savedSize{};

  HGLOBAL cursors[CURSOR_SLOTS] = {};
  HGLOBAL currentCursor = nullptr;

  HRGN sharedRgn = nullptr;
  HRGN coveredRgn = nullptr;
  HRGN outsideRgn = nullptr;
  HRGN censorRgn = nullptr;
  HRGN prevCensorRgn = nullptr;
  SharedRect sharedRects[MAX_SHARED_RECTS];
  int sharedRectCount = 0;
  RECT gASBoundsRect{};
  int gASWidth = 0;
  int gASHeight = 0;

  FARPROC displayExtTextOut = nullptr;
  FARPROC displayColorInfo = nullptr;

  ~ViewState();
};

ViewState& View();

// One packet's command bytes.
void InterpretCommands(const BYTE* commands, int length);

void QueuePauseRequest();
void QueuePlayRequest();
void QueuePaintRequest(const RECT* rect, BOOL inViewerCoordinates);
void QuickViewerRepaint();
void CleanupGDI(BOOL full);
void RemoveResources();
void PrepareOffscreenBitmap(HDC hdc);
// Stores the host screen's size and rebuilds the off-screen copy; FALSE
// when the copy cannot be had (keep: the size stays as it was).
BOOL ReceiveDimensions(HDC hdc, int width, int height, BOOL keep);
BOOL PointIsInVisibleSharedArea(int x, int y);
void DrawCensorBoxes(HDC hdc);
void AppCinch();
void GetDisplayAddrs();

// The length of the command at the start of bytes as the stream defines it
// (bytes.size() is what is left of the packet): > 0 its length; 0 when
// the packet ends there (138, or a length that depends on an earlier
// command); -1 for an invalid opcode; -2 when the bytes left cannot hold
// the fields that give the length, or the whole command.
int CommandLength(std::span<const BYTE> bytes);

}  // namespace guest
