// Tool boxes: a column (or row) of picture buttons made from a tool-set
// descriptor, docked at the left of the frame or floating over it with a
// small caption of their own.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/kernel/lebytes.h"
#include "platform/zntool/draw3d.h"
#include "platform/zntool/zntool.h"
#include "platform/zntool/zntool_impl.h"

namespace zntool::detail {

namespace {

// The 4 is a margin of 2 pixels on each side of the picture; PaintButton draws the picture at that
// offset.
constexpr int kButton = ZN_TOOLIMAGE_SIZE + 4;
constexpr int kSeparator = 6;
constexpr int kBorder = 3;
constexpr int kCaption = 12;
// The title field fills bytes 6 to 45 of the header, right up to the item count at byte 46.
constexpr std::size_t kTitleBytes = 40;

// ---------------------------------------------------------------- the descriptor

struct ItemTables {
  // The spans do not own their bytes, so the registered table must stay alive until it is
  // unregistered. Parse copies the items out of it, so a box already made no longer needs it.
  kernel::HandleMap<std::span<const BYTE>> map;
};

// The rectangle is in the box's client coordinates and stays empty until Arrange fills it.
// Painting, hit testing and ZnToolboxButtonRect all read it from here.
struct ToolItem {
  WORD kind = 0;
  WORD command = 0;
  WORD picture = 0;
  WORD disabledPicture = 0;
  COLORREF colour = 0;
  bool disabled = false;
  RECT rect{};
};

struct ToolSet {
  WORD style = 0;
  WORD placement = 0;
  short x = 0;
  short y = 0;
  std::string title;
  std::vector<ToolItem> items;
};

// Fields are read by byte offset, so the table needs no alignment. Bytes 8 and 9 are not read. The
// span must reach at least to byte 13, which Parse ensures by passing whole entries.
std::optional<ToolItem> ParseItem(std::span<const BYTE> b) {
  ToolItem item;
  item.kind = kernel::GetLe16(b, 0);
  if (item.kind != ZNTI_BUTTON && item.kind != ZNTI_SEPARATOR) return std::nullopt;
  item.command = kernel::GetLe16(b, 2);
  item.picture = kernel::GetLe16(b, 4);
  item.disabledPicture = kernel::GetLe16(b, 6);
  item.colour = kernel::GetLe32(b, 10);
  return item;
}

// Every count and offset of the descriptor is checked against what the
// item table holds.
std::optional<ToolSet> Parse(const ZNTOOLSET* desc) {
  if (desc == nullptr) return std::nullopt;
  const std::span<const BYTE> header(desc->bytes, ZN_TOOLSET_HEADER);
  ToolSet set;
  set.style = kernel::GetLe16(header, 4);
  if (set.style != ZNTS_TOOLS && set.style != ZNTS_COMMANDS) return std::nullopt;
  const char* title = reinterpret_cast<const char*>(header.data() + 6);
  // At most 39 characters are taken, so a title without a terminating zero is cut there and does
  // not run on into the count.
  set.title.assign(title, strnlen(title, kTitleBytes - 1));
  const WORD count = kernel::GetLe16(header, 46);
  set.placement = kernel::GetLe16(header, 48);
  if (set.placement != ZNTS_DOCKED && set.placement != ZNTS_FLOATING && set.placement != ZNTS_FREE) return std::nullopt;
  // Positions are signed: 0xFFFE is -2 and not 65534.
  set.x = static_cast<short>(kernel::GetLe16(header, 50));
  set.y = static_cast<short>(kernel::GetLe16(header, 52));
  // The cap comes before the table is looked up, so no oversized count reaches the loop below.
  if (count > ZN_TOOLSET_MAXITEMS) return std::nullopt;
  const auto* table = kernel::TaskState<ItemTables>().map.Find(kernel::GetLe32(header, 58));
  // The table may be longer than the count needs, but not shorter. One registered with a null
  // pointer is refused even for a count of 0.
  if (table == nullptr || table->data() == nullptr || table->size() < std::size_t{count} * ZN_TOOLSET_ITEM)
    return std::nullopt;
  for (WORD i = 0; i < count; ++i) {
    auto item = ParseItem(table->subspan(std::size_t{i} * ZN_TOOLSET_ITEM, ZN_TOOLSET_ITEM));
    // One bad item refuses the whole set, so a box is never made with some of its buttons left
    // out.
    if (!item) return std::nullopt;
    set.items.push_back(*item);
  }
  return set;
}

// ---------------------------------------------------------------- the box

struct Toolbox {
  // Used as the box's identity: Place compares this pointer to find the box, and the contents are
  // not read again after Parse. The caller must therefore pass the same descriptor address to
  // both.
  const ZNTOOLSET* descriptor = nullptr;
  HWND parent = nullptr;  // the window told, whose client area places the box
  WORD id = 0;
  ToolSet set;
  HelpMode help;
  WPARAM layout = ZNBX_COLUMN;
  WORD selected = 0;
  // An index into set.items, or -1. Press sets it and Release or WM_CANCELMODE clears it.
  int pressed = -1;     // the button held down
  bool dragging = false;
  // The point within the box where the caption was taken hold of; it has meaning only while
  // dragging is true.
  POINT grab{};
};

// True for free boxes as well as floating ones, so both get a caption, a close button and
// dragging.
bool Floats(const Toolbox& b) { return b.set.placement != ZNTS_DOCKED; }
// A free box is a pop-up over its parent (so no sibling covers it); the
// others are children.
bool Free(const Toolbox& b) { return b.set.placement == ZNTS_FREE; }
int CaptionHeight(const Toolbox& b) { return Floats(b) ? kCaption : 0; }
// Only commands in this range, both ends included, report a double click with a code of their own.
// On other buttons the second click acts as another press.
bool IsTool(WORD command) { return command >= 50 && command <= 58; }

// Places the items and answers the box's size.
SIZE Arrange(Toolbox& b) {
  const bool row = b.layout == ZNBX_ROW;
  const int across = Floats(b) ? kBorder : (ZNTS_DOCKEDWIDTH - kButton) / 2;
  // along is the running edge in the direction of the layout. A floating column starts at 12 + 3 =
  // 15, a docked one at 3.
  int along = (row ? kBorder : CaptionHeight(b) + kBorder);
  for (ToolItem& item : b.set.items) {
    const int length = item.kind == ZNTI_SEPARATOR ? kSeparator : kButton;
    const int top = row ? CaptionHeight(b) + kBorder : along;
    const int left = row ? along : across;
    item.rect = row ? RECT{left, top, left + length, top + kButton} : RECT{left, top, left + kButton, top + length};
    // One pixel separates a button from what follows; a separator brings its own space and adds
    // none.
    along += length + (item.kind == ZNTI_SEPARATOR ? 0 : 1);
  }
  along += kBorder;
  // A docked box has a fixed width whatever its items need, and Arrange centres the buttons in it.
  if (!Floats(b)) return {ZNTS_DOCKEDWIDTH, along};
  if (row) return {along, CaptionHeight(b) + 2 * kBorder + kButton};
  return {2 * kBorder + kButton, along};
}

RECT CloseRect(HWND hwnd) {
  const RECT rc = ClientOf(hwnd);
  // Measured from the right edge, so it follows the box's width when the layout changes. The
  // result is a square of 10 by 10 pixels inside the caption.
  return {rc.right - kCaption, 1, rc.right - 2, kCaption - 1};
}

// The first button with the command wins if several share it; separators are skipped. The pointer
// goes into set.items and is null when there is no such button.
ToolItem* ItemOf(Toolbox& b, WORD command) {
  for (ToolItem& item : b.set.items)
    if (item.kind == ZNTI_BUTTON && item.command == command) return &item;
  return nullptr;
}

// Disabled buttons are found too: Press needs to refuse them, while HelpClick still explains them.
int ButtonAt(const Toolbox& b, POINT pt) {
  for (std::size_t i = 0; i < b.set.items.size(); ++i)
    if (b.set.items[i].kind == ZNTI_BUTTON && Inside(b.set.items[i].rect, pt)) return static_cast<int>(i);
  return -1;
}

RECT ParentClient(const Toolbox& b) { return ClientOf(b.parent); }

// Places, positions and areas are the parent's client coordinates, for
// pop-ups too. A floating box stays inside the area and above its siblings.
void MoveInside(HWND hwnd, const Toolbox& b, int x, int y, const RECT& area) {
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  const int w = rc.right - rc.left;
  const int h = rc.bottom - rc.top;
  // In an area from 0 to 300, a box 50 wide asked to go to 280 ends at 250. The outer max wins for
  // a box larger than the area, so its left and top edges, and with them the caption, stay in
  // reach.
  POINT pt{std::max(area.left, std::min(x, area.right - w)), std::max(area.top, std::min(y, area.bottom - h))};
  // SetWindowPos takes screen coordinates for a pop-up but the parent's client coordinates for a
  // child, so only a free box is converted.
  if (Free(b)) ClientToScreen(b.parent, &pt);
  SetWindowPos(hwnd, HWND_TOP, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// Going through the screen gives the parent's client coordinates for pop-ups and children alike,
// in the form MoveInside takes.
POINT PositionOf(HWND hwnd, const Toolbox& b) {
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  POINT pt{rc.left, rc.top};
  ScreenToClient(b.parent, &pt);
  return pt;
}

// A new size for the items; a floating box stays inside its parent.
void Resize(HWND hwnd, Toolbox& b) {
  const SIZE size = Arrange(b);
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  // A docked box keeps the height it already has if the items need less, so a strip stretched by
  // Place does not shrink.
  const int height = Floats(b) ? size.cy : std::max(static_cast<int>(size.cy), static_cast<int>(rc.bottom - rc.top));
  SetWindowPos(hwnd, nullptr, 0, 0, size.cx, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (Floats(b)) {
    // This must follow the resize, because MoveInside reads the new size from the window. A layout
    // change can make a box near the right or bottom edge stick out.
    const POINT at = PositionOf(hwnd, b);
    MoveInside(hwnd, b, at.x, at.y, ParentClient(b));
  }
  InvalidateRect(hwnd, nullptr, FALSE);
}

// ---------------------------------------------------------------- drawing

void Grey(HDC dc, const RECT& rc) {
  for (int y = rc.top; y < rc.bottom; ++y)
    for (int x = rc.left + (y & 1); x < rc.right; x += 2) SetPixel(dc, x, y, kFace);
}

void PaintButton(HDC dc, const ToolItem& item, bool down) {
  if (item.kind == ZNTI_SEPARATOR) {
    const bool wide = item.rect.right - item.rect.left > item.rect.bottom - item.rect.top;
    const int mid = wide ? (item.rect.top + item.rect.bottom) / 2 : (item.rect.left + item.rect.right) / 2;
    if (wide)
      Groove(dc, RECT{item.rect.left + 2, mid - 1, item.rect.right - 2, mid + 1});
    else
      Groove(dc, RECT{item.rect.left + 2, mid - 1, item.rect.right - 2, mid + 1});
    return;
  }
  ButtonFace(dc, item.rect, down);
  const int offset = down ? 1 : 0;
  const int x = item.rect.left + 2 + offset;
  const int y = item.rect.top + 2 + offset;
  // A disabled button uses its own disabled picture if it has one; otherwise the normal picture is
  // drawn and greyed over.
  if (item.disabled && item.disabledPicture != 0) {
    DrawToolImage(dc, x, y, item.disabledPicture, item.colour);
    return;
  }
  DrawToolImage(dc, x, y, item.picture, item.colour);
  if (item.disabled) Grey(dc, RECT{x, y, x + ZN_TOOLIMAGE_SIZE, y + ZN_TOOLIMAGE_SIZE});
}

void PaintBox(HWND hwnd, const Toolbox& b) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  const RECT rc = ClientOf(hwnd);
  FillSolid(dc, rc, kFace);
  if (Floats(b)) {
    FrameSolid(dc, rc, kDark);
    Edge(dc, Inset(rc, 1, 1), false);
    const RECT caption{1, 1, rc.right - 1, kCaption};
    FillSolid(dc, caption, RGB(0, 0, 128));
    BarText(dc, b.set.title, Inset(caption, 3, 0), DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, kLight, 9, true);
    const RECT close = CloseRect(hwnd);
    ButtonFace(dc, close, false);
    Line(dc, close.left + 3, close.top + 3, close.right - 3, close.bottom - 3, kDark);
    Line(dc, close.right - 4, close.top + 3, close.left + 2, close.bottom - 3, kDark);
  } else {
    Line(dc, rc.right - 1, rc.top, rc.right - 1, rc.bottom, kShadow);
  }
  for (std::size_t i = 0; i < b.set.items.size(); ++i) {
    const ToolItem& item = b.set.items[i];
    // In a tool box the selected tool looks pressed all the time; in a command box a button is
    // down only while it is held.
    const bool down = static_cast<int>(i) == b.pressed ||
                      (b.set.style == ZNTS_TOOLS && item.kind == ZNTI_BUTTON && item.command == b.selected);
    PaintButton(dc, item, down);
  }
  EndPaint(hwnd, &ps);
}

// ---------------------------------------------------------------- the user

// To the parent the box was made for (a pop-up's parent is only its owner).
void Tell(HWND hwnd, const Toolbox& b, WORD code, WORD command = 0) {
  // Without a command, the box's own id goes in wParam; the code in lParam tells the cases apart.
  // SendMessage returns only after the parent has acted, and the parent may close the box in that
  // time, so callers make this their last step and do not touch b afterwards.
  if (b.parent != nullptr && IsWindow(b.parent))
    SendMessage(b.parent, WM_COMMAND, command != 0 ? command : b.id, MAKELPARAM(LocalPart(hwnd), code));
}

void HelpClick(HWND hwnd, Toolbox& b, POINT pt) {
  if (b.set.style == ZNTS_TOOLS) {
    Tell(hwnd, b, ZNBXN_TOOLHELP);
    return;
  }
  // A command box's buttons show their commands' own help.
  const int at = ButtonAt(b, pt);
  if (at >= 0) Tell(hwnd, b, ZNBXN_COMMAND, b.set.items[static_cast<std::size_t>(at)].command);
}

void Press(HWND hwnd, Toolbox& b, POINT pt, bool twice) {
  // Help mode comes first, so that a click in it neither presses a button nor starts a drag.
  if (b.help.on) {
    HelpClick(hwnd, b, pt);
    return;
  }
  // The caption is tested before the buttons. Within it the close button comes first, then the
  // double click that turns a command box between column and row, and what is left starts a drag.
  if (Floats(b) && pt.y < kCaption) {
    if (Inside(CloseRect(hwnd), pt)) {
      Tell(hwnd, b, ZNBXN_CLOSED);
      return;
    }
    if (twice && b.set.style == ZNTS_COMMANDS) {
      b.layout = b.layout == ZNBX_ROW ? ZNBX_COLUMN : ZNBX_ROW;
      Resize(hwnd, b);
      return;
    }
    b.dragging = true;
    b.grab = pt;
    // With the mouse captured, moves and the release still arrive here when the pointer leaves the
    // box.
    SetCapture(hwnd);
    return;
  }
  const int at = ButtonAt(b, pt);
  if (at < 0 || b.set.items[static_cast<std::size_t>(at)].disabled) return;
  const WORD command = b.set.items[static_cast<std::size_t>(at)].command;
  if (twice && IsTool(command)) {
    Tell(hwnd, b, ZNBXN_TOOLDBLCLK, command);
    return;
  }
  // The command is not sent yet; Release does that, if the pointer is still on the button.
  b.pressed = at;
  SetCapture(hwnd);
  InvalidateRect(hwnd, nullptr, FALSE);
}

void Move(HWND hwnd, Toolbox& b, POINT pt) {
  if (!b.dragging) return;
  POINT to = pt;
  // The point is relative to the box, which itself moves during the drag, so it is converted to
  // the parent's coordinates first. A pointer at (210, 105) with a grab at (10, 5) puts the box at
  // (200, 100).
  ClientToScreen(hwnd, &to);
  ScreenToClient(b.parent, &to);
  MoveInside(hwnd, b, to.x - b.grab.x, to.y - b.grab.y, ParentClient(b));
}

void Release(HWND hwnd, Toolbox& b, POINT pt) {
  if (GetCapture() == hwnd) ReleaseCapture();
  b.dragging = false;
  if (b.pressed < 0) return;
  const int at = b.pressed;
  // Cleared before the parent is told, so that a message it sends back meets a box with no button
  // held.
  b.pressed = -1;
  InvalidateRect(hwnd, nullptr, FALSE);
  const ToolItem& item = b.set.items[static_cast<std::size_t>(at)];
  // Letting go outside the button cancels the press. The disabled flag is tested again because
  // ZNBX_SETSTATE may have changed it while the button was held.
  if (!Inside(item.rect, pt) || item.disabled) return;
  const WORD command = item.command;
  // Selected before the parent is told, so that ZNBX_GETSELECTED already gives the new tool.
  if (b.set.style == ZNTS_TOOLS) b.selected = command;
  Tell(hwnd, b, ZNBXN_COMMAND, command);
}

// ---------------------------------------------------------------- messages

LRESULT SetState(HWND hwnd, Toolbox& b, WPARAM command, LPARAM value) {
  ToolItem* item = ItemOf(b, static_cast<WORD>(command));
  // The lookup uses only the low 16 bits, so larger values are refused here; otherwise 0x10032
  // would act on command 0x32. The low word of value must be ZNBX_DISABLED, and a nonzero high
  // word disables the button.
  if (item == nullptr || command > 0xFFFF || LOWORD(static_cast<DWORD>(value)) != ZNBX_DISABLED) return 0;
  item->disabled = HIWORD(static_cast<DWORD>(value)) != 0;
  InvalidateRect(hwnd, nullptr, FALSE);
  return 1;
}

LRESULT GetState(Toolbox& b, WPARAM command, LPARAM kind) {
  ToolItem* item = ItemOf(b, static_cast<WORD>(command));
  if (item == nullptr || command > 0xFFFF || kind != ZNBX_DISABLED) return 0;
  // The kind in the low word makes the answer for an enabled button differ from the plain 0 of a
  // failure, provided ZNBX_DISABLED is not 0.
  return static_cast<LRESULT>(MAKELONG(ZNBX_DISABLED, item->disabled ? 1 : 0));
}

// Selecting by message only changes the display; the parent is not told, unlike after a click.
LRESULT Select(HWND hwnd, Toolbox& b, WPARAM command) {
  if (b.set.style != ZNTS_TOOLS || command > 0xFFFF || ItemOf(b, static_cast<WORD>(command)) == nullptr) return 0;
  b.selected = static_cast<WORD>(command);
  InvalidateRect(hwnd, nullptr, FALSE);
  return 1;
}

LRESULT BoxMessage(HWND hwnd, Toolbox& b, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // The state goes with the window, so b must not be used after this call.
    case ZNBX_CLOSE: DestroyWindow(hwnd); return 1;
    case ZNBX_SETSTATE: return SetState(hwnd, b, wParam, lParam);
    case ZNBX_GETPOS: {
      const POINT pt = PositionOf(hwnd, b);
      // Both coordinates are cut to 16 bits and can be negative, so the receiver must read each
      // word as signed: -5 travels as 0xFFFB.
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
    }
    case ZNBX_GETSELECTED: return b.set.style == ZNTS_TOOLS ? b.selected : 0;
    case ZNBX_SELECT: return Select(hwnd, b, wParam);
    case ZNBX_GETSTATE: return GetState(b, wParam, lParam);
    case ZNBX_GETLAYOUT: return static_cast<LRESULT>(b.layout);
    case ZNBX_SETLAYOUT:
      if (wParam != ZNBX_COLUMN && wParam != ZNBX_ROW) return 0;
      b.layout = wParam;
      Resize(hwnd, b);
      return 1;
    default: return 0;
  }
}

// The box's first place: its descriptor's position, or its own choice.
void FirstPlace(HWND hwnd, const Toolbox& b) {
  const RECT area = ParentClient(b);
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  int x = b.set.x;
  int y = b.set.y;
  // One default coordinate is enough to replace both. For a command box 120 wide in an area of
  // 640, x becomes 640 - 120 - 40 = 480.
  if (x == ZNTS_DEFAULTPOS || y == ZNTS_DEFAULTPOS) {
    // Clear of the page tabs at the right and the bars along the top.
    x = b.set.style == ZNTS_COMMANDS ? area.right - (rc.right - rc.left) - 40 : 40;
    y = 32;
  }
  // A docked box is not moved here; Place gives it its position.
  if (Floats(b)) MoveInside(hwnd, b, x, y, area);
}

}  // namespace

LRESULT ToolboxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Toolbox* b = StateOf<Toolbox>(hwnd);
  if (b == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  LRESULT answer = 0;
  if (HelpMessage(hwnd, b->help, msg, wParam, lParam, answer)) return answer;
  // The range test depends on the ZNBX messages being numbered without a break from ZNBX_CLOSE to
  // ZNBX_SETLAYOUT.
  if (msg >= ZNBX_CLOSE && msg <= ZNBX_SETLAYOUT) return BoxMessage(hwnd, *b, msg, wParam, lParam);
  switch (msg) {
    case WM_LBUTTONDOWN: Press(hwnd, *b, PointOf(lParam), false); return 0;
    case WM_LBUTTONDBLCLK: Press(hwnd, *b, PointOf(lParam), true); return 0;
    case WM_MOUSEMOVE: Move(hwnd, *b, PointOf(lParam)); return 0;
    case WM_LBUTTONUP: Release(hwnd, *b, PointOf(lParam)); return 0;
    // The system sends this when something else, such as a dialog, takes over. A press or drag is
    // given up and no command is sent.
    case WM_CANCELMODE:
      b->dragging = false;
      b->pressed = -1;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    // The box does not destroy itself; the parent decides and sends ZNBX_CLOSE.
    case WM_CLOSE: Tell(hwnd, *b, ZNBXN_CLOSED); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintBox(hwnd, *b); return 0;
    case WM_NCDESTROY: DropState<Toolbox>(hwnd); break;
    default: break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Made without WS_VISIBLE, so that the state exists before the first
// message that needs it.
HWND MakeToolbox(const ZNTOOLSET* desc, HWND parent, WORD id) {
  // The descriptor is parsed before a window exists, so a bad one leaves nothing to clean up.
  auto set = Parse(desc);
  if (!set || parent == nullptr || !IsWindow(parent) || !RegisterClasses()) return nullptr;
  HWND hwnd = set->placement == ZNTS_FREE
                  ? CreateWindow(kToolboxClass, "", WS_POPUP, 0, 0, 0, 0, parent, nullptr, ZnInstance(), nullptr)
                  : MakeChild(kToolboxClass, parent, id, 0);
  if (hwnd == nullptr) return nullptr;
  Toolbox& b = MakeState<Toolbox>(hwnd);
  b.descriptor = desc;
  b.parent = Key(parent);
  b.id = id;
  b.set = std::move(*set);
  // The window is made with no size, so it must be sized before FirstPlace, which needs the width,
  // and shown only after both.
  Resize(hwnd, b);
  FirstPlace(hwnd, b);
  ShowWindow(hwnd, SW_SHOWNA);
  // Posted and not sent, so the caller has the new handle before the parent is asked for the
  // buttons' states.
  if (b.set.style == ZNTS_COMMANDS)
    PostMessage(b.parent, WM_COMMAND, id, MAKELPARAM(LocalPart(hwnd), ZNBXN_WANTSTATES));
  return hwnd;
}

BOOL Place(const RECT* rc, const ZNTOOLSET* desc) {
  if (rc == nullptr || desc == nullptr) return FALSE;
  for (auto& [hwnd, box] : kernel::TaskState<WindowTable<Toolbox>>().windows) {
    if (box->descriptor != desc) continue;
    const bool empty = rc->right <= rc->left || rc->bottom <= rc->top;
    if (!Floats(*box)) {
      // The rectangle gives only the corner and the height; its right edge does not affect a
      // docked box's width.
      SetWindowPos(hwnd, nullptr, rc->left, rc->top, ZNTS_DOCKEDWIDTH, std::max(0, rc->bottom - rc->top),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      const POINT pt = PositionOf(hwnd, *box);
      // A floating box keeps its position and moves only as far as needed to lie inside the
      // rectangle. An empty rectangle stands for the parent's whole client area.
      MoveInside(hwnd, *box, pt.x, pt.y, empty ? ParentClient(*box) : *rc);
    }
    return TRUE;
  }
  return FALSE;
}

}  // namespace zntool::detail

// The returned id belongs at byte 58 of a tool set's header, where Parse looks it up. 0 means the
// table was refused.
DWORD ZnRegisterToolItems(const BYTE* items, std::size_t size) {
  if (items == nullptr && size != 0) return 0;
  return kernel::TaskState<zntool::detail::ItemTables>().map.Add(std::span<const BYTE>(items, size));
}

BOOL ZnUnregisterToolItems(DWORD id) {
  return kernel::TaskState<zntool::detail::ItemTables>().map.Remove(id) ? TRUE : FALSE;
}

HWND ZnCreateToolbox(const ZNTOOLSET* toolset, HWND hwndParent, WORD id) {
  return zntool::detail::MakeToolbox(toolset, hwndParent, id);
}

BOOL ZnPlaceToolbox(const RECT* rc, const ZNTOOLSET* toolset, WORD) { return zntool::detail::Place(rc, toolset); }

// The rectangle is in the box's client coordinates and holds until the layout changes.
bool ZnToolboxButtonRect(HWND box, WORD command, RECT* out) {
  auto* b = zntool::detail::StateOf<zntool::detail::Toolbox>(box);
  if (b == nullptr || out == nullptr) return false;
  const auto* item = zntool::detail::ItemOf(*b, command);
  if (item == nullptr) return false;
  *out = item->rect;
  return true;
}

bool ZnToolboxCloseRect(HWND box, RECT* out) {
  auto* b = zntool::detail::StateOf<zntool::detail::Toolbox>(box);
  if (b == nullptr || out == nullptr || !zntool::detail::Floats(*b)) return false;
  *out = zntool::detail::CloseRect(box);
  return true;
}
