// The system classes' registration and what the controls share.
#include <cstring>
#include <mutex>

#include "platform/user/controls_impl.h"
#include "platform/user/menu_impl.h"
#include "platform/user/sysmet.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// Registers the system's window classes and holds the helpers their procedures share. Registration
// appends to the shared class list while the caller holds the window lock; each entry is marked
// global and system and gets its atom from its name. The helpers then serve controls at run time:
// some send messages to the parent, some read style, text and font measures, and the rest paint.
// Whatever a helper changes on a DC it was lent is put back, except in ControlColor, whose colours
// are meant to stay for the control's drawing.
void AddSystemClassLocked(const char* name, WNDPROC proc, UINT style, int extra,
                          HCURSOR cursor) {
  auto c = std::make_shared<WindowClass>();
  c->name = name;
  c->proc = proc;
  c->style = style | CS_GLOBALCLASS;
  c->cbWndExtra = extra;
  c->cursor = cursor;
  c->global = true;
  c->system = true;
  c->atom = AtomLocked(name);
  Sys().classes.push_back(std::move(c));
}

}  // namespace

// The caller holds the window lock. LoadCursor takes only the cursor table's own mutex, so calling
// it here cannot lock the window mutex twice.
void RegisterSystemClassesLocked() {
  // Cursor handles are the cursor table's; they do not need the window lock.
  const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  const HCURSOR ibeam = LoadCursor(nullptr, IDC_IBEAM);
  AddSystemClassLocked(kDialogClass, &DefDlgProc, CS_SAVEBITS, DLGWINDOWEXTRA, arrow);
  AddSystemClassLocked("BUTTON", &ButtonProc, CS_DBLCLKS, 0, arrow);
  AddSystemClassLocked("STATIC", &StaticProc, 0, 0, arrow);
  AddSystemClassLocked("EDIT", &EditProc, CS_DBLCLKS, 0, ibeam);
  AddSystemClassLocked("LISTBOX", &ListBoxProc, CS_DBLCLKS, 0, arrow);
  // The drop-down list runs the same procedure as LISTBOX. Its own class name lets it add
  // CS_SAVEBITS without changing ordinary list boxes.
  AddSystemClassLocked(kComboListClass, &ListBoxProc, CS_DBLCLKS | CS_SAVEBITS, 0, arrow);
  AddSystemClassLocked("COMBOBOX", &ComboBoxProc, CS_DBLCLKS, 0, arrow);
  AddSystemClassLocked("SCROLLBAR", &ScrollBarProc, CS_DBLCLKS, 0, arrow);
  AddSystemClassLocked(kMenuClass, &MenuWindowProc, CS_SAVEBITS, 0, arrow);
}

void NotifyParent(HWND control, UINT code, HWND notifyTo) {
  // An explicit target replaces the parent, and with neither the notification is dropped.
  // SendMessage returns only after the target has handled it, so state the handler may read must
  // be up to date before this call.
  HWND target = notifyTo != nullptr ? notifyTo : GetParent(control);
  if (target == nullptr) return;
  SendMessage(target, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(control)),
              MAKELPARAM(LocalWord(control), static_cast<WORD>(code)));
}

HBRUSH ControlColor(HWND control, HDC hdc, UINT kind) {
  const bool editLike = kind == CTLCOLOR_EDIT || kind == CTLCOLOR_LISTBOX;
  // The defaults go into the DC before the parent is asked, so colours the parent sets while
  // handling WM_CTLCOLOR win. A null result, also given when there is no parent, leaves the
  // background brush to the caller.
  SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(hdc, GetSysColor(editLike ? COLOR_WINDOW : COLOR_BTNFACE));
  HWND parent = GetParent(control);
  if (parent == nullptr) return nullptr;
  const LRESULT r = SendMessage(parent, WM_CTLCOLOR, reinterpret_cast<WPARAM>(hdc),
                                MAKELPARAM(LocalWord(control), static_cast<WORD>(kind)));
  return reinterpret_cast<HBRUSH>(r);
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }

std::string TextOf(HWND hwnd) {
  const int n = GetWindowTextLength(hwnd);
  // One byte more than the length, for the terminating zero that GetWindowText writes. The resize
  // below cuts the string to what was really copied, so a failed or empty read gives an empty
  // string.
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  const int got = GetWindowText(hwnd, s.data(), n + 1);
  s.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return s;
}

