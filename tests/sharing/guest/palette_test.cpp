// The viewer's palette on both display models: the start-up defaults, the
// palette commands, translation tables and the bitmaps kept under them,
// DIBs turned into cached bitmaps in pieces, stretched DIBs and screen
// regions saved into the cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/afx/afxdc.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/display.h"
#include "platform/kernel/gmem.h"
#include "platform/user/input.h"
#include "sharing/guest/cache.h"
#include "sharing/guest/palette.h"
#include "tests/common/tempdir.h"
#include "tests/sharing/guest/bmpfile.h"
#include "tests/sharing/guest/guestrig.h"
#include "tools/sharestream/replay.h"

using namespace guesttest;
using namespace sharestream;

namespace {

// A rectangle of no width, with left and right both -1, that stands for "no clip": StretchDibBits
// commands carrying it paint their whole destination, while the RECT{30, 30, 32, 34} passed
// further down limits the painting.
const RECT kNoClip{-1, 0, -1, 0};

Bytes Beep30() { return Beep(0x30); }

// A beep follows the command in the same packet, so it sounds once only if the viewer took exactly
// the command's own bytes; one byte too few or too many and the beep would be read from the wrong
// place. True says nothing about whether the command was carried out: refused commands pass here
// too, and the tests check their effect separately. The log is cleared first so that beeps of
// earlier calls do not count.
bool ConsumedWhole(ReplayViewer& viewer, const Bytes& command) {
  user::ClearBeepLog();
  viewer.Feed(Plain(Join({command, Beep30()})));
  return user::BeepLog().size() == 1;
}

// Reads the off-screen copy, not the window, so coordinates are the host's and do not depend on
// the view origin.
COLORREF Off(int x, int y) { return GetPixel(guest::View().hOffscreenDC, x, y); }

// Counts lines that contain the text, not occurrences: a line holding it twice still adds one.
int CountOf(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const auto& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// The system palette back to its static colours and nothing else taken.
void ResetSystemPalette() {
  // Going through SYSPAL_NOSTATIC first makes the second call a real change of mode, whichever
  // mode was left behind. The results are the previous modes and are not needed here.
  CClientDC screen(nullptr);
  static_cast<void>(SetSystemPaletteUse(screen, SYSPAL_NOSTATIC));
  static_cast<void>(SetSystemPaletteUse(screen, SYSPAL_STATIC));
}

// Runs the test body on the 8-bit palette display.
class EightBitDisplay : public ::testing::Test {
 protected:
  // The display has to change before a test makes its ReplayViewer, because the viewer picks up
  // the system palette as it starts. Only depth and palette size differ from the saved model. The
  // palette is reset after the switch, so that the reset acts on the 8-bit display.
  void SetUp() override {
    saved_ = kernel::GetDisplayModel();
    kernel::DisplayModel m = saved_;
    m.bitsPerPixel = 8;
    m.paletteSize = 256;
    ASSERT_TRUE(kernel::SetDisplayModel(m));
    ResetSystemPalette();
  }
  // The reverse of SetUp: the palette is reset while the 8-bit display is still current, and only
  // then is the saved model put back for the tests that follow.
  void TearDown() override {
    ResetSystemPalette();
    EXPECT_TRUE(kernel::SetDisplayModel(saved_));
  }
  kernel::DisplayModel saved_;
};

// Flags default to 0, which lets the PaletteTriples tests show that the viewer itself marks such
// entries PC_NOCOLLAPSE.
PALETTEENTRY Entry(BYTE r, BYTE g, BYTE b, BYTE flags = 0) { return PALETTEENTRY{r, g, b, flags}; }

TEST(GuestPalette, WithoutAPaletteTheStaticColoursServe) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    const guest::PaletteState& p = guest::Palette();
    EXPECT_EQ(guest::View().hPalette, nullptr);
    EXPECT_EQ(p.gPaletteSize, 0);
    // The static colours sit at both ends of the logical palette, entries 0-9 and 246-255. Entry
    // 100 lies between them and is still zero.
    EXPECT_EQ(p.gLP[7].peRed, 192);
    EXPECT_EQ(p.gLP[246].peRed, 255);
    EXPECT_EQ(p.gLP[100].peRed, 0);
    EXPECT_EQ(guest::SelectProperPalette(GetDC(nullptr)), nullptr);
    viewer.Feed(Plain(HostDimensions(200, 100, 0x18)));
    // Palette entries are kept for the conversions, translation tables are
    // not: there is nothing to translate into.
    ASSERT_TRUE(ConsumedWhole(viewer, PaletteTriples(20, {Entry(10, 20, 30)})));
    EXPECT_EQ(p.gLP[20].peRed, 10);
    EXPECT_EQ(p.gLP[20].peFlags, PC_NOCOLLAPSE);
    // No palette is selected on this display, so PALETTEINDEX(20) can only come out as the colour
    // kept in gLP[20].
    viewer.Feed(Plain(Pixel(3, 3, PALETTEINDEX(20))));
    EXPECT_EQ(Off(3, 3), RGB(10, 20, 30));
    ASSERT_TRUE(ConsumedWhole(viewer, TranslationTable(0, Bytes(256, 1))));
    ASSERT_TRUE(ConsumedWhole(viewer, SelectTranslation(0)));
    // Both commands were consumed whole, yet neither left a trace: no table is stored in pt and
    // none is selected.
    EXPECT_EQ(p.gCurTransTableIndex, guest::NO_TRANSLATION);
    EXPECT_EQ(p.pt[0], nullptr);
  });
}

