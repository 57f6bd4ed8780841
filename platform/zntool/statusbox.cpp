// Status boxes: modeless dialogs with a title, three lines and a Cancel
// button, driven through one entry by command number.
#include <algorithm>
#include <array>

#include "platform/zntool/zntool.h"
#include "platform/zntool/zntool_impl.h"

namespace zntool::detail {

namespace {

// Create attaches this state only after the dialog has been made, so messages during creation,
// WM_INITDIALOG among them, find none and StatusBoxProc has to allow for a null pointer. lines and
// attributes hold what was last set, for the query functions to return without asking the
// controls.
struct StatusBox {
  HWND owner = nullptr;  // who hears ZN_STATUSBOXNOTIFY
  UINT style = 0;
  UINT showFlag = 0;
  std::array<std::string, ZNSB_LINES> lines;
  std::array<UINT, ZNSB_LINES> attributes{};
};

// The box in dialog units: three lines of 10 units, the Cancel button
// below them.
constexpr DWORD kLine = SS_LEFTNOWORDWRAP;
// A line's control id is ZNSB_LINEID plus its index, and SetLine and SetAttribute rely on that
// sum. The three lines must stay first, because the template without Cancel uses just the first
// three entries.
constexpr std::array kItemsWithCancel{
    user::DialogItemTemplate{"STATIC", "", ZNSB_LINEID + 0, kLine, 8, 6, 184, 10},
    user::DialogItemTemplate{"STATIC", "", ZNSB_LINEID + 1, kLine, 8, 18, 184, 10},
    user::DialogItemTemplate{"STATIC", "", ZNSB_LINEID + 2, kLine, 8, 30, 184, 10},
    user::DialogItemTemplate{"BUTTON", "Cancel", IDCANCEL, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 80, 46, 40, 14},
};
const std::span<const user::DialogItemTemplate> kItemsWithoutCancel{kItemsWithCancel.data(), 3};

const user::DialogTemplate kWithCancel{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                       0, 0, 200, 66, "", kItemsWithCancel, "Helv", 8};
// This template also lacks WS_SYSMENU, so its caption offers no close box. It is 20 units lower,
// the room the button row takes in the other one.
const user::DialogTemplate kWithoutCancel{WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT,
                                          0, 0, 200, 46, "", kItemsWithoutCancel, "Helv", 8};

bool ValidLine(UINT line) { return line < ZNSB_LINES; }

// The box only reports here and stays open; it goes when ZNSB_CLOSE is sent. Posting lets the
// dialog procedure return before the owner acts and perhaps destroys the box.
void NotifyClosed(HWND box, const StatusBox& st) {
  if (st.owner != nullptr && IsWindow(st.owner))
    PostMessage(st.owner, ZN_STATUSBOXNOTIFY, ZNSBN_CLOSED, static_cast<LPARAM>(HandleValue(Key(box))));
}

BOOL StatusBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
  StatusBox* st = StateOf<StatusBox>(hwnd);
  switch (msg) {
    case WM_INITDIALOG: return FALSE;  // the box takes no focus of its own
    case WM_COMMAND:
      if (LOWORD(static_cast<DWORD>(wParam)) == IDCANCEL && st != nullptr) {
        NotifyClosed(hwnd, *st);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      // Without a Cancel button the box cannot be closed by the user.
      if (st != nullptr && (st->style & ZNSB_CANCEL)) NotifyClosed(hwnd, *st);
      // TRUE marks the message as handled in both cases, which keeps the dialog manager from its
      // default answer to WM_CLOSE.
      return TRUE;
    case WM_NCDESTROY: DropState<StatusBox>(hwnd); return FALSE;
    default: return FALSE;
  }
}

// Centred on the owner's window, or on the screen; kept on the screen.
void Centre(HWND box, HWND owner, bool onScreen) {
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (!onScreen && owner != nullptr) GetWindowRect(owner, &area);
  RECT rc{};
  GetWindowRect(box, &rc);
  const int cx = rc.right - rc.left;
  const int cy = rc.bottom - rc.top;
  // The box is centred first and then pushed back on the screen. With an owner from 100 to 500 and
  // a box 200 wide, x is 100 + (400 - 200) / 2 = 200. The outer max wins for a box larger than the
  // screen, so its top left corner with the title stays in sight.
  int x = std::max(0, std::min(area.left + (area.right - area.left - cx) / 2, GetSystemMetrics(SM_CXSCREEN) - cx));
  int y = std::max(0, std::min(area.top + (area.bottom - area.top - cy) / 2, GetSystemMetrics(SM_CYSCREEN) - cy));
  SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT Create(HWND owner, UINT style, LPARAM title) {
  const user::DialogTemplate* t = (style & ZNSB_CANCEL) ? &kWithCancel : &kWithoutCancel;
  HWND box = CreateDialogIndirectParam(ZnInstance(), t, owner, &StatusBoxProc, 0);
  if (box == nullptr) return 0;
  StatusBox& st = MakeState<StatusBox>(box);
  st.owner = owner != nullptr ? Key(owner) : nullptr;
  st.style = style;
  // ZNSB_WAITING wins when both styles are given; with neither, the flag stays 0 until
  // ZNSB_SHOWFLAG sets it.
  st.showFlag = (style & ZNSB_WAITING) ? ZNSB_SHOWWAITING : (style & ZNSB_PROGRESS) ? ZNSB_SHOWPROGRESS : 0;
  SetWindowText(box, TextFrom(title).c_str());
  Centre(box, owner, (style & ZNSB_SCREENCENTRE) != 0);
  // The templates are not WS_VISIBLE, so the title and the place are settled before the box first
  // appears. It is shown without taking activation from the window in use.
  ShowWindow(box, SW_SHOWNOACTIVATE);
  return static_cast<LRESULT>(HandleValue(Key(box)));
}

LRESULT SetLine(HWND box, StatusBox& st, UINT line, LPARAM text) {
  if (!ValidLine(line)) return 0;
  st.lines[line] = TextFrom(text);
  SetDlgItemText(box, ZNSB_LINEID + static_cast<int>(line), st.lines[line].c_str());
  return 1;
}

LRESULT SetAttribute(HWND box, StatusBox& st, UINT line, LPARAM value) {
  if (!ValidLine(line)) return 0;
  st.attributes[line] = static_cast<UINT>(value);
  HWND item = GetDlgItem(box, ZNSB_LINEID + static_cast<int>(line));
  // The static control types are numbers in the low bits, not separate flags, so the old type must
  // be cleared first. Adding SS_CENTER (1) to SS_LEFTNOWORDWRAP (12) would give 13, which is the
  // owner-drawn type.
  const DWORD style = static_cast<DWORD>(GetWindowLong(item, GWL_STYLE)) & ~SS_TYPEMASK;
  SetWindowLong(item, GWL_STYLE, static_cast<LONG>(style | ((value & ZNSB_CENTRED) ? SS_CENTER : kLine)));
  // Changing the style does not repaint the control, so it is asked for here.
  InvalidateRect(item, nullptr, TRUE);
  return 1;
}

LRESULT SetShowFlag(HWND box, StatusBox& st, UINT flag) {
  if (flag != ZNSB_SHOWPROGRESS && flag != ZNSB_SHOWWAITING) return 0;
  st.showFlag = flag;
  // Setting the flag also shows the box and raises it, without moving, sizing or activating it.
  SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  return 1;
}

}  // namespace

}  // namespace zntool::detail

LRESULT ZnStatusBox(HWND hwnd, UINT command, UINT item, LPARAM value) {
  using namespace zntool::detail;
  // Creation comes before the state lookup because hwnd is then the owner, which need not be a
  // status box. For this command item carries the style and value the title; the answer is the new
  // box's handle value, or 0 on failure.
  if (command == ZNSB_CREATE) return Create(hwnd, item, value);
  StatusBox* st = StateOf<StatusBox>(hwnd);
  if (st == nullptr) return 0;
  switch (command) {
    case ZNSB_SETLINE: return SetLine(hwnd, *st, item, value);
    // DestroyWindow runs WM_NCDESTROY, which drops the state, so st is dangling from here on. The
    // answer is 0 here, unlike the 1 the other commands give on success.
    case ZNSB_CLOSE: DestroyWindow(hwnd); return 0;
    case ZNSB_LINEATTR: return SetAttribute(hwnd, *st, item, value);
    case ZNSB_SHOWFLAG: return SetShowFlag(hwnd, *st, item);
    default: return 0;
  }
}

std::string ZnStatusBoxLine(HWND box, int line) {
  const auto* st = zntool::detail::StateOf<zntool::detail::StatusBox>(box);
  if (st == nullptr || line < 0 || line >= ZNSB_LINES) return {};
  return st->lines[static_cast<std::size_t>(line)];
}

UINT ZnStatusBoxShowFlag(HWND box) {
  const auto* st = zntool::detail::StateOf<zntool::detail::StatusBox>(box);
  return st != nullptr ? st->showFlag : 0;
}

UINT ZnStatusBoxLineAttribute(HWND box, int line) {
  const auto* st = zntool::detail::StateOf<zntool::detail::StatusBox>(box);
  if (st == nullptr || line < 0 || line >= ZNSB_LINES) return 0;
  return st->attributes[static_cast<std::size_t>(line)];
}
