// Fonts, font blocks, draw modes, text transforms and the two kinds of text:
// the host driver's raster fonts (fixtures made from Debian's X bitmap
// fonts) drawn into the off-screen copy against ImageMagick drawing the
// same X font, and the block and table rules on crafted commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gdi/drvtext.h"
#include "platform/gdi/text.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "sharing/guest/font.h"
#include "sharing/guest/link.h"
#include "tests/common/tempdir.h"
#include "tests/sharing/guest/bmpfile.h"
#include "tests/sharing/guest/guestrig.h"
#include "tools/sharestream/replay.h"
#include "tools/sharestream/textcmds.h"

using namespace guesttest;
using namespace sharestream;

namespace {

// One bitmap font in two forms: the fixture goes through the viewer, the X font through
// ImageMagick. The tests demand no differing pixel, so both files must hold the same glyphs and
// pointSize must select them unscaled.
struct XFont {
  const char* fixture;
  const char* xfont;  // the X font ImageMagick draws
  int pointSize;
};
const XFont kFixed{"6x13.fnt", "/usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz", 13};
const XFont kProportional{"helvR12.fnt", "/usr/share/fonts/X11/75dpi/helvR12-ISO8859-1.pcf.gz", 12};

// A failed load is reported with EXPECT and gives an empty HostFont, because a function that
// returns a value cannot use ASSERT. A caller that indexes glyphs itself has to check that the
// list is not empty.
HostFont Load(const XFont& f) {
  std::string why;
  auto font = LoadFnt(std::string(MD_FIXTURES) + "/fonts/" + f.fixture, &why);
  EXPECT_TRUE(font.has_value()) << f.fixture << ": " << why;
  return font.value_or(HostFont{});
}

// Coordinates are those of the off-screen copy, so the view origin plays no part: with an origin
// of (20, 10), window pixel (0, 0) is Off(20, 10).
COLORREF Off(int x, int y) { return GetPixel(guest::View().hOffscreenDC, x, y); }

// A beep is put behind the command in the same packet, and it sounds only if the viewer stopped
// reading exactly where the command ends. True therefore says that the length was understood, not
// that the command did anything: a refused command also returns true.
bool ConsumedWhole(ReplayViewer& viewer, const Bytes& command) {
  user::ClearBeepLog();
  viewer.Feed(Plain(Join({command, Beep(0x30)})));
  return user::BeepLog().size() == 1;
}

// Unlike ConsumedWhole, this lets HostStream divide the commands into packets. Their order is
// kept, so a font, draw mode or transform has to come before the text that names its slot.
void FeedAll(ReplayViewer& viewer, const std::vector<Bytes>& commands) {
  HostStream s(false);
  for (const Bytes& c : commands) s.Add(c);
  for (const Bytes& p : s.Packets()) viewer.Feed(p);
}

// Gives the logical colours only; the Rasteriser fixture below, which has no viewer, fills
// textColor and bkColor itself through ColorInfo. Fields not set here keep their defaults, and a
// caller may change them afterwards.
gdi::drv::DrawMode Mode(int bkMode, COLORREF bk, COLORREF text) {
  gdi::drv::DrawMode m;
  m.rop2 = R2_COPYPEN;
  m.bkMode = bkMode;
  m.logicalBkColor = bk;
  m.logicalTextColor = text;
  return m;
}

// Refers to the live table entry, so a held reference shows what later commands write. The id is
// not checked and must be below 15. The stored bytes start with 2048 that the host's offsets do
// not count: offset 100 in a command is bytes[2148].
const guest::FontBlock& Block(int id) { return guest::Fonts().fgt[id]; }
// Low byte first. Nothing checks the range, so at + 1 must lie inside the block.
WORD BlockWord(const guest::FontBlock& b, std::size_t at) {
  return static_cast<WORD>(b.bytes[at] | b.bytes[at + 1] << 8);
}
// Low word first. The high word is widened to DWORD before the shift, since a WORD would be
// promoted to a signed int and a set top bit would be shifted into its sign.
DWORD BlockLong(const guest::FontBlock& b, std::size_t at) {
  return BlockWord(b, at) | static_cast<DWORD>(BlockWord(b, at + 2)) << 16;
}

class GuestDriverText : public PictureFolderTest {
 protected:
  GuestDriverText() : PictureFolderTest("guestfont") {}
};

// One way of drawing a string, and how ImageMagick draws the same.
struct TextCase {
  const char* name;
  int bkMode = TRANSPARENT;
  bool opaqueRect = false;  // ETO_OPAQUE over (0, 30) - (150, 60)
  bool clipped = false;     // ETO_CLIPPED to x < 40
  int charExtra = 0;
  int breakExtra = 0;  // per space, two spaces in the text
  // When set, each advance comes from the widths array alone, and charExtra and breakExtra add
  // nothing.
  bool widths = false;
};

// The text's origin is the top left of its cell, and the picture is wide enough for the longest
// case: the widths case advances 124 pixels and ends at x = 131 of 160.
constexpr int kX = 7, kY = 35, kW = 160, kH = 80;
// The two spaces match the breakCount of 2 used below. The characters also go one by one into a
// quoted ImageMagick argument, so an apostrophe here would break the command.
const char* const kString = "Mixed Words here";

// Pen offsets of each character as the font's table and the case give them.
std::vector<int> Positions(const HostFont& f, const TextCase& c, const std::vector<int>& widths,
                           int* end) {
  std::vector<int> pos;
  int pen = 0;
  for (std::size_t i = 0; kString[i] != 0; ++i) {
    // Stored before the pen moves, so pos[i] is the left edge of character i, and the final pen
    // value is the width of the whole string.
    pos.push_back(pen);
    const auto ch = static_cast<unsigned char>(kString[i]);
    if (c.widths) {
      pen += widths[i];
    } else {
      // In the extras case with the 6-pixel fixed font a letter advances 6 + 1 = 7 and a space 6 +
      // 1 + 3 = 10, so the 'W' starts at 5 * 7 + 10 = 45 and the string ends at 14 * 7 + 2 * 10 =
      // 118. The glyph index is unchecked: each character must lie in the font's range.
      pen += f.glyphs[ch - f.first].width + c.charExtra + (ch == ' ' ? c.breakExtra : 0);
    }
  }
  *end = pen;
  return pos;
}

// Each case is drawn twice. The viewer gets one text command and works out the advances itself,
// while ImageMagick gets each character at a place computed by Positions, so the comparison covers
// the advances as well as the glyphs.
TEST_F(GuestDriverText, DriverTextEqualsTheXFontDrawnByImageMagick) {
  const TextCase cases[] = {
      {"transparent"},
      {"opaque", OPAQUE},
      {"opaque-rect", TRANSPARENT, true},
      {"opaque-both", OPAQUE, true},
      {"clipped", TRANSPARENT, false, true},
      {"opaque-clipped", OPAQUE, false, true},
      {"extras", TRANSPARENT, false, false, 1, 3},
      {"widths", OPAQUE, false, false, 0, 0, true},
  };
  for (const XFont& xf : {kFixed, kProportional}) {
    const HostFont font = Load(xf);
    // Stops here after a failed load, since Positions would otherwise index an empty glyph list.
    ASSERT_FALSE(font.glyphs.empty());
    for (const TextCase& c : cases) {
      SCOPED_TRACE(std::string(xf.fixture) + " " + c.name);
      std::vector<int> widths;
      // The advances run from 4 to 12 in a mixed order (4, 9, 5, 10, ...), so they differ from the
      // glyphs' own widths and some are narrower than a 6-pixel cell.
      for (std::size_t i = 0; kString[i] != 0; ++i)
        widths.push_back(static_cast<int>(4 + (i * 5) % 9));
      int end = 0;
      const std::vector<int> pos = Positions(font, c, widths, &end);
      AsViewer([&] {
        ReplayViewer viewer(kW, kH);
        viewer.Feed(Plain(HostDimensions(kW, kH, 0x18)));
        gdi::drv::DrawMode mode = Mode(c.bkMode, RGB(0, 0, 255), RGB(255, 255, 255));
        mode.charExtra = c.charExtra;
        // The total is an exact multiple of the break count, 2 * 3 = 6, so no remainder has to be
        // spread and both spaces grow by the same 3 pixels that Positions adds.
        if (c.breakExtra != 0) {
          mode.breakCount = 2;
          mode.breakExtra = c.breakExtra;
          mode.totalBreakExtra = 2 * c.breakExtra;
          mode.breakErr = 1;
        }
        DriverTextRecord t;
        t.x = kX;
        t.y = kY;
        t.chars = kString;
        if (c.widths) t.widths = widths;
        if (c.opaqueRect) {
          t.opaqued = true;
          t.opaque = RECT{0, 30, 150, 60};
          t.options |= ETO_OPAQUE;
        }
        if (c.clipped) {
          t.clipped = true;
          t.clip = RECT{0, 0, 40, kH};
          t.options |= ETO_CLIPPED;
        }
        // Block 2, draw mode 4 and transform 5 are all different and none is 0, so text that
        // looked up one number in the wrong table, or fell back to slot 0, would not find what was
        // sent.
        std::vector<Bytes> commands = SendFont(font, 2, 0x1234);
        commands.push_back(DrawModeCommand(4, mode));
        commands.push_back(TextXformCommand(5, gdi::drv::TextXform{}));
        t.block = 2;
        t.mode = 4;
        t.xform = 5;
        commands.push_back(DriverText(t));
        FeedAll(viewer, commands);

        // ImageMagick applies its arguments in order, so they follow the painting order of the
        // text call: opaque rectangle, background cell, glyphs, and last the black that stands for
        // the clip.
        std::string args = "-size " + std::to_string(kW) + "x" + std::to_string(kH) + " xc:black";
        // A RECT leaves out its right and bottom edges while ImageMagick's rectangle includes both
        // corners, hence 149,59 for a RECT that ends at 150, 60.
        if (c.opaqueRect) args += " -fill blue -draw \"rectangle 0,30 149,59\"";
        // The background covers the advance width by the font height, again with inclusive
        // corners. For the fixed font in the opaque case, where end is 96, that is x 7 to 102 and
        // y 35 to 47.
        if (c.bkMode == OPAQUE)
          args += " -fill blue -draw \"rectangle " + std::to_string(kX) + "," + std::to_string(kY) +
                  " " + std::to_string(kX + end - 1) + "," + std::to_string(kY + font.height - 1) +
                  "\"";
        // Turning antialiasing off leaves pure white pixels, without which an exact comparison
        // with a raster font could not succeed.
        args += std::string(" -fill white +antialias -font ") + xf.xfont + " -pointsize " +
                std::to_string(xf.pointSize);
        // ImageMagick places text by its baseline, the text command by the top of the cell; the
        // ascent is the distance between them.
        const int baseline = kY + font.ascent;
        // Characters are drawn singly so that ImageMagick's own advances have no effect, which is
        // the only way it can follow the extras and the widths. Spaces have no ink and are left
        // out.
        for (std::size_t i = 0; kString[i] != 0; ++i) {
          if (kString[i] == ' ') continue;
          args += " -draw \"text " + std::to_string(kX + pos[i]) + "," + std::to_string(baseline) +
                  " '" + std::string(1, kString[i]) + "'\"";
        }
        // The clip is imitated by painting black from x = 40, the first column outside it. This
        // works because the picture was black before anything was drawn.
        if (c.clipped)
          args += " -fill black -draw \"rectangle 40,0 " + std::to_string(kW) + "," +
                  std::to_string(kH) + "\"";
        const std::string name = std::string(xf.fixture) + "-" + c.name;
        EXPECT_EQ(Differ(SaveOffscreen(name), Made(name + "-im", args)), "0") << name;
      });
    }
  }
}

// Here ImageMagick advances by the X font's own metrics instead of the table in the fixture, so a
// wrong glyph width in the fixture shows up, which the test above could not reveal: it places both
// pictures from that table.
TEST_F(GuestDriverText, AWholeStringDrawnByImageMagickAtOnceMatchesToo) {
  for (const XFont& xf : {kFixed, kProportional}) {
    const HostFont font = Load(xf);
    AsViewer([&] {
      ReplayViewer viewer(kW, kH);
      viewer.Feed(Plain(HostDimensions(kW, kH, 0x18)));
      std::vector<Bytes> commands = SendFont(font, 0, 7);
      commands.push_back(DrawModeCommand(0, Mode(TRANSPARENT, 0, RGB(255, 255, 255))));
      DriverTextRecord t;
      t.x = 3;
      t.y = 10;
      t.chars = "Hello, World!";
      commands.push_back(DriverText(t));
      FeedAll(viewer, commands);
      const std::string name = std::string("whole-") + xf.fixture;
      const std::string args = "-size " + std::to_string(kW) + "x" + std::to_string(kH) +
                               " xc:black -fill white +antialias -font " + xf.xfont +
                               " -pointsize " + std::to_string(xf.pointSize) + " -draw \"text 3," +
                               std::to_string(10 + font.ascent) + " 'Hello, World!'\"";
      EXPECT_EQ(Differ(SaveOffscreen(name), Made(name + "-im", args)), "0") << xf.fixture;
    });
  }
}

// The window is first filled with a grey that no command uses. Any pixel the viewer repaints
// outside the expected rectangle then loses the grey, and any it fails to repaint inside keeps it.
TEST(GuestFontBlocks, TheViewerWindowChangesOnlyInsideTheTouchedRectangle) {
  const HostFont font = Load(kProportional);
  AsViewer([&] {
    ReplayViewer viewer(120, 60);
    viewer.Feed(Plain(HostDimensions(300, 200, 0x18)));
    // The host's screen of 300 by 200 is larger than the window, which now shows it from (20, 10):
    // host x = 30 appears at window x = 10.
    guest::View().viewOrigin = POINT{20, 10};
    const HDC dc = GetDC(viewer.Window());
    const RECT all{0, 0, 120, 60};
    const HBRUSH grey = CreateSolidBrush(RGB(90, 90, 90));
    FillRect(dc, &all, grey);
    DeleteObject(grey);
    std::vector<Bytes> commands = SendFont(font, 1, 1);
    commands.push_back(DrawModeCommand(0, Mode(OPAQUE, RGB(0, 128, 0), RGB(255, 255, 0))));
    DriverTextRecord t;
    t.block = 1;
    t.x = 30;
    t.y = 20;
    t.chars = "Touch";
    t.clipped = true;
    t.clip = RECT{0, 0, 50, 200};  // cuts the text at x = 50
    t.options = ETO_CLIPPED;
    commands.push_back(DriverText(t));
    FeedAll(viewer, commands);
    // The touched rectangle: the text's cell limited to the clip, in the
    // viewer at the view origin.
    const RECT touched{30 - 20, 20 - 10, 50 - 20, 20 + font.height - 10};
    int inside = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 120; ++x) {
        const COLORREF seen = GetPixel(dc, x, y);
        const bool in =
            x >= touched.left && x < touched.right && y >= touched.top && y < touched.bottom;
        if (in) {
          ++inside;
          // Inside, the window has to agree with the off-screen copy, whatever was drawn there;
          // the glyph shapes themselves are checked by the ImageMagick tests.
          EXPECT_EQ(seen, Off(x + 20, y + 10)) << x << "," << y;
        } else {
          EXPECT_EQ(seen, RGB(90, 90, 90)) << x << "," << y;
        }
      }
    // The rectangle runs from x = 10 to 30 in the window, 20 columns. The count shows that all of
    // it lay within the 120 by 60 pixels scanned, so no part went uncompared.
    EXPECT_EQ(inside, 20 * font.height);
    EXPECT_EQ(Off(30, 20), RGB(0, 128, 0));  // the OPAQUE cell's background
    EXPECT_EQ(Off(50, 20), RGB(0, 0, 0));    // beyond the clip
    ReleaseDC(viewer.Window(), dc);
  });
}

