#include "platform/kernel/gmem.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "platform/kernel/handles.h"

namespace {

// Block handles lie above 16 bits, so a handle cut to a WORD somewhere
// finds nothing instead of another block, and above the ids of GDI objects
// and device contexts (up to 0x01FFFFFF), so that a GDI handle given to a
// memory call, or a block to a GDI call, names nothing.
constexpr DWORD kFirstBlockId = 0x02000000;
constexpr std::uint64_t kPageSize = 4096;
// The flags a block keeps; GlobalFlags reports some of them.
constexpr UINT kKeptFlags = GMEM_MOVEABLE | GMEM_NOCOMPACT | GMEM_NODISCARD | GMEM_DISCARDABLE |
                            GMEM_NOT_BANKED | GMEM_SHARE;
constexpr UINT kReportedFlags = GMEM_DISCARDABLE | GMEM_NOT_BANKED | GMEM_SHARE;

struct Block {
  std::unique_ptr<std::byte[]> data;
  DWORD size = 0;      // requested bytes
  DWORD capacity = 0;  // bytes of storage held
  UINT flags = 0;
  DWORD locks = 0;
};

std::uint64_t DefaultLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 31;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

struct Heap {
  std::mutex lock;
  kernel::HandleMap<Block> blocks{kFirstBlockId};
  std::map<std::uintptr_t, DWORD> byAddress;  // first byte of each block -> id
  std::uint64_t inUse = 0;                    // sum of the blocks' sizes
  std::uint64_t peak = 0;                     // the most inUse came to since the last reset
  std::uint64_t limit = DefaultLimit();
  std::optional<MEMMANINFO> info;  // figures set by a test
  bool infoAvailable = true;

