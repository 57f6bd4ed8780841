// linerelay: joins two pseudo-terminal pairs with a line of a given speed.
// Each direction passes baud/10 bytes a second (start bit, 8 data bits,
// stop bit) through a small FIFO, optionally replacing each byte with a
// different one with a given probability drawn from a given seed.
//
//   linerelay --baud N [--flip P] [--seed S] [--fifo N] [--seconds N]
//             [--trace PATH]
//
// Prints "A <path>" and "B <path>" (the two terminals a pair of programs
// opens), runs until SIGINT or SIGTERM (or --seconds), then prints per
// direction the bytes passed and flipped and the time the line was busy.
// --trace writes one line per event, milliseconds from the start first:
// each flipped byte (its index in the direction), and each ZMODEM header
// and subpacket end that passes as it was sent (before any flip), so that
// two programs' recovery from the same flips can be set side by side.
//
// The relay takes bytes from a side only while its FIFO has room, so what
// a program writes ahead of the line waits in the kernel's terminal buffer
// (about 18 KB on Linux), as in a large transmit buffer. The relay cannot
// make that buffer smaller; it is part of the line a program sees.
// When the relay itself runs late (a busy machine) while a program's bytes
// wait, it passes them at once until the line is back on its schedule, so
// that the line keeps its rate; time with nothing to send is not made up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  double baud = 115200;
  double flip = 0;
  std::uint64_t seed = 1;
  std::size_t fifo = 16;
  double seconds = 0;  // 0: until a signal
  std::string trace;   // empty: none
};

// Follows the ZMODEM frames in one direction's bytes for the trace. It
// only reads: a header is "*", ZDLE, then 'A' or 'C' (binary, ZDLE
// escapes) or 'B' (hex digits), type and four bytes; in data, ZDLE and
// 'h'..'k' end a subpacket, whose CRC (2 bytes, 4 after a 'C' header)
// follows. A ZDLE before 'A', 'B' or 'C' never occurs in escaped data, so
// a header is found wherever it starts.
class FrameWatch {
 public:
  FrameWatch(std::FILE* out, const char* name) : out_(out), name_(name) {}

  void Byte(unsigned char b, double ms) {
    if (!out_) return;
    if (zdle_) {
      zdle_ = false;
      if (b == 'A' || b == 'B' || b == 'C') {
        if (pad_) StartHeader(b);
        pad_ = false;
        return;
      }
      pad_ = false;
      if (mode_ == Mode::kData && b >= 'h' && b <= 'k') {
        std::fprintf(out_, "%.1f %s end %c %u\n", ms, name_, b, dataLength_);
        dataLength_ = 0;
        crcLeft_ = crc32_ ? 4 : 2;
        more_ = b == 'i' || b == 'j';
        mode_ = Mode::kCrc;
        return;
      }
      Decoded(static_cast<unsigned char>(b ^ 0x40), ms);
      return;
    }
    if (b == 0x18) {
      zdle_ = true;
      return;
    }
    pad_ = b == '*';
    if (mode_ == Mode::kHex) {
      HexDigit(b, ms);
    } else {
      Decoded(b, ms);
    }
  }

 private:
  enum class Mode { kHunt, kBinary, kHex, kData, kCrc };
  static constexpr const char* kTypes[] = {"ZRQINIT", "ZRINIT", "ZSINIT", "ZACK", "ZFILE", "ZSKIP", "ZNAK",
                                           "ZABORT", "ZFIN", "ZRPOS", "ZDATA", "ZEOF", "ZFERR", "ZCRC",
                                           "ZCHALLENGE", "ZCOMPL", "ZCAN", "ZFREECNT", "ZCOMMAND", "ZSTDERR"};

