// "EDIT": edit fields of one line and of many (lines end with "\r\n";
// without ES_AUTOHSCROLL a multi-line field wraps its words at its width),
// with the selection, a text limit, scrolling, undo of the last change,
// and cut, copy and paste through the clipboard.
#include <algorithm>
#include <cstring>

#include "platform/kernel/gmem.h"
#include "platform/user/clipboard.h"
#include "platform/user/controls_impl.h"
#include "platform/user/input.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// Keeps positions within a signed 16-bit value: several messages read them as SHORT, and 0xFFFF
// stays free to mean the end of the text.
constexpr std::size_t kMaxLimit = 32767;

// A stretch of EditState::text by offset. After a wrap the next line starts at start + length,
// after a "\r\n" two characters later.
struct Line {
  std::size_t start = 0;
  std::size_t length = 0;  // without the line break
};

// Positions are byte offsets into text, and anchor and caret may equal its size. Code that
// replaces the text must set both again, since they are used as offsets without another check.
struct EditState {
  std::string text;
  std::size_t anchor = 0;  // the selection runs from anchor to caret
  std::size_t caret = 0;
  std::size_t limit = kMaxLimit;
  bool modified = false;
  bool focus = false;
  bool dragging = false;
  char password = 0;
  std::size_t firstLine = 0;  // multi-line: the top line shown
  std::size_t firstChar = 0;  // one line: the first character shown
  // The whole text before the last change, not a difference; Undo swaps it with text.
  std::string undoText;
  std::size_t undoCaret = 0;
  bool canUndo = false;
  HFONT font = nullptr;
};

bool Multi(HWND hwnd) { return (StyleOf(hwnd) & ES_MULTILINE) != 0; }
bool ReadOnly(HWND hwnd) { return (StyleOf(hwnd) & ES_READONLY) != 0; }
// The caret lies before the anchor when a selection was extended to the left, so the ends are
// ordered here.
std::size_t SelMin(const EditState& st) { return std::min(st.anchor, st.caret); }
std::size_t SelMax(const EditState& st) { return std::max(st.anchor, st.caret); }

// Measures text in the control's font.
class Measure {
 public:
  // Uses a memory context, so text can be measured outside painting. Without one, Width answers 0
  // and nothing wraps or scrolls sideways.
  Measure(HFONT font) : dc_(CreateCompatibleDC(nullptr)) {
    if (dc_ != nullptr) old_ = SelectObject(dc_, FontOr(font));
  }
  ~Measure() {
    if (dc_ == nullptr) return;
    // The font has to leave the context before the context is deleted.
    if (old_ != nullptr) SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;
  int Width(std::string_view s) const {
    if (dc_ == nullptr || s.empty()) return 0;
    SIZE size{};
    GetTextExtentPoint(dc_, s.data(), static_cast<int>(s.size()), &size);
    return size.cx;
  }

 private:
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

// Measuring and painting both go through this, so that caret and selection line up with the
// password characters on screen.
std::string Shown(const EditState& st, std::string_view s) {
  return st.password != 0 ? std::string(s.size(), st.password) : std::string(s);
}

int ClientWidth(HWND hwnd) {
  // One pixel is kept free on each side; text is drawn from x = 1.
  RECT rc{};
  GetClientRect(hwnd, &rc);
  return std::max(0L, static_cast<long>(rc.right - rc.left - 2));
}

bool Wraps(HWND hwnd) {
  const DWORD style = StyleOf(hwnd);
  return (style & ES_MULTILINE) && !(style & ES_AUTOHSCROLL) && !(style & WS_HSCROLL);
}

// The lines of the text: at each "\r\n", and, when the field wraps, where
// the next word would pass the right edge.
std::vector<Line> Lines(HWND hwnd, const EditState& st) {
  std::vector<Line> lines;
  const std::string& t = st.text;
  // The result holds at least one line, even for an empty text. Callers index it and subtract 1
  // from its size without checking.
  if (!Multi(hwnd)) return {Line{0, t.size()}};
  const bool wrap = Wraps(hwnd);
  const int width = ClientWidth(hwnd);
  Measure m(st.font);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = t.find("\r\n", start);
    if (end == std::string::npos) end = t.size();
    std::size_t s = start;
    // A width of 0 turns wrapping off; otherwise a field with no room would get one line per
    // character.
    while (wrap && width > 0 && m.Width(std::string_view(t).substr(s, end - s)) > width) {
      // The longest run of whole words that fits; a word longer than the
      // line is cut where it passes the edge.
      std::size_t cut = s;
      std::size_t lastSpace = std::string::npos;
      // Advances cut while the characters from s still fit, noting the last space passed.
      while (cut < end && m.Width(std::string_view(t).substr(s, cut + 1 - s)) <= width) {
        if (t[cut] == ' ') lastSpace = cut;
        ++cut;
      }
      // The space stays at the end of the upper line. If nine characters of "one two three" fit,
      // lastSpace is 7 and cut becomes 8: the lines are "one two " and "three".
      if (lastSpace != std::string::npos && lastSpace + 1 > s) cut = lastSpace + 1;
      // Takes at least one character even if it is wider than the field; without this the loop
      // would never end.
      if (cut == s) cut = s + 1;
      lines.push_back(Line{s, cut - s});
      s = cut;
    }
    lines.push_back(Line{s, end - s});
    // Tested after the line is added, so a text ending in a break gets an empty last line:
    // "ab\r\n" gives {0, 2} and {4, 0}.
    if (end >= t.size()) break;
    start = end + 2;
  }
  return lines;
}

std::size_t LineOf(const std::vector<Line>& lines, std::size_t pos) {
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (lines[i].start <= pos) return i;
  }
  return 0;
}

