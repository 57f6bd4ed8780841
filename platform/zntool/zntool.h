// ZNTOOL, the notebook's tool-window library: status boxes, tool boxes,
// tab bars, the status and attendee bars, the spiral bindings between the
// panes, the "XLT_CPal" and "XLTScrollButton" controls, tool-button
// pictures and a guarded library loader.
//
// A message number means what the receiving window's kind says: 0x401 sets
// the split in a spiral and answers the height in a status bar. Every
// message that names an unknown item, pane or button answers 0 and
// changes nothing.
#pragma once

#include <string>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"

// ---------------------------------------------------------------- status boxes

// A small modeless box with a title, three text lines and (with
// ZNSB_CANCEL in its style) a Cancel button. Cancel, Esc or the user
// closing the box posts ZN_STATUSBOXNOTIFY (wParam ZNSBN_CLOSED, lParam
// the box) to the owner; the box stays until the owner closes it.
//
//   command          hwnd    item             value            answer
//   ZNSB_CREATE 1    owner   style            title text       the box, NULL on failure
//   ZNSB_SETLINE 2   box     line 0..2        text (copied)    1
//   ZNSB_CLOSE 3     box     0                0                0
//   ZNSB_LINEATTR 4  box     line 0..2        ZNSB_CENTRED...  1
//   ZNSB_SHOW 5      box     ZNSB_SHOW...     0                1
//
// Commands 2, 4 and 5 answer 0 and change nothing for a window that is not
// a status box of the current task or an unknown line or flag.
LRESULT ZnStatusBox(HWND hwnd, UINT command, UINT item, LPARAM value);

inline constexpr UINT ZNSB_CREATE = 1;
inline constexpr UINT ZNSB_SETLINE = 2;
inline constexpr UINT ZNSB_CLOSE = 3;
inline constexpr UINT ZNSB_LINEATTR = 4;
inline constexpr UINT ZNSB_SHOWFLAG = 5;

// Style bits of ZNSB_CREATE (17, 33 and 273 are the styles in use).
inline constexpr UINT ZNSB_CANCEL = 0x0001;     // the box has a Cancel button
inline constexpr UINT ZNSB_PROGRESS = 0x0010;   // shown first with ZNSB_SHOWPROGRESS
inline constexpr UINT ZNSB_WAITING = 0x0020;    // shown first with ZNSB_SHOWWAITING
inline constexpr UINT ZNSB_SCREENCENTRE = 0x0100;  // centred on the screen, not on the owner
// Line attributes: 0 plain (left), ZNSB_CENTRED centred.
inline constexpr UINT ZNSB_CENTRED = 0x0100;
// Show flags (the frame's merge progress, and waiting or end-of-call
// texts): either shows the box above its owner without taking the
// activation; the flag is kept.
inline constexpr UINT ZNSB_SHOWPROGRESS = 16;
inline constexpr UINT ZNSB_SHOWWAITING = 32;

inline constexpr int ZNSB_LINES = 3;
// Control ids inside the box: the lines are ZNSB_LINEID + line.
inline constexpr int ZNSB_LINEID = 100;

// To the owner when the user cancels or closes a status box.
inline constexpr UINT ZN_STATUSBOXNOTIFY = 0x6C8;
inline constexpr UINT ZNSBN_CLOSED = 5;

// What was set, for tests: the line's text ("" for a bad box or line) and
// the last show flag (0 for a bad box).
std::string ZnStatusBoxLine(HWND box, int line);
UINT ZnStatusBoxShowFlag(HWND box);
UINT ZnStatusBoxLineAttribute(HWND box, int line);

// ---------------------------------------------------------------- the library

// Loads a library by its file name as LoadLibrary does, without any error
// box; the module handle, or a value below HINSTANCE_ERROR (32).
HINSTANCE ZnLoadLibrary(LPCSTR lpszLibFileName);

// The module handle of ZNTOOL itself.
HINSTANCE ZnInstance();

// ---------------------------------------------------------------- tool pictures

// A picture of a tool button: its number and the tool's colour (1: the
// picture's own colours, for buttons that carry no tool colour).
struct ZNTOOLIMAGE {
  WORD picture;
  COLORREF color;
};
inline constexpr int ZN_TOOLIMAGE_SIZE = 22;

// A new 22x22 bitmap of the picture on the grey button face (the caller
// deletes it); NULL for an unknown picture number. Pictures: 1 text, 2 pen,
// 4 snapshot, 6 pointer, 8 highlighter, 9 selection, 10 return, 11 drag,
// 12 share, 14 lock, 15 stop, 16/17 ellipse open/filled, 21/22 rectangle
// open/filled, 25 line, 27/28/29 greyed share, lock and stop.
HBITMAP ZnCreateToolImage(const ZNTOOLIMAGE* image);

