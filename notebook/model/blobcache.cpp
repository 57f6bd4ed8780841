/*
 * Keeps the memory taken by blobs near a limit by moving the blocks of large ones to a swap file
 * and back. A blob is in one of three lists: small ones stay in memory, large ones stand in order
 * of use with the oldest in front, and swapped-out ones wait for SwapIn. m_inMemory counts the
 * total sizes of the first two. CCBLOB drives the cache: SetCache calls Add and Remove, LockData
 * calls SwapIn, UnlockData calls Touch and MakeRoom. Nothing is swapped out until Open has made a
 * swap file, and the cache does not own the blobs.
 */
#include "notebook/model/blobcache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "notebook/base/apperror.h"
#include "notebook/base/memmgr.h"
#include "notebook/base/omfile.h"
#include "notebook/base/vxutil.h"
#include "notebook/model/blob.h"
#include "platform/afx/afxexcept.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/savefile.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"
#include "platform/kit/rwerr.h"
#include "platform/kit/rwfilemgr.h"
#include "platform/user/msgbox.h"

namespace {

constexpr LPCSTR kModule = "cache";
// Below this much free memory the limit falls back to a fixed floor.
constexpr DWORD kLowFreeMemory = 512;
constexpr DWORD kFloorLimit = 8192;
// Names tried when another instance creates the same name first.
constexpr int kCreateAttempts = 16;

struct BlobCacheState {
  CBlobCache* defaultCache = nullptr;
};

BlobCacheState& cacheState() { return kernel::TaskState<BlobCacheState>(); }

[[noreturn]] void fatal(int nPrompt, long nLine) { AppFatalError(2, nPrompt, kModule, nLine); }

bool eraseFrom(std::list<CCBLOB*>& list, CCBLOB* p) {
  auto it = std::find(list.begin(), list.end(), p);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

std::string withSeparator(std::string s) {
  if (s.empty() || (s.back() != '\\' && s.back() != '/')) s += '\\';
  return s;
}

// The per-user folder under base (a system path) that holds the swap
// files: created 0700, and used only when it is a real folder of this user
// that nobody else can enter. The system path of it, or nullopt.
std::optional<std::string> privateFolder(const std::string& base) {
  // The user id in the name gives each user a separate folder. The joined name is returned, not
  // the resolved path, so callers resolve the names they build on it.
  const std::string folder = withSeparator(base) + "mdswap-" + std::to_string(::geteuid());
  const std::optional<std::string> path = kernel::ResolvePath(folder);
  if (!path || !kernel::OwnerOnlyFolder(*path)) return std::nullopt;
  return folder;
}

std::string takeString(char* p) {
  std::unique_ptr<char[]> owned(p);
  return p != nullptr ? std::string(p) : std::string();
}

// Opens the swap file for one operation; NULL when it cannot be opened.
std::unique_ptr<RWFileManager> openSwap(const std::string& name) {
  // Both kinds of open failure become a null result, so that each caller decides whether it is
  // fatal.
  try {
    auto fm = std::make_unique<RWFileManager>(name.c_str(), "rb+");
    if (fm->isValid()) return fm;
  } catch (const CFileException&) {
  } catch (const RWxmsg&) {
  }
  return nullptr;
}

}  // namespace

CBlobCache* CBlobCache::GetDefault() { return cacheState().defaultCache; }

CBlobCache* CBlobCache::SetDefault(CBlobCache* pCache) {
  return std::exchange(cacheState().defaultCache, pCache);
}

CBlobCache::CBlobCache() = default;

CBlobCache::~CBlobCache() {
  // The blobs outlive the cache: they only forget it.
  for (auto* list : {&m_large, &m_swapped, &m_small}) {
    for (CCBLOB* p : *list) p->m_pCache = nullptr;
    list->clear();
  }
  if (!m_swapName.empty()) ::unlink(m_swapName.c_str());
  if (m_lockFd >= 0) ::close(m_lockFd);
  if (GetDefault() == this) SetDefault(nullptr);
}

// The total size decides, not the held length. It must not change while the blob is in a list,
// because Remove uses the same test to choose the list to search.
bool CBlobCache::IsSmall(const CCBLOB* pBlob) const { return pBlob->GetTotalSize() < m_smallLimit; }

void CBlobCache::Recount() {
  std::uint64_t sum = 0;
  for (const auto* list : {&m_small, &m_large})
    for (const CCBLOB* p : *list) sum += p->GetTotalSize();
  m_inMemory = static_cast<DWORD>(std::min<std::uint64_t>(sum, 0xFFFFFFFF));
}

// ---------------------------------------------------------------- opening

int CBlobCache::Open(DWORD dwMemoryLimit, DWORD dwSmallLimit, LPCSTR lpszDirectory) {
  std::string base = lpszDirectory != nullptr ? lpszDirectory : "";
  if (base.empty()) base = takeString(OmBlobCacheDirSetting());
  if (base.empty()) base = takeString(OmTempFolder());
  const std::optional<std::string> folder = privateFolder(base);
  if (!folder) return -1;

  DeleteStaleSwapFiles(*folder);
  // While this is set, each Add and Remove works the limit out anew, so dwMemoryLimit holds only
  // until the next of them.
  m_automatic = TRUE;
  SetMemoryLimit(dwMemoryLimit);
  if (dwSmallLimit != m_smallLimit) {
    m_smallLimit = dwSmallLimit;
    // Blobs already in memory move to the list their size now calls for.
    std::list<CCBLOB*> all;
    // Former small blobs that now count as large end up ahead of the old large ones, so they are
    // the first to be swapped out.
    all.splice(all.end(), m_small);
    all.splice(all.end(), m_large);
    for (CCBLOB* p : all) (IsSmall(p) ? m_small : m_large).push_back(p);
    Recount();
  }
  if (!CreateSwapFile(*folder)) return -1;
  m_full = FALSE;
  return 0;
}

bool CBlobCache::CreateSwapFile(const std::string& sFolder) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string name = takeString(OmUniqueFileName(sFolder.c_str(), kSwapPrefix));
    if (name.empty()) return false;
    const std::optional<std::string> path = kernel::ResolvePath(name);
    if (!path) return false;
    // Created exclusively and locked before it shows the meeting format,
    // so that no other instance's sweep ever takes it for a stale one.
    const int fd = ::open(path->c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      fatal(kAppPromptMemory, __LINE__);
    }
    // Another instance's sweep may hold the new, still empty file's lock for
    // the moment it takes to see that it is no swap file yet: wait for it.
    int locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR) locked = ::flock(fd, LOCK_EX);
    if (locked != 0) {
      ::close(fd);
      ::unlink(path->c_str());
      fatal(kAppPromptMemory, __LINE__);
    }
    // Starts as a failure, so that a file that cannot be opened ends in the same branch as one
    // that cannot be initialised.
    int code = kOmFileCannotSave;
    if (std::unique_ptr<RWFileManager> fm = openSwap(*path)) code = OmInitMeetingFile(*fm, kOmAnyVersion, kOmKindSwap);
    if (code != kOmFileOk) {
      ::unlink(path->c_str());
      ::close(fd);
      fatal(kAppPromptMemory, __LINE__);
    }
    if (!m_swapName.empty()) ::unlink(m_swapName.c_str());
    if (m_lockFd >= 0) ::close(m_lockFd);
    m_swapName = *path;
    // The flock lock belongs to this open descriptor, which must stay open as long as the swap
    // file is in use. The separate opens and closes of openSwap do not release it.
    m_lockFd = fd;
    return true;
  }
  return false;
}