TEST_F(EightBitDisplay, StartUpTakesTheSystemPaletteAndMapsTheSixteenColours) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    const guest::PaletteState& p = guest::Palette();
    ASSERT_NE(guest::View().hPalette, nullptr);
    EXPECT_EQ(p.gPaletteSize, 256);
    // Entry 7 of the table is light grey on the system palette, and grey
    // (entry 248) is the smaller number: the two change places.
    EXPECT_EQ(p.rgbQuadTable16[7].rgbRed, 128);
    EXPECT_EQ(p.rgbQuadTable16[8].rgbRed, 192);
    // Each of the sixteen colours maps to a system palette index. After the exchange colour 7 is
    // the grey of 128 at index 248 and colour 8 the light grey of 192 at index 7, while black and
    // white keep the outer indexes 0 and 255.
    EXPECT_EQ(p.rgbToInd16Table[0], 0);
    EXPECT_EQ(p.rgbToInd16Table[7], 248);
    EXPECT_EQ(p.rgbToInd16Table[8], 7);
    EXPECT_EQ(p.rgbToInd16Table[15], 255);
    EXPECT_EQ(CountOf(Record().status, "invalid light gray"), 0);
    // 149 maps its colours again.
    ASSERT_TRUE(
        ConsumedWhole(viewer, SixteenColors(std::vector<RGBQUAD>(16, RGBQUAD{0, 0, 255, 0}))));
    // RGBQUAD starts with blue, so {0, 0, 255, 0} is pure red, and all sixteen colours must land
    // on the same static entry.
    for (BYTE i : p.rgbToInd16Table) EXPECT_EQ(i, 249);  // the static red
    EXPECT_EQ(p.rgbQuadTable16[3].rgbRed, 255);
  });
}

TEST_F(EightBitDisplay, ADriverWithADarkLightGrayIsReportedOnceAtStart) {
  // Another program took the static slots and put grey where light grey
  // belongs.
  CClientDC screen(nullptr);
  // The call returns the mode it replaces, which also confirms that the fixture left the palette
  // in its static mode.
  ASSERT_EQ(SetSystemPaletteUse(screen, SYSPAL_NOSTATIC), SYSPAL_STATIC);
  // Laid out like a LOGPALETTE, which declares room for a single entry, with seven entries behind
  // the header. The count has to agree with the array, since CreatePalette goes by it.
  struct {
    WORD version = 0x300;
    WORD count = 7;
    PALETTEENTRY e[7];
  } lp;
  // Without the static colours only black at 0 and white at 255 stay reserved. PC_NOCOLLAPSE gives
  // each entry a slot of its own instead of matching an existing colour, so the six dark reds fill
  // 1 to 6 and the grey that follows lands on 7, where light grey is expected.
  for (int i = 0; i < 6; ++i) lp.e[i] = Entry(static_cast<BYTE>(i + 1), 0, 0, PC_NOCOLLAPSE);
  lp.e[6] = Entry(128, 128, 128, PC_NOCOLLAPSE);
  const HPALETTE grey = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
  ASSERT_NE(grey, nullptr);
  {
    // The block ends the selection before the viewer starts; the realised colours stay in the
    // system palette, as the check of entry 7 below confirms.
    CSelectedPalette selected(screen, grey, FALSE);
    RealizePalette(screen);
  }
  PALETTEENTRY seven{};
  ASSERT_EQ(GetSystemPaletteEntries(screen, 7, 1, &seven), 1u);
  ASSERT_EQ(seven.peRed, 128);
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(HostDimensions(200, 100, 0x88)));
    viewer.Feed(Plain(Pixel(1, 1, PALETTEINDEX(7))));
    // Exactly one report, although the viewer went on to handle host dimensions and to draw with
    // palette index 7 after its start.
    EXPECT_EQ(CountOf(Record().status, "Your display driver reports an invalid light gray value."),
              1);
  });
  DeleteObject(grey);
}