TEST(GuestFontBlocks, FontInformationOnBothDisplayFormats) {
  struct Case {
    const XFont* font;
    BYTE fontType;
    DWORD flags;  // dfFlags expected on the 3.0 display
  };
  // The 3.0 flags tell a fixed-pitch font (1) from a proportional one (2). The 2.x header has no
  // such field, so the last case's 0 is never looked at.
  for (const Case& c : {Case{&kProportional, 1, 2}, Case{&kFixed, 1, 1}, Case{&kFixed, 0, 0}}) {
    SCOPED_TRACE(std::string(c.font->fixture) + (c.fontType ? " 3.0" : " 2.x"));
    const HostFont font = Load(*c.font);
    AsViewer([&] {
      ReplayViewer viewer(64, 64);
      viewer.Feed(Plain(HostDimensions(64, 64, 0x18)));
      // Has to be set before the font commands are fed, because the viewer lays out the header and
      // the glyph table as they arrive.
      guest::Link().localFontType = c.fontType;
      FeedAll(viewer, SendFont(font, 3, 0x99));
      const guest::FontBlock& b = Block(3);
      ASSERT_TRUE(b.Exists());
      const std::size_t h = 2048 + kSentHeaderOffset;
      EXPECT_EQ(BlockWord(b, 0), c.fontType ? 0x0300 : 0x0200);
      EXPECT_EQ(BlockWord(b, 4), 0x99);
      const DWORD bits = BlockLong(b, h + gdi::drv::kDfBitsOffset);
      // Both fields hold the same number, counted from the start of the block and not an address,
      // so it stays right if the block's storage moves.
      EXPECT_EQ(BlockLong(b, h + gdi::drv::kDfBitsPointer), bits);  // an offset in the block
      const std::size_t faceAt = BlockLong(b, h + gdi::drv::kDfFace);
      // Checked with ASSERT because the next line reads from this offset up to a NUL.
      ASSERT_LT(faceAt, b.bytes.size());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.bytes.data() + faceAt)), font.face);
      if (c.fontType) {
        EXPECT_EQ(BlockLong(b, h + gdi::drv::kDfFlags), c.flags);
        // The 3.0 header is 30 bytes longer than the 2.x one from offset 52 on. The flags take the
        // first four, the other 26 must be zero, and the glyph table follows at 52 + 30 = 82.
        for (std::size_t i = 4; i < 30; ++i) EXPECT_EQ(b.bytes[h + 52 + i], 0) << i;
        // 3.0 table: 6 bytes, the offset biased.
        const std::size_t e = h + 82 + 6 * ('A' - font.first);
        // An entry is the width in a word and then the glyph's offset in four bytes. That offset
        // already includes the 2048 leading bytes, so it indexes the block directly.
        EXPECT_EQ(BlockWord(b, e), font.glyphs['A' - font.first].width);
        EXPECT_EQ(std::memcmp(b.bytes.data() + BlockLong(b, e + 2),
                              font.glyphs['A' - font.first].bits.data(),
                              font.glyphs['A' - font.first].bits.size()),
                  0);
      } else {
        // The 2.x table follows the shorter header at 52 with 4-byte entries. The offset is a
        // single word here, so glyph bits have to start within the first 64 KB of the block.
        const std::size_t e = h + 52 + 4 * ('A' - font.first);
        EXPECT_EQ(BlockWord(b, e), font.glyphs['A' - font.first].width);
        EXPECT_EQ(std::memcmp(b.bytes.data() + BlockWord(b, e + 2),
                              font.glyphs['A' - font.first].bits.data(),
                              font.glyphs['A' - font.first].bits.size()),
                  0);
      }
    });
  }
}

