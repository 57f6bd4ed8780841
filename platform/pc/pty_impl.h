// A UART's wire to a Linux pseudo-terminal.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/pc/uart_impl.h"

// Internal to the library: hidden, so that calls within it bind directly
// and can be inlined.
#pragma GCC visibility push(hidden)

namespace pc::detail {

// A new pseudo-terminal pair: the master non-blocking, the slave raw and
// open. Throws std::system_error.
struct RawPair {
  int master = -1;
  int slave = -1;
  std::string path;
};
RawPair OpenRawPair();

class PtyWire final : public Wire, public Pty {
 public:
  // Opens a new pair and attaches uart; throws std::system_error.
  explicit PtyWire(UartDevice& uart);
  // Attaches uart to the terminal at path (raw mode is set on it); throws
  // std::system_error when it cannot be opened or is not a terminal.
  PtyWire(UartDevice& uart, const std::string& path);
  ~PtyWire() override;
  PtyWire(const PtyWire&) = delete;
  PtyWire& operator=(const PtyWire&) = delete;

  const std::string& SlavePath() const override { return path_; }
  int MasterFd() const override { return master_; }
  void SetModemLines(BYTE lines) override;
  void SetTurnaround(std::chrono::microseconds t) override { turnaround_ = t; }
  void ReleaseSlave() override;
  void ReleaseSlaveOnInput() override;
  BYTE ModemOutputs() const override { return outputs_; }
  void SetPacedPeer(bool on) override { pacedPeer_ = on; }
  bool Behind() const override { return behind_; }

  bool Send(UartDevice& from, const Frame& frame, std::uint64_t now) override;
  void OutputsChanged(UartDevice& from) override { outputs_ = from.WireOutputs(); }
  bool Pull(UartDevice& to, std::size_t room, BYTE& byte, std::uint64_t now) override;
  void Pump(std::uint64_t now) override;
  void Detach(UartDevice& uart) override;

  // For waiting: the poll events wanted now (0: none), and what came back.
  short PollEvents() const;
  void PollResult(short revents);
  // Input arrived lately in real time (a peer is streaming).
  bool RecentInput() const;
  // Nanoseconds of real time until held output may be written (0: none held).
  std::uint64_t HoldNs() const;

 private:
  UartDevice* uart_;
  int master_ = -1;  // the descriptor read and written: a new pair's master, or the given terminal
  int slave_ = -1;  // a new pair's slave, kept open until ReleaseSlave
  bool releaseOnInput_ = false;  // let go of slave_ at the first input read
  bool pacedPeer_ = false;  // catch up with bursts from a paced line
  double credit_ = 0;        // characters the line carried that the UART has not taken (capped)
  std::uint64_t creditAt_ = 0;  // the time up to which the line's characters are counted
  bool behind_ = false;  // the last character pulled may be taken in half its time
  bool heard_ = false;           // input was read from the terminal
  std::string path_;  // a new pair's slave; empty for a given terminal
  BYTE lines_ = 0xB0;  // CTS, DSR, DCD
  BYTE outputs_ = 0;
  std::vector<BYTE> in_;  // read from the master, not yet taken by the UART
  std::size_t inPos_ = 0;
  std::vector<BYTE> out_;  // sent by the UART, not yet written
  std::uint64_t nextRead_ = 0;
  std::uint64_t nextWrite_ = 0;
  bool readStarved_ = false;  // the last read found nothing
  bool writeBlocked_ = false;  // the last write did not take everything
  bool broken_ = false;
  std::chrono::steady_clock::time_point lastInput_{};
  std::chrono::microseconds turnaround_{0};
};

}  // namespace pc::detail

#pragma GCC visibility pop
