// DrawText: lines, word breaks, tabs, prefixes and alignment in a rectangle.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/text_impl.h"

namespace {

using gdi::DC;
using gdi::text::Layout;

// One line to draw: its characters and the one that a prefix underlines.
struct Line {
  std::string text;
  int underline = -1;  // index into text, -1 for none
};

// Splits at CR LF, CR or LF; a break at the very end adds no empty line.
std::vector<std::string> Paragraphs(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    out.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size() || out.empty()) out.emplace_back(text.substr(start));
  return out;
}

// "&x" underlines x, "&&" is one "&", a lone "&" at the end is dropped.
Line StripPrefixes(const std::string& text) {
  Line line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      line.text.push_back(text[i]);
      continue;
    }
    if (i + 1 >= text.size()) break;
    ++i;
    if (text[i] != '&') line.underline = static_cast<int>(line.text.size());
    line.text.push_back(text[i]);
  }
  return line;
}

class Formatter {
 public:
  Formatter(const DC& dc, gdi::font::RealizedFont& f, UINT format)
      : dc_(dc), font_(f), format_(format) {
    if (format & DT_EXPANDTABS) {
      const int chars = (format & DT_TABSTOP) ? static_cast<int>((format >> 8) & 0xFF) : 8;
      tabs_ = gdi::text::DefaultTabStops(f, chars > 0 ? chars : 8);
    }
  }

  int Width(std::string_view text) const {
    return gdi::text::LayoutText(dc_, font_, text, nullptr, Tabs()).width;
  }
  Layout LayoutOf(std::string_view text) const {
    return gdi::text::LayoutText(dc_, font_, text, nullptr, Tabs());
  }
  const gdi::text::TabStops* Tabs() const { return (format_ & DT_EXPANDTABS) ? &tabs_ : nullptr; }

  // Greedy breaks at spaces: a line takes words while they fit in width;
  // the spaces at a break are dropped; a word wider than the width stays
  // whole on a line of its own.
  void Wrap(const Line& paragraph, int width, std::vector<Line>& out) const {
    const std::string_view t = paragraph.text;
    // Without tabs or justification a piece is as wide as the difference of
    // its ends' pen positions in the whole paragraph, which spares measuring
    // every candidate line again.
    const bool positional = !(Tabs() && t.find('\t') != std::string_view::npos) &&
                            dc_.attr.breakCount == 0;
    std::vector<int> pen;
    if (positional) {
      Layout whole = LayoutOf(t);
      pen = std::move(whole.pos);
      pen.push_back(whole.width);
    }
    auto pieceWidth = [&](std::size_t from, std::size_t to) {
      return positional ? pen[to] - pen[from] : Width(t.substr(from, to - from));
    };
    std::size_t start = 0;
    while (true) {
      std::size_t end = start;
      while (end < t.size()) {
        // The next word with the spaces before it.
        std::size_t q = end;
        while (q < t.size() && t[q] == ' ') ++q;
        while (q < t.size() && t[q] != ' ') ++q;
        if (end > start && pieceWidth(start, q) > width) break;
        end = q;
      }
      out.push_back(Slice(paragraph, start, end));
      while (end < t.size() && t[end] == ' ') ++end;
      if (end >= t.size()) return;
      start = end;
    }
  }

  static Line Slice(const Line& from, std::size_t start, std::size_t end) {
    Line line;
    line.text = from.text.substr(start, end - start);
    if (from.underline >= static_cast<int>(start) && from.underline < static_cast<int>(end))
      line.underline = from.underline - static_cast<int>(start);
    return line;
  }

 private:
  const DC& dc_;
  gdi::font::RealizedFont& font_;
  UINT format_;
  gdi::text::TabStops tabs_;
};

std::vector<Line> BreakLines(const Formatter& fmt, std::string_view text, UINT format,
                             int width) {
  std::vector<Line> lines;
  const bool prefixes = !(format & DT_NOPREFIX);
  auto prepare = [prefixes](const std::string& s) {
    if (prefixes) return StripPrefixes(s);
    Line l;
    l.text = s;
    return l;
  };
  if (format & DT_SINGLELINE) {
    lines.push_back(prepare(std::string(text)));
    return lines;
  }
  for (const std::string& p : Paragraphs(text)) {
    const Line paragraph = prepare(p);
    if ((format & DT_WORDBREAK) && !paragraph.text.empty())
      fmt.Wrap(paragraph, width, lines);
    else
      lines.push_back(paragraph);
  }
  return lines;
}

// The flags of DrawText's low byte that still mean themselves with
// DT_TABSTOP (whose high byte is the tab size).
UINT FlagsOf(UINT format) { return (format & DT_TABSTOP) ? (format & 0xFF) : format; }