TEST(GuestFontBlocks, GlyphRunsFreshAndChanged) {
  AsViewer([] {
    ReplayViewer viewer(64, 64);
    viewer.Feed(Plain(HostDimensions(64, 64, 0x18)));
    // The run starts at 10 inside a range that starts at 100, so 'a' lands at 2048 + 100 + 10 =
    // 2158.
    const std::vector<GlyphRun> abc{GlyphRun{10, Bytes{'a', 'b', 'c'}}};
    ASSERT_TRUE(ConsumedWhole(viewer, AllocFontBlock(0, 200, 400, 0, 5)));
    ASSERT_TRUE(
        ConsumedWhole(viewer, GlyphRuns(182, 0, 100, 20, 5, {GlyphRun{0, Bytes(20, 0x55)}})));
    // 185 writes its runs over what the range already holds, so the 0x55 around the letters stays.
    ASSERT_TRUE(ConsumedWhole(viewer, GlyphRuns(185, 0, 100, 20, 5, abc)));
    const auto& b = Block(0).bytes;
    for (std::size_t i = 0; i < 20; ++i)
      EXPECT_EQ(b[2148 + i], i == 10 ? 'a' : i == 11 ? 'b' : i == 12 ? 'c' : 0x55) << i;
    // 182 clears the whole range before it writes the runs, so the same three letters now stand
    // among zeros.
    ASSERT_TRUE(ConsumedWhole(viewer, GlyphRuns(182, 0, 100, 20, 5, abc)));
    for (std::size_t i = 0; i < 20; ++i)
      EXPECT_EQ(b[2148 + i], i == 10 ? 'a' : i == 11 ? 'b' : i == 12 ? 'c' : 0) << i;
    // A run past its range, and a range past the block, write nothing.
    ASSERT_TRUE(
        ConsumedWhole(viewer, GlyphRuns(185, 0, 100, 20, 5, {GlyphRun{18, Bytes{1, 2, 3}}})));
    // The run would end at 18 + 3 = 21 in a range of 20. It is dropped as a whole, not cut: the
    // two bytes that would fit are not written either.
    EXPECT_EQ(b[2148 + 18], 0);
    // The one byte of the run would fit at 190, but the range ends at 190 + 20 = 210 in a block of
    // 200, and that alone refuses the command.
    ASSERT_TRUE(ConsumedWhole(viewer, GlyphRuns(182, 0, 190, 20, 5, {GlyphRun{0, Bytes{9}}})));
    EXPECT_EQ(b[2048 + 190], 0);
    // A tag other than the block's is reported and accepted.
    Record().debug.clear();
    ASSERT_TRUE(ConsumedWhole(viewer, GlyphRuns(185, 0, 100, 20, 6, {GlyphRun{0, Bytes{7}}})));
    EXPECT_EQ(b[2148], 7);
    // Font information whose header would end past the block is refused.
    ASSERT_TRUE(ConsumedWhole(viewer, AllocFontBlock(1, 81, 81, 0, 0)));
    // One byte short: a header of 82 bytes at offset 0 meets a block of 81.
    ASSERT_TRUE(ConsumedWhole(viewer, FontInfo(1, 0, Bytes(82, 0x11), 0x22)));
    // The count equals the full size of the block, so not even part of the header was written, nor
    // anything into the 2048 bytes in front.
    EXPECT_EQ(std::count(Block(1).bytes.begin(), Block(1).bytes.end(), 0), 2048 + 81);
    // A glyph entry beyond the block is not written.
    ASSERT_TRUE(ConsumedWhole(viewer, GlyphEntries(0, {GlyphEntry{255, 6, 0}})));
    EXPECT_EQ(Block(0).bytes.size(), 2248u);
  });
}

