// Sending: batches of small messages, fragments of large ones, and the
// per-priority queues that wait for the transport.
#include <algorithm>
#include <cstring>

#include "notebook/link/cnf_impl.h"
#include "notebook/link/distlist.h"
#include "platform/chanmux/chanmux.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/lebytes.h"

namespace cnf {
namespace {

enum class Place { Caller, Transport, Memory };

Place buff_type(const BYTE* data) {
  const _send_arena* arena = find_send_buffer(data);
  if (arena == nullptr) return Place::Caller;
  return arena->kind == kTransportBuffer ? Place::Transport : Place::Memory;
}

void SendPacket(Subsystem& s, LPBYTE packet, DWORD destination, DWORD length, WORD priority) {
  SMP_SENDDATA(s.channel, destination, packet, static_cast<WORD>(length + kHeaderSize), 1, priority);
}

void Enqueue(_send_arena& arena, WORD priority, DWORD destination, DWORD length) {
  arena.destination = destination;
  arena.length = length;
  arena.queued = true;
  Lib().sendq[priority].push_back(&arena);
}

// Cuts a message into 506-byte pieces. All pieces are copied before the
// first goes out, so a message that cannot be had whole sends nothing and
// the receiver never joins part of one message to the next.
bool post_fragments(Subsystem& s, BYTE kind, WORD priority, DWORD length, const BYTE* data,
                    DWORD destination, bool guaranteed) {
  State& lib = Lib();
  if (!guaranteed && !(lib.sendq[priority].empty() && SMP_CLEARTOSEND(priority) != 0)) {
    // Dropped as a whole: once its first piece has gone the rest must follow.
    if (buff_type(data) != Place::Caller) free_send_buffer(data, true);
    return true;
  }
  const bool ownMemory = buff_type(data) == Place::Memory;
  std::vector<_send_arena*> pieces;
  for (DWORD offset = 0; offset < length; offset += kMaxPayload) {
    const DWORD n = std::min(kMaxPayload, length - offset);
    _send_arena* piece = allocate_send_buffer(kMemoryBuffer, n);
    if (piece == nullptr) {
      for (_send_arena* p : pieces) free_send_buffer(p->data, false);
      return false;
    }
    std::memcpy(piece->data, data + offset, n);
    pieces.push_back(piece);
  }
  if (ownMemory) free_send_buffer(data, false);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const BYTE flag = i + 1 == pieces.size() ? kLastFragment : kMoreFragments;
    post_send_event(s, kind, priority, pieces[i]->length, pieces[i]->data, destination, true, flag);
  }
  return true;
}

// Sends one of the library's buffers, its header set, at once and frees
// it; false, with nothing sent, when a memory buffer finds no transport
// buffer to go in.
bool send_now(Subsystem& s, _send_arena& arena, DWORD destination, DWORD length, WORD priority) {
  LPBYTE packet = arena.transport;
  if (arena.kind != kTransportBuffer) {
    packet = SMP_GETSMPBUFFER();
    if (packet == nullptr) return false;
    std::memcpy(packet, arena.packet(), length + kHeaderSize);
  }
  SendPacket(s, packet, destination, length, priority);
  free_send_buffer(arena.data, false);
  return true;
}

// One of the library's own buffers, sent or queued where it is.
void post_own(Subsystem& s, BYTE kind, WORD priority, DWORD length, _send_arena& arena,
              DWORD destination, BYTE flag, bool clear) {
  set_header(arena.packet(), kind, s.id, flag, priority, length);
  if (clear && send_now(s, arena, destination, length, priority)) {
    signal(Lib().sendIndicator);
  } else {
    Enqueue(arena, priority, destination, length);
  }
}

// The caller's bytes, copied into a buffer of the library.
bool post_copy(Subsystem& s, BYTE kind, WORD priority, DWORD length, const BYTE* data,
               DWORD destination, BYTE flag, bool clear) {
  _send_arena* arena = allocate_send_buffer(clear ? kTransportBuffer : kMemoryBuffer, length);
  if (arena == nullptr) return false;
  if (length != 0) std::memcpy(arena->data, data, length);
  post_own(s, kind, priority, length, *arena, destination, flag, clear);
  return true;
}

// One message to one destination: into the batch, else as its own packet.
WORD send_one(Subsystem& s, DWORD destination, const BYTE* data, DWORD length, WORD priority,
              bool guaranteed) {
  if (add_to_batch(destination, length, data, s.id, priority)) {
    free_send_buffer(data, true);  // the batch holds a copy
    return CNF_OK;
  }
  return post_send_event(s, kKindWhole, priority, length, data, destination, guaranteed,
                         kLastFragment)
             ? CNF_OK
             : CNF_NO_MEMORY;
}

}  // namespace

