/*
 * Draws text on a white 400 x 200 page and checks it by comparing the box of the changed pixels
 * with the widths and metrics that the measuring calls report for the same font. The fixture
 * selects a font, erases the page and sets transparent black text before each test; a test that
 * draws several times erases the page in between. Expected positions are computed from measured
 * values and not written as pixel constants, so they hold for whichever face the font mapper
 * supplies. Two further tests use other bitmaps and a metafile DC.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/gdi/font.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/text.h"
#include "raster_fixture.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A white 24-bit page with a font selected, black text, transparent mode.
class TextPage : public ::testing::Test {
 protected:
  void SetUp() override { Use("Arial", -20); }
  // The stock font goes in first, because a font must not be deleted while a DC has it selected.
  void TearDown() override {
    SelectObject(mem_.dc(), GetStockObject(SYSTEM_FONT));
    if (font_) DeleteObject(font_);
  }
  // Selects the new font before deleting the old one, which is then no longer in use. It also
  // erases the page and resets mode and colour, so call it before setting those. The assertion at
  // its end returns only from this method; the calling test runs on. A negative height asks for a
  // character height, not a cell height.
  void Use(const char* face, int height, int weight = FW_NORMAL, BYTE italic = 0) {
    const LOGFONT lf = gditest::Font(face, height, weight, italic);
    HFONT next = CreateFontIndirect(&lf);
    SelectObject(mem_.dc(), next);
    if (font_) DeleteObject(font_);
    font_ = next;
    PatBlt(dc(), 0, 0, 400, 200, WHITENESS);
    SetBkMode(dc(), TRANSPARENT);
    SetTextColor(dc(), kBlack);
    ASSERT_TRUE(GetTextMetrics(dc(), &tm_));
  }
  // Erases pixels only: alignment, colours, background mode and font stay as the test left them.
  void Clear() { PatBlt(dc(), 0, 0, 400, 200, WHITENESS); }
  HDC dc() const { return mem_.dc(); }

  // The box of pixels of a colour (or, with other = true, of any colour
  // but that one); empty when there are none.
  RECT Box(COLORREF c, bool other = false) const {
    // Starts inside out, so the first hit sets all four sides. If nothing matches, left stays at
    // 400 and right at 0, which is turned into a zero rectangle below. Right and bottom are one
    // past the last pixel, as GDI rectangles are.
    RECT r{400, 200, 0, 0};
    const gdi::Surface& s = mem_.surface();
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 400; ++x)
        if ((s.At(x, y) == c) != other) {
          r.left = std::min(r.left, x);
          r.top = std::min(r.top, y);
          r.right = std::max(r.right, x + 1);
          r.bottom = std::max(r.bottom, y + 1);
        }
    if (r.left >= r.right) r = RECT{};
    return r;
  }
  // Whatever is not white counts, so an opaque background or a filled rectangle is ink here as
  // well.
  RECT Ink() const { return Box(kWhite, true); }
  int Width(const char* s) const {
    SIZE size;
    EXPECT_TRUE(GetTextExtentPoint(dc(), s, static_cast<int>(std::strlen(s)), &size));
    return size.cx;
  }
  // abcA is the gap before the glyph's ink and abcC the gap after it; either can be negative. The
  // cast to BYTE keeps characters above 127 from turning into negative codes.
  ABC Abc(char c) const {
    ABC abc;
    EXPECT_TRUE(GetCharABCWidths(dc(), static_cast<BYTE>(c), static_cast<BYTE>(c), &abc));
    return abc;
  }

  gditest::MemDC mem_{400, 200, 24};
  HFONT font_ = nullptr;
  TEXTMETRIC tm_;
};

TEST_F(TextPage, GlyphsAreDrawnWithoutSmoothing) {
  // Slanted strokes cross pixels at an angle, where smoothing would leave mixed colours.
  Use("Times New Roman", -30, FW_NORMAL, 1);
  SetTextColor(dc(), kBlue);
  ASSERT_TRUE(TextOut(dc(), 10, 10, "Smooth? gAWy", 12));
  // Gathers every pixel value of the page; one blended edge pixel would add a third colour.
  std::set<DWORD> colours(mem_.surface().pixels.begin(), mem_.surface().pixels.end());
  EXPECT_EQ(colours, (std::set<DWORD>{kWhite, kBlue}));
}

TEST_F(TextPage, TheExtentIsTheAdvanceOfTheDrawnInk) {
  for (const char* s : {"Hello", "Wavy jig", "i", "MM"}) {
    Clear();
    const int x = 30;
    ASSERT_TRUE(TextOut(dc(), x, 40, s, static_cast<int>(std::strlen(s))));
    const RECT ink = Ink();
    const std::size_t n = std::strlen(s);
    // Ink starts after the first glyph's leading gap and ends before the last glyph's trailing
    // gap. With x = 30, a width of 50, abcA 2 and abcC 1, the box would run from 32 to 79.
    EXPECT_EQ(ink.left, x + Abc(s[0]).abcA) << s;
    EXPECT_EQ(ink.right, x + Width(s) - Abc(s[n - 1]).abcC) << s;
    EXPECT_GE(ink.top, 40) << s;
    EXPECT_LE(ink.bottom, 40 + tm_.tmHeight) << s;
    // GetTextExtent packs the same measurements into one value, width in the low word and height
    // in the high word.
    EXPECT_EQ(GetTextExtent(dc(), s, static_cast<int>(n)),
              MAKELONG(static_cast<WORD>(Width(s)), static_cast<WORD>(tm_.tmHeight)));
  }
}

TEST_F(TextPage, AlignmentPlacesTheReferencePoint) {
  // "H" stands on the baseline with no descent; its ink box shows where
  // the alignment put the text.
  const int x = 200, y = 100;
  const int w = Width("H");
  const ABC abc = Abc('H');
  struct Case {
    UINT align;
    int inkBottom;
    int inkLeft;
  };
  // The bottom of "H" is the baseline, so each row says where the baseline lands: tmAscent below y
  // for TA_TOP, on y for TA_BASELINE, tmDescent above y for TA_BOTTOM. Centring halves the width
  // in integers: for w = 15 the cell starts at 200 - 7 = 193.
  const Case cases[] = {
      {TA_LEFT | TA_TOP, y + tm_.tmAscent, x + abc.abcA},
      {TA_LEFT | TA_BASELINE, y, x + abc.abcA},
      {TA_LEFT | TA_BOTTOM, y - tm_.tmDescent, x + abc.abcA},
      {TA_RIGHT | TA_BASELINE, y, x - w + abc.abcA},
      {TA_CENTER | TA_BASELINE, y, x - w / 2 + abc.abcA},
  };
  for (const auto& c : cases) {
    Clear();
    SetTextAlign(dc(), c.align);
    ASSERT_TRUE(TextOut(dc(), x, y, "H", 1));
    const RECT ink = Ink();
    EXPECT_EQ(ink.bottom, c.inkBottom) << c.align;
    EXPECT_EQ(ink.left, c.inkLeft) << c.align;
  }
  // The mode outlives the drawing calls, so this reads back the last row of the table; reordering
  // the rows changes the expected value.
  EXPECT_EQ(GetTextAlign(dc()), TA_CENTER | TA_BASELINE);
}

TEST_F(TextPage, UpdateCpMovesTheCurrentPositionAlongTheText) {
  SetTextAlign(dc(), TA_UPDATECP);
  // The text starts from this position, which each TextOut below then moves on by the width it
  // drew. The height stays at 30.
  MoveToEx(dc(), 20, 30, nullptr);
  ASSERT_TRUE(TextOut(dc(), 999, 999, "Left", 4));  // x and y are not used
  EXPECT_EQ(GetCurrentPosition(dc()), MAKELONG(20 + Width("Left"), 30));
  ASSERT_TRUE(TextOut(dc(), 0, 0, "Right", 5));
  EXPECT_EQ(GetCurrentPosition(dc()), MAKELONG(20 + Width("Left") + Width("Right"), 30));
  EXPECT_EQ(Ink().left, 20 + Abc('L').abcA);
  // Right-aligned text ends at the current position, so the position moves back to the start of
  // the text: the width of "Back" is subtracted.
  SetTextAlign(dc(), TA_UPDATECP | TA_RIGHT);
  ASSERT_TRUE(TextOut(dc(), 0, 0, "Back", 4));
  EXPECT_EQ(GetCurrentPosition(dc()),
            MAKELONG(20 + Width("Left") + Width("Right") - Width("Back"), 30));
}

TEST_F(TextPage, OpaqueModeFillsTheTextCell) {
  SetBkMode(dc(), OPAQUE);
  SetBkColor(dc(), kRed);
  ASSERT_TRUE(TextOut(dc(), 15, 25, "Cell", 4));
  const RECT cell{15, 25, 15 + Width("Cell"), 25 + tm_.tmHeight};
  // The red cell encloses the glyphs, so the box of all non-white pixels must be the cell itself,
  // one text height tall and one extent wide.
  EXPECT_EQ(Ink(), cell);
  EXPECT_GT(mem_.count(kRed), 0);
  EXPECT_GT(mem_.count(kBlack), 0);
}

TEST_F(TextPage, ExtTextOutOpaqueFillsAndClippedCuts) {
  SetBkColor(dc(), kRed);
  const RECT rc{50, 50, 120, 80};
  // Opaque: the rectangle is filled, text may run past it.
  ASSERT_TRUE(ExtTextOut(dc(), 60, 55, ETO_OPAQUE, &rc, "Opaque text", 11, nullptr));
  // The fixture leaves the background mode transparent, so the only red comes from ETO_OPAQUE and
  // must match the rectangle exactly.
  EXPECT_EQ(Box(kRed), rc);
  EXPECT_GT(Box(kBlack).right, rc.right);
  // Clipped: nothing outside the rectangle.
  Clear();
  ASSERT_TRUE(ExtTextOut(dc(), 60, 55, ETO_CLIPPED, &rc, "Clipped text", 12, nullptr));
  const RECT ink = Ink();
  EXPECT_GE(ink.left, rc.left);
  EXPECT_LE(ink.right, rc.right);
  // Without ETO_OPAQUE the background colour, though still set to red, must not be used.
  EXPECT_EQ(mem_.count(kRed), 0);
  // Both, and no text at all: only the fill.
  Clear();
  // A null string is accepted because the count is 0; the bad-argument test below expects a
  // refusal for null with a count of 3.
  ASSERT_TRUE(ExtTextOut(dc(), 0, 0, ETO_OPAQUE | ETO_CLIPPED, &rc, nullptr, 0, nullptr));
  EXPECT_EQ(Ink(), rc);
}

TEST_F(TextPage, ExtTextOutTakesAdvancesFromDx) {
  // Each entry is the distance from one character's origin to the next, in place of the font's own
  // advance.
  const int dx[] = {40, 40, 40};
  ASSERT_TRUE(ExtTextOut(dc(), 10, 10, 0, nullptr, "lll", 3, dx));
  // Three narrow strokes 40 pixels apart.
  const int a = Abc('l').abcA;
  // Scans a single row, two pixels above the baseline, and notes the column where each stroke
  // begins. A column right after the last noted one is skipped, so a stroke two pixels wide counts
  // once; a third pixel would be noted again.
  std::vector<int> columns;
  for (int x = 0; x < 400; ++x)
    if (mem_.raw(x, 10 + tm_.tmAscent - 2) != kWhite && (columns.empty() || columns.back() < x - 1))
      columns.push_back(x);
  EXPECT_EQ(columns, (std::vector<int>{10 + a, 50 + a, 90 + a}));
}

TEST_F(TextPage, CharacterExtraAndJustificationWidenText) {
  const int plain = Width("a b c");
  EXPECT_EQ(SetTextCharacterExtra(dc(), 3), 0);
  EXPECT_EQ(GetTextCharacterExtra(dc()), 3);
  // The extra is added after each of the five characters, spaces and the last one included, which
  // makes 15 pixels.
  EXPECT_EQ(Width("a b c"), plain + 5 * 3);
  // Reset first, or the extra spacing would be mixed into the justified width.
  SetTextCharacterExtra(dc(), 0);
  // Eleven pixels over two spaces do not divide evenly, so one space has to take 6 and the other 5
  // for the total to be right.
  ASSERT_TRUE(SetTextJustification(dc(), 11, 2));
  EXPECT_EQ(Width("a b c"), plain + 11);
  ASSERT_TRUE(TextOut(dc(), 10, 10, "a b c", 5));
  // The drawn text must be widened by the same 11 pixels as the measured one.
  EXPECT_EQ(Ink().right, 10 + plain + 11 - Abc('c').abcC);
  SetTextJustification(dc(), 0, 0);
  EXPECT_EQ(Width("a b c"), plain);
}

TEST_F(TextPage, TabbedExtentsStopAtTabStops) {
  const int b = Width("b");
  const int stops[] = {40, 100, 130};
  const int interval[] = {25};
  struct Case {
    const char* text;
    int positions;
    const int* tabs;
    int width;
  };
  const int ab = Width("ab");
  // One stop is an interval: the tab in "a\tb" goes on to 25, and "ab" goes to 50 if it is already
  // 25 wide or more. No stops means one every 8 average character widths. Several stops are
  // positions: in "a\tb\tb" the first tab reaches 40 and the second 100, so the last b starts
  // there.
  const Case cases[] = {
      {"a\tb", 1, interval, 25 + b},
      {"ab\tb", 1, interval, (ab < 25 ? 25 : 50) + b},
      {"a\tb", 0, nullptr, 8 * tm_.tmAveCharWidth + b},
      {"a\tb\tb", 3, stops, 100 + b},
      {"\t\t\t\tb", 3, stops, 130 + Width(" ") + b},  // past the last stop: a space
      {"ab", 1, interval, ab},
  };
  for (const auto& c : cases) {
    const DWORD e = GetTabbedTextExtent(dc(), c.text, static_cast<int>(std::strlen(c.text)),
                                        c.positions, c.tabs);
    EXPECT_EQ(LOWORD(e), c.width) << c.text;
    EXPECT_EQ(HIWORD(e), tm_.tmHeight) << c.text;
  }
  // Drawn with the tab origin left of the text, the stop moves with it.
  const LONG drawn = TabbedTextOut(dc(), 50, 10, "a\tb", 3, 1, interval, 40);
  // Stops count from the tab origin, so the first lies at 40 + 25 = 65. The returned width counts
  // from the text's start at 50, which leaves 15 plus the b.
  EXPECT_EQ(LOWORD(static_cast<DWORD>(drawn)), 65 - 50 + b);
  EXPECT_EQ(Ink().right, 65 + b - Abc('b').abcC);
}

TEST_F(TextPage, DrawTextBreaksWordsAndCalculatesItsRectangle) {
  const int h = tm_.tmHeight;
  const int twoWords = Width("one two");
  // A width that holds "one two" but not "one two three".
  RECT rc{10, 10, 10 + twoWords + 2, 10};
  // "three" does not fit and wraps, so the call answers with two line heights. DT_CALCRECT writes
  // the result into rc: the bottom moves down and the right side shrinks to the widest line,
  // without the space at the break.
  EXPECT_EQ(DrawText(dc(), "one two three", -1, &rc, DT_CALCRECT | DT_WORDBREAK), 2 * h);
  EXPECT_EQ(rc.bottom, 10 + 2 * h);
  EXPECT_EQ(rc.right, 10 + twoWords);
  EXPECT_EQ(mem_.count(kWhite), 400 * 200);  // measuring draws nothing

  // One pixel wide and high, to show that a single line ignores the given width and that the
  // rectangle grows to the text.
  RECT single{10, 10, 11, 11};
  EXPECT_EQ(DrawText(dc(), "one two three", -1, &single, DT_CALCRECT | DT_SINGLELINE), h);
  EXPECT_EQ(single.right, 10 + Width("one two three"));
  EXPECT_EQ(single.bottom, 10 + h);

  // A word wider than the rectangle keeps its own line, unbroken.
  RECT narrow{0, 0, 5, 0};
  // Neither word fits in 5 pixels, so each gets a line and the right side grows to "words", the
  // wider one.
  EXPECT_EQ(DrawText(dc(), "wide words", -1, &narrow, DT_CALCRECT | DT_WORDBREAK), 2 * h);
  EXPECT_EQ(narrow.right, Width("words"));

  // Line breaks: CR LF, LF; a break at the end adds no line.
  RECT lines{0, 0, 300, 0};
  EXPECT_EQ(DrawText(dc(), "a\r\nb\nc\r\n", -1, &lines, DT_CALCRECT), 3 * h);
  // The rectangle still holds what the call before wrote. That does no harm, since without
  // DT_WORDBREAK the width breaks no line. The empty line in the middle counts as one of the
  // three.
  EXPECT_EQ(DrawText(dc(), "a\r\n\r\nc", -1, &lines, DT_CALCRECT | DT_NOCLIP | DT_EXPANDTABS),
            3 * h);

  // Drawn, the second line starts one line height down at the left.
  RECT box{10, 10, 10 + twoWords + 2, 150};
  ASSERT_EQ(DrawText(dc(), "one two three", -1, &box, DT_WORDBREAK), 2 * h);
  const RECT ink = Ink();
  // The ink must end inside the second line: below the first line's cell, but no lower than two
  // line heights.
  EXPECT_LT(ink.bottom, 10 + 2 * h + 1);
  EXPECT_GT(ink.bottom, 10 + h);
  EXPECT_EQ(ink.left, 10 + Abc('o').abcA);
}

TEST_F(TextPage, DrawTextAlignsAndClips) {
  const RECT box{100, 20, 300, 120};
  const int w = Width("Mid");
  struct Case {
    UINT format;
    int left;  // of the text's cell
    int top;
  };
  const int h = tm_.tmHeight;
  // Gives the top left corner of the text's cell in a box 200 wide and 100 high. For a width of
  // 31, centring gives 100 + 169 / 2 = 184, as the odd pixel is dropped.
  const Case cases[] = {
      {DT_LEFT | DT_TOP | DT_SINGLELINE, 100, 20},
      {DT_CENTER | DT_SINGLELINE, 100 + (200 - w) / 2, 20},
      {DT_RIGHT | DT_SINGLELINE, 300 - w, 20},
      {DT_VCENTER | DT_SINGLELINE, 100, 20 + (100 - h) / 2},
      {DT_BOTTOM | DT_RIGHT | DT_SINGLELINE, 300 - w, 120 - h},
  };
  // An opaque background makes the whole cell visible, so the checks need no glyph gaps.
  SetBkMode(dc(), OPAQUE);
  SetBkColor(dc(), kRed);
  for (const auto& c : cases) {
    Clear();
    RECT r = box;
    EXPECT_EQ(DrawText(dc(), "Mid", 3, &r, c.format), h);
    EXPECT_EQ(Box(kRed, false).left, c.left) << c.format;
    EXPECT_EQ(Ink(), (RECT{c.left, c.top, c.left + w, c.top + h})) << c.format;
  }
  // Clipped to the rectangle unless DT_NOCLIP.
  RECT small{100, 20, 110, 30};
  Clear();
  DrawText(dc(), "Clipped", -1, &small, DT_SINGLELINE);
  // The cell is larger than the 10 x 10 rectangle in both directions, so the clipped background
  // fills it completely.
  EXPECT_EQ(Ink(), small);
  Clear();
  DrawText(dc(), "Clipped", -1, &small, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_EQ(Ink(), (RECT{100, 20, 100 + Width("Clipped"), 20 + h}));
}

TEST_F(TextPage, DrawTextPrefixesAndTabs) {
  RECT a{0, 0, 300, 100};
  RECT b = a;
  // A single & marks the next letter and takes no width; DT_NOPREFIX makes it an ordinary
  // character, and && stands for one &.
  DrawText(dc(), "&File", -1, &a, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(a.right, Width("File"));
  DrawText(dc(), "&File", -1, &b, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(b.right, Width("&File"));
  RECT c{0, 0, 300, 100};
  DrawText(dc(), "a&&b", -1, &c, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(c.right, Width("a&b"));

  // The prefixed letter is underlined below the baseline, under F only.
  RECT r{10, 10, 300, 100};
  DrawText(dc(), "&File", -1, &r, DT_SINGLELINE);
  const RECT ink = Ink();
  EXPECT_GT(ink.bottom, 10 + tm_.tmAscent);
  // "File" has no descenders, so the lowest row with ink belongs to the underline alone. Its last
  // column must be where the advance of F ends.
  int underlineRight = 0;
  for (int x = 0; x < 400; ++x)
    if (mem_.raw(x, ink.bottom - 1) != kWhite) underlineRight = x + 1;
  EXPECT_EQ(underlineRight, 10 + Width("F"));

  RECT t{0, 0, 300, 100};
  DrawText(dc(), "a\tb", -1, &t, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
  EXPECT_EQ(t.right, 8 * tm_.tmAveCharWidth + Width("b"));
}

TEST_F(TextPage, WindowsLatinCharactersAreDrawn) {
  // A control character has no glyph: the face's missing-glyph box.
  ASSERT_TRUE(TextOut(dc(), 10, 10, "\x01", 1));
  // Kept as a whole page, so the comparison below holds only while the characters are drawn at the
  // same place on an erased page.
  const std::vector<DWORD> missing = mem_.surface().pixels;
  // é (0xE9), € (0x80), ß (0xDF): each has a glyph of its own.
  for (const char* s : {"\xE9", "\x80", "\xDF"}) {
    Clear();
    ASSERT_TRUE(TextOut(dc(), 10, 10, s, 1));
    EXPECT_NE(Ink(), RECT{}) << static_cast<int>(static_cast<BYTE>(s[0]));
    EXPECT_NE(mem_.surface().pixels, missing) << static_cast<int>(static_cast<BYTE>(s[0]));
  }
}

TEST_F(TextPage, UnderlineAndStrikeOutSpanTheText) {
  LOGFONT lf;
  lf.lfHeight = -20;
  lf.lfUnderline = 1;
  lf.lfStrikeOut = 1;
  std::strcpy(lf.lfFaceName, "Arial");
  HFONT f = CreateFontIndirect(&lf);
  // The fixture's font is kept and put back before f is deleted; TearDown then finds the DC as it
  // expects.
  HGDIOBJ old = SelectObject(dc(), f);
  ASSERT_TRUE(TextOut(dc(), 10, 10, "u s", 3));
  const int w = Width("u s");
  TEXTMETRIC tm;
  // Measured anew because tm_ describes the fixture's font, not this one.
  GetTextMetrics(dc(), &tm);
  // Rows below the baseline and at the middle of the x-height run the whole width.
  int full = 0;
  // The space in "u s" has no ink of its own, so a row can be black from end to end only where a
  // line crosses it.
  for (int y = 10; y < 10 + tm.tmHeight; ++y) {
    bool all = true;
    for (int x = 10; x < 10 + w; ++x) all = all && mem_.raw(x, y) == kBlack;
    full += all;
  }
  EXPECT_GE(full, 2);
  // The lines start at the cell's edge, left of the first glyph's ink, so the box has no abcA gap.
  EXPECT_EQ(Ink().left, 10);
  EXPECT_EQ(Ink().right, 10 + w);
  SelectObject(dc(), old);
  DeleteObject(f);
}

TEST(TextSurfaces, TextDrawsOnMonochromeAndPaletteBitmaps) {
  // Black on white on a 1-bit bitmap, as placeholder pictures are made;
  // palette index 4 on an 8-bit one.
  for (int bits : {1, 8}) {
    gditest::MemDC mem(60, 30, bits);
    PatBlt(mem.dc(), 0, 0, 60, 30, WHITENESS);
    // The stored value of white depends on the bitmap's depth, so it is read back from the erased
    // page.
    const DWORD white = mem.raw(0, 0);
    SetTextColor(mem.dc(), bits == 1 ? kBlack : PALETTEINDEX(4));
    RECT r{0, 0, 60, 30};
    ASSERT_GT(DrawText(mem.dc(), "Mono", -1, &r, DT_WORDBREAK), 0);
    // What is not white must be exactly the text colour: pixel value 0 at one bit, index 4 at
    // eight. A blended or wrongly matched pixel would make the two counts differ.
    const int ink = 60 * 30 - mem.count(white);
    EXPECT_GT(ink, 20) << bits;
    EXPECT_EQ(mem.count(bits == 1 ? 0u : 4u), ink) << bits;
  }
}

TEST(TextMetafile, MeasuringCallsRefuseAMetafileDC) {
  HDC mf = CreateMetaFile(nullptr);
  SIZE size;
  TEXTMETRIC tm;
  // A metafile DC only records calls and has no device to measure on, so the queries fail with
  // zero or FALSE.
  EXPECT_FALSE(GetTextExtentPoint(mf, "x", 1, &size));
  EXPECT_EQ(GetTabbedTextExtent(mf, "x", 1, 0, nullptr), 0u);
  EXPECT_FALSE(GetTextMetrics(mf, &tm));
  // Drawing calls are recorded and answer as on the screen.
  RECT r{0, 0, 100, 50};
  EXPECT_GT(DrawText(mf, "recorded", -1, &r, DT_CALCRECT), 0);
  EXPECT_GT(TabbedTextOut(mf, 0, 0, "a\tb", 3, 0, nullptr, 0), 0);
  EXPECT_TRUE(TextOut(mf, 0, 0, "x", 1));
  DeleteMetaFile(CloseMetaFile(mf));
}

// Counts differ by call: DrawText takes -1 as "up to the terminating null" but refuses -5, while
// TextOut and TabbedTextOut refuse -1 as well.
TEST_F(TextPage, RefusesBadArguments) {
  EXPECT_FALSE(TextOut(dc(), 0, 0, "x", -1));
  EXPECT_FALSE(TextOut(dc(), 0, 0, nullptr, 3));
  EXPECT_FALSE(TextOut(nullptr, 0, 0, "x", 1));
  EXPECT_EQ(GetTextExtent(dc(), "x", -2), 0u);
  EXPECT_EQ(GetTabbedTextExtent(nullptr, "x", 1, 0, nullptr), 0u);
  EXPECT_EQ(TabbedTextOut(dc(), 0, 0, "x", -1, 0, nullptr, 0), 0);
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(DrawText(dc(), nullptr, -1, &r, 0), 0);
  EXPECT_EQ(DrawText(dc(), "x", 1, nullptr, 0), 0);
  EXPECT_EQ(DrawText(dc(), "x", -5, &r, 0), 0);
  EXPECT_EQ(SetTextAlign(nullptr, TA_BASELINE), GDI_ERROR);
  // Zero is a valid earlier setting, so failure needs a value of its own.
  EXPECT_EQ(SetTextCharacterExtra(nullptr, 1), INT_MIN);
  // None of the refused calls may have drawn a pixel.
  EXPECT_EQ(mem_.count(kWhite), 400 * 200);
}

}  // namespace
