/*
 * Runs packets of host commands against the viewer window and its off-screen copy.
 * InterpretCommands walks a packet: CommandLength measures the command at the front, Dispatch
 * passes exactly those bytes to a receiver, and the answer moves the walk on or, when negative,
 * ends the packet. The receivers here index their bytes on the strength of that length check. They
 * share the per-task state behind View(): screen size, regions, cursors and saved area. Host
 * coordinates become viewer coordinates by subtracting viewOrigin, which AppCinch derives from the
 * shared bounds and the pan offset, so bounds must be known before anything is placed in the
 * window.
 */
#include "sharing/guest/interp.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxgdi.h"
#include "platform/afx/afxscope.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/lebytes.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/paint.h"
#include "platform/user/sysmet.h"
#include "platform/user/window.h"
#include "sharing/common/both.h"
#include "sharing/common/sharemsg.h"
#include "sharing/guest/cache.h"
#include "sharing/guest/ddb.h"
#include "sharing/guest/draw.h"
#include "sharing/guest/drawkit.h"
#include "sharing/guest/entries.h"
#include "sharing/guest/font.h"
#include "sharing/guest/link.h"
#include "sharing/guest/palette.h"
#include "sharing/guest/print.h"

namespace guest {
namespace {

constexpr UINT kStringNoResources = 6;
constexpr int kLargeHostWidth = 1280;
constexpr int kLargeHostHeight = 1024;
constexpr int kCursorHeader = 12;  // five 16-bit fields and the planes/bits word

// ---------------------------------------------------------------- the opcode table

enum class Rule : BYTE {
  Invalid,
  Fixed,
  EndsPacket,   // 138
  Unreadable,   // a length this viewer cannot work out yet
  CursorShape,  // 114
  SharedRects,  // 188
  Bitmap,       // 102: its bits' size from its header
  BigBits,      // 104: a 16-bit count at 2 and 4 bytes before the bits
  Dib,          // 124: its first piece from the image size
  Colors,       // 126, 127: a 16-bit count at 3 of 2- or 4-byte entries
  Stateful,     // 120, 125: sized by the transfer they continue
  Points,       // 110, 123, 147, 148, 170: a count of 4-byte points or segments
  Text,         // 107-109, 177, 180-182, 185: the font and text commands' own
  DibToBitmap,  // 119: its first piece of scan lines from its header
  PaletteEntries,  // 121, 153: a 16-bit count at 2 of 3- or 4-byte entries
};

// Where the count of a Points command lies, its width, and the bytes before
// the points.
struct PointsLayout {
  std::size_t countAt, countBytes, header;
};
constexpr PointsLayout LayoutOf(BYTE op) {
  switch (op) {
    case 110: return {9, 2, 11};
    case 123: return {1, 2, 13};
    case 170: return {1, 1, 2};
    default: return {10, 2, 12};  // 147, 148
  }
}

struct OpcodeRule {
  Rule rule = Rule::Invalid;
  // Fixed reads this as the whole length; Colors and PaletteEntries read it as the size of one
  // entry. For the other rules CommandLength takes its sizes from elsewhere and ignores it.
  WORD length = 0;
};

// Evaluated at compile time, so an opcode past 255 here would not compile. Opcodes that are not
// listed keep Rule::Invalid.
constexpr std::array<OpcodeRule, 256> MakeRules() {
  std::array<OpcodeRule, 256> t{};
  auto fixed = [&t](int op, int n) { t[op] = {Rule::Fixed, static_cast<WORD>(n)}; };
  auto unreadable = [&t](int op) { t[op] = {Rule::Unreadable, 0}; };
  fixed(50, 3), fixed(51, 3);
  t[102] = {Rule::Bitmap, 11}, fixed(103, 13), t[104] = {Rule::BigBits, 4}, fixed(105, 27), fixed(106, 11), fixed(152, 11);
  t[107] = t[108] = t[109] = {Rule::Text, 0}, t[110] = {Rule::Points, 11}, fixed(111, 6), fixed(112, 12);
  fixed(113, 7), t[114] = {Rule::CursorShape, 14}, fixed(115, 4), fixed(116, 9), fixed(117, 9), fixed(118, 9);
  t[119] = {Rule::DibToBitmap, 18}, t[120] = {Rule::Stateful, 1}, t[121] = {Rule::PaletteEntries, 3}, fixed(122, 2), t[123] = {Rule::Points, 13}, t[124] = {Rule::Dib, 18};
  t[125] = {Rule::Stateful, 1}, t[126] = {Rule::Colors, 2}, t[127] = {Rule::Colors, 4}, fixed(128, 5), fixed(129, 29), fixed(130, 6);
  fixed(131, 9), fixed(132, 40), fixed(133, 13), t[138] = {Rule::EndsPacket, 0}, fixed(139, 42);
  fixed(140, 3), fixed(141, 3), fixed(143, 258), fixed(144, 2), fixed(145, 1), fixed(146, 13), fixed(158, 21);
  t[147] = {Rule::Points, 12}, t[148] = {Rule::Points, 12}, fixed(149, 49), fixed(150, 1), fixed(151, 2), t[153] = {Rule::PaletteEntries, 4};
  fixed(154, 14), fixed(155, 10), fixed(156, 10), fixed(157, 8), fixed(159, 3), t[170] = {Rule::Points, 2};
  fixed(171, 5), fixed(172, 9), fixed(176, 89), t[177] = t[180] = t[181] = {Rule::Text, 0};
  t[182] = t[185] = {Rule::Text, 0}, fixed(183, 14), fixed(184, 14), fixed(186, 34), fixed(187, 21);
  t[188] = {Rule::SharedRects, 2}, fixed(189, 25), fixed(200, 3), fixed(201, 2), fixed(203, 3);
  fixed(205, 3), fixed(206, 53);
  return t;
}
constexpr std::array<OpcodeRule, 256> kRules = MakeRules();


// ---------------------------------------------------------------- helpers

// The host screen in viewer coordinates.
RECT HostScreenInViewer() {
  const ViewState& v = View();
  return RECT{-v.viewOrigin.x, -v.viewOrigin.y, v.gUserWidth - v.viewOrigin.x, v.gUserHeight - v.viewOrigin.y};
}


void DeleteRegion(HRGN& rgn) {
  // The handle is nulled as it is deleted, so a second call on the same member does nothing and
  // cleanup paths may overlap.
  if (rgn != nullptr) DeleteObject(std::exchange(rgn, nullptr));
}

void DeleteSavedArea() {
  ViewState& v = View();
  if (v.hSavedArea != nullptr) DeleteObject(std::exchange(v.hSavedArea, nullptr));
}

HRGN EmptyRegion() { return CreateRectRgn(0, 0, 0, 0); }

// A copy of a region moved by (dx, dy); NULL when it cannot be had.
HRGN MovedCopy(HRGN rgn, int dx, int dy) {
  if (rgn == nullptr) return nullptr;
  // CombineRgn writes into a region that already exists, so an empty one is made first. The caller
  // owns the copy and must delete it.
  HRGN copy = EmptyRegion();
  if (copy == nullptr) return nullptr;
  if (CombineRgn(copy, rgn, nullptr, RGN_COPY) == ERROR) {
    DeleteObject(copy);
    return nullptr;
  }
  OffsetRgn(copy, dx, dy);
  return copy;
}

// previousOpcode changes only after a command succeeds, so both reports name the last command that
// completed, not the one that failed.
void ReportShort(BYTE op, std::size_t left) {
  ViewState& v = View();
  ++v.invalidCommand;
  PrintStatus(2, "Received incomplete command: %d (%d bytes left).  Previous: %d", op, static_cast<int>(left),
              v.previousOpcode);
}

void ReportInvalid(BYTE op) {
  ViewState& v = View();
  ++v.invalidCommand;
  PrintStatus(2, "Received invalid command: %d.  Previous: %d", op, v.previousOpcode);
}

// ---------------------------------------------------------------- receivers

int HostDimensions(HDC hdc, std::span<const BYTE> r) {
  ViewState& v = View();
  const int width = U16(r, 1), height = U16(r, 3);
  const BYTE flags = r[5];
  // The sides are checked first, then their product in 64 bits: two unchecked 16-bit sides can
  // reach 4,294,836,225, more than a 32-bit int holds.
  const bool fits = width >= 1 && width <= MAX_HOST_SIDE && height >= 1 && height <= MAX_HOST_SIDE &&
                    std::int64_t{width} * height <= v.maxHostPixels;
  if (fits && (width > kLargeHostWidth || height > kLargeHostHeight)) GENDEBUGINTERRUPT(0);
  // Bit 7 tells of a palette and the low four bits are the depth: 0x88 sets bVieweeHasPalette and
  // gVieweeBits 8. Both are stored even when the size is then refused.
  v.bVieweeHasPalette = (flags & 0x80) != 0;
  v.gVieweeBits = flags & 0x0F;
  // The short circuit keeps a refused size from reaching ReceiveDimensions. A refused size and a
  // missing off-screen copy end alike: a message, a posted close, and quitting set, which also
  // stops the loop in InterpretCommands.
  if (!fits || !ReceiveDimensions(hdc, width, height, FALSE)) {
    if (!fits) PrintStatus(2, "Host screen of %d by %d refused.", width, height);
    PrintIDMessage(MB_OK, kStringNoResources);
    if (!PostMessage(v.hViewerWnd, WM_CLOSE, 0, 0)) PrintStatus(2, "Viewer close not posted.");
    Link().quitting = TRUE;
    return -1;
  }
  // Must follow ReceiveDimensions, which stores the new width and height this rectangle is made
  // from. Blackening the window matches the new off-screen bitmap, which also starts black.
  const RECT host = HostScreenInViewer();
  CursorBracket bracket(hdc, host);
  PatBlt(hdc, host.left, host.top, host.right - host.left, host.bottom - host.top, BLACKNESS);
  return static_cast<int>(r.size());
}

// The saved area's rectangle, in host coordinates with an off-screen copy,
// else in viewer coordinates; false when it is no rectangle the host screen
// could hold.
bool AreaOf(std::span<const BYTE> r, RECT* area) {
  const ViewState& v = View();
  RECT a{S16(r, 1), S16(r, 3), S16(r, 5), S16(r, 7)};
  // Right and bottom are inclusive here, hence the 1: corners 10 and 19 make a width of 10. A
  // reversed rectangle gives less than 1 and is refused.
  const std::int64_t w = std::int64_t{a.right} - a.left + 1, h = std::int64_t{a.bottom} - a.top + 1;
  if (w < 1 || h < 1 || w > MAX_HOST_SIDE || h > MAX_HOST_SIDE || w * h > v.maxHostPixels) return false;
  if (!HaveOffscreen()) Offset(&a, -v.viewOrigin.x, -v.viewOrigin.y);
  *area = a;
  return true;
}

void SaveArea(HDC hdc, std::span<const BYTE> r) {
  ViewState& v = View();
  RECT a;
  if (!AreaOf(r, &a)) return;
  // The earlier area is dropped only once the new rectangle has passed, so a refused command
  // leaves it available to RestoreArea. From here on a failure leaves no saved area at all.
  DeleteSavedArea();
  v.savedPos = POINT{a.left, a.top};
  v.savedSize = SIZE{a.right - a.left + 1, a.bottom - a.top + 1};
  v.hSavedArea = CreateCompatibleBitmap(hdc, v.savedSize.cx, v.savedSize.cy);
  CMemDC mem(hdc);
  if (v.hSavedArea == nullptr || mem.GetSafeHdc() == nullptr) {
    PrintStatus(2, "Unable to save a screen area.");
    DeleteSavedArea();
    return;
  }
  CSelectedObject into(mem, v.hSavedArea);
  // a is in host coordinates in this branch and in viewer coordinates in the other, as AreaOf
  // decided, so each copy can use it unchanged.
  if (HaveOffscreen()) {
    BitBlt(mem, 0, 0, v.savedSize.cx, v.savedSize.cy, v.hOffscreenDC, a.left, a.top, SRCCOPY);
  } else {
    const RECT area{a.left, a.top, a.left + v.savedSize.cx, a.top + v.savedSize.cy};
    CursorBracket bracket(hdc, area);
    BitBlt(mem, 0, 0, v.savedSize.cx, v.savedSize.cy, hdc, a.left, a.top, SRCCOPY);
  }
}

// A saved area serves once: it is deleted at the end even if no memory DC could be made, and a
// further restore without a new save does nothing.
void RestoreArea(HDC hdc) {
  ViewState& v = View();
  if (v.hSavedArea == nullptr) return;
  CMemDC mem(hdc);
  if (mem.GetSafeHdc() != nullptr) {
    CSelectedObject from(mem, v.hSavedArea);
    POINT at = v.savedPos;
    if (HaveOffscreen()) {
      BitBlt(v.hOffscreenDC, at.x, at.y, v.savedSize.cx, v.savedSize.cy, mem, 0, 0, SRCCOPY);
      // The off-screen copy took the host position; the window needs it shifted. Without an
      // off-screen copy savedPos was already stored in viewer coordinates, so the shift belongs
      // inside this branch.
      at.x -= v.viewOrigin.x;
      at.y -= v.viewOrigin.y;
    }
    const RECT area{at.x, at.y, at.x + v.savedSize.cx, at.y + v.savedSize.cy};
    CursorBracket bracket(hdc, area);
    BitBlt(hdc, at.x, at.y, v.savedSize.cx, v.savedSize.cy, mem, 0, 0, SRCCOPY);
  }
  DeleteSavedArea();
}

int CursorShape(std::span<const BYTE> r) {
  ViewState& v = View();
  const int slot = r[1];
  const WORD applies = U16(r, 2);
  const int width = U16(r, 8), height = U16(r, 10), rowBytes = U16(r, 12);
  const int consumed = static_cast<int>(r.size());
  // A row must hold a bit for each pixel: 32 pixels need 4 bytes, 33 need 5. A refused shape still
  // answers its length, so the commands after it in the packet are carried out.
  if (slot >= CURSOR_SLOTS || width < 1 || height < 1 || width > MAX_CURSOR_SIZE || height > MAX_CURSOR_SIZE ||
      rowBytes < (width + 7) / 8) {
    PrintStatus(2, "Cursor shape refused: slot %d, %d by %d, %d bytes a row.", slot, width, height, rowBytes);
    return consumed;
  }
  // Two masks of equal size follow each other. A 32 by 32 shape with 4-byte rows has 256 mask
  // bytes, in a 270-byte command and a 268-byte block. CommandLength used the same product, so the
  // copy below stays inside r.
  const std::size_t masks = 2u * static_cast<std::size_t>(height) * static_cast<std::size_t>(rowBytes);
  // GHND memory is movable, so it has to be locked for a pointer and unlocked before the handle is
  // passed on.
  const HGLOBAL image = GlobalAlloc(GHND, static_cast<DWORD>(kCursorHeader + masks));
  BYTE* p = image != nullptr ? static_cast<BYTE*>(GlobalLock(image)) : nullptr;
  if (p == nullptr) {
    if (image != nullptr) GlobalFree(image);
    GENDEBUGINTERRUPT(0);
    return consumed;
  }
  std::memcpy(p, r.data() + 4, 10);
  p[10] = 1;  // planes
  p[11] = 1;  // bits per pixel
  std::memcpy(p + kCursorHeader, r.data() + 14, masks);
  GlobalUnlock(image);
  // The slot owns the image and currentCursor only borrows it. It may still name the image freed
  // here, so the next assignment must follow before anything uses it.
  if (const HGLOBAL old = std::exchange(v.cursors[slot], image)) GlobalFree(old);
  v.currentCursor = image;
  if (const auto& shape = Entries().CVC_NewCursorShape) shape(image, applies);
  return consumed;
}

void SelectCursorShape(std::span<const BYTE> r) {
  ViewState& v = View();
  const int slot = r[1];
  if (slot >= CURSOR_SLOTS) return;
  // A slot that holds no shape makes currentCursor null, and the null handle goes to the hook as
  // well.
  v.currentCursor = v.cursors[slot];
  if (const auto& shape = Entries().CVC_NewCursorShape) shape(v.currentCursor, U16(r, 2));
}

void NotifyQrv() {
  const HWND qrv = FindWindow(kQrvClassName, "");
  // A missing window is normal and goes unreported; only a post that fails is.
  if (qrv != nullptr && !PostMessage(qrv, ASM_QRVNOTIFY, 0, 0)) PrintStatus(2, "QRV notice not posted.");
}

// The shared-area bounds from the records, and the records kept.
void SharedBounds(std::span<const BYTE> r, int count) {
  ViewState& v = View();
  bool anyShared = false;
  // These starting values give way to the first shared rectangle that lies on the screen. From
  // (10, 10, 50, 50) and (30, 0, 80, 40) the bounds become (10, 0, 80, 50).
  RECT b{32767, 32767, 0, 0};
  v.sharedRectCount = 0;
  for (int i = 0; i < count; ++i) {
    // Records are nine bytes, four 16-bit edges and a flags byte, starting at byte 2: record 0 at
    // 2, record 1 at 11.
    const std::size_t at = 2 + 9 * static_cast<std::size_t>(i);
    const BYTE flags = r[at + 8];
    if ((flags & 1) == 0) continue;
    const RECT rc{S16(r, at), S16(r, at + 2), S16(r, at + 4), S16(r, at + 6)};
    anyShared = true;
    b.left = std::min(b.left, rc.left);
    b.top = std::min(b.top, rc.top);
    b.right = std::max(b.right, rc.right);
    b.bottom = std::max(b.bottom, rc.bottom);
    // Once the table is full, further rectangles are not kept, but they have already widened the
    // bounds above.
    if (v.sharedRectCount < MAX_SHARED_RECTS) v.sharedRects[v.sharedRectCount++] = SharedRect{rc, flags};
  }
  // With nothing shared the bounds are 150 wide and 0 high rather than the inverted starting
  // values.
  if (!anyShared) b = RECT{0, 0, 150, 0};
  b.left = std::max(b.left, 0);
  b.top = std::max(b.top, 0);
  b.right = std::min(b.right, v.gUserWidth);
  b.bottom = std::min(b.bottom, v.gUserHeight);
  v.gASBoundsRect = b;
  // Clamping to the screen can cross the edges: a rectangle from 900 to 1000 on an 800-wide screen
  // ends with left 900 and right 800. The width is then 0, not -100.
  v.gASWidth = std::max(b.right - b.left, 0);
  v.gASHeight = std::max(b.bottom - b.top, 0);
}

// Fills a host-coordinate region black in the viewer window and the
// off-screen copy.
void BlackOut(HDC hdc, HRGN rgn) {
  const ViewState& v = View();
  const HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  if (HaveOffscreen()) {
    // Drawing commands may have left another mix mode, so plain copying is set for the fill and
    // the former mode put back.
    const int rop = SetROP2(v.hOffscreenDC, R2_COPYPEN);
    FillRgn(v.hOffscreenDC, rgn, black);
    SetROP2(v.hOffscreenDC, rop);
    SelectClipRgn(v.hOffscreenDC, nullptr);
  }
  if (HRGN onScreen = MovedCopy(rgn, -v.viewOrigin.x, -v.viewOrigin.y)) {
    const int rop = SetROP2(hdc, R2_COPYPEN);
    FillRgn(hdc, onScreen, black);
    SetROP2(hdc, rop);
    DeleteObject(onScreen);
  } else {
    GENDEBUGINTERRUPT(0);
  }
  SelectClipRgn(hdc, nullptr);
}

// Copies the host-coordinate region from the off-screen copy into the
// viewer window.
void RestoreFromOffscreen(HDC hdc, HRGN rgn) {
  const ViewState& v = View();
  if (!HaveOffscreen()) return;
  HRGN onScreen = MovedCopy(rgn, -v.viewOrigin.x, -v.viewOrigin.y);
  if (onScreen == nullptr) {
    GENDEBUGINTERRUPT(0);
    return;
  }
  // The clip limits the copy of the whole host screen to the region, however irregular. GDI keeps
  // its own copy of a clip region, so onScreen can be deleted afterwards. The DC is left without a
  // clip.
  SelectClipRgn(hdc, onScreen);
  const RECT host = HostScreenInViewer();
  BitBlt(hdc, host.left, host.top, v.gUserWidth, v.gUserHeight, v.hOffscreenDC, 0, 0, SRCCOPY);
  SelectClipRgn(hdc, nullptr);
  DeleteObject(onScreen);
}

int SharedRects(HDC hdc, std::span<const BYTE> r) {
  ViewState& v = View();
  const int count = r[1];
  CursorBracket bracket(hdc, HostScreenInViewer());
  // The bounds come first because AppCinch computes viewOrigin from them, and the fills, copies
  // and hatching below are all placed by viewOrigin.
  SharedBounds(r, count);
  AppCinch();

  DeleteRegion(v.sharedRgn);
  DeleteRegion(v.coveredRgn);
  DeleteRegion(v.prevCensorRgn);
  // The former censor region is kept for one round, so that what it hid and the new one does not
  // can be shown again below.
  v.prevCensorRgn = std::exchange(v.censorRgn, nullptr);
  v.sharedRgn = EmptyRegion();
  v.coveredRgn = EmptyRegion();
  v.censorRgn = EmptyRegion();
  DeleteRegion(v.outsideRgn);
  v.outsideRgn = CreateRectRgn(0, 0, v.gUserWidth, v.gUserHeight);
  CRgn piece;
  // On failure the command still counts as consumed. The regions that were made stay in the state
  // and are deleted by the next 188.
  if (v.sharedRgn == nullptr || v.coveredRgn == nullptr || v.censorRgn == nullptr || v.outsideRgn == nullptr ||
      !piece.CreateRectRgn(0, 0, 0, 0)) {
    GENDEBUGINTERRUPT(0);
    return static_cast<int>(r.size());
  }
  // Walking from last to first makes record 0 the topmost. If record 0 is unshared (0, 0, 50, 50)
  // over shared record 1 (0, 0, 100, 100), the small square ends up covered. With the two swapped,
  // the shared rectangle comes last and takes itself out of the covered region.
  for (int i = count - 1; i >= 0; --i) {
    const std::size_t at = 2 + 9 * static_cast<std::size_t>(i);
    SetRectRgn(static_cast<HRGN>(piece.GetSafeHandle()), S16(r, at), S16(r, at + 2), S16(r, at + 4), S16(r, at + 6));
    const HRGN rect = static_cast<HRGN>(piece.GetSafeHandle());
    if (r[at + 8] & 1) {
      CombineRgn(v.sharedRgn, v.sharedRgn, rect, RGN_OR);
      CombineRgn(v.coveredRgn, v.coveredRgn, rect, RGN_DIFF);
    } else {
      CombineRgn(v.coveredRgn, v.coveredRgn, rect, RGN_OR);
    }
  }
  // For shared rectangles that lie on the screen, XOR with the full screen leaves the screen minus
  // the shared area.
  CombineRgn(v.outsideRgn, v.outsideRgn, v.sharedRgn, RGN_XOR);
  // Only covered parts of the shared area are hatched; covered parts elsewhere belong to the
  // outside region and are blackened.
  CombineRgn(v.censorRgn, v.sharedRgn, v.coveredRgn, RGN_AND);
  BlackOut(hdc, v.outsideRgn);
  if (v.prevCensorRgn != nullptr) {
    CRgn uncensored;
    if (uncensored.CreateRectRgn(0, 0, 0, 0)) {
      const HRGN u = static_cast<HRGN>(uncensored.GetSafeHandle());
      // Old minus new is what is no longer censored. Its pixels come from the off-screen copy,
      // since the hatch is drawn only in the window, and this has to precede the new hatching.
      CombineRgn(u, v.prevCensorRgn, v.censorRgn, RGN_DIFF);
      RestoreFromOffscreen(hdc, u);
    } else {
      GENDEBUGINTERRUPT(0);
    }
  }
  DrawCensorBoxes(hdc);
  if (const auto& pan = Entries().PanAppCinch) pan();
  return static_cast<int>(r.size());
}

int ReceiverNotBuilt(BYTE op) {
  PrintStatus(2, "Received command %d, which this viewer does not draw.", op);
  return -1;
}

int Dispatch(HDC hdc, std::span<const BYTE> rest) {
  const BYTE op = rest[0];
  const int n = CommandLength(rest);
  if (n == -1) {
    ReportInvalid(op);
    return -1;
  }
  if (n == -2) {
    ReportShort(op, rest.size());
    return -1;
  }
  // Zero comes with 138, the ordinary end of a packet: the walk stops without a report and without
  // counting an invalid command.
  if (n == 0) return op == 138 ? -1 : ReceiverNotBuilt(op);
  // The receiver sees its own command only, so r.size() equals n, and several receivers return it
  // as the length consumed.
  const auto r = rest.first(static_cast<std::size_t>(n));
  switch (op) {
    case 50: case 51: case 113: case 189: case 200: case 201: case 206:
      // Without a hook the command is skipped but still consumed, so the rest of the packet runs.
      if (const auto& shell = Entries().ShellCommand) shell(r);
      return n;
    case 114: return CursorShape(r);
    case 115: SelectCursorShape(r); return n;
    case 116: SaveArea(hdc, r); return n;
    case 117: RestoreArea(hdc); return n;
    case 118: DeleteSavedArea(); return n;
    case 102: return ReceiveBitmap(r);
    case 103: return ReceiveBigBitmap(r);
    case 104: return ReceiveBigBitmapBits(r);
    case 124: return ReceiveDIB(r);
    case 125: return ReceiveDIBBits(r);
    case 126: case 127: case 128: return ReceiveDIBColors(r);
    case 129: return ReceiveBothSetDIBits(hdc, r);
    case 140: return ReceiveRemoveDIBEntry(r);
    case 141: return ReceiveRemoveDDBEntry(r);
    case 119: return ReceiveDIBToBitmap(r);
    case 120: return ReceiveDIBToDDBBits(r);
    case 139: return ReceiveBothStretchDIBits(hdc, r);
    case 146: case 158: return ReceiveSaveScreenRegion(r);
    case 121: case 153: return ReceivePalette(hdc, r);
    case 143: case 144: case 145: return ReceivePalTrans(r);
    case 149: return ReceiveRGBQuadTable16(r);
    case 105: case 106: case 110: case 111: case 112: case 122: case 123: case 131: case 132: case 133:
    case 147: case 148: case 152: case 154: case 155: case 156: case 157: case 170: case 171: case 172:
      return ReceiveDrawing(hdc, r);
    case 107: case 108: case 109: case 159: case 176: case 177: case 180: case 181: case 182: case 183:
    case 184: case 185: case 186: case 187:
      return ReceiveFontCommand(hdc, r);
    case 130: return HostDimensions(hdc, r);
    case 150:
      View().viewerPaused = FALSE;
      // QueuePauseRequest marked this release as due. The partial form keeps the off-screen copy,
      // the palette and the censor region, so drawing can go on at once.
      if (View().gNeedToCleanup != 0) CleanupGDI(FALSE);
      return n;
    case 151: return n;
    case 188: return SharedRects(hdc, r);
    case 203: static_cast<void>(MessageBeep(U16(r, 1))); return n;
    case 205: NotifyQrv(); return n;
    default: return ReceiverNotBuilt(op);
  }
}

// The viewer window's DC for one packet, with the viewer's palette.
class ViewerDC {
 public:
  explicit ViewerDC(HWND hwnd) : dc_(hwnd), palette_(dc_, View().hPalette, FALSE) {
    if (palette_.IsSelected()) static_cast<void>(RealizePalette(dc_));
  }
  HDC Get() const { return dc_; }

