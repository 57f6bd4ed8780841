// The entries of message maps: each ON_ macro makes one table entry whose
// thunk unpacks the message's parameters for the handler of the named
// signature. Used inside BEGIN_MESSAGE_MAP ... END_MESSAGE_MAP only
// (ThisClass is the class whose table it is). Included by afxwin.h.
#pragma once

#include "platform/afx/afxwin.h"

// Only pointers to CDC pass through here, so a forward declaration is enough.
class CDC;

namespace afx::thunk {

// Takes wParam as a full-width handle; a window packed into 16 bits goes through WndOfWord
// instead.
inline HWND HandleOf(WPARAM w) { return reinterpret_cast<HWND>(w); }
inline CWnd* WndOf(WPARAM w) { return CWnd::FromHandle(HandleOf(w)); }
inline CWnd* WndOfWord(WORD w) { return CWnd::FromHandle(WindowOfWord(w)); }
// Zero-extends, as flags, counts and packed handles need: a low word of 0xFFFF gives 65535, where
// SLo gives -1.
inline UINT Lo(LPARAM l) { return LOWORD(l); }
inline UINT Hi(LPARAM l) { return HIWORD(l); }
// The cast to short keeps the sign of coordinates left of or above the origin: 0xFFF6 gives -10,
// not 65526.
inline int SLo(LPARAM l) { return static_cast<short>(LOWORD(l)); }
inline int SHi(LPARAM l) { return static_cast<short>(HIWORD(l)); }
// The DC a message carries in wParam, as a temporary CDC.
CDC* DcOf(WPARAM w);

// Each thunk is a plain function of one common signature, so handlers with different parameters
// fit the same table field. The handler is a template argument, so the table needs no member
// pointer of its own. The static_cast is unchecked: p must really be a T, so a class's table may
// serve only objects of that class or of classes derived from it. The handler returns nothing
// here, so the message result is a fixed 0.
template <class T, auto F>
LRESULT Void(CWnd* p, WPARAM, LPARAM) {
  (static_cast<T*>(p)->*F)();
  return 0;
}
// Passes the handler's answer back as the message result; for WM_QUERYENDSESSION a FALSE refuses
// the end of the session.
template <class T, auto F>
LRESULT BoolVoid(CWnd* p, WPARAM, LPARAM) {
  return (static_cast<T*>(p)->*F)();
}
// The handler's value becomes the result of WM_CREATE, where -1 stops the creation of the window
// and 0 lets it go on.
template <class T, auto F>
LRESULT Create(CWnd* p, WPARAM, LPARAM l) {
  return (static_cast<T*>(p)->*F)(reinterpret_cast<CREATESTRUCT*>(l));
}
// An lParam of 0x00C80140 reaches the handler as width 320 and height 200, after the kind of
// sizing from wParam.
template <class T, auto F>
LRESULT Size(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(static_cast<UINT>(w), SLo(l), SHi(l));
  return 0;
}
// An lParam of 0xFFF60014 gives x = 20 and y = -10, so a window partly above the screen is
// reported correctly.
template <class T, auto F>
LRESULT Move(CWnd* p, WPARAM, LPARAM l) {
  (static_cast<T*>(p)->*F)(SLo(l), SHi(l));
  return 0;
}
// Serves messages whose one argument is a number in wParam: the timer id of WM_TIMER or the format
// of WM_RENDERFORMAT.
template <class T, auto F>
LRESULT UInt(CWnd* p, WPARAM w, LPARAM) {
  (static_cast<T*>(p)->*F)(static_cast<UINT>(w));
  return 0;
}
template <class T, auto F>
LRESULT Wnd(CWnd* p, WPARAM w, LPARAM) {
  (static_cast<T*>(p)->*F)(WndOf(w));
  return 0;
}
// Splits lParam into repeat count and key flags: 0xC01E0001 gives count 1 and flags 0xC01E. The
// flags stay unsigned, so the top bit, set on a key release, does not make them negative.
template <class T, auto F>
LRESULT Key(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(static_cast<UINT>(w), Lo(l), Hi(l));
  return 0;
}
// CPoint's constructor unpacks the position, so the sign of the coordinates is decided there and
// not by SLo and SHi.
template <class T, auto F>
LRESULT Mouse(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(static_cast<UINT>(w), CPoint(l));
  return 0;
}
// Expects the 16-bit packing: the scroll code is the whole of wParam, the position is the low word
// of lParam and the scroll bar's window the high word. Win32 puts code and position together in
// wParam, so a sender must not use that layout. The position arrives unsigned, from 0 to 65535.
template <class T, auto F>
LRESULT Scroll(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(static_cast<UINT>(w), Lo(l), WndOfWord(static_cast<WORD>(Hi(l))));
  return 0;
}
// The window is in the low word here, not in the high word as for Scroll; a non-zero high word
// means minimized and is reduced to a truth value.
template <class T, auto F>
LRESULT Activate(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(static_cast<UINT>(w), WndOfWord(static_cast<WORD>(Lo(l))), Hi(l) != 0);
  return 0;
}
// The task handle is rebuilt from the low word alone, so it has to fit in 16 bits; uintptr_t
// widens it to pointer size before the cast.
template <class T, auto F>
LRESULT ActivateApp(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(static_cast<BOOL>(w), reinterpret_cast<HTASK>(static_cast<std::uintptr_t>(Lo(l))));
  return 0;
}
template <class T, auto F>
LRESULT ShowWindow(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(static_cast<BOOL>(w), static_cast<UINT>(l));
  return 0;
}
// For messages that only tell the handler of a state, so the result is fixed; BoolVoid serves
// those that ask a question.
template <class T, auto F>
LRESULT Bool(CWnd* p, WPARAM w, LPARAM) {
  (static_cast<T*>(p)->*F)(static_cast<BOOL>(w));
  return 0;
}
// The result goes back to the sender, to whom non-zero means that the background is already
// erased.
template <class T, auto F>
LRESULT EraseBkgnd(CWnd* p, WPARAM w, LPARAM) {
  return (static_cast<T*>(p)->*F)(DcOf(w));
}
template <class T, auto F>
LRESULT SetCursor(CWnd* p, WPARAM w, LPARAM l) {
  return (static_cast<T*>(p)->*F)(WndOf(w), Lo(l), Hi(l));
}
template <class T, auto F>
LRESULT SysCommand(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(static_cast<UINT>(w), l);
  return 0;
}
// The user:: helpers know how flags and menu handle are packed into lParam, so this thunk does not
// depend on the layout.
template <class T, auto F>
LRESULT MenuSelect(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(static_cast<UINT>(w), user::FlagsOfSelect(l), user::MenuOfSelect(l));
  return 0;
}
// lParam is a whole window handle here, hence the direct cast in place of WndOfWord.
template <class T, auto F>
LRESULT EnterIdle(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(static_cast<UINT>(w), CWnd::FromHandle(reinterpret_cast<HWND>(l)));
  return 0;
}
// The handler answers by changing the sender's structure in place, so the message result carries
// nothing.
template <class T, auto F>
LRESULT MinMax(CWnd* p, WPARAM, LPARAM l) {
  (static_cast<T*>(p)->*F)(reinterpret_cast<MINMAXINFO*>(l));
  return 0;
}
// lParam is passed unsplit because its meaning depends on the event in wParam.
template <class T, auto F>
LRESULT ParentNotify(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(static_cast<UINT>(w), l);
  return 0;
}
template <class T, auto F>
LRESULT Message(CWnd* p, WPARAM w, LPARAM l) {
  return (static_cast<T*>(p)->*F)(w, l);
}

// The brush handle returned by the handler travels back as the message result, hence the cast to
// LRESULT. The low word of lParam is the control's window, the high word the kind of control.
template <class T, auto F>
LRESULT CtlColor(CWnd* p, WPARAM w, LPARAM l) {
  return reinterpret_cast<LRESULT>((static_cast<T*>(p)->*F)(DcOf(w), WndOfWord(static_cast<WORD>(Lo(l))), Hi(l)));
}
// TRUE marks the message as processed, whatever the handler did; MeasureItem and DeleteItem do the
// same.
template <class T, auto F>
LRESULT DrawItem(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(static_cast<int>(w), reinterpret_cast<DRAWITEMSTRUCT*>(l));
  return TRUE;
}
template <class T, auto F>
LRESULT MeasureItem(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(static_cast<int>(w), reinterpret_cast<MEASUREITEMSTRUCT*>(l));
  return TRUE;
}
// Returns the handler's own value, unlike the other owner-draw thunks, because the order of the
// two items is the answer: negative, zero or positive.
template <class T, auto F>
LRESULT CompareItem(CWnd* p, WPARAM w, LPARAM l) {
  return (static_cast<T*>(p)->*F)(static_cast<int>(w), reinterpret_cast<COMPAREITEMSTRUCT*>(l));
}
template <class T, auto F>
LRESULT DeleteItem(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(static_cast<int>(w), reinterpret_cast<DELETEITEMSTRUCT*>(l));
  return TRUE;
}
template <class T, auto F>
LRESULT InitMenu(CWnd* p, WPARAM w, LPARAM) {
  (static_cast<T*>(p)->*F)(reinterpret_cast<HMENU>(w));
  return 0;
}
// The low word is the popup's position in its parent menu; a non-zero high word marks the system
// menu.
template <class T, auto F>
LRESULT InitMenuPopup(CWnd* p, WPARAM w, LPARAM l) {
  (static_cast<T*>(p)->*F)(reinterpret_cast<HMENU>(w), Lo(l), Hi(l) != 0);
  return 0;
}

}  // namespace afx::thunk

