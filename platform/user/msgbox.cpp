/*
 * Shows a message box as a modal dialog that is normally answered by program instead of by a user.
 * MessageBox first settles the wanted answer, from the task's script or else from the default
 * button, then builds a dialog template from the text and type and runs it with MsgBoxProc. A
 * small dialog script presses the wanted button, and the button that closed the dialog becomes the
 * result. Each finished box is added to the task's log, and boxes without a script are also
 * written to stderr.
 */
#include "platform/user/msgbox.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "platform/kernel/codepage.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"
#include "platform/user/controls_impl.h"
#include "platform/user/resource.h"

namespace {

// Belongs to one task, so a script set in one task does not answer the boxes of another. The log
// grows until ClearMessageBoxLog empties it.
struct MsgBoxTaskState {
  user::MessageBoxScript script;
  std::vector<user::MessageBoxRecord> log;
};

MsgBoxTaskState& taskState() { return kernel::TaskState<MsgBoxTaskState>(); }

// The buttons of each box type, left to right; 0 ends a row.
constexpr std::array<std::array<int, 3>, 6> kButtons{{
    {IDOK, 0, 0},
    {IDOK, IDCANCEL, 0},
    {IDABORT, IDRETRY, IDIGNORE},
    {IDYES, IDNO, IDCANCEL},
    {IDYES, IDNO, 0},
    {IDRETRY, IDCANCEL, 0},
}};

const char* ButtonText(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    default: return "";
  }
}

// Null means that the type asks for no icon; MakeBox then leaves out the icon item and moves the
// text to the left.
LPCSTR IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return nullptr;
  }
}

// WM_COMMAND does not carry the box type, so WM_INITDIALOG keeps it in this window property.
constexpr char kTypeProp[] = "MessageBoxType";
// This id and the icon's lie outside IDOK to IDNO, so neither control can be taken for a button.
constexpr int kTextId = 0xFFFF;
constexpr int kIconId = 20;

BOOL MsgBoxProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetProp(hDlg, kTypeProp, reinterpret_cast<HANDLE>(lParam));
      const int def = user::DefaultMessageBoxAnswer(static_cast<UINT>(lParam));
      if (HWND button = GetDlgItem(hDlg, def)) SetFocus(button);
      // FALSE tells the dialog manager that the focus is already set; TRUE would let it move the
      // focus to a control of its own choice.
      return FALSE;
    }
    case WM_COMMAND: {
      const int id = static_cast<int>(LOWORD(wParam));
      const auto type = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(GetProp(hDlg, kTypeProp)));
      if (id == IDCANCEL && GetDlgItem(hDlg, IDCANCEL) == nullptr) {
        // Esc closes a box without Cancel only when OK is its one button.
        if ((type & MB_TYPEMASK) == MB_OK) EndDialog(hDlg, IDOK);
        return TRUE;
      }
      // Only a button that this box really has may end it; other command ids are swallowed.
      if (id >= IDOK && id <= IDNO && GetDlgItem(hDlg, id) != nullptr) EndDialog(hDlg, id);
      return TRUE;
    }
    case WM_DESTROY: RemoveProp(hDlg, kTypeProp); return FALSE;
    default: return FALSE;
  }
}

// The text's size in dialog units of the system font, wrapped at two
// thirds of the screen.
SIZE TextUnits(const std::string& text) {
  const DWORD base = GetDialogBaseUnits();
  const int bx = LOWORD(base);
  const int by = HIWORD(base);
  // DT_CALCRECT draws nothing and only adjusts r to the wrapped text. Without a DC, r keeps the
  // full two thirds and a height of 0, which the minimum below turns into one line.
  RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN) * 2 / 3, 0};
  if (HDC dc = CreateCompatibleDC(nullptr)) {
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  // A dialog unit is a quarter of the base width and an eighth of the base height. Both sizes
  // round up so the text is not cut: 101 pixels at a base width of 8 give 51, plus 2 to spare.
  return SIZE{(r.right * 4 + bx - 1) / bx + 2, std::max<LONG>(8, (r.bottom * 8 + by - 1) / by)};
}

// The box as a dialog: the icon, the text, and the buttons of its type in
// a row under them, centred on the screen.
struct BoxTemplate {
  std::vector<user::DialogItemTemplate> items;
  user::DialogTemplate dialog{};
};