TEST_F(EightBitDisplay, PaletteEntriesAreRealisedAndStopAtEntry255) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(HostDimensions(200, 100, 0x88)));
    // Fetched before any palette command, so the check below shows that the entries are changed
    // inside the palette the viewer already holds.
    const HPALETTE pal = guest::View().hPalette;
    ASSERT_TRUE(ConsumedWhole(viewer, PaletteTriples(20, {Entry(10, 20, 30), Entry(40, 50, 60)})));
    PALETTEENTRY got[2]{};
    ASSERT_EQ(GetPaletteEntries(pal, 20, 2, got), 2u);
    EXPECT_EQ(got[1].peRed, 40);
    EXPECT_EQ(got[1].peFlags, PC_NOCOLLAPSE);
    // Drawing by index shows that the new entries were realised and not merely stored: the pixels
    // come back in the colours just sent.
    viewer.Feed(Plain(Join({Pixel(3, 3, PALETTEINDEX(20)), Pixel(4, 3, PALETTEINDEX(21))})));
    EXPECT_EQ(Off(3, 3), RGB(10, 20, 30));
    EXPECT_EQ(Off(4, 3), RGB(40, 50, 60));
    // Ten entries from 250: six have a place, the command is consumed whole.
    std::vector<PALETTEENTRY> ten(10, Entry(1, 2, 3, PC_NOCOLLAPSE));
    // Places 250 to 255 take the first six entries and the last four are dropped. The length must
    // still be reckoned from all ten, or the beep would be lost.
    ASSERT_TRUE(ConsumedWhole(viewer, PaletteEntries(250, ten)));
    EXPECT_EQ(guest::Palette().gLP[255].peGreen, 2);
    // A count of zero is valid and changes nothing but the read position.
    ASSERT_TRUE(ConsumedWhole(viewer, PaletteTriples(0, {})));
  });
}

TEST_F(EightBitDisplay, ReservedEntriesAreAnimatedWithoutARealisation) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(HostDimensions(200, 100, 0x88)));
    // A reference to the live state, so each later check sees what the command before it did.
    const guest::CacheState& c = guest::Cache();
    // Entries that become PC_RESERVED are realised.
    ASSERT_TRUE(ConsumedWhole(viewer, PaletteEntries(30, {Entry(200, 0, 0, PC_RESERVED),
                                                          Entry(0, 200, 0, PC_RESERVED)})));
    viewer.Feed(Plain(Pixel(5, 5, PALETTEINDEX(30))));
    EXPECT_EQ(Off(5, 5), RGB(200, 0, 0));
    // A cached 8-bit bitmap makes the current foreground translation.
    for (const Bytes& cmd : DibToBitmapCommands(1, 4, 1, 1, 8, Bytes{0, 1, 2, 3}))
      viewer.Feed(Plain(cmd));
    // The checks below need a translation to start with; without this one, finding it null at the
    // end would prove nothing.
    ASSERT_NE(c.currentForeground, nullptr);
    // Entries that were and stay reserved are animated: what was drawn
    // with them changes at once and the translation stays.
    ASSERT_TRUE(ConsumedWhole(
        viewer, PaletteEntries(30, {Entry(0, 0, 90, PC_RESERVED), Entry(9, 9, 9, PC_RESERVED)})));
    // Nothing was drawn again: the pixel holds index 30, and animation changes the colour behind
    // that index.
    EXPECT_EQ(Off(5, 5), RGB(0, 0, 90));
    EXPECT_NE(c.currentForeground, nullptr);
    // Anything else is set and realised, and the translation forgotten.
    ASSERT_TRUE(ConsumedWhole(
        viewer, PaletteEntries(30, {Entry(1, 1, 1, PC_RESERVED), Entry(2, 2, 2, 0)})));
    // Entry 30 stays reserved but entry 31 loses the flag, and one such entry is enough to send
    // the whole run down the set-and-realise path.
    EXPECT_EQ(c.currentForeground, nullptr);
    // Only the pointer to the current translation is cleared. The one belonging to slot 1 is
    // untouched and can serve again.
    EXPECT_NE(c.bt[1].foreground, nullptr) << "the bitmap keeps its own";
  });
}

