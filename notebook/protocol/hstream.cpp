/*
 * Keeps a message's bytes in one global-memory block, either being written or being read. The role
 * is not stored as such: a reader has m_initial 0, and m_noFree falls to 0 once a writer owns its
 * block. Writes arrive through xsputn and overflow, which enlarges the block with ReallocBuffer;
 * reads go through underflow and xsgetn, which shift the get window with SetWindow. Positions are
 * measured from m_block, because the put and get areas cover just part of the block.
 */
#include "notebook/protocol/hstream.h"

#include <algorithm>
#include <cstring>

#include "notebook/base/apperror.h"
#include "notebook/base/memmgr.h"
#include "platform/kernel/gmem.h"

namespace {

// Byte-by-byte reads up to this many bytes: the values of a value stream.
constexpr std::streamsize kSmallRead = 4;

DWORD nextBoundary(DWORD dw) { return (dw / CHugeStreamBuf::kSegment + 1) * CHugeStreamBuf::kSegment; }

}  // namespace

CHugeStreamBuf::CHugeStreamBuf(long cbInitial)
    : m_initial(cbInitial <= 0 ? kDefaultInitial : static_cast<DWORD>(cbInitial)) {}

// The const_cast merely fits the pointer into m_block. With m_initial left at 0 and no put area
// set, overflow answers eof before it could store into the caller's bytes.
CHugeStreamBuf::CHugeStreamBuf(const void* pData, DWORD cbData)
    : m_block(static_cast<char*>(const_cast<void*>(pData))), m_blockSize(pData != nullptr ? cbData : 0) {
  SetWindow(0);
}

CHugeStreamBuf::~CHugeStreamBuf() { Release(); }

void CHugeStreamBuf::Release() {
  if (m_noFree == 0 && m_block != nullptr) static_cast<void>(MmGlobalFreePtr(m_block));
  m_block = nullptr;
  m_blockSize = 0;
  setp(nullptr, nullptr);
  setg(nullptr, nullptr, nullptr);
}

// From 256 the next size is 512. From 65400 a full step would reach 65656, so the result is 65536;
// from there the following step gives 65792.
DWORD CHugeStreamBuf::NextBlockSize(DWORD cbSize) {
  const DWORD low = cbSize % kSegment;
  if (low + kGrowStep > kSegment) return nextBoundary(cbSize);
  return cbSize + kGrowStep;
}

void* CHugeStreamBuf::ReallocBuffer(DWORD cbNew) {
  // Must be read before the reallocation: the block may move, and pptr() still points into the old
  // one.
  const DWORD written = GetLength();
  void* p = m_block != nullptr
                ? MmGlobalReAllocPtr(m_block, cbNew, GMEM_MOVEABLE | GMEM_ZEROINIT, 0)
                : MmGlobalAllocPtr(GMEM_MOVEABLE | GMEM_ZEROINIT, cbNew, 0);
  if (p == nullptr) {
    Release();
    AppFatalError(2, kAppPromptMemory, "hstream", 161);
  }
  m_block = static_cast<char*>(p);
  m_noFree = 0;
  m_blockSize = cbNew;
  // Growth happens when the put area is full, so what was written ends at
  // the old end of the block.
  setp(m_block + std::min(written, cbNew), m_block + cbNew);
  return m_block;
}

int CHugeStreamBuf::doallocate() {
  if (m_block != nullptr) return 0;
  return ReallocBuffer(m_initial) != nullptr ? 0 : -1;
}

DWORD CHugeStreamBuf::GetLength() const {
  if (m_block == nullptr || pptr() == nullptr) return 0;
  return static_cast<DWORD>(pptr() - m_block);
}

std::streambuf* CHugeStreamBuf::setbuf(char* p, std::streamsize n) {
  if (p != nullptr) return nullptr;
  if (m_block != nullptr && m_initial == 0) return nullptr;
  m_initial = n > 0 ? static_cast<DWORD>(n) : 0;
  return this;
}

