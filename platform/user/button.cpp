// "BUTTON": push buttons, check boxes, radio buttons, group boxes and
// owner-drawn buttons.
#include "platform/user/controls_impl.h"
#include "platform/user/input.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

struct ButtonState {
  UINT check = 0;
  bool pushed = false;
  bool focus = false;
  bool tracking = false;  // the mouse button went down on it
  HFONT font = nullptr;
};

DWORD TypeOf(HWND hwnd) { return StyleOf(hwnd) & BS_TYPEMASK; }

bool IsPush(DWORD type) { return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON; }
bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
bool IsCheck(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
         type == BS_AUTO3STATE;
}

void Redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, TRUE); }

// An automatic radio button clears the others of its group.
void ClearGroup(HWND hwnd) {
  HWND dlg = GetParent(hwnd);
  if (dlg == nullptr) return;
  for (HWND other = GetNextDlgGroupItem(dlg, hwnd, FALSE); other != nullptr && other != hwnd;
       other = GetNextDlgGroupItem(dlg, other, FALSE)) {
    if ((StyleOf(other) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
      SendMessage(other, BM_SETCHECK, 0, 0);
  }
}

void Click(HWND hwnd, ButtonState& st) {
  switch (TypeOf(hwnd)) {
    case BS_AUTOCHECKBOX: SendMessage(hwnd, BM_SETCHECK, st.check ? 0 : 1, 0); break;
    case BS_AUTO3STATE: SendMessage(hwnd, BM_SETCHECK, (st.check + 1) % 3, 0); break;
    case BS_AUTORADIOBUTTON:
      SendMessage(hwnd, BM_SETCHECK, 1, 0);
      ClearGroup(hwnd);
      break;
    default: break;
  }
  NotifyParent(hwnd, BN_CLICKED);
}

void DrawPush(HWND hwnd, HDC dc, const ButtonState& st, const RECT& rc, DWORD type) {
  FillSys(dc, rc, COLOR_BTNFACE);
  FrameSys(dc, rc, COLOR_WINDOWFRAME);
  RECT inner{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
  if (type == BS_DEFPUSHBUTTON) {
    FrameSys(dc, inner, COLOR_WINDOWFRAME);
    inner = RECT{inner.left + 1, inner.top + 1, inner.right - 1, inner.bottom - 1};
  }
  DrawEdge3d(dc, inner, st.pushed);
  RECT text = inner;
  if (st.pushed) text = RECT{text.left + 1, text.top + 1, text.right + 1, text.bottom + 1};
  DrawLabel(dc, TextOf(hwnd), text, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
            !IsWindowEnabled(hwnd));
  if (st.focus) {
    RECT f{inner.left + 3, inner.top + 3, inner.right - 3, inner.bottom - 3};
    DrawFocusRect(dc, &f);
  }
}

void DrawMark(HDC dc, const RECT& box, DWORD type, UINT check) {
  FillSys(dc, box, COLOR_WINDOW);
  if (IsRadio(type)) {
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, box.left, box.top, box.right, box.bottom);
    SelectObject(dc, oldBrush);
    if (check) {
      SelectObject(dc, GetStockObject(BLACK_BRUSH));
      Ellipse(dc, box.left + 3, box.top + 3, box.right - 3, box.bottom - 3);
      SelectObject(dc, oldBrush);
    }
    SelectObject(dc, oldPen);
    return;
  }
  FrameSys(dc, box, COLOR_WINDOWFRAME);
  if (check == 1) {
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, box.left, box.top, nullptr);
    LineTo(dc, box.right, box.bottom);
    MoveToEx(dc, box.right - 1, box.top, nullptr);
    LineTo(dc, box.left - 1, box.bottom);
    SelectObject(dc, oldPen);
  } else if (check == 2) {
    FillSys(dc, RECT{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2}, COLOR_GRAYTEXT);
  }
}

void DrawCheckLike(HWND hwnd, HDC dc, const ButtonState& st, const RECT& rc, DWORD type) {
  HBRUSH brush = ControlColor(hwnd, dc, CTLCOLOR_BTN);
  if (brush != nullptr)
    FillRect(dc, &rc, brush);
  else
    FillSys(dc, rc, COLOR_BTNFACE);
  const int side = 12;
  const bool leftText = (StyleOf(hwnd) & BS_LEFTTEXT) != 0;
  const int top = rc.top + (rc.bottom - rc.top - side) / 2;
  const RECT box = leftText ? RECT{rc.right - side, top, rc.right, top + side}
                            : RECT{rc.left, top, rc.left + side, top + side};
  DrawMark(dc, box, type, st.check);
  RECT text = leftText ? RECT{rc.left, rc.top, box.left - 4, rc.bottom}
                       : RECT{box.right + 4, rc.top, rc.right, rc.bottom};
  DrawLabel(dc, TextOf(hwnd), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE, !IsWindowEnabled(hwnd));
  if (st.focus) {
    RECT f{text.left - 1, text.top + 1, text.right, text.bottom - 1};
    DrawFocusRect(dc, &f);
  }
}

void DrawGroup(HWND hwnd, HDC dc, const RECT& rc) {
  const std::string text = TextOf(hwnd);
  const int half = LineHeight(nullptr) / 2;
  FrameSys(dc, RECT{rc.left, rc.top + half, rc.right, rc.bottom}, COLOR_BTNSHADOW);
  if (text.empty()) return;
  RECT label{rc.left + 6, rc.top, rc.right - 6, rc.top + 2 * half};
  RECT measured = label;
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &measured,
           DT_CALCRECT | DT_SINGLELINE | DT_LEFT);
  measured.right += 4;
  HBRUSH brush = ControlColor(hwnd, dc, CTLCOLOR_BTN);
  if (brush != nullptr)
    FillRect(dc, &measured, brush);
  else
    FillSys(dc, measured, COLOR_BTNFACE);
  label.left += 2;
  DrawLabel(dc, text, label, DT_LEFT | DT_SINGLELINE, !IsWindowEnabled(hwnd));
}