void CBlobCache::DeleteStaleSwapFiles(const std::string& sFolder) {
  const std::string pattern = withSeparator(sFolder) + kSwapPrefix + "*.*";
  kernel::DosFindData data{};
  for (int rc = kernel::DosFindFirst(pattern, kernel::DOS_ATTR_NORMAL, data); rc == 0;
       rc = kernel::DosFindNext(data)) {
    const std::string name = withSeparator(sFolder) + data.name;
    const std::optional<std::string> path = kernel::ResolvePath(name);
    if (!path || *path == m_swapName) continue;
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A running instance holds the lock on its swap file for its life.
    struct stat held, named;
    // A file is deleted only if its lock is free, it checks out as a swap file and its name still
    // leads to the inode that was locked. The last test matters because the name may have passed
    // to a new file between the open and the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        OmCheckMeetingFile(name.c_str(), kOmAnyVersion, kOmKindSwap, nullptr) == kOmFileOk &&
        ::fstat(fd, &held) == 0 && ::lstat(path->c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
      ::unlink(path->c_str());
    ::close(fd);
  }
}

// ---------------------------------------------------------------- limits

int CBlobCache::SetMemoryLimit(DWORD dwLimit, DWORD* pdwFreed) {
  const DWORD old = m_memoryLimit;
  m_memoryLimit = dwLimit;
  Recount();
  DWORD freed = 0;
  // Raising the limit moves nothing; lowering it trims at once, and the freed amount is what the
  // trim took off m_inMemory.
  if (dwLimit < old) {
    const DWORD before = m_inMemory;
    MakeRoom(0);
    freed = before > m_inMemory ? before - m_inMemory : 0;
  }
  if (pdwFreed != nullptr) *pdwFreed = freed;
  return 0;
}

void CBlobCache::UpdateMemoryLimit(DWORD* pdwFreed) {
  const int kb = OmBlobCacheSizeSetting();
  DWORD limit = 0;
  if (kb >= 0) {
    limit = static_cast<DWORD>(kb) * 1024;
  } else {
    DWORD physical = 0;
    const DWORD available = MmGetFreeSpace(&physical);
    const DWORD free = std::min(available, physical);
    // With 1000000 bytes free the limit is 500000; with 512 or fewer it is 8192.
    limit = free > kLowFreeMemory ? free / 2 : kFloorLimit;
  }
  SetMemoryLimit(limit, pdwFreed);
}

DWORD CBlobCache::ReleaseMemory(UINT nLevel) {
  if (m_inMemory == 0) return 0;
  std::uint64_t share = 0;
  switch (nLevel) {
    case 1:
    case 4: share = 100; break;
    case 2: share = 33; break;
    case 3: share = 67; break;
    default: return 0;
  }
  const std::uint64_t base = m_memoryLimit;
  DWORD& wanted = MmBytesWanted();
  // The larger amount is taken off the limit, not off the memory in use. With a limit of 1000000,
  // level 2 and 500000 wanted, the share is only 330000, so the limit drops by 500000 to 500000.
  // If just 400000 bytes are in memory, that frees nothing.
  const std::uint64_t amount = std::max<std::uint64_t>(share * base / 100, wanted);
  DWORD freed = 0;
  SetMemoryLimit(amount >= base ? 0 : static_cast<DWORD>(base - amount), &freed);
  wanted = freed >= wanted ? 0 : wanted - freed;
  return freed;
}

// dwData carries the cache pointer. Event 0 works the limit out anew, which can raise it again
// after ReleaseMemory lowered it; other events serve as the release level.
int CBlobCache::OnMemoryRelease(UINT, std::uintptr_t dwData, int nEvent) {
  auto* cache = reinterpret_cast<CBlobCache*>(dwData);
  if (cache == nullptr) return 0;
  if (nEvent == 0)
    cache->UpdateMemoryLimit();
  else
    cache->ReleaseMemory(static_cast<UINT>(nEvent));
  return 0;
}

// ---------------------------------------------------------------- entering and leaving

int CBlobCache::Add(CCBLOB* pBlob) {
  if (m_automatic) UpdateMemoryLimit();
  pBlob->SetState(CCBLOB::kSwappedOut, false);
  pBlob->SetState(CCBLOB::kSwapStale, true);
  // Room is made before the blob is listed, so that it cannot be swapped out itself. Its total
  // size counts even when little of it is held.
  MakeRoom(pBlob->GetTotalSize());
  (IsSmall(pBlob) ? m_small : m_large).push_back(pBlob);
  m_inMemory += pBlob->GetTotalSize();
  return 0;
}

int CBlobCache::Remove(CCBLOB* pBlob) {
  // Read before the flag is cleared below, as it decides which list to search and whether the size
  // is counted in m_inMemory.
  const bool swapped = pBlob->IsSwappedOut();
  std::list<CCBLOB*>& list = swapped ? m_swapped : IsSmall(pBlob) ? m_small : m_large;
  if (!eraseFrom(list, pBlob)) return -1;
  int result = 0;
  if (pBlob->m_swapPos != 0) {
    std::unique_ptr<RWFileManager> fm = openSwap(m_swapName);
    if (!fm) {
      result = -1;
    } else {
      try {
        fm->deallocate(static_cast<RWoffset>(pBlob->m_swapPos));
      } catch (const CFileException&) {
        result = -1;
      } catch (const RWxmsg&) {
        result = -1;
      }
    }
    pBlob->m_swapPos = 0;
  }
  if (!swapped) m_inMemory -= std::min(m_inMemory, pBlob->GetTotalSize());
  if (m_automatic) UpdateMemoryLimit();
  pBlob->SetState(CCBLOB::kSwappedOut, false);
  pBlob->SetState(CCBLOB::kSwapStale, true);
  return result;
}

// Moves the blob to the back, so that MakeRoom, which starts at the front, reaches it last. Small
// and swapped-out blobs have no order to keep.
void CBlobCache::Touch(CCBLOB* pBlob) {
  if (pBlob->IsSwappedOut() || IsSmall(pBlob)) return;
  if (eraseFrom(m_large, pBlob)) m_large.push_back(pBlob);
}

// ---------------------------------------------------------------- swapping

int CBlobCache::MakeRoom(DWORD cb) {
  if (m_full || m_swapName.empty()) return 0;
  // With a limit of 1000 and cb 300 the target is 700. Locked and small blobs stay in memory, so 0
  // is returned even when the target is not reached.
  const DWORD target = cb < m_memoryLimit ? m_memoryLimit - cb : 0;
  for (auto it = m_large.begin(); it != m_large.end() && m_inMemory > target;) {
    CCBLOB* p = *it++;  // a swap-out moves p to the swapped list
    if (p->GetLockCount() != 0 || p->IsSwappedOut() || p->GetData() == nullptr || p->m_allocPending != 0)
      continue;
    if (SwapOut(p) != 0) {
      SetFull();
      return -1;
    }
  }
  return 0;
}

void CBlobCache::SetFull() {
  // Set before the message, so that MakeRoom does nothing while the box is up. Swapping out then
  // stays off until Open clears the flag.
  m_full = TRUE;
  AppMessageBox(kIdsSwapFull, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION);
}

int CBlobCache::SwapOut(CCBLOB* pBlob) {
  if (m_full || pBlob->GetData() == nullptr || pBlob->m_allocPending != 0 || pBlob->IsSwappedOut() ||
      pBlob->GetLockCount() != 0)
    return 0;
  std::unique_ptr<RWFileManager> fm = openSwap(m_swapName);
  if (!fm) fatal(kAppPromptInternal, __LINE__);
  if (pBlob->m_swapPos == 0) {
    try {
      // Space for the whole size is allocated once and kept, so the held range can grow and later
      // swap-outs go to the same place.
      pBlob->m_swapPos = static_cast<DWORD>(fm->allocate(pBlob->GetTotalSize()));
    } catch (const CFileException&) {
      return -1;
    } catch (const RWxmsg& e) {
      if (!e.error().isFileError()) throw;
      return -1;
    }
  }
  if (pBlob->WriteToSwap(*fm) != 0) return -1;
  fm.reset();
  if (!eraseFrom(m_large, pBlob)) fatal(kAppPromptInternal, __LINE__);
  m_swapped.push_back(pBlob);
  m_inMemory -= std::min(m_inMemory, pBlob->GetTotalSize());
  return 0;
}

int CBlobCache::SwapIn(CCBLOB* pBlob) {
  if (!pBlob->IsSwappedOut()) return 0;
  if (pBlob->GetData() != nullptr) fatal(kAppPromptInternal, __LINE__);
  // The blob is still in the swapped list, so this trim cannot pick it. The result is ignored: the
  // blob is brought in even if that exceeds the limit.
  MakeRoom(pBlob->GetTotalSize());
  {
    std::unique_ptr<RWFileManager> fm = openSwap(m_swapName);
    if (!fm) fatal(kAppPromptInternal, __LINE__);
    // On failure the blob stays in the swapped list with its flag set, so list and state still
    // agree.
    if (pBlob->ReadFromSwap(*fm) != 0) return -1;
  }
  if (!eraseFrom(m_swapped, pBlob)) fatal(kAppPromptInternal, __LINE__);
  m_large.push_back(pBlob);
  m_inMemory += pBlob->GetTotalSize();
  return 0;
}