TEST_F(EightBitDisplay, TranslationTablesAreStoredSelectedAndChecked) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(HostDimensions(200, 100, 0x88)));
    const guest::PaletteState& p = guest::Palette();
    ASSERT_TRUE(ConsumedWhole(viewer, TranslationTable(3, Bytes(256, 9))));
    // Storing a table also selects it; no SelectTranslation was sent. Reading the last byte, 255,
    // shows that the table arrived in full.
    EXPECT_EQ(p.gCurTransTableIndex, 3);
    ASSERT_NE(guest::CurrentTranslation(), nullptr);
    EXPECT_EQ(guest::CurrentTranslation()[255], 9);
    ASSERT_TRUE(ConsumedWhole(viewer, NoTranslation()));
    // Deselecting does not free the table, which is why SelectTranslation(3) succeeds right after.
    EXPECT_EQ(p.gCurTransTableIndex, guest::NO_TRANSLATION);
    ASSERT_TRUE(ConsumedWhole(viewer, SelectTranslation(3)));
    EXPECT_EQ(p.gCurTransTableIndex, 3);
    ASSERT_TRUE(ConsumedWhole(viewer, SelectTranslation(4)));
    EXPECT_TRUE(
        Has(Record().status, "We were told to select a trans palette that doesn't exist 4."));
    // A selection that fails leaves the previous one in force.
    EXPECT_EQ(p.gCurTransTableIndex, 3);
    ASSERT_TRUE(ConsumedWhole(viewer, TranslationTable(10, Bytes(256, 1))));
    // The refused table's 256 bytes are skipped all the same, or ConsumedWhole would have failed.
    EXPECT_TRUE(Has(Record().status, "Translation table 10 refused."));
    ASSERT_TRUE(ConsumedWhole(viewer, SelectTranslation(200)));
    EXPECT_EQ(p.gCurTransTableIndex, 3);
    // The clean-up after a pause frees them.
    guest::CleanupGDI(FALSE);
    // Selection and table go together, so no index is left pointing at a freed table.
    EXPECT_EQ(p.gCurTransTableIndex, guest::NO_TRANSLATION);
    EXPECT_EQ(p.pt[3], nullptr);
  });
}

TEST_F(EightBitDisplay, BitsKeptUnderATranslationBecomeABitmapWhenFirstUsed) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(HostDimensions(200, 100, 0x88)));
    std::vector<PALETTEENTRY> colours;
    // Red runs 10, 40, up to 220 and blue falls from 200 to 193. The eight colours are all
    // different, so a pixel translated to the wrong entry shows up.
    for (int i = 0; i < 8; ++i)
      colours.push_back(Entry(static_cast<BYTE>(30 * i + 10), 77, static_cast<BYTE>(200 - i)));
    viewer.Feed(Plain(PaletteTriples(40, colours)));
    Bytes table(256, 0);
    // Host index v becomes palette entry 47 - v: 0 goes to 47 and 7 to 40, the reverse of the
    // order in which the colours were loaded.
    for (int v = 0; v < 8; ++v)
      table[static_cast<std::size_t>(v)] = static_cast<BYTE>(47 - v);  // reversed
    viewer.Feed(Plain(TranslationTable(2, table)));
    // 8 by 2, host indexes 0-7 in the bottom row and 7-0 above it.
    const Bytes bits{0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
    for (const Bytes& cmd : DibToBitmapCommands(6, 8, 2, 1, 8, bits))
      ASSERT_TRUE(ConsumedWhole(viewer, cmd));
    const guest::BitmapSlot& s = guest::Cache().bt[6];
    // While a translation is selected the DIB's bytes are stored as they came, and no bitmap is
    // made until a blit asks for one.
    ASSERT_NE(s.keptBits, nullptr);
    EXPECT_EQ(s.handle, nullptr);
    EXPECT_EQ(s.kind, 2);
    // The first use of slot 6, which turns the kept bits into a bitmap through table 2.
    viewer.Feed(Plain(BitBltFull(20, 30, 0, 0, 8, 2, SRCCOPY, RGB(255, 255, 255), 0, 6, 255)));
    ASSERT_NE(s.handle, nullptr);
    EXPECT_NE(s.keptBits, nullptr) << "kept while a translation is selected";
    // The DIB's first row is its bottom one and shows at y = 31. At x = 0 it holds host index 0,
    // which table 2 turns into entry 47, that is colours[7] with red 220. The row above holds 7 at
    // x = 0, which becomes entry 40, colours[0] with red 10.
    for (int x = 0; x < 8; ++x) {
      const PALETTEENTRY& bottom = colours[static_cast<std::size_t>(7 - x)];
      const PALETTEENTRY& top = colours[static_cast<std::size_t>(x)];
      EXPECT_EQ(Off(20 + x, 31), RGB(bottom.peRed, bottom.peGreen, bottom.peBlue)) << x;
      EXPECT_EQ(Off(20 + x, 30), RGB(top.peRed, top.peGreen, top.peBlue)) << x;
    }
    // Without a translation the bits become a bitmap of their own colours,
    // and are freed.
    viewer.Feed(Plain(NoTranslation()));
    // Both rows travel in one piece this time, where slot 6 took two pieces of one line each.
    for (const Bytes& cmd : DibToBitmapCommands(7, 8, 2, 2, 8, bits)) viewer.Feed(Plain(cmd));
    EXPECT_EQ(guest::Cache().bt[7].keptBits, nullptr);
    EXPECT_NE(guest::Cache().bt[7].foreground, nullptr);
  });
}

