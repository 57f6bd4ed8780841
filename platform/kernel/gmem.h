// Global memory: moveable and fixed blocks addressed by handles, with a
// limit on the total that tests can set so that low-memory paths run.
#pragma once

#include <cstdint>

#include "platform/kernel/windef.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_NOCOMPACT = 0x0010;
inline constexpr UINT GMEM_NODISCARD = 0x0020;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_MODIFY = 0x0080;
inline constexpr UINT GMEM_DISCARDABLE = 0x0100;
inline constexpr UINT GMEM_NOT_BANKED = 0x1000;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GMEM_NOTIFY = 0x4000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
// GlobalFlags: lock count in the low byte, and these bits.
inline constexpr UINT GMEM_DISCARDED = 0x4000;
inline constexpr UINT GMEM_LOCKCOUNT = 0x00FF;

// Blocks are process-wide (every task sees them) and safe across threads.
// A block's size is its requested size; a request of 0 bytes fails, as it
// did on the original platform (callers that want 1 byte say so).
// A block's address stays the same while it is locked: GlobalReAlloc that
// would have to move a locked block fails, and GlobalFree refuses a locked
// block (unlock it first). GMEM_MODIFY changes only GMEM_DISCARDABLE (set
// or cleared) and GMEM_MOVEABLE (added); GMEM_ZEROINIT zeroes the growth.
// GlobalFlags is 0 for an invalid handle.
HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes);
// Returns the (same or new) handle, or NULL with the old block untouched.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT uFlags);
// NULL on success, hMem when it is no valid handle.
HGLOBAL GlobalFree(HGLOBAL hMem);
void* GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);  // TRUE while still locked
DWORD GlobalSize(HGLOBAL hMem);   // 0 for an invalid handle
UINT GlobalFlags(HGLOBAL hMem);
// The handle of the block that holds p (its first byte or any byte inside),
// NULL when no block does.
HGLOBAL GlobalHandle(const void* p);
// The largest block that could be allocated now (clamped to 32 bits).
DWORD GlobalCompact(DWORD dwMinFree);
// Free global memory in bytes (clamped to 32 bits).
DWORD GetFreeSpace(UINT fuFlags);

// The memory-manager information of the system (structure size 42).
struct MEMMANINFO {
  DWORD dwSize = 42;
  DWORD dwLargestFreeBlock = 0;
  DWORD dwMaxPagesAvailable = 0;
  DWORD dwMaxPagesLockable = 0;
  DWORD dwTotalLinearSpace = 0;   // pages
  DWORD dwTotalUnlockedPages = 0;
  DWORD dwFreePages = 0;
  DWORD dwTotalPages = 0;
  DWORD dwFreeLinearSpace = 0;    // pages
  DWORD dwSwapFilePages = 0;
  WORD wPageSize = 4096;
};
BOOL MemManInfo(MEMMANINFO* info);

// Test and configuration controls of the stand-in.
namespace kernel {
// Bytes of global memory the process may hold at once (default: a large
// figure from the machine's memory). Figures above 32 bits are clamped
// where a 32-bit value is returned.
void SetGlobalMemoryLimit(std::uint64_t bytes);
std::uint64_t GlobalMemoryLimit();
std::uint64_t DefaultGlobalMemoryLimit();  // the machine's physical memory
std::uint64_t GlobalMemoryInUse();
// The most global memory held at once since the last reset (which starts
// it at what is held then), so that a test can see what a call took.
std::uint64_t GlobalMemoryPeak();
void ResetGlobalMemoryPeak();
// Figures MemManInfo reports; by default derived from the limit.
void SetMemManInfo(const MEMMANINFO* info);  // nullptr: derive again
// Makes MemManInfo fail (as when the information cannot be had).
void SetMemManInfoAvailable(bool available);
}  // namespace kernel