HFONT FontOr(HFONT font) {
  return font != nullptr ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

SIZE BaseUnitsOf(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    const DWORD units = GetDialogBaseUnits();
    return SIZE{LOWORD(units), HIWORD(units)};
  }
  SIZE out{};
  {
    // The inner block ends before DeleteDC, so the font is deselected while the DC still exists.
    FontScope use(dc, font);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent{};
    // 52 counts the letters without the terminating zero. Halving after adding 1 rounds to
    // nearest: an extent of 390 gives 390 / 26 = 15, then 16 / 2 = 8, for a true average of 7.5.
    GetTextExtentPoint(dc, kLetters, 52, &extent);
    // The average of the 52 letters, rounded.
    out = SIZE{(extent.cx / 26 + 1) / 2, tm.tmHeight};
  }
  DeleteDC(dc);
  // Failed measuring calls leave zeros here, and the system's base units stand in, so callers do
  // not divide by zero.
  if (out.cx <= 0 || out.cy <= 0) {
    const DWORD units = GetDialogBaseUnits();
    out = SIZE{LOWORD(units), HIWORD(units)};
  }
  return out;
}

int LineHeight(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return HIWORD(GetDialogBaseUnits());
  TEXTMETRIC tm{};
  {
    FontScope use(dc, font);
    GetTextMetrics(dc, &tm);
  }
  DeleteDC(dc);
  return tm.tmHeight > 0 ? tm.tmHeight : HIWORD(GetDialogBaseUnits());
}

// A DC passed in wParam is borrowed: own_ stays false and the destructor leaves it alone. Only a
// DC from BeginPaint is ended, with the same ps_ that BeginPaint filled.
PaintScope::PaintScope(HWND hwnd, WPARAM wParam) : hwnd_(hwnd) {
  if (wParam != 0) {
    dc_ = reinterpret_cast<HDC>(wParam);
  } else {
    dc_ = BeginPaint(hwnd, &ps_);
    own_ = true;
  }
}

PaintScope::~PaintScope() {
  if (own_) EndPaint(hwnd_, &ps_);
}

void FillSys(HDC dc, const RECT& rc, int colorIndex) {
  SysBrush brush(colorIndex);
  if (brush.get() != nullptr) FillRect(dc, &rc, brush.get());
}

void FrameSys(HDC dc, const RECT& rc, int colorIndex) {
  SysBrush brush(colorIndex);
  if (brush.get() != nullptr) FrameRect(dc, &rc, brush.get());
}

void DrawEdge3d(HDC dc, const RECT& rc, bool sunken) {
  if (rc.right - rc.left < 2 || rc.bottom - rc.top < 2) return;
  // light is the colour of the top and left edges, dark that of the bottom and right. Sunken swaps
  // the two system colours, not the geometry.
  const int light = sunken ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT;
  const int dark = sunken ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW;
  // Top and left stop one pixel short, so the bottom and right strips own the shared corners. In a
  // 10 by 10 rectangle at 0, the top covers x 0 to 8 and the bottom x 0 to 9.
  FillSys(dc, RECT{rc.left, rc.top, rc.right - 1, rc.top + 1}, light);
  FillSys(dc, RECT{rc.left, rc.top, rc.left + 1, rc.bottom - 1}, light);
  FillSys(dc, RECT{rc.left, rc.bottom - 1, rc.right, rc.bottom}, dark);
  FillSys(dc, RECT{rc.right - 1, rc.top, rc.right, rc.bottom}, dark);
}

void DrawLabel(HDC dc, std::string_view text, RECT rc, UINT format, bool grey) {
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColor = 0;
  if (grey) oldColor = SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  // A string_view need not end in a zero, so the text is copied before c_str() is passed on. rc is
  // a copy too, so a format that makes DrawText alter it does not reach the caller.
  const std::string copy(text);
  DrawText(dc, copy.c_str(), static_cast<int>(copy.size()), &rc, format);
  if (grey) SetTextColor(dc, oldColor);
  SetBkMode(dc, oldMode);
}

char MnemonicOf(std::string_view text) {
  // Stopping one short of the end ignores a trailing '&' and copes with empty text. A doubled '&'
  // is a literal one and both are skipped: "A&&B&Cd" answers 'c'. Only A to Z are lower-cased.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    const char c = text[i + 1];
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return 0;
}

}  // namespace user::detail

// The three-dimensional look is the controls' own drawing here.
BOOL Ctl3dRegister(HINSTANCE /*hInstance*/) { return TRUE; }
BOOL Ctl3dUnregister(HINSTANCE /*hInstance*/) { return TRUE; }
BOOL Ctl3dAutoSubclass(HINSTANCE /*hInstance*/) { return TRUE; }
// Unlike its neighbours this one looks at its argument: it succeeds only for an existing window.
BOOL Ctl3dSubclassDlg(HWND hwndDlg, WORD /*grbit*/) { return IsWindow(hwndDlg); }
BOOL Ctl3dColorChange() { return TRUE; }
HBRUSH Ctl3dCtlColor(HDC /*hdc*/, LONG /*lParam*/) { return nullptr; }