  void StartHeader(unsigned char kind) {
    mode_ = kind == 'B' ? Mode::kHex : Mode::kBinary;
    crc32_ = kind == 'C';
    got_ = 0;
    nibble_ = -1;
  }
  void HexDigit(unsigned char b, double ms) {
    int v = -1;
    if (b >= '0' && b <= '9') v = b - '0';
    if (b >= 'a' && b <= 'f') v = b - 'a' + 10;
    if (v < 0) {
      mode_ = Mode::kHunt;
      return;
    }
    if (nibble_ < 0) {
      nibble_ = v;
      return;
    }
    HeaderByte(static_cast<unsigned char>(nibble_ << 4 | v), ms);
    nibble_ = -1;
  }
  void Decoded(unsigned char b, double ms) {
    switch (mode_) {
      case Mode::kBinary: HeaderByte(b, ms); break;
      case Mode::kData: ++dataLength_; break;
      case Mode::kCrc:
        if (--crcLeft_ == 0) mode_ = more_ ? Mode::kData : Mode::kHunt;
        break;
      default: break;
    }
  }
  void HeaderByte(unsigned char b, double ms) {
    header_[got_++] = b;
    if (got_ < 5) return;
    const unsigned type = header_[0];
    const unsigned long pos = header_[1] | header_[2] << 8 | header_[3] << 16 | static_cast<unsigned long>(header_[4]) << 24;
    std::fprintf(out_, "%.1f %s %s %lu\n", ms, name_, type < std::size(kTypes) ? kTypes[type] : "?", pos);
    // A binary header's CRC follows; ZFILE and ZDATA have data after it.
    more_ = type == 4 || type == 10;
    mode_ = mode_ == Mode::kBinary ? Mode::kCrc : Mode::kHunt;
    crcLeft_ = crc32_ ? 4 : 2;
    dataLength_ = 0;
  }

  std::FILE* out_;
  const char* name_;
  Mode mode_ = Mode::kHunt;
  bool zdle_ = false;
  bool pad_ = false;
  bool crc32_ = false;
  bool more_ = false;
  int nibble_ = -1;
  unsigned got_ = 0;
  unsigned crcLeft_ = 0;
  unsigned dataLength_ = 0;
  unsigned char header_[5] = {};
};

// One pseudo-terminal pair: the relay holds the master and keeps the slave
// open (raw) so that the master never reads as hung up between programs.
class Side {
 public:
  bool Open() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return false;
    path_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return false;
    termios t{};
    if (tcgetattr(slave_, &t) != 0) return false;
    cfmakeraw(&t);
    return tcsetattr(slave_, TCSANOW, &t) == 0;
  }
  ~Side() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  int master() const { return master_; }
  const std::string& path() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// One direction of the line.
class Direction {
 public:
  Direction(const Options& o, std::uint64_t seed, std::FILE* trace, const char* name, Clock::time_point start)
      : o_(o), rng_(seed), trace_(trace), name_(name), start_(start), watch_(trace, name) {}

  std::size_t Room() const { return o_.fifo - fifo_.size(); }
  bool Empty() const { return fifo_.empty(); }

  // Takes what the source has, up to the FIFO's room. false on a read error.
  bool Take(int fd, Clock::time_point now) {
    unsigned char buf[4096];
    const std::size_t want = std::min(Room(), sizeof buf);
    if (want == 0) return true;
    const ssize_t n = read(fd, buf, want);
    if (n < 0) {
      if (errno == EAGAIN || errno == EIO) Dry();
      return errno == EAGAIN || errno == EINTR || errno == EIO;  // EIO: no program on the slave
    }
    if (n == 0) return true;
    // Idle time is not made up for: a line that had nothing to send starts
    // again now. But when the relay itself was late (the machine was
    // busy) and the program had bytes waiting all along, the line was not
    // idle: they go at once, until the line is back on its schedule.
    if (fifo_.empty() && dry_ && now > next_) next_ = now;
    dry_ = false;
    for (ssize_t i = 0; i < n; ++i) fifo_.push_back(buf[i]);
    return true;
  }
  // The source was seen with nothing to read.
  void Dry() { dry_ = true; }

  // Writes the bytes whose time has come. false on a write error.
  bool Give(int fd, Clock::time_point now) {
    while (!fifo_.empty() && next_ <= now) {
      unsigned char b = fifo_.front();
      const double ms = std::chrono::duration<double, std::milli>(next_ - start_).count();
      watch_.Byte(b, ms);
      if (o_.flip > 0 && chance_(rng_) < o_.flip) {
        b = static_cast<unsigned char>(b ^ (1 + value_(rng_) % 255));
        ++flipped_;
        if (trace_) std::fprintf(trace_, "%.1f %s flip %llu\n", ms, name_, static_cast<unsigned long long>(passed_));
      }
      const ssize_t n = write(fd, &b, 1);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;  // the far side is full: the line stalls
      if (n < 0 && errno != EIO) return false;
      fifo_.pop_front();
      ++passed_;
      next_ += ByteTime();
    }
    return true;
  }

  // When the next byte is due (only meaningful while not empty).
  Clock::time_point Due() const { return next_; }

  void Report(const char* name) const {
    const double busy = static_cast<double>(passed_) * 10.0 / o_.baud;
    std::printf("%s: %llu bytes passed, %llu flipped, busy %.3f s\n", name, static_cast<unsigned long long>(passed_),
                static_cast<unsigned long long>(flipped_), busy);
  }

