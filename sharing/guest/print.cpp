/*
 * Formats printf-style arguments into fixed stack buffers and sends the text to a message box, a
 * window or the diagnostic output. Both box functions end in ShowBox, which reads its caption from
 * the shared data at each call, so InitGuestModules has to run before them. That set-up also hands
 * StringBox to the shared modules, so that their boxes take the same path.
 */
#include "sharing/guest/print.h"

#include <cstdarg>

#include "platform/afx/afxdc.h"
#include "platform/gdi/font.h"
#include "platform/gdi/text.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"
#include "platform/user/msgbox.h"
#include "sharing/common/both.h"
#include "sharing/common/sharedata.h"
#include "sharing/guest/entries.h"
#include "sharing/guest/res/gueststrings.h"

namespace guest {
namespace {

constexpr int kBoxText = 256;
constexpr int kStatusText = 300;
constexpr int kPrintXYRight = 1000;

void ShowBox(UINT type, LPCSTR text) {
  // The boxes are OK boxes or their answer is not asked for.
  static_cast<void>(MessageBox(nullptr, text, ShareData().szAppName, type));
}

void StringBox(UINT type, UINT id) { PrintIDMessage(type, id); }

}  // namespace

void PrintMessage(UINT type, LPCSTR lpFormat, ...) {
  char text[kBoxText];
  va_list args;
  va_start(args, lpFormat);
  wvnsprintf(text, sizeof text, lpFormat, args);
  va_end(args);
  ShowBox(type, text);
}

void PrintIDMessage(UINT type, UINT id, ...) {
  char format[kBoxText];
  // An id with no string leaves an empty format, so the box still appears but without text.
  if (LoadString(kernel::GetTaskInstance(), id, format, sizeof format) == 0) format[0] = '\0';
  char text[kBoxText];
  va_list args;
  va_start(args, id);
  wvnsprintf(text, sizeof text, format, args);
  va_end(args);
  ShowBox(type, text);
}

void PrintXY(HWND hwnd, int column, int row, LPCSTR lpFormat, ...) {
  char text[kBoxText];
  va_list args;
  va_start(args, lpFormat);
  const int n = wvnsprintf(text, sizeof text, lpFormat, args);
  va_end(args);
  CClientDC dc(hwnd);
  TEXTMETRIC tm;
  if (dc.GetSafeHdc() == nullptr || !GetTextMetrics(dc, &tm)) return;
  const int x = column * tm.tmAveCharWidth, y = row * tm.tmHeight;
  // The opaque rectangle wipes older, longer text on the row. With an average width of 8 and a
  // height of 16, column 2, row 3 fills from (16, 48) to (1000, 64).
  const RECT line{x, y, kPrintXYRight, y + tm.tmHeight};
  // A line that does not fit is cut by the window, not by the call.
  static_cast<void>(ExtTextOut(dc, x, y, ETO_OPAQUE, &line, text, static_cast<UINT>(n), nullptr));
}

void PrintStatus(int level, LPCSTR lpFormat, ...) {
  char text[kStatusText + 2];
  va_list args;
  va_start(args, lpFormat);
  const int n = wvnsprintf(text, kStatusText + 1, lpFormat, args);
  va_end(args);
  text[n] = '\n';
  text[n + 1] = '\0';
  const GuestEntries& entries = Entries();
  if (entries.DebugText) entries.DebugText(text);
  if (entries.PrintStatus) {
    // The debug entry has already had the line with its break; the terminator now moves back over
    // the break for the status entry.
    text[n] = '\0';
    entries.PrintStatus(level, text);
  } else {
    ZARNOUTPUTDEBUGSTRING(text);
  }
}

void InitGuestModules(HINSTANCE hInstance) {
  GuestRegisterStringTable(hInstance);
  InitShareModules("Guest", &StringBox);
}

}  // namespace guest
