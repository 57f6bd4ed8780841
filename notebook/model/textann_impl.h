// Helpers the text note's modules share.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxgdi.h"
#include "platform/gdi/font.h"

namespace textann {

// A font made from a description and selected into a DC for the scope;
// nothing is selected when the DC or the font cannot be had.
class NoteFontIn {
 public:
  NoteFontIn(HDC hdc, const LOGFONT& lf) {
    if (hdc == nullptr || !m_font.Attach(CreateFontIndirect(&lf))) return;
    m_selected.emplace(hdc, m_font);
  }
  bool IsSelected() const { return m_selected && m_selected->IsSelected(); }

 private:
  CGdiObject m_font;  // declared first: it leaves the DC before it is deleted
  std::optional<CSelectedObject> m_selected;
};

// d, narrowed so that every value moved by it stays a signed 16-bit number.
inline int FitShift(int d, std::initializer_list<int> values) {
  int low = -32768 - std::min(values);
  int high = 32767 - std::max(values);
  if (low > high) return 0;
  return std::clamp(d, low, high);
}

// White space of the C locale: tab, line feed, vertical tab, form feed,
// carriage return and space; no byte above 127.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace textann
