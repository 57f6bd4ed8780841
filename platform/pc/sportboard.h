// A simulated ARNET-SPORT smart multiport board: a board processor with
// 64 KB of shared memory, eight channels and an interrupt line.
//
// I/O ports (base ..base + 7): base reads nonzero once the board runs;
// base + 2 and base + 3 are the identification bytes; base + 4 written
// 0x02 holds the board in reset and 0x00 releases it, read it acknowledges
// the interrupt.
//
// Board memory: queue descriptors of four words (base offset, size, read
// index, write index) for the event queue at 0x00, the command queue at
// 0x08, and per channel the receive ring at 0x10 + 16 x channel and the
// transmit ring at 0x18 + 16 x channel. Events and commands are four bytes
// (code, channel, value, extra). The board lays the queues out when it is
// released from reset.
//
// The processor runs a step every kStepNs while it has work: it takes the
// commands (and logs them), moves up to kBytesPerStep bytes of each
// channel between its rings and its wire, and posts a data event (0x0C,
// value 0x20 received, 0x10 transmit ring emptied). A posted event raises
// the interrupt line until the acknowledge read.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/channelpty.h"
#include "platform/pc/pc.h"

namespace pc {

class SportBoard final : public Device {
 public:
  static constexpr int kChannels = 8;
  static constexpr std::uint64_t kStepNs = 500'000;
  static constexpr std::size_t kBytesPerStep = 32;
  // Memory layout the board gives itself at release.
  static constexpr WORD kEventBase = 0x0100, kEventSize = 0x0100;
  static constexpr WORD kCommandBase = 0x0200, kCommandSize = 0x0100;
  static constexpr WORD kRingSize = 0x0800;
  static constexpr WORD RxRingBase(int ch) { return static_cast<WORD>(0x1000 + 0x1000 * ch); }
  static constexpr WORD TxRingBase(int ch) { return static_cast<WORD>(0x1800 + 0x1000 * ch); }

  struct Command {
    BYTE code, channel, value, extra;
    bool operator==(const Command&) const = default;
  };

  // Adds the board to machine at ports base..base+7 on line irq, with its
  // memory window at windowLinear (a paragraph boundary).
  static SportBoard& Add(Machine& machine, WORD base, DWORD windowLinear, int irq);

  BYTE In(WORD port) override;
  void Out(WORD port, BYTE value) override;
  std::uint64_t NextEvent() const override;
  void Run(std::uint64_t now) override;
  bool InterruptLine() const override { return raised_ && !deadLine_; }

  // ---- Test switches.
  void SetSecondId(BYTE id) { secondId_ = id; }  // 0x50 (the default), 0x31 or 0x32
  void SetNeverReady(bool on) { neverReady_ = on; }
  void SetStalledCommands(bool on) { stalled_ = on; }  // commands are not taken
  void SetDeadInterruptLine(bool on) { deadLine_ = on; }
  // ---- Channels' wires: bytes that arrive from the line, bytes sent on it,
  // or a loopback plug.
  void Arrive(int channel, const std::vector<BYTE>& bytes);
  std::vector<BYTE> TakeSent(int channel);
  void SetLoopback(int channel, bool on) { channels_.at(static_cast<std::size_t>(channel)).loopback = on; }
  // Wires the channel to a new pseudo-terminal pair and answers the path a
  // program opens to reach it (throws std::system_error when no pair can
  // be made). From then on its characters go to the terminal, not to
  // TakeSent.
  const std::string& AttachPty(int channel);
  // Places an event in the event queue and raises the line; false when
  // the queue has no room.
  bool PostEvent(BYTE code, BYTE channel, BYTE value, BYTE extra = 0);

  bool Running() const { return running_; }
  bool InReset() const { return reset_; }
  int Resets() const { return resets_; }
  int Acknowledges() const { return acks_; }
  const std::vector<Command>& Commands() const { return commands_; }
  void ClearCommands() { commands_.clear(); }
  std::vector<BYTE>& Memory() { return memory_; }
  WORD Word(WORD offset) const;
  void SetWord(WORD offset, WORD value);

 private:
  SportBoard() = default;
  struct Channel {
    std::deque<BYTE> arriving;
    std::vector<BYTE> sent;
    bool loopback = false;
    std::unique_ptr<ChannelPty> pty;
    bool txBusy = false;  // the ring held data at the last step
  };
  struct Queue {
    WORD base, size, read, write;
  };
  Queue Descriptor(WORD at) const;
  void LayOut();
  bool HasWork() const;
  void TakeCommands();
  void MoveChannel(int ch);

  std::vector<BYTE> memory_ = std::vector<BYTE>(0x10000);
  std::array<Channel, kChannels> channels_{};
  std::vector<Command> commands_;
  WORD base_ = 0;
  BYTE secondId_ = 0x50;
  bool reset_ = true;
  bool releasing_ = false;  // released, becomes running at the next step
  bool running_ = false;
  bool raised_ = false;
  bool rearm_ = false;  // events still queued at the acknowledge
  bool neverReady_ = false;
  bool stalled_ = false;
  bool deadLine_ = false;
  int resets_ = 0;
  int acks_ = 0;
  std::uint64_t last_ = 0;
};

}  // namespace pc