 private:
  Clock::duration ByteTime() const {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / o_.baud));
  }

  const Options& o_;
  std::deque<unsigned char> fifo_;
  Clock::time_point next_{};
  std::mt19937_64 rng_;
  std::uniform_real_distribution<double> chance_{0.0, 1.0};
  std::uniform_int_distribution<unsigned> value_{0, 254};
  std::uint64_t passed_ = 0;
  std::uint64_t flipped_ = 0;
  bool dry_ = true;  // the source had nothing since the FIFO last took bytes
  std::FILE* trace_;
  const char* name_;
  Clock::time_point start_;
  FrameWatch watch_;
};

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    char* end = nullptr;
    const char* v = argv[++i];
    errno = 0;
    if (a == "--baud") {
      o.baud = std::strtod(v, &end);
    } else if (a == "--flip") {
      o.flip = std::strtod(v, &end);
    } else if (a == "--seed") {
      o.seed = std::strtoull(v, &end, 10);
    } else if (a == "--fifo") {
      o.fifo = std::strtoul(v, &end, 10);
    } else if (a == "--seconds") {
      o.seconds = std::strtod(v, &end);
    } else if (a == "--trace") {
      o.trace = v;
      if (o.trace.empty()) return std::nullopt;
      continue;
    } else {
      return std::nullopt;
    }
    if (errno != 0 || end == v || *end != '\0') return std::nullopt;
  }
  if (!(o.baud >= 50 && o.baud <= 10'000'000) || !(o.flip >= 0 && o.flip <= 1) || o.fifo == 0 || o.fifo > 4096 ||
      !(o.seconds >= 0)) {
    return std::nullopt;
  }
  return o;
}

int Usage() {
  std::fprintf(stderr, "usage: linerelay --baud N [--flip P] [--seed S] [--fifo N] [--seconds N] [--trace PATH]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> parsed = Parse(argc, argv);
  if (!parsed) return Usage();
  const Options o = *parsed;
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &mask, nullptr) != 0) return 1;
  const int sfd = signalfd(-1, &mask, SFD_CLOEXEC);
  if (sfd < 0) return 1;
  Side a, b;
  if (!a.Open() || !b.Open()) {
    std::fprintf(stderr, "linerelay: cannot make the pseudo-terminals: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("A %s\nB %s\n", a.path().c_str(), b.path().c_str());
  std::fflush(stdout);
  std::FILE* trace = nullptr;
  if (!o.trace.empty() && !(trace = std::fopen(o.trace.c_str(), "w"))) {
    std::fprintf(stderr, "linerelay: %s: %s\n", o.trace.c_str(), std::strerror(errno));
    return 1;
  }
  const Clock::time_point start = Clock::now();
  Direction ab(o, o.seed, trace, "A>B", start), ba(o, o.seed ^ 0x9E3779B97F4A7C15ull, trace, "B>A", start);
  int status = 0;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (o.seconds > 0 && now - start >= std::chrono::duration<double>(o.seconds)) break;
    if (!ab.Give(b.master(), now) || !ba.Give(a.master(), now)) {
      status = 1;
      break;
    }
    pollfd fds[3] = {{sfd, POLLIN, 0},
                     {a.master(), static_cast<short>(ab.Room() ? POLLIN : 0), 0},
                     {b.master(), static_cast<short>(ba.Room() ? POLLIN : 0), 0}};
    Clock::duration wait = std::chrono::milliseconds(200);
    if (!ab.Empty()) wait = std::min(wait, ab.Due() - now);
    if (!ba.Empty()) wait = std::min(wait, ba.Due() - now);
    if (wait < Clock::duration::zero()) wait = Clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    const int r = ppoll(fds, 3, &ts, nullptr);
    if (r < 0 && errno != EINTR) {
      status = 1;
      break;
    }
    if (fds[0].revents & POLLIN) break;
    if (r >= 0 && fds[1].events && !(fds[1].revents & POLLIN)) ab.Dry();
    if (r >= 0 && fds[2].events && !(fds[2].revents & POLLIN)) ba.Dry();
    const Clock::time_point got = Clock::now();
    if (((fds[1].revents & POLLIN) && !ab.Take(a.master(), got)) ||
        ((fds[2].revents & POLLIN) && !ba.Take(b.master(), got))) {
      status = 1;
      break;
    }
  }
  ab.Report("A->B");
  ba.Report("B->A");
  std::fflush(stdout);
  if (trace && std::fclose(trace) != 0) status = 1;
  close(sfd);
  return status;
}