void set_header(BYTE* packet, BYTE kind, WORD id, BYTE flag, WORD priority, DWORD length) {
  packet[0] = kind;
  packet[1] = static_cast<BYTE>(id);
  packet[2] = flag;
  packet[3] = static_cast<BYTE>(priority);
  kernel::PutLe16(packet + 4, length);
}

bool post_send_event(Subsystem& s, BYTE kind, WORD priority, DWORD length, const BYTE* data,
                     DWORD destination, bool guaranteed, BYTE flag) {
  if (std::uint64_t{length} + kHeaderSize > kMaxPacket) {
    return post_fragments(s, kind, priority, length, data, destination, guaranteed);
  }
  const bool clear = Lib().sendq[priority].empty() && SMP_CLEARTOSEND(priority) != 0;
  _send_arena* own = find_send_buffer(data);
  if (!clear && !guaranteed) {
    if (own != nullptr) free_send_buffer(data, true);
    return true;
  }
  if (own == nullptr) return post_copy(s, kind, priority, length, data, destination, flag, clear);
  post_own(s, kind, priority, length, *own, destination, flag, clear);
  return true;
}

bool add_to_batch(DWORD destination, DWORD length, const BYTE* data, WORD id, WORD priority) {
  const std::uint64_t padded = (std::uint64_t{length} + 1) & ~std::uint64_t{1};
  // An empty message would read as the batch's terminator and hide the
  // entries behind it, so it goes on its own too.
  if (length == 0 || padded > kBatchLimit) {
    flush_batch(true);
    return false;
  }
  Batch& b = Lib().batch;
  for (;;) {
    if (b.total == 0) {
      b.destination = destination;
      b.id = id;
      b.priority = priority;
      b.start = GetTickCount();
      b.total = 2;
    }
    if (b.destination == destination && b.id == id && b.priority == priority &&
        padded + b.total + 2 <= kMaxPayload) {
      BYTE* at = b.buffer.data() + (b.total - 2);
      kernel::PutLe16(at, length);
      std::memcpy(at + 2, data, length);
      if (padded != length) at[2 + length] = 0;
      b.total = static_cast<WORD>(b.total + padded + 2);
      kernel::PutLe16(b.buffer.data() + (b.total - 2), 0);
      return true;
    }
    flush_batch(true);
  }
}

void flush_batch(bool force) {
  Batch& b = Lib().batch;
  if (b.total == 0) return;
  if (!force && GetTickCount() - b.start < kBatchAgeMs) return;
  const WORD total = b.total;
  b.total = 0;
  if (total <= 2) return;
  if (Subsystem* s = FindSubsystem(b.id)) {
    post_send_event(*s, kKindBatch, b.priority, total, b.buffer.data(), b.destination, true,
                    kLastFragment);
  }
}

void flush(Subsystem& s, WORD priority) {
  State& lib = Lib();
  auto& q = lib.sendq[priority];
  bool sent = false;
  while (!q.empty() && SMP_CLEARTOSEND(priority) != 0) {
    _send_arena* a = q.front();
    if (!send_now(s, *a, a->destination, a->length, priority)) break;
    q.pop_front();  // a is freed: only the queue's pointer goes
    sent = true;
  }
  if (sent) signal(lib.sendIndicator);
}

bool cts(WORD priority) {
  const State& lib = Lib();
  for (WORD p = 0; p <= priority && p < CNF_PRIORITIES; ++p) {
    if (!lib.sendq[p].empty()) return false;
  }
  return true;
}

void flush_participant_data(DWORD participant) {
  // The open batch too: the transport may give the id to a newcomer, who
  // must not get what was meant for the member who left.
  Batch& b = Lib().batch;
  if (b.total != 0 && b.destination == participant) b.total = 0;
  for (auto& q : Lib().sendq) {
    for (auto it = q.begin(); it != q.end();) {
      if ((*it)->destination != participant) {
        ++it;
        continue;
      }
      const BYTE* data = (*it)->data;
      it = q.erase(it);
      free_send_buffer(data, true);
    }
  }
}

void send_before_close() {
  flush_batch(true);
  Subsystem* s = LowestSubsystem();
  if (s == nullptr) return;
  for (WORD p = 0; p < CNF_PRIORITIES; ++p) flush(*s, p);
}

}  // namespace cnf

using namespace cnf;

