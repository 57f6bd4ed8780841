/*
 * Measures text, draws it on surface DCs and records it on metafile DCs. For drawing, the font is
 * realized for the DC, LayoutText turns the bytes into pen offsets in device pixels, Place applies
 * the alignment to find the left end and baseline, DrawLayout paints, and UpdatePosition moves the
 * current position when TA_UPDATECP asks for it. The extent functions stop after the layout and
 * convert its width back to logical units. The setters at the end store alignment, justification
 * and character extra in the DC, where later layouts and placements pick them up.
 */
#include "platform/gdi/text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/gdi/text_impl.h"
#include "platform/kernel/display.h"

namespace gdi::text {

// Explicit stops win over the interval. A pen exactly on a stop moves to the following one: with
// offset 0 and interval 40, pen 40 goes to 80.
int TabStops::Next(int pen) const {
  if (!stops.empty()) {
    for (int stop : stops)
      if (stop > pen) return stop;
    return pen + std::max(spaceAdvance, 1);
  }
  // At least 1, because it is the divisor below and a small logical interval may come out as 0
  // pixels.
  const int step = std::max(interval, 1);
  const long long k = (static_cast<long long>(pen) - offset) / step;
  long long next = offset + (k + 1) * step;
  if (next <= pen) next += step;  // pen left of the origin rounds toward zero
  // The cap keeps the result within int and leaves the caller room to add further advances.
  return static_cast<int>(std::min<long long>(next, INT_MAX / 2));
}

// With an average width of 7 pixels, the default 8 characters put a stop every 56 pixels. A
// charsPerTab below 1 counts as 1.
TabStops DefaultTabStops(font::RealizedFont& f, int charsPerTab) {
  TabStops tabs;
  tabs.interval = std::max(1, charsPerTab) * f.GetMetrics().aveCharWidth;
  tabs.spaceAdvance = f.Advance(' ');
  return tabs;
}

TabStops MakeTabStops(const DC& dc, font::RealizedFont& f, int tabPositions,
                      const int* tabStops, int originOffset) {
  TabStops tabs = DefaultTabStops(f);
  tabs.offset = DeviceWidth(dc, originOffset);
  if (!tabStops || tabPositions <= 0) return tabs;
  // A single stop is a repeating distance, not a position; zero or a negative value keeps the
  // default interval.
  if (tabPositions == 1) {
    if (tabStops[0] > 0) tabs.interval = DeviceWidth(dc, tabStops[0]);
    return tabs;
  }
  for (int i = 0; i < tabPositions; ++i) {
    const int stop = tabs.offset + DeviceWidth(dc, tabStops[i]);
    // A stop that does not lie beyond the last one is dropped, because Next takes the first stop
    // past the pen and relies on ascending order. At one pixel per unit and offset 0, 100, 50, 200
    // becomes 100, 200.
    if (tabs.stops.empty() || stop > tabs.stops.back()) tabs.stops.push_back(stop);
  }
  return tabs;
}

// Adds one pos entry per byte, tabs included, so DrawLayout can use the same index for text and
// pos. Offsets are device pixels from the start of the text, before any alignment.
Layout LayoutText(const DC& dc, font::RealizedFont& f, std::string_view text, const int* dx,
                  const TabStops* tabs) {
  Layout layout;
  layout.pos.reserve(text.size());
  const int extra = DeviceWidth(dc, dc.attr.textCharExtra);
  const int breakCount = dc.attr.breakCount;
  // Converted to pixels as a whole and shared out below, so that rounding is not repeated at each
  // space.
  const int breakExtra = breakCount > 0 ? DeviceWidth(dc, dc.attr.breakExtra) : 0;
  int breaks = 0;
  long long pen = 0;
  long long logical = 0;  // dx advances summed in logical units
  for (std::size_t i = 0; i < text.size(); ++i) {
    layout.pos.push_back(static_cast<int>(pen));
    const BYTE ch = static_cast<BYTE>(text[i]);
    if (dx) {
      // The running sum is converted, not the single advance, so rounding errors do not pile up:
      // at 1.5 pixels per unit, two advances of 1 end at 3, where rounding each would give 2 or 4.
      // With dx, character extra, justification and tab stops play no part.
      logical += dx[i];
      pen = DeviceWidth(dc, static_cast<int>(std::clamp<long long>(logical, -32767 * 64LL,
                                                                     32767 * 64LL)));
      continue;
    }
    // The stop sets the pen directly, so a tab gets no character extra.
    if (tabs && ch == '\t') {
      pen = tabs->Next(static_cast<int>(pen));
      continue;
    }
    pen += f.Advance(ch) + extra;
    // With 10 extra pixels over 4 breaks, the spaces gain 3, 3, 2 and 2.
    if (ch == ' ' && breakCount > 0) {
      // The first (extra mod count) breaks take one pixel more.
      pen += breakExtra / breakCount + (breaks < breakExtra % breakCount ? 1 : 0);
      ++breaks;
    }
    // Bounded here so that the casts to int at the next character and after the loop stay in
    // range.
    pen = std::clamp<long long>(pen, INT_MIN / 2, INT_MAX / 2);
  }
  layout.width = static_cast<int>(pen);
  return layout;
}

// Right and bottom are exclusive, so rectangles that merely touch do not intersect; out is then
// zeroed. The result is complete before out is written, so out may be a or b itself.
bool IntersectRects(const RECT& a, const RECT& b, RECT* out) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) {
    *out = RECT{};
    return false;
  }
  *out = r;
  return true;
}

