/*
 * Draws bitmaps with one colour left out, tells which operands a raster operation reads, passes
 * messages to MDDATA's window and turns hexadecimal text into bytes. The window handle, the debug
 * switches and the driver's capability stay in the task's ShareModuleData between calls.
 * FindVexraWindow has to succeed before the two message routines can deliver anything. TRANSBLT
 * takes one of three paths: a plain OR, the driver's own transparency, or a mask built here.
 */
#include "sharing/common/both.h"

#include <algorithm>
#include <csignal>
#include <optional>
#include <string_view>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxgdi.h"
#include "platform/kernel/debug.h"
#include "platform/kernel/profile.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/userdef.h"
#include "platform/user/window.h"
#include "sharing/common/options.h"
#include "sharing/common/sharedata.h"

namespace {

// Strings of both programs' tables that these routines show.
constexpr UINT IDS_BADCOMMANDLINE = 3;
constexpr UINT IDS_LOSTVEXRA = 7;
constexpr UINT IDS_VEXRANOTANSWERING = 8;
constexpr UINT IDS_NOVEXRA = 11;

constexpr int kPostTries = 32;
constexpr int kHexPlaces = 42;
constexpr int kMaxHexBytes = kHexPlaces / 2;

// ---------------------------------------------------------------- TRANSBLT

// A memory DC with a bitmap of its own selected into it. At the end the
// previous object goes back, then the bitmap and the DC are deleted.
struct DcWithObject {
  CMemDC dc;
  CBitmap object;
  // Declared last so that it is destroyed first: GDI does not delete a bitmap that is still
  // selected into a DC.
  std::optional<CSelectedObject> previous;

  // False when the DC or the bitmap cannot be had or selected.
  bool Make(HDC compatible, HBITMAP bitmap) {
    // Make owns the bitmap from the call on, so a failure here must delete it.
    if (!dc.CreateCompatibleDC(compatible)) {
      if (bitmap) static_cast<void>(DeleteObject(bitmap));  // never selected
      return false;
    }
    if (!object.Attach(bitmap)) return false;
    previous.emplace(dc, object);
    return previous->IsSelected();
  }
};

// One blit of a whole rectangle: BitBlt for equal sizes, else StretchBlt
// from the full source size.
struct Blitter {
  int cx, cy, cxSrc, cySrc;
  BOOL operator()(HDC to, int x, int y, HDC from, int xFrom, int yFrom, DWORD rop) const {
    if (cx == cxSrc && cy == cySrc) return BitBlt(to, x, y, cx, cy, from, xFrom, yFrom, rop);
    return StretchBlt(to, x, y, cx, cy, from, xFrom, yFrom, cxSrc, cySrc, rop);
  }
};

// With NEWTRANSPARENT a capable driver skips source pixels that equal the background colour. If
// either setting is refused the blit may have drawn opaquely, so the result is FALSE even when the
// blit itself worked.
BOOL DriverTransBlt(HDC dest, int x, int y, HDC src, int xSrc, int ySrc, const Blitter& blit,
                    COLORREF transparent) {
  const COLORREF oldColor = SetBkColor(dest, transparent);
  const int oldMode = SetBkMode(dest, NEWTRANSPARENT);
  const BOOL ok = blit(dest, x, y, src, xSrc, ySrc, SRCCOPY);
  if (oldMode != 0) SetBkMode(dest, oldMode);
  if (oldColor != CLR_INVALID) SetBkColor(dest, oldColor);
  return ok && oldMode != 0 && oldColor != CLR_INVALID;
}

// The mask method: source XOR, mask AND, source XOR leaves the destination
// where the mask is white and the source where it is black.
BOOL MaskTransBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int xSrc, int ySrc, int cxSrc,
                  int cySrc, bool offscreen, const Blitter& blit, COLORREF transparent) {
  DcWithObject work;
  HDC target = dest;
  BOOL ok = TRUE;
  if (offscreen) {
    if (!work.Make(dest, CreateCompatibleBitmap(dest, cx, cy))) return FALSE;
    ok &= BitBlt(work.dc, 0, 0, cx, cy, dest, x, y, SRCCOPY);
    // Puts the destination's x, y on pixel 0, 0 of the work bitmap, so the blits below use the
    // same coordinates for either target.
    static_cast<void>(SetWindowOrg(work.dc, x, y));  // the previous origin, 0, 0
    target = work.dc;
  }
  DcWithObject mask;
  if (!mask.Make(src, CreateBitmap(cxSrc, cySrc, 1, 1, nullptr))) return FALSE;
  // Must precede the mask blit: going from colour to monochrome, pixels of the background colour
  // turn white and the others black.
  const COLORREF oldSrcColor = SetBkColor(src, transparent);
  ok &= BitBlt(mask.dc, 0, 0, cxSrc, cySrc, src, xSrc, ySrc, SRCCOPY);
  // A monochrome source takes the target's background colour for 1 bits and its text colour for 0
  // bits, so the AND needs exactly white and black. Under white, D ^ S ^ S gives D back; under
  // black, 0 ^ S gives S.
  const COLORREF oldBk = SetBkColor(target, RGB(255, 255, 255));
  const COLORREF oldText = SetTextColor(target, RGB(0, 0, 0));
  ok &= blit(target, x, y, src, xSrc, ySrc, SRCINVERT);
  ok &= blit(target, x, y, mask.dc, 0, 0, SRCAND);
  ok &= blit(target, x, y, src, xSrc, ySrc, SRCINVERT);
  SetTextColor(target, oldText);
  SetBkColor(target, oldBk);
  if (offscreen) ok &= BitBlt(dest, x, y, cx, cy, work.dc, x, y, SRCCOPY);
  SetBkColor(src, oldSrcColor);
  return ok ? TRUE : FALSE;
}

