// "COMBOBOX": an edit (CBS_SIMPLE, CBS_DROPDOWN) or a face showing the
// selection (CBS_DROPDOWNLIST) over a list that is always shown
// (CBS_SIMPLE) or drops down below the box as a pop-up of its own.
#include <algorithm>
#include <cstring>

#include "platform/user/controls_impl.h"
#include "platform/user/input.h"
#include "platform/user/sysmet.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// The edit is null for CBS_DROPDOWNLIST, and the list becomes null once the box is destroyed.
// Items and the current selection live only in the list; nothing here copies them.
struct ComboState {
  HWND edit = nullptr;
  HWND list = nullptr;
  // Height of the box without its list, fixed at creation.
  int closedHeight = 0;
  int listHeight = 0;  // the dropped list's height
  bool dropped = false;
  // Whether the parent has been told of the focus. It covers the box and its edit together, so
  // moving between the two sends no notification.
  bool focus = false;
  bool showing = false;  // the box is putting the selection in the edit itself
  HFONT font = nullptr;
};

// The low two style bits hold a number from 1 to 3, not flags: CBS_DROPDOWNLIST is CBS_SIMPLE and
// CBS_DROPDOWN combined, so compare the result with == and do not test single bits.
DWORD Kind(HWND hwnd) { return StyleOf(hwnd) & 0x3; }
int ButtonWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

void Notify(HWND hwnd, UINT code) { NotifyParent(hwnd, code); }

// CB_ERR equals LB_ERR, both -1, so callers test for a negative result without caring whether the
// list is missing or refused.
LRESULT ToList(const ComboState& st, UINT msg, WPARAM wParam, LPARAM lParam) {
  return st.list != nullptr ? SendMessage(st.list, msg, wParam, lParam) : CB_ERR;
}