// The corners are sorted after mapping because a mapping can flip an axis, such as y growing
// upwards, which would leave top below bottom.
RECT DeviceRect(const DC& dc, const RECT& logical) {
  const POINT a = dc.attr.mapping.ToDevice(POINT{logical.left, logical.top});
  const POINT b = dc.attr.mapping.ToDevice(POINT{logical.right, logical.bottom});
  return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

namespace {

void FillClipped(DC& dc, const RECT& rc, const RECT* clip, COLORREF color) {
  RECT r = rc;
  if (clip && !IntersectRects(rc, *clip, &r)) return;
  if (r.left < r.right && r.top < r.bottom) FillDeviceRect(dc, r, color);
}

}  // namespace

// The layout must come from the same text, since pos is read at each byte's index. The background
// goes first, as it would otherwise cover the glyphs; a null clip sets no limit beyond the DC's
// own.
void DrawLayout(DC& dc, font::RealizedFont& f, std::string_view text, const Layout& layout,
                int left, int baseline, const RECT* clip, bool skipTabs) {
  const font::Metrics& m = f.GetMetrics();
  if (dc.attr.bkMode == OPAQUE && layout.width > 0) {
    FillClipped(dc, RECT{left, baseline - m.ascent, left + layout.width, baseline + m.descent},
                clip, dc.attr.bkColor);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const BYTE ch = static_cast<BYTE>(text[i]);
    if (skipTabs && ch == '\t') continue;
    auto g = f.GlyphOf(ch);
    // A glyph without pixels draws nothing, but its advance is already in the layout.
    if (g->width <= 0 || g->height <= 0) continue;
    // The glyph's top counts upwards from the baseline: baseline 100 and top 12 start the mask at
    // row 88.
    const POINT at{left + layout.pos[i] + g->left, baseline - g->top};
    DrawGlyphMask(dc, at, g->width, g->height, g->bits, g->stride, false, clip);
  }
  const LOGFONT& lf = SelectedLogFont(dc);
  if (lf.lfUnderline && layout.width > 0) {
    // This position counts down from the baseline, while the strike-out position below counts up
    // from it. Both lines run the full layout width, across skipped tabs too.
    const int top = baseline + m.underlinePosition;
    FillClipped(dc, RECT{left, top, left + layout.width, top + m.underlineSize}, clip,
                dc.attr.textColor);
  }
  if (lf.lfStrikeOut && layout.width > 0) {
    const int top = baseline - m.strikeoutPosition;
    FillClipped(dc, RECT{left, top, left + layout.width, top + m.strikeoutSize}, clip,
                dc.attr.textColor);
  }
}

// The result is a view of the caller's bytes, valid only as long as they are. A non-negative count
// is taken on trust and not checked against a terminator.
std::string_view TextOf(LPCSTR text, int count) {
  if (!text) return {};
  if (count < 0) return std::string_view(text);
  return std::string_view(text, static_cast<std::size_t>(count));
}

// On a metafile DC, only the font and character extra are carried over to the reference DC; its
// mapping and justification keep their defaults. When this fails, out may already be partly
// filled, so callers must check the result before using it.
bool MakeMeasure(HDC hdc, Measure* out) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return false;
  out->dc = dc;
  if (dc->kind == DCKind::Metafile) {
    out->reference.attr.fontObject = dc->attr.fontObject;
    out->reference.attr.textCharExtra = dc->attr.textCharExtra;
    out->font = font::Realize(out->reference, kernel::GetDisplayModel().dpi);
  } else {
    out->font = font::Realize(*dc, GetDeviceCaps(hdc, LOGPIXELSY));
  }
  return out->font != nullptr;
}