int VisibleLines(HWND hwnd, const EditState& st) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  // Counts whole rows only, but at least one, so that paging moves and the scrolling arithmetic
  // has a row to work with.
  return std::max(1, static_cast<int>(rc.bottom - rc.top) / LineHeight(st.font));
}

void Notify(HWND hwnd, UINT code) { NotifyParent(hwnd, code); }

// Keeps the caret in view; EN_HSCROLL or EN_VSCROLL when the view moved.
void ScrollToCaret(HWND hwnd, EditState& st) {
  if (Multi(hwnd)) {
    const auto lines = Lines(hwnd, st);
    const std::size_t line = LineOf(lines, st.caret);
    const auto shown = static_cast<std::size_t>(VisibleLines(hwnd, st));
    const std::size_t before = st.firstLine;
    if (line < st.firstLine) st.firstLine = line;
    if (line >= st.firstLine + shown) st.firstLine = line + 1 - shown;
    if (st.firstLine != before) Notify(hwnd, EN_VSCROLL);
    return;
  }
  const std::size_t before = st.firstChar;
  if (st.caret < st.firstChar) st.firstChar = st.caret;
  Measure m(st.font);
  const int width = ClientWidth(hwnd);
  // Drops characters on the left until the stretch up to the caret fits; the loop ends at the
  // caret at the latest.
  while (st.firstChar < st.caret &&
         m.Width(Shown(st, std::string_view(st.text).substr(st.firstChar, st.caret - st.firstChar))) >
             width)
    ++st.firstChar;
  if (st.firstChar != before) Notify(hwnd, EN_HSCROLL);
}

POINT CaretPoint(HWND hwnd, const EditState& st) {
  const auto lines = Lines(hwnd, st);
  const std::size_t line = LineOf(lines, st.caret);
  Measure m(st.font);
  const std::size_t from = Multi(hwnd) ? lines[line].start : st.firstChar;
  // EM_LINESCROLL can move firstChar past the caret; the length is then 0 instead of wrapping
  // below zero.
  const std::size_t upto = std::max(st.caret, from);
  const int x = 1 + m.Width(Shown(st, std::string_view(st.text).substr(from, upto - from)));
  // Subtracted as int because the caret's line may be above the view, which gives a negative row.
  const int row = Multi(hwnd) ? static_cast<int>(line) - static_cast<int>(st.firstLine) : 0;
  return POINT{x, row * LineHeight(st.font)};
}

void Refresh(HWND hwnd, EditState& st) {
  // Scrolling comes first, since CaretPoint is worked out from firstLine and firstChar.
  ScrollToCaret(hwnd, st);
  InvalidateRect(hwnd, nullptr, TRUE);
  // The system caret exists for this window only between gaining and losing the focus.
  if (st.focus) {
    const POINT p = CaretPoint(hwnd, st);
    SetCaretPos(p.x, p.y);
  }
}

