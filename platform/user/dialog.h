// The dialog manager: dialogs made from templates (C++ tables in dialog
// units, registered per module), modal and modeless, the dialog class's
// default handling, keyboard navigation (IsDialogMessage), and the
// per-task dialog script through which tests (and a headless run) drive
// any dialog by control id.
//
// A modal dialog runs its own loop: every message goes to the
// message-filter hook with MSGF_DIALOGBOX first, and WM_ENTERIDLE goes to
// the owner when the queue is empty. Without a display that reads real
// input (user::SetInteractiveInput), a modal dialog whose queue runs dry
// ends with IDCANCEL and is logged, as message boxes take their default.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user/controls.h"
#include "platform/user/userdef.h"

// A dialog procedure: TRUE when it handled the message (the answer is then
// DWL_MSGRESULT, or the value itself for WM_INITDIALOG, WM_CTLCOLOR,
// WM_COMPAREITEM, WM_VKEYTOITEM, WM_CHARTOITEM and WM_QUERYDRAGICON).
using DLGPROC = BOOL (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

inline constexpr DWORD DS_ABSALIGN = 0x01;
inline constexpr DWORD DS_SYSMODAL = 0x02;
inline constexpr DWORD DS_LOCALEDIT = 0x20;
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_NOIDLEMSG = 0x100;

inline constexpr UINT DM_GETDEFID = WM_USER + 0;  // MAKELONG(id, DC_HASDEFID), 0 when none
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr WORD DC_HASDEFID = 0x534B;

// WM_GETDLGCODE answers.
inline constexpr UINT DLGC_WANTARROWS = 0x0001;
inline constexpr UINT DLGC_WANTTAB = 0x0002;
inline constexpr UINT DLGC_WANTALLKEYS = 0x0004;
inline constexpr UINT DLGC_WANTMESSAGE = 0x0004;
inline constexpr UINT DLGC_HASSETSEL = 0x0008;
inline constexpr UINT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr UINT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr UINT DLGC_RADIOBUTTON = 0x0040;
inline constexpr UINT DLGC_WANTCHARS = 0x0080;
inline constexpr UINT DLGC_STATIC = 0x0100;
inline constexpr UINT DLGC_BUTTON = 0x2000;

// The dialog window's extra bytes.
inline constexpr int DWL_MSGRESULT = 0;
inline constexpr int DWL_USER = 8;
inline constexpr int DLGWINDOWEXTRA = 30;

namespace user {

// One control of a template: its class ("BUTTON", "EDIT", ... or a
// program's class), text (for SS_ICON the icon resource's name), id, style
// (WS_CHILD is added, and WS_VISIBLE unless hidden) and place in dialog
// units.
struct DialogItemTemplate {
  const char* className;
  const char* text;
  int id;
  DWORD style;
  short x, y, cx, cy;
  DWORD exStyle = 0;
  bool hidden = false;
};

// A dialog: style, place and size in dialog units (of the owner's client
// area; of the screen with DS_ABSALIGN), caption, controls, and the font
// whose average character makes the dialog unit (DS_SETFONT; "Helv", "MS
// Sans Serif" and "System" are the drawing layer's "Arial").
struct DialogTemplate {
  DWORD style;
  short x, y, cx, cy;
  const char* caption;
  std::span<const DialogItemTemplate> items;
  const char* font = nullptr;
  WORD pointSize = 0;
  const char* menu = nullptr;       // the module's menu resource, or none
  const char* className = nullptr;  // a program's class in place of the dialog class
};

struct DialogResource {
  UINT id;           // used when name is nullptr
  const char* name;  // the resource name, or nullptr
  const DialogTemplate* dialog;
};
// The table must outlive its registration (static data of the module).
void RegisterDialogTable(HINSTANCE hInstance, std::span<const DialogResource> table);
// The module's template of that name or number; nullptr when none.
const DialogTemplate* FindDialogTemplate(HINSTANCE hInstance, LPCSTR lpszTemplate);

}  // namespace user

// NULL (CreateDialog) or -1 (DialogBox) when the module has no such
// template, the window or one of its controls cannot be made, or the
// procedure answers FALSE to WM_NCCREATE. lParamInit reaches the procedure
// with WM_INITDIALOG.
HWND CreateDialog(HINSTANCE hInstance, LPCSTR lpszTemplate, HWND hwndOwner, DLGPROC dlgprc);
HWND CreateDialogParam(HINSTANCE hInstance, LPCSTR lpszTemplate, HWND hwndOwner, DLGPROC dlgprc,
                       LPARAM lParamInit);
HWND CreateDialogIndirectParam(HINSTANCE hInstance, const user::DialogTemplate* lpTemplate,
                               HWND hwndOwner, DLGPROC dlgprc, LPARAM lParamInit);
int DialogBox(HINSTANCE hInstance, LPCSTR lpszTemplate, HWND hwndOwner, DLGPROC dlgprc);
int DialogBoxParam(HINSTANCE hInstance, LPCSTR lpszTemplate, HWND hwndOwner, DLGPROC dlgprc,
                   LPARAM lParamInit);
int DialogBoxIndirectParam(HINSTANCE hInstance, const user::DialogTemplate* lpTemplate,
                           HWND hwndOwner, DLGPROC dlgprc, LPARAM lParamInit);
// Ends a modal dialog's loop with the result (the dialog is hidden, then
// destroyed by DialogBox); FALSE for a window that is not a dialog.
BOOL EndDialog(HWND hDlg, int nResult);
// The dialog class's procedure: the dialog procedure first, then the
// default handling.
LRESULT DefDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// Keyboard navigation for a dialog: Tab and Shift+Tab over WS_TABSTOP
// controls, the arrows inside a WS_GROUP group (checking an automatic
// radio button), Alt and a mnemonic, Enter (the default button, DM_GETDEFID)
// and Esc (IDCANCEL). TRUE when the message belonged to the dialog (it has
// then been handled).
BOOL IsDialogMessage(HWND hDlg, MSG* lpMsg);

HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
int GetDlgCtrlID(HWND hwnd);
LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCSTR lpsz);
int GetDlgItemText(HWND hDlg, int nIDDlgItem, LPSTR lpsz, int cbMax);
void SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL fSigned);
// *lpfTranslated FALSE (and 0) when the text is not a number in range.
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpfTranslated, BOOL fSigned);
BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
// Checks nIDCheckButton and clears the other buttons from first to last.
BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
// The next (or previous) enabled, visible WS_TABSTOP control after hwndCtl;
// the next control of hwndCtl's WS_GROUP group.
HWND GetNextDlgTabItem(HWND hDlg, HWND hwndCtl, BOOL fPrevious);
HWND GetNextDlgGroupItem(HWND hDlg, HWND hwndCtl, BOOL fPrevious);
// Dialog units to pixels by the dialog's base units.
void MapDialogRect(HWND hDlg, RECT* lprc);

