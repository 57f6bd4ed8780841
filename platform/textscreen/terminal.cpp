#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/textscreen/textscreen.h"

namespace textscreen {

struct Terminal::Saved {
  termios mode{};
  sigset_t mask{};
};

namespace {

constexpr int kEscapeWaitMs = 50;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Usable(int in, int out) {
  if (!isatty(in) || !isatty(out)) return false;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;
  winsize ws{};
  if (ioctl(out, TIOCGWINSZ, &ws) != 0) return false;
  return ws.ws_col >= kColumns && ws.ws_row >= kRows;
}

// Reads one byte within ms (-1: no limit); -1 none, -2 a signal came.
int ReadByte(int in, int sigFd, int ms) {
  pollfd fds[2] = {{in, POLLIN, 0}, {sigFd, POLLIN, 0}};
  for (;;) {
    const int n = poll(fds, sigFd >= 0 ? 2 : 1, ms);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    if (sigFd >= 0 && (fds[1].revents & POLLIN)) return -2;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      unsigned char b;
      const ssize_t r = read(in, &b, 1);
      if (r == 1) return b;
      if (r < 0 && errno == EINTR) continue;
      return -2;  // end of input: as a hang-up
    }
  }
}

}  // namespace

std::unique_ptr<Terminal> Terminal::Start(int in, int out, std::string* why) {
  if (!Usable(in, out)) return nullptr;
  std::unique_ptr<Terminal> t(new Terminal());
  t->in_ = in;
  t->out_ = out;
  t->saved_ = std::make_unique<Saved>();
  if (tcgetattr(in, &t->saved_->mode) != 0) return nullptr;
  t->kind_ = std::getenv("NO_COLOR") ? DisplayKind::kMonochrome : DisplayKind::kColour;
  // The signals that would end the program arrive as keys, so that every
  // way out restores. The keyboard raises none of them in raw mode; these
  // come from other programs (kill, a closing session, a supervisor).
  sigset_t ends;
  sigemptyset(&ends);
  for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&ends, sig);
  if (pthread_sigmask(SIG_BLOCK, &ends, &t->saved_->mask) != 0) return nullptr;
  // Non-blocking: an input that ends without a signal must not wait on it.
  t->sigFd_ = signalfd(-1, &ends, SFD_CLOEXEC | SFD_NONBLOCK);
  if (t->sigFd_ < 0) {
    // With the signals blocked and nothing to read them, kill and Ctrl+C
    // from another program would do nothing: refused instead.
    const int error = errno;
    (void)pthread_sigmask(SIG_SETMASK, &t->saved_->mask, nullptr);
    if (why) *why = std::string("cannot watch for signals: ") + std::strerror(error);
    return nullptr;
  }
  termios raw = t->saved_->mode;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in, TCSAFLUSH, &raw) != 0) {
    (void)pthread_sigmask(SIG_SETMASK, &t->saved_->mask, nullptr);
    (void)close(t->sigFd_);
    return nullptr;
  }
  t->started_ = true;
  if (!WriteAll(out, "\x1b[?1049h\x1b[?25l\x1b[2J")) {
    t->Stop();
    return nullptr;
  }
  return t;
}

Terminal::~Terminal() { Stop(); }

void Terminal::Stop() {
  if (!started_) return;
  started_ = false;
  (void)WriteAll(out_, "\x1b[0m\x1b[?25h\x1b[?1049l");
  (void)tcsetattr(in_, TCSAFLUSH, &saved_->mode);
  if (sigFd_ >= 0) (void)close(sigFd_);
  sigFd_ = -1;
  (void)pthread_sigmask(SIG_SETMASK, &saved_->mask, nullptr);
}

bool Terminal::Show(const Screen& screen) { return started_ && WriteAll(out_, screen.Render(kind_)); }

Key Terminal::ReadKey() {
  if (!started_) return {KeyKind::kEnd};
  const int b = ReadByte(in_, sigFd_, -1);
  if (b == -2 || b == -1) {
    signalfd_siginfo info{};
    if (sigFd_ >= 0 && read(sigFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      signal_ = static_cast<int>(info.ssi_signo);
    } else {
      signal_ = SIGHUP;
    }
    return {KeyKind::kEnd};
  }
  if (b != 0x1B) return {KeyKind::kOther, static_cast<BYTE>(b)};
  int next = ReadByte(in_, sigFd_, kEscapeWaitMs);
  if (next < 0) return {KeyKind::kEscape, 0x1B};
  // An escape sequence: take it whole (CSI or SS3 up to its final byte).
  if (next == '[' || next == 'O') {
    for (int i = 0; i < 16; ++i) {
      next = ReadByte(in_, sigFd_, kEscapeWaitMs);
      if (next < 0 || (next >= 0x40 && next <= 0x7E)) break;
    }
  }
  return {KeyKind::kOther, 0x1B};
}

}  // namespace textscreen
