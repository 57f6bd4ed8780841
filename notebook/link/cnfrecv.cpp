// Receiving: packets from the transport are checked, unpacked and
// reassembled into complete messages, which wait for the heartbeat.
#include <algorithm>
#include <cstring>
#include <span>

#include "notebook/link/cnf_impl.h"
#include "notebook/link/taskswit.h"
#include "platform/chanmux/chanmux.h"
#include "platform/kernel/lebytes.h"
#include "platform/kernel/task.h"

namespace cnf {
namespace {

// The entries of a batch payload, or false when they do not end, with a
// zero length, inside it.
bool ParseBatch(std::span<const BYTE> payload, std::vector<std::span<const BYTE>>& entries) {
  std::size_t at = 0;
  for (;;) {
    if (payload.size() - at < 2) return false;
    const std::size_t n = kernel::GetLe16(payload.data() + at);
    at += 2;
    if (n == 0) return true;
    const std::size_t padded = n + (n & 1);
    if (payload.size() - at < padded) return false;
    entries.push_back(payload.subspan(at, n));
    at += padded;
  }
}

struct Header {
  BYTE kind;
  BYTE id;
  BYTE flag;
  BYTE priority;
  DWORD length;
};

// The header of a well-formed packet for a registered subsystem.
bool CheckHeader(const BYTE* packet, WORD count, Header& h) {
  if (packet == nullptr || count < kHeaderSize) return false;
  h = {packet[0], packet[1], packet[2], packet[3], kernel::GetLe16(packet + 4)};
  if (h.kind != kKindWhole && h.kind != kKindBatch) return false;
  if (h.id >= CNF_SUBSYSTEMS || FindSubsystem(h.id) == nullptr) return false;
  if (h.priority >= CNF_PRIORITIES) return false;
  if (h.flag != kLastFragment && h.flag != kMoreFragments) return false;
  // A batch holds whole messages only.
  if (h.kind == kKindBatch && h.flag != kLastFragment) return false;
  return count - h.length == kHeaderSize;
}

void split_packed(Subsystem& s, std::span<const BYTE> payload, DWORD source, BYTE priority) {
  std::vector<std::span<const BYTE>> entries;
  if (!ParseBatch(payload, entries)) return;
  // A batch starts new messages: whatever this source left unfinished on
  // this priority can no longer be completed.
  drop_fragments(s, source, priority);
  for (const auto& entry : entries) {
    add_receive_data(s, static_cast<DWORD>(entry.size()), entry.data(), source, priority,
                     kLastFragment);
  }
}

// Payload bytes that source has waiting in unfinished messages.
std::uint64_t PendingFrom(DWORD source) {
  std::uint64_t sum = 0;
  for (const auto& s : Lib().subsystems) {
    if (!s) continue;
    for (const PartialMap& waiting : s->receive) {
      const auto found = waiting.find(source);
      if (found != waiting.end()) sum += found->second.total;
    }
  }
  return sum;
}

// Gives up the message this fragment belongs to: what came of it is freed
// and what is still to come, through its last fragment, will be dropped,
// so its tail never reads as a message of its own.
void discard_message(PartialMap& waiting, DWORD source, BYTE flag) {
  if (flag == kLastFragment) {
    waiting.erase(source);
    return;
  }
  Partial& partial = waiting[source];
  partial = Partial{};
  partial.discarding = true;
}

}  // namespace

void add_receive_data(Subsystem& s, DWORD length, const BYTE* bytes, DWORD source, BYTE priority,
                      BYTE flag) {
  State& lib = Lib();
  if (lib.gate_open == 0) return;
  PartialMap& waiting = s.receive[priority];
  auto found = waiting.find(source);
  if (found != waiting.end() && found->second.discarding) {
    if (flag == kLastFragment) waiting.erase(found);
    return;
  }
  const std::uint64_t before = found != waiting.end() ? found->second.total : 0;
  const bool tooLong = before + length > kMaxMessage;
  if (tooLong || (flag != kLastFragment && PendingFrom(source) + length > kMaxPendingPerSender)) {
    discard_message(waiting, source, flag);
    return;
  }
  const std::uint64_t total = flag == kLastFragment ? before + length : length;
  auto buffer = std::make_unique<ReceiveBuffer>();
  buffer->block = Block::Allocate(total);
  if (!buffer->block) {
    // Without this piece the rest of the message is worthless.
    discard_message(waiting, source, flag);
    return;
  }
  buffer->record = {source, static_cast<DWORD>(total), buffer->block.get()};
  BYTE* at = buffer->block.get();
  if (flag != kLastFragment) {
    if (length != 0) std::memcpy(at, bytes, length);
    Partial& partial = waiting[source];
    partial.total += length;
    partial.pieces.push_back(std::move(buffer));
    return;
  }
  if (found != waiting.end()) {
    for (const auto& piece : found->second.pieces) {
      std::memcpy(at, piece->record.data, piece->record.length);
      at += piece->record.length;
    }
    waiting.erase(found);
  }
  if (length != 0) std::memcpy(at, bytes, length);
  auto* record = &buffer->record;
  lib.rcvbuffers.push_back(std::move(buffer));
  post_receive_event(s, CNF_EVENT_DATA, 0, reinterpret_cast<CNFVALUE>(record));
}

void drop_fragments(Subsystem& s, DWORD source, BYTE priority) { s.receive[priority].erase(source); }

void drop_member_fragments(DWORD source) {
  for (auto& s : Lib().subsystems) {
    if (!s) continue;
    for (BYTE p = 0; p < CNF_PRIORITIES; ++p) drop_fragments(*s, source, p);
  }
}

BOOL free_read_buffer(const void* pointer) {
  if (pointer == nullptr) return FALSE;
  auto& list = Lib().rcvbuffers;
  auto it = std::find_if(list.begin(), list.end(), [pointer](const auto& b) {
    return &b->record == pointer || b->record.data == pointer;
  });
  if (it == list.end()) return FALSE;
  const auto record = reinterpret_cast<CNFVALUE>(&(*it)->record);
  list.erase(it);
  // A message freed while its event is held back (a caller found it with
  // CnfMessageSearch) is not delivered: the event would carry a freed
  // record.
  std::erase_if(Lib().message_queue,
                [record](const HeldEvent& e) { return e.event == CNF_EVENT_DATA && e.value == record; });
  return TRUE;
}

void reset(Subsystem& s) {
  State& lib = Lib();
  lib.rcvbuffers.clear();
  lib.message_queue.clear();
  for (auto& list : s.receive) list.clear();
  s.searchPosition = 0;
  lib.gate_open = 0;
}

}  // namespace cnf