// ---------------------------------------------------------------- dialog controls

// "XLT_CPal": a grid of colour cells. A click (or an arrow key) selects a
// cell and notifies the parent with code ZNCPN_CLICKED.
inline constexpr char ZN_CPAL_CLASS[] = "XLT_CPal";
inline constexpr UINT ZNCP_SETCOLUMNS = 1025;  // wParam cells per row (1..64)
inline constexpr UINT ZNCP_SETCOLORS = 1026;   // wParam count (at most 64), lParam const COLORREF*
inline constexpr UINT ZNCP_SELECT = 1027;      // wParam -1 and lParam a colour, or wParam a cell index
inline constexpr UINT ZNCP_GETCOLOR = 1028;    // answers the selected colour
inline constexpr UINT ZNCPN_CLICKED = 1;
inline constexpr int ZNCP_MAXCOLORS = 64;

// "XLTScrollButton": a spin button with an up and a down arrow, made with
// the text "minimum,maximum,rate" (rate: repeats a second while an arrow is
// held, 0 for none). The arrows send WM_VSCROLL to the parent with
// SB_LINEUP (up) or SB_LINEDOWN (down) and MAKELONG(position, window).
inline constexpr char ZN_SCROLLBUTTON_CLASS[] = "XLTScrollButton";
inline constexpr UINT ZNSC_GETRANGE = 1028;  // answers MAKELONG(minimum, maximum)
inline constexpr UINT ZNSC_SETPOS = 1029;    // wParam the position, kept within the range
inline constexpr UINT ZNSC_GETPOS = 1030;    // answers the position

// ---------------------------------------------------------------- every tool window

// wParam 1 and lParam the help cursor: help mode on (the window shows the
// cursor, and a click asks for help with its kind's help code instead of
// acting); wParam 0: off. Answers 1.
inline constexpr UINT ZN_HELPMODE = 0x432;

// Tool windows tell their parent by WM_COMMAND: wParam the child id (a
// tool box's buttons: the button's command), lParam MAKELONG(the window's
// local handle, the code).

// ---------------------------------------------------------------- status and attendee bars

// A bar across the parent: ZNSTB_STATUS at the bottom with panes, or
// ZNSTB_ATTENDEE at the top with items. NULL without a parent.
HWND ZnCreateStatusBar(HWND hwndParent, WORD id, WORD style);
inline constexpr WORD ZNSTB_ATTENDEE = 0;
inline constexpr WORD ZNSTB_STATUS = 2;

// Both kinds.
inline constexpr UINT ZNSTB_LAYOUT = 0x401;     // lParam MAKELONG(client width, height); answers MAKELONG(width, bar height)
inline constexpr UINT ZNSTB_SETTEXT = 0x402;    // wParam pane (-1: the help line) or item, lParam text
// Panes (status bar).
inline constexpr UINT ZNSTB_SETPANE = 0x40C;     // wParam pane, lParam MAKELONG(kind, width)
inline constexpr UINT ZNSTB_SETGAUGE = 0x40D;    // wParam pane, lParam percent; -1 clears the pane, above 100 hides the gauge
inline constexpr UINT ZNSTB_SETPICTURE = 0x40E;  // wParam pane, lParam a bitmap (copied) or 0
inline constexpr UINT ZNSTB_SETLAMP = 0x410;     // wParam pane, lParam nonzero: lit
// Items (attendee bar).
inline constexpr UINT ZNSTB_SETITEMPOS = 0x403;    // wParam item (the count adds one), lParam x in ZNSTB_UNIT
inline constexpr UINT ZNSTB_SETITEMSTYLE = 0x408;  // wParam item, lParam -1 a field, 0 a spacer
inline constexpr UINT ZNSTB_GETCLICKED = 0x40A;    // answers the item last clicked, -1 when none
inline constexpr UINT ZNSTB_DELETEITEM = 0x40B;    // wParam item; the later ones move down
inline constexpr UINT ZNSTB_GETCOUNT = 0x411;      // answers the number of items
inline constexpr int ZNSTB_UNIT = 8;               // pixels of one x unit of an item
inline constexpr int ZNSTB_MAXPANES = 16;
inline constexpr int ZNSTB_MAXITEMS = 256;
// Pane kinds.
inline constexpr WORD ZNPANE_GAUGE = 1;    // text with a progress gauge
inline constexpr WORD ZNPANE_TEXT = 2;
inline constexpr WORD ZNPANE_PICTURE = 4;
inline constexpr WORD ZNPANE_LAMP = 5;     // a lamp with its text
// Codes.
inline constexpr WORD ZNSTBN_HELP = 2;     // clicked in help mode
inline constexpr WORD ZNSTBN_CLICKED = 4;  // an item was clicked (ZNSTB_GETCLICKED tells which)