// A string's bytes as the words of a record, padded with a zero to even.
void AppendString(std::vector<WORD>& words, std::string_view text) {
  // "ABC" becomes 0x4241 and 0x0043. The padding cannot be told from text, which is why the
  // records store the byte count separately.
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const BYTE lo = static_cast<BYTE>(text[i]);
    const BYTE hi = i + 1 < text.size() ? static_cast<BYTE>(text[i + 1]) : 0;
    words.push_back(MAKEWORD(lo, hi));
  }
}

BOOL RecordTextOut(DC& dc, int x, int y, std::string_view text) {
  std::vector<WORD> p{W(static_cast<int>(text.size()))};
  AppendString(p, text);
  p.push_back(W(y));
  p.push_back(W(x));
  return dc.meta->Record(META_TEXTOUT, p);
}

BOOL RecordExtTextOut(DC& dc, int x, int y, UINT options, const RECT* rect,
                      std::string_view text, const int* dx) {
  // Without a rectangle both flags are cleared, so the record does not announce one it lacks and
  // the null pointer is not read below.
  if (!rect) options &= ~(ETO_OPAQUE | ETO_CLIPPED);
  std::vector<WORD> p{W(y), W(x), W(static_cast<int>(text.size())), W(static_cast<int>(options))};
  if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
    for (int v : {rect->left, rect->top, rect->right, rect->bottom}) p.push_back(W(v));
  }
  AppendString(p, text);
  if (dx)
    for (std::size_t i = 0; i < text.size(); ++i) p.push_back(W(dx[i]));
  return dc.meta->Record(META_EXTTEXTOUT, p);
}

}  // namespace gdi::text

namespace {

using gdi::DC;
using gdi::text::Layout;
using gdi::text::Measure;
using gdi::text::MakeMeasure;
using gdi::text::RecordTextOut;
using gdi::text::RecordExtTextOut;
using gdi::W;

// Both values are cut to 16 bits to fit the packed result.
DWORD PackExtent(const DC& dc, const gdi::font::RealizedFont& f, int width) {
  const int cx = gdi::LogicalWidth(dc, width);
  const int cy = gdi::LogicalHeight(dc, f.GetMetrics().Height());
  return MAKELONG(static_cast<WORD>(cx), static_cast<WORD>(cy));
}

// The device reference point of a text output and the left end and
// baseline the alignment gives.
struct Placement {
  // Kept beside left because UpdatePosition moves on from the reference point, not from the
  // aligned left end.
  POINT ref;
  int left = 0;
  int baseline = 0;
};

// For a reference x of 100 and a width of 41, left is 100 when left aligned, 80 when centred and
// 59 when right aligned. TA_CENTER shares a bit with TA_RIGHT, and TA_BASELINE with TA_BOTTOM, so
// the wider values are compared in full and tested first.
Placement Place(const DC& dc, const gdi::font::RealizedFont& f, int x, int y, int width) {
  const UINT align = dc.attr.textAlign;
  Placement p;
  const POINT logical = (align & TA_UPDATECP) ? dc.attr.position : POINT{x, y};
  p.ref = dc.attr.mapping.ToDevice(logical);
  if ((align & TA_CENTER) == TA_CENTER)
    p.left = p.ref.x - width / 2;
  else if (align & TA_RIGHT)
    p.left = p.ref.x - width;
  else
    p.left = p.ref.x;
  // With ascent 12, descent 3 and a reference y of 50, the baseline is 62 for top alignment, 47
  // for TA_BOTTOM and 50 for TA_BASELINE.
  const gdi::font::Metrics& m = f.GetMetrics();
  if ((align & TA_BASELINE) == TA_BASELINE)
    p.baseline = p.ref.y;
  else if (align & TA_BOTTOM)
    p.baseline = p.ref.y - m.descent;
  else
    p.baseline = p.ref.y + m.ascent;
  return p;
}

// TA_UPDATECP: the current position moves past the text (left aligned),
// before it (right aligned), or stays (centred).
void UpdatePosition(DC& dc, const Placement& p, int width) {
  // The move is worked out in device pixels and mapped back to logical units; y stays as it was.
  const UINT align = dc.attr.textAlign;
  if (!(align & TA_UPDATECP) || (align & TA_CENTER) == TA_CENTER) return;
  const int x = (align & TA_RIGHT) ? p.ref.x - width : p.ref.x + width;
  dc.attr.position.x = dc.attr.mapping.ToLogical(POINT{x, p.ref.y}).x;
}

// Text counts are the original's 16-bit ints.
constexpr int kMaxCount = 32767;

BOOL ExtTextOutImpl(HDC hdc, int x, int y, UINT options, const RECT* rect,
                    std::string_view text, const int* dx, const gdi::text::TabStops* tabs) {
  std::shared_ptr<DC> dc = gdi::FindDC(hdc);
  if (!dc || text.size() > kMaxCount) return FALSE;
  // Comes before the surface test, since recording needs neither a surface nor a realized font.
  if (dc->meta) return RecordExtTextOut(*dc, x, y, options, rect, text, dx);
  if (!dc->surface) return FALSE;
  auto f = gdi::font::Realize(*dc, GetDeviceCaps(hdc, LOGPIXELSY));
  if (!f) return FALSE;
  RECT clip{};
  const bool hasRect = rect && (options & (ETO_OPAQUE | ETO_CLIPPED));
  if (hasRect) clip = gdi::text::DeviceRect(*dc, *rect);
  // Filled before the text is drawn and whatever its length, so an empty string still paints the
  // rectangle.
  if (hasRect && (options & ETO_OPAQUE) && clip.left < clip.right && clip.top < clip.bottom)
    gdi::FillDeviceRect(*dc, clip, dc->attr.bkColor);
  const Layout layout = gdi::text::LayoutText(*dc, *f, text, dx, tabs);
  const Placement p = Place(*dc, *f, x, y, layout.width);
  const bool clipped = hasRect && (options & ETO_CLIPPED);
  gdi::text::DrawLayout(*dc, *f, text, layout, p.left, p.baseline, clipped ? &clip : nullptr,
                        tabs != nullptr);
  UpdatePosition(*dc, p, layout.width);
  return TRUE;
}

}  // namespace