// The host may pad each line it sends; the kept bits are the DIB's own
// rows, as its width, height and depth make them.
TEST_F(EightBitDisplay, KeptBitsAreSizedByTheBitmapNotByTheHostsImageSize) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(HostDimensions(200, 100, 0x88)));
    viewer.Feed(Plain(TranslationTable(2, Bytes(256, 0))));
    constexpr std::size_t kLine = 4096;  // on the wire; a row of 8 pixels is 8 bytes
    Bytes first(kLine, 0xEE), second(kLine, 0xEE);
    // Only the first 8 bytes of each line are pixels. The rest stays 0xEE, which would give itself
    // away in the kept bits if padding were copied.
    for (BYTE i = 0; i < 8; ++i) first[i] = i, second[i] = static_cast<BYTE>(7 - i);
    // The image size of 2 * 4096 over 2 lines is what tells the viewer how long a line is on the
    // wire; it must be used for reading and not for storing.
    ASSERT_TRUE(ConsumedWhole(viewer, DibToBitmap(6, 8, 2, 1, 8, 2 * kLine, first)));
    ASSERT_TRUE(ConsumedWhole(viewer, DibToBitmapLines(second)));
    const guest::BitmapSlot& s = guest::Cache().bt[6];
    ASSERT_NE(s.keptBits, nullptr);
    // Two rows of 8 bytes, not the 8192 bytes that were sent.
    ASSERT_EQ(GlobalSize(s.keptBits), 16u);
    const auto* kept = static_cast<const BYTE*>(GlobalLock(s.keptBits));
    ASSERT_NE(kept, nullptr);
    // The second row begins at byte 8 of the block, not at byte 4096 as on the wire.
    EXPECT_EQ(Bytes(kept, kept + 16), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0}));
    GlobalUnlock(s.keptBits);
  });
}

// ---------------------------------------------------------------- DIB to bitmap

