// A simulated PC whose COM1 is wired to a pseudo-terminal (for lrzsz at
// the far end) or, with COM2, to a null-modem pair, and helpers that run
// transfers through PORTXF's exports.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/pc/pc.h"
#include "serial/driver/portdrv.h"
#include "serial/transfer/portxf.h"

namespace xftest {

// Real time sped up, so that 115200 bit/s lines and tick timeouts pass
// quickly while a real program at the far end keeps its own pace.
class FastClock final : public kernel::Clock {
 public:
  explicit FastClock(int factor) : factor_(factor), start_(std::chrono::steady_clock::now()) {}
  std::uint64_t Milliseconds() const override;
  std::int64_t WallSeconds() const override { return 0; }

 private:
  int factor_;
  std::chrono::steady_clock::time_point start_;
};

std::vector<BYTE> Pattern(std::size_t n, std::uint32_t seed);
void WriteFile(const std::filesystem::path& p, const std::vector<BYTE>& bytes);
std::vector<BYTE> ReadFile(const std::filesystem::path& p);

// A child program with its stdin and stdout on a terminal, bounded by a
// timeout of its own (seconds of real time).
class Peer {
 public:
  Peer(const std::string& tty, const std::vector<std::string>& argv, const std::filesystem::path& cwd,
       int limitSeconds = 60);
  ~Peer();
  // Waits for the end; the exit status (-1 when killed or not started).
  int Wait();
  void Kill();

 private:
  int pid_ = -1;
  int status_ = -1;
};

class TransferTest : public ::testing::Test {
 protected:
  TransferTest();
  ~TransferTest() override;

  // Opens port on base with large rings in its own part of memory.
  void OpenPort(WORD port, WORD base);
  // A context for a transfer on port, its file name set.
  portxf::TransferContext Context(WORD port, const std::string& name, bool sending);
  // Calls the export until the result is not 4, idling the machine
  // between calls; gives up after limit of real time (result 1).
  WORD Run(WORD protocol, portxf::TransferContext& c, bool sending, int limitSeconds = 60);
  // Waits until what the port queued has left the UART.
  void Drain(WORD port);

  // Eight times real time: 115200 bit/s moves about 90 KB a real second,
  // while our 180-tick wait (about 1.2 s real) still outlasts the second
  // of silence lrzsz's receivers wait for after an EOT before they take it,
  // and our eleven start waits outlast rb's ten seconds between 'C's.
  FastClock clock{8};
  kernel::ScopedClock scopedClock{clock};
  pc::Machine machine;
  std::filesystem::path dir;
  std::vector<BYTE> memory = std::vector<BYTE>(0x10000);
  std::vector<BYTE> buffers = std::vector<BYTE>(0x1000);
  WORD memorySelector = 0;
  WORD bufferSelector = 0;
};

}  // namespace xftest
