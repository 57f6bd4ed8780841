// The dialog manager: templates, creation, the dialog class's default
// handling, the modal loop, keyboard navigation, the control helpers, and
// the per-task scripts and log.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/kernel/codepage.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"
#include "platform/user/controls_impl.h"
#include "platform/user/hook.h"
#include "platform/user/input.h"
#include "platform/user/menu.h"
#include "platform/user/sysmet.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {
namespace {

// ---------------------------------------------------------------- templates

struct DialogTables {
  // Guards the list below; RegisterDialogTable and FindDialogTemplate take it.
  std::mutex mutex;
  // One entry for each module instance. A span does not own its entries, so the array given to
  // RegisterDialogTable must live as long as it can be searched.
  std::vector<std::pair<HINSTANCE, std::span<const user::DialogResource>>> tables;
};

DialogTables& Tables() {
  static auto* tables = new DialogTables;  // never destroyed: static data of modules
  return *tables;
}

// Makes the name that scripts and log records go by: resource number 100 becomes "#100", a string
// stays as it is, and a null name gives an empty key.
std::string KeyOf(LPCSTR name) {
  if (name == nullptr) return {};
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
  return name;
}

// ---------------------------------------------------------------- per-dialog state

struct DialogState {
  DLGPROC proc = nullptr;
  HFONT font = nullptr;
  bool ownFont = false;
  // Pixel size of the dialog's base unit: 4 horizontal dialog units make cx pixels, 8 vertical
  // ones make cy.
  SIZE base{8, 16};
  WORD defId = IDOK;
  // Set by EndDialog. The modal loop and the driver stop on it, though the window may still exist.
  bool ended = false;
  int result = 0;
  // The control to get the focus when the dialog is next shown or activated.
  HWND focusSave = nullptr;
};

std::shared_ptr<DialogState> StateOf(HWND hDlg) { return WindowState<DialogState>(hDlg); }

// ---------------------------------------------------------------- per-task scripts and log

struct DialogTaskState {
  // Scripts tied to a template name. Several for one name are used in the order they were added.
  std::deque<std::pair<std::string, user::DialogScript>> scripts;
  // Scripts for whichever dialog comes next, used when no named script fits.
  std::deque<user::DialogScript> anyScripts;
  std::vector<user::DialogRecord> log;
};

DialogTaskState& TaskDialogs() { return kernel::TaskState<DialogTaskState>(); }

std::atomic<bool>& Interactive() {
  static std::atomic<bool> interactive{false};  // the display's kind, process-wide like the screen
  return interactive;
}

// The script for a dialog of that template, taken from the queue.
user::DialogScript TakeScript(const std::string& key) {
  DialogTaskState& t = TaskDialogs();
  for (auto it = t.scripts.begin(); it != t.scripts.end(); ++it) {
    // A dialog made from a template in memory has an empty key, so it skips the named scripts and
    // takes from the second queue.
    if (!key.empty() && kernel::SameNameNoCase(it->first, key)) {
      user::DialogScript s = std::move(it->second);
      t.scripts.erase(it);
      return s;
    }
  }
  if (!t.anyScripts.empty()) {
    user::DialogScript s = std::move(t.anyScripts.front());
    t.anyScripts.pop_front();
    return s;
  }
  // An empty script tells the caller that nothing was queued.
  return nullptr;
}

// ---------------------------------------------------------------- controls of a dialog

std::vector<HWND> Controls(HWND hDlg) {
  // Collects the handles first, in window order, which MakeControls makes the template order.
  std::vector<HWND> out;
  for (HWND c = GetWindow(hDlg, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
    out.push_back(c);
  return out;
}

// The dialog's own control that holds hwnd (hwnd itself, or a control
// inside a control, such as a combo box's edit).
HWND DialogChildOf(HWND hDlg, HWND hwnd) {
  while (hwnd != nullptr) {
    HWND parent = GetParent(hwnd);
    if (parent == nullptr) return nullptr;
    // Handles are widened before they are compared, here and below, so that two forms of the same
    // window's handle match.
    if (user::FullWindowHandle(parent) == user::FullWindowHandle(hDlg)) return hwnd;
    // A window that is no child ends the climb, so a popup owned by a control does not count as
    // part of the dialog.
    if (!(StyleOf(hwnd) & WS_CHILD)) return nullptr;
    hwnd = parent;
  }
  return nullptr;
}

bool Usable(HWND c) { return IsWindowVisible(c) && IsWindowEnabled(c); }

UINT DlgCode(HWND c, MSG* msg = nullptr) {
  return static_cast<UINT>(SendMessage(c, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(msg)));
}

bool IsPushButton(HWND c) { return (DlgCode(c) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0; }

// Gives a control the focus as the dialog's navigation does: an edit
// gets all of its text selected.
void FocusControl(HWND hDlg, HWND c) {
  if (c == nullptr) return;
  SetFocus(c);
  // Start 0 and end 0xFFFF select the whole text. The question goes to the control after it has
  // the focus.
  if (DlgCode(c) & DLGC_HASSETSEL) SendMessage(c, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  // Remembered so that ShowAndFocus and a later activation return to this control.
  if (auto st = StateOf(hDlg)) st->focusSave = c;
}

void CommandFor(HWND hDlg, int id) {
  HWND button = GetDlgItem(hDlg, id);
  // A disabled button refuses its command even when it comes from Enter or Escape. A missing
  // button does not: the command is still sent, with a zero handle, so Escape works in a dialog
  // without a Cancel button.
  if (button != nullptr && !IsWindowEnabled(button)) {
    MessageBeep(0);
    return;
  }
  SendMessage(hDlg, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(LocalWord(button), BN_CLICKED));
}

// The control a mnemonic names: a button's own text, or the control after
// a static text or group box that names it.
bool Mnemonic(HWND hDlg, char ch) {
  if (ch == 0) return false;
  // Capital letters are turned to small ones before comparing, so 'S' and 's' find the same
  // control.
  const char want = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  const std::vector<HWND> all = Controls(hDlg);
  for (std::size_t i = 0; i < all.size(); ++i) {
    HWND c = all[i];
    if (!Usable(c) || MnemonicOf(TextOf(c)) != want) continue;
    const UINT code = DlgCode(c);
    if ((code & DLGC_STATIC) && !(code & DLGC_BUTTON)) {
      if (StyleOf(c) & SS_NOPREFIX) continue;
      // A label only names its neighbour, so the focus goes to the next usable control that is not
      // static itself. The key counts as used even when none follows.
      for (std::size_t k = i + 1; k < all.size(); ++k) {
        if (Usable(all[k]) && !(DlgCode(all[k]) & DLGC_STATIC)) {
          FocusControl(hDlg, all[k]);
          return true;
        }
      }
      return true;
    }
    if (code & DLGC_BUTTON) {
      // A push button is clicked where it stands; other buttons, such as check boxes, take the
      // focus first.
      if (!IsPushButton(c)) FocusControl(hDlg, c);
      SendMessage(c, BM_CLICK, 0, 0);
      return true;
    }
    FocusControl(hDlg, c);
    return true;
  }
  return false;
}

// Deals with a navigation key and tells whether it was used up. On false, IsDialogMessage
// translates and dispatches the key as usual.
bool KeyDown(HWND hDlg, MSG* msg) {
  HWND focus = GetFocus();
  HWND ctl = DialogChildOf(hDlg, focus);
  // The window with the focus is asked, which may be an edit inside a combo box, while the moves
  // below start from ctl, the dialog's own control around it.
  const UINT code = focus != nullptr ? DlgCode(focus, msg) : 0;
  if (code & DLGC_WANTMESSAGE) return false;
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  switch (msg->wParam) {
    case VK_TAB:
      if (code & DLGC_WANTTAB) return false;
      FocusControl(hDlg, GetNextDlgTabItem(hDlg, ctl, shift));
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      if (code & DLGC_WANTARROWS) return false;
      HWND next = GetNextDlgGroupItem(hDlg, ctl, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
      if (next == nullptr) return true;
      FocusControl(hDlg, next);
      // Moving by arrow onto an automatic radio button also chooses it; other controls just get
      // the focus.
      if ((DlgCode(next) & DLGC_RADIOBUTTON) && (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
        SendMessage(next, BM_CLICK, 0, 0);
      return true;
    }
    case VK_RETURN: {
      // A push button with the focus goes before the dialog's default button.
      if (ctl != nullptr && IsPushButton(ctl)) {
        CommandFor(hDlg, GetDlgCtrlID(ctl));
        return true;
      }
      // Asked by message, so that the dialog procedure may answer in place of the stored id.
      // Without DC_HASDEFID in the high word, IDOK is used.
      const auto def = static_cast<DWORD>(SendMessage(hDlg, DM_GETDEFID, 0, 0));
      CommandFor(hDlg, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK);
      return true;
    }
    case VK_ESCAPE: CommandFor(hDlg, IDCANCEL); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------- creation

HFONT MakeFont(const user::DialogTemplate& t) {
  if (!(t.style & DS_SETFONT) || t.font == nullptr) return nullptr;
  LOGFONT lf{};
  HDC screen = CreateCompatibleDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) DeleteDC(screen);
  // A negative height asks for the height of the characters without the leading. 8 points at 96
  // dots per inch give -MulDiv(8, 96, 72) = -11.
  lf.lfHeight = -MulDiv(t.pointSize > 0 ? t.pointSize : 8, dpi, 72);
  lf.lfWeight = FW_NORMAL;
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", t.font);
  return CreateFontIndirect(&lf);
}

// The right and bottom edges are mapped, not the width and height, so that neighbours still meet
// after rounding. With base.cx 6, an item at x 1 of width 1 ends at MulDiv(2, 6, 4) = 3, just
// where an item at x 2 starts.
RECT Map(SIZE base, short x, short y, short cx, short cy) {
  return RECT{MulDiv(x, base.cx, 4), MulDiv(y, base.cy, 8), MulDiv(x + cx, base.cx, 4),
              MulDiv(y + cy, base.cy, 8)};
}

// Gives the window the client size asked for; its frame is what it is.
void FitClient(HWND hwnd, POINT origin, SIZE client) {
  RECT wr{};
  RECT cr{};
  GetWindowRect(hwnd, &wr);
  GetClientRect(hwnd, &cr);
  // The frame's thickness is measured on the live window: if it is 210 wide and its client area
  // 200, fx is 10 and is added to the width wanted.
  const int fx = (wr.right - wr.left) - cr.right;
  const int fy = (wr.bottom - wr.top) - cr.bottom;
  SetWindowPos(hwnd, nullptr, origin.x, origin.y, client.cx + fx, client.cy + fy,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Makes the controls in template order and stops at the first failure. The caller then destroys
// the dialog, and the controls made so far go with it.
bool MakeControls(HWND hDlg, HINSTANCE inst, const user::DialogTemplate& t, const DialogState& st) {
  for (const user::DialogItemTemplate& item : t.items) {
    const RECT r = Map(st.base, item.x, item.y, item.cx, item.cy);
    // An item is a child whatever its template says: WS_CHILD is added and WS_POPUP taken away.
    const DWORD style = (item.style | WS_CHILD | (item.hidden ? 0 : WS_VISIBLE)) & ~WS_POPUP;
    HWND c = CreateWindowEx(item.exStyle | WS_EX_NOPARENTNOTIFY, item.className,
                            item.text != nullptr ? item.text : "", style, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, hDlg,
                            HandleFrom<HMENU>(static_cast<WORD>(item.id)), inst, nullptr);
    if (c == nullptr) return false;
    // Template order is the tab order: each control goes below the others.
    SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The font is lent to the control; the dialog keeps ownership and deletes it when it goes.
    if (st.font != nullptr) SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(st.font), FALSE);
  }
  return true;
}

// The first control that calls itself the default push button gives the id; a dialog without one
// falls back to IDOK.
WORD DefaultButtonOf(HWND hDlg) {
  for (HWND c : Controls(hDlg)) {
    if (DlgCode(c) & DLGC_DEFPUSHBUTTON) return static_cast<WORD>(GetDlgCtrlID(c));
  }
  return IDOK;
}

POINT PlaceOf(const user::DialogTemplate& t, HWND owner, SIZE base, bool child) {
  POINT p{MulDiv(t.x, base.cx, 4), MulDiv(t.y, base.cy, 8)};
  // The template's position counts from the owner's client area, so a popup needs it in screen
  // coordinates. A child is placed in its parent as it is, and DS_ABSALIGN means the numbers are
  // for the screen already.
  if (!child && owner != nullptr && !(t.style & DS_ABSALIGN)) ClientToScreen(owner, &p);
  return p;
}

// Builds a dialog, still hidden, up to and including WM_INITDIALOG. Returns null if a step fails
// or if the procedure destroyed the dialog during initialisation, so callers need no further
// check.
HWND MakeDialog(HINSTANCE inst, const user::DialogTemplate& t, HWND owner, DLGPROC proc,
                LPARAM param) {
  HFONT font = MakeFont(t);
  const SIZE base = font != nullptr ? BaseUnitsOf(font)
                                    : SIZE{LOWORD(GetDialogBaseUnits()), HIWORD(GetDialogBaseUnits())};
  const bool child = (t.style & WS_CHILD) != 0;
  // The dialog-only flags are kept from the window style. WS_VISIBLE is taken out too, so that
  // nothing shows before the controls exist and WM_INITDIALOG has run.
  DWORD style = t.style & ~(WS_VISIBLE | DS_SETFONT | DS_MODALFRAME | DS_ABSALIGN | DS_SYSMODAL |
                            DS_LOCALEDIT | DS_NOIDLEMSG);
  if (!child) style |= WS_POPUP;
  DWORD exStyle = (t.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0;
  if (t.style & DS_MODALFRAME) style |= WS_DLGFRAME;
  HMENU menu = t.menu != nullptr ? LoadMenu(inst, t.menu) : nullptr;
  const RECT client = Map(base, 0, 0, t.cx, t.cy);
  const POINT at = PlaceOf(t, owner, base, child);
  HWND hDlg = CreateWindowEx(exStyle, t.className != nullptr ? t.className : kDialogClass,
                             t.caption != nullptr ? t.caption : "", style, at.x, at.y,
                             client.right, client.bottom, owner, menu, inst, nullptr);
  if (hDlg == nullptr) {
    // No window took over the menu and the font, so both are given back here.
    if (menu != nullptr) DestroyMenu(menu);
    if (font != nullptr) DeleteObject(font);
    return nullptr;
  }
  auto st = StateOf(hDlg);
  if (!st) {  // a program's class that is no dialog
    DestroyWindow(hDlg);
    if (font != nullptr) DeleteObject(font);
    return nullptr;
  }
  // From here on the state owns the font and WM_NCDESTROY deletes it. The failure path after
  // MakeControls therefore must not delete it again.
  st->font = font;
  st->ownFont = font != nullptr;
  st->base = base;
  FitClient(hDlg, at, SIZE{client.right, client.bottom});
  // Set after creation and fitting, so the dialog procedure does not see the messages of those
  // steps. It must be in place before the controls are made and WM_INITDIALOG is sent.
  st->proc = proc;
  if (font != nullptr) SendMessage(hDlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (!MakeControls(hDlg, inst, t, *st)) {
    DestroyWindow(hDlg);
    return nullptr;
  }
  st->defId = DefaultButtonOf(hDlg);
  HWND first = GetNextDlgTabItem(hDlg, nullptr, FALSE);
  st->focusSave = first;
  // A true answer leaves the focus to the manager. The first tab stop is looked up anew, since the
  // procedure may have enabled, disabled or hidden controls.
  if (SendMessage(hDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(hDlg)) {
    if (auto again = StateOf(hDlg)) again->focusSave = GetNextDlgTabItem(hDlg, nullptr, FALSE);
  } else if (IsWindow(hDlg)) {
    // The procedure set the focus itself.
    if (auto again = StateOf(hDlg); again && GetFocus() != nullptr && IsChild(hDlg, GetFocus()))
      again->focusSave = GetFocus();
  }
  return IsWindow(hDlg) ? hDlg : nullptr;
}

void ShowAndFocus(HWND hDlg) {
  ShowWindow(hDlg, SW_SHOW);
  auto st = StateOf(hDlg);
  // The saved control may have been destroyed since it was stored.
  if (st && st->focusSave != nullptr && IsWindow(st->focusSave))
    FocusControl(hDlg, st->focusSave);
}

void RunScript(HWND hDlg, const user::DialogScript& script) {
  if (!script) return;
  // Painted first, so that a script sees the dialog as a user would.
  UpdateWindow(hDlg);
  user::DialogDriver driver(hDlg);
  script(driver);
  // Handles what the script left in the queue before the dialog goes on.
  driver.Pump();
}

user::DialogRecord RecordOf(HWND hDlg, const std::string& key, bool modal, bool scripted) {
  user::DialogRecord r;
  r.templateName = key;
  r.caption = TextOf(hDlg);
  r.modal = modal;
  r.scripted = scripted;
  return r;
}

HWND OpenModeless(HINSTANCE inst, const user::DialogTemplate* t, const std::string& key, HWND owner,
                  DLGPROC proc, LPARAM param) {
  if (t == nullptr) return nullptr;
  HWND hDlg = MakeDialog(inst, *t, owner, proc, param);
  if (hDlg == nullptr) return nullptr;
  if (t->style & WS_VISIBLE) ShowAndFocus(hDlg);
  // Taken after the dialog was made, so a failed creation leaves the script in the queue.
  user::DialogScript script = TakeScript(key);
  // Logged before the script runs, because the script may destroy the dialog and its caption would
  // be gone.
  TaskDialogs().log.push_back(RecordOf(hDlg, key, false, static_cast<bool>(script)));
  RunScript(hDlg, script);
  return IsWindow(hDlg) ? hDlg : nullptr;
}

// A window can take the activation or focus back if it still exists, is visible and is not the
// dialog that is going.
bool CanTakeBack(HWND hwnd, HWND hDlg) {
  return hwnd != nullptr && IsWindow(hwnd) && user::FullWindowHandle(hwnd) != user::FullWindowHandle(hDlg) &&
         IsWindowVisible(hwnd);
}

// Before a modal dialog goes, the window the user was in takes the
// activation back: the one active when the dialog started, else the owner.
// Its owner may still be disabled by the caller (a message box's caller
// disables the task's windows around it); the activation is given all the
// same, since the caller enables them again at once. The focus returns to
// the window that had it, when that window is still in the one activated.
void GiveBackActivation(HWND hDlg, HWND owner, HWND activeAtStart, HWND focusAtStart) {
  const HWND now = GetActiveWindow();
  if (now != nullptr && user::FullWindowHandle(now) != user::FullWindowHandle(hDlg) &&
      user::FullWindowHandle(GetWindow(now, GW_OWNER)) != user::FullWindowHandle(hDlg))
    return;  // the user went to another window meanwhile
  const HWND target = CanTakeBack(activeAtStart, hDlg) ? activeAtStart
                      : CanTakeBack(owner, hDlg)       ? owner
                                                       : nullptr;
  if (target == nullptr) return;
  static_cast<void>(SetActiveWindow(target));
  // If the activation went elsewhere or was refused, the focus is left alone too, since it belongs
  // with the active window.
  if (GetActiveWindow() != target) return;
  if (CanTakeBack(focusAtStart, hDlg) && IsWindowEnabled(focusAtStart) &&
      TopWindowOf(focusAtStart) == target && GetFocus() != focusAtStart)
    static_cast<void>(SetFocus(focusAtStart));
}

// Ends a dialog that nobody will answer. The record is marked, so the log tells this apart from a
// Cancel by a script or a user.
void EndByDefault(HWND hDlg, user::DialogRecord& record) {
  record.byDefault = true;
  std::fprintf(stderr, "Dialog [%s] %s: no input, ends with IDCANCEL\n",
               kernel::AnsiToUtf8(record.caption).c_str(), record.templateName.c_str());
  EndDialog(hDlg, IDCANCEL);
}

}  // namespace

int RunModalDialog(HINSTANCE inst, const user::DialogTemplate* t, const std::string& key, HWND owner,
                   DLGPROC proc, LPARAM param, int filterCode, const user::DialogScript& fallback,
                   bool forceFallback) {
  if (t == nullptr) return -1;
  // The owner is the top-level window of the window given.
  const HWND top = TopWindowOf(owner);
  // Noted before the dialog is made, since creating and initialising it may move both.
  const HWND activeAtStart = GetActiveWindow();
  const HWND focusAtStart = GetFocus();
  HWND hDlg = MakeDialog(inst, *t, top, proc, param);
  if (hDlg == nullptr) return -1;
  // Held, so that a disable of the program's own that outlasts the dialog
  // outlasts its end too. Another program's window is only disabled.
  const bool held = top != nullptr && user::HoldDisabled(top);
  // The plain disable is used when the hold was not granted. A window that was disabled already is
  // left out, so that the end does not enable it by mistake.
  const bool disabled = !held && top != nullptr && IsWindowEnabled(top);
  if (disabled) EnableWindow(top, FALSE);
  ShowAndFocus(hDlg);
  // With forceFallback the queued scripts stay for a later dialog. The record's scripted flag
  // tells of a queued script, not of the fallback.
  user::DialogScript script = forceFallback ? nullptr : TakeScript(key);
  const bool scripted = static_cast<bool>(script);
  if (!script) script = fallback;
  user::DialogRecord record = RecordOf(hDlg, key, true, scripted);
  RunScript(hDlg, script);
  auto st = StateOf(hDlg);
  user::ModalLoop loop;
  loop.filterCode = filterCode;
  loop.owner = (t->style & DS_NOIDLEMSG) ? nullptr : top;
  loop.idleSource = hDlg;
  // Ends when the window is gone or EndDialog has set its mark. st shares ownership of the state,
  // so it can be read here even after the window was destroyed.
  loop.done = [&] { return !IsWindow(hDlg) || (st && st->ended); };
  loop.handle = [&](MSG& msg) { return IsDialogMessage(hDlg, &msg) != FALSE; };
  loop.idle = [&] {
    // The queue is empty, no user can act and the script has had its turn, so waiting would last
    // forever.
    if (!user::InteractiveInput() && IsWindow(hDlg) && st && !st->ended) EndByDefault(hDlg, record);
  };
  const BOOL ran = user::RunModalLoop(loop);
  // A dialog destroyed without EndDialog counts as cancelled.
  const int result = st && st->ended ? st->result : IDCANCEL;
  // The owner is given back before the dialog goes; a window that is still disabled would be
  // passed over when the activation looks for a new place.
  if (held) static_cast<void>(user::ReleaseDisabled(top));
  if (disabled) EnableWindow(top, TRUE);
  // Also when the procedure destroyed the dialog itself: its owner was
  // still disabled then, so the activation found no home.
  GiveBackActivation(hDlg, top, activeAtStart, focusAtStart);
  if (IsWindow(hDlg)) {
    ShowWindow(hDlg, SW_HIDE);
    DestroyWindow(hDlg);
  }
  record.result = ran ? result : IDCANCEL;
  // Logged at the end, when the result is known. A modal dialog opened from inside this one is
  // therefore logged before it.
  TaskDialogs().log.push_back(std::move(record));
  return ran ? result : IDCANCEL;
}

namespace {

int RunModal(HINSTANCE inst, const user::DialogTemplate* t, const std::string& key, HWND owner,
             DLGPROC proc, LPARAM param) {
  return RunModalDialog(inst, t, key, owner, proc, param, MSGF_DIALOGBOX, nullptr, false);
}

// ---------------------------------------------------------------- default handling

BOOL ProcAnswersItself(UINT msg) {
  return msg == WM_CTLCOLOR || msg == WM_COMPAREITEM || msg == WM_VKEYTOITEM ||
         msg == WM_CHARTOITEM || msg == WM_QUERYDRAGICON || msg == WM_INITDIALOG;
}

LRESULT EraseBackground(HWND hDlg, HDC hdc) {
  if (hdc == nullptr) return 1;
  RECT rc{};
  GetClientRect(hDlg, &rc);
  // The dialog asks itself for the brush, so its procedure can colour the background. The default
  // answer is 0, which leads to the button face colour.
  const auto brush = reinterpret_cast<HBRUSH>(SendMessage(
      hDlg, WM_CTLCOLOR, reinterpret_cast<WPARAM>(hdc), MAKELPARAM(LocalWord(hDlg), CTLCOLOR_DLG)));
  if (brush != nullptr)
    FillRect(hdc, &rc, brush);
  else
    FillSys(hdc, rc, COLOR_BTNFACE);
  return 1;
}

void SetDefId(HWND hDlg, DialogState& st, WORD id) {
  // Takes the default look from the old button before giving it to the new one, so that two
  // buttons do not show it together. The DlgCode tests leave controls of other kinds untouched.
  if (HWND old = GetDlgItem(hDlg, st.defId); old && (DlgCode(old) & DLGC_DEFPUSHBUTTON))
    SendMessage(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  st.defId = id;
  if (HWND now = GetDlgItem(hDlg, id); now && (DlgCode(now) & DLGC_UNDEFPUSHBUTTON))
    SendMessage(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

LRESULT DefaultHandling(HWND hDlg, DialogState& st, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND: return EraseBackground(hDlg, reinterpret_cast<HDC>(wParam));
    case WM_CTLCOLOR: return 0;
    case WM_INITDIALOG: return TRUE;
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(hDlg, IDCANCEL);
      if (cancel != nullptr && !IsWindowEnabled(cancel)) {
        MessageBeep(0);
        return 0;
      }
      // Posted, so the close request returns first and the procedure gets it later as an ordinary
      // Cancel command. The handle part is 0 when there is no Cancel button.
      PostMessage(hDlg, WM_COMMAND, IDCANCEL, MAKELPARAM(LocalWord(cancel), BN_CLICKED));
      return 0;
    }
    case DM_GETDEFID: return st.defId != 0 ? MAKELONG(st.defId, DC_HASDEFID) : 0;
    case DM_SETDEFID: SetDefId(hDlg, st, static_cast<WORD>(wParam)); return TRUE;
    case WM_NEXTDLGCTL: {
      HWND focus = DialogChildOf(hDlg, GetFocus());
      // A nonzero low word of lParam means that wParam is the control itself; otherwise wParam
      // gives the direction, nonzero for backwards.
      HWND next = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                 : GetNextDlgTabItem(hDlg, focus, wParam != 0);
      FocusControl(hDlg, next);
      return 0;
    }
    // The dialog window does not keep the focus: it passes it to the saved control, or to the
    // first tab stop if that control is gone.
    case WM_SETFOCUS: {
      HWND target = st.focusSave != nullptr && IsWindow(st.focusSave)
                        ? st.focusSave
                        : GetNextDlgTabItem(hDlg, nullptr, FALSE);
      if (target != nullptr) FocusControl(hDlg, target);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        // Noted when the dialog loses the activation, so that WM_SETFOCUS can bring the user back
        // to the same control.
        if (HWND f = GetFocus(); f != nullptr && IsChild(hDlg, f)) st.focusSave = f;
        return 0;
      }
      SendMessage(hDlg, WM_SETFOCUS, 0, 0);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st.font);
    case WM_SETFONT: return 0;
    case WM_NCDESTROY:
      // The last message of the window; its controls are destroyed by now, so none still uses the
      // font. Clearing the field keeps it from being deleted twice.
      if (st.ownFont && st.font != nullptr) DeleteObject(st.font);
      st.font = nullptr;
      return DefWindowProc(hDlg, msg, wParam, lParam);
    case WM_COMMAND: return 0;
    default: return DefWindowProc(hDlg, msg, wParam, lParam);
  }
}

}  // namespace
}  // namespace user::detail

using namespace user::detail;

// ---------------------------------------------------------------- templates

void user::RegisterDialogTable(HINSTANCE hInstance, std::span<const DialogResource> table) {
  DialogTables& s = Tables();
  std::lock_guard lock(s.mutex);
  for (auto& t : s.tables) {
    if (t.first == hInstance) {
      // Registering an instance again replaces its table, so one instance has a single entry.
      t.second = table;
      return;
    }
  }
  s.tables.emplace_back(hInstance, table);
}

const user::DialogTemplate* user::FindDialogTemplate(HINSTANCE hInstance, LPCSTR lpszTemplate) {
  if (lpszTemplate == nullptr) return nullptr;
  DialogTables& s = Tables();
  std::lock_guard lock(s.mutex);
  for (const auto& t : s.tables) {
    if (t.first != hInstance) continue;
    for (const DialogResource& r : t.second) {
      // A number matches entries without a name, and a string matches named ones with case
      // ignored. The two kinds do not mix.
      const bool same = IS_INTRESOURCE(lpszTemplate)
                            ? r.name == nullptr && r.id == static_cast<UINT>(reinterpret_cast<std::uintptr_t>(lpszTemplate))
                            : r.name != nullptr && kernel::SameNameNoCase(r.name, lpszTemplate);
      if (same) return r.dialog;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- creation

HWND CreateDialog(HINSTANCE hInstance, LPCSTR lpszTemplate, HWND hwndOwner, DLGPROC dlgprc) {
  return CreateDialogParam(hInstance, lpszTemplate, hwndOwner, dlgprc, 0);
}

HWND CreateDialogParam(HINSTANCE hInstance, LPCSTR lpszTemplate, HWND hwndOwner, DLGPROC dlgprc,
                       LPARAM lParamInit) {
  // A template that is not found arrives as null, and OpenModeless returns null for it without
  // using up a script.
  return OpenModeless(hInstance, user::FindDialogTemplate(hInstance, lpszTemplate), KeyOf(lpszTemplate),
                      hwndOwner, dlgprc, lParamInit);
}

HWND CreateDialogIndirectParam(HINSTANCE hInstance, const user::DialogTemplate* lpTemplate,
                               HWND hwndOwner, DLGPROC dlgprc, LPARAM lParamInit) {
  // There is no name to match, so just the scripts from ScriptNextDialog can serve this dialog.
  return OpenModeless(hInstance, lpTemplate, {}, hwndOwner, dlgprc, lParamInit);
}

int DialogBox(HINSTANCE hInstance, LPCSTR lpszTemplate, HWND hwndOwner, DLGPROC dlgprc) {
  return DialogBoxParam(hInstance, lpszTemplate, hwndOwner, dlgprc, 0);
}

int DialogBoxParam(HINSTANCE hInstance, LPCSTR lpszTemplate, HWND hwndOwner, DLGPROC dlgprc,
                   LPARAM lParamInit) {
  return RunModal(hInstance, user::FindDialogTemplate(hInstance, lpszTemplate), KeyOf(lpszTemplate),
                  hwndOwner, dlgprc, lParamInit);
}

int DialogBoxIndirectParam(HINSTANCE hInstance, const user::DialogTemplate* lpTemplate,
                           HWND hwndOwner, DLGPROC dlgprc, LPARAM lParamInit) {
  return RunModal(hInstance, lpTemplate, {}, hwndOwner, dlgprc, lParamInit);
}

// Marks the dialog as ended and keeps the result; the window itself stays. For a modal dialog the
// loop in RunModalDialog sees the mark, leaves, and destroys the window there. The procedure may
// therefore go on using its controls after this call.
BOOL EndDialog(HWND hDlg, int nResult) {
  auto st = StateOf(hDlg);
  if (!st) return FALSE;
  st->ended = true;
  st->result = nResult;
  return TRUE;
}

LRESULT DefDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // This shared pointer keeps the state alive for the whole call, even if the procedure destroys
  // the dialog.
  auto st = StateOf(hDlg);
  if (!st) return DefWindowProc(hDlg, msg, wParam, lParam);
  if (st->proc != nullptr) {
    // Cleared first, so that a procedure which handles the message without setting a result
    // answers 0 and not the value of an earlier message.
    SetWindowLong(hDlg, DWL_MSGRESULT, 0);
    const BOOL handled = st->proc(hDlg, msg, wParam, lParam);
    if (handled) {
      if (ProcAnswersItself(msg)) return handled;
      return GetWindowLong(hDlg, DWL_MSGRESULT);
    }
    // The procedure may have destroyed the dialog, and then no default handling must touch it.
    if (!IsWindow(hDlg)) return 0;
  }
  return DefaultHandling(hDlg, *st, msg, wParam, lParam);
}

// ---------------------------------------------------------------- navigation

BOOL IsDialogMessage(HWND hDlg, MSG* lpMsg) {
  if (lpMsg == nullptr || hDlg == nullptr || !IsWindow(hDlg)) return FALSE;
  if (user::FullWindowHandle(lpMsg->hwnd) != user::FullWindowHandle(hDlg) && !IsChild(hDlg, lpMsg->hwnd))
    return FALSE;
  bool used = false;
  switch (lpMsg->message) {
    case WM_KEYDOWN: used = KeyDown(hDlg, lpMsg); break;
    case WM_CHAR: {
      HWND focus = GetFocus();
      const UINT code = focus != nullptr ? DlgCode(focus, lpMsg) : 0;
      // A letter without Alt works as a mnemonic when the control with the focus does not take
      // characters, as with a button; in an edit it is typed.
      if (!(code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE))) used = Mnemonic(hDlg, static_cast<char>(lpMsg->wParam));
      break;
    }
    case WM_SYSCHAR: used = Mnemonic(hDlg, static_cast<char>(lpMsg->wParam)); break;
    default: break;
  }
  // A key used for navigation is not translated, so no WM_CHAR follows it.
  if (!used) {
    TranslateMessage(lpMsg);
    DispatchMessage(lpMsg);
  }
  return TRUE;
}

HWND GetNextDlgTabItem(HWND hDlg, HWND hwndCtl, BOOL fPrevious) {
  const std::vector<HWND> all = Controls(hDlg);
  if (all.empty()) return nullptr;
  const auto n = static_cast<long>(all.size());
  long at = -1;
  HWND own = DialogChildOf(hDlg, hwndCtl);
  for (long i = 0; i < n; ++i) {
    if (own != nullptr && user::FullWindowHandle(all[static_cast<std::size_t>(i)]) == user::FullWindowHandle(own)) at = i;
  }
  // Without a starting control the search begins one step outside the list: forwards it tries item
  // 0 first, backwards the last one.
  if (at < 0) at = fPrevious ? 0 : n - 1;
  for (long k = 1; k <= n; ++k) {
    // The second + n is needed as % keeps the sign: from item 0 of 4 backwards, -1 % 4 is -1, and
    // adding 4 gives 3. At k = n the search is back at the start.
    const long i = ((at + (fPrevious ? -k : k)) % n + n) % n;
    HWND c = all[static_cast<std::size_t>(i)];
    if (Usable(c) && (StyleOf(c) & WS_TABSTOP)) return c;
  }
  return own;
}

HWND GetNextDlgGroupItem(HWND hDlg, HWND hwndCtl, BOOL fPrevious) {
  const std::vector<HWND> all = Controls(hDlg);
  HWND own = DialogChildOf(hDlg, hwndCtl);
  long at = -1;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (own != nullptr && user::FullWindowHandle(all[i]) == user::FullWindowHandle(own)) at = static_cast<long>(i);
  }
  // A group can be found only around a known control.
  if (at < 0) return nullptr;
  // The group: from the control with WS_GROUP at or before it to the one
  // before the next WS_GROUP.
  long first = at;
  while (first > 0 && !(StyleOf(all[static_cast<std::size_t>(first)]) & WS_GROUP)) --first;
  long last = at;
  while (last + 1 < static_cast<long>(all.size()) && !(StyleOf(all[static_cast<std::size_t>(last + 1)]) & WS_GROUP)) ++last;
  const long size = last - first + 1;
  for (long k = 1; k <= size; ++k) {
    // The offset within the group wraps round at its ends. For items 2 to 4, going forwards from 4
    // gives (2 + 1) % 3 = 0, so item 2.
    const long i = first + (((at - first) + (fPrevious ? -k : k)) % size + size) % size;
    HWND c = all[static_cast<std::size_t>(i)];
    if (Usable(c)) return c;
  }
  return own;
}

void MapDialogRect(HWND hDlg, RECT* lprc) {
  if (lprc == nullptr) return;
  auto st = StateOf(hDlg);
  // A window without dialog state uses the system's base units.
  const SIZE base = st ? st->base : SIZE{LOWORD(GetDialogBaseUnits()), HIWORD(GetDialogBaseUnits())};
  *lprc = RECT{MulDiv(lprc->left, base.cx, 4), MulDiv(lprc->top, base.cy, 8),
               MulDiv(lprc->right, base.cx, 4), MulDiv(lprc->bottom, base.cy, 8)};
}

// ---------------------------------------------------------------- control helpers

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  for (HWND c = GetWindow(hDlg, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    // Ids are compared as 16-bit words, so an id of -1 finds the control whose id is 65535.
    if (GetDlgCtrlID(c) == static_cast<int>(static_cast<WORD>(nIDDlgItem))) return c;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return GetWindowWord(hwnd, GWW_ID); }

LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  return c != nullptr ? SendMessage(c, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCSTR lpsz) {
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  return c != nullptr && SetWindowText(c, lpsz);
}

int GetDlgItemText(HWND hDlg, int nIDDlgItem, LPSTR lpsz, int cbMax) {
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  if (c == nullptr) {
    // A missing control gives an empty string, so a caller that ignores the result does not read
    // an unset buffer.
    if (lpsz != nullptr && cbMax > 0) lpsz[0] = '\0';
    return 0;
  }
  return GetWindowText(c, lpsz, cbMax);
}

void SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL fSigned) {
  char text[16];
  if (fSigned)
    std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<SHORT>(uValue)));
  else
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(static_cast<WORD>(uValue)));
  SetDlgItemText(hDlg, nIDDlgItem, text);
}

UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpfTranslated, BOOL fSigned) {
  // False until the whole text has passed, because a result of 0 alone cannot tell a failure from
  // a real zero.
  if (lpfTranslated != nullptr) *lpfTranslated = FALSE;
  char text[32] = {};
  GetDlgItemText(hDlg, nIDDlgItem, text, sizeof text);
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (fSigned && *p == '-') {
    negative = true;
    ++p;
  }
  if (*p < '0' || *p > '9') return 0;
  long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    // Stops inside the loop, so a long row of digits cannot overflow value.
    if (value > 65535) return 0;
    ++p;
  }
  while (*p == ' ') ++p;
  // Spaces may surround the number, but other characters after it make it invalid: "12 a" fails.
  if (*p != '\0') return 0;
  if (negative) value = -value;
  // The original's int and UINT were 16 bits.
  if (fSigned ? (value < -32768 || value > 32767) : value > 65535) return 0;
  if (lpfTranslated != nullptr) *lpfTranslated = TRUE;
  return static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND c = GetDlgItem(hDlg, nIDButton);
  if (c == nullptr) return FALSE;
  SendMessage(c, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  HWND c = GetDlgItem(hDlg, nIDButton);
  return c != nullptr ? static_cast<UINT>(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  bool any = false;
  // Both ends of the range are included, and ids without a control are passed over. The result is
  // true if at least one button was found.
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id) {
    if (HWND c = GetDlgItem(hDlg, id)) {
      SendMessage(c, BM_SETCHECK, id == nIDCheckButton ? 1 : 0, 0);
      any = true;
    }
  }
  return any ? TRUE : FALSE;
}

// ---------------------------------------------------------------- the driver

bool user::DialogDriver::Open() const {
  auto st = StateOf(dialog_);
  return st && !st->ended;
}

void user::DialogDriver::Pump() {
  MSG msg;
  while (Open() && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The quit message is put back for the loop outside, which must see it as well; here it just
      // ends the pumping.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    // The hook filter comes first, then the dialog's keys. Messages for windows outside the dialog
    // are dispatched below.
    if (CallMsgFilter(&msg, MSGF_DIALOGBOX)) continue;
    if (IsDialogMessage(dialog_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

void user::DialogDriver::SetText(int id, std::string_view text) {
  HWND c = Item(id);
  if (c == nullptr) return;
  // For a combo box the text goes into the edit inside it.
  if (HWND edit = GetDlgItem(c, kComboEditId)) c = edit;
  FocusControl(dialog_, c);
  const std::string copy(text);
  SendMessage(c, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  // Replacing the selected text works as typing does, so the edit reports the change to its
  // parent. The copy is there to end the text with a null, which a string_view does not promise.
  SendMessage(c, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(copy.c_str()));
  Pump();
}

std::string user::DialogDriver::Text(int id) const {
  HWND c = Item(id);
  return c != nullptr ? TextOf(c) : std::string();
}

void user::DialogDriver::Check(int id, UINT state) {
  HWND c = Item(id);
  // Clicks until the state is reached, so the dialog hears of it as it would from a user. A
  // three-state box may need two clicks; the limit ends the loop for a button that never gets
  // there.
  for (int i = 0; c != nullptr && i < 3 && Open(); ++i) {
    if (static_cast<UINT>(SendMessage(c, BM_GETCHECK, 0, 0)) == state) return;
    Press(id);
  }
}

void user::DialogDriver::Select(int id, int index) {
  HWND c = Item(id);
  if (c == nullptr) return;
  char cls[32] = {};
  GetClassName(c, cls, sizeof cls);
  if (kernel::SameNameNoCase(cls, "COMBOBOX")) {
    SendMessage(c, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // Setting the selection by message does not notify the parent, so the notice a user's choice
    // would cause is sent by hand.
    NotifyParent(c, CBN_SELCHANGE);
  } else {
    const DWORD style = StyleOf(c);
    // A list with several selections needs LB_SETSEL; LB_SETCURSEL is for lists with one.
    if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))
      SendMessage(c, LB_SETSEL, TRUE, MAKELPARAM(static_cast<WORD>(index), 0));
    else
      SendMessage(c, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    if (style & LBS_NOTIFY) NotifyParent(c, LBN_SELCHANGE);
  }
  Pump();
}

void user::DialogDriver::SelectString(int id, std::string_view prefix) {
  HWND c = Item(id);
  if (c == nullptr) return;
  char cls[32] = {};
  GetClassName(c, cls, sizeof cls);
  const std::string text(prefix);
  const bool combo = kernel::SameNameNoCase(cls, "COMBOBOX");
  // A start of -1 searches from the top of the list. A negative answer means no match, and the
  // selection stays as it was.
  const auto i = static_cast<int>(SendMessage(c, combo ? CB_FINDSTRING : LB_FINDSTRING,
                                              static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str())));
  if (i >= 0) Select(id, i);
}

void user::DialogDriver::Press(int id) {
  HWND c = Item(id);
  if (c == nullptr) {
    // With no such control the command goes straight to the dialog, so a script can send Cancel to
    // a dialog that has no button for it.
    SendMessage(dialog_, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(0, BN_CLICKED));
  } else if (!IsWindowEnabled(c)) {
    MessageBeep(0);
  } else {
    SendMessage(c, BM_CLICK, 0, 0);
  }
  Pump();
}

void user::DialogDriver::Focus(int id) {
  FocusControl(dialog_, Item(id));
  Pump();
}

void user::DialogDriver::Key(UINT vk, bool shift, bool ctrl, bool alt) {
  // The modifiers go down before the key and come up after it in reverse order, so the key is seen
  // with them held.
  if (shift) SimulateKey(VK_SHIFT, true);
  if (ctrl) SimulateKey(VK_CONTROL, true);
  if (alt) SimulateKey(VK_MENU, true);
  SimulateKey(vk, true);
  SimulateKey(vk, false);
  if (alt) SimulateKey(VK_MENU, false);
  if (ctrl) SimulateKey(VK_CONTROL, false);
  if (shift) SimulateKey(VK_SHIFT, false);
  Pump();
}

void user::DialogDriver::Type(std::string_view text) {
  for (char ch : text) {
    // Looked up again for each character, since the one before may have moved the focus or ended
    // the dialog.
    HWND focus = GetFocus();
    if (focus == nullptr || !Open()) return;
    // The cast keeps characters above 127 from becoming negative, and so huge, in wParam.
    PostMessage(focus, WM_CHAR, static_cast<BYTE>(ch), 1);
    Pump();
  }
}

// ---------------------------------------------------------------- scripts and log

void user::ScriptDialog(LPCSTR lpszTemplate, DialogScript script) {
  TaskDialogs().scripts.emplace_back(KeyOf(lpszTemplate), std::move(script));
}

void user::ScriptNextDialog(DialogScript script) { TaskDialogs().anyScripts.push_back(std::move(script)); }

void user::ClearDialogScripts() {
  TaskDialogs().scripts.clear();
  TaskDialogs().anyScripts.clear();
}

// Refers to the task's live log: dialogs that run later add to it, and ClearDialogLog empties it
// under the caller.
const std::vector<user::DialogRecord>& user::DialogLog() { return TaskDialogs().log; }

void user::ClearDialogLog() { TaskDialogs().log.clear(); }

// Holds for the whole process, not per task. When false, a modal dialog that runs out of messages
// ends with IDCANCEL.
void user::SetInteractiveInput(bool interactive) { Interactive().store(interactive); }

bool user::InteractiveInput() { return Interactive().load(); }