// ---------------------------------------------------------------- debug switches

// Reads [Debug] key while the switch is on; a 0 turns it off for the run.
bool DebugSwitch(LPCSTR key, bool& off) {
  // A missing key reads as 0 too. Once off, the INI file is not read again, so an edit from 0 to 1
  // waits for the next run, while 1 to 0 works at the next call.
  if (off) return false;
  const int value = static_cast<int>(GetPrivateProfileInt("Debug", key, 0, IniPathname()));
  if (value == 0) off = true;
  return !off;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// The rop's truth-table byte.
BYTE RopIndex(DWORD rop) { return static_cast<BYTE>((rop >> 16) & 0xFF); }

}  // namespace

BOOL TRANSBLT(HDC hdcDest, int x, int y, int cx, int cy, HDC hdcSrc, int xSrc, int ySrc, int cxSrc,
              int cySrc, UINT flags, COLORREF transparent) {
  if (hdcDest == nullptr || hdcSrc == nullptr) return FALSE;
  ShareModuleData& d = ShareData();
  if (d.driverTransparency < 0)
    d.driverTransparency = (GetDeviceCaps(hdcDest, CAPS1) & C1_TRANSPARENT) ? 1 : 0;
  const Blitter blit{cx, cy, cxSrc, cySrc};
  if (flags & TB_MONOCHROME) return blit(hdcDest, x, y, hdcSrc, xSrc, ySrc, SRCPAINT);
  if (d.driverTransparency == 1)
    return DriverTransBlt(hdcDest, x, y, hdcSrc, xSrc, ySrc, blit, transparent);
  return MaskTransBlt(hdcDest, x, y, cx, cy, hdcSrc, xSrc, ySrc, cxSrc, cySrc,
                      (flags & TB_OFFSCREEN) != 0, blit, transparent);
}

// A table bit's number is brush * 4 + source * 2 + destination, so the high four bits are the
// results for brush 1 and the low four those for brush 0. SRCCOPY (0xCC) has C twice: no brush.
// PATCOPY (0xF0) has F and 0: brush.
BOOL RopUsesBrush(DWORD rop) {
  const BYTE b = RopIndex(rop);
  return (b >> 4) != (b & 0x0F);
}

// Compares the bits for source 1 with those for source 0: 0xCC gives 0x33 against 0, so the source
// counts; 0xF0 gives 0x30 twice.
BOOL RopUsesSrc(DWORD rop) {
  const BYTE b = RopIndex(rop);
  return ((b >> 2) & 0x33) != (b & 0x33);
}

// Compares odd with even bits: 0xCC gives 0x44 twice, so no destination; SRCINVERT (0x66) gives
// 0x11 against 0x44.
BOOL RopUsesDst(DWORD rop) {
  const BYTE b = RopIndex(rop);
  return ((b >> 1) & 0x55) != (b & 0x55);
}

BOOL EitherOr(UINT a, UINT b, UINT c, UINT d, UINT e) {
  const auto either = [&](UINT v) { return (v & 0xFF) == (d & 0xFF) || (v & 0xFF) == (e & 0xFF); };
  return either(a) && either(b) && either(c);
}