CHugeStreamBuf::pos_type CHugeStreamBuf::seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) {
  return pos_type(0);
}

CHugeStreamBuf::int_type CHugeStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (m_block == nullptr) {
    if (m_noFree != 0 && m_initial == 0) return traits_type::eof();  // a reading buffer
    doallocate();
    if (m_block == nullptr) AppFatalError(2, kAppPromptInternal, "hstream", 225);
  }
  // Reached with a block present: a reader is turned away here, so that its caller's memory is
  // never reallocated.
  if (m_noFree != 0 || m_initial == 0) return traits_type::eof();
  if (pptr() == epptr()) ReallocBuffer(NextBlockSize(m_blockSize));
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

// Copies whole runs while there is room and lets overflow store one byte when there is none. For
// 300 bytes into a new 256-byte buffer: overflow allocates and stores 1, 255 are copied, overflow
// grows the block to 512 and stores 1, and the last 43 are copied.
std::streamsize CHugeStreamBuf::xsputn(const char* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    const std::streamsize room = epptr() - pptr();
    if (room > 0) {
      const std::streamsize k = std::min(room, n - done);
      std::memcpy(pptr(), s + done, static_cast<std::size_t>(k));
      pbump(static_cast<int>(k));
      done += k;
      continue;
    }
    if (traits_type::eq_int_type(overflow(traits_type::to_int_type(s[done])), traits_type::eof())) break;
    ++done;
  }
  return done;
}

void CHugeStreamBuf::SetWindow(DWORD dwPos) {
  if (m_block == nullptr) {
    setg(nullptr, nullptr, nullptr);
    return;
  }
  // In a large block a window at 60000 ends at 65536, not 76384, so it holds 5536 bytes. A
  // position at the block's end gives an empty window.
  const DWORD end = std::min({m_blockSize, dwPos + kReadWindow, nextBoundary(dwPos)});
  setg(m_block + dwPos, m_block + dwPos, m_block + std::max(end, dwPos));
}

DWORD CHugeStreamBuf::GetReadPosition() const {
  if (m_block == nullptr || gptr() == nullptr) return 0;
  return static_cast<DWORD>(gptr() - m_block);
}

DWORD CHugeStreamBuf::GetWindowStart() const {
  return m_block != nullptr && eback() != nullptr ? static_cast<DWORD>(eback() - m_block) : 0;
}

DWORD CHugeStreamBuf::GetWindowLength() const {
  return eback() != nullptr ? static_cast<DWORD>(egptr() - eback()) : 0;
}

CHugeStreamBuf::int_type CHugeStreamBuf::underflow() {
  if (m_block == nullptr) return traits_type::eof();
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const DWORD pos = GetReadPosition();
  // A spent window is not the end of the data; only the block size is. Below it, SetWindow yields
  // at least one byte, so the dereference is valid.
  if (pos >= m_blockSize) return traits_type::eof();
  SetWindow(pos);
  return traits_type::to_int_type(*gptr());
}

std::streamsize CHugeStreamBuf::xsgetn(char* s, std::streamsize n) {
  if (n <= 0 || m_block == nullptr) return 0;
  if (n <= kSmallRead) {
    std::streamsize got = 0;
    for (; got < n; ++got) {
      const int_type c = sbumpc();
      if (traits_type::eq_int_type(c, traits_type::eof())) break;
      s[got] = traits_type::to_char_type(c);
    }
    return got;
  }
  // Larger reads copy straight from the block and may span several windows, so the window has to
  // be set again behind them. With 40 bytes left, a request for 100 returns 40.
  const DWORD pos = GetReadPosition();
  const DWORD k = static_cast<DWORD>(std::min<std::streamsize>(n, m_blockSize - pos));
  if (k > 0) std::memcpy(s, m_block + pos, k);
  SetWindow(pos + k);
  return k;
}