// Fills the entry's fields in order: message, notification code, control id, id function, thunk.
// ON_WM_SIZE(), for instance, becomes {WM_SIZE, 0, 0, nullptr, &afx::thunk::Size<ThisClass,
// &ThisClass::OnSize>}, and the trailing comma lets entries follow one another without separators.
// A handler that cannot take the thunk's arguments fails to compile.
#define AFX_MSG_ENTRY(msg, kind, fn) {msg, 0, 0, nullptr, &afx::thunk::kind<ThisClass, &ThisClass::fn>},

// These macros fix the handler's name, so the class must declare or inherit a member of exactly
// that name. The thunk kind has to match the message's packing, as nothing checks that pairing.
#define ON_WM_CREATE() AFX_MSG_ENTRY(WM_CREATE, Create, OnCreate)
#define ON_WM_DESTROY() AFX_MSG_ENTRY(WM_DESTROY, Void, OnDestroy)
#define ON_WM_NCDESTROY() AFX_MSG_ENTRY(WM_NCDESTROY, Void, OnNcDestroy)
#define ON_WM_CLOSE() AFX_MSG_ENTRY(WM_CLOSE, Void, OnClose)
#define ON_WM_PAINT() AFX_MSG_ENTRY(WM_PAINT, Void, OnPaint)
#define ON_WM_MOVE() AFX_MSG_ENTRY(WM_MOVE, Move, OnMove)
#define ON_WM_SIZE() AFX_MSG_ENTRY(WM_SIZE, Size, OnSize)
#define ON_WM_TIMER() AFX_MSG_ENTRY(WM_TIMER, UInt, OnTimer)
#define ON_WM_SETFOCUS() AFX_MSG_ENTRY(WM_SETFOCUS, Wnd, OnSetFocus)
#define ON_WM_KILLFOCUS() AFX_MSG_ENTRY(WM_KILLFOCUS, Wnd, OnKillFocus)
#define ON_WM_ACTIVATE() AFX_MSG_ENTRY(WM_ACTIVATE, Activate, OnActivate)
#define ON_WM_ACTIVATEAPP() AFX_MSG_ENTRY(WM_ACTIVATEAPP, ActivateApp, OnActivateApp)
#define ON_WM_SHOWWINDOW() AFX_MSG_ENTRY(WM_SHOWWINDOW, ShowWindow, OnShowWindow)
#define ON_WM_ENABLE() AFX_MSG_ENTRY(WM_ENABLE, Bool, OnEnable)
#define ON_WM_ERASEBKGND() AFX_MSG_ENTRY(WM_ERASEBKGND, EraseBkgnd, OnEraseBkgnd)
#define ON_WM_SETCURSOR() AFX_MSG_ENTRY(WM_SETCURSOR, SetCursor, OnSetCursor)
#define ON_WM_KEYDOWN() AFX_MSG_ENTRY(WM_KEYDOWN, Key, OnKeyDown)
#define ON_WM_KEYUP() AFX_MSG_ENTRY(WM_KEYUP, Key, OnKeyUp)
#define ON_WM_CHAR() AFX_MSG_ENTRY(WM_CHAR, Key, OnChar)
#define ON_WM_SYSKEYDOWN() AFX_MSG_ENTRY(WM_SYSKEYDOWN, Key, OnSysKeyDown)
#define ON_WM_SYSKEYUP() AFX_MSG_ENTRY(WM_SYSKEYUP, Key, OnSysKeyUp)
#define ON_WM_SYSCHAR() AFX_MSG_ENTRY(WM_SYSCHAR, Key, OnSysChar)
#define ON_WM_MOUSEMOVE() AFX_MSG_ENTRY(WM_MOUSEMOVE, Mouse, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_MSG_ENTRY(WM_LBUTTONDOWN, Mouse, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MSG_ENTRY(WM_LBUTTONUP, Mouse, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MSG_ENTRY(WM_LBUTTONDBLCLK, Mouse, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MSG_ENTRY(WM_RBUTTONDOWN, Mouse, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MSG_ENTRY(WM_RBUTTONUP, Mouse, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() AFX_MSG_ENTRY(WM_RBUTTONDBLCLK, Mouse, OnRButtonDblClk)
#define ON_WM_HSCROLL() AFX_MSG_ENTRY(WM_HSCROLL, Scroll, OnHScroll)
#define ON_WM_VSCROLL() AFX_MSG_ENTRY(WM_VSCROLL, Scroll, OnVScroll)
#define ON_WM_SYSCOMMAND() AFX_MSG_ENTRY(WM_SYSCOMMAND, SysCommand, OnSysCommand)
#define ON_WM_MENUSELECT() AFX_MSG_ENTRY(WM_MENUSELECT, MenuSelect, OnMenuSelect)
#define ON_WM_ENTERIDLE() AFX_MSG_ENTRY(WM_ENTERIDLE, EnterIdle, OnEnterIdle)
#define ON_WM_QUERYENDSESSION() AFX_MSG_ENTRY(WM_QUERYENDSESSION, BoolVoid, OnQueryEndSession)
#define ON_WM_ENDSESSION() AFX_MSG_ENTRY(WM_ENDSESSION, Bool, OnEndSession)
#define ON_WM_GETMINMAXINFO() AFX_MSG_ENTRY(WM_GETMINMAXINFO, MinMax, OnGetMinMaxInfo)
#define ON_WM_PARENTNOTIFY() AFX_MSG_ENTRY(WM_PARENTNOTIFY, ParentNotify, OnParentNotify)
#define ON_WM_RENDERFORMAT() AFX_MSG_ENTRY(WM_RENDERFORMAT, UInt, OnRenderFormat)
#define ON_WM_RENDERALLFORMATS() AFX_MSG_ENTRY(WM_RENDERALLFORMATS, Void, OnRenderAllFormats)
#define ON_WM_DESTROYCLIPBOARD() AFX_MSG_ENTRY(WM_DESTROYCLIPBOARD, Void, OnDestroyClipboard)
#define ON_WM_SYSCOLORCHANGE() AFX_MSG_ENTRY(WM_SYSCOLORCHANGE, Void, OnSysColorChange)
#define ON_WM_PALETTECHANGED() AFX_MSG_ENTRY(WM_PALETTECHANGED, Wnd, OnPaletteChanged)
#define ON_WM_QUERYNEWPALETTE() AFX_MSG_ENTRY(WM_QUERYNEWPALETTE, BoolVoid, OnQueryNewPalette)
#define ON_WM_CTLCOLOR() AFX_MSG_ENTRY(WM_CTLCOLOR, CtlColor, OnCtlColor)
#define ON_WM_DRAWITEM() AFX_MSG_ENTRY(WM_DRAWITEM, DrawItem, OnDrawItem)
#define ON_WM_MEASUREITEM() AFX_MSG_ENTRY(WM_MEASUREITEM, MeasureItem, OnMeasureItem)
#define ON_WM_COMPAREITEM() AFX_MSG_ENTRY(WM_COMPAREITEM, CompareItem, OnCompareItem)
#define ON_WM_DELETEITEM() AFX_MSG_ENTRY(WM_DELETEITEM, DeleteItem, OnDeleteItem)
#define ON_WM_INITMENU() AFX_MSG_ENTRY(WM_INITMENU, InitMenu, OnInitMenu)
#define ON_WM_INITMENUPOPUP() AFX_MSG_ENTRY(WM_INITMENUPOPUP, InitMenuPopup, OnInitMenuPopup)