BoxTemplate MakeBox(const user::MessageBoxRecord& box) {
  BoxTemplate t;
  const UINT kind = box.type & MB_TYPEMASK;
  // An unknown type gets the row with OK alone, in step with DefaultMessageBoxAnswer.
  const auto& row = kButtons[kind < kButtons.size() ? kind : 0];
  const int def = user::DefaultMessageBoxAnswer(box.type);
  const LPCSTR icon = IconOf(box.type);
  const SIZE text = TextUnits(box.text);
  // With an icon, 32 is the margin of 8, the icon's 16 and a gap of 8.
  const short left = icon != nullptr ? 32 : 8;
  const int count = static_cast<int>(std::count_if(row.begin(), row.end(), [](int id) { return id != 0; }));
  // Buttons are 40 wide with gaps of 6, so three take 132. With a margin of 8 on each side the box
  // is then at least 148 wide, however short its text.
  const int rowWidth = count * 40 + (count - 1) * 6;
  const int width = std::max<int>(left + text.cx + 8, rowWidth + 16);
  const int contentBottom = 8 + std::max<int>(text.cy, icon != nullptr ? 16 : 0);
  if (icon != nullptr)
    t.items.push_back({"STATIC", icon, kIconId, SS_ICON, 8, 8, 16, 16});
  t.items.push_back({"STATIC", box.text.c_str(), kTextId, SS_LEFT | SS_NOPREFIX, left, 8,
                     static_cast<short>(text.cx), static_cast<short>(text.cy)});
  int x = (width - rowWidth) / 2;
  bool first = true;
  for (int id : row) {
    if (id == 0) continue;
    // Only the first button opens a group, so the arrow keys move through the whole row.
    const DWORD style = (id == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | (first ? WS_GROUP : 0);
    t.items.push_back({"BUTTON", ButtonText(id), id, style, static_cast<short>(x),
                       static_cast<short>(contentBottom + 8), 40, 14});
    x += 46;
    first = false;
  }
  const int height = contentBottom + 8 + 14 + 8;
  const DWORD base = GetDialogBaseUnits();
  // The screen's size in dialog units: 640 pixels at a base width of 8 are 320.
  const int sx = GetSystemMetrics(SM_CXSCREEN) * 4 / LOWORD(base);
  const int sy = GetSystemMetrics(SM_CYSCREEN) * 8 / HIWORD(base);
  // DS_ABSALIGN makes the position count from the screen, not from the parent. A third of the free
  // height goes above the box, and a box larger than the screen starts at 0.
  t.dialog = user::DialogTemplate{DS_MODALFRAME | DS_ABSALIGN | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                  static_cast<short>(std::max(0, (sx - width) / 2)),
                                  static_cast<short>(std::max(0, (sy - height) / 3)),
                                  static_cast<short>(width), static_cast<short>(height),
                                  box.caption.c_str(), t.items};
  return t;
}

void writeToTerminal(const user::MessageBoxRecord& box) {
  std::fprintf(stderr, "MessageBox [%s] %s -> %d\n", kernel::AnsiToUtf8(box.caption).c_str(),
               kernel::AnsiToUtf8(box.text).c_str(), box.answer);
}

}  // namespace

// The default-button bits, shifted down, index the row: MB_YESNO with MB_DEFBUTTON2 gives index 1,
// IDNO. An index without a button, such as the second of an MB_OK box, falls back to the first.
int user::DefaultMessageBoxAnswer(UINT uType) {
  const UINT kind = uType & MB_TYPEMASK;
  if (kind >= kButtons.size()) return IDOK;
  const auto& row = kButtons[kind];
  const UINT index = (uType & MB_DEFMASK) >> 8;
  if (index < row.size() && row[index] != 0) return row[index];
  return row[0];
}

// An empty script brings back the default answers.
void user::SetMessageBoxScript(MessageBoxScript script) { taskState().script = std::move(script); }

// The reference is to the live log, so a later MessageBox in the task may move its records.
const std::vector<user::MessageBoxRecord>& user::MessageBoxLog() { return taskState().log; }

void user::ClearMessageBoxLog() { taskState().log.clear(); }

int MessageBox(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  MsgBoxTaskState& st = taskState();
  user::MessageBoxRecord box{hWndParent, lpText != nullptr ? lpText : "",
                             lpCaption != nullptr ? lpCaption : "Error", uType, 0};
  // Read before the script runs, so a script that removes itself still counts for this box.
  const bool scripted = static_cast<bool>(st.script);
  int wanted = user::DefaultMessageBoxAnswer(uType);
  if (scripted) {
    // Copied so that a script may replace itself from inside.
    const user::MessageBoxScript script = st.script;
    wanted = script(box.text, box.caption, uType);
  }
  // The box is a dialog: the script's answer (or the default button) is
  // pressed in it, unless a dialog script of the task drives it.
  const BoxTemplate t = MakeBox(box);
  const user::DialogScript press = [wanted](user::DialogDriver& d) {
    // A script's answer that is no button of the box still comes back, as
    // the scripts of the tests rely on it.
    if (d.Item(wanted) != nullptr) d.Press(wanted);
    if (d.Open()) d.End(wanted);
  };
  const int shown = user::detail::RunModalDialog(
      nullptr, &t.dialog, {}, hWndParent, &MsgBoxProc, static_cast<LPARAM>(uType), MSGF_MESSAGEBOX,
      press, scripted);
  // A negative result means the dialog gave no answer; the wanted one then stands in for it.
  box.answer = shown < 0 ? wanted : shown;
  if (!scripted) writeToTerminal(box);
  const int answer = box.answer;
  // Logged only after the dialog has closed, so a box the task opens meanwhile comes earlier in
  // the log. The answer is copied out first because box is moved from here.
  st.log.push_back(std::move(box));
  return answer;
}