TEST(GuestFontBlocks, AllocationGrowthAndRemoval) {
  AsViewer([] {
    ReplayViewer viewer(64, 64);
    viewer.Feed(Plain(HostDimensions(64, 64, 0x18)));
    // The 100 is the present size and the 300 the limit for later growth; only the present size is
    // allocated, 2048 + 100 bytes.
    ASSERT_TRUE(ConsumedWhole(viewer, AllocFontBlock(14, 100, 300, 4, 1)));
    EXPECT_EQ(Block(14).bytes.size(), 2148u);
    ASSERT_TRUE(
        ConsumedWhole(viewer, GlyphRuns(182, 14, 90, 10, 1, {GlyphRun{0, Bytes(10, 0xAA)}})));
    // Growth up to the limit itself is allowed. It also replaces the header offset and the tag, 4
    // and 1 until now, with its own 8 and 2.
    ASSERT_TRUE(ConsumedWhole(viewer, GrowFontBlock(14, 300, 300, 8, 2)));
    const auto& b = Block(14).bytes;
    ASSERT_EQ(b.size(), 2348u);
    // The last old byte: the run filled 90 to 99 before the block grew.
    EXPECT_EQ(b[2048 + 99], 0xAA);  // kept
    EXPECT_EQ(b[2048 + 100], 0);    // the new part is zero
    EXPECT_EQ(Block(14).header, 8);
    EXPECT_EQ(Block(14).tag, 2);
    // Beyond the maximum: refused, the block as it was.
    ASSERT_TRUE(ConsumedWhole(viewer, GrowFontBlock(14, 301, 301, 8, 2)));
    EXPECT_EQ(Block(14).bytes.size(), 2348u);
    // Over 4 MB: refused, the block stays empty, the line says so.
    Record().status.clear();
    ASSERT_TRUE(ConsumedWhole(viewer, AllocFontBlock(13, 5u << 20, 5u << 20, 0, 0)));
    EXPECT_FALSE(Block(13).Exists());
    EXPECT_TRUE(Has(Record().status, "Font block 13 of 5242880 bytes refused."));
    // Block 15 is past the table; 159 empties a block.
    ASSERT_TRUE(ConsumedWhole(viewer, AllocFontBlock(15, 10, 10, 0, 0)));
    ASSERT_TRUE(ConsumedWhole(viewer, RemoveFontBlock(14)));
    EXPECT_FALSE(Block(14).Exists());
    ASSERT_TRUE(ConsumedWhole(viewer, RemoveFontBlock(200)));
  });
}