// What a bar holds, for tests: false for a bad bar, pane or item.
struct ZNBARPANE {
  WORD kind = 0;
  int width = 0;
  std::string text;
  int gauge = -1;  // -1 none
  bool lit = false;
  bool picture = false;
  RECT rect{};     // in the bar's client area
};
bool ZnStatusBarPane(HWND bar, int pane, ZNBARPANE* out);
std::string ZnStatusBarHelpLine(HWND bar);
struct ZNBARITEM {
  int x = 0;
  int style = 0;
  std::string text;
  RECT rect{};
};
bool ZnStatusBarItem(HWND bar, int item, ZNBARITEM* out);

// ---------------------------------------------------------------- tab bars

// A column of page tabs, one a page, with a new-page tab below the last;
// the parent places it. NULL without a parent.
HWND ZnCreateTabBar(HWND hwndParent, WORD id);
inline constexpr UINT ZNTB_SETCOUNT = 0x404;    // wParam the number of pages
inline constexpr UINT ZNTB_SETCURRENT = 0x405;  // wParam the current page's tab
inline constexpr UINT ZNTB_GETCHOSEN = 0x407;   // answers the tab the user chose last (the current one before)
inline constexpr int ZNTB_MAXTABS = 32767;
// Codes.
inline constexpr WORD ZNTBN_CLICKED = 1;
inline constexpr WORD ZNTBN_DBLCLK = 2;
inline constexpr WORD ZNTBN_HELP = 3;
inline constexpr WORD ZNTBN_NEWPAGE = 4;

// For tests: where a tab (or ZNTB_NEWPAGETAB) is drawn; false when it is
// not shown.
inline constexpr int ZNTB_NEWPAGETAB = -2;
bool ZnTabBarTabRect(HWND bar, int tab, RECT* out);

// ---------------------------------------------------------------- spirals

// The binding between the panes (ZNSP_SETUP: it lays out the two page
// windows around the split, with a gap of ZNSP_GAP pixels and, with the
// label on, the private pane's title strip below it), or an outer spiral
// (ZNSP_SETUPOUTER: a strip at the left of a pane). NULL without a parent.
HWND ZnCreateSpiral(HWND hwndParent, WORD id);
inline constexpr UINT ZNSP_SETSPLIT = 0x401;      // wParam the split (parent y); negative: the middle
inline constexpr UINT ZNSP_GETSPLIT = 0x402;      // answers MAKELONG(split, private height), (0, 0xFFFF) before a layout
inline constexpr UINT ZNSP_LAYOUT = 0x405;        // wParam 0, lParam const RECT* the panes; wParam 1, lParam the outer spiral's place
inline constexpr UINT ZNSP_SETLABEL = 0x407;      // wParam the label flag, lParam its text
inline constexpr UINT ZNSP_SETUP = 0x408;
inline constexpr UINT ZNSP_SETPUBLIC = 0x409;     // lParam the public page window
inline constexpr UINT ZNSP_SETPRIVATE = 0x40A;    // lParam the private page window
inline constexpr UINT ZNSP_GETWIDTH = 0x40B;      // an outer spiral: answers its width
inline constexpr UINT ZNSP_SETUPOUTER = 0x40C;
inline constexpr UINT ZNSP_PRIVATECLOSED = 0x40D; // answers nonzero when the private pane has no room
inline constexpr int ZNSP_GAP = 5;
inline constexpr int ZNSP_TITLE = 16;            // the private pane's title strip
inline constexpr int ZNSP_OUTERWIDTH = 16;
// Codes.
inline constexpr WORD ZNSPN_CLICKED = 1;
inline constexpr WORD ZNSPN_OPENCLOSE = 2;  // its button: open or close the private pane
inline constexpr WORD ZNSPN_MOVED = 3;      // the user dragged the split (ZNSP_GETSPLIT tells where)
inline constexpr WORD ZNSPN_HELP = 4;

// For tests: the open/close button in the spiral's client area.
bool ZnSpiralButtonRect(HWND spiral, RECT* out);

// ---------------------------------------------------------------- tool boxes

