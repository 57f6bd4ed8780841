// A simulated DIGI-COMXI smart multiport board: a board processor with
// paged shared memory seen through a 64 KB window, eight channels and an
// interrupt line.
//
// I/O port (one): written, bit 0x40 holds the board in reset and 0x80
// (after 0x00) asks the processor to look at its mailbox; read, the high
// four bits show 0x40 while in reset and the low four the memory page the
// window shows.
//
// Memory: the control area below kShared shows on every page; channel
// buffers lie above it, channels 0-3 on page 0 and 4-7 on page 1. After
// release from reset the board writes the readiness words at 0x0FF8
// ("WARM") and its firmware level at 0x0FFC; the firmware starts on the
// mailbox request 0x08 / 0x03 (level 0x35 and above) or when the word at
// 0x0FF0 is replaced by its complement (older levels), and then writes
// "OK" at 0x1000 and lays out its command queue and channel blocks.
//
// Once running, the processor runs a step every kStepNs while it has
// work: it takes commands (kept in a log), moves up to kBytesPerStep bytes
// of each channel between its rings and its wire, and posts channel events
// (0x16; flags 0x85 received data, 0x0A transmit ring emptied) through the
// event mailbox at 0x0440, one at a time. The interrupt line is high while
// an event waits there.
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

class ComxiBoard final : public Device {
 public:
  static constexpr int kChannels = 8;
  static constexpr int kPages = 2;
  static constexpr WORD kShared = 0x2000;
  static constexpr std::uint64_t kStepNs = 500'000;
  static constexpr std::size_t kBytesPerStep = 32;
  static constexpr std::uint64_t kTickNs = 54'925'494;
  // Layout the firmware gives itself.
  static constexpr WORD kQueueStart = 0x0600, kQueueEnd = 0x0700;
  static constexpr WORD kTxSize = 0x0800, kRxSize = 0x1000;
  static constexpr WORD Block(int ch) { return static_cast<WORD>(0x0460 + 0x30 * ch); }
  static constexpr int Page(int ch) { return ch / 4; }
  static constexpr WORD TxBase(int ch) { return static_cast<WORD>(kShared + 0x1800 * (ch % 4)); }
  static constexpr WORD RxBase(int ch) { return static_cast<WORD>(TxBase(ch) + kTxSize); }

  struct Command {
    BYTE code, channel;
    WORD argument;
    bool operator==(const Command&) const = default;
  };

  // Adds the board to machine at port on line irq, with its memory window
  // at windowLinear (a paragraph boundary).
  static ComxiBoard& Add(Machine& machine, WORD port, DWORD windowLinear, int irq);

  BYTE In(WORD port) override;
  void Out(WORD port, BYTE value) override;
  std::uint64_t NextEvent() const override;
  void Run(std::uint64_t now) override;
  bool InterruptLine() const override { return running_ && !deadLine_ && memory_[0x0440] != 0; }

  // ---- Test switches.
  void SetFirmwareLevel(BYTE level) { level_ = level; }  // 0x35 (the default) or older
  void SetReadyDelay(std::uint64_t ns) { readyDelay_ = ns; }  // from release to "WARM"
  void SetNeverReady(bool on) { neverReady_ = on; }
  void SetStalledCommands(bool on) { stalled_ = on; }  // commands are not taken
  void SetFailingPageSwitch(bool on) { badPages_ = on; }
  void SetDeadInterruptLine(bool on) { deadLine_ = on; }
  // ---- Channels' wires.
  void Arrive(int channel, const std::vector<BYTE>& bytes);
  std::vector<BYTE> TakeSent(int channel);
  void SetLoopback(int channel, bool on) { channels_.at(static_cast<std::size_t>(channel)).loopback = on; }
  // Wires the channel to a new pseudo-terminal pair and answers the path a
  // program opens to reach it (throws std::system_error when no pair can
  // be made). From then on its characters go to the terminal, not to
  // TakeSent.
  const std::string& AttachPty(int channel);
  // Line or modem status as the firmware reports it: the byte in the
  // channel block and a channel event.
  void PostStatus(int channel, bool modem, BYTE value);

  bool Running() const { return running_; }
  bool InReset() const { return reset_; }
  int Resets() const { return resets_; }
  int CurrentPage() const { return page_; }
  const std::vector<Command>& Commands() const { return commands_; }
  void ClearCommands() { commands_.clear(); }
  std::vector<BYTE>& Memory() { return memory_; }  // the window as the PC sees it
  WORD Word(WORD offset) const;
  void SetWord(WORD offset, WORD value);

 private:
  ComxiBoard() = default;
  struct Channel {
    std::deque<BYTE> arriving;
    std::vector<BYTE> sent;
    bool loopback = false;
    std::unique_ptr<ChannelPty> pty;
    bool txBusy = false;
  };
  struct Event {
    BYTE channel, flags, value;
  };
  // The board's own view of its memory, whatever page the window shows.
  BYTE& At(int page, WORD offset);
  WORD WordAt(int page, WORD offset);
  void SetWordAt(int page, WORD offset, WORD value);
  void SwitchPage(int page);
  void Attention();
  void StartFirmware();
  void LayOut();
  bool HasWork() const;
  void TakeCommands();
  void MoveChannel(int ch);
  void Note(const Event& e);
  void PostEvents();

  std::vector<BYTE> memory_ = std::vector<BYTE>(0x10000);
  std::array<std::vector<BYTE>, kPages> pages_{std::vector<BYTE>(0x10000), std::vector<BYTE>(0x10000)};
  std::array<Channel, kChannels> channels_{};
  std::deque<Event> events_;
  std::vector<Command> commands_;
  WORD port_ = 0;
  int page_ = 0;
  BYTE level_ = 0x35;
  BYTE lastWrite_ = 0;
  WORD startWord_ = 0x5A3C;
  std::uint64_t readyDelay_ = 20 * kTickNs;
  std::uint64_t readyAt_ = kNever;
  std::uint64_t okAt_ = kNever;
  bool reset_ = true;
  bool ready_ = false;
  bool running_ = false;
  bool neverReady_ = false;
  bool stalled_ = false;
  bool badPages_ = false;
  bool deadLine_ = false;
  int resets_ = 0;
  std::uint64_t last_ = 0;
};

}  // namespace pc