// Two outcomes are kept apart: a command with an unknown slot is skipped at its full length and
// the packet goes on, while one whose counts do not fit its bytes ends the packet.
TEST(GuestFontBlocks, CommandsOutOfRangeOrCutShort) {
  const HostFont font = Load(kFixed);
  AsViewer([&] {
    ReplayViewer viewer(64, 40);
    viewer.Feed(Plain(HostDimensions(64, 40, 0x18)));
    FeedAll(viewer, SendFont(font, 0, 0));
    // An opaque red background makes drawn text visible at once: the cell starts at (0, 0), so a
    // black pixel there proves that nothing was drawn.
    ASSERT_TRUE(ConsumedWhole(
        viewer, DrawModeCommand(0, Mode(OPAQUE, RGB(255, 0, 0), RGB(255, 255, 255)))));
    DriverTextRecord t;
    t.chars = "x";
    // Draw mode 20, transform 20 and block 15 are past their tables.
    for (auto change :
         {+[](DriverTextRecord& r) { r.mode = 20; }, +[](DriverTextRecord& r) { r.xform = 20; },
          +[](DriverTextRecord& r) { r.block = 15; },
          +[](DriverTextRecord& r) { r.chars.clear(); }}) {
      // Each round starts from a fresh copy, so exactly one field is wrong at a time.
      DriverTextRecord bad = t;
      change(bad);
      ASSERT_TRUE(ConsumedWhole(viewer, DriverText(bad)));
      EXPECT_EQ(Off(0, 0), RGB(0, 0, 0));
    }
    EXPECT_EQ(DriverText(DriverTextRecord{}).size(), 30u);  // n = 0: 30 bytes, nothing drawn
    ASSERT_TRUE(ConsumedWhole(viewer, DrawModeCommand(20, Mode(OPAQUE, 0, 0))));
    ASSERT_TRUE(ConsumedWhole(viewer, TextXformCommand(20, gdi::drv::TextXform{})));
    // A negative count ends the packet.
    Bytes negative = DriverText(t);
    // Bytes 26 and 27 are the character count; 0xFFFF in a signed 16-bit number is -1.
    negative[26] = 0xFF;
    negative[27] = 0xFF;
    EXPECT_FALSE(ConsumedWhole(viewer, negative));
    // The same text well formed draws.
    ASSERT_TRUE(ConsumedWhole(viewer, DriverText(t)));
    EXPECT_EQ(Off(0, 0), RGB(255, 0, 0));
    // Cut short: 180's widths, 177's entries, 182's runs.
    t.widths = {6};
    Bytes cut = DriverText(t);
    cut.pop_back();
    EXPECT_FALSE(ConsumedWhole(viewer, cut));
    Bytes entries = GlyphEntries(0, {GlyphEntry{1, 2, 3}});
    // The command now announces two entries but carries one, so the bytes of the beep behind it
    // are no longer read as a command of their own.
    entries[2] = 2;
    EXPECT_FALSE(ConsumedWhole(viewer, entries));
    Bytes runs = GlyphRuns(182, 0, 0, 4, 0, {GlyphRun{0, Bytes{1}}});
    // Raises a number in the command without adding data, so the runs claim more than the command
    // brings.
    runs[9] += 1;
    EXPECT_FALSE(ConsumedWhole(viewer, runs));
  });
}

TEST(GuestFontBlocks, DitheredBackgroundCoversExactlyTheTextRectangle) {
  const HostFont font = Load(kFixed);
  AsViewer([&] {
    ReplayViewer viewer(80, 40);
    viewer.Feed(Plain(HostDimensions(80, 40, 0x18)));
    // Shared by all viewers in the process and not part of the draw mode, so it is put back at the
    // end of the test.
    guest::Link().ditherTextBackgrounds = true;
    std::vector<Bytes> commands = SendFont(font, 0, 0);
    commands.push_back(DrawModeCommand(1, Mode(OPAQUE, RGB(0, 0, 200), RGB(0, 0, 0))));
    DriverTextRecord t;
    t.mode = 1;
    t.x = 10;
    t.y = 5;
    t.chars = "abc";
    commands.push_back(DriverText(t));
    FeedAll(viewer, commands);
    int blue = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 80; ++x) {
        const COLORREF c = Off(x, y);
        // Three characters of 6 pixels by 13 rows: x 10 to 27 and y 5 to 17.
        const bool in = x >= 10 && x < 10 + 18 && y >= 5 && y < 5 + 13;
        if (c == RGB(0, 0, 200)) ++blue;
        if (!in) EXPECT_EQ(c, RGB(0, 0, 0)) << x << "," << y;
      }
    // The glyphs' black ink takes some of the 234 pixels, so the test asks for more than half,
    // 117, and not for all.
    EXPECT_GT(blue, 18 * 13 / 2);
    guest::Link().ditherTextBackgrounds = false;
  });
}

