// portxfer: sends or receives files through PORTXF on a simulated COM1
// wired to a pseudo-terminal, so that lrzsz (or a person) can sit at the
// other end.
//
//   portxfer send|recv -p xmodem|xmodem1k|ymodem|ymodemg|zmodem
//            [--pty PATH | --new-pty] [--line BAUD] FILES...|DIR
//
// --new-pty (the default) makes a pair and prints the name of the side the
// peer opens; --pty PATH uses the given terminal, such as one side of a
// pair that socat made, the peer holding the other side.
//
// Without --line the port runs at 115,200 bit/s of simulated time, and
// simulated time runs ahead of real time while data move: a transfer goes
// as fast as the machine can simulate it. --line BAUD makes the terminal a
// line of BAUD bit/s in real time, as a UART on a real line: simulated time
// keeps pace with real time, so the port sends no faster than the line
// carries and what waits to go stays in the driver's transmit queue (which
// a restart empties), not in the terminal's buffer. BAUD is one of the
// port's speeds (110 to 115,200), or a multiple of 115,200, for which the
// port stays at 115,200 and simulated time runs that many times faster
// than real time.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/dosfile.h"
#include "platform/pc/pc.h"
#include "serial/driver/portdrv.h"
#include "serial/transfer/portxf.h"

namespace {

// The files in the folder of path.
std::set<std::string> FilesBeside(const std::string& path) {
  std::set<std::string> names;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) names.insert(it->path().string());
  return names;
}

// Whether a send pattern names at least one file. The transfer still runs
// without one (the peer hears a clean end of batch), but the run fails.
bool MatchesAny(const std::string& pattern) {
  kernel::DosFindData found{};
  if (kernel::DosFindFirst(pattern, kernel::DOS_ATTR_NORMAL, found) != 0) return false;
  kernel::DosFindClose(found);
  return true;
}

// Says why a receive was refused where the library only gives a code, and
// removes the file it was receiving when this run made it and nothing
// reached it: an empty file would only stand in the next receive's way.
void EndFailedReceive(const portxf::TransferContext& c, const std::string& target,
                      const std::set<std::string>& before) {
  if (c.errorCode == portxf::XFER_ERROR_NAME_TOO_LONG) {
    std::fprintf(stderr, "portxfer: %s: the sender's file name does not fit in %zu characters with the folder; refused\n",
                 target.c_str(), portxf::kMaxReceivedPath);
  }
  const std::string received(c.fileName, strnlen(c.fileName, sizeof c.fileName));
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(received, ec);
  if (ec || !std::filesystem::is_regular_file(status) || before.count(received) != 0) return;
  if (std::filesystem::file_size(received, ec) == 0 && !ec) std::filesystem::remove(received, ec);
}

int Usage() {
  std::fprintf(stderr,
               "usage: portxfer send|recv -p xmodem|xmodem1k|ymodem|ymodemg|zmodem [--pty PATH | --new-pty] "
               "[--line BAUD] FILES...|DIR\n");
  return 2;
}

// The machine's clock. Free running (no line rate): while the line moves
// data, simulated time runs ahead of real time in steps, as fast as the
// machine can simulate them; while it waits for the peer (nothing queued
// or arriving, or the peer not reading), it follows real time, so that
// timeouts keep their meaning for a real program at the far end. With a
// line rate, simulated time follows real time (times scale) throughout.
class LineClock {
 public:
  // scale: simulated milliseconds per real one; 0 for free running.
  LineClock(pc::Pty& pty, double scale) : pty_(pty), scale_(scale) {}

  // False when the terminal was hung up (its other side closed): nothing
  // more can cross the line.
  bool Pace() {
    portdrv::PortRecord r{};
    SER_RS232_GETPORT(0, &r);
    pollfd p{pty_.MasterFd(), POLLIN | POLLOUT, 0};
    poll(&p, 1, 0);
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
    if (scale_ > 0) {
      KeepPace();
      return true;
    }
    const bool sending = r.txCount > 0 && (p.revents & POLLOUT);
    if (sending || (p.revents & POLLIN)) {
      clock_.Advance(kStepMs);
    } else {
      p.events = static_cast<short>(POLLIN | (r.txCount > 0 ? POLLOUT : 0));
      const auto before = std::chrono::steady_clock::now();
      poll(&p, 1, kWaitMs);
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
      clock_.Advance(std::max<std::uint64_t>(1, static_cast<std::uint64_t>(waited.count())));
    }
    pc::Poll();
    return true;
  }
  // Simulated milliseconds.
  std::uint64_t Ms() const { return clock_.Milliseconds(); }

