// Message memory and the library's send buffers.
#include <algorithm>

#include "notebook/base/memmgr.h"
#include "notebook/link/cnf_impl.h"
#include "platform/chanmux/chanmux.h"
#include "platform/kernel/gmem.h"

namespace cnf {

// Provides message memory and keeps the list of send buffers. allocate_send_buffer puts each new
// arena into Lib().sendbuffers; from then on it is looked up by its data address, in
// find_send_buffer and free_send_buffer. A Block frees its memory when destroyed, so erasing a
// memory arena frees its packet too, while a transport buffer has to be handed back explicitly.
Block Block::Allocate(std::uint64_t size) {
  // A request of 0 bytes fails in global memory; an empty message still
  // needs an address of its own.
  size = std::max<std::uint64_t>(size, 1);
  if (size > 0xFFFFFFFFu) return Block();
  const UINT flags = size > kHeapLimit ? GMEM_MOVEABLE : GMEM_FIXED;
  // The library runs inside callbacks: no Retry box, no warning.
  void* p = MmGlobalAllocPtr(flags, static_cast<DWORD>(size), MM_NOASK | MM_NOWARN);
  return Block(static_cast<BYTE*>(p));
}

Block& Block::operator=(Block&& other) noexcept {
  if (this != &other) {
    reset();
    p_ = other.p_;
    other.p_ = nullptr;
  }
  return *this;
}

void Block::reset() {
  if (p_ != nullptr) MmGlobalFreePtr(p_);
  p_ = nullptr;
}

_send_arena* allocate_send_buffer(WORD kind, DWORD length) {
  // Payload and header must fit 512 bytes: a length of 506 may still use a transport buffer, 507
  // goes to memory. The 64-bit sum keeps a huge length from wrapping to a small one.
  if (std::uint64_t{length} + kHeaderSize > kMaxPacket) kind = kMemoryBuffer;
  auto arena = std::make_unique<_send_arena>();
  if (kind == kTransportBuffer) {
    arena->transport = SMP_GETSMPBUFFER();
    if (arena->transport == nullptr) kind = kMemoryBuffer;
  }
  if (kind == kMemoryBuffer) {
    arena->memory = Block::Allocate(std::uint64_t{length} + kHeaderSize);
    if (!arena->memory) return nullptr;
  }
  arena->kind = kind;
  arena->length = length;
  arena->data = (kind == kTransportBuffer ? arena->transport : arena->memory.get()) + kHeaderSize;
  Lib().sendbuffers.push_back(std::move(arena));
  return Lib().sendbuffers.back().get();
}

_send_arena* find_send_buffer(const void* data) {
  if (data == nullptr) return nullptr;
  for (const auto& arena : Lib().sendbuffers) {
    if (arena->data == data) return arena.get();
  }
  return nullptr;
}

// The send queues hold bare pointers and are not touched here, so an arena must be out of sendq
// before it is freed.
BOOL free_send_buffer(const void* data, bool returnTransportBuffer) {
  auto& list = Lib().sendbuffers;
  auto it = std::find_if(list.begin(), list.end(),
                         [data](const auto& a) { return data != nullptr && a->data == data; });
  if (it == list.end()) return FALSE;
  // After SMP_SENDDATA a transport buffer is the transport's.
  if ((*it)->kind == kTransportBuffer && returnTransportBuffer) SMP_FREESMPBUFFER((*it)->transport);
  list.erase(it);
  return TRUE;
}

void free_all_send_buffers() {
  State& lib = Lib();
  for (auto& q : lib.sendq) q.clear();
  for (const auto& arena : lib.sendbuffers) {
    if (arena->kind == kTransportBuffer) SMP_FREESMPBUFFER(arena->transport);
  }
  lib.sendbuffers.clear();
}

}  // namespace cnf