// ---------------------------------------------------------------- GDI text

TEST(GuestGdiText, TextEqualsWhatTheHostDrewOnItsOwnSurface) {
  for (bool dither : {false, true}) {
    AsViewer([&] {
      ReplayViewer viewer(200, 100);
      HostStream host(false);
      host.Add(HostDimensions(300, 150, 0x18));
      // Puts the dimensions in a packet of their own. The loop further down relies on this: it
      // feeds packets[0], sets the view origin and only then feeds the text.
      host.Cut();
      LOGFONT lf{};
      // A negative height asks for the size of the characters, a positive one such as the 16 below
      // for the size of the whole cell, so both forms of the request are covered.
      lf.lfHeight = -14;
      std::strcpy(lf.lfFaceName, "Liberation Sans");
      LOGFONT none{};
      none.lfHeight = 16;
      std::strcpy(none.lfFaceName, "No Such Face Anywhere");
      host.Add(Font(0, lf));
      host.Add(Font(1, none));
      auto text = [](int slot, int x, int y, const char* chars) {
        TextRecord t;
        t.slot = slot;
        t.x = x;
        t.y = y;
        t.chars = chars;
        t.text = RGB(255, 255, 255);
        return t;
      };
      host.Add(Text(text(0, 5, 5, "Plain text")));
      TextRecord opaque = text(1, 5, 25, "Opaque cell");
      opaque.bkMode = OPAQUE;
      opaque.bk = RGB(0, 0, 255);
      opaque.text = RGB(255, 255, 0);
      host.Add(Text(opaque));
      if (!dither) {
        // With dithered backgrounds the viewer paints only the text's part
        // of an opaque rectangle.
        TextRecord boxed = text(0, 5, 48, "Boxed");
        boxed.options = ETO_OPAQUE;
        boxed.rect = RECT{0, 46, 150, 66};
        boxed.bk = RGB(0, 128, 0);
        host.Add(Text(boxed));
      }
      TextRecord clipped = text(0, 5, 70, "Clipped away");
      clipped.options = ETO_CLIPPED;
      clipped.rect = RECT{5, 70, 40, 90};
      host.Add(Text(clipped));
      TextRecord wide = text(0, 150, 5, "wide");
      wide.widths = {12, 3, 9, 7};
      wide.bkMode = OPAQUE;
      wide.bk = RGB(128, 0, 0);
      host.Add(Text(wide));
      TextRecord spread = text(1, 150, 30, "a b c");
      // The two breaks are the two spaces in "a b c"; every character also gets the 2 extra
      // pixels.
      spread.breakExtra = 6;
      spread.breakCount = 2;
      spread.charExtra = 2;
      host.Add(Text(spread));
      guest::Link().ditherTextBackgrounds = dither;
      const auto& packets = host.Packets();
      viewer.Feed(packets[0]);
      guest::View().viewOrigin = POINT{40, 20};
      for (std::size_t i = 1; i < packets.size(); ++i) viewer.Feed(packets[i]);
      EXPECT_NE(guest::Fonts().ft[1].handle, nullptr);  // a face nothing matches still gives a font
      int differ = 0, lit = 0;
      for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 300; ++x) {
          const COLORREF want = GetPixel(host.HostScreen(), x, y);
          // Differences are counted, not expected pixel by pixel, so a failure gives one line
          // instead of up to 45000.
          differ += Off(x, y) != want;
          lit += want != RGB(0, 0, 0);
        }
      EXPECT_EQ(differ, 0) << "dither " << dither;
      // Without this, two surfaces left black would pass as equal.
      EXPECT_GT(lit, 500);
      const HDC dc = GetDC(viewer.Window());
      int differView = 0;
      for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
          differView += GetPixel(dc, x, y) != GetPixel(host.HostScreen(), x + 40, y + 20);
      ReleaseDC(viewer.Window(), dc);
      EXPECT_EQ(differView, 0) << "dither " << dither;
      guest::Link().ditherTextBackgrounds = false;
    });
  }
}

TEST(GuestGdiText, FaceNamesAndSlots) {
  AsViewer([] {
    ReplayViewer viewer(64, 64);
    viewer.Feed(Plain(HostDimensions(64, 64, 0x18)));
    LOGFONT lf{};
    // The structure was zeroed and one byte is left out, so the name keeps its NUL.
    std::memset(lf.lfFaceName, 'F', sizeof lf.lfFaceName - 1);  // 31 characters
    Bytes font = Font(2, lf);
    // Inserted in front of the final NUL. The name in a packet can thus be longer than the 32-byte
    // array it is copied to, and the copy has to stop at 31 and end it there.
    font.insert(font.end() - 1, {'G', 'H'});  // a 33-character face: 31 kept
    ASSERT_TRUE(ConsumedWhole(viewer, font));
    EXPECT_EQ(std::string(guest::Fonts().ft[2].log.lfFaceName), std::string(31, 'F'));
    // No NUL inside the packet: the packet ends there.
    Bytes open = Font(3, lf);
    // Removes the NUL. The packet is fed without a beep behind it, as those bytes would be read as
    // more of the name.
    open.pop_back();
    user::ClearBeepLog();
    viewer.Feed(Plain(open));
    EXPECT_EQ(guest::Fonts().ft[3].handle, nullptr);
    // Slot 30 is past the table, for fonts and for text.
    ASSERT_TRUE(ConsumedWhole(viewer, Font(30, lf)));
    TextRecord t;
    t.slot = 30;
    t.chars = "x";
    t.bkMode = OPAQUE;
    ASSERT_TRUE(ConsumedWhole(viewer, Text(t)));
    EXPECT_EQ(Off(0, 0), RGB(0, 0, 0));
  });
}

