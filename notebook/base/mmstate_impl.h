// The memory manager's task state; for the manager's own modules only.
#pragma once

#include <array>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "notebook/base/memmgr.h"

inline constexpr DWORD kMmMainReserveSize = 131072;
inline constexpr DWORD kMmFatalReserveSize = 32768;
inline constexpr std::size_t kMmBufferSize = 640;
// The ids of the texts loaded at construction, in loading order.
inline constexpr std::array<UINT, 9> kMmTextIds{959, 957, 958, 960, 961, 857, 965, 967, 968};
inline constexpr UINT kMmCaptionId = 857;
// Above this much available memory the low-memory state can end.
inline constexpr std::uint64_t kMmPlentiful = 2097152;

struct MmTaskState {
  int refs = 0;  // live CMemoryManager objects

  // Present while refs > 0. The lists are shared so that one being run
  // survives a handler that deletes the manager.
  std::shared_ptr<CMmHandlerList> suspend;
  std::shared_ptr<CMmHandlerList> release;
  std::shared_ptr<CMmHandlerList> emergency;
  std::unique_ptr<CMmReserve> mainReserve;
  std::unique_ptr<CMmReserve> fatalReserve;
  std::unique_ptr<std::array<char, kMmBufferSize>> buffer;
  std::array<std::string, kMmTextIds.size()> texts;

  UINT newHandlerFlags = MM_THROW;
  DWORD newHandlerSize = 0;  // the request of the MmAlloc under way, if any

  bool lowMemory = false;
  bool recovering = false;
  bool releaseBusy = false;          // a release pass or the Retry/Cancel box
  bool releaseHandlersBusy = false;  // the release list is being run
  bool fatal = false;
  bool warned = false;
  bool gaveUp = false;
  bool episode = false;  // a recovery happened in the current top-level call
  UINT releaseLevel = 2;  // next level to run
  DWORD bytesWanted = 0;
  DWORD lastFreeSpace = 0;

  std::terminate_handler prevTerminate = nullptr;
  std::new_handler prevNewHandler = nullptr;
};

MmTaskState& mmState();

// Sets a flag for the lifetime of the guard and clears it afterwards, also
// when a handler throws.
class MmFlagGuard {
 public:
  explicit MmFlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
  MmFlagGuard(const MmFlagGuard&) = delete;
  MmFlagGuard& operator=(const MmFlagGuard&) = delete;
  ~MmFlagGuard() { m_flag = false; }

 private:
  bool& m_flag;
};

// Runs a list when it exists and holds a node.
void mmRunList(std::shared_ptr<CMmHandlerList> list, int nEvent);
// The low-memory warning after a top-level call that succeeded only
// through a recovery (not with MM_NOWARN).
void mmWarnAfterRecovery(const MmTaskState& st, bool succeeded, UINT fuMm);
// The text of id from the loaded texts ("" when absent).
LPCSTR mmText(const MmTaskState& st, UINT nID);
// Available memory in 64 bits; physical free memory through pcbPhysical.
std::uint64_t mmFreeSpace(std::uint64_t* pcbPhysical);
// Returns the run time's free heap to the system and compacts all global
// memory; the largest free block afterwards.
DWORD mmCompactAll();
// Clamps a byte figure to 32 bits.
constexpr DWORD mmClamp32(std::uint64_t n) {
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(n);
}