  std::uint64_t Free() const { return limit > inUse ? limit - inUse : 0; }
  bool Fits(std::uint64_t more) const { return more <= Free(); }
};

Heap& TheHeap() {
  // Never destroyed: blocks are freed from destructors that run at exit.
  static auto* heap = new Heap;
  return *heap;
}

DWORD Clamp32(std::uint64_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(n); }

std::optional<DWORD> BlockId(HGLOBAL h) {
  const std::uintptr_t v = HandleValue(h);
  if (v < kFirstBlockId || v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<DWORD>(v);
}

std::uintptr_t Address(const Block& b) { return reinterpret_cast<std::uintptr_t>(b.data.get()); }

std::unique_ptr<std::byte[]> NewStorage(DWORD bytes) {
  try {
    return std::make_unique_for_overwrite<std::byte[]>(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Runs f(heap, block, id) under the heap's lock; fallback when h is no
// block.
template <class R, class F>
R WithBlock(HGLOBAL h, R fallback, F&& f) {
  const auto id = BlockId(h);
  if (!id) return fallback;
  Heap& heap = TheHeap();
  std::lock_guard guard(heap.lock);
  Block* b = heap.blocks.Find(*id);
  return b ? f(heap, *b, *id) : fallback;
}

void Modify(Block& b, UINT uFlags) {
  b.flags = (b.flags & ~GMEM_DISCARDABLE) | (uFlags & GMEM_DISCARDABLE);
  if (uFlags & GMEM_MOVEABLE) b.flags |= GMEM_MOVEABLE;  // fixed to moveable only
}

// Changes the block's size; false (block untouched) when it cannot.
bool Resize(Heap& heap, Block& b, DWORD id, DWORD bytes, UINT uFlags) {
  if (bytes > b.size && !heap.Fits(bytes - b.size)) return false;
  if (bytes > b.capacity) {
    if (b.locks > 0) return false;  // a locked block keeps its address
    // A block that grows step by step (a stream buffer) takes room ahead,
    // so that its growth costs one copy per doubling rather than per step.
    DWORD room = b.size > 0 ? static_cast<DWORD>(std::clamp<std::uint64_t>(2ull * b.capacity, bytes, 0xFFFFFFFFull)) : bytes;
    auto data = NewStorage(room);
    if (!data) data = NewStorage(room = bytes);
    if (!data) return false;
    std::memcpy(data.get(), b.data.get(), b.size);
    heap.byAddress.erase(Address(b));
    b.data = std::move(data);
    b.capacity = room;
    heap.byAddress.emplace(Address(b), id);
  }
  if ((uFlags & GMEM_ZEROINIT) && bytes > b.size) {
    std::memset(b.data.get() + b.size, 0, bytes - b.size);
  }
  heap.inUse = heap.inUse - b.size + bytes;
  heap.peak = std::max(heap.peak, heap.inUse);
  b.size = bytes;
  return true;
}

MEMMANINFO DerivedInfo(const Heap& heap) {
  const std::uint64_t freePages = heap.Free() / kPageSize;
  const std::uint64_t totalPages = heap.limit / kPageSize;
  MEMMANINFO info;
  info.dwLargestFreeBlock = Clamp32(heap.Free());
  info.dwMaxPagesAvailable = Clamp32(freePages);
  info.dwMaxPagesLockable = Clamp32(freePages);
  info.dwTotalLinearSpace = Clamp32(totalPages);
  info.dwTotalUnlockedPages = Clamp32(freePages);
  info.dwFreePages = Clamp32(freePages);
  info.dwTotalPages = Clamp32(totalPages);
  info.dwFreeLinearSpace = Clamp32(freePages);
  info.dwSwapFilePages = 0;
  info.wPageSize = static_cast<WORD>(kPageSize);
  return info;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes) {
  if (dwBytes == 0) return nullptr;
  Heap& heap = TheHeap();
  std::lock_guard guard(heap.lock);
  if (!heap.Fits(dwBytes)) return nullptr;
  Block b;
  b.data = NewStorage(dwBytes);
  if (!b.data) return nullptr;
  if (uFlags & GMEM_ZEROINIT) std::memset(b.data.get(), 0, dwBytes);
  b.size = b.capacity = dwBytes;
  b.flags = uFlags & kKeptFlags;
  const std::uintptr_t address = Address(b);
  const DWORD id = heap.blocks.Add(std::move(b));
  if (id == 0) return nullptr;
  heap.byAddress.emplace(address, id);
  heap.inUse += dwBytes;
  heap.peak = std::max(heap.peak, heap.inUse);
  return HandleFrom<HGLOBAL>(id);
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT uFlags) {
  return WithBlock(hMem, HGLOBAL{nullptr}, [&](Heap& heap, Block& b, DWORD id) -> HGLOBAL {
    if (uFlags & GMEM_MODIFY) {
      Modify(b, uFlags);
      return hMem;
    }
    if (dwBytes == 0) return nullptr;
    return Resize(heap, b, id, dwBytes, uFlags) ? hMem : nullptr;
  });
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  return WithBlock(hMem, hMem, [&](Heap& heap, Block& b, DWORD id) -> HGLOBAL {
    if (b.locks > 0) return hMem;  // a locked block is not freed
    heap.byAddress.erase(Address(b));
    heap.inUse -= b.size;
    heap.blocks.Remove(id);
    return nullptr;
  });
}

void* GlobalLock(HGLOBAL hMem) {
  return WithBlock(hMem, static_cast<void*>(nullptr), [](Heap&, Block& b, DWORD) -> void* {
    if (b.locks < 0xFFFFFFFFu) ++b.locks;
    return b.data.get();
  });
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  return WithBlock(hMem, BOOL{FALSE}, [](Heap&, Block& b, DWORD) -> BOOL {
    if (b.locks > 0) --b.locks;
    return b.locks > 0 ? TRUE : FALSE;
  });
}

DWORD GlobalSize(HGLOBAL hMem) {
  return WithBlock(hMem, DWORD{0}, [](Heap&, Block& b, DWORD) { return b.size; });
}

UINT GlobalFlags(HGLOBAL hMem) {
  return WithBlock(hMem, UINT{0}, [](Heap&, Block& b, DWORD) -> UINT {
    return (b.flags & kReportedFlags) | std::min<DWORD>(b.locks, GMEM_LOCKCOUNT);
  });
}

HGLOBAL GlobalHandle(const void* p) {
  if (!p) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  Heap& heap = TheHeap();
  std::lock_guard guard(heap.lock);
  auto it = heap.byAddress.upper_bound(address);
  if (it == heap.byAddress.begin()) return nullptr;
  --it;
  const Block* b = heap.blocks.Find(it->second);
  if (!b || address - it->first >= b->size) return nullptr;
  return HandleFrom<HGLOBAL>(it->second);
}

DWORD GlobalCompact(DWORD /*dwMinFree*/) {
  // Blocks never need to move here, so the largest block that can be had
  // is all that is left under the limit.
  Heap& heap = TheHeap();
  std::lock_guard guard(heap.lock);
  return Clamp32(heap.Free());
}

DWORD GetFreeSpace(UINT /*fuFlags*/) {
  Heap& heap = TheHeap();
  std::lock_guard guard(heap.lock);
  return Clamp32(heap.Free());
}

BOOL MemManInfo(MEMMANINFO* info) {
  if (!info) return FALSE;
  Heap& heap = TheHeap();
  std::lock_guard guard(heap.lock);
  if (!heap.infoAvailable) return FALSE;
  const DWORD size = info->dwSize;
  *info = heap.info ? *heap.info : DerivedInfo(heap);
  info->dwSize = size;
  return TRUE;
}

namespace kernel {

void SetGlobalMemoryLimit(std::uint64_t bytes) {
  Heap& heap = TheHeap();
  std::lock_guard guard(heap.lock);
  heap.limit = bytes;
}

std::uint64_t GlobalMemoryLimit() {
  Heap& heap = TheHeap();
  std::lock_guard guard(heap.lock);
  return heap.limit;
}

std::uint64_t GlobalMemoryInUse() {
  Heap& heap = TheHeap();
  std::lock_guard guard(heap.lock);
  return heap.inUse;
}

std::uint64_t GlobalMemoryPeak() {
  Heap& heap = TheHeap();
  std::lock_guard guard(heap.lock);
  return heap.peak;
}

void ResetGlobalMemoryPeak() {
  Heap& heap = TheHeap();
  std::lock_guard guard(heap.lock);
  heap.peak = heap.inUse;
}

void SetMemManInfo(const MEMMANINFO* info) {
  Heap& heap = TheHeap();
  std::lock_guard guard(heap.lock);
  heap.info = info ? std::optional<MEMMANINFO>(*info) : std::nullopt;
}

void SetMemManInfoAvailable(bool available) {
  Heap& heap = TheHeap();
  std::lock_guard guard(heap.lock);
  heap.infoAvailable = available;
}

std::uint64_t DefaultGlobalMemoryLimit() { return DefaultLimit(); }

}  // namespace kernel