// ---------------------------------------------------------------- the rasteriser alone

// A two-character font ('A', 'B', default 'B') of 3 rows in a block:
// 'A' one column of 4 pixels, 'B' a 9-pixel-wide glyph (two columns).
struct TinyFont {
  std::vector<BYTE> block = std::vector<BYTE>(256, 0);
  // Looks into block and holds no copy: tests change block after construction and the rasteriser
  // sees it. A copied TinyFont would therefore have a view of the original's bytes.
  gdi::drv::FontView view;
  explicit TinyFont(bool big, std::size_t header = 16) {
    BYTE* h = block.data() + header;
    h[gdi::drv::kDfPixHeight] = 3;
    h[gdi::drv::kDfAscent] = 2;
    h[gdi::drv::kDfFirstChar] = 'A';
    h[gdi::drv::kDfLastChar] = 'B';
    // Counted from the first character, not a character code: 1 means 'A' + 1 = 'B'.
    h[gdi::drv::kDfDefaultChar] = 1;
    h[gdi::drv::kDfBreakChar] = 0;
    h[gdi::drv::kDfWeight] = 400 & 0xFF;
    h[gdi::drv::kDfWeight + 1] = 400 >> 8;
    const std::size_t table = header + (big ? 82 : 52), entry = big ? 6 : 4;
    // Writes the low byte of the width and two bytes of the offset, enough for these glyphs in
    // both layouts; the upper half of a 6-byte entry's offset stays zero.
    auto put = [&](int i, int width, std::size_t offset) {
      BYTE* e = block.data() + table + entry * i;
      e[0] = static_cast<BYTE>(width);
      e[2] = static_cast<BYTE>(offset);
      e[3] = static_cast<BYTE>(offset >> 8);
    };
    put(0, 4, 200);
    // Glyph bits are stored one 8-pixel column after another, each from top to bottom. Nine pixels
    // need two columns of 3 rows, so 'B' uses bytes 210 to 215.
    put(1, 9, 210);
    block[200] = 0xF0;  // 'A': top row full, others empty
    block[210] = 0x80;  // 'B' column 0: left pixel on every row
    block[211] = 0x80;
    block[212] = 0x80;
    block[213] = 0x80;  // column 1: pixel 8 on the top row
    view = gdi::drv::FontView{block, header, big};
  }
};

// Calls the rasteriser directly on a small bitmap, with no viewer or command stream between, so
// odd fonts and exact return values can be tested.
class Rasteriser : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_ = CreateCompatibleDC(nullptr);
    const HDC screen = GetDC(nullptr);
    // Made compatible with the screen's DC, since a new memory DC holds a one-pixel monochrome
    // bitmap and would give a bitmap without colours.
    bitmap_ = CreateCompatibleBitmap(screen, 40, 10);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bitmap_);
    PatBlt(dc_, 0, 0, 40, 10, BLACKNESS);
    gdi::drv::ColorInfo(dc_, RGB(255, 255, 255), &mode_.textColor);
    gdi::drv::ColorInfo(dc_, RGB(255, 0, 0), &mode_.bkColor);
  }
  void TearDown() override {
    // The old bitmap goes back first, because a bitmap cannot be deleted while it is selected in a
    // DC.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  // '#' is the text colour, 'o' the background colour and '.' anything else, such as the black the
  // bitmap starts with.
  std::string Row(int y, int width = 20) const {
    std::string s;
    for (int x = 0; x < width; ++x) {
      const COLORREF c = GetPixel(dc_, x, y);
      s += c == RGB(255, 255, 255) ? '#' : c == RGB(255, 0, 0) ? 'o' : '.';
    }
    return s;
  }
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  gdi::drv::DrawMode mode_;
};

TEST_F(Rasteriser, BothTableLayoutsTheDefaultCharacterAndMeasuring) {
  for (bool big : {false, true}) {
    PatBlt(dc_, 0, 0, 40, 10, BLACKNESS);
    const TinyFont f(big);
    // 'Z' is outside A..B: the default character 'B'.
    EXPECT_EQ(gdi::drv::ExtTextOut(dc_, 0, 0, nullptr, "AZ", -2, f.view, mode_, nullptr, nullptr,
                                   nullptr, 0),
              MAKELONG(13, 3));
    gdi::drv::ExtTextOut(dc_, 0, 0, nullptr, "AZ", 2, f.view, mode_, nullptr, nullptr, nullptr, 0);
    // 'A' fills pixels 0 to 3 and 'B' starts at 4, so its second column, pixel 8 of the glyph,
    // falls on 4 + 8 = 12.
    EXPECT_EQ(Row(0), "#####.......#.......") << big;
    EXPECT_EQ(Row(1), "....#...............") << big;
  }
}

TEST_F(Rasteriser, SimulationsOpaqueModeAndClip) {
  const TinyFont f(false);
  gdi::drv::TextXform x;
  x.underline = 1;
  // Bold is simulated because 700 is well above the 400 in the font's header.
  x.weight = 700;
  gdi::drv::DrawMode m = mode_;
  m.bkMode = OPAQUE;
  // Bold: one more pixel to the right and in the width; the underline
  // below the ascent.
  EXPECT_EQ(gdi::drv::ExtTextOut(dc_, 0, 0, nullptr, "A", 1, f.view, m, &x, nullptr, nullptr, 0),
            MAKELONG(5, 3));
  EXPECT_EQ(Row(0, 6), "#####.");
  EXPECT_EQ(Row(1, 6), "ooooo.");
  // The glyph has no ink in this row: it is the underline, at row 2 because the ascent is 2, and
  // as wide as the bold cell.
  EXPECT_EQ(Row(2, 6), "#####.");
  // Italic shifts the upper rows right; a clip keeps the text inside it.
  PatBlt(dc_, 0, 0, 40, 10, BLACKNESS);
  gdi::drv::TextXform i;
  i.italic = 1;
  const RECT clip{0, 0, 4, 10};
  gdi::drv::ExtTextOut(dc_, 0, 0, &clip, "A", 1, f.view, mode_, &i, nullptr, nullptr, 0);
  // The slant moves the top row from pixels 0 to 3 to pixels 1 to 4, and the clip, which ends
  // before x = 4, takes the last one away.
  EXPECT_EQ(Row(0, 6), ".###..");
}

