// Text layout shared by text.cpp (TextOut and friends) and textdraw.cpp
// (DrawText): where each character of a string goes, in device pixels, and
// how a laid-out string is put on a DC.
#pragma once

#include <string_view>
#include <vector>

#include "platform/gdi/fontface_impl.h"
#include "platform/gdi/text.h"

namespace gdi::text {

// Where tabs stop, in device pixels from the start of the text.
struct TabStops {
  int interval = 0;        // every this many pixels, from offset
  int offset = 0;          // the tab origin relative to the start
  std::vector<int> stops;  // explicit stops (ascending); interval unused then
  int spaceAdvance = 0;    // a tab past the last explicit stop
  int Next(int pen) const;
};

// tabPositions and tabStops as TabbedTextOut takes them (logical units),
// originOffset the tab origin minus the text's start (logical units).
TabStops MakeTabStops(const DC& dc, font::RealizedFont& f, int tabPositions,
                      const int* tabStops, int originOffset);
// Every eight average character widths (DrawText's DT_EXPANDTABS), or
// charsPerTab of them.
TabStops DefaultTabStops(font::RealizedFont& f, int charsPerTab = 8);

struct Layout {
  std::vector<int> pos;  // pen offset of each character from the start
  int width = 0;         // advance of the whole text
};

// The DC's character extra and justification apply; dx (logical advances)
// replaces the font's advances; tabs, when given, expands tab characters.
Layout LayoutText(const DC& dc, font::RealizedFont& f, std::string_view text,
                  const int* dx = nullptr, const TabStops* tabs = nullptr);

// Draws laid-out text with its left end at left and its baseline at
// baseline (device units), through clip (a device rectangle) when given:
// the cell background in OPAQUE mode, the glyphs in the text colour, then
// underline and strike-out as the font asks. Tab characters draw nothing
// when skipTabs.
void DrawLayout(DC& dc, font::RealizedFont& f, std::string_view text, const Layout& layout,
                int left, int baseline, const RECT* clip, bool skipTabs);

// The rectangle spanned by two logical corners, in device units, ordered.
RECT DeviceRect(const DC& dc, const RECT& logical);
bool IntersectRects(const RECT& a, const RECT& b, RECT* out);

// What measures text on a DC: the DC's own font, or for a metafile DC the
// font recorded as selected there, measured as on the screen in MM_TEXT.
struct Measure {
  std::shared_ptr<DC> dc;
  std::shared_ptr<font::RealizedFont> font;
  DC reference;  // stands in for a metafile DC
  const DC& On() const { return dc->kind == DCKind::Metafile ? reference : *dc; }
};
bool MakeMeasure(HDC hdc, Measure* out);

// META_TEXTOUT and META_EXTTEXTOUT records on a metafile DC.
void AppendString(std::vector<WORD>& words, std::string_view text);
BOOL RecordTextOut(DC& dc, int x, int y, std::string_view text);
BOOL RecordExtTextOut(DC& dc, int x, int y, UINT options, const RECT* rect,
                      std::string_view text, const int* dx);

// The bytes of a counted or zero-terminated (count < 0) text; empty for NULL.
std::string_view TextOf(LPCSTR text, int count);

}  // namespace gdi::text