 private:
  // Members are built in this order and destroyed in reverse: palette_ needs a ready DC and must
  // be gone before dc_ releases it. Do not swap them.
  CClientDC dc_;
  CSelectedPalette palette_;
};

void PutShort(BYTE* p, long v) {
  // Clamping keeps a far coordinate on its own side: 40000 is sent as 32767, where plain
  // truncation would send -25536.
  kernel::PutLe16(p, static_cast<WORD>(std::clamp<long>(v, -32768, 32767)));
}

}  // namespace

// ---------------------------------------------------------------- state

ViewState::~ViewState() {
  for (HGLOBAL& c : cursors)
    if (c != nullptr) GlobalFree(std::exchange(c, nullptr));
  for (HRGN* r : {&sharedRgn, &coveredRgn, &outsideRgn, &censorRgn, &prevCensorRgn}) DeleteRegion(*r);
  if (hSavedArea != nullptr) DeleteObject(hSavedArea);
  if (hOffscreenDC != nullptr) {
    // A bitmap cannot be deleted while selected into a DC, so the DC gets its first bitmap back
    // before either goes. The palette is deleted last, after the DCs that may have it selected.
    if (hOffscreenFirstBitmap != nullptr) SelectObject(hOffscreenDC, hOffscreenFirstBitmap);
    DeleteDC(hOffscreenDC);
  }
  if (hOffscreenBitmap != nullptr) DeleteObject(hOffscreenBitmap);
  if (hMyDC != nullptr) DeleteDC(hMyDC);
  if (hPalette != nullptr) DeleteObject(hPalette);
}

ViewState& View() { return kernel::TaskState<ViewState>(); }

// Answers the whole length in bytes, 0 to end the packet, -1 for an unknown opcode or -2 when
// bytes are missing. Each variable rule handled here first makes sure the header is present, then
// reads the count in it, then checks that the counted bytes are there too.
int CommandLength(std::span<const BYTE> bytes) {
  if (bytes.empty()) return -2;
  const OpcodeRule& rule = kRules[bytes[0]];
  switch (rule.rule) {
    case Rule::Invalid: return -1;
    case Rule::EndsPacket:
    case Rule::Unreadable: return 0;
    case Rule::Fixed: return bytes.size() >= rule.length ? rule.length : -2;
    case Rule::CursorShape: {
      if (bytes.size() < 14) return -2;
      const std::size_t n = 14 + 2 * std::size_t{U16(bytes, 10)} * U16(bytes, 12);
      return bytes.size() >= n ? static_cast<int>(n) : -2;
    }
    case Rule::SharedRects: {
      if (bytes.size() < 2) return -2;
      // Three records give 2 + 27 = 29 bytes; a count of 0 is valid and gives 2.
      const std::size_t n = 2 + 9 * std::size_t{bytes[1]};
      return bytes.size() >= n ? static_cast<int>(n) : -2;
    }
    case Rule::Bitmap: {
      // Bits of 64 KB or more cannot come in one command: they end the
      // packet like bits that do not lie inside it.
      if (bytes.size() < 11) return -2;
      // Values of 1, 100 and 80 give 8000 bytes of bits and a command of 8011.
      const std::size_t bits = std::size_t{bytes[9]} * U16(bytes, 7) * static_cast<WORD>(U16(bytes, 5));
      const std::size_t n = 11 + bits;
      return bits < 65536 && bytes.size() >= n ? static_cast<int>(n) : -2;
    }
    case Rule::BigBits: {
      if (bytes.size() < 4) return -2;
      const std::size_t n = 4 + std::size_t{U16(bytes, 2)};
      return bytes.size() >= n ? static_cast<int>(n) : -2;
    }
    case Rule::Dib: {
      if (bytes.size() < 18) return -2;
      // Only the first piece travels in this command: the image size at byte 12 counts up to
      // DIB_PIECE, and the rest is left to later commands.
      const std::size_t n = 18 + std::min<std::size_t>(U32(bytes, 12), DIB_PIECE);
      return bytes.size() >= n ? static_cast<int>(n) : -2;
    }
    case Rule::Colors: {
      if (bytes.size() < 5) return -2;
      // Sixteen entries make 37 bytes for 126, with 2-byte entries, and 69 for 127, with 4-byte
      // ones.
      const std::size_t n = 5 + rule.length * std::size_t{U16(bytes, 3)};
      return bytes.size() >= n ? static_cast<int>(n) : -2;
    }
    case Rule::Stateful: return StatefulLength(bytes);
    case Rule::Text: return FontCommandLength(bytes);
    case Rule::DibToBitmap: {
      if (bytes.size() < 18) return -2;
      const std::int64_t n = 18 + DdbFirstPiece(bytes);
      return static_cast<std::int64_t>(bytes.size()) >= n ? static_cast<int>(n) : -2;
    }
    case Rule::PaletteEntries: {
      if (bytes.size() < 4) return -2;
      // Sixteen entries make 52 bytes for 121 and 68 for 153.
      const std::size_t n = 4 + rule.length * std::size_t{U16(bytes, 2)};
      return bytes.size() >= n ? static_cast<int>(n) : -2;
    }
    case Rule::Points: {
      const PointsLayout l = LayoutOf(bytes[0]);
      if (bytes.size() < l.header) return -2;
      const std::size_t count = l.countBytes == 1 ? bytes[l.countAt] : U16(bytes, l.countAt);
      // A count of 5 makes 22 bytes for 170, whose header is 2 bytes, and 31 for 110, whose header
      // is 11.
      const std::size_t n = l.header + 4 * count;
      return bytes.size() >= n ? static_cast<int>(n) : -2;
    }
  }
  return -1;
}

// ---------------------------------------------------------------- interpreting

void InterpretCommands(const BYTE* commands, int length) {
  ViewState& v = View();
  const LinkState& link = Link();
  // A packet that arrives without a live viewer window, or while the link is closing, is dropped
  // without a report.
  if (commands == nullptr || length <= 0 || v.hViewerWnd == nullptr || !IsWindow(v.hViewerWnd) || link.quitting ||
      !link.viewerRunning)
    return;
  ViewerDC dc(v.hViewerWnd);
  if (dc.Get() == nullptr) return;
  const std::span<const BYTE> all(commands, static_cast<std::size_t>(length));
  std::size_t at = 0;
  // quitting is read again before each command because one of them, such as a refused 130, can set
  // it in the middle of a packet.
  while (at < all.size() && !Link().quitting) {
    const auto rest = all.subspan(at);
    const BYTE op = rest[0];
    // While paused only 150 gets through. Anything else drops the rest of the packet, including a
    // 150 further on in it.
    if (v.viewerPaused && op != 150) break;
    const int n = Dispatch(dc.Get(), rest);
    if (n < 0) break;
    v.previousOpcode = op;
    at += static_cast<std::size_t>(n);
  }
}

// ---------------------------------------------------------------- requests

void QueuePauseRequest() {
  ViewState& v = View();
  // Set before the request is queued, so packets already on their way are ignored from this
  // moment.
  v.viewerPaused = TRUE;
  // The tick count wraps to 0 about every 49.7 days, and a 0 stored here would read as nothing to
  // release.
  v.gNeedToCleanup = std::max<DWORD>(GetTickCount(), 1);  // nonzero: a release is due
  const BYTE pause[1] = {CMD_PAUSE};
  static_cast<void>(QueueCommand(pause));
}

void QueuePlayRequest() {
  // Commands are taken again without waiting for the host. A release that is due stays marked
  // until CleanupGDI runs, as it does for command 150.
  View().viewerPaused = FALSE;
  const BYTE play[1] = {CMD_PLAY};
  static_cast<void>(QueueCommand(play));
}

void QueuePaintRequest(const RECT* rect, BOOL inViewerCoordinates) {
  ViewState& v = View();
  if (!Link().viewerRunning || rect == nullptr) return;
  // At the limit the request is dropped and paintLost records it; the next request that finds room
  // clears the flag.
  if (Link().cb.count >= PAINT_QUEUE_LIMIT) {
    v.paintLost = true;
    GENDEBUGINTERRUPT(0);
    return;
  }
  v.paintLost = false;
  RECT r = *rect;
  // The host expects its own coordinates: with viewOrigin (100, 50), viewer point (10, 10) is sent
  // as (110, 60).
  if (inViewerCoordinates) Offset(&r, v.viewOrigin.x, v.viewOrigin.y);
  BYTE paint[9] = {CMD_PAINT};
  PutShort(paint + 1, r.left);
  PutShort(paint + 3, r.top);
  PutShort(paint + 5, r.right);
  PutShort(paint + 7, r.bottom);
  static_cast<void>(QueueCommand(paint));
}

// ---------------------------------------------------------------- painting

void QuickViewerRepaint() {
  ViewState& v = View();
  PAINTSTRUCT ps{};
  const HDC hdc = BeginPaint(v.hViewerWnd, &ps);
  if (hdc == nullptr) return;
  {
    // The inner scopes matter: the palette selection and the cursor bracket both use hdc and must
    // end before EndPaint gives it up.
    const RECT rc = ps.rcPaint;
    CursorBracket bracket(hdc, rc);
    {
      CSelectedPalette palette(hdc, v.hPalette, FALSE);
      if (palette.IsSelected()) static_cast<void>(RealizePalette(hdc));
      // Without an off-screen copy nothing is drawn here; the host is asked for the rectangle and
      // its commands fill it later.
      if (HaveOffscreen())
        BitBlt(hdc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, v.hOffscreenDC, rc.left + v.viewOrigin.x,
               rc.top + v.viewOrigin.y, SRCCOPY);
      else
        QueuePaintRequest(&rc, TRUE);
    }
    // Hatching comes after the copy, which would otherwise paint over it with the uncensored
    // pixels.
    DrawCensorBoxes(hdc);
  }
  EndPaint(v.hViewerWnd, &ps);
}

void DrawCensorBoxes(HDC hdc) {
  const ViewState& v = View();
  if (hdc == nullptr || v.censorRgn == nullptr) return;
  RECT former{};
  // Keeps the bounding rectangle of the current clip, which is what gets put back at the end.
  const int clipKind = GetClipBox(hdc, &former);
  CBrush hatch;
  if (!hatch.Attach(CreateHatchBrush(HS_BDIAGONAL, RGB(0, 255, 0)))) {
    GENDEBUGINTERRUPT(0);
    return;
  }
  HRGN clip = MovedCopy(v.censorRgn, -v.viewOrigin.x, -v.viewOrigin.y);
  if (clip == nullptr) {
    GENDEBUGINTERRUPT(0);
    return;
  }
  const CScopeExit dropClip([clip] { DeleteObject(clip); });
  // The hatch lines up with the host screen's grid: its origin is where
  // host point (0,0) lies on the screen, modulo the pattern's 8 pixels.
  POINT org{-v.viewOrigin.x, -v.viewOrigin.y};
  if (v.hViewerWnd != nullptr) ClientToScreen(v.hViewerWnd, &org);
  const int oldMode = SetBkMode(hdc, TRANSPARENT);
  // The remainder of a negative number is negative in C++, so 8 is added and the remainder taken
  // again: -3 becomes 5.
  const DWORD oldOrg = SetBrushOrg(hdc, ((org.x % 8) + 8) % 8, ((org.y % 8) + 8) % 8);
  {
    CSelectedObject brush(hdc, hatch);
    CSelectedObject pen(hdc, GetStockObject(NULL_PEN));
    SelectClipRgn(hdc, clip);
    const RECT host = HostScreenInViewer();
    // A rectangle without a pen fills one pixel short of its right and
    // bottom edges.
    Rectangle(hdc, host.left, host.top, host.right + 1, host.bottom + 1);
  }
  if (clipKind != ERROR) {
    CRgn back;
    if (back.CreateRectRgnIndirect(&former)) SelectClipRgn(hdc, static_cast<HRGN>(back.GetSafeHandle()));
  } else {
    SelectClipRgn(hdc, nullptr);
  }
  // The former origin is packed as x in the low word and y in the high one; the casts to short
  // keep negative values negative.
  SetBrushOrg(hdc, static_cast<short>(LOWORD(oldOrg)), static_cast<short>(HIWORD(oldOrg)));
  SetBkMode(hdc, oldMode);
}

void AppCinch() {
  ViewState& v = View();
  SIZE client{0, 0};
  // The hook, when set, is told the shared size and answers the client size. Otherwise the window
  // is measured, and with neither the size stays 0 by 0.
  if (const auto& take = Entries().NewHostSize) {
    client = take(v.gASWidth, v.gASHeight);
  } else if (RECT rc{}; v.hViewerWnd != nullptr && GetClientRect(v.hViewerWnd, &rc)) {
    client = SIZE{rc.right - rc.left, rc.bottom - rc.top};
  }
  v.sharedOrigin = POINT{v.gASBoundsRect.left, v.gASBoundsRect.top};
  const int frame = 2 * GetSystemMetrics(SM_CYFRAME);
  // Panning stops where the shared area and frame end: 1000 wide with a frame of 8 in a client of
  // 600 allows 0 to 408. An area smaller than the client allows only 0.
  v.panOffset.x = std::clamp<LONG>(v.panOffset.x, 0, std::max<LONG>(0, v.gASWidth + frame - client.cx));
  v.panOffset.y = std::clamp<LONG>(v.panOffset.y, 0, std::max<LONG>(0, v.gASHeight + frame - client.cy));
  const POINT origin{v.sharedOrigin.x + v.panOffset.x, v.sharedOrigin.y + v.panOffset.y};
  const LONG dx = origin.x - v.viewOrigin.x, dy = origin.y - v.viewOrigin.y;
  if ((dx != 0 || dy != 0)) {
    // Called before viewOrigin changes, so the hook gets the distance while View() still holds the
    // old origin.
    if (const auto& scroll = Entries().CVC_Scroll) scroll(static_cast<int>(dx), static_cast<int>(dy));
  }
  v.viewOrigin = origin;
  if (v.hViewerWnd != nullptr) InvalidateRect(v.hViewerWnd, nullptr, FALSE);
}

BOOL PointIsInVisibleSharedArea(int x, int y) {
  const ViewState& v = View();
  // Takes host coordinates. After CleanupGDI there is no shared region, so the answer is FALSE
  // until the next 188 builds one.
  if (v.sharedRgn == nullptr || !PtInRegion(v.sharedRgn, x, y)) return FALSE;
  return v.coveredRgn == nullptr || !PtInRegion(v.coveredRgn, x, y);
}

// ---------------------------------------------------------------- the off-screen copy

void PrepareOffscreenBitmap(HDC hdc) {
  ViewState& v = View();
  if (v.hOffscreenBitmap != nullptr) {
    // The bitmap has to be deselected before it can be deleted. The DC itself survives a change of
    // size and is used again below.
    if (v.hOffscreenDC != nullptr && v.hOffscreenFirstBitmap != nullptr)
      SelectObject(v.hOffscreenDC, v.hOffscreenFirstBitmap);
    DeleteObject(std::exchange(v.hOffscreenBitmap, nullptr));
    v.hOffscreenFirstBitmap = nullptr;
  }
  auto dropDC = [&v] {
    if (v.hOffscreenDC == nullptr) return;
    if (v.hOffscreenOldPalette != nullptr) SelectPalette(v.hOffscreenDC, std::exchange(v.hOffscreenOldPalette, nullptr), TRUE);
    DeleteDC(std::exchange(v.hOffscreenDC, nullptr));
  };
  // Also the way to tear everything down: CleanupGDI calls with a null DC once the old bitmap is
  // no longer wanted.
  if (!v.bDoOffscreen || hdc == nullptr) {
    dropDC();
    return;
  }
  if (v.hOffscreenDC == nullptr) {
    v.hOffscreenDC = CreateCompatibleDC(hdc);
    if (v.hOffscreenDC == nullptr) {
      PrintStatus(2, "Unable to create offscreen DC.");
      // Turning the wish off keeps later calls from trying again until it is set elsewhere.
      // ReceiveDimensions then answers FALSE.
      v.bDoOffscreen = FALSE;
      return;
    }
    if (v.hPalette != nullptr) v.hOffscreenOldPalette = SelectPalette(v.hOffscreenDC, v.hPalette, FALSE);
  }
  // Made to match hdc, not the memory DC: a new memory DC holds a one-bit bitmap, and a bitmap
  // compatible with it would be monochrome.
  v.hOffscreenBitmap = CreateCompatibleBitmap(hdc, v.gUserWidth, v.gUserHeight);
  if (v.hOffscreenBitmap == nullptr) {
    PrintStatus(2, "Unable to create offscreen bitmap.");
    dropDC();
    v.bDoOffscreen = FALSE;
    return;
  }
  v.hOffscreenFirstBitmap = SelectObject(v.hOffscreenDC, v.hOffscreenBitmap);
  // A new bitmap's contents are undefined, so it is blackened before anything is copied from it.
  PatBlt(v.hOffscreenDC, 0, 0, v.gUserWidth, v.gUserHeight, BLACKNESS);
}

BOOL ReceiveDimensions(HDC hdc, int width, int height, BOOL keep) {
  ViewState& v = View();
  // With keep, an unchanged size leaves the picture as it is. HostDimensions passes FALSE, so each
  // 130 starts from a black copy.
  if (keep && HaveOffscreen() && width == v.gUserWidth && height == v.gUserHeight) return TRUE;
  v.gUserWidth = width;
  v.gUserHeight = height;
  PrepareOffscreenBitmap(hdc);
  return HaveOffscreen() ? TRUE : FALSE;
}

// ---------------------------------------------------------------- release

void CleanupGDI(BOOL full) {
  ViewState& v = View();
  v.gNeedToCleanup = 0;
  ReleaseDrawing();
  ReleaseCaches();
  ReleaseFonts();
  ReleaseTranslationTables();
  // These two go even in the partial release, while the censor region stays so DrawCensorBoxes can
  // still hatch.
  DeleteRegion(v.sharedRgn);
  DeleteRegion(v.coveredRgn);
  if (!full) return;
  DeleteRegion(v.censorRgn);
  DeleteRegion(v.prevCensorRgn);
  DeleteRegion(v.outsideRgn);
  DeleteSavedArea();
  v.bDoOffscreen = FALSE;
  PrepareOffscreenBitmap(nullptr);
  if (v.hMyDC != nullptr) {
    if (v.hMyOldPalette != nullptr) SelectPalette(v.hMyDC, std::exchange(v.hMyOldPalette, nullptr), TRUE);
    DeleteDC(std::exchange(v.hMyDC, nullptr));
  }
  // Comes last because the off-screen DC and hMyDC had this palette selected or may have had; both
  // are gone by now.
  if (v.hPalette != nullptr) DeleteObject(std::exchange(v.hPalette, nullptr));
}

void RemoveResources() {
  ViewState& v = View();
  for (HGLOBAL& c : v.cursors)
    if (c != nullptr) GlobalFree(std::exchange(c, nullptr));
  // currentCursor only pointed at one of the images just freed, so it is cleared, not freed again.
  v.currentCursor = nullptr;
  RemoveFontResources();
}

void GetDisplayAddrs() {
  ViewState& v = View();
  const HMODULE display = GetModuleHandle("DISPLAY");
  // MAKEINTRESOURCE passes an ordinal in place of a name: entries 14 and 2 of the display module.
  // Without the module both pointers are null.
  v.displayExtTextOut = display != nullptr ? GetProcAddress(display, MAKEINTRESOURCE(14)) : nullptr;
  v.displayColorInfo = display != nullptr ? GetProcAddress(display, MAKEINTRESOURCE(2)) : nullptr;
  if (v.displayExtTextOut == nullptr || v.displayColorInfo == nullptr) GENDEBUGINTERRUPT(0);
}

}  // namespace guest