// Changes only the letters A to Z, one character for one, so lengths stay as they were.
char Convert(HWND hwnd, char c) {
  const DWORD style = StyleOf(hwnd);
  if ((style & ES_UPPERCASE) && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if ((style & ES_LOWERCASE) && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// One line without ES_AUTOHSCROLL takes only what fits its width.
std::size_t RoomByWidth(HWND hwnd, const EditState& st, std::string_view insert) {
  const DWORD style = StyleOf(hwnd);
  if ((style & ES_MULTILINE) || (style & ES_AUTOHSCROLL)) return insert.size();
  Measure m(st.font);
  const int width = ClientWidth(hwnd);
  std::string t = st.text.substr(0, SelMin(st));
  const std::string rest = st.text.substr(SelMax(st));
  std::size_t n = 0;
  while (n < insert.size()) {
    // Tries the insert one character longer each time, between the text kept on both sides of the
    // selection, and stops at the first trial that is too wide.
    const std::string trial = t + std::string(insert.substr(0, n + 1)) + rest;
    if (m.Width(Shown(st, trial)) > width) break;
    ++n;
  }
  return n;
}

// Replaces the selection; the beep, EN_MAXTEXT and a shortened insert
// when the text would pass its limit. asUser: EN_UPDATE and EN_CHANGE.
void ReplaceSel(HWND hwnd, EditState& st, std::string_view insert, bool asUser) {
  std::string in;
  in.reserve(insert.size());
  // Converted before the width is measured, as capitals and small letters differ in width.
  for (char c : insert) in.push_back(Convert(hwnd, c));
  if (!Multi(hwnd)) {
    // One line keeps no line breaks: the text ends at the first one.
    const std::size_t br = in.find_first_of("\r\n");
    if (br != std::string::npos) in.resize(br);
  }
  // What remains once the selection is gone. With 10 characters, 3 of them selected, and a limit
  // of 12, keep is 7 and room is 5.
  const std::size_t keep = st.text.size() - (SelMax(st) - SelMin(st));
  // EM_LIMITTEXT can set a limit below the present length without cutting the text; the test keeps
  // the unsigned subtraction from wrapping.
  std::size_t room = keep < st.limit ? st.limit - keep : 0;
  room = std::min(room, RoomByWidth(hwnd, st, in));
  if (in.size() > room) {
    // A line break is not cut in two.
    std::size_t n = room;
    // With room 3, "ab\r\n" would end in a lone '\r', so n drops to 2 and only "ab" goes in.
    if (n > 0 && in[n - 1] == '\r' && n < in.size() && in[n] == '\n') --n;
    in.resize(n);
    MessageBeep(0);
    Notify(hwnd, EN_MAXTEXT);
    // Nothing to insert and nothing to remove: returning here keeps the earlier undo step. With a
    // selection the call goes on and deletes it.
    if (in.empty() && SelMin(st) == SelMax(st)) return;
  }
  // Taken before the text changes, and it overwrites the step before: there is one level of undo.
  st.undoText = st.text;
  st.undoCaret = st.caret;
  st.canUndo = true;
  const std::size_t at = SelMin(st);
  st.text.replace(at, SelMax(st) - at, in);
  st.anchor = st.caret = at + in.size();
  st.modified = true;
  // Both notifications find the text already changed; EN_UPDATE goes out before the redraw is
  // requested, EN_CHANGE after.
  if (asUser) Notify(hwnd, EN_UPDATE);
  Refresh(hwnd, st);
  if (asUser) Notify(hwnd, EN_CHANGE);
}

// Takes null as an empty text. Unlike ReplaceSel it cuts to the limit without a beep or
// EN_MAXTEXT, and it does not apply the width check.
void SetText(HWND hwnd, EditState& st, LPCSTR text) {
  std::string t = text != nullptr ? text : "";
  for (char& c : t) c = Convert(hwnd, c);
  if (!Multi(hwnd)) {
    const std::size_t br = t.find_first_of("\r\n");
    if (br != std::string::npos) t.resize(br);
  }
  if (t.size() > st.limit) t.resize(st.limit);
  st.text = std::move(t);
  st.anchor = st.caret = 0;
  st.firstLine = st.firstChar = 0;
  st.modified = false;
  // The saved step belongs to the text just replaced.
  st.canUndo = false;
  Notify(hwnd, EN_UPDATE);
  Refresh(hwnd, st);
  Notify(hwnd, EN_CHANGE);
}

// True only when the clipboard took the text. WM_CUT relies on this to keep a selection that could
// not be copied, so password text is neither copied nor cut.
bool Copy(HWND hwnd, const EditState& st) {
  if (st.password != 0 || SelMin(st) == SelMax(st)) return false;
  const std::string part = st.text.substr(SelMin(st), SelMax(st) - SelMin(st));
  // The clipboard takes movable memory, and CF_TEXT needs the closing null, hence the extra byte.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(part.size() + 1));
  if (h == nullptr) return false;
  char* p = static_cast<char*>(GlobalLock(h));
  if (p == nullptr) {
    GlobalFree(h);
    return false;
  }
  std::memcpy(p, part.c_str(), part.size() + 1);
  GlobalUnlock(h);
  // The block is filled before the clipboard is opened and emptied, so a failure up to here leaves
  // the old contents in place.
  if (!OpenClipboard(hwnd)) {
    GlobalFree(h);
    return false;
  }
  EmptyClipboard();
  const bool ok = SetClipboardData(CF_TEXT, h) != nullptr;
  // After success the block belongs to the clipboard and must not be freed here.
  if (!ok) GlobalFree(h);
  CloseClipboard();
  return ok;
}

void Paste(HWND hwnd, EditState& st) {
  if (!OpenClipboard(hwnd)) return;
  std::string text;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    const DWORD size = GlobalSize(h);
    if (const char* p = static_cast<const char*>(GlobalLock(h))) {
      // Bounded by the block's size, in case the data has no closing null. The text is copied
      // because the handle stays the clipboard's.
      text.assign(p, strnlen(p, size));
      GlobalUnlock(h);
    }
  }
  // Closed before ReplaceSel, whose notifications run the parent's code; the clipboard is free
  // again by then.
  CloseClipboard();
  // An empty text leaves the selection alone instead of deleting it.
  if (!text.empty()) ReplaceSel(hwnd, st, text, true);
}

void Undo(HWND hwnd, EditState& st) {
  if (!st.canUndo) return;
  // The swap makes a second undo a redo. After typing "c" behind "ab", the first undo gives "ab"
  // with the caret at 2, the next "abc" with the caret at 3. canUndo stays set for this.
  std::swap(st.text, st.undoText);
  const std::size_t caret = std::min(st.undoCaret, st.text.size());
  st.undoCaret = st.caret;
  st.anchor = st.caret = caret;
  st.modified = true;
  Notify(hwnd, EN_UPDATE);
  Refresh(hwnd, st);
  Notify(hwnd, EN_CHANGE);
}

// The character position nearest a client point.
std::size_t PosAt(HWND hwnd, const EditState& st, POINT pt) {
  const auto lines = Lines(hwnd, st);
  std::size_t line = 0;
  std::size_t from = st.firstChar;
  std::size_t end = st.text.size();
  if (Multi(hwnd)) {
    // A drag above the field gives a negative y, which counts as the top row; one below the text
    // ends on the last line.
    const int row = std::max(0, static_cast<int>(pt.y) / LineHeight(st.font));
    line = std::min(lines.size() - 1, st.firstLine + static_cast<std::size_t>(row));
    from = lines[line].start;
    end = from + lines[line].length;
  }
  Measure m(st.font);
  std::size_t best = from;
  for (std::size_t i = from; i <= end; ++i) {
    const int x = 1 + m.Width(Shown(st, std::string_view(st.text).substr(from, i - from)));
    if (x > pt.x) {
      const int prev = 1 + (i > from ? m.Width(Shown(st, std::string_view(st.text).substr(from, i - 1 - from))) : 0);
      // Takes the nearer edge of the character hit, and the right one on a tie. With edges at 1
      // and 9, x = 4 gives i - 1 and x = 5 gives i.
      return (pt.x - prev < x - pt.x && i > from) ? i - 1 : i;
    }
    best = i;
  }
  // Right of the text the answer is the end of the line, before its break.
  return best;
}

// Works out where a key would take the caret and changes nothing itself. KeyDown uses it to move,
// DeleteKey to find the neighbouring character.
std::size_t MoveCaret(HWND hwnd, const EditState& st, UINT vk, bool ctrl) {
  const auto lines = Lines(hwnd, st);
  const std::size_t line = LineOf(lines, st.caret);
  // Counted in characters and taken afresh from the caret on each call, so a move through a short
  // line loses the old column.
  const std::size_t col = st.caret - lines[line].start;
  const std::string& t = st.text;
  switch (vk) {
    case VK_LEFT: {
      if (st.caret == 0) return 0;
      std::size_t p = st.caret - 1;
      // A line break is passed as one: in "a\r\nb" the caret goes from 3 to 1, never between '\r'
      // and '\n'.
      if (p > 0 && t[p] == '\n' && t[p - 1] == '\r') --p;
      // Skips spaces, then goes back to the start of the word: in "one two" from 7 to 4. A line
      // start also stops it.
      if (ctrl) {
        while (p > 0 && t[p] == ' ') --p;
        while (p > 0 && t[p - 1] != ' ' && t[p - 1] != '\n') --p;
      }
      return p;
    }
    case VK_RIGHT: {
      if (st.caret >= t.size()) return t.size();
      std::size_t p = st.caret + 1;
      if (t[st.caret] == '\r' && p < t.size() && t[p] == '\n') ++p;
      // Goes to the end of the word and over the spaces behind it: in "one two" from 0 to 4. It
      // stops at a line break.
      if (ctrl) {
        while (p < t.size() && t[p] != ' ' && t[p] != '\r') ++p;
        while (p < t.size() && t[p] == ' ') ++p;
      }
      return p;
    }
    case VK_HOME: return ctrl ? 0 : lines[line].start;
    case VK_END: return ctrl ? t.size() : lines[line].start + lines[line].length;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      if (!Multi(hwnd)) return st.caret;
      const std::size_t page = static_cast<std::size_t>(VisibleLines(hwnd, st));
      std::size_t target = line;
      if (vk == VK_UP) target = line > 0 ? line - 1 : 0;
      if (vk == VK_DOWN) target = std::min(lines.size() - 1, line + 1);
      // Compared before subtracting, as line and page are unsigned.
      if (vk == VK_PRIOR) target = line > page ? line - page : 0;
      if (vk == VK_NEXT) target = std::min(lines.size() - 1, line + page);
      // A shorter target line puts the caret at its end.
      return lines[target].start + std::min(col, lines[target].length);
    }
    default: return st.caret;
  }
}

void DeleteKey(HWND hwnd, EditState& st, bool back) {
  if (ReadOnly(hwnd)) return;
  // With nothing selected, the anchor is moved over the neighbouring character, so that ReplaceSel
  // has a selection to delete. A "\r\n" goes as a whole.
  if (SelMin(st) == SelMax(st)) {
    if (back) {
      // Returning at the start of the text avoids a change that would overwrite the undo step and
      // notify the parent.
      if (st.caret == 0) return;
      st.anchor = MoveCaret(hwnd, st, VK_LEFT, false);
    } else {
      if (st.caret >= st.text.size()) return;
      st.anchor = MoveCaret(hwnd, st, VK_RIGHT, false);
    }
  }
  ReplaceSel(hwnd, st, "", true);
}

LRESULT KeyDown(HWND hwnd, EditState& st, WPARAM vk) {
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  switch (vk) {
    case VK_DELETE:
      if (shift) {
        // Sent as a message rather than called, so the checks at WM_CUT apply and a subclassing
        // procedure sees it too.
        SendMessage(hwnd, WM_CUT, 0, 0);
      } else {
        DeleteKey(hwnd, st, false);
      }
      return 0;
    case VK_INSERT:
      if (ctrl) SendMessage(hwnd, WM_COPY, 0, 0);
      if (shift) SendMessage(hwnd, WM_PASTE, 0, 0);
      return 0;
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
    case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT: {
      const std::size_t to = MoveCaret(hwnd, st, static_cast<UINT>(vk), ctrl);
      st.caret = to;
      // With Shift down the anchor stays and the selection grows or shrinks with the caret.
      if (!shift) st.anchor = to;
      Refresh(hwnd, st);
      return 0;
    }
    default: return 0;
  }
}

LRESULT Char(HWND hwnd, EditState& st, WPARAM ch) {
  // Unsigned, so that characters from 0x80 up do not turn negative and fail the test against 0x20.
  const auto c = static_cast<unsigned char>(ch);
  switch (c) {
    case 3: SendMessage(hwnd, WM_COPY, 0, 0); return 0;     // Ctrl+C
    case 22: SendMessage(hwnd, WM_PASTE, 0, 0); return 0;   // Ctrl+V
    case 24: SendMessage(hwnd, WM_CUT, 0, 0); return 0;     // Ctrl+X
    case 26: SendMessage(hwnd, WM_UNDO, 0, 0); return 0;    // Ctrl+Z
    // DeleteKey does its own read-only test, unlike the inserting cases below.
    case VK_BACK: DeleteKey(hwnd, st, true); return 0;
    case VK_RETURN:
      if (Multi(hwnd) && !ReadOnly(hwnd)) ReplaceSel(hwnd, st, "\r\n", true);
      return 0;
    case VK_TAB:
      if (Multi(hwnd) && !ReadOnly(hwnd)) ReplaceSel(hwnd, st, "\t", true);
      return 0;
    default:
      // The remaining control codes, Escape among them, insert nothing.
      if (c < 0x20 || ReadOnly(hwnd)) return 0;
      ReplaceSel(hwnd, st, std::string(1, static_cast<char>(c)), true);
      return 0;
  }
}

void Paint(HWND hwnd, WPARAM wParam, const EditState& st) {
  PaintScope paint(hwnd, wParam);
  HDC dc = paint.dc();
  if (dc == nullptr) return;
  RECT rc{};
  GetClientRect(hwnd, &rc);
  HBRUSH brush = ControlColor(hwnd, dc, CTLCOLOR_EDIT);
  if (brush != nullptr)
    FillRect(dc, &rc, brush);
  else
    FillSys(dc, rc, COLOR_WINDOW);
  FontScope font(dc, st.font);
  SetBkMode(dc, TRANSPARENT);
  // Comes after ControlColor, so that grey wins over a text colour set there.
  if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  const auto lines = Lines(hwnd, st);
  const int height = LineHeight(st.font);
  // Without the focus the selection is kept but not drawn, unless ES_NOHIDESEL asks for it.
  const bool showSel = st.focus || (StyleOf(hwnd) & ES_NOHIDESEL);
  Measure m(st.font);
  const std::size_t first = Multi(hwnd) ? st.firstLine : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const int y = static_cast<int>(i - first) * height;
    if (y >= rc.bottom) break;
    const std::size_t from = Multi(hwnd) ? lines[i].start : st.firstChar;
    const std::size_t end = lines[i].start + lines[i].length;
    const std::string shown = Shown(st, std::string_view(st.text).substr(from, end - from));
    TextOut(dc, 1, y, shown.c_str(), static_cast<int>(shown.size()));
    // Cuts the selection down to this line: for a line from 8 to 13 and a selection from 5 to 10,
    // a is 8 and b is 10. Lines outside it get a equal to b and no bar.
    const std::size_t a = std::clamp(SelMin(st), from, end);
    const std::size_t b = std::clamp(SelMax(st), from, end);
    if (showSel && a < b) {
      const int x0 = 1 + m.Width(Shown(st, std::string_view(st.text).substr(from, a - from)));
      const int x1 = 1 + m.Width(Shown(st, std::string_view(st.text).substr(from, b - from)));
      RECT sel{x0, y, x1, y + height};
      // Inverts what is already drawn, so it has to follow TextOut.
      InvertRect(dc, &sel);
    }
  }
}

