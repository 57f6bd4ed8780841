/*
 * Turns linear addresses and selectors into host pointers and keeps the selector table. A selector
 * leads through FindSelector to an entry that names either host memory or a linear base, and
 * Physical resolves the latter to a window or to ram. The free functions hold the CPU while they
 * use the machine's state, but a returned pointer outlives that hold.
 */
#include "platform/pc/machine_impl.h"

namespace pc {

using detail::Current;
using detail::kSelectorCount;

// Windows are tried first, so one hides the ram beneath it. The range must lie wholly in one
// window or wholly in ram, since one pointer cannot span two buffers; otherwise the result is
// null.
BYTE* Machine::Impl::Physical(std::uint64_t linear, std::uint64_t length) {
  const std::uint64_t end = linear + length;
  bool overlapsWindow = false;
  for (Window& w : windows) {
    const std::uint64_t wEnd = std::uint64_t{w.base} + w.bytes.size();
    if (linear >= w.base && end <= wEnd) return w.bytes.data() + (linear - w.base);
    if (linear < wEnd && end > w.base) overlapsWindow = true;
  }
  if (overlapsWindow || end > ram.size()) return nullptr;
  return ram.data() + linear;
}

Machine::Impl::SelectorEntry* Machine::Impl::FindSelector(WORD selector) {
  // The low three bits of an x86 selector are the privilege level and the table bit; 7 means ring
  // 3 and the local table. Index 1 is thus selector 0x000F.
  if ((selector & 7) != 7) return nullptr;
  const int index = selector >> 3;
  if (index < 1 || index >= kSelectorCount) return nullptr;
  SelectorEntry& e = selectors[static_cast<std::size_t>(index)];
  return e.used ? &e : nullptr;
}

// Tries each slot from 1 to 8191 once, starting at nextSelector, and returns 0 when all are taken.
// Slot 0 is never handed out.
WORD Machine::Impl::NewSelector(const SelectorEntry& from) {
  // Rising order, so that a stale selector does not soon find a new block.
  for (int tries = 1; tries < kSelectorCount; ++tries) {
    const int index = nextSelector;
    nextSelector = nextSelector + 1 < kSelectorCount ? nextSelector + 1 : 1;
    SelectorEntry& e = selectors[static_cast<std::size_t>(index)];
    if (!e.used) {
      e = from;
      e.used = true;
      return static_cast<WORD>((index << 3) | 7);
    }
  }
  return 0;
}

BYTE* PhysicalPointer(DWORD linear, DWORD length) {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  return m.Physical(linear, length);
}

BYTE* SelectorPointer(WORD selector, DWORD offset, DWORD length) {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  const Machine::Impl::SelectorEntry* e = m.FindSelector(selector);
  if (!e) return nullptr;
  // Added in 64 bits so that a large offset cannot wrap. The limit is the last valid offset: with
  // limit 0xFFFF, offset 0xFFFF and length 1 pass, length 2 does not.
  const std::uint64_t end = std::uint64_t{offset} + length;  // one past the last byte
  if (end > std::uint64_t{e->limit} + 1) return nullptr;
  if (e->host) return e->hostBase + offset;
  return m.Physical(std::uint64_t{e->base} + offset, length);
}

WORD HostSelector(void* base, DWORD size) {
  // Size 0 would make size - 1 wrap to the largest limit.
  if (!base || size == 0 || size > 0x10000) return 0;
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  Machine::Impl::SelectorEntry e;
  e.host = true;
  e.limit = size - 1;
  // Only the pointer is kept, so the caller's memory must outlive the selector.
  e.hostBase = static_cast<BYTE*>(base);
  return m.NewSelector(e);
}

}  // namespace pc

// ---- KERNEL's selector functions.

using pc::Machine;

WORD AllocSelector(WORD uSelector) {
  Machine::Impl& m = pc::detail::Current();
  Machine::Impl::Hold hold(m);
  if (m.selectorFailure) return 0;
  Machine::Impl::SelectorEntry from;
  // The new selector is a copy that refers to the same memory, host memory included, and can be
  // changed separately. With 0 it starts at base 0 and limit 0.
  if (uSelector != 0) {
    const Machine::Impl::SelectorEntry* e = m.FindSelector(uSelector);
    if (!e) return 0;
    from = *e;
  }
  return m.NewSelector(from);
}

WORD FreeSelector(WORD uSelector) {
  Machine::Impl& m = pc::detail::Current();
  Machine::Impl::Hold hold(m);
  Machine::Impl::SelectorEntry* e = m.FindSelector(uSelector);
  // Failure hands the selector back; 0 means it was freed.
  if (!e || m.selectorFailure) return uSelector;
  *e = Machine::Impl::SelectorEntry{};
  return 0;
}

DWORD GetSelectorBase(WORD uSelector) {
  Machine::Impl& m = pc::detail::Current();
  Machine::Impl::Hold hold(m);
  const Machine::Impl::SelectorEntry* e = m.FindSelector(uSelector);
  // Host memory has no linear address, so its base reads as 0, just as for an unknown selector.
  return e && !e->host ? e->base : 0;
}

DWORD GetSelectorLimit(WORD uSelector) {
  Machine::Impl& m = pc::detail::Current();
  Machine::Impl::Hold hold(m);
  const Machine::Impl::SelectorEntry* e = m.FindSelector(uSelector);
  return e ? e->limit : 0;
}

WORD SetSelectorBase(WORD uSelector, DWORD dwBase) {
  Machine::Impl& m = pc::detail::Current();
  Machine::Impl::Hold hold(m);
  Machine::Impl::SelectorEntry* e = m.FindSelector(uSelector);
  if (!e || e->host) return 0;
  // Not checked against memory here; Physical does that when a pointer is asked for.
  e->base = dwBase;
  return uSelector;
}

WORD SetSelectorLimit(WORD uSelector, DWORD dwLimit) {
  Machine::Impl& m = pc::detail::Current();
  Machine::Impl::Hold hold(m);
  Machine::Impl::SelectorEntry* e = m.FindSelector(uSelector);
  // A host entry's limit stays fixed because it is the only bound SelectorPointer applies to the
  // host buffer.
  if (!e || e->host) return 0;
  e->limit = dwLimit;
  return uSelector;
}
