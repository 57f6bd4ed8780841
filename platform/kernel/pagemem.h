// Large working buffers straight from the system: fresh anonymous pages,
// which read as zeros and cost nothing until touched, so a buffer is never
// cleared or filled by the program before use. From 512 KiB up a buffer
// is whole huge pages (2 MiB each) on a huge-page boundary, so that
// touching it costs one fault per 2 MiB instead of one per 4 KiB and few
// TLB entries.
#pragma once

#include <cstddef>

namespace kernel {

class PageMemory {
 public:
  PageMemory() = default;
  // At least `bytes` (whole pages); ok() is false for 0 bytes and when the
  // system has no memory for it.
  explicit PageMemory(std::size_t bytes);
  ~PageMemory();
  PageMemory(PageMemory&& other) noexcept;
  PageMemory& operator=(PageMemory&& other) noexcept;
  PageMemory(const PageMemory&) = delete;
  PageMemory& operator=(const PageMemory&) = delete;

  bool ok() const { return data_ != nullptr; }
  void* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Makes the pages of [from, from + bytes), clipped to the buffer, present
  // now, as writing into them would, without changing a byte: their first
  // touch then costs no fault. Another thread may write into them
  // meanwhile. False where the system cannot (the pages then come when
  // first touched) or nothing is left after clipping.
  bool Populate(std::size_t from, std::size_t bytes) const;

 private:
  void Release();

  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kernel
