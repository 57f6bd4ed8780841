// What the standard controls and the dialog manager share: notifying the
// parent, the control's font and colours, painting scopes, and the
// procedures of the system classes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/gdi/text.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/paint.h"
#include "platform/user/sysmet.h"
#include "platform/user/window.h"

namespace user::detail {

inline WORD LocalWord(HWND hwnd) { return static_cast<WORD>(HandleValue(hwnd) & 0xFFFF); }

// WM_COMMAND to the control's parent (or to notifyTo when given).
void NotifyParent(HWND control, UINT code, HWND notifyTo = nullptr);
// The parent's brush for the control's background (WM_CTLCOLOR), after
// the DC got the default colours of the kind.
HBRUSH ControlColor(HWND control, HDC hdc, UINT kind);
DWORD StyleOf(HWND hwnd);
std::string TextOf(HWND hwnd);

// The font a control draws with (WM_SETFONT), the system font when none.
HFONT FontOr(HFONT font);
// Average character width and height of a font: the dialog base units it gives.
SIZE BaseUnitsOf(HFONT font);
int LineHeight(HFONT font);

// BeginPaint and EndPaint of one WM_PAINT, or of the DC that came in wParam.
class PaintScope {
 public:
  PaintScope(HWND hwnd, WPARAM wParam);
  ~PaintScope();
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC dc() const { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_ = nullptr;
  bool own_ = false;
  PAINTSTRUCT ps_{};
};

// A DC's selected font (and text colours) for one drawing, restored after.
class FontScope {
 public:
  FontScope(HDC dc, HFONT font) : dc_(dc), old_(dc ? SelectObject(dc, FontOr(font)) : nullptr) {}
  ~FontScope() {
    if (dc_ != nullptr && old_ != nullptr) SelectObject(dc_, old_);
  }
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A solid brush of a system colour, deleted after.
class SysBrush {
 public:
  explicit SysBrush(int colorIndex) : brush_(CreateSolidBrush(GetSysColor(colorIndex))) {}
  explicit SysBrush(COLORREF rgb, bool) : brush_(CreateSolidBrush(rgb)) {}
  ~SysBrush() {
    if (brush_ != nullptr) DeleteObject(brush_);
  }
  SysBrush(const SysBrush&) = delete;
  SysBrush& operator=(const SysBrush&) = delete;
  HBRUSH get() const { return brush_; }

 private:
  HBRUSH brush_;
};

// The raised (or sunken) edge of a button face, one pixel of highlight
// and shadow inside rc.
void DrawEdge3d(HDC dc, const RECT& rc, bool sunken);
void FillSys(HDC dc, const RECT& rc, int colorIndex);
void FrameSys(HDC dc, const RECT& rc, int colorIndex);
// The text with its '&' mnemonics underlined (unless noPrefix), in rc.
void DrawLabel(HDC dc, std::string_view text, RECT rc, UINT format, bool grey);
// The character after a single '&' (lower-cased), 0 when none.
char MnemonicOf(std::string_view text);

// Runs a modal dialog: the task's script for the template (key, "" for a
// template given directly) drives it, or else fallback (always, with
// forceFallback); filterCode is what the message filter hears.
int RunModalDialog(HINSTANCE inst, const user::DialogTemplate* t, const std::string& key, HWND owner,
                   DLGPROC proc, LPARAM param, int filterCode, const user::DialogScript& fallback,
                   bool forceFallback);

// The entries LB_DIR adds for a pattern, in folder order (files, folders,
// drives); nullopt when the pattern's folder cannot be read.
std::optional<std::vector<std::string>> DirListEntries(UINT attributes, std::string_view pattern);

// The system classes' procedures.
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

inline constexpr char kDialogClass[] = "#32770";
inline constexpr char kComboListClass[] = "ComboLBox";

// The combo box's list tells its combo box, not its parent (listbox.cpp);
// this code when a click in it ends (the button went up).
inline constexpr UINT LBP_SETCOMBO = WM_USER + 0x70;  // wParam the combo box
inline constexpr UINT kListClickEnded = 0x0100;
// SB_CTL scroll bars keep their range and position in their own state.
inline constexpr UINT SBP_SETPOS = WM_USER + 0x71;    // wParam pos, lParam redraw
inline constexpr UINT SBP_GETPOS = WM_USER + 0x72;
inline constexpr UINT SBP_SETRANGE = WM_USER + 0x73;  // lParam MAKELONG(min, max)
inline constexpr UINT SBP_GETRANGE = WM_USER + 0x74;  // answers MAKELONG(min, max)

}  // namespace user::detail
