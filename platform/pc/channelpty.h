// A smart board channel's wire to a pseudo-terminal pair. What the channel
// sends is written to the terminal; what a program writes on the slave side
// arrives at the channel. The slave is raw and held open by the wire, so
// the master never reads as hung up between programs.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/kernel/windef.h"

namespace pc {

class ChannelPty {
 public:
  // Characters read ahead from the terminal into the channel's arrivals,
  // and characters held for a terminal that does not read.
  static constexpr std::size_t kReadAhead = 256;
  static constexpr std::size_t kHoldLimit = 4096;

  // A new pair; throws std::system_error when none can be made.
  ChannelPty();
  ~ChannelPty();
  ChannelPty(const ChannelPty&) = delete;
  ChannelPty& operator=(const ChannelPty&) = delete;

  // The path a program opens to reach the channel.
  const std::string& SlavePath() const { return path_; }
  // The board should send no more to the wire for now.
  bool Holding() const { return out_.size() >= kHoldLimit; }
  // One step of the board: takes what the channel sent and writes what the
  // terminal takes, then reads the terminal into arriving while that holds
  // fewer than kReadAhead characters.
  void Exchange(std::vector<BYTE>& sent, std::deque<BYTE>& arriving);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::vector<BYTE> out_;
  bool broken_ = false;
};

}  // namespace pc
