// The channel library's inner state and operations, shared by its source
// files (and by tests that need to look inside).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "notebook/link/cnf.h"
#include "notebook/link/semaphor.h"
#include "platform/kernel/windef.h"

namespace cnf {

// Link packet: a 6-byte header {kind, subsystem, fragment flag, priority,
// payload length (16-bit little-endian)} and at most 506 payload bytes.
inline constexpr DWORD kHeaderSize = 6;
inline constexpr DWORD kMaxPacket = 512;
inline constexpr DWORD kMaxPayload = kMaxPacket - kHeaderSize;
inline constexpr BYTE kKindWhole = 'C';  // a whole message or one fragment
inline constexpr BYTE kKindBatch = 'P';  // entries {length, bytes, pad}, then a zero length
inline constexpr BYTE kLastFragment = 1;
inline constexpr BYTE kMoreFragments = 0xFF;
// The largest message (rounded up to even) that may join a batch.
inline constexpr DWORD kBatchLimit = 502;
inline constexpr DWORD kBatchAgeMs = 60;
inline constexpr DWORD kIndicatorMs = 400;
// Blocks above this size are movable global blocks; smaller ones the heap's.
inline constexpr DWORD kHeapLimit = 0xF800;
// Largest message a peer may have reassembled here (bytes): a sender that
// never ends a message must not make this side allocate without bound.
inline constexpr DWORD kMaxMessage = CNF_MAX_MESSAGE;
// What one sender may keep in unfinished messages over all subsystems and
// priorities (payload bytes): two messages of the largest size.
inline constexpr std::uint64_t kMaxPendingPerSender = 2 * std::uint64_t{kMaxMessage};
inline constexpr DWORD kExitWaitMs = 12000;

// A wait of up to ms on the tick count from start, pumped by its caller:
// Going() until the time is up. Passes are counted only while the clock
// stands still (a test's manual clock), so such a wait still ends after
// stalledLimit of them, while a running clock gives the whole time however
// quickly the passes come. On the system's clock every pass but the first
// starts by waiting for the transport to have something to do (at most a
// few milliseconds), so a wait of seconds does not hold a processor.
class TickWait {
 public:
  TickWait(DWORD start, DWORD ms, int stalledLimit);
  bool Going();

 private:
  static constexpr int kRealPassWaitMs = 5;
  DWORD start_, ms_, last_;
  int stalledLimit_;
  int stalled_ = 0;
  bool passed_ = false;
};

// A block of message memory: heap-sized blocks and larger movable blocks,
// both drawn from global memory (the program heap of the original lived in
// it too), so a memory limit reaches both.
class Block {
 public:
  Block() = default;
  // Empty on failure (also for sizes that do not fit 32 bits).
  static Block Allocate(std::uint64_t size);
  Block(Block&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Block& operator=(Block&& other) noexcept;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { reset(); }

  BYTE* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset();

 private:
  explicit Block(BYTE* p) : p_(p) {}
  BYTE* p_ = nullptr;
};

// A send buffer of the library: a transport buffer (kind 1) or a memory
// buffer (kind 2); the 6 bytes in front of data hold the packet header.
struct _send_arena {
  WORD kind = 0;
  DWORD length = 0;       // payload length
  DWORD destination = 0;  // set when queued or sent
  BYTE* data = nullptr;
  LPBYTE transport = nullptr;  // kind 1: the transport's buffer
  Block memory;                // kind 2
  bool queued = false;         // waiting in a send queue
  BYTE* packet() const { return data - kHeaderSize; }
};
inline constexpr WORD kTransportBuffer = 1;
inline constexpr WORD kMemoryBuffer = 2;

// A complete message (in the library's list until freed) or a fragment
// waiting for the rest of its message.
struct ReceiveBuffer {
  CnfReceiveRecord record;
  Block block;
};
using ReceiveList = std::list<std::unique_ptr<ReceiveBuffer>>;

// The fragments one sender has waiting on one priority, in order of arrival.
// A message that could not be kept is discarding: its remaining fragments,
// up to and including its last, are dropped as they come.
struct Partial {
  std::vector<std::unique_ptr<ReceiveBuffer>> pieces;
  std::uint64_t total = 0;
  bool discarding = false;
};
using PartialMap = std::map<DWORD, Partial>;  // by sender

// An event held back while the library was busy.
struct HeldEvent {
  WORD event = 0;
  WORD word = 0;
  CNFVALUE value = 0;
  CNFCALLBACK callback = nullptr;
  std::uint64_t serial = 0;  // order of posting; never reused
};

struct Subsystem {
  std::array<PartialMap, CNF_PRIORITIES> receive;  // fragments per priority
  WORD id = 0;
  BYTE channel = 0;
  CNFCALLBACK callback = nullptr;
  std::uint64_t searchPosition = 0;  // serial of CnfMessageSearch's last hit
};

// The open small-message batch.
struct Batch {
  DWORD destination = 0;
  WORD id = 0;
  WORD priority = 0;
  DWORD start = 0;  // tick count when opened
  WORD total = 0;   // payload bytes with the terminator; 0 = no batch
  std::array<BYTE, kMaxPayload> buffer{};
};

// Send or receive activity as shown to the user.
struct Indicator {
  WORD state = 0;
  DWORD deadline = 0;
  WORD pending = 0;
};

struct State {
  std::array<std::unique_ptr<Subsystem>, CNF_SUBSYSTEMS> subsystems;
  BYTE channel = 0;
  bool initialized = false;
  HINSTANCE instance = nullptr;
  WORD confHandle = 0;
  bool waitingForClose = false;

