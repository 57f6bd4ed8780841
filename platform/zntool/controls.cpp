// The dialog controls of the tool library: the colour palette "XLT_CPal"
// and the spin button "XLTScrollButton".
#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/zntool/draw3d.h"
#include "platform/zntool/zntool.h"
#include "platform/zntool/zntool_impl.h"

namespace zntool::detail {

namespace {

// ---------------------------------------------------------------- colour palette

struct Palette {
  // Never below 1, since Rows and CellRect divide by it; ZNCP_SETCOLUMNS refuses 0.
  int columns = 4;
  std::vector<COLORREF> colours;
  int selected = 0;
};

int Rows(const Palette& p) {
  const int n = static_cast<int>(p.colours.size());
  // Rounds up so that a part-filled last row counts: 10 colours in 4 columns give (10 + 3) / 4 = 3
  // rows.
  return n == 0 ? 0 : (n + p.columns - 1) / p.columns;
}

RECT CellRect(HWND hwnd, const Palette& p, int index) {
  const RECT rc = ClientOf(hwnd);
  const int rows = std::max(1, Rows(p));
  // Whole pixels only: a client width of 102 in 4 columns gives cells of 25, and the last 2 pixels
  // belong to no cell. CellAt answers -1 there and a click selects nothing.
  const int w = (rc.right - rc.left) / p.columns;
  const int h = (rc.bottom - rc.top) / rows;
  const int col = index % p.columns;
  const int row = index / p.columns;
  return {col * w, row * h, col * w + w, row * h + h};
}

int CellAt(HWND hwnd, const Palette& p, POINT pt) {
  for (int i = 0; i < static_cast<int>(p.colours.size()); ++i)
    if (Inside(CellRect(hwnd, p, i), pt)) return i;
  return -1;
}

void PaintPalette(HWND hwnd, const Palette& p) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  FillSolid(dc, ClientOf(hwnd), kFace);
  for (int i = 0; i < static_cast<int>(p.colours.size()); ++i) {
    const RECT cell = CellRect(hwnd, p, i);
    const RECT swatch = Inset(cell, 3, 3);
    Edge(dc, Inset(cell, 2, 2), true);
    FillSolid(dc, Inset(swatch, 0, 0), p.colours[static_cast<std::size_t>(i)]);
    if (i == p.selected) {
      FrameSolid(dc, cell, kDark);
      FrameSolid(dc, Inset(cell, 1, 1), kDark);
    }
  }
  if (GetFocus() == hwnd && !p.colours.empty()) {
    const RECT focus = CellRect(hwnd, p, p.selected);
    DrawFocusRect(dc, &focus);
  }
  EndPaint(hwnd, &ps);
}

void SelectCell(HWND hwnd, Palette& p, int index, bool notify) {
  if (index < 0 || index >= static_cast<int>(p.colours.size())) return;
  p.selected = index;
  InvalidateRect(hwnd, nullptr, FALSE);
  // The notice goes last, so a parent that sends ZNCP_GETCOLOR while handling it gets the new
  // colour.
  if (notify) Notify(hwnd, ZNCPN_CLICKED);
}

LRESULT SetColours(HWND hwnd, Palette& p, WPARAM count, LPARAM list) {
  const auto* colours = reinterpret_cast<const COLORREF*>(list);
  if (count > ZNCP_MAXCOLORS || (count > 0 && colours == nullptr)) return 0;
  // The selection follows the colour, not the place: the first match of the old colour in the new
  // list is selected, or cell 0 without a match. The old colour must be read before assign
  // replaces the list.
  const COLORREF was = p.colours.empty() ? 0 : p.colours[static_cast<std::size_t>(p.selected)];
  p.colours.assign(colours, colours + count);
  const auto found = std::find(p.colours.begin(), p.colours.end(), was);
  p.selected = found == p.colours.end() ? 0 : static_cast<int>(found - p.colours.begin());
  InvalidateRect(hwnd, nullptr, TRUE);
  return 1;
}

LRESULT SelectColour(HWND hwnd, Palette& p, WPARAM which, LPARAM colour) {
  // Only the low word counts, as a signed number: 0xFFFF becomes -1 and asks for a search by
  // colour, anything else is the index itself.
  int index = static_cast<int>(static_cast<short>(LOWORD(static_cast<DWORD>(which))));
  if (index == -1) {
    const auto found = std::find(p.colours.begin(), p.colours.end(), static_cast<COLORREF>(colour));
    if (found == p.colours.end()) return 0;
    index = static_cast<int>(found - p.colours.begin());
  }
  if (index < 0 || index >= static_cast<int>(p.colours.size())) return 0;
  // No notice is sent, so a parent that sets the colour does not hear of its own change.
  SelectCell(hwnd, p, index, false);
  return 1;
}

// Arrows move the selection by a cell or a row, within the grid.
bool MoveByKey(HWND hwnd, Palette& p, UINT vk) {
  const int n = static_cast<int>(p.colours.size());
  int to = p.selected;
  switch (vk) {
    case VK_LEFT: to -= 1; break;
    case VK_RIGHT: to += 1; break;
    case VK_UP: to -= p.columns; break;
    case VK_DOWN: to += p.columns; break;
    default: return false;
  }
  // With 6 colours in 4 columns, Down from 3 aims at 7 and stays, while Right from 3 goes on to 4
  // in the next row. The key counts as used even when nothing moves.
  if (to >= 0 && to < n && to != p.selected) SelectCell(hwnd, p, to, true);
  return true;
}

}  // namespace