std::string ItemText(const ComboState& st, int i) {
  const LRESULT n = ToList(st, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (n < 0) return {};
  // A list without strings answers LB_GETTEXT with the item's DWORD, so the buffer has room for at
  // least that: a length of 2 gives max(2, 4) + 1 = 5 bytes. The resize below then cuts at the
  // first NUL.
  std::string s(static_cast<std::size_t>(std::max<LRESULT>(n, sizeof(DWORD))) + 1, '\0');
  ToList(st, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
  s.resize(std::strlen(s.c_str()));
  return s;
}

// The edit shows the selected item, all of it selected.
void ShowSelection(HWND hwnd, ComboState& st) {
  const auto cur = static_cast<int>(ToList(st, LB_GETCURSEL, 0, 0));
  if (st.edit != nullptr) {
    // Not the user's typing: no CBN_EDITCHANGE.
    const std::string text = cur >= 0 ? ItemText(st, cur) : std::string();
    // The edit's notifications arrive inside the SendMessage below and ChildCommand checks this
    // flag, so it must be set before and cleared after.
    st.showing = true;
    // Without a selection the text is empty and the edit is cleared.
    SendMessage(st.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // The range is packed into lParam as start and end; 0 to 0xFFFF covers the whole text.
    SendMessage(st.edit, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    st.showing = false;
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

// The dropped list is a pop-up, so it is placed in screen coordinates: under the box and as wide
// as it. At least one line and its border stay visible, even when the box was created with no
// height to spare for a list.
void PlaceList(HWND hwnd, const ComboState& st) {
  if (st.list == nullptr || Kind(hwnd) == CBS_SIMPLE) return;
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  SetWindowPos(st.list, HWND_TOP, rc.left, rc.bottom, rc.right - rc.left,
               std::max(st.listHeight, LineHeight(st.font) + 2), SWP_NOACTIVATE);
}

// Asking for the state it is already in does nothing, so the parent gets one CBN_DROPDOWN and one
// CBN_CLOSEUP for each opening.
void Drop(HWND hwnd, ComboState& st, bool down) {
  if (Kind(hwnd) == CBS_SIMPLE || st.list == nullptr || st.dropped == down) return;
  if (down) {
    // Sent before the list is shown, so a parent that fills the list on demand does so before it
    // appears.
    Notify(hwnd, CBN_DROPDOWN);
    st.dropped = true;
    PlaceList(hwnd, st);
    // Shown without activation, so the focus stays with the box or its edit.
    ShowWindow(st.list, SW_SHOWNA);
  } else {
    st.dropped = false;
    ShowWindow(st.list, SW_HIDE);
    Notify(hwnd, CBN_CLOSEUP);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

void Layout(HWND hwnd, ComboState& st) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const int line = LineHeight(st.font) + 4;
  // Room for the button is kept on the right, except in a simple box, which has none.
  const int editRight = Kind(hwnd) == CBS_SIMPLE ? rc.right : rc.right - ButtonWidth();
  if (st.edit != nullptr) MoveWindow(st.edit, 0, 0, editRight, line, TRUE);
  // Only the simple box's list is a child and shares the client area: with a height of 100 and a
  // line of 20 it gets 80. The pop-up list is left to PlaceList.
  if (Kind(hwnd) == CBS_SIMPLE && st.list != nullptr)
    MoveWindow(st.list, 0, line, rc.right, std::max(0, static_cast<int>(rc.bottom) - line), TRUE);
}

DWORD ListStyle(DWORD combo) {
  // LBS_NOTIFY is needed for the list to report selection changes, on which ChildCommand relies to
  // update the edit.
  DWORD s = WS_VSCROLL | WS_BORDER | LBS_NOTIFY;
  if (combo & CBS_SORT) s |= LBS_SORT;
  if (combo & CBS_OWNERDRAWFIXED) s |= LBS_OWNERDRAWFIXED;
  if (combo & CBS_OWNERDRAWVARIABLE) s |= LBS_OWNERDRAWVARIABLE;
  if (combo & CBS_HASSTRINGS) s |= LBS_HASSTRINGS;
  return s;
}

LRESULT Create(HWND hwnd, ComboState& st, const CREATESTRUCT* cs) {
  // Returning -1 from WM_CREATE makes the creation of the box fail.
  if (cs == nullptr) return -1;
  const DWORD style = static_cast<DWORD>(cs->style);
  const HINSTANCE inst = cs->hInstance;
  st.closedHeight = LineHeight(st.font) + 6;
  if (Kind(hwnd) != CBS_DROPDOWNLIST) {
    DWORD es = WS_CHILD | WS_VISIBLE | WS_BORDER;
    if (style & CBS_AUTOHSCROLL) es |= ES_AUTOHSCROLL;
    st.edit = CreateWindowEx(0, "EDIT", "", es, 0, 0, 10, 10, hwnd,
                             HandleFrom<HMENU>(kComboEditId), inst, nullptr);
    if (st.edit == nullptr) return -1;
  }
  if (Kind(hwnd) == CBS_SIMPLE) {
    st.list = CreateWindowEx(0, kComboListClass, "", WS_CHILD | WS_VISIBLE | ListStyle(style), 0, 0,
                             10, 10, hwnd, HandleFrom<HMENU>(kComboListId), inst, hwnd);
  } else {
    // For a box that drops, the creation height includes the list. With cy 120 and a closed height
    // of 22, the list gets 98 and the box itself is shrunk to 22 below.
    st.listHeight = std::max(0, cs->cy - st.closedHeight);
    // As a pop-up the list can reach outside the box and its parent. It has no child id, so
    // ChildCommand takes whatever does not carry the edit's id as coming from the list.
    st.list = CreateWindowEx(0, kComboListClass, "", WS_POPUP | ListStyle(style), 0, 0, cs->cx,
                             std::max(1, st.listHeight), hwnd, nullptr, inst, hwnd);
    SetWindowPos(hwnd, nullptr, 0, 0, cs->cx, st.closedHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (st.list == nullptr) return -1;
  Layout(hwnd, st);
  return 0;
}

// What the edit and the list tell the box.
LRESULT ChildCommand(HWND hwnd, ComboState& st, WPARAM wParam, LPARAM lParam) {
  // The notification code is in the high word of lParam, and the control's id is in wParam.
  const UINT code = HIWORD(static_cast<DWORD>(lParam));
  if (LOWORD(wParam) == kComboEditId) {
    switch (code) {
      case EN_CHANGE:
        if (!st.showing) Notify(hwnd, CBN_EDITCHANGE);
        break;
      case EN_UPDATE:
        if (!st.showing) Notify(hwnd, CBN_EDITUPDATE);
        break;
      case EN_SETFOCUS:
        if (!st.focus) {
          st.focus = true;
          Notify(hwnd, CBN_SETFOCUS);
        }
        break;
      case EN_KILLFOCUS:
        // Focus that went to the box itself is not a loss: WM_SETFOCUS hands it straight back to
        // the edit.
        if (st.focus && GetFocus() != hwnd) {
          st.focus = false;
          // The list closes first, so the parent sees CBN_CLOSEUP before CBN_KILLFOCUS.
          Drop(hwnd, st, false);
          Notify(hwnd, CBN_KILLFOCUS);
        }
        break;
      default: break;
    }
    return 0;
  }
  switch (code) {
    case LBN_SELCHANGE:
      // The edit is updated before the parent is told, so a parent that reads the text in its
      // handler gets the new item.
      ShowSelection(hwnd, st);
      Notify(hwnd, CBN_SELCHANGE);
      break;
    case LBN_DBLCLK: Notify(hwnd, CBN_DBLCLK); break;
    case kListClickEnded:
      // A simple box is never dropped, so the end of a click means nothing more there.
      if (st.dropped) {
        Notify(hwnd, CBN_SELENDOK);
        Drop(hwnd, st, false);
      }
      break;
    default: break;
  }
  return 0;
}

void Paint(HWND hwnd, WPARAM wParam, const ComboState& st) {
  PaintScope paint(hwnd, wParam);
  HDC dc = paint.dc();
  // A simple box draws nothing itself, as its edit and list fill the client area.
  if (dc == nullptr || Kind(hwnd) == CBS_SIMPLE) return;
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const RECT button{rc.right - ButtonWidth(), 0, rc.right, rc.bottom};
  FillSys(dc, button, COLOR_BTNFACE);
  DrawEdge3d(dc, button, st.dropped);
  // The arrow of the button.
  const int cx = (button.left + button.right) / 2;
  const int cy = (button.top + button.bottom) / 2;
  // Four rows, each one pixel shorter at both ends, make a triangle pointing down: 7, 5, 3 and 1
  // pixels wide. The right and bottom edges of a RECT are not painted.
  for (int k = 0; k < 4; ++k) FillSys(dc, RECT{cx - 3 + k, cy - 2 + k, cx + 4 - k, cy - 1 + k}, COLOR_BTNTEXT);
  // In a CBS_DROPDOWN box the edit covers the rest, so only the drop-down list needs a face drawn.
  if (Kind(hwnd) != CBS_DROPDOWNLIST) return;
  RECT face{0, 0, button.left, rc.bottom};
  // The parent may supply the background brush; the system window colour is used when it gives
  // none.
  HBRUSH brush = ControlColor(hwnd, dc, CTLCOLOR_EDIT);
  if (brush != nullptr)
    FillRect(dc, &face, brush);
  else
    FillSys(dc, face, COLOR_WINDOW);
  FrameSys(dc, face, COLOR_WINDOWFRAME);
  const auto cur = static_cast<int>(SendMessage(st.list, LB_GETCURSEL, 0, 0));
  const DWORD style = StyleOf(hwnd);
  RECT text{face.left + 2, face.top + 1, face.right - 2, face.bottom - 1};
  if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    // Without a selection cur is -1, which becomes the largest UINT, and the item data is 0. The
    // parent's drawing code must expect that for an empty face.
    dis.itemID = static_cast<UINT>(cur);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = st.focus ? ODS_FOCUS | ODS_SELECTED : 0;
    dis.hwndItem = hwnd;
    dis.hDC = dc;
    dis.rcItem = text;
    dis.itemData = cur >= 0 ? static_cast<DWORD>(SendMessage(st.list, LB_GETITEMDATA, static_cast<WPARAM>(cur), 0)) : 0;
    if (HWND parent = GetParent(hwnd)) SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    // The parent has drawn the item, so the box adds no text or highlight of its own.
    return;
  }
  FontScope font(dc, st.font);
  if (st.focus) FillSys(dc, text, COLOR_HIGHLIGHT);
  SetTextColor(dc, GetSysColor(st.focus ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  if (cur >= 0) DrawLabel(dc, ItemText(st, cur), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, false);
}

// Moves the selection on behalf of the user and tells the parent, unlike CB_SETCURSEL, which sends
// no CBN_SELCHANGE. Targets outside the list are clamped: with five items, Down on the last asks
// for 5, gets 4, finds it already current and sends nothing. With no selection, Up and Down both
// reach item 0.
void SelectBy(HWND hwnd, ComboState& st, int to) {
  const auto count = static_cast<int>(ToList(st, LB_GETCOUNT, 0, 0));
  if (count <= 0) return;
  to = std::clamp(to, 0, count - 1);
  if (to == static_cast<int>(ToList(st, LB_GETCURSEL, 0, 0))) return;
  ToList(st, LB_SETCURSEL, static_cast<WPARAM>(to), 0);
  ShowSelection(hwnd, st);
  Notify(hwnd, CBN_SELCHANGE);
}

LRESULT KeyDown(HWND hwnd, ComboState& st, WPARAM vk, bool alt) {
  const auto cur = static_cast<int>(ToList(st, LB_GETCURSEL, 0, 0));
  if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
    Drop(hwnd, st, !st.dropped);
    return 0;
  }
  // Both keys close the list and leave the selection as it stands; only the code sent to the
  // parent differs. When the list is closed they fall through and do nothing here.
  if (st.dropped && (vk == VK_RETURN || vk == VK_ESCAPE)) {
    Notify(hwnd, vk == VK_RETURN ? CBN_SELENDOK : CBN_SELENDCANCEL);
    Drop(hwnd, st, false);
    return 0;
  }
  switch (vk) {
    case VK_UP: SelectBy(hwnd, st, cur - 1); break;
    case VK_DOWN: SelectBy(hwnd, st, cur + 1); break;
    case VK_HOME: SelectBy(hwnd, st, 0); break;
    // With an empty list this passes -1, which SelectBy ignores because the count is 0.
    case VK_END: SelectBy(hwnd, st, static_cast<int>(ToList(st, LB_GETCOUNT, 0, 0)) - 1); break;
    default: break;
  }
  return 0;
}

// Requests about items go to the list with the same parameters, and its answers are returned
// unchanged, errors included. The box only adds work where its edit or face must follow the list.
LRESULT ComboMessage(HWND hwnd, ComboState& st, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case CB_ADDSTRING: return ToList(st, LB_ADDSTRING, wParam, lParam);
    case CB_INSERTSTRING: return ToList(st, LB_INSERTSTRING, wParam, lParam);
    case CB_DELETESTRING: return ToList(st, LB_DELETESTRING, wParam, lParam);
    case CB_RESETCONTENT:
      ToList(st, LB_RESETCONTENT, 0, 0);
      if (st.edit != nullptr) SendMessage(st.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
      InvalidateRect(hwnd, nullptr, TRUE);
      return CB_OKAY;
    case CB_GETCOUNT: return ToList(st, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL: return ToList(st, LB_GETCURSEL, 0, 0);
    case CB_SETCURSEL: {
      const LRESULT r = ToList(st, LB_SETCURSEL, wParam, 0);
      // Done whatever the result: index -1 clears the selection yet returns an error, and the edit
      // must still be emptied.
      ShowSelection(hwnd, st);
      return r;
    }
    case CB_GETLBTEXT: return ToList(st, LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN: return ToList(st, LB_GETTEXTLEN, wParam, 0);
    case CB_FINDSTRING: return ToList(st, LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT: return ToList(st, LB_FINDSTRINGEXACT, wParam, lParam);
    case CB_SELECTSTRING: {
      const LRESULT r = ToList(st, LB_SELECTSTRING, wParam, lParam);
      // A failed search leaves the selection alone, so there is nothing new to show.
      if (r >= 0) ShowSelection(hwnd, st);
      return r;
    }
    case CB_GETITEMDATA: return ToList(st, LB_GETITEMDATA, wParam, 0);
    case CB_SETITEMDATA: return ToList(st, LB_SETITEMDATA, wParam, lParam);
    case CB_GETITEMHEIGHT: return ToList(st, LB_GETITEMHEIGHT, wParam, 0);
    case CB_SETITEMHEIGHT: return ToList(st, LB_SETITEMHEIGHT, wParam, lParam);
    case CB_DIR: return ToList(st, LB_DIR, wParam, lParam);
    case CB_LIMITTEXT:
      // A drop-down list has no edit whose text could be limited.
      if (st.edit == nullptr) return FALSE;
      SendMessage(st.edit, EM_LIMITTEXT, wParam, 0);
      return TRUE;
    case CB_GETEDITSEL: return st.edit != nullptr ? SendMessage(st.edit, EM_GETSEL, 0, 0) : CB_ERR;
    case CB_SETEDITSEL: return st.edit != nullptr ? SendMessage(st.edit, EM_SETSEL, 0, lParam) : CB_ERR;
    case CB_SHOWDROPDOWN: Drop(hwnd, st, wParam != 0); return TRUE;
    case CB_GETDROPPEDSTATE: return st.dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (r == nullptr) return CB_ERR;
      GetWindowRect(hwnd, r);
      // Gives the rectangle with the list open, whether or not it is: top 50, closed height 22 and
      // list height 98 give a bottom of 170.
      r->bottom = r->top + st.closedHeight + st.listHeight;
      return CB_OKAY;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

LRESULT ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = WindowState<ComboState>(hwnd);
  // Messages that come while the window has no state get the default handling.
  if (!st) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE: return Create(hwnd, *st, reinterpret_cast<const CREATESTRUCT*>(lParam));
    case WM_SIZE: Layout(hwnd, *st); return 0;
    // The pop-up does not move along with the box, so an open list is placed again. A closed one
    // is placed when it next drops.
    case WM_MOVE: if (st->dropped) PlaceList(hwnd, *st); return 0;
    case WM_PAINT: Paint(hwnd, wParam, *st); return 0;
    // Reports the background as erased; Paint fills the button and the face itself, which avoids
    // flicker.
    case WM_ERASEBKGND: return 1;
    // Keeps a dialog from taking the arrow keys and characters for its own navigation.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(wParam);
      if (st->edit != nullptr) SendMessage(st->edit, WM_SETFONT, wParam, lParam);
      if (st->list != nullptr) SendMessage(st->list, WM_SETFONT, wParam, lParam);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_SETFOCUS:
      // The edit takes over the focus, and its EN_SETFOCUS notification sets the flag and tells
      // the parent, so neither is done here.
      if (st->edit != nullptr) {
        SetFocus(st->edit);
        SendMessage(st->edit, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
        return 0;
      }
      if (!st->focus) {
        st->focus = true;
        Notify(hwnd, CBN_SETFOCUS);
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      // A box with an edit loses the focus each time it passes it on, so there the edit's
      // EN_KILLFOCUS decides instead.
      if (st->edit == nullptr && st->focus) {
        st->focus = false;
        Drop(hwnd, *st, false);
        Notify(hwnd, CBN_KILLFOCUS);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_COMMAND: return ChildCommand(hwnd, *st, wParam, lParam);
    case WM_KEYDOWN: return KeyDown(hwnd, *st, wParam, false);
    case WM_SYSKEYDOWN:
      // Other Alt combinations must reach the default procedure, which handles menus and system
      // commands.
      if (wParam == VK_DOWN || wParam == VK_UP) return KeyDown(hwnd, *st, wParam, true);
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_CHAR:
      if (st->edit == nullptr && st->list != nullptr) {
        const char text[2] = {static_cast<char>(wParam), '\0'};
        const auto cur = static_cast<int>(ToList(*st, LB_GETCURSEL, 0, 0));
        // The search starts after the current item and wraps round, so typing the same letter
        // again steps through the items that begin with it.
        const auto i = static_cast<int>(ToList(*st, LB_FINDSTRING, static_cast<WPARAM>(cur), reinterpret_cast<LPARAM>(text)));
        if (i >= 0) SelectBy(hwnd, *st, i);
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (Kind(hwnd) != CBS_SIMPLE) {
        // Focus is taken before the list drops; in a box with an edit it ends up in the edit.
        SetFocus(hwnd);
        Drop(hwnd, *st, !st->dropped);
      }
      return 0;
    case WM_GETTEXT:
      if (st->edit != nullptr) return SendMessage(st->edit, msg, wParam, lParam);
      {
        auto* out = reinterpret_cast<char*>(lParam);
        if (out == nullptr || wParam == 0) return 0;
        const auto cur = static_cast<int>(ToList(*st, LB_GETCURSEL, 0, 0));
        const std::string text = cur >= 0 ? ItemText(*st, cur) : std::string();
        // The buffer size in wParam includes the terminator: with a size of 4, "hello" is cut to
        // "hel" and 3 is returned. A size of 0 was turned away above, so the subtraction cannot
        // wrap.
        const std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
        return static_cast<LRESULT>(n);
      }
    case WM_GETTEXTLENGTH:
      if (st->edit != nullptr) return SendMessage(st->edit, msg, wParam, lParam);
      {
        const auto cur = static_cast<int>(ToList(*st, LB_GETCURSEL, 0, 0));
        // Without a selection the length is 0, matching the empty text WM_GETTEXT gives.
        return cur >= 0 ? ToList(*st, LB_GETTEXTLEN, static_cast<WPARAM>(cur), 0) : 0;
      }
    case WM_SETTEXT:
      if (st->edit != nullptr) return SendMessage(st->edit, msg, wParam, lParam);
      // Without an edit, setting the text selects the first item that begins with it; -1 starts
      // the search at the top.
      return ToList(*st, LB_SELECTSTRING, static_cast<WPARAM>(-1), lParam) >= 0 ? TRUE : CB_ERR;
    case WM_DESTROY:
      // A child list is destroyed along with the box, but the pop-up is destroyed here explicitly.
      // Clearing the handle makes later list requests return CB_ERR through ToList.
      if (st->list != nullptr && Kind(hwnd) != CBS_SIMPLE) DestroyWindow(st->list);
      st->list = nullptr;
      return 0;
    default: return ComboMessage(hwnd, *st, msg, wParam, lParam);
  }
}

}  // namespace user::detail