 private:
  // Simulated time in step with real time: it may lead by kLeadMs of real
  // time (about 345 characters at 115,200 bit/s: what keeps the line busy
  // while this process waits for the processor), no more. Until real time
  // has moved on far enough for a simulated millisecond there is nothing to
  // do (input is taken only as simulated time moves), so the process
  // sleeps: looking again at once would hold a processor for nothing, and
  // on a busy machine that costs every other process, and this one's
  // answers, their time.
  void KeepPace() {
    const double room = RealScaled() + kLeadMs * scale_ - Simulated();
    if (room < 1) {
      const double realMs = (1 - room) / scale_;
      poll(nullptr, 0, std::clamp(static_cast<int>(realMs) + 1, 1, kWaitMs));
    }
    // Behind, the machine catches up in steps the terminal's wire can
    // carry, several before the engine's next step (a fast line needs
    // more simulated time per real millisecond than one step gives).
    pc::Poll();
    for (int i = 0; i < kCatchUpSteps; ++i) {
      const double behind = RealScaled() + kLeadMs * scale_ - Simulated();
      if (behind < 1) break;
      clock_.Advance(std::min<std::uint64_t>(kStepMs, static_cast<std::uint64_t>(behind)));
      pc::Poll();
    }
  }
  double Simulated() const { return static_cast<double>(clock_.Milliseconds() - startMs_); }
  double RealScaled() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - realStart_).count() * scale_;
  }

  // A step moves about 57 characters at 115200 bit/s, within what the
  // pseudo-terminal wire takes in one step (64).
  static constexpr std::uint64_t kStepMs = 5;
  static constexpr int kWaitMs = 5;
  static constexpr double kLeadMs = 30;
  static constexpr int kCatchUpSteps = 8;
  pc::Pty& pty_;
  double scale_;
  kernel::ManualClock clock_{0, std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch()).count()};
  kernel::ScopedClock installed_{clock_};
  std::uint64_t startMs_ = clock_.Milliseconds();
  std::chrono::steady_clock::time_point realStart_ = std::chrono::steady_clock::now();
};

// The port's speed index for a line of baud bit/s and the simulated
// milliseconds per real one (1, or baud / 115,200 above the port's
// fastest speed); false for a rate the port cannot keep.
bool LineSpeed(unsigned long baud, WORD& index, double& scale) {
  static constexpr unsigned long kSpeeds[] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  for (WORD i = 0; i < std::size(kSpeeds); ++i) {
    if (kSpeeds[i] == baud) {
      index = i;
      scale = 1;
      return true;
    }
  }
  if (baud <= 115200 || baud % 115200 != 0 || baud > 115200ul * 64) return false;
  index = 11;
  scale = static_cast<double>(baud / 115200);
  return true;
}

WORD RunOne(bool sending, WORD protocol, portxf::TransferContext& c, LineClock& clock) {
  WORD r = portxf::XFER_CONTINUE;
  while (r == portxf::XFER_CONTINUE) {
    r = sending ? PORTXFER_SENDFILES(protocol, &c) : PORTXFER_GETFILES(protocol, &c);
    if (r == portxf::XFER_CONTINUE && !clock.Pace()) {
      std::fprintf(stderr, "portxfer: the terminal was hung up\n");
      if (c.fileHandle != portxf::kNoFile) kernel::DosClose(c.fileHandle);
      c.fileHandle = portxf::kNoFile;
      return portxf::XFER_FAILED;
    }
  }
  return r;
}