using namespace cnf;

void RECEIVE_CALLBACK(LPBYTE packet, WORD count, DWORD source, BYTE channel) {
  const HTASK target = chanmux::CallbackTask();
  if (target != nullptr && target != GetCurrentTask()) {
    // Its own result cannot be reported; a program without a relay window
    // loses the packet.
    TaskCall(kernel::GetTaskInstance(target), &RECEIVE_CALLBACK, "%4 %2 %4 %1", packet, count,
             source, channel);
    return;
  }
  State& lib = Lib();
  signal(lib.receiveIndicator);
  Header h{};
  if (!CheckHeader(packet, count, h)) return;
  Subsystem& s = *FindSubsystem(h.id);
  const std::span<const BYTE> payload(packet + kHeaderSize, h.length);
  enter_critical_section();
  if (h.kind == kKindWhole) {
    add_receive_data(s, h.length, payload.data(), source, h.priority, h.flag);
  } else {
    split_packed(s, payload, source, h.priority);
  }
  leave_critical_section();
}

WORD CnfFreeBuff(WORD id, const void* buffer) {
  if (FindSubsystem(id) == nullptr) return CNF_NO_SUBSYSTEM;
  if (free_read_buffer(buffer)) return CNF_FREED;
  // A send buffer that waits in a queue is the library's already.
  const _send_arena* arena = find_send_buffer(buffer);
  if (arena == nullptr || arena->queued) return 0;
  return free_send_buffer(buffer, true) ? CNF_FREED : 0;
}
