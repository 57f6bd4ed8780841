// linechk as a user runs it: in a tmux pane on a tmux server of the test's
// own, with keys sent to it and the pane's contents read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

// Returns what the command wrote to its standard output. If the command cannot be started the
// result is an empty string, the same as for a command that prints nothing.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  (void)pclose(p);
  return out;
}

class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp here, before any of the names are set, and the test body is not run.
    // TearDown still is, which is why it looks for empty strings before it kills a server or
    // removes a directory.
    if (Capture("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    dir_ = ::testing::TempDir() + "linechk_tmux_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("mkdir -p " + dir_).c_str()), 0);
    server_ = "linechk_test_" + std::to_string(getpid());
    machine_ = dir_ + "/machine.txt";
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the program can read it.
    std::ofstream(machine_) << "cpu 80386\nuart 16550A 0x3f8 4\nuart 16450 0x2f8 3\n";
  }
  void TearDown() override {
    if (!server_.empty()) (void)std::system((Tmux() + " kill-server 2>/dev/null").c_str());
    if (!dir_.empty()) (void)std::system(("rm -rf " + dir_).c_str());
  }
  // An empty configuration keeps the user's own tmux settings out, and the server name with the
  // process id in it keeps the user's sessions out of reach of kill-server.
  std::string Tmux() const { return "tmux -f /dev/null -L " + server_; }
  void Start(int columns) {
    // NO_COLOR is removed and TERM is fixed, so that the colours seen do not depend on the
    // environment the tests are run from.
    ASSERT_EQ(std::system((Tmux() + " new-session -d -x " + std::to_string(columns) + " -y 25 'env -u NO_COLOR TERM=screen sh'")
                              .c_str()),
              0);
    // The typed line itself does not contain SHELL-42. Finding that text proves that the shell is
    // up and has worked out the sum, and it later marks the shell's own screen.
    Type("echo SHELL-$((6*7))");
    ASSERT_TRUE(WaitFor([](const std::string& s) { return s.find("SHELL-42") != std::string::npos; }));
  }
  void Type(const std::string& line) {
    // -l sends the text as plain characters, so no word in it is taken for the name of a key. The
    // single quotes keep $ and backslashes for the shell in the pane, so line itself must not
    // contain one.
    ASSERT_EQ(std::system((Tmux() + " send-keys -t 0 -l '" + line + "'").c_str()), 0);
    ASSERT_EQ(std::system((Tmux() + " send-keys -t 0 Enter").c_str()), 0);
  }
  // Without -l, a word such as Escape is sent as that key.
  void Keys(const std::string& keys) { ASSERT_EQ(std::system((Tmux() + " send-keys -t 0 " + keys).c_str()), 0); }
  std::string Pane(bool escapes = false) { return Capture(Tmux() + " capture-pane -p -t 0" + (escapes ? " -e" : "")); }
  // Reads the pane until it shows what is wanted, for at most 20 s of
  // real time (the program under test runs in real time).
  bool WaitFor(const std::function<bool(const std::string&)>& wanted, bool escapes = false) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (wanted(Pane(escapes))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool Shows(const std::string& text) {
    return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  std::string Linechk(const std::string& args) {
    return "MD_MACHINE=" + machine_ + " " + MD_LINECHK + (args.empty() ? "" : " " + args);
  }

  std::string dir_, server_, machine_;
};

TEST_F(TmuxTest, WelcomeStatusAndBackToTheShell) {
  Start(80);
  Type(Linechk("") + "; echo RC=$?");
  ASSERT_TRUE(Shows("WELCOME TO LINECHK!"));
  EXPECT_TRUE(Shows(" IBM PC/XT/AT System bus detected"));
  EXPECT_EQ(Pane().find("SHELL-42"), std::string::npos);  // the alternate screen
  Keys("x");
  ASSERT_TRUE(Shows("LINECHK - SYSTEM AND COM STATUS"));
  // The title alone could be caught with the screen half drawn, so a line further down is waited
  // for before the pane is read.
  ASSERT_TRUE(Shows("NOTE: LINECHK shows"));
  const std::string status = Pane();
  EXPECT_NE(status.find("  ADD │  03f8  │  02f8  │        │        │"), std::string::npos) << status;
  EXPECT_NE(status.find("  IRQ │    4   │    3   │        │        │"), std::string::npos) << status;
  EXPECT_NE(status.find("System CPU : 80386"), std::string::npos);
  const std::string colours = Pane(true);
  EXPECT_NE(colours.find("\x1b[44m"), std::string::npos) << "no blue background";
  Keys("a");  // only Esc ends the status screen
  Keys("Escape");
  ASSERT_TRUE(Shows("RC=0"));
  EXPECT_NE(Pane().find("SHELL-42"), std::string::npos);
}

TEST_F(TmuxTest, MonochromeSetWithB) {
  Start(80);
  Type(Linechk("/b") + "; echo RC=$?");
  ASSERT_TRUE(Shows("WELCOME TO LINECHK!"));
  const std::string mono = Pane(true);
  EXPECT_EQ(mono.find("\x1b[44m"), std::string::npos) << "a colour in the monochrome set";
  // Bars black on grey, the rest grey on black.
  EXPECT_NE(mono.find("\x1b[30m\x1b[47m"), std::string::npos) << mono.substr(0, 200);
  Keys("Escape");
  EXPECT_TRUE(Shows("RC=0"));
}

TEST_F(TmuxTest, SigtermPutsTheTerminalBack) {
  Start(80);
  const std::string pidFile = dir_ + "/pid";
  // The escaped dollars leave $$ to the inner sh; unescaped, the pane's shell would put in its own
  // process id. exec then keeps that id for linechk, and env is needed because exec would take
  // MD_MACHINE=... for a command name.
  Type("sh -c \"echo \\$\\$ > " + pidFile + "; exec env " + Linechk("") + "\"; echo RC=$?");
  ASSERT_TRUE(Shows("WELCOME TO LINECHK!"));
  std::string pid;
  std::ifstream(pidFile) >> pid;
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  // A shell reports death by a signal as 128 plus its number, and SIGTERM is 15. The typed line
  // shows RC=$?, so only the result can match.
  ASSERT_TRUE(Shows("RC=143"));
  EXPECT_NE(Pane().find("SHELL-42"), std::string::npos);
  // The terminal's mode is back: the shell echoes what is typed.
  Type("echo ECHO-$((2*3))");
  EXPECT_TRUE(Shows("ECHO-6"));
}

TEST_F(TmuxTest, NoTerminalOrTooNarrowMeansExitOneAndNothingWritten) {
  // One column less than the 80 the other tests use.
  Start(79);
  Type(Linechk("") + "; echo NARROW=$?");
  ASSERT_TRUE(Shows("NARROW=1"));
  Type(Linechk("") + " > " + dir_ + "/out.txt; echo FILE=$?");
  ASSERT_TRUE(Shows("FILE=1"));
  std::ifstream out(dir_ + "/out.txt", std::ios::binary);
  EXPECT_EQ(out.peek(), std::char_traits<char>::eof());
  // A machine description that cannot be read has an exit code of its own, 2, apart from the 1 for
  // an unusable terminal.
  Type("MD_MACHINE=" + dir_ + "/none.txt " + MD_LINECHK + "; echo BAD=$?");
  EXPECT_TRUE(Shows("BAD=2"));
}

}  // namespace