LRESULT CPalProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The state is made before it is looked up, so WM_NCCREATE already finds it; messages that come
  // while there is none go to DefWindowProc.
  if (msg == WM_NCCREATE) MakeState<Palette>(hwnd);
  Palette* p = StateOf<Palette>(hwnd);
  if (p == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case ZNCP_SETCOLUMNS:
      if (wParam < 1 || wParam > ZNCP_MAXCOLORS) return 0;
      p->columns = static_cast<int>(wParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 1;
    case ZNCP_SETCOLORS: return SetColours(hwnd, *p, wParam, lParam);
    case ZNCP_SELECT: return SelectColour(hwnd, *p, wParam, lParam);
    case ZNCP_GETCOLOR: return p->colours.empty() ? 0 : static_cast<LRESULT>(p->colours[static_cast<std::size_t>(p->selected)]);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      const int cell = CellAt(hwnd, *p, PointOf(lParam));
      if (cell >= 0) SelectCell(hwnd, *p, cell, true);
      return 0;
    }
    case WM_KEYDOWN:
      if (MoveByKey(hwnd, *p, static_cast<UINT>(wParam))) return 0;
      break;
    // Without this answer a dialog would use the arrow keys to move between its controls, and
    // MoveByKey would not see them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintPalette(hwnd, *p); return 0;
    case WM_NCDESTROY: DropState<Palette>(hwnd); break;
    default: break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- spin button

namespace {

constexpr UINT kRepeatTimer = 1;
constexpr UINT kFirstRepeatMs = 400;

struct Spin {
  int minimum = 0;
  int maximum = 100;
  int rate = 0;       // repeats a second
  // Changed only by ParseLimits and ZNSC_SETPOS; a press reports it but does not move it.
  int position = 0;
  int held = -1;      // the arrow held: SB_LINEUP, SB_LINEDOWN, or -1
};

// The range and the position travel in 16-bit halves of messages, so they must fit a signed word.
int Clamp16(long v) { return static_cast<int>(std::clamp<long>(v, -32768, 32767)); }

// "minimum,maximum,rate"; what is missing or not a number keeps its default.
void ParseLimits(Spin& s, std::string_view text) {
  long values[3] = {s.minimum, s.maximum, s.rate};
  for (long& value : values) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    long v = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), v);
    // The whole part must be a number: "10x" or " 10" keeps the default, and so does the empty
    // first part of ",50", which sets only the maximum.
    if (error == std::errc{} && end == part.data() + part.size()) value = v;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  s.minimum = Clamp16(values[0]);
  // A maximum under the minimum is raised to it, since the clamp in ZNSC_SETPOS needs its bounds
  // in order: "5,2" gives 5 to 5.
  s.maximum = std::max(s.minimum, Clamp16(values[1]));
  s.rate = std::clamp(static_cast<int>(std::clamp<long>(values[2], 0, 1000)), 0, 1000);
  s.position = s.minimum;
}

RECT ArrowRect(HWND hwnd, int arrow) {
  RECT rc = ClientOf(hwnd);
  const int middle = (rc.top + rc.bottom) / 2;
  if (arrow == static_cast<int>(SB_LINEUP))
    rc.bottom = middle;
  else
    rc.top = middle;
  return rc;
}