// A tool box is made from a tool-set descriptor, a record of 16-bit
// little-endian words: a 62-byte header and 46-byte items.
//
//   header  0 zero, 2 child id, 4 style (ZNTS_TOOLS, ZNTS_COMMANDS), 6 title
//           (40 bytes, NUL-terminated), 46 item count, 48 placement
//           (ZNTS_DOCKED, ZNTS_FLOATING, ZNTS_FREE), 50 x, 52 y (32767: a
//           place of the box's own choosing), 54 zero, 58 the item table's
//           id (ZnRegisterToolItems)
//   item    0 kind (ZNTI_BUTTON, ZNTI_SEPARATOR), 2 command, 4 picture
//           (ZnCreateToolImage), 6 picture while disabled (0: the picture
//           greyed), 8 zero, 10 colour (1: the picture's own), 14 zero
//
// Counts, ids and kinds are checked: a descriptor that does not hold
// together makes no tool box.
inline constexpr std::size_t ZN_TOOLSET_HEADER = 62;
inline constexpr std::size_t ZN_TOOLSET_ITEM = 46;
inline constexpr WORD ZN_TOOLSET_MAXITEMS = 64;
struct ZNTOOLSET {
  BYTE bytes[ZN_TOOLSET_HEADER];
};
inline constexpr WORD ZNTS_TOOLS = 2;     // one button is the selected tool
inline constexpr WORD ZNTS_COMMANDS = 3;  // push buttons, each may be disabled
inline constexpr WORD ZNTS_DOCKED = 1;    // a strip down the left of the place given
inline constexpr WORD ZNTS_FLOATING = 4;  // a child floating over the parent, kept inside the place given
inline constexpr WORD ZNTS_FREE = 5;      // a pop-up owned by the parent (above every child of it)
inline constexpr WORD ZNTI_BUTTON = 1;
inline constexpr WORD ZNTI_SEPARATOR = 2;
inline constexpr short ZNTS_DEFAULTPOS = 32767;
inline constexpr int ZNTS_DOCKEDWIDTH = 36;

// The item table of a descriptor: its bytes stay the caller's and must
// live while tool boxes use them. The id for header offset 58, 0 when no
// id is left; a table of the current task.
DWORD ZnRegisterToolItems(const BYTE* items, std::size_t size);
BOOL ZnUnregisterToolItems(DWORD id);

// A tool box window of the parent; NULL for a bad descriptor or parent.
// Every position it takes and answers is in the parent's client
// coordinates, a free box's too.
HWND ZnCreateToolbox(const ZNTOOLSET* toolset, HWND hwndParent, WORD id);
// Lays out the current task's tool box of that descriptor in rc (parent
// client coordinates): docked, a strip down its left; floating, kept
// inside it (an empty rc: inside the parent's client area) and raised
// above its siblings. FALSE when no tool box uses the descriptor.
BOOL ZnPlaceToolbox(const RECT* rc, const ZNTOOLSET* toolset, WORD reserved);

inline constexpr UINT ZNBX_CLOSE = 0x402;        // the box destroys itself
inline constexpr UINT ZNBX_SETSTATE = 0x404;     // wParam command, lParam MAKELONG(ZNBX_DISABLED, flag)
inline constexpr UINT ZNBX_GETPOS = 0x405;       // answers MAKELONG(x, y) in the parent
inline constexpr UINT ZNBX_GETSELECTED = 0x406;  // answers the selected tool's command, 0 when none
inline constexpr UINT ZNBX_SELECT = 0x407;       // wParam a tool's command
inline constexpr UINT ZNBX_GETSTATE = 0x408;     // wParam command, lParam ZNBX_DISABLED: MAKELONG(ZNBX_DISABLED, flag)
inline constexpr UINT ZNBX_GETLAYOUT = 0x409;    // answers the layout
inline constexpr UINT ZNBX_SETLAYOUT = 0x40A;    // wParam ZNBX_COLUMN or ZNBX_ROW
inline constexpr WORD ZNBX_DISABLED = 2;
inline constexpr WPARAM ZNBX_COLUMN = 0;
inline constexpr WPARAM ZNBX_ROW = 1;
// Codes: the buttons' with the button's command in wParam, the box's own
// with its child id.
inline constexpr WORD ZNBXN_COMMAND = 1;
inline constexpr WORD ZNBXN_TOOLDBLCLK = 2;   // a double click on tools 50 to 58
inline constexpr WORD ZNBXN_TOOLHELP = 3;     // a click in help mode (tool sets)
inline constexpr WORD ZNBXN_CLOSED = 5;       // the user closed a floating box
inline constexpr WORD ZNBXN_WANTSTATES = 6;   // a command box asks for its buttons' states (posted once made)

// For tests: where a button (by command) is, in the box's client area;
// and the box's close box when it floats.
bool ZnToolboxButtonRect(HWND box, WORD command, RECT* out);
bool ZnToolboxCloseRect(HWND box, RECT* out);
