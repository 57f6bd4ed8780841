// The cell screen, windows and the terminal bytes it draws.
#include <gtest/gtest.h>

#include "platform/kernel/codepage.h"
#include "platform/textscreen/textscreen.h"

namespace {

using textscreen::Screen;

TEST(CodePage437, FramesBlocksAndGlyphsAreThemselves) {
  EXPECT_EQ(kernel::OemCharToUnicode(0xC9), U'\u2554');
  EXPECT_EQ(kernel::OemCharToUnicode(0xB3), U'\u2502');
  EXPECT_EQ(kernel::OemCharToUnicode(0xDB), U'\u2588');
  EXPECT_EQ(kernel::OemCharToUnicode(0x01), U'\u263A');
  EXPECT_EQ(kernel::OemCharToUnicode(0x7F), U'\u2302');
  EXPECT_EQ(kernel::OemCharToUnicode(0xE1), U'\u00DF');
  EXPECT_EQ(kernel::OemCharToUnicode(0xFF), U'\u00A0');
  EXPECT_EQ(kernel::OemToUtf8("A\xC4"), "A\u2500");
}

TEST(Screen, TextIsClippedAndCentred) {
  Screen s;
  s.Put(78, 0, "abcd", 0x1F);
  EXPECT_EQ(s.At(78, 0).ch, 'a');
  EXPECT_EQ(s.At(79, 0).ch, 'b');
  EXPECT_EQ(s.At(0, 1).ch, ' ');  // no wrap
  s.Put(-1, 30, "x", 0x1F);       // off screen: nothing
  s.Centre(0, 80, 2, "ab", 0x07);
  EXPECT_EQ(s.At(39, 2).ch, 'a');
}

TEST(Screen, WindowFramesAndPutsBackWhatItCovered) {
  Screen s;
  s.Put(10, 5, "under", 0x07);
  {
    textscreen::Window w(s, 8, 4, 10, 4, textscreen::Frame::kDouble, 0x1F);
    EXPECT_EQ(s.At(8, 4).ch, 0xC9);
    EXPECT_EQ(s.At(17, 7).ch, 0xBC);
    EXPECT_EQ(s.At(10, 5).ch, ' ');
    w.Text(0, 0, "in", 0x1E);
    EXPECT_EQ(s.At(9, 5).ch, 'i');
  }
  EXPECT_EQ(s.At(8, 4).ch, ' ');
  EXPECT_EQ(s.At(10, 5).ch, 'u');
  EXPECT_EQ(s.At(10, 5).attr, 0x07);
}

TEST(Screen, RenderIsAddressedSgrAndUtf8) {
  Screen s;
  s.Fill(0, 0, 80, 25, ' ', 0x07);
  s.Put(0, 0, "\xC9" "A", 0x1E);
  const std::string colour = s.Render(textscreen::DisplayKind::kColour);
  EXPECT_TRUE(colour.starts_with("\x1b[?25l\x1b[1;1H\x1b[0;93;44m\u2554A\x1b[0;37;40m ")) << colour.substr(0, 40);
  EXPECT_NE(colour.find("\x1b[25;1H"), std::string::npos);
  EXPECT_TRUE(colour.ends_with("\x1b[0m\x1b[1;1H"));
  const std::string mono = s.Render(textscreen::DisplayKind::kMonochrome);
  EXPECT_TRUE(mono.starts_with("\x1b[?25l\x1b[1;1H\x1b[0;1m\u2554A\x1b[0m "));
  s.SetCursor(3, 4, true);
  EXPECT_TRUE(s.Render(textscreen::DisplayKind::kMonochrome).ends_with("\x1b[0m\x1b[5;4H\x1b[?25h"));
}

TEST(Terminal, DoesNotStartOffATerminal) {
  EXPECT_EQ(textscreen::Terminal::Start(-1, -1), nullptr);
}

}  // namespace
