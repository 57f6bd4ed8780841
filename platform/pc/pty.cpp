#include "platform/pc/pty_impl.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace pc::detail {

namespace {

// Characters sent by the UART that wait for the pseudo-terminal; when full,
// the transmitter holds its character. They are written in blocks of
// kOutputBlock, or at once when the transmitter has nothing more to send.
constexpr std::size_t kOutputLimit = 64;
constexpr std::size_t kOutputBlock = 32;
// Characters read ahead from the pseudo-terminal (like its own buffer, this
// only holds them: the UART takes each one only when it has room for it).
constexpr std::size_t kReadAhead = 256;
// How far the UART may fall behind a paced line and still catch up, in
// characters (the read-ahead: what can wait here).
constexpr double kPacedCredit = static_cast<double>(kReadAhead);

[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Closes the descriptors (-1: none) and throws with the failure's errno.
[[noreturn]] void FailClosing(const char* what, int fd, int other = -1) {
  const int e = errno;
  if (fd >= 0) close(fd);
  if (other >= 0) close(other);
  errno = e;
  Fail(what);
}

// Bytes pass unchanged: no echo, no translation, no flow control. False
// (errno ENOTTY) for what is not a terminal.
bool MakeRaw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

RawPair OpenRawPair() {
  RawPair p;
  p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.master < 0) Fail("posix_openpt");
  char name[128];
  if (grantpt(p.master) != 0 || unlockpt(p.master) != 0 || ptsname_r(p.master, name, sizeof name) != 0) {
    FailClosing("pseudo-terminal", p.master);
  }
  p.path = name;
  p.slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (p.slave < 0 || !MakeRaw(p.slave)) FailClosing("pseudo-terminal slave", p.master, p.slave);
  if (!SetNonBlocking(p.master)) FailClosing("fcntl", p.master, p.slave);
  return p;
}

PtyWire::PtyWire(UartDevice& uart) : uart_(&uart) {
  RawPair p = OpenRawPair();
  master_ = p.master;
  slave_ = p.slave;
  path_ = std::move(p.path);
}

PtyWire::PtyWire(UartDevice& uart, const std::string& path) : uart_(&uart) {
  master_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0 || !MakeRaw(master_)) FailClosing(path.c_str(), master_);
}

PtyWire::~PtyWire() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PtyWire::ReleaseSlave() {
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

void PtyWire::ReleaseSlaveOnInput() {
  releaseOnInput_ = true;
  if (heard_) ReleaseSlave();
}

void PtyWire::SetModemLines(BYTE lines) {
  lines_ = lines & 0xF0;
  if (uart_) uart_->SetWireInputs(lines_);
}

void PtyWire::Detach(UartDevice& uart) {
  if (uart_ == &uart) uart_ = nullptr;
}

bool PtyWire::Send(UartDevice&, const Frame& frame, std::uint64_t) {
  if (frame.brk) return true;  // a pseudo-terminal carries no break
  if (out_.size() >= kOutputLimit) return false;
  out_.push_back(frame.data);
  return true;
}

void PtyWire::Pump(std::uint64_t now) {
  if (out_.empty() || now < nextWrite_ || broken_) return;
  if (out_.size() < kOutputBlock && uart_ && uart_->Transmitting()) return;
  if (HoldNs() > 0) return;
  const ssize_t n = write(master_, out_.data(), out_.size());
  if (n > 0) out_.erase(out_.begin(), out_.begin() + n);
  writeBlocked_ = !out_.empty();
  if (writeBlocked_) {
    if (n < 0 && errno != EAGAIN && errno != EINTR) broken_ = true;
    nextWrite_ = now + (uart_ ? uart_->CharacterTime() : 0);  // until then, or until writable
  }
}

bool PtyWire::Pull(UartDevice& to, std::size_t room, BYTE& byte, std::uint64_t now) {
  if (room == 0) return false;  // the UART takes a character only with room for it
  if (inPos_ == in_.size()) {
    if (now < nextRead_ || broken_) return false;
    in_.resize(kReadAhead);
    const ssize_t n = read(master_, in_.data(), in_.size());
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) broken_ = true;
      in_.clear();
      inPos_ = 0;
      readStarved_ = true;
      nextRead_ = now + to.CharacterTime();  // until then, or until readable
      return false;
    }
    in_.resize(static_cast<std::size_t>(n));
    inPos_ = 0;
    readStarved_ = false;
    lastInput_ = std::chrono::steady_clock::now();
    heard_ = true;
    if (releaseOnInput_) ReleaseSlave();
  }
  byte = in_[inPos_++];
  behind_ = false;
  if (pacedPeer_) {
    // The line carries one character per character time; each taken uses one.
    const std::uint64_t t = to.CharacterTime();
    if (t > 0 && now > creditAt_) credit_ = std::min(kPacedCredit, credit_ + static_cast<double>(now - creditAt_) / static_cast<double>(t));
    creditAt_ = std::max(creditAt_, now);
    credit_ -= 1;
    behind_ = credit_ >= 1 && inPos_ < in_.size();
  }
  return true;
}

short PtyWire::PollEvents() const {
  if (broken_) return 0;
  // Only what a failed attempt waits for, so that a ready descriptor always
  // means progress.
  short events = 0;
  if (readStarved_ && inPos_ == in_.size() && uart_ && uart_->WantsInput()) events |= POLLIN;
  if (writeBlocked_) events |= POLLOUT;
  return events;
}

void PtyWire::PollResult(short revents) {
  // While a new pair's slave is held open here, a hang-up or error means
  // the pair is unusable (on a given terminal, or once the slave is let go:
  // its other side was closed); it is left alone rather than polled in a
  // loop.
  if (revents & (POLLERR | POLLNVAL | POLLHUP)) broken_ = true;
  if (revents & POLLIN) {
    nextRead_ = 0;
    readStarved_ = false;
  }
  if (revents & POLLOUT) {
    nextWrite_ = 0;
    writeBlocked_ = false;
  }
}

std::uint64_t PtyWire::HoldNs() const {
  if (turnaround_.count() == 0 || out_.empty()) return 0;
  const auto left = lastInput_ + turnaround_ - std::chrono::steady_clock::now();
  return left.count() > 0 ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count()) : 0;
}

bool PtyWire::RecentInput() const {
  return std::chrono::steady_clock::now() - lastInput_ < std::chrono::milliseconds(100);
}

}  // namespace pc::detail
