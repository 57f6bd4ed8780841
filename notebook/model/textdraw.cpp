// The text note's drawing and its incremental repaint from change records.
#include <algorithm>
#include <cstdint>
#include <string>

#include "notebook/model/omservices.h"
#include "notebook/model/textann.h"
#include "notebook/model/textann_impl.h"
#include "platform/afx/afxscope.h"
#include "platform/gdi/text.h"
#include "platform/user/paint.h"

namespace {
constexpr WORD kRedrawing = 0x01;  // transient flag while Redraw runs
constexpr WORD kFullRedraw = 0x02; // display state: draw whole at the next Redraw
}  // namespace

// Draws line by line from the origin and returns -1 if there is no text, page or DC. It also
// records the painted bounds, which Redraw needs to find the old picture.
int CCTEXTANNOTATION::Draw(HDC hdc, const RECT*) {
  if (m_text.empty() || GetPage() == nullptr || hdc == nullptr) return -1;
  MeasureIfNeeded();
  textann::NoteFontIn font(hdc, m_font);
  const int oldMode = SetBkMode(hdc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(hdc, GetColour());
  {
    CScopeExit restore([&] {
      SetTextColor(hdc, oldColour);
      SetBkMode(hdc, oldMode);
    });
    // With a single stop, TabbedTextOut repeats it at equal distances, counted here from the
    // note's left edge and not from the DC's origin.
    const int stop = m_tabWidth;
    int y = m_origin.y;
    int pos = 0;
    while (true) {
      std::string line = GetLine(&pos, FALSE);
      if (pos == -1) break;
      // A tab at the end of a line is drawn as far as a space after it.
      if (!line.empty() && line.back() == '\t') line += ' ';
      // An empty line has nothing to output but still takes its height below.
      if (!line.empty())
        TabbedTextOut(hdc, m_origin.x, y, line.data(), static_cast<int>(line.size()), 1, &stop, m_origin.x);
      y += m_tm.tmHeight;
    }
  }
  m_painted = *GetBounds();
  // Redraw clears this flag before it draws, so the condition holds only for a Draw that comes
  // from elsewhere while a full redraw is due.
  if (GetDisplayState() & kFullRedraw) InvalidateCache();
  return 0;
}

// Turns r from the DC's logical coordinates into client ones, then refreshes the offscreen picture
// before it invalidates the window. With a window origin of y 100, a top of 120 becomes 20.
void CCTEXTANNOTATION::RepaintArea(HDC hdc, HDC hdcOffscreen, const RECT& r) const {
  const DWORD org = GetWindowOrg(hdc);
  // GetWindowOrg packs two signed 16-bit values. Without the casts an origin of -5 would be read
  // as 65531.
  const RECT area = annrect::Offset(r, -static_cast<std::int16_t>(LOWORD(org)), -static_cast<std::int16_t>(HIWORD(org)));
  const HWND hwnd = GetWindow();
  if (hwnd == nullptr) return;
  if (hdcOffscreen != nullptr) {
    if (COmServices* om = OmGetServices()) om->DrawPageRect(hwnd, &area, TRUE, hdcOffscreen);
  }
  InvalidateRect(hwnd, &area, TRUE);
}

void CCTEXTANNOTATION::RepaintBand(HDC hdc, HDC hdcOffscreen, const RECT& painted, int line) const {
  const int top = painted.top + (line - 1) * m_tm.tmHeight;
  RepaintArea(hdc, hdcOffscreen, RECT{painted.left, top, painted.right, top + m_tm.tmHeight});
}

// A failure on one DC does not stop the drawing on the other, but either one makes the result -1.
int CCTEXTANNOTATION::DrawBoth(HDC hdc, HDC hdcOffscreen, const RECT* prcClip) {
  int result = 0;
  if (hdcOffscreen != nullptr && Draw(hdcOffscreen, prcClip) == -1) result = -1;
  if (Draw(hdc, prcClip) == -1) result = -1;
  return result;
}

// Chooses the smallest repaint that covers the recorded changes: the whole note, its old and new
// bounds, everything from a changed line break down, or single lines.
int CCTEXTANNOTATION::Redraw(HDC hdc, HDC hdcOffscreen, WORD bKeepChanges, const RECT* prcClip) {
  MeasureIfNeeded();
  m_transient |= kRedrawing;
  if (GetDisplayState() & kFullRedraw) {
    DisplayState() &= static_cast<WORD>(~kFullRedraw);
    int result = Draw(hdc, prcClip);
    if (hdcOffscreen != nullptr && Draw(hdcOffscreen, prcClip) == -1) result = -1;
    m_transient &= static_cast<WORD>(~kRedrawing);
    // A full drawing covers every recorded change, so the records go even when bKeepChanges is
    // set.
    m_changes.clear();
    return result;
  }
  if (m_changes.empty()) {
    m_transient &= static_cast<WORD>(~kRedrawing);
    return 0;
  }
  int result = 0;
  // The page window's repaint draws the note, which resets the painted
  // bounds: every area is taken from them as they were.
  const RECT painted = m_painted;
  const auto bounds = std::find_if(m_changes.begin(), m_changes.end(), [](const Change& c) { return c.type == Change::kBounds; });
  // A change of bounds outweighs the other records, since the old and new areas together cover
  // them.
  if (bounds != m_changes.end()) {
    RepaintArea(hdc, hdcOffscreen, bounds->oldBounds);
    RepaintArea(hdc, hdcOffscreen, *GetBounds());
  } else {
    const std::string lineBreak(1, kLineBreak);
    const auto broken = std::find_if(m_changes.begin(), m_changes.end(), [&](const Change& c) {
      return (c.type == Change::kInsert && c.inserted == lineBreak) || (c.type == Change::kDelete && c.removed == lineBreak);
    });
    // Lines count from 1, so 0 can stand for no changed break.
    int breakLine = 0;
    if (broken != m_changes.end()) {
      if (broken->line == -1) {
        m_transient &= static_cast<WORD>(~kRedrawing);
        return -1;
      }
      breakLine = broken->line;
      const int top = painted.top + (breakLine - 1) * m_tm.tmHeight;
      // A break added or removed shifts all the lines under it, so the area runs from its line to
      // the painted bottom.
      RepaintArea(hdc, hdcOffscreen, RECT{painted.left, top, painted.right, painted.bottom});
    }
    const int length = static_cast<int>(m_text.size());
    const int lastLine = LineNumberOfIndex(length - 1 < 0 ? 0 : length - 1);
    int lastRepainted = 0;
    for (const Change& c : m_changes) {
      // This line and those under it are already covered by the repaint from the break down.
      if (breakLine != 0 && c.line >= breakLine) break;
      // Drawing over the old picture works here because the background is transparent and the
      // earlier characters keep their places; nothing has to be erased.
      if (c.type == Change::kInsert && c.line == lastLine && c.index >= length - 1) {
        // A character typed at the very end: the note drawn over itself.
        if (DrawBoth(hdc, hdcOffscreen, prcClip) == -1) result = -1;
        break;
      }
      if (c.line == -1) {
        result = -1;
        break;
      }
      if (c.line > lastRepainted) {
        RepaintBand(hdc, hdcOffscreen, painted, c.line);
        lastRepainted = c.line;
      }
    }
  }
  m_transient &= static_cast<WORD>(~kRedrawing);
  if (!bKeepChanges) InvalidateCache();
  return result;
}
