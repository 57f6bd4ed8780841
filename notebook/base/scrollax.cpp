/*
 * Keeps one scroll bar of a window in step with its content, and cooperates with the axis of the
 * other direction, because a visible bar takes room from that axis. SetExtents stores the sizes
 * for both axes and then lets them show or hide their bars. Scroll turns a scroll code into a new
 * position and returns the distance moved, which the caller needs to shift the content.
 */
#include "notebook/base/scrollax.h"

#include <algorithm>

#include "platform/user/controls.h"
#include "platform/user/sysmet.h"
#include "platform/user/user.h"

// The window may be gone before the axis, hence the IsWindow test.
CScrollAxis::~CScrollAxis() {
  if (m_hwnd != nullptr && IsWindow(m_hwnd)) Hide();
}

void CScrollAxis::Init(HWND hwnd, int nBar, int nLineStep, CScrollAxis* pOther) {
  m_hwnd = hwnd;
  m_bar = nBar;
  m_lineStep = nLineStep;
  m_other = pOther;
  m_position = 0;
  m_range = 0;
  m_thickness = 0;
  RECT r{};
  static_cast<void>(GetWindowRect(hwnd, &r));
  m_windowExtent = nBar == SB_VERT ? r.bottom - r.top : r.right - r.left;
  ShowScrollBar(hwnd, nBar, FALSE);
}

void CScrollAxis::Hide() {
  if (!IsShown()) return;
  ShowScrollBar(m_hwnd, m_bar, FALSE);
  m_thickness = 0;
  m_position = 0;
}

// The range is stretched to include the current position: content 500, window 400 and position 150
// give 150, not 100, so the position stays within the bar.
void CScrollAxis::SetAxis(int nContent, int nPosition, int nWindow) {
  m_contentExtent = nContent;
  m_position = nPosition;
  m_windowExtent = nWindow;
  m_range = std::max({nContent - nWindow, 0, nPosition});
}

// Works from either axis of the pair. Both must have their values before the first Update, since
// SpaceFromOther reads the other axis's position and range.
void CScrollAxis::SetExtents(POINT content, POINT position, POINT window) {
  CScrollAxis* horz = m_bar == SB_VERT ? m_other : this;
  CScrollAxis* vert = m_bar == SB_VERT ? this : m_other;
  if (horz != nullptr) horz->SetAxis(content.x, position.x, window.x);
  if (vert != nullptr) vert->SetAxis(content.y, position.y, window.y);
  Update();
  if (m_other != nullptr) m_other->Update();
}

// Room gained if the other bar went away, counted only when that bar is at 0 and its range is no
// more than this bar's thickness. With both bars 17 thick and both ranges 17, this axis is
// credited 17 and can hide.
int CScrollAxis::SpaceFromOther() const {
  if (m_other == nullptr || m_other->m_position != 0 || m_other->m_range > m_thickness) return 0;
  return m_other->m_thickness;
}

void CScrollAxis::Update() {
  if (m_position == 0 && m_range <= SpaceFromOther()) {
    if (IsShown()) {
      ShowScrollBar(m_hwnd, m_bar, FALSE);
      m_thickness = 0;
    }
    return;
  }
  if (!IsShown()) m_thickness = GetSystemMetrics(m_bar == SB_VERT ? SM_CXVSCROLL : SM_CYHSCROLL);
  SetScrollRange(m_hwnd, m_bar, 0, m_range, FALSE);
  static_cast<void>(SetScrollPos(m_hwnd, m_bar, m_position, TRUE));
}

// Steps are cut at the ends: position 90, range 100 and line step 20 make SB_LINEDOWN return 10. A
// page is half the range, and the later clamp also limits thumb positions.
int CScrollAxis::Scroll(UINT nCode, int nThumb) {
  int d = 0;
  switch (nCode) {
    case SB_LINEUP: d = -std::min(m_position, m_lineStep); break;
    case SB_LINEDOWN: d = std::min(m_lineStep, m_range - m_position); break;
    case SB_PAGEUP: d = -std::min(m_position, m_range / 2); break;
    case SB_PAGEDOWN: d = std::min(m_range / 2, m_range - m_position); break;
    case SB_THUMBPOSITION: d = nThumb - m_position; break;
    case SB_TOP: d = -m_position; break;
    case SB_BOTTOM: d = m_range - m_position; break;
    case SB_ENDSCROLL:
      // Compares the extents rather than m_range, which SetAxis may have stretched to an earlier
      // position.
      if (m_position == 0 && m_windowExtent >= m_contentExtent) Hide();
      return 0;
    default: return 0;  // SB_THUMBTRACK moves nothing until the thumb is let go
  }
  if (d == 0) return 0;
  const int next = std::clamp(m_position + d, 0, m_range);
  d = next - m_position;
  m_position = next;
  static_cast<void>(SetScrollPos(m_hwnd, m_bar, m_position, TRUE));
  return d;
}