BOOL FindVexraWindow(LPCSTR lpCmdLine) {
  std::string_view arg = lpCmdLine ? std::string_view(lpCmdLine) : std::string_view();
  while (!arg.empty() && (arg.front() == ' ' || arg.front() == '\t')) arg.remove_prefix(1);
  while (!arg.empty() && (arg.back() == ' ' || arg.back() == '\t')) arg.remove_suffix(1);
  ShareModuleData& d = ShareData();
  // Cleared before any check, so that a failed search leaves no old handle for the message
  // routines.
  d.hVexraWnd = nullptr;
  if (arg.empty()) {
    ShowShareString(MB_OK | MB_ICONHAND, IDS_BADCOMMANDLINE);
    return FALSE;
  }
  // The trimmed view need not end at a NUL, hence the copy into a string.
  d.hVexraWnd = FindWindow(std::string(arg).c_str(), nullptr);
  if (d.hVexraWnd == nullptr) {
    ShowShareString(MB_OK | MB_ICONHAND, IDS_NOVEXRA);
    return FALSE;
  }
  return TRUE;
}

LRESULT SENDVEXRAMESSAGE(UINT msg, WPARAM wParam, LPARAM lParam) {
  const HWND vexra = ShareData().hVexraWnd;
  return vexra ? SendMessage(vexra, msg, wParam, lParam) : -1;
}

BOOL POSTVEXRAMESSAGE(UINT msg, WPARAM wParam, LPARAM lParam) {
  ShareModuleData& d = ShareData();
  if (d.hVexraWnd == nullptr) return FALSE;
  for (int tries = 0; tries < kPostTries; ++tries) {
    if (PostMessage(d.hVexraWnd, msg, wParam, lParam)) return TRUE;
    // Tells a vanished window, where retrying is pointless, from a post that was merely refused.
    if (!IsWindow(d.hVexraWnd)) {
      ShowShareString(MB_OK | MB_ICONHAND, IDS_LOSTVEXRA);
      d.hVexraWnd = nullptr;
      return FALSE;
    }
    // Lets the other tasks, MDDATA among them, empty their queues.
    MSG peeked;
    // PM_NOREMOVE leaves this program's own messages in its queue for its normal loop.
    static_cast<void>(PeekMessage(&peeked, nullptr, 0, 0, PM_NOREMOVE));
  }
  // The handle is kept here, so a later call tries again.
  ShowShareString(MB_OK | MB_ICONHAND, IDS_VEXRANOTANSWERING);
  return FALSE;
}

BYTE AsciiHexToByte(LPCSTR lpDigits) {
  if (lpDigits == nullptr) return 0;
  const int high = HexDigit(lpDigits[0]);
  // The second character is read only when the first is not the NUL, so an empty text is not
  // overrun. "7" gives 0x70.
  const int low = lpDigits[0] ? HexDigit(lpDigits[1]) : 0;
  return static_cast<BYTE>(high << 4 | low);
}

BOOL AsciiToHex(LPBYTE lpDest, LPCSTR lpText, int count) {
  // The upper limit keeps 2 * count within the 42 places, so the start computed below cannot fall
  // before the array.
  if (lpDest == nullptr || lpText == nullptr || count < 1 || count > kMaxHexBytes) return FALSE;
  char places[kHexPlaces];
  const std::string_view text(lpText);
  const std::size_t kept = std::min<std::size_t>(text.size(), kHexPlaces);
  std::fill(places, places + kHexPlaces - kept, '0');
  std::copy(text.end() - static_cast<std::ptrdiff_t>(kept), text.end(), places + kHexPlaces - kept);
  // For "1A2" and count 2 the last four places are "01A2", giving the bytes 0x01 and 0xA2.
  const char* first = places + kHexPlaces - 2 * count;
  for (int i = 0; i < count; ++i) lpDest[i] = AsciiHexToByte(first + 2 * i);
  return TRUE;
}

void ZARNOUTPUTDEBUGSTRING(LPCSTR lpText) {
  if (DebugSwitch("DebugOutput", ShareData().debugOutputOff)) OutputDebugString(lpText);
}

void GENDEBUGINTERRUPT(WORD) {
  if (!DebugSwitch("GenDebugInt", ShareData().debugInterruptOff)) return;
  // Without a debugger an unhandled SIGTRAP would end the program, hence the test first.
  if (kernel::DebuggerAttached()) static_cast<void>(std::raise(SIGTRAP));
}