Bytes RowColours(int width, int height) {
  // DIB rows are padded to a multiple of four bytes: a width of 2 needs 6 bytes and gets 8.
  const int stride = (width * 3 + 3) / 4 * 4;
  Bytes bits(static_cast<std::size_t>(stride * height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      BYTE* p = bits.data() + y * stride + 3 * x;
      // Each pixel carries its own position, so a misplaced line can be recognised by colour. Row
      // 300 gives blue 44 and green 1, since 300 = 256 + 44. Red tells the columns apart and fits
      // a byte up to x = 5.
      p[0] = static_cast<BYTE>(y & 0xFF);  // blue
      p[1] = static_cast<BYTE>(y >> 8);    // green
      p[2] = static_cast<BYTE>(x * 50);    // red
    }
  return bits;
}

TEST(GuestDibToBitmap, FourHundredLinesArriveInPiecesOf150) {
  AsViewer([] {
    ReplayViewer viewer(100, 400);
    viewer.Feed(Plain(HostDimensions(100, 400, 0x18)));
    const std::vector<Bytes> commands = DibToBitmapCommands(9, 2, 400, 150, 24, RowColours(2, 400));
    ASSERT_EQ(commands.size(), 3u);
    // The first piece has an 18-byte header, while the later ones have only their command byte.
    // With rows of 8 bytes that makes 1218, 1201 and 801 bytes.
    EXPECT_EQ(commands[0].size(), 18u + 150 * 8);
    EXPECT_EQ(commands[1].size(), 1u + 150 * 8);
    EXPECT_EQ(commands[2].size(), 1u + 100 * 8);
    // In one packet: each length comes from the lines left.
    viewer.Feed(Plain(Join({commands[0], commands[1], commands[2], Beep30()})));
    EXPECT_EQ(user::BeepLog().size(), 1u);
    viewer.Feed(Plain(BitBltShort(10, 0, 0, 0, 2, 400, 9)));
    // DIB rows go bottom up: row y of the bits is bitmap line 399 - y.
    for (int y : {0, 149, 150, 299, 300, 399}) {
      EXPECT_EQ(Off(10, 399 - y), RGB(0, y >> 8, y & 0xFF)) << y;
      EXPECT_EQ(Off(11, 399 - y), RGB(50, y >> 8, y & 0xFF)) << y;
    }
  });
}

TEST(GuestDibToBitmap, RefusedHeadersStillConsumeTheirPieces) {
  // Each case breaks one rule of the header, but the bytes behind it must still be counted. In
  // "lines short of a row" 300 bytes over 10 lines give 30 a line, less than the 32 a row needs,
  // so both pieces carry 4 * 30 bytes. In "2 bits" the first piece already holds all 8 lines, so
  // the 120 that follows is a bare command byte.
  struct Case {
    const char* name;
    Bytes header;  // 119 with its first piece
    Bytes more;    // a 120 as its accounting sizes it
    const char* line;
  };
  // 24 bits, 10 wide: a row is 32 bytes.
  const Case cases[] = {
      {"no height", DibToBitmap(1, 10, 0, 4, 24, 320, {}), Bytes{120}, "DIB to bitmap 1 refused"},
      {"lines short of a row", DibToBitmap(1, 10, 10, 4, 24, 300, Bytes(4 * 30, 1)),
       Join({Bytes{120}, Bytes(4 * 30, 2)}), "DIB to bitmap 1 refused"},
      {"slot 100", DibToBitmap(100, 10, 8, 4, 24, 256, Bytes(4 * 32, 1)),
       Join({Bytes{120}, Bytes(4 * 32, 2)}), "DIB to bitmap 100 refused"},
      {"2 bits", DibToBitmap(3, 16, 8, 8, 2, 32, Bytes(32, 1)), Bytes{120},
       "DIB to bitmap 3 refused"},
      {"image size past the cache's bound", DibToBitmap(4, 10, 8, 0, 24, 0xFFFFFFFF, {}),
       Bytes{120}, "DIB to bitmap 4 refused"},
      {"image size just past it",
       DibToBitmap(4, 10, 8, 0, 24, static_cast<std::uint32_t>(guest::MAX_CACHED_PIXELS * 4 + 8), {}),
       Bytes{120}, "DIB to bitmap 4 refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh viewer for each case, so that neither a status line nor a count of outstanding lines
    // carries over to the next.
    AsViewer([&] {
      ReplayViewer viewer(100, 100);
      viewer.Feed(Plain(HostDimensions(100, 100, 0x18)));
      // Header and continuation go in separate packets: the viewer has to remember after a refusal
      // how many lines are still due, or it would read the second piece as commands.
      ASSERT_TRUE(ConsumedWhole(viewer, c.header));
      ASSERT_TRUE(ConsumedWhole(viewer, c.more));
      EXPECT_TRUE(Has(Record().status, c.line));
    });
  }
}

class GuestDibToBitmapPictures : public PictureFolderTest {
 protected:
  GuestDibToBitmapPictures() : PictureFolderTest("guestddb") {}
};

// The file's indexes turned into indexes of the colour set the viewer
// loads for the depth (the host sends its bitmaps in those terms).
bool Reindex(BmpFile* f, const std::vector<RGBQUAD>& set) {
  // -1 marks a file colour the set lacks. The search stops at the first match, so a colour that
  // occurs several times in the set gets its lowest index; black, which also fills the unused
  // middle of gLP, becomes 0.
  std::vector<int> map(f->colors.size(), -1);
  for (std::size_t i = 0; i < f->colors.size(); ++i)
    for (std::size_t k = 0; k < set.size(); ++k)
      if (f->colors[i].rgbRed == set[k].rgbRed && f->colors[i].rgbGreen == set[k].rgbGreen &&
          f->colors[i].rgbBlue == set[k].rgbBlue) {
        map[i] = static_cast<int>(k);
        break;
      }
  const int bits = f->header.biBitCount;
  for (BYTE& b : f->bits) {
    if (bits == 8) {
      // A file colour without a partner does no harm until a pixel uses it; then the picture
      // cannot be expressed in the viewer's colours and the conversion fails.
      if (b >= map.size() || map[b] < 0) return false;
      b = static_cast<BYTE>(map[b]);
    } else if (bits == 4) {
      // Two pixels share a byte, the left one in the high half. With map[1] = 5 and map[2] = 9 the
      // byte 0x12 becomes 0x59.
      const int hi = b >> 4, lo = b & 15;
      if (static_cast<std::size_t>(std::max(hi, lo)) >= map.size() || map[hi] < 0 || map[lo] < 0)
        return false;
      b = static_cast<BYTE>(map[hi] << 4 | map[lo]);
    } else if (bits == 1 && !map.empty() && map[0] == 1) {
      // The file lists white first while the viewer's pair starts with black, so inverting the
      // bits exchanges the two.
      b = static_cast<BYTE>(~b);
    }
  }
  return true;
}

TEST_F(GuestDibToBitmapPictures, DibsMadeIntoBitmapsBlitAsImageMagickReadsTheFile) {
  const std::string src = MakeSample();
  // The viewer's colour sets: black and white, the 16-colour table, and
  // without a palette the logical palette's static colours.
  std::vector<RGBQUAD> mono{{0, 0, 0, 0}, {255, 255, 255, 0}}, sixteen, statics;
  std::vector<RGBQUAD> all256;
  // This viewer exists only to read out its start-up tables. They are copied into locals because
  // the pictures are prepared after it has gone.
  AsViewer([&] {
    ReplayViewer viewer(10, 10);
    const guest::PaletteState& p = guest::Palette();
    sixteen.assign(p.rgbQuadTable16.begin(), p.rgbQuadTable16.end());
    for (const PALETTEENTRY& e : p.gLP) all256.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
  });
  // The ten colours at each end make the palette ImageMagick may use. Reindex later works with
  // all256 instead, since the viewer needs their true places: the eleventh of the twenty is entry
  // 246.
  statics.assign(all256.begin(), all256.begin() + 10);
  statics.insert(statics.end(), all256.end() - 10, all256.end());
  // Builds a strip of one-pixel images, one for each colour, which -remap then uses as its set of
  // allowed colours.
  auto paletteImage = [&](const std::vector<RGBQUAD>& set, const std::string& name) {
    std::string line = "convert";
    for (const RGBQUAD& q : set)
      line += " xc:'rgb(" + std::to_string(q.rgbRed) + "," + std::to_string(q.rgbGreen) + "," +
              std::to_string(q.rgbBlue) + ")'";
    line += " +append " + Path(name);
    return Run(line);
  };
  ASSERT_TRUE(paletteImage(sixteen, "p16.png"));
  ASSERT_TRUE(paletteImage(statics, "p20.png"));
  // bits is the depth the file must come out with. A null set means that the pixels carry their
  // colours themselves and need no reindexing.
  struct Case {
    const char* name;
    std::string args;
    int bits;
    const std::vector<RGBQUAD>* set;
  };
  const Case cases[] = {
      {"b1", "-monochrome -type Palette -compress None", 1, &mono},
      {"b4", "-dither None -remap " + Path("p16.png") + " -type Palette -colors 16 -compress None",
       4, &sixteen},
      // All twenty colours in the top row, so that ImageMagick writes 8 bits.
      {"b8",
       Path("p20.png") + " -geometry +0+0 -composite -dither None -remap " + Path("p20.png") +
           " -type Palette -compress None",
       8, &all256},
      {"b24", "-type TrueColor -compress None", 24, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bmp = Path(std::string(c.name) + ".bmp");
    ASSERT_TRUE(Run("convert " + src + " " + c.args + " BMP3:" + bmp));
    BmpFile f;
    ASSERT_TRUE(ReadBmp(bmp, &f));
    // The rows only: the file may carry bytes after them.
    f.bits.resize((static_cast<std::size_t>(f.header.biWidth) * f.header.biBitCount + 31) / 32 * 4 *
                  static_cast<std::size_t>(f.header.biHeight));
    // ImageMagick chooses the depth from the picture's content, so it is checked before the bits
    // are interpreted.
    ASSERT_EQ(f.header.biBitCount, c.bits);
    if (c.set != nullptr) ASSERT_TRUE(Reindex(&f, *c.set));
    const std::string want = Path(std::string(c.name) + "-im.png");
    // The expected picture comes from the file itself, with its own colour table, and so does not
    // depend on Reindex.
    ASSERT_TRUE(Run("convert " + bmp + " " + want));
    AsViewer([&] {
      ReplayViewer viewer(200, 100);
      viewer.Feed(Plain(HostDimensions(200, 100, 0x18)));
      for (const Bytes& command :
           DibToBitmapCommands(12, f.header.biWidth, f.header.biHeight, 10, c.bits, f.bits))
        viewer.Feed(Plain(command));
      viewer.Feed(Plain(BitBltFull(11, 7, 0, 0, 37, 23, SRCCOPY, RGB(255, 255, 255), 0, 12, 255)));
      EXPECT_EQ(SampleDiffers(c.name, want), "0");
    });
  }
}

// ---------------------------------------------------------------- 139, 146, 158

TEST(GuestStretchDib, StretchedFromInsideTheDibOnly) {
  AsViewer([] {
    ReplayViewer viewer(100, 100);
    viewer.Feed(Plain(HostDimensions(100, 100, 0x18)));
    // 2 by 2, 24 bits: bottom row red, green; top row blue, white.
    const Bytes bits{0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    for (const Bytes& cmd : DibCommands(3, 2, 2, 24, BI_RGB, 0, bits)) viewer.Feed(Plain(cmd));
    // Emptied so that the single area counted below belongs to the stretch and not to the commands
    // before it.
    Record().bracketAreas.clear();
    ASSERT_TRUE(ConsumedWhole(
        viewer, StretchDibBits(255, 3, 0, 10, 10, 4, 4, 0, 2, 2, SRCCOPY, kNoClip, 0, 0)));
    // Doubling makes each source pixel a 2 by 2 block: blue and white fill the upper half, red and
    // green the lower. (14, 14) is the first point beyond the 4 by 4 destination and stays black.
    EXPECT_EQ(Off(10, 10), RGB(0, 0, 255));
    EXPECT_EQ(Off(13, 11), RGB(255, 255, 255));
    EXPECT_EQ(Off(11, 13), RGB(255, 0, 0));
    EXPECT_EQ(Off(13, 13), RGB(0, 255, 0));
    EXPECT_EQ(Off(14, 14), RGB(0, 0, 0));
    ASSERT_EQ(Record().bracketAreas.size(), 1u);
    EXPECT_TRUE(Record().bracketIgnores.back());
    // A clip, a brush with PATCOPY, the ignored slot and an offset past the bits.
    viewer.Feed(Plain(Brush(4, BS_SOLID, RGB(9, 9, 9), 0)));
    ASSERT_TRUE(ConsumedWhole(viewer, StretchDibBits(4, 3, 0, 30, 30, 4, 4, 0, 2, 2, PATCOPY,
                                                     RECT{30, 30, 32, 34}, 0, 0)));
    // The clip's right edge is exclusive: x = 31 is painted and x = 32 is not, though the
    // destination runs to 33.
    EXPECT_EQ(Off(31, 31), RGB(9, 9, 9));
    EXPECT_EQ(Off(32, 31), RGB(0, 0, 0));
    // WHITENESS needs no source pixels, so a command let through by mistake would leave white at
    // (51, 51). That one pixel is checked after both refused commands.
    ASSERT_TRUE(ConsumedWhole(
        viewer, StretchDibBits(255, 253, 0, 50, 50, 4, 4, 0, 2, 2, WHITENESS, kNoClip, 0, 0)));
    ASSERT_TRUE(ConsumedWhole(
        viewer, StretchDibBits(255, 3, 4, 50, 50, 4, 4, 0, 2, 2, WHITENESS, kNoClip, 0, 0)));
    EXPECT_TRUE(Has(Record().status, "DIB 3 drawn from outside its bits."));
    EXPECT_EQ(Off(51, 51), RGB(0, 0, 0));
  });
}

TEST(GuestScreenRegions, SavedIntoTheCacheInColourAndMonochrome) {
  AsViewer([] {
    ReplayViewer viewer(100, 100);
    viewer.Feed(Plain(HostDimensions(100, 100, 0x18)));
    viewer.Feed(Plain(Join({FillRectangle(RECT{10, 10, 15, 15}, RGB(255, 0, 0)),
                            FillRectangle(RECT{12, 12, 15, 15}, RGB(0, 0, 255))})));
    ASSERT_TRUE(ConsumedWhole(viewer, SaveScreenRegion(4, 2, 10, 10, 5, 5)));
    const guest::BitmapSlot& s = guest::Cache().bt[4];
    ASSERT_NE(s.handle, nullptr);
    EXPECT_EQ(s.kind, guest::KIND_MONO);
    // The region is stored from x = 2 in the bitmap, so 2 + 5 columns are needed.
    EXPECT_EQ(s.width, 7);
    // Reading from x = 2 skips the unused columns. (53, 53) then shows what stood at (13, 13) on
    // the screen, inside the blue square.
    viewer.Feed(Plain(BitBltShort(50, 50, 2, 0, 5, 5, 4)));
    EXPECT_EQ(Off(50, 50), RGB(255, 0, 0));
    EXPECT_EQ(Off(53, 53), RGB(0, 0, 255));
    // Monochrome: the background colour becomes white, the rest black.
    ASSERT_TRUE(ConsumedWhole(viewer, SaveScreenRegionMono(5, 0, 10, 10, 5, 5, RGB(255, 0, 0), 0)));
    // Red was named as the background, so the corner at (60, 60) is white and the blue part at
    // (63, 63) black.
    viewer.Feed(Plain(BitBltFull(60, 60, 0, 0, 5, 5, SRCCOPY, RGB(255, 255, 255), 0, 5, 255)));
    EXPECT_EQ(Off(60, 60), RGB(255, 255, 255));
    EXPECT_EQ(Off(63, 63), RGB(0, 0, 0));
    // Whatever fails, 13 and 21 bytes are consumed.
    ASSERT_TRUE(ConsumedWhole(viewer, SaveScreenRegionMono(6, 0, 0, 0, 20000, 20000, 0, 0)));
    EXPECT_TRUE(
        Has(Record().status, "Failed to create compatible bitmap dimensions 20000 by 20000"));
    // A bitmap that cannot be created leaves its slot empty.
    EXPECT_EQ(guest::Cache().bt[6].handle, nullptr);
    ASSERT_TRUE(ConsumedWhole(viewer, SaveScreenRegion(100, 0, 0, 0, 5, 5)));
    EXPECT_TRUE(Has(Record().status, "Screen region into bitmap 100 refused."));
  });
}

}  // namespace