// LRESULT memberFxn(WPARAM, LPARAM) for any message.
#define ON_MESSAGE(message, memberFxn) \
  {message, 0, 0, nullptr, &afx::thunk::Message<ThisClass, &ThisClass::memberFxn>},
// A registered message whose id is read from idExpr (a variable or any
// expression of static storage) each time the table is searched.
#define ON_REGISTERED_MESSAGE(idExpr, memberFxn)                                      \
  {0, 0, 0, +[]() -> UINT { return static_cast<UINT>(idExpr); },                     \
   &afx::thunk::Message<ThisClass, &ThisClass::memberFxn>},
// void memberFxn(): a menu or accelerator command (and BN_CLICKED of a
// button with that id).
#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, 0, static_cast<UINT>(id), nullptr, &afx::thunk::Void<ThisClass, &ThisClass::memberFxn>},
// void memberFxn(): a control's notification.
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                  \
  {WM_COMMAND, static_cast<UINT>(wNotifyCode), static_cast<UINT>(id), nullptr, \
   &afx::thunk::Void<ThisClass, &ThisClass::memberFxn>},
// BN_CLICKED is 0, so this entry equals the one ON_COMMAND makes for the same id, and a menu
// command with that id matches it too.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
// List box and combo box codes overlap (LBN_SELCHANGE and CBN_SELCHANGE are both 1), so the id
// must tell the controls apart.
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_LBN_SETFOCUS(id, memberFxn) ON_CONTROL(LBN_SETFOCUS, id, memberFxn)
#define ON_LBN_KILLFOCUS(id, memberFxn) ON_CONTROL(LBN_KILLFOCUS, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DBLCLK(id, memberFxn) ON_CONTROL(CBN_DBLCLK, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_EDITUPDATE(id, memberFxn) ON_CONTROL(CBN_EDITUPDATE, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_SELENDCANCEL(id, memberFxn) ON_CONTROL(CBN_SELENDCANCEL, id, memberFxn)
#define ON_EN_HSCROLL(id, memberFxn) ON_CONTROL(EN_HSCROLL, id, memberFxn)
#define ON_EN_VSCROLL(id, memberFxn) ON_CONTROL(EN_VSCROLL, id, memberFxn)
#define ON_EN_ERRSPACE(id, memberFxn) ON_CONTROL(EN_ERRSPACE, id, memberFxn)
#define ON_LBN_ERRSPACE(id, memberFxn) ON_CONTROL(LBN_ERRSPACE, id, memberFxn)