namespace user {

// Drives an open dialog as a user would: each step sends what the user's
// action would (texts typed replace the selection and notify, buttons are
// clicked, keys go through the queue and IsDialogMessage), then handles
// the messages it caused.
class DialogDriver {
 public:
  explicit DialogDriver(HWND hDlg) : dialog_(hDlg) {}
  HWND Dialog() const { return dialog_; }
  HWND Item(int id) const { return GetDlgItem(dialog_, id); }
  // False once the dialog has ended or is gone.
  bool Open() const;

  void SetText(int id, std::string_view text);  // an edit, or a combo box's edit
  std::string Text(int id) const;
  void Check(int id, UINT state = 1);    // clicks until the button has that state
  void Select(int id, int index);        // a list box or combo box item, as a click
  void SelectString(int id, std::string_view prefix);
  void Press(int id);                    // a click on the button
  void Focus(int id);
  // A key down and up (with Shift, Ctrl or Alt held), then the queue.
  void Key(UINT vk, bool shift = false, bool ctrl = false, bool alt = false);
  void Type(std::string_view text);  // each character as its key
  void End(int result) { EndDialog(dialog_, result); }
  // Handles what the queue holds (through the filter and IsDialogMessage).
  void Pump();

 private:
  HWND dialog_;
};

using DialogScript = std::function<void(DialogDriver&)>;
// The script runs once, after WM_INITDIALOG, when the next dialog of that
// template (the module's template name or number) opens; scripts of one
// template run in the order given.
void ScriptDialog(LPCSTR lpszTemplate, DialogScript script);
// For the next dialog of any template that has no script of its own
// (message boxes and common dialogs too).
void ScriptNextDialog(DialogScript script);
void ClearDialogScripts();

struct DialogRecord {
  std::string templateName;  // or "#id"
  std::string caption;
  bool modal = false;
  bool scripted = false;
  bool byDefault = false;  // ended by the headless default
  int result = 0;
};
// The task's dialogs, oldest first (a modeless one when it is made).
const std::vector<DialogRecord>& DialogLog();
void ClearDialogLog();

// With a display that reads real input, a modal dialog waits for it;
// without (the default), it ends with IDCANCEL when its queue runs dry.
void SetInteractiveInput(bool interactive);
bool InteractiveInput();

}  // namespace user