namespace {

// The members of a list that has no direct destination.
std::vector<DWORD> MembersOf(DistributionList& list) {
  std::vector<DWORD> members;
  DWORD member = 0;
  for (BOOL more = list.search(member, TRUE); more; more = list.search(member, FALSE)) {
    members.push_back(member);
  }
  return members;
}

WORD SendToList(Subsystem& s, DistributionList& list, const BYTE* data, DWORD length,
                WORD priority, bool guaranteed) {
  if (list.direct_destination() != CNF_NO_DESTINATION) {
    return send_one(s, list.direct_destination(), data, length, priority, guaranteed);
  }
  const std::vector<DWORD> members = MembersOf(list);
  if (members.empty()) return CNF_EMPTY_LIST;
  WORD result = CNF_OK;
  if (members.size() > 1) {
    // A plain copy, not a send buffer of the library: every send copies it.
    Block scratch = Block::Allocate(length);
    if (!scratch) return CNF_NO_MEMORY;
    if (length != 0) std::memcpy(scratch.get(), data, length);
    for (std::size_t i = 0; i + 1 < members.size(); ++i) {
      if (send_one(s, members[i], scratch.get(), length, priority, guaranteed) != CNF_OK) {
        result = CNF_NO_MEMORY;
      }
    }
  }
  if (send_one(s, members.back(), data, length, priority, guaranteed) != CNF_OK) {
    result = CNF_NO_MEMORY;
  }
  return result;
}

WORD Route(Subsystem& s, DWORD destination, const BYTE* data, DWORD length, WORD priority,
           bool guaranteed) {
  if (DistributionList* list = TheDistributionListMgr().validate_list(destination)) {
    return SendToList(s, *list, data, length, priority, guaranteed);
  }
  if (destination == CNF_EVERYONE) {
    return send_one(s, SMP_EVERY_MEMBER, data, length, priority, guaranteed);
  }
  if (SMP_ISDISTRIBUTIONLIST(destination) != 0) return CNF_FOREIGN_LIST;
  return send_one(s, destination, data, length, priority, guaranteed);
}

}  // namespace

WORD CnfAllocBuff(WORD id, DWORD length, void** data) {
  if (data != nullptr) *data = nullptr;
  if (FindSubsystem(id) == nullptr) return CNF_NO_SUBSYSTEM;
  if (data == nullptr) return CNF_NO_MEMORY;
  _send_arena* arena = allocate_send_buffer(kTransportBuffer, length);
  if (arena == nullptr) return CNF_NO_MEMORY;
  *data = arena->data;
  return CNF_OK;
}

WORD CnfSend(DWORD destination, const void* data, DWORD length, WORD id, WORD priority,
             WORD guaranteed) {
  Subsystem* s = FindSubsystem(id);
  if (s == nullptr) return CNF_NO_SUBSYSTEM;
  priority = std::min<WORD>(priority, CNF_PRIORITIES - 1);
  const auto* bytes = static_cast<const BYTE*>(data);
  if (length > CNF_MAX_MESSAGE) {
    // No member would accept it: nothing goes out, and a buffer of the
    // library's own is freed as a dropped message's is.
    free_send_buffer(bytes, true);
    return CNF_BAD_PARAMETER;
  }
  if (guaranteed == 0 && (CnfClearToSend(destination, length, priority) == 0 || length > kMaxPacket)) {
    // Only a buffer of the library's own is freed, never a received message
    // that the caller passes on.
    free_send_buffer(bytes, true);
    return CNF_OK;
  }
  enter_critical_section();
  const WORD result = Route(*s, destination, bytes, length, priority, guaranteed != 0);
  if (result != CNF_EMPTY_LIST && result != CNF_FOREIGN_LIST) CnfHeartbeat();
  leave_critical_section();
  return result;
}

WORD CnfClearToSend(DWORD destination, DWORD /*length*/, WORD priority) {
  if (LowestSubsystem() == nullptr) return 0;
  priority = std::min<WORD>(priority, CNF_PRIORITIES - 1);
  if (!cts(priority)) return 0;
  DistributionList* list = TheDistributionListMgr().validate_list(destination);
  if (list != nullptr && list->direct_destination() == CNF_NO_DESTINATION) {
    // Asked once per member; the list's own search cursor stays put.
    const WORD members = list->member_count();
    if (members == 0) return CNF_EMPTY_LIST;
    for (WORD i = 0; i < members; ++i) {
      if (SMP_CLEARTOSEND(priority) == 0) return 0;
    }
    return CNF_OPTIMAL_SEND;
  }
  return SMP_CLEARTOSEND(priority) != 0 ? CNF_OPTIMAL_SEND : 0;
}

WORD CnfOptimalSend() { return CNF_OPTIMAL_SEND; }