TEST_F(Rasteriser, AFontTheBlockCannotHoldDrawsNothing) {
  TinyFont f(false);
  // Glyph bits leaving the block: the glyph draws nothing, its width stays.
  f.block[16 + 52 + 2] = 0xFF;
  f.block[16 + 52 + 3] = 0x00;  // 'A' at 255: one byte a row needs 3
  EXPECT_EQ(
      gdi::drv::ExtTextOut(dc_, 0, 0, nullptr, "A", 1, f.view, mode_, nullptr, nullptr, nullptr, 0),
      MAKELONG(4, 3));
  EXPECT_EQ(Row(0, 6), "......");
  // A cell taller than the block, or a header outside it: refused.
  f.block[16 + gdi::drv::kDfPixHeight] = 0x01;
  // The two bytes make a height of 0x0301 = 769 rows, more than the 256 bytes of the block could
  // hold at one byte a row.
  f.block[16 + gdi::drv::kDfPixHeight + 1] = 0x03;
  EXPECT_EQ(
      gdi::drv::ExtTextOut(dc_, 0, 0, nullptr, "B", 1, f.view, mode_, nullptr, nullptr, nullptr, 0),
      0u);
  const gdi::drv::FontView outside{f.block, 200, false};
  EXPECT_EQ(gdi::drv::ExtTextOut(dc_, 0, 0, nullptr, "B", 1, outside, mode_, nullptr, nullptr,
                                 nullptr, 0),
            0u);
}

// A font of one character 'A', a glyph of width by height whose top-left
// pixel is set.
struct OneGlyphFont {
  std::vector<BYTE> block;
  gdi::drv::FontView view;
  OneGlyphFont(int width, int height) {
    constexpr std::size_t kHeader = 16, kBits = 128;
    // Rows are padded to whole bytes: 128 by 32 takes 16 * 32 = 512 bytes, 16000 by 1024 takes
    // 2000 * 1024 = 2048000. The bits start at 128, clear of the header at 16 and the table at 68.
    block.assign(kBits + static_cast<std::size_t>((width + 7) / 8 * height), 0);
    BYTE* h = block.data() + kHeader;
    h[gdi::drv::kDfPixHeight] = static_cast<BYTE>(height);
    h[gdi::drv::kDfPixHeight + 1] = static_cast<BYTE>(height >> 8);
    h[gdi::drv::kDfFirstChar] = 'A';
    h[gdi::drv::kDfLastChar] = 'A';
    BYTE* e = block.data() + kHeader + 52;
    e[0] = static_cast<BYTE>(width);
    e[1] = static_cast<BYTE>(width >> 8);
    e[2] = static_cast<BYTE>(kBits);
    block[kBits] = 0x80;
    view = gdi::drv::FontView{block, kHeader, false};
  }
};

// Characters of no advance stack their glyphs on one small ink image; the
// cells a string paints are bounded, and a string past the bound is
// answered as failed without painting its glyphs.
TEST_F(Rasteriser, StackedGlyphsAreBoundedByTheCellsTheyPaint) {
  // Zero advances put all glyphs at x = 0, so the ink image stays one glyph wide however long the
  // string is. The length is the largest a signed 16-bit count can hold.
  const std::vector<short> zero(32767, 0);
  const std::string text(32767, 'A');
  {
    // 16000 x 1024: the ink fits, 32767 glyphs of it would be 5 x 10^11 cells.
    const OneGlyphFont huge(16000, 1024);
    EXPECT_EQ(gdi::drv::ExtTextOut(dc_, 0, 0, nullptr, text.data(), 32767, huge.view, mode_,
                                   nullptr, zero.data(), nullptr, 0),
              0u);
    EXPECT_EQ(Row(0, 4), "....");
  }
  // 128 x 32 = 2^12 cells: 2^14 glyphs are exactly the bound.
  const OneGlyphFont font(128, 32);
  // Ties the counts below to the bound at compile time: if the constant changes, the build stops
  // here and the 16384 and 16385 must be worked out anew.
  static_assert(gdi::drv::kMaxGlyphCells == std::int64_t{128} * 32 * 16384);
  // One glyph too many: 16385 * 4096 cells is 4096 over the bound.
  EXPECT_EQ(gdi::drv::ExtTextOut(dc_, 0, 0, nullptr, text.data(), 16385, font.view, mode_,
                                 nullptr, zero.data(), nullptr, 0),
            0u);
  EXPECT_EQ(Row(0, 4), "....");
  // The bound itself is still allowed. The width in the result is 0 because it is the sum of the
  // advances, not the extent of the ink.
  EXPECT_EQ(gdi::drv::ExtTextOut(dc_, 0, 0, nullptr, text.data(), 16384, font.view, mode_,
                                 nullptr, zero.data(), nullptr, 0),
            MAKELONG(0, 32));
  EXPECT_EQ(Row(0, 4), "#...");
}

TEST_F(Rasteriser, ColorInfoTakesTheDriversIndexForm) {
  DWORD pixel = 0;
  EXPECT_EQ(gdi::drv::ColorInfo(dc_, 0xFF000005, &pixel), RGB(128, 0, 128));  // static colour 5
  // The value stored by the first call is itself valid input and names the same colour, and the
  // output pointer may be null when only the colour is wanted.
  EXPECT_EQ(gdi::drv::ColorInfo(dc_, pixel, nullptr), RGB(128, 0, 128));
  EXPECT_EQ(gdi::drv::ColorInfo(dc_, RGB(1, 2, 3), &pixel), RGB(1, 2, 3));
}

}  // namespace
