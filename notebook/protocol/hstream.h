// A stream buffer over one block of global memory that may exceed 64 KB:
// the bytes of a protocol message on their way to and from the link.
//
// Writing: the block is made on the first byte (the initial size, 256 for
// messages) and then grows 256 bytes at a time; a step that would pass a
// 64 KB boundary of the block stops at the boundary, so no put area crosses
// one. Reading: the caller's bytes are read in place through a window of at
// most 16 KB that never crosses a 64 KB boundary of the data.
#pragma once

#include <cstdint>
#include <streambuf>

#include "platform/kernel/windef.h"

class CHugeStreamBuf : public std::streambuf {
 public:
  // Growth step of a writing buffer and the initial size it takes for a
  // size at or below 0.
  static constexpr DWORD kGrowStep = 256;
  static constexpr DWORD kDefaultInitial = 256;
  // The window of a reading buffer and the boundary no area crosses.
  static constexpr DWORD kReadWindow = 16384;
  static constexpr DWORD kSegment = 0x10000;

  // A buffer for writing.
  explicit CHugeStreamBuf(long cbInitial);
  // A buffer for reading cbData bytes that stay the caller's.
  CHugeStreamBuf(const void* pData, DWORD cbData);
  CHugeStreamBuf(const CHugeStreamBuf&) = delete;
  CHugeStreamBuf& operator=(const CHugeStreamBuf&) = delete;
  // Frees the block only when the buffer allocated it.
  ~CHugeStreamBuf() override;

  // Grows (or first allocates) the block to cbNew bytes, zero-filled; the
  // new put area runs from the old end to the new end. Running out of
  // memory is fatal. Returns the block.
  void* ReallocBuffer(DWORD cbNew);

  // The size of the block after a growth step from cbSize.
  static DWORD NextBlockSize(DWORD cbSize);

  // Bytes written: the put position minus the start of the block.
  DWORD GetLength() const;
  const void* GetBlock() const { return m_block; }
  DWORD GetBlockSize() const { return m_blockSize; }
  // Reading: the offset of the next byte and the bytes left after it.
  DWORD GetReadPosition() const;
  DWORD GetRemaining() const { return m_blockSize - GetReadPosition(); }
  // Reading: the present window (start offset, length).
  DWORD GetWindowStart() const;
  DWORD GetWindowLength() const;

 protected:
  std::streambuf* setbuf(char* p, std::streamsize n) override;
  // Answers 0 and does not move: the buffer is not positioned.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  // The stream library's put-n, with the copy into a put area that has
  // room done at once: the block grows through overflow all the same.
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;
  int_type underflow() override;
  // Makes the first block of the initial size; 0 when it is there.
  virtual int doallocate();

 private:
  // Points the get area at the window that starts at dwPos.
  void SetWindow(DWORD dwPos);
  // Frees the block (when ours) and leaves the buffer empty.
  void Release();

  WORD m_noFree = 1;  // 1 until the buffer allocated its own block
  DWORD m_initial = 0;
  char* m_block = nullptr;
  DWORD m_blockSize = 0;
};