LRESULT Mouse(HWND hwnd, EditState& st, UINT msg, LPARAM lParam) {
  // While the mouse is captured the point can lie outside the window; the signed cast turns 0xFFFB
  // into -5.
  const POINT pt{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  switch (msg) {
    case WM_LBUTTONDOWN: {
      // First, because WM_SETFOCUS creates the caret and sets st.focus, which Refresh needs to
      // place it.
      if (!st.focus) SetFocus(hwnd);
      const std::size_t p = PosAt(hwnd, st, pt);
      st.caret = p;
      if (!(GetKeyState(VK_SHIFT) & 0x8000)) st.anchor = p;
      st.dragging = true;
      // Keeps moves and the button's release coming when the pointer leaves the field.
      SetCapture(hwnd);
      Refresh(hwnd, st);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (st.dragging) {
        // Only the caret follows; the anchor stays where the button went down. Refresh scrolls
        // when the drag leaves the view.
        st.caret = PosAt(hwnd, st, pt);
        Refresh(hwnd, st);
      }
      return 0;
    case WM_LBUTTONUP:
      if (st.dragging) {
        st.dragging = false;
        ReleaseCapture();
      }
      return 0;
    case WM_LBUTTONDBLCLK: {
      // The word under the pointer.
      std::size_t a = PosAt(hwnd, st, pt);
      // Both ends spread from the point to the nearest space or line break: in "one two" position
      // 5 selects from 4 to 7.
      std::size_t b = a;
      while (a > 0 && st.text[a - 1] != ' ' && st.text[a - 1] != '\n') --a;
      while (b < st.text.size() && st.text[b] != ' ' && st.text[b] != '\r') ++b;
      st.anchor = a;
      st.caret = b;
      Refresh(hwnd, st);
      return 0;
    }
    default: return 0;
  }
}

void Focus(HWND hwnd, EditState& st, bool gained) {
  st.focus = gained;
  if (gained) {
    // The caret must exist before it is placed and shown, and it takes its height from the font in
    // use at this moment.
    CreateCaret(hwnd, nullptr, 1, LineHeight(st.font));
    const POINT p = CaretPoint(hwnd, st);
    SetCaretPos(p.x, p.y);
    ShowCaret(hwnd);
    Notify(hwnd, EN_SETFOCUS);
  } else {
    DestroyCaret();
    Notify(hwnd, EN_KILLFOCUS);
  }
  // Gaining or losing the focus shows or hides the selection, so the field is drawn again.
  InvalidateRect(hwnd, nullptr, TRUE);
}

std::size_t ToPos(const EditState& st, WORD w) {
  // 0xFFFF stands for the end of the text; other values are held within it.
  return w == 0xFFFF ? st.text.size() : std::min<std::size_t>(w, st.text.size());
}

LRESULT GetLine(HWND hwnd, const EditState& st, WPARAM line, LPARAM lParam) {
  auto* buffer = reinterpret_cast<char*>(lParam);
  if (buffer == nullptr) return 0;
  WORD room = 0;
  // On entry the buffer's first WORD holds its size, so it is read before the text overwrites it.
  // memcpy makes no demand on the buffer's alignment.
  std::memcpy(&room, buffer, sizeof room);
  const auto lines = Lines(hwnd, st);
  const std::size_t n = Multi(hwnd) ? static_cast<std::size_t>(line) : 0;
  if (n >= lines.size()) return 0;
  // Copies no closing null; the caller has to go by the count returned.
  const std::size_t count = std::min<std::size_t>(lines[n].length, room);
  std::memcpy(buffer, st.text.data() + lines[n].start, count);
  return static_cast<LRESULT>(count);
}

void LineScroll(HWND hwnd, EditState& st, int lines, int chars) {
  if (Multi(hwnd)) {
    const auto all = Lines(hwnd, st);
    // Signed and wide, so scrolling up past the start goes below zero and is clamped instead of
    // wrapping.
    const long long target = static_cast<long long>(st.firstLine) + lines;
    // The caret stays where it is, and the next Refresh may scroll back to it.
    st.firstLine = static_cast<std::size_t>(std::clamp<long long>(target, 0, static_cast<long long>(all.size()) - 1));
    Notify(hwnd, EN_VSCROLL);
  } else {
    const long long target = static_cast<long long>(st.firstChar) + chars;
    st.firstChar = static_cast<std::size_t>(std::clamp<long long>(target, 0, static_cast<long long>(st.text.size())));
    Notify(hwnd, EN_HSCROLL);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT EditMessage(HWND hwnd, EditState& st, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case EM_GETSEL:
      return MAKELONG(static_cast<WORD>(SelMin(st)), static_cast<WORD>(SelMax(st)));
    case EM_SETSEL: {
      const WORD a = LOWORD(static_cast<DWORD>(lParam));
      const WORD b = HIWORD(static_cast<DWORD>(lParam));
      // A start of 0xFFFF removes the selection and leaves the caret in place.
      if (a == 0xFFFF) {
        st.anchor = st.caret;
      } else {
        // The low word becomes the anchor and the high word the caret. An lParam of 0xFFFF0000
        // gives 0 and the end, which selects the whole text.
        st.anchor = ToPos(st, a);
        st.caret = ToPos(st, b);
      }
      Refresh(hwnd, st);
      return TRUE;
    }
    case EM_REPLACESEL: ReplaceSel(hwnd, st, reinterpret_cast<LPCSTR>(lParam) ? reinterpret_cast<LPCSTR>(lParam) : "", true); return 0;
    case EM_GETMODIFY: return st.modified ? TRUE : FALSE;
    case EM_SETMODIFY: st.modified = wParam != 0; return 0;
    case EM_LIMITTEXT:
      // Zero asks for the largest limit. A text already longer is not cut; only later inserts are
      // held back.
      st.limit = wParam == 0 ? kMaxLimit : std::min<std::size_t>(wParam, kMaxLimit);
      return 0;
    case EM_GETLINECOUNT: return static_cast<LRESULT>(Lines(hwnd, st).size());
    case EM_LINEINDEX: {
      const auto lines = Lines(hwnd, st);
      const auto line = static_cast<SHORT>(LOWORD(wParam));
      // A negative index asks for the line with the caret; an index past the last line gets -1.
      const std::size_t n = line < 0 ? LineOf(lines, st.caret) : static_cast<std::size_t>(line);
      return n < lines.size() ? static_cast<LRESULT>(lines[n].start) : -1;
    }
    case EM_LINELENGTH: {
      const auto lines = Lines(hwnd, st);
      const auto pos = static_cast<SHORT>(LOWORD(wParam));
      if (pos < 0) {
        const Line& a = lines[LineOf(lines, SelMin(st))];
        const Line& b = lines[LineOf(lines, SelMax(st))];
        // A negative position asks for the unselected characters on the lines the selection
        // touches. In "hello world" with 2 to 5 selected that is 2 + (11 - 5) = 8.
        return static_cast<LRESULT>((SelMin(st) - a.start) + (b.start + b.length - SelMax(st)));
      }
      return static_cast<LRESULT>(lines[LineOf(lines, std::min<std::size_t>(pos, st.text.size()))].length);
    }
    case EM_LINEFROMCHAR: {
      const auto pos = static_cast<SHORT>(LOWORD(wParam));
      // A negative position stands for the start of the selection.
      const std::size_t p = pos < 0 ? SelMin(st) : std::min<std::size_t>(pos, st.text.size());
      return static_cast<LRESULT>(LineOf(Lines(hwnd, st), p));
    }
    case EM_GETLINE: return GetLine(hwnd, st, wParam, lParam);
    case EM_CANUNDO: return st.canUndo ? TRUE : FALSE;
    case EM_UNDO: Undo(hwnd, st); return TRUE;
    case EM_EMPTYUNDOBUFFER: st.canUndo = false; return 0;
    case EM_SETPASSWORDCHAR: st.password = static_cast<char>(wParam); InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case EM_GETPASSWORDCHAR: return static_cast<unsigned char>(st.password);
    case EM_GETFIRSTVISIBLELINE: return static_cast<LRESULT>(Multi(hwnd) ? st.firstLine : st.firstChar);
    case EM_LINESCROLL:
      // The low word counts lines and the high word characters, both signed; LineScroll uses the
      // one that suits the field.
      LineScroll(hwnd, st, static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam))),
                 static_cast<SHORT>(HIWORD(static_cast<DWORD>(lParam))));
      return TRUE;
    case EM_SETREADONLY: {
      const DWORD style = StyleOf(hwnd);
      // The style bit is the only record of this state; ReadOnly reads it afresh at each call.
      SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(wParam ? style | ES_READONLY : style & ~ES_READONLY));
      return TRUE;
    }
    case EM_GETRECT: {
      if (auto* r = reinterpret_cast<RECT*>(lParam)) GetClientRect(hwnd, r);
      return 0;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = WindowState<EditState>(hwnd);
  if (!st) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_NCCREATE: {
      if (StyleOf(hwnd) & ES_PASSWORD) st->password = '*';
      const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      // The name can be a resource number instead of a pointer, and must not be read as a string
      // then.
      if (cs != nullptr && cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName)) {
        st->text = cs->lpszName;
        if (st->text.size() > st->limit) st->text.resize(st->limit);
      }
      return TRUE;
    }
    case WM_SETTEXT: SetText(hwnd, *st, reinterpret_cast<LPCSTR>(lParam)); return TRUE;
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPSTR>(lParam);
      if (buffer == nullptr || wParam == 0) return 0;
      // wParam counts the closing null, so a buffer of 5 gets at most 4 characters. Zero was
      // turned away above, as wParam - 1 would wrap.
      const std::size_t n = std::min<std::size_t>(st->text.size(), wParam - 1);
      std::memcpy(buffer, st->text.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(st->text.size());
    case WM_PAINT: Paint(hwnd, wParam, *st); return 0;
    // Reports the background as done: Paint fills the whole client area itself, and a second fill
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_GETDLGCODE: {
      UINT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // Lets Enter reach the field in a dialog instead of pressing the default button.
      if (Multi(hwnd) && (StyleOf(hwnd) & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETFONT:
      // Only the handle is kept; the field does not delete the font, which must outlive its use
      // here.
      st->font = reinterpret_cast<HFONT>(wParam);
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_SETFOCUS: Focus(hwnd, *st, true); return 0;
    case WM_KILLFOCUS: Focus(hwnd, *st, false); return 0;
    case WM_KEYDOWN: return KeyDown(hwnd, *st, wParam);
    case WM_CHAR: return Char(hwnd, *st, wParam);
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK: return Mouse(hwnd, *st, msg, lParam);
    case WM_CUT:
      // The text is deleted only once the clipboard has it.
      if (!ReadOnly(hwnd) && Copy(hwnd, *st)) ReplaceSel(hwnd, *st, "", true);
      return 0;
    case WM_COPY: Copy(hwnd, *st); return 0;
    case WM_PASTE:
      if (!ReadOnly(hwnd)) Paste(hwnd, *st);
      return 0;
    case WM_CLEAR:
      // Without a selection ReplaceSel would still overwrite the undo step and notify the parent.
      if (!ReadOnly(hwnd) && SelMin(*st) != SelMax(*st)) ReplaceSel(hwnd, *st, "", true);
      return 0;
    case WM_UNDO: Undo(hwnd, *st); return TRUE;
    case WM_VSCROLL: {
      // A page is the number of whole rows. Scroll codes not listed below leave the view as it is.
      const int page = VisibleLines(hwnd, *st);
      switch (wParam) {
        case SB_LINEUP: LineScroll(hwnd, *st, -1, 0); break;
        case SB_LINEDOWN: LineScroll(hwnd, *st, 1, 0); break;
        case SB_PAGEUP: LineScroll(hwnd, *st, -page, 0); break;
        case SB_PAGEDOWN: LineScroll(hwnd, *st, page, 0); break;
        default: break;
      }
      return 0;
    }
    default: return EditMessage(hwnd, *st, msg, wParam, lParam);
  }
}

}  // namespace user::detail