void PaintArrow(HDC dc, const RECT& rc, bool up, bool pressed) {
  ButtonFace(dc, rc, pressed);
  const int cx = (rc.left + rc.right) / 2 + (pressed ? 1 : 0);
  const int cy = (rc.top + rc.bottom) / 2 + (pressed ? 1 : 0);
  // For an arrow area 16 wide and 10 high this is min(4, 3) = 3, which draws rows of 1, 3 and 5
  // pixels from the tip to the base.
  const int half = std::max(1, std::min((rc.right - rc.left) / 4, (rc.bottom - rc.top) / 3));
  for (int i = 0; i < half; ++i) {
    const int y = up ? cy - half / 2 + i : cy + half / 2 - i;
    Line(dc, cx - i, y, cx + i + 1, y, kDark);
  }
}

void PaintSpin(HWND hwnd, const Spin& s) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  PaintArrow(dc, ArrowRect(hwnd, SB_LINEUP), true, s.held == static_cast<int>(SB_LINEUP));
  PaintArrow(dc, ArrowRect(hwnd, SB_LINEDOWN), false, s.held == static_cast<int>(SB_LINEDOWN));
  EndPaint(hwnd, &ps);
}

void SendStep(HWND hwnd, const Spin& s) {
  HWND parent = GetParent(hwnd);
  if (parent == nullptr || s.held < 0) return;
  // Laid out like a scroll bar's 16-bit WM_VSCROLL: the arrow code, then the position and the
  // handle. The parent has to answer with ZNSC_SETPOS for the position to move.
  SendMessage(parent, WM_VSCROLL, static_cast<WPARAM>(s.held),
              MAKELPARAM(static_cast<WORD>(s.position), LocalPart(hwnd)));
}

void Press(HWND hwnd, Spin& s, POINT pt) {
  s.held = Inside(ArrowRect(hwnd, SB_LINEUP), pt) ? static_cast<int>(SB_LINEUP) : static_cast<int>(SB_LINEDOWN);
  SetCapture(hwnd);
  InvalidateRect(hwnd, nullptr, FALSE);
  // With a rate of 0 no timer runs and a press gives a single step.
  if (s.rate > 0) SetTimer(hwnd, kRepeatTimer, kFirstRepeatMs, nullptr);
  // The step goes last, when the held arrow, the capture and the timer are in place, so a Release
  // set off by the parent finds all of them to undo.
  SendStep(hwnd, s);
}

void Release(HWND hwnd, Spin& s) {
  if (s.held < 0) return;
  s.held = -1;
  KillTimer(hwnd, kRepeatTimer);
  if (GetCapture() == hwnd) ReleaseCapture();
  InvalidateRect(hwnd, nullptr, FALSE);
}

}  // namespace

LRESULT ScrollButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) MakeState<Spin>(hwnd);
  Spin* s = StateOf<Spin>(hwnd);
  if (s == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      // The window's caption carries the limits, so a dialog template can give them: "1,10,5"
      // means the range 1 to 10, 5 repeats a second and a starting position of 1.
      ParseLimits(*s, cs != nullptr ? TextFrom(reinterpret_cast<LPARAM>(cs->lpszName)) : std::string());
      return 0;
    }
    case ZNSC_GETRANGE: return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(s->minimum), static_cast<WORD>(s->maximum)));
    case ZNSC_SETPOS:
      s->position = std::clamp(static_cast<int>(static_cast<short>(LOWORD(static_cast<DWORD>(wParam)))), s->minimum, s->maximum);
      return 1;
    case ZNSC_GETPOS: return s->position;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: Press(hwnd, *s, PointOf(lParam)); return 0;
    case WM_LBUTTONUP:
    case WM_CANCELMODE: Release(hwnd, *s); return 0;
    case WM_TIMER:
      if (wParam == kRepeatTimer && s->held >= 0 && s->rate > 0) {
        // Setting the same timer id again replaces the first wait of 400 ms by the repeat time: a
        // rate of 10 gives 100 ms.
        SetTimer(hwnd, kRepeatTimer, static_cast<UINT>(1000 / s->rate), nullptr);
        SendStep(hwnd, *s);
      }
      return 0;
    case WM_ENABLE: Release(hwnd, *s); InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintSpin(hwnd, *s); return 0;
    // s is gone after this, so only DefWindowProc may follow.
    case WM_NCDESTROY: DropState<Spin>(hwnd); break;
    default: break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace zntool::detail
