// The cell screen, windows and the terminal bytes it draws.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/kernel/codepage.h"
#include "platform/textscreen/textscreen.h"

namespace {

using textscreen::Screen;

// Checks the OEM character map, the cell buffer and its windows, the byte stream a render yields,
// and how a terminal starts and ends. The Screen tests run in memory: they write cells, then read
// them back with At or compare the string from Render. The PtyTerminal tests need a device, so
// their fixture opens a pseudo-terminal pair, passes the slave side to Terminal::Start as input
// and output, and keeps the mode it found for comparison after the terminal object is gone.
TEST(CodePage437, FramesBlocksAndGlyphsAreThemselves) {
  EXPECT_EQ(kernel::OemCharToUnicode(0xC9), U'\u2554');
  EXPECT_EQ(kernel::OemCharToUnicode(0xB3), U'\u2502');
  EXPECT_EQ(kernel::OemCharToUnicode(0xDB), U'\u2588');
  // 0x01 and 0x7F are control codes in ASCII, but a cell shows the picture the OEM set has there,
  // so the map must not pass them through.
  EXPECT_EQ(kernel::OemCharToUnicode(0x01), U'\u263A');
  EXPECT_EQ(kernel::OemCharToUnicode(0x7F), U'\u2302');
  EXPECT_EQ(kernel::OemCharToUnicode(0xE1), U'\u00DF');
  EXPECT_EQ(kernel::OemCharToUnicode(0xFF), U'\u00A0');
  EXPECT_EQ(kernel::OemToUtf8("A\xC4"), "A\u2500");
}

TEST(Screen, TextIsClippedAndCentred) {
  Screen s;
  // Two cells are left from column 78 of 80, so 'a' and 'b' are kept and 'c' and 'd' dropped.
  s.Put(78, 0, "abcd", 0x1F);
  EXPECT_EQ(s.At(78, 0).ch, 'a');
  EXPECT_EQ(s.At(79, 0).ch, 'b');
  EXPECT_EQ(s.At(0, 1).ch, ' ');  // no wrap
  s.Put(-1, 30, "x", 0x1F);       // off screen: nothing
  s.Centre(0, 80, 2, "ab", 0x07);
  // (80 - 2) / 2 = 39.
  EXPECT_EQ(s.At(39, 2).ch, 'a');
}

TEST(Screen, WindowFramesAndPutsBackWhatItCovered) {
  Screen s;
  s.Put(10, 5, "under", 0x07);
  {
    // The corners are inclusive: 8 + 10 - 1 = 17 and 4 + 4 - 1 = 7. Text counts from inside the
    // frame, so its (0, 0) is cell (9, 5). Leaving the block destroys the window, which puts back
    // characters and attributes.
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
  // The literal is split because "\xC9A" would read the A as a further hex digit.
  s.Put(0, 0, "\xC9" "A", 0x1E);
  const std::string colour = s.Render(textscreen::DisplayKind::kColour);
  // In 0x1E the low digit 0xE is bright yellow (93) and the high digit 1 is blue, which ANSI
  // numbers 4 (44). The colour sequence comes again only where the attribute changes, so the A
  // follows its neighbour directly.
  EXPECT_TRUE(colour.starts_with("\x1b[?25l\x1b[1;1H\x1b[0;93;44m\u2554A\x1b[0;37;40m ")) << colour.substr(0, 40);
  EXPECT_NE(colour.find("\x1b[25;1H"), std::string::npos);
  EXPECT_TRUE(colour.ends_with("\x1b[0m\x1b[1;1H"));
  const std::string mono = s.Render(textscreen::DisplayKind::kMonochrome);
  // Without colour only the bright bit of 0x1E remains, as bold.
  EXPECT_TRUE(mono.starts_with("\x1b[?25l\x1b[1;1H\x1b[0;1m\u2554A\x1b[0m "));
  s.SetCursor(3, 4, true);
  // SetCursor takes column and row from 0, the terminal row and column from 1: (3, 4) becomes 5;4.
  EXPECT_TRUE(s.Render(textscreen::DisplayKind::kMonochrome).ends_with("\x1b[0m\x1b[5;4H\x1b[?25h"));
}

TEST(Terminal, DoesNotStartOffATerminal) {
  EXPECT_EQ(textscreen::Terminal::Start(-1, -1), nullptr);
}

// A pseudo-terminal of 80 x 25 that is nobody's controlling terminal, so
// closing its master ends the input without a hang-up signal.
class PtyTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* t = std::getenv("TERM")) term_ = t;
    ASSERT_EQ(setenv("TERM", "xterm", 1), 0);
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    // The slave side can be opened only after grantpt and unlockpt.
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const char* name = ptsname(master_);
    ASSERT_NE(name, nullptr);
    slave_ = open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    winsize ws{};
    ws.ws_col = 80, ws.ws_row = 25;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  // Runs after a failed SetUp too, so a descriptor still at -1 is skipped.
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (term_) setenv("TERM", term_->c_str(), 1);
    else unsetenv("TERM");
  }

  int master_ = -1, slave_ = -1;
  termios before_{};
  std::optional<std::string> term_;
};

TEST_F(PtyTerminal, AnInputThatEndsWithoutASignalIsAnEndKey) {
  auto t = textscreen::Terminal::Start(slave_, slave_);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(close(master_), 0);
  // TearDown must not close this number a second time.
  master_ = -1;
  EXPECT_EQ(t->ReadKey().kind, textscreen::KeyKind::kEnd);
  EXPECT_EQ(t->signal(), SIGHUP);
}

// Another program's SIGINT or SIGQUIT ends the run like SIGTERM: as a key,
// so the terminal's mode is put back.
TEST_F(PtyTerminal, InterruptAndQuitArriveAsEndKeysAndTheModeComesBack) {
  for (const int sig : {SIGINT, SIGQUIT}) {
    auto t = textscreen::Terminal::Start(slave_, slave_);
    ASSERT_NE(t, nullptr);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    EXPECT_EQ(raw.c_lflag & ICANON, 0u);
    // Unhandled, the signal would end the test process here.
    ASSERT_EQ(raise(sig), 0);
    EXPECT_EQ(t->ReadKey().kind, textscreen::KeyKind::kEnd) << sig;
    EXPECT_EQ(t->signal(), sig);
    t.reset();
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag) << sig;
  }
}

// No descriptor left for the signal watch: signals blocked with nothing
// to read them would leave kill and Ctrl+C from outside without effect,
// so the start is refused and leaves mask and mode as they were.
TEST_F(PtyTerminal, NoRoomToWatchForSignalsRefusesTheStart) {
  // open returns the lowest free number. If that is 7, a limit of 7 allows only 0 to 6, so
  // descriptors already open keep working but no new one can be made.
  const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest, 0);
  ASSERT_EQ(close(lowest), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::string why;
  auto t = textscreen::Terminal::Start(slave_, slave_, &why);
  // Raised again before the checks, which may need descriptors to report a failure.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(why.find("signals"), std::string::npos) << why;
  sigset_t now;
  // With a null set the call changes nothing and only reads the mask.
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &now), 0);
  for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) EXPECT_EQ(sigismember(&now, sig), 0) << sig;
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
}

}  // namespace