  std::array<std::deque<_send_arena*>, CNF_PRIORITIES> sendq;
  std::vector<std::unique_ptr<_send_arena>> sendbuffers;
  ReceiveList rcvbuffers;
  std::list<HeldEvent> message_queue;
  std::uint64_t nextSerial = 1;
  WORD critical_semaphore = 0;
  Semaphore process_msg;
  WORD gate_open = 0;
  bool heartbeatRunning = false;

  Batch batch;
  Indicator sendIndicator;
  Indicator receiveIndicator;
};

// The current task's library.
State& Lib();
Subsystem* FindSubsystem(WORD id);
Subsystem* LowestSubsystem();

// Send buffers (cnfbuf.cpp).
_send_arena* allocate_send_buffer(WORD kind, DWORD length);
_send_arena* find_send_buffer(const void* data);
BOOL free_send_buffer(const void* data, bool returnTransportBuffer);
void free_all_send_buffers();

// Sending (cnfsend.cpp).
void set_header(BYTE* packet, BYTE kind, WORD id, BYTE flag, WORD priority, DWORD length);
// FALSE when memory for the packet could not be had: then nothing of the
// message went out.
bool post_send_event(Subsystem& s, BYTE kind, WORD priority, DWORD length, const BYTE* data,
                     DWORD destination, bool guaranteed, BYTE flag);
bool add_to_batch(DWORD destination, DWORD length, const BYTE* data, WORD id, WORD priority);
void flush_batch(bool force);
void flush(Subsystem& s, WORD priority);
bool cts(WORD priority);
void flush_participant_data(DWORD participant);
// Hands the open batch and the queued packets to the transport as far as
// it takes them, before a circuit that carries them is closed.
void send_before_close();

// Receiving and events (cnfrecv.cpp, cnfevent.cpp).
void add_receive_data(Subsystem& s, DWORD length, const BYTE* bytes, DWORD source, BYTE priority,
                      BYTE flag);
void drop_fragments(Subsystem& s, DWORD source, BYTE priority);
void drop_member_fragments(DWORD source);
void post_receive_event(Subsystem& s, WORD event, WORD word, CNFVALUE value);
bool process_messages();
WORD enter_critical_section();
WORD leave_critical_section();
void broadcast_event(WORD event, WORD word, CNFVALUE value);
BOOL free_read_buffer(const void* pointer);
void reset(Subsystem& s);
void signal(Indicator& indicator);
// TRUE with the state to report.
bool report(Indicator& indicator, WORD& state);

}  // namespace cnf