// Lets what is queued go out, for as long as the peer takes it.
void Drain(LineClock& clock) {
  constexpr std::uint64_t kStalledMs = 10'000;
  portdrv::PortRecord r{};
  WORD queued = 0xFFFF;
  std::uint64_t since = clock.Ms();
  while (SER_RS232_GETPORT(0, &r) == 0 && r.txCount > 0) {
    if (r.txCount < queued) {
      queued = r.txCount;
      since = clock.Ms();
    }
    if (clock.Ms() - since > kStalledMs || !clock.Pace()) return;
  }
  for (int i = 0; i < 64; ++i) {
    if (!clock.Pace()) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (mode != "send" && mode != "recv") return Usage();
  const bool sending = mode == "send";
  const std::map<std::string, WORD> protocols = {{"xmodem", portxf::PROTO_XMODEM},
                                                 {"xmodem1k", portxf::PROTO_XMODEM_1K},
                                                 {"ymodem", portxf::PROTO_YMODEM},
                                                 {"ymodemg", portxf::PROTO_YMODEM_G},
                                                 {"zmodem", portxf::PROTO_ZMODEM}};
  WORD protocol = portxf::PROTO_YMODEM;
  std::string ptyPath;
  WORD speed = 11;   // 115,200 bit/s
  double scale = 0;  // free running
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-p" && i + 1 < argc) {
      const auto it = protocols.find(argv[++i]);
      if (it == protocols.end()) return Usage();
      protocol = it->second;
    } else if (a == "--pty" && i + 1 < argc) {
      ptyPath = argv[++i];
    } else if (a == "--new-pty") {
      ptyPath.clear();
    } else if (a == "--line" && i + 1 < argc) {
      char* end = nullptr;
      const char* v = argv[++i];
      errno = 0;
      const unsigned long baud = std::strtoul(v, &end, 10);
      if (errno != 0 || end == v || *end != '\0' || !LineSpeed(baud, speed, scale)) return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return Usage();

  pc::Machine machine;
  constexpr WORD kCom1 = 0x3F8;
  machine.AddUart(kCom1, 4, pc::UartType::k16550A);
  pc::Pty* attached = nullptr;
  try {
    attached = &machine.AttachPty(kCom1, ptyPath);
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "portxfer: %s\n", e.what());
    return 2;
  }
  pc::Pty& pty = *attached;
  // Once the peer has sent something it has its side open: from then on
  // its going is a hang-up.
  pty.ReleaseSlaveOnInput();
  if (ptyPath.empty()) {  // a new pair: the peer needs its name
    std::printf("%s\n", pty.SlavePath().c_str());
    std::fflush(stdout);
  }
  if (scale > 0) pty.SetPacedPeer(true);
  LineClock clock(pty, scale);
  std::vector<BYTE> memory(0x10000), buffer(0x800);
  portdrv::PortRecord r{};
  SER_RS232_GETPORT(0, &r);
  r.base = kCom1;
  r.line = 4;
  r.speed = speed;
  r.dataBits = 3;
  r.flowMode = 4;
  r.highWater = 1;
  r.bufferSelector = pc::HostSelector(memory.data(), 0x10000);
  r.rxCapacity = 0x4000;
  r.txCapacity = 0x2000;
  r.txTimeoutLow = 36;
  if (const WORD rc = SER_RS232_SETUP(0, &r); rc != 0) {
    std::fprintf(stderr, "portxfer: port set-up failed (%u)\n", rc);
    return 1;
  }
  const WORD bufferSelector = pc::HostSelector(buffer.data(), static_cast<DWORD>(buffer.size()));
  int status = 0;
  // Each named file (send) is one pattern; a receive names one target
  // (XMODEM) or a folder.
  for (const std::string& f : files) {
    portxf::TransferContext c{};
    std::string name = f;
    if (!sending && std::filesystem::is_directory(f)) name = (std::filesystem::path(f) / "x").string();
    if (name.size() >= sizeof c.fileName) {  // a cut name would name another file
      std::fprintf(stderr, "portxfer: %s: path longer than %zu characters\n", f.c_str(), sizeof c.fileName - 1);
      status = 1;
      if (!sending) break;
      continue;
    }
    std::strncpy(c.fileName, name.c_str(), sizeof c.fileName - 1);
    c.port = 0;
    c.state = sending ? portxf::STATE_SEND : portxf::STATE_RECEIVE;
    c.buffer = MAKELONG(0, bufferSelector);
    c.maxSubpacket = 1024;
    c.fileHandle = portxf::kNoFile;
    const std::set<std::string> before = sending ? std::set<std::string>{} : FilesBeside(name);
    if (sending && !MatchesAny(name)) {
      std::fprintf(stderr, "portxfer: %s: no file matches\n", f.c_str());
      status = 1;
    }
    const WORD result = RunOne(sending, protocol, c, clock);
    if (!sending && result != portxf::XFER_DONE) EndFailedReceive(c, f, before);
    std::fprintf(stderr, "portxfer: %s: result %u, error %u, errors %u\n", f.c_str(), result, c.errorCode,
                 c.totalErrors);
    if (result != portxf::XFER_DONE) status = 1;
    if (!sending) break;
  }
  Drain(clock);
  portdrv::WEP(0);
  return status;
}