// Extents past 16 bits lose their high part here; GetTextExtentPoint returns them whole.
DWORD GetTextExtent(HDC hdc, LPCSTR text, int count) {
  SIZE size;
  if (!GetTextExtentPoint(hdc, text, count, &size)) return 0;
  return MAKELONG(static_cast<WORD>(size.cx), static_cast<WORD>(size.cy));
}

BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int count, SIZE* size) {
  Measure m;
  // The order matters: m.dc can be read only after MakeMeasure has succeeded. On failure size is
  // left untouched.
  if (!size || count < 0 || count > kMaxCount || (count > 0 && !text) || !MakeMeasure(hdc, &m) ||
      m.dc->meta)
    return FALSE;
  const DC& on = m.On();
  const Layout layout = gdi::text::LayoutText(on, *m.font, gdi::text::TextOf(text, count));
  size->cx = gdi::LogicalWidth(on, layout.width);
  size->cy = gdi::LogicalHeight(on, m.font->GetMetrics().Height());
  return TRUE;
}

DWORD GetTabbedTextExtent(HDC hdc, LPCSTR text, int count, int tabPositions,
                          const int* tabStops) {
  Measure m;
  if (count < 0 || count > kMaxCount || (count > 0 && !text) || !MakeMeasure(hdc, &m) || m.dc->meta)
    return 0;
  const DC& on = m.On();
  // An origin offset of 0 counts the tab stops from the start of the text.
  const auto tabs = gdi::text::MakeTabStops(on, *m.font, tabPositions, tabStops, 0);
  const Layout layout = gdi::text::LayoutText(on, *m.font, gdi::text::TextOf(text, count),
                                              nullptr, &tabs);
  return PackExtent(on, *m.font, layout.width);
}

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count) {
  if (count < 0 || (count > 0 && !text)) return FALSE;
  std::shared_ptr<DC> dc = gdi::FindDC(hdc);
  // Handled here so that a plain TextOut becomes a META_TEXTOUT record; the shared routine would
  // write META_EXTTEXTOUT.
  if (dc && dc->meta) {
    if (count > kMaxCount) return FALSE;
    return RecordTextOut(*dc, x, y, gdi::text::TextOf(text, count));
  }
  return ExtTextOutImpl(hdc, x, y, 0, nullptr, gdi::text::TextOf(text, count), nullptr, nullptr);
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const int* dx) {
  if (count > 0 && !text) return FALSE;
  // The cap is one above the limit, so an oversized count is still refused. Without it, 0xFFFFFFFF
  // would turn into -1 and TextOf would read up to a terminator.
  return ExtTextOutImpl(hdc, x, y, options, rect,
                        gdi::text::TextOf(text, static_cast<int>(std::min<UINT>(count, kMaxCount + 1))),
                        dx, nullptr);
}