void DrawOwner(HWND hwnd, HDC dc, const ButtonState& st, const RECT& rc) {
  DRAWITEMSTRUCT dis;
  dis.CtlType = ODT_BUTTON;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = (st.pushed ? ODS_SELECTED : 0) | (st.focus ? ODS_FOCUS : 0) |
                  (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
  dis.hwndItem = hwnd;
  dis.hDC = dc;
  dis.rcItem = rc;
  if (HWND parent = GetParent(hwnd))
    SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

void Paint(HWND hwnd, WPARAM wParam, const ButtonState& st) {
  PaintScope paint(hwnd, wParam);
  HDC dc = paint.dc();
  if (dc == nullptr) return;
  FontScope font(dc, st.font);
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const DWORD type = TypeOf(hwnd);
  if (IsPush(type) || type == BS_USERBUTTON)
    DrawPush(hwnd, dc, st, rc, type);
  else if (type == BS_GROUPBOX)
    DrawGroup(hwnd, dc, rc);
  else if (type == BS_OWNERDRAW)
    DrawOwner(hwnd, dc, st, rc);
  else
    DrawCheckLike(hwnd, dc, st, rc, type);
}

UINT DialogCode(DWORD type) {
  switch (type) {
    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_PUSHBUTTON:
    case BS_OWNERDRAW:
    case BS_USERBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX: return DLGC_STATIC;
    default: return DLGC_BUTTON;
  }
}

void SetPushed(HWND hwnd, ButtonState& st, bool pushed) {
  if (st.pushed == pushed) return;
  st.pushed = pushed;
  Redraw(hwnd);
}

LRESULT Mouse(HWND hwnd, UINT msg, LPARAM lParam, ButtonState& st) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const POINT pt{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  const bool inside = pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (TypeOf(hwnd) == BS_GROUPBOX) return 0;
      SetCapture(hwnd);
      SetFocus(hwnd);
      st.tracking = true;
      SetPushed(hwnd, st, true);
      return 0;
    case WM_MOUSEMOVE:
      if (st.tracking) SetPushed(hwnd, st, inside);
      return 0;
    case WM_LBUTTONUP: {
      if (!st.tracking) return 0;
      st.tracking = false;
      const bool was = st.pushed;
      SetPushed(hwnd, st, false);
      ReleaseCapture();
      if (was && inside) Click(hwnd, st);
      return 0;
    }
    default: return 0;
  }
}

LRESULT Key(HWND hwnd, UINT msg, WPARAM wParam, ButtonState& st) {
  if (wParam != VK_SPACE) return 0;
  if (msg == WM_KEYDOWN) {
    SetPushed(hwnd, st, true);
  } else if (st.pushed) {
    SetPushed(hwnd, st, false);
    Click(hwnd, st);
  }
  return 0;
}

}  // namespace

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = WindowState<ButtonState>(hwnd);
  if (!st) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_PAINT: Paint(hwnd, wParam, *st); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DialogCode(TypeOf(hwnd));
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(wParam);
      if (lParam) Redraw(hwnd);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      Redraw(hwnd);
      return r;
    }
    case WM_ENABLE: Redraw(hwnd); return 0;
    case BM_GETCHECK: return st->check;
    case BM_SETCHECK: {
      const DWORD type = TypeOf(hwnd);
      if (!IsCheck(type) && !IsRadio(type)) return 0;
      UINT check = static_cast<UINT>(wParam);
      if (check > 2 || (check == 2 && type != BS_3STATE && type != BS_AUTO3STATE)) check = 1;
      if (st->check != check) {
        st->check = check;
        Redraw(hwnd);
      }
      return 0;
    }
    case BM_GETSTATE: return st->check | (st->pushed ? BST_PUSHED : 0) | (st->focus ? BST_FOCUS : 0);
    case BM_SETSTATE: SetPushed(hwnd, *st, wParam != 0); return 0;
    case BM_SETSTYLE: {
      const DWORD style = (StyleOf(hwnd) & ~BS_TYPEMASK) | (static_cast<DWORD>(wParam) & BS_TYPEMASK);
      SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(style));
      if (lParam) Redraw(hwnd);
      return 0;
    }
    case BM_CLICK:
      if (IsWindowEnabled(hwnd)) Click(hwnd, *st);
      return 0;
    case WM_SETFOCUS:
      st->focus = true;
      Redraw(hwnd);
      if (TypeOf(hwnd) == BS_USERBUTTON) NotifyParent(hwnd, BN_HILITE);
      return 0;
    case WM_KILLFOCUS:
      st->focus = false;
      if (st->tracking) {
        st->tracking = false;
        ReleaseCapture();
      }
      SetPushed(hwnd, *st, false);
      Redraw(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: return Mouse(hwnd, msg, lParam, *st);
    case WM_KEYDOWN:
    case WM_KEYUP: return Key(hwnd, msg, wParam, *st);
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace user::detail
