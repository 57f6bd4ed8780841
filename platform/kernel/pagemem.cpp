#include "platform/kernel/pagemem.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kernel {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From this size up a buffer is made of whole huge pages. Clearing one
// costs about what 128 faults on small pages cost (50 us), so a buffer of
// half a huge page is touched faster as one, and so is a buffer's tail.
constexpr std::size_t kWholeHugeFrom = kHugePage / 4;

std::size_t PageSize() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

// bytes rounded up to whole pages (0 when that overflows), as the mapping
// calls take them.
std::size_t WholePages(std::size_t bytes) {
  const std::size_t unit = PageSize();
  return bytes > SIZE_MAX - 2 * kHugePage ? 0 : (bytes + unit - 1) / unit * unit;
}

}  // namespace

PageMemory::PageMemory(std::size_t wanted) {
  std::size_t bytes = WholePages(wanted);
  if (bytes == 0) return;
  if (bytes < kWholeHugeFrom) {
    void* raw = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return;
    data_ = raw;
    size_ = bytes;
    return;
  }
  bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  // Over-allocated by a huge page so that the buffer can start on one; the
  // two ends left over are given back.
  void* raw = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return;
  auto* base = static_cast<std::uint8_t*>(raw);
  const std::size_t lead = (kHugePage - reinterpret_cast<std::uintptr_t>(base) % kHugePage) % kHugePage;
  // Giving back part of a mapping fails only for bad arguments; a failure
  // would leave the pages mapped, which costs address space only.
  if (lead > 0) static_cast<void>(::munmap(base, lead));
  static_cast<void>(::munmap(base + lead + bytes, kHugePage - lead));
  data_ = base + lead;
  size_ = bytes;
  // Where the kernel refuses the advice the buffer is slower to touch, not
  // wrong.
  static_cast<void>(::madvise(data_, size_, MADV_HUGEPAGE));
}

bool PageMemory::Populate(std::size_t from, std::size_t bytes) const {
  if (from >= size_) return false;
  bytes = std::min(bytes, size_ - from);
  // The start rounded down to a page: the buffer starts on one.
  const std::size_t page = PageSize();
  const std::size_t start = from / page * page;
  return ::madvise(static_cast<std::uint8_t*>(data_) + start, bytes + (from - start), MADV_POPULATE_WRITE) == 0;
}

PageMemory::~PageMemory() { Release(); }

PageMemory::PageMemory(PageMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void PageMemory::Release() {
  if (data_) static_cast<void>(::munmap(data_, size_));
  data_ = nullptr;
  size_ = 0;
}

}  // namespace kernel
