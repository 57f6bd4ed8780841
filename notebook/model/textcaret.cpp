// The text note's caret, hit tests inside its text and word wrap. The caret
// offset is relative to the text origin: y is (line - 1) line heights, x
// the width of the caret's line up to the caret, less the font's overhang.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "notebook/model/textann.h"
#include "notebook/model/textann_impl.h"
#include "platform/afx/afxdc.h"
#include "platform/gdi/text.h"

using textann::IsSpace;
using textann::NoteFontIn;

namespace {

// The window's DC with the note's font, for measuring caret positions.
class CaretDC {
 public:
  // m_font is built on m_dc, so m_dc has to stay declared first. Members are destroyed in reverse,
  // so the font helper is gone before the DC is released.
  explicit CaretDC(HWND hwnd, const LOGFONT& lf) : m_dc(hwnd), m_font(m_dc, lf) {}
  operator HDC() const { return m_dc; }

 private:
  CClientDC m_dc;
  NoteFontIn m_font;
};

bool IsWrapSpace(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Puts the caret before character n; n equal to the length is allowed and means after the last
// character. Without a window, with empty text or with n out of range it returns FALSE and leaves
// index and offset as they were.
BOOL CCTEXTANNOTATION::SetCaret(int n) {
  const HWND hwnd = GetWindow();
  const int length = static_cast<int>(m_text.size());
  if (hwnd == nullptr || m_text.empty() || n < 0 || n > length) return FALSE;
  if (n == 0) {
    m_caret = 0;
    m_caretOffset = POINT{};
    return TRUE;
  }
  CaretDC dc(hwnd, m_font);
  if (n == length) {
    // The last line's place from its number: a text that ends in a line
    // break has an empty last line that its bounds do not cover.
    const int start = LineStartOf(n);
    m_caretOffset.y = (LineNumberOfIndex(n) - 1) * m_tm.tmHeight;
    m_caretOffset.x = LineWidth(dc, m_text.data() + start, n - start) - m_tm.tmOverhang;
  } else {
    m_caretOffset.y += (LineNumberOfIndex(n) - LineNumberOfIndex(m_caret)) * m_tm.tmHeight;
    const int start = LineStartOf(n);
    m_caretOffset.x = LineWidth(dc, m_text.data() + start, n - start) - m_tm.tmOverhang;
  }
  m_caret = static_cast<std::int16_t>(n);
  return TRUE;
}

// Steps back one character by adjusting the offset. The line is measured from its start only when
// the step crosses a line break.
BOOL CCTEXTANNOTATION::MoveCaretLeft() {
  const HWND hwnd = GetWindow();
  if (hwnd == nullptr || m_text.empty() || m_caret <= 0) return FALSE;
  // Index 0 is the text origin whatever the first character is, so nothing needs measuring.
  if (m_caret == 1) {
    m_caret = 0;
    m_caretOffset = POINT{};
    return TRUE;
  }
  CaretDC dc(hwnd, m_font);
  const int before = m_caret - 1;
  const char ch = m_text[static_cast<std::size_t>(before)];
  // Stepping back over a break lands at the end of the line above, so x becomes that line's whole
  // width, or 0 if the line is empty.
  if (ch == kLineBreak) {
    const int start = LineStartOf(before);
    m_caretOffset.y -= m_tm.tmHeight;
    m_caretOffset.x = start == before ? 0 : LineWidth(dc, m_text.data() + start, before - start) - m_tm.tmOverhang;
  } else {
    const int width = ch == '\t' ? TabExtent(dc, before) : LineWidth(dc, &ch, 1);
    m_caretOffset.x -= width - m_tm.tmOverhang;
  }
  --m_caret;
  return TRUE;
}

// The counterpart of MoveCaretLeft: the character just after the caret decides the step, and a
// line break leads to x 0 one line down.
BOOL CCTEXTANNOTATION::MoveCaretRight() {
  const HWND hwnd = GetWindow();
  if (hwnd == nullptr || m_text.empty() || m_caret >= static_cast<int>(m_text.size())) return FALSE;
  const char ch = m_text[static_cast<std::size_t>(m_caret)];
  if (ch == kLineBreak) {
    m_caretOffset.y += m_tm.tmHeight;
    m_caretOffset.x = 0;
  } else {
    CaretDC dc(hwnd, m_font);
    const int width = ch == '\t' ? TabExtent(dc, m_caret) : LineWidth(dc, &ch, 1);
    // A character measured alone includes the overhang, which must not add up from step to step. A
    // letter measured as 9 with an overhang of 1 moves the caret by 8.
    m_caretOffset.x += width - m_tm.tmOverhang;
  }
  ++m_caret;
  return TRUE;
}

// A tab's width depends on where it stands, so it is the line measured through the tab less the
// line measured up to it: 64 less 30 gives 34. An n of -1 means the caret's index; an index that
// holds no tab gives 0.
int CCTEXTANNOTATION::TabExtent(HDC hdc, int n) const {
  if (n == -1) n = m_caret;
  if (n < 0 || n >= static_cast<int>(m_text.size()) || m_text[static_cast<std::size_t>(n)] != '\t') return 0;
  const int start = LineStartOf(n);
  const char* line = m_text.data() + start;
  return LineWidth(hdc, line, n + 1 - start) - LineWidth(hdc, line, n - start);
}

// Skips the spaces before the caret, then the word before them. In "ab  cd" the caret goes from 6
// to 4 and from 4 to 0.
BOOL CCTEXTANNOTATION::MoveWordLeft() {
  if (m_text.empty() || m_caret <= 0) return FALSE;
  int p = m_caret;
  while (p > 0 && IsSpace(m_text[static_cast<std::size_t>(p - 1)])) --p;
  while (p > 0 && !IsSpace(m_text[static_cast<std::size_t>(p - 1)])) --p;
  return SetCaret(p);
}

// Skips the rest of the word, then the spaces after it, and so stops at the next word or at the
// text's end. In "ab  cd" the caret goes from 0 to 4, then to 6.
BOOL CCTEXTANNOTATION::MoveWordRight() {
  const int length = static_cast<int>(m_text.size());
  if (m_text.empty() || m_caret >= length) return FALSE;
  int p = m_caret;
  while (p < length && !IsSpace(m_text[static_cast<std::size_t>(p)])) ++p;
  while (p < length && IsSpace(m_text[static_cast<std::size_t>(p)])) ++p;
  return SetCaret(p);
}

BOOL CCTEXTANNOTATION::MoveLineUp() {
  if (m_text.empty()) return FALSE;
  const std::size_t first = m_text.find(kLineBreak);
  // A caret standing on the first break is still on the first line. With that break at index 2,
  // carets 0 to 2 have no line above.
  if (first == std::string::npos || m_caret <= static_cast<int>(first)) return FALSE;
  const int s = PrevLineStart(-1);
  if (s == -1) return FALSE;
  const int c = CharFromX(s, m_caretOffset.x);
  if (c == -1) return FALSE;
  return SetCaret(s + c);
}

BOOL CCTEXTANNOTATION::MoveLineDown() {
  if (m_text.empty()) return FALSE;
  const std::size_t last = m_text.rfind(kLineBreak);
  const int lastStart = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
  if (m_caret >= lastStart) return FALSE;
  // The caret is before the last line's start, so a break at or after it exists and find cannot
  // fail.
  const int s = static_cast<int>(m_text.find(kLineBreak, static_cast<std::size_t>(m_caret))) + 1;
  const int c = CharFromX(s, m_caretOffset.x);
  if (c == -1) return FALSE;
  return SetCaret(s + c);
}

void CCTEXTANNOTATION::MoveLineEnd() {
  // The search includes the caret's own index, so a caret already at its line's end stays there.
  // The max keeps a negative caret from turning into a huge unsigned start.
  const std::size_t at = m_text.find(kLineBreak, static_cast<std::size_t>(std::max<int>(m_caret, 0)));
  SetCaret(at == std::string::npos ? static_cast<int>(m_text.size()) : static_cast<int>(at));
}

BOOL CCTEXTANNOTATION::MoveCaretToEnd() {
  // The index is set even when SetCaret then fails, for instance without a window; in that case
  // the offset keeps its old value.
  m_caret = static_cast<std::int16_t>(m_text.size());
  return m_text.empty() ? FALSE : SetCaret(static_cast<int>(m_text.size()));
}

// Returns the start of the line above the one holding n (-1 for the caret), or -1 when n is on the
// first line or out of range.
int CCTEXTANNOTATION::PrevLineStart(int n) const {
  if (n == -1) n = m_caret;
  if (n < 0 || n > static_cast<int>(m_text.size())) return -1;
  const int a = LineStartOf(n);
  if (a == 0) return -1;
  if (a == 1) return 0;
  // The break that ends the line above is at a - 1. Another break at a - 2 means that line is
  // empty and starts at a - 1: with breaks at 2 and 3, a is 4 and the result is 3.
  if (m_text[static_cast<std::size_t>(a - 2)] == kLineBreak) return a - 1;
  return LineStartOf(a - 2);
}

// Returns the offset within the line whose caret place is nearest to x, or -1 without a window or
// with a bad line start. Callers add the line's start.
int CCTEXTANNOTATION::CharFromX(int nLineStart, int x) const {
  const HWND hwnd = GetWindow();
  if (hwnd == nullptr || nLineStart < 0 || nLineStart > static_cast<int>(m_text.size())) return -1;
  const std::size_t end = std::min(m_text.find(kLineBreak, static_cast<std::size_t>(nLineStart)), m_text.size());
  const int n = static_cast<int>(end) - nLineStart;
  // Left of the line (a caret at minus the overhang): its start.
  if (n == 0 || x <= 0) return 0;
  CaretDC dc(hwnd, m_font);
  const char* line = m_text.data() + nLineStart;
  if (x >= LineWidth(dc, line, n)) return n;
  // The first guess comes from the average character width, one character short: x 50 at a width
  // of 8 gives 5. The loop then walks from there, one character at a time.
  int k = m_tm.tmAveCharWidth > 0 ? x / m_tm.tmAveCharWidth - 1 : 1;
  if (k < 0) k = 1;
  if (k > n) k = n;
  int w = LineWidth(dc, line, k);
  // The direction is chosen once. If the guess fits x exactly, the walk goes one step right,
  // overshoots and returns the guess, as its distance is 0.
  const int step = x < w ? -1 : 1;
  while (true) {
    const int previous = w;
    k += step;
    if (k < 0 || k > n) return std::clamp(k - step, 0, n);
    w = LineWidth(dc, line, k);
    if (w == x) return k;
    // Once the width passes x, the nearer of the last two places wins, and a tie goes to the
    // earlier one tried. Widths 40 and 48 with x 43 give the place at 40.
    if ((step > 0 && w > x) || (step < 0 && w < x))
      return std::abs(previous - x) <= std::abs(w - x) ? k - step : k;
  }
}

int CCTEXTANNOTATION::LineStartFromPoint(POINT pt) const {
  if (!HitTest(pt)) return -1;
  int start = 0;
  // Without a positive line height the loop below would not move down the text.
  if (m_tm.tmHeight <= 0) return start;
  // Here top is the top of the next line. With bounds from 100 and a height of 16, y 120 passes
  // 116 but not 132, so the second line is found. Points below the last line count as on it.
  for (int top = GetBounds()->top + m_tm.tmHeight; pt.y >= top; top += m_tm.tmHeight) {
    const std::size_t at = m_text.find(kLineBreak, static_cast<std::size_t>(start));
    if (at == std::string::npos) break;
    start = static_cast<int>(at) + 1;
  }
  return start;
}

int CCTEXTANNOTATION::CharIndexFromPoint(POINT pt) const {
  const int start = LineStartFromPoint(pt);
  if (start == -1) return -1;
  const int c = CharFromX(start, pt.x - GetBounds()->left);
  return c == -1 ? -1 : start + c;
}

// Returns 0 when the caret was placed and -1 otherwise, unlike the BOOL results of the other caret
// moves.
int CCTEXTANNOTATION::SetCaretFromPoint(POINT pt) {
  const int n = CharIndexFromPoint(pt);
  if (n == -1 || !SetCaret(n)) return -1;
  return 0;
}

// Reflows the text: words are packed into lines as long as they fit, and single line breaks
// between words become spaces. Empty lines stay as paragraph marks.
void CCTEXTANNOTATION::WrapText(HDC hdc, int nWidth) {
  // The tokens: single spaces, runs of other characters, and an empty token
  // for each empty line (a paragraph mark); tabs are dropped.
  std::vector<std::string> tokens;
  tokens.reserve(m_text.size() / 2 + 1);
  int pos = 0;
  while (true) {
    const std::string line = GetLine(&pos, FALSE);
    if (pos == -1) break;
    if (line.empty()) {
      tokens.emplace_back();
      continue;
    }
    for (std::size_t i = 0; i < line.size();) {
      std::size_t j = i + 1;
      if (!IsWrapSpace(line[i])) {
        while (j < line.size() && !IsWrapSpace(line[j])) ++j;
      }
      if (line[i] != '\t') tokens.push_back(line.substr(i, j - i));
      i = j;
    }
  }
  const auto extent = [hdc](const std::string& s) {
    return s.empty() ? 0 : static_cast<int>(LOWORD(GetTextExtent(hdc, s.data(), static_cast<int>(s.size())))); };
  int width = nWidth;
  // No word is split. The wrap width grows to the widest token instead, so a word of 70 in a width
  // of 50 wraps the whole text at 70.
  for (const std::string& t : tokens) width = std::max(width, extent(t));
  std::vector<std::string> out;
  std::string current;
  for (const std::string& t : tokens) {
    if (t.empty()) {
      // An empty token closes the line being built and then adds the empty line itself.
      if (!current.empty()) out.push_back(current);
      out.emplace_back();
      current.clear();
      continue;
    }
    std::string candidate;
    if (current.empty()) candidate = t;
    else if (IsWrapSpace(t.front()) || IsWrapSpace(current.back())) candidate = current + t;
    else candidate = current + " " + t;
    // The current line cannot be empty here, since a token alone always fits the widened width.
    // The token that did not fit starts the next line, even if it is a space.
    if (extent(candidate) > width) {
      out.push_back(current);
      current = t;
    } else {
      current = std::move(candidate);
    }
  }
  out.push_back(current);
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i != 0) text += kLineBreak;
    text += out[i];
  }
  // Each wrap point adds a line break. A wrap that would pass the note's limit
  // leaves the text as it was: cutting it would drop its end, and a colleague
  // who applies the same resize must end with the same text.
  if (text.size() > static_cast<std::size_t>(kMaxText)) return;
  m_text = std::move(text);
}