// Records a line into a metafile: a text record per piece between tabs.
BOOL RecordLine(DC& dc, const Formatter& fmt, const Line& line, const Layout& layout, int x,
                int y, const RECT* clip) {
  const std::string& s = line.text;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && !(fmt.Tabs() && s[i] == '\t')) continue;
    if (i > start) {
      const int px = x + layout.pos[start];
      const std::string_view piece = std::string_view(s).substr(start, i - start);
      const BOOL ok = clip ? gdi::text::RecordExtTextOut(dc, px, y, ETO_CLIPPED, clip, piece, nullptr)
                           : gdi::text::RecordTextOut(dc, px, y, piece);
      if (!ok) return FALSE;
    }
    start = i + 1;
  }
  return TRUE;
}

// A prefix's underline in a metafile: a rectangle filled in the text
// colour, as an opaque text record without text.
BOOL RecordUnderline(DC& dc, const RECT& mark) {
  auto colour = [&dc](COLORREF c) {
    const WORD p[] = {LOWORD(c), HIWORD(c)};
    return dc.meta->Record(META_SETBKCOLOR, p);
  };
  return colour(dc.attr.textColor) &&
         gdi::text::RecordExtTextOut(dc, mark.left, mark.top, ETO_OPAQUE, &mark, {}, nullptr) &&
         colour(dc.attr.bkColor);
}

}  // namespace

int DrawText(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format) {
  gdi::text::Measure m;
  if (!text || !rect || count < -1 || !gdi::text::MakeMeasure(hdc, &m)) return 0;
  const std::string_view s = gdi::text::TextOf(text, count);
  if (s.empty() || s.size() > 32767) return 0;
  DC& dc = *m.dc;
  const DC& on = m.On();
  const bool metafile = dc.meta != nullptr;
  const UINT flags = FlagsOf(format);
  const Formatter fmt(on, *m.font, format);
  const gdi::font::Metrics& metrics = m.font->GetMetrics();
  const int lineHeight =
      metrics.Height() + ((flags & DT_EXTERNALLEADING) ? metrics.externalLeading : 0);

  // Device space of the measuring DC (the screen's MM_TEXT for a metafile).
  const RECT box = metafile ? *rect : gdi::text::DeviceRect(on, *rect);
  const int boxWidth = box.right - box.left;
  const auto lines = BreakLines(fmt, s, flags, boxWidth);
  const int total = lineHeight * static_cast<int>(lines.size());

  int top = box.top;
  if (flags & DT_SINGLELINE) {
    if (flags & DT_VCENTER)
      top = box.top + (box.bottom - box.top - lineHeight) / 2;
    else if (flags & DT_BOTTOM)
      top = box.bottom - lineHeight;
  }

  std::vector<Layout> layouts;
  int widest = 0;
  for (const Line& line : lines) {
    layouts.push_back(fmt.LayoutOf(line.text));
    widest = std::max(widest, layouts.back().width);
  }
  const int height = metafile ? total : std::abs(gdi::LogicalHeight(on, total));
  if (flags & DT_CALCRECT) {
    rect->right = rect->left + (metafile ? widest : gdi::LogicalWidth(on, widest));
    rect->bottom = rect->top + (metafile ? total : gdi::LogicalHeight(on, total));
    return height;
  }
  if (!metafile && !dc.surface) return 0;

  const RECT* clip = (flags & DT_NOCLIP) ? nullptr : &box;
  // Lines are placed by their top-left corner; a metafile is told so.
  const UINT align = dc.attr.textAlign;
  auto recordAlign = [&dc](UINT a) {
    const WORD p[] = {static_cast<WORD>(a)};
    return dc.meta->Record(META_SETTEXTALIGN, p);
  };
  if (metafile && align != (TA_LEFT | TA_TOP) && !recordAlign(TA_LEFT | TA_TOP)) return 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    const Layout& layout = layouts[i];
    int left = box.left;
    if (flags & DT_CENTER)
      left = box.left + (boxWidth - layout.width) / 2;
    else if (flags & DT_RIGHT)
      left = box.right - layout.width;
    const int lineTop = top + lineHeight * static_cast<int>(i);
    const int baseline = lineTop + metrics.ascent;
    RECT mark{};
    if (line.underline >= 0) {
      const auto k = static_cast<std::size_t>(line.underline);
      const int x0 = left + layout.pos[k];
      const int x1 = k + 1 < layout.pos.size() ? left + layout.pos[k + 1] : left + layout.width;
      mark = RECT{x0, baseline + metrics.underlinePosition, x1,
                  baseline + metrics.underlinePosition + metrics.underlineSize};
      if (clip) gdi::text::IntersectRects(mark, *clip, &mark);
    }
    const bool underline = mark.left < mark.right && mark.top < mark.bottom;
    if (metafile) {
      if (!RecordLine(dc, fmt, line, layout, left, lineTop, clip)) return 0;
      if (underline && !RecordUnderline(dc, mark)) return 0;
      continue;
    }
    gdi::text::DrawLayout(dc, *m.font, line.text, layout, left, baseline, clip, fmt.Tabs() != nullptr);
    if (underline) gdi::FillDeviceRect(dc, mark, dc.attr.textColor);
  }
  if (metafile && align != (TA_LEFT | TA_TOP) && !recordAlign(align)) return 0;
  return height;
}
