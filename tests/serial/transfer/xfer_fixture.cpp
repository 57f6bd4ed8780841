/*
 * Runs the serial transfers of the tests from set-up to clean-up. OpenPort gives a port its rings
 * in one shared memory block, Context fills the record that the transfer exports work on, and Run
 * calls an export until it ends, then drains the port. Peer runs the program at the far end, as a
 * child process on a terminal.
 */
#include "tests/serial/transfer/xfer_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace xftest {

std::uint64_t FastClock::Milliseconds() const {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
  // Multiplying before the division keeps fractions of a millisecond: at factor 8, 1,500,000 ns
  // give 12 ms, not 8.
  return static_cast<std::uint64_t>(ns) * static_cast<std::uint64_t>(factor_) / 1'000'000;
}

std::vector<BYTE> Pattern(std::size_t n, std::uint32_t seed) {
  std::vector<BYTE> v(n);
  for (BYTE& b : v) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short cycles.
    b = static_cast<BYTE>(seed >> 24);
  }
  return v;
}

void WriteFile(const std::filesystem::path& p, const std::vector<BYTE>& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty.
std::vector<BYTE> ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
}

Peer::Peer(const std::string& tty, const std::vector<std::string>& argv, const std::filesystem::path& cwd,
           int limitSeconds) {
  std::string limit = std::to_string(limitSeconds);
  pid_ = fork();
  if (pid_ > 0) setpgid(pid_, pid_);  // whichever of the two runs first
  if (pid_ == 0) {
    setpgid(0, 0);  // its own group, so that Kill reaches the program under timeout
    const int fd = open(tty.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(fd, 0);
    dup2(fd, 1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    std::vector<char*> args;
    static char timeoutProgram[] = "timeout";
    args.push_back(timeoutProgram);
    args.push_back(limit.data());
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp("timeout", args.data());
    // Reached only when execvp fails; _exit skips the exit handlers and buffered output copied
    // from the parent.
    _exit(127);
  }
}

Peer::~Peer() {
  if (pid_ > 0) {
    // Killing first keeps the wait from lasting until the child's own time limit.
    Kill();
    Wait();
  }
}

int Peer::Wait() {
  if (pid_ > 0) {
    int st = 0;
    if (waitpid(pid_, &st, 0) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // Later calls return the kept status, and Kill can no longer signal a process number that may
    // have been reused.
    pid_ = -1;
  }
  return status_;
}

void Peer::Kill() {
  if (pid_ > 0) kill(-pid_, SIGKILL);
}

TransferTest::TransferTest() {
  char tmpl[] = "/tmp/portxf_test_XXXXXX";
  dir = mkdtemp(tmpl);
  memorySelector = pc::HostSelector(memory.data(), static_cast<DWORD>(memory.size()));
  bufferSelector = pc::HostSelector(buffers.data(), static_cast<DWORD>(buffers.size()));
}

TransferTest::~TransferTest() {
  // Runs while the machine, the clock and the ring memory still exist, since members are destroyed
  // after this body.
  portdrv::WEP(0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void TransferTest::OpenPort(WORD port, WORD base) {
  portdrv::PortRecord r{};
  ASSERT_EQ(SER_RS232_GETPORT(port, &r), 0);
  r.base = base;
  r.line = base == 0x3F8 ? 4 : 3;
  r.speed = 11;
  r.dataBits = 3;
  r.flowMode = 4;
  r.lowWater = 0;
  r.highWater = 1;
  r.bufferSelector = memorySelector;
  // Port 1 starts at 0x7000; its rings total 0x6000 bytes and so end by 0xD000, inside the 64 KB
  // block. A third port would not fit.
  r.rxOffset = static_cast<WORD>(port * 0x7000);
  r.rxCapacity = 0x4000;
  r.txCapacity = 0x2000;
  r.txTimeoutLow = 36;  // a control character waits up to 2 s for room
  ASSERT_EQ(SER_RS232_SETUP(port, &r), 0);
}

portxf::TransferContext TransferTest::Context(WORD port, const std::string& name, bool sending) {
  portxf::TransferContext c{};
  std::strncpy(c.fileName, name.c_str(), sizeof c.fileName - 1);
  c.port = port;
  c.state = sending ? portxf::STATE_SEND : portxf::STATE_RECEIVE;
  // Selector in the high word, offset in the low: ports 0 and 1 each get 0x800 of the 0x1000
  // bytes.
  c.buffer = MAKELONG(static_cast<WORD>(port * 0x800), bufferSelector);
  c.maxSubpacket = 1024;
  c.fileHandle = portxf::kNoFile;
  return c;
}

WORD TransferTest::Run(WORD protocol, portxf::TransferContext& c, bool sending, int limitSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  WORD r = portxf::XFER_CONTINUE;
  while (r == portxf::XFER_CONTINUE && std::chrono::steady_clock::now() < deadline) {
    r = sending ? PORTXFER_SENDFILES(protocol, &c) : PORTXFER_GETFILES(protocol, &c);
    if (r == portxf::XFER_CONTINUE) pc::Idle();
  }
  if (r == portxf::XFER_CONTINUE) r = portxf::XFER_FAILED;
  Drain(c.port);
  return r;
}

void TransferTest::Drain(WORD port) {
  // Bounded in real time, as the queue may never empty.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  portdrv::PortRecord r{};
  while (SER_RS232_GETPORT(port, &r) == 0 && r.txCount > 0 && std::chrono::steady_clock::now() < deadline) pc::Idle();
  // The UART's own FIFO and shift register.
  for (int i = 0; i < 64; ++i) pc::Idle();
}

}  // namespace xftest