LONG TabbedTextOut(HDC hdc, int x, int y, LPCSTR text, int count, int tabPositions,
                   const int* tabStops, int tabOrigin) {
  Measure m;
  if (count < 0 || count > kMaxCount || (count > 0 && !text) || !MakeMeasure(hdc, &m)) return 0;
  const std::string_view s = gdi::text::TextOf(text, count);
  DC& dc = *m.dc;
  const DC& on = m.On();
  const UINT align = dc.attr.textAlign;
  const int startX = (align & TA_UPDATECP) ? dc.attr.position.x : x;
  // Stops are kept relative to the text's start. At one pixel per unit, origin 0, x 30 and
  // interval 40 give offset -30, so a tab at the very start advances 10 pixels, to x 40.
  const auto tabs = gdi::text::MakeTabStops(on, *m.font, tabPositions, tabStops, tabOrigin - startX);
  const Layout layout = gdi::text::LayoutText(on, *m.font, s, nullptr, &tabs);
  if (dc.meta) {
    // A metafile gets one text record per piece between tabs, placed where
    // the tabs put it on the screen.
    std::size_t start = 0;
    // Runs one step past the last byte so that the final piece is written as well: "ab", tab, "cd"
    // yields pieces at 0 and 3. Adjacent tabs leave an empty piece, which gets no record.
    for (std::size_t i = 0; i <= s.size(); ++i) {
      if (i < s.size() && s[i] != '\t') continue;
      if (i > start) {
        // The layout was measured on the reference DC, so its pixels are turned back into units by
        // that same DC.
        const int offset = gdi::LogicalWidth(on, layout.pos[start]);
        if (!RecordTextOut(dc, x + offset, y, s.substr(start, i - start))) return 0;
      }
      start = i + 1;
    }
    return static_cast<LONG>(PackExtent(on, *m.font, layout.width));
  }
  if (!dc.surface) return 0;
  const Placement p = Place(dc, *m.font, x, y, layout.width);
  gdi::text::DrawLayout(dc, *m.font, s, layout, p.left, p.baseline, nullptr, true);
  UpdatePosition(dc, p, layout.width);
  return static_cast<LONG>(PackExtent(dc, *m.font, layout.width));
}

UINT SetTextAlign(HDC hdc, UINT flags) {
  std::shared_ptr<DC> dc = gdi::FindDC(hdc);
  if (!dc) return GDI_ERROR;
  // Recorded first, so a failed record leaves the DC's alignment unchanged.
  if (dc->meta && !dc->meta->Record(META_SETTEXTALIGN, std::vector<WORD>{W(static_cast<int>(flags))}))
    return GDI_ERROR;
  const UINT previous = dc->attr.textAlign;
  // The two wider masks also cover the bits of TA_RIGHT and TA_BOTTOM, so those settings survive;
  // other bits are dropped.
  dc->attr.textAlign = flags & (TA_UPDATECP | TA_CENTER | TA_BASELINE);
  return previous;
}

UINT GetTextAlign(HDC hdc) {
  std::shared_ptr<DC> dc = gdi::FindDC(hdc);
  return dc ? dc->attr.textAlign : GDI_ERROR;
}

int SetTextJustification(HDC hdc, int breakExtra, int breakCount) {
  std::shared_ptr<DC> dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  if (dc->meta &&
      !dc->meta->Record(META_SETTEXTJUSTIFICATION, std::vector<WORD>{W(breakCount), W(breakExtra)}))
    return FALSE;
  // A negative count becomes 0, which also clears the extra. LayoutText divides by the count only
  // when it is positive.
  dc->attr.breakCount = std::max(breakCount, 0);
  dc->attr.breakExtra = dc->attr.breakCount > 0 ? breakExtra : 0;
  return TRUE;
}

int SetTextCharacterExtra(HDC hdc, int extra) {
  std::shared_ptr<DC> dc = gdi::FindDC(hdc);
  if (!dc) return INT_MIN;
  if (dc->meta && !dc->meta->Record(META_SETTEXTCHAREXTRA, std::vector<WORD>{W(extra)}))
    return INT_MIN;
  const int previous = dc->attr.textCharExtra;
  // The bounds keep INT_MIN from ever being stored here, so as a return value it can stand for
  // failure.
  dc->attr.textCharExtra = std::clamp(extra, -32767, 32767);
  return previous;
}

int GetTextCharacterExtra(HDC hdc) {
  std::shared_ptr<DC> dc = gdi::FindDC(hdc);
  return dc ? dc->attr.textCharExtra : INT_MIN;
}
