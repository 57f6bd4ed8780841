// The blob cache: decides which blob data stays in memory. Small blobs stay;
// large ones are swapped out to one swap file, oldest use first, when the
// bytes in memory exceed the memory limit, and are read back when locked.
//
// The swap file lives in a private folder (a per-user subfolder, mode 0700,
// of the configured or temporary directory), is created exclusively with
// owner-only rights and stays locked (flock) while the cache lives, so that
// the sweep of stale swap files at Open never deletes another running
// instance's file.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "platform/kernel/windef.h"

class CCBLOB;
class RWFileManager;

class CBlobCache {
 public:
  // Name prefix of the swap files.
  static constexpr const char* kSwapPrefix = "~SF";
  // The small-blob limit the object manager opens the cache with.
  static constexpr DWORD kDefaultSmallLimit = 2048;
  // Message 906, shown once when a swap-out fails.
  static constexpr UINT kIdsSwapFull = 906;

  // Empty lists, no swap file. Until Open succeeds nothing is swapped (the
  // memory limit does not matter), so blobs stay in memory.
  CBlobCache();
  CBlobCache(const CBlobCache&) = delete;
  CBlobCache& operator=(const CBlobCache&) = delete;
  // Empties the lists (the blobs are not touched), deletes the swap file and
  // stops being the default.
  ~CBlobCache();

  // The cache that blobs enter when they are made or restored (the task's;
  // NULL when none). SetDefault returns the previous one.
  static CBlobCache* GetDefault();
  static CBlobCache* SetDefault(CBlobCache* pCache);

  // Deletes stale swap files, turns the automatic limit on, sets the memory
  // limit and the small-blob limit, makes and creates the swap file
  // (lpszDirectory: a system path; NULL or empty for the BlobCacheDir
  // setting or else the temporary folder). 0, or -1 when no name could be
  // made (also when the private folder cannot be had). A failed creation
  // is a fatal error.
  int Open(DWORD dwMemoryLimit, DWORD dwSmallLimit, LPCSTR lpszDirectory);

  // Stores the limit; when it went down, makes room for 0 bytes and reports
  // how far the in-memory bytes fell. Returns 0.
  int SetMemoryLimit(DWORD dwLimit, DWORD* pdwFreed = nullptr);
  // The limit from the BlobCacheSize setting (KB), else from the free
  // memory: half of the smaller figure when above 512 bytes, else 8192.
  void UpdateMemoryLimit(DWORD* pdwFreed = nullptr);

  // Enters a blob (in memory, stale): small or large list by its size.
  int Add(CCBLOB* pBlob);
  // Takes a blob out and gives its swap space back; -1 when it was in no
  // list or the swap file refuses.
  int Remove(CCBLOB* pBlob);
  // Brings a swapped-out blob back as the most recently used; 0 for one in
  // memory, -1 when the read fails.
  int SwapIn(CCBLOB* pBlob);
  // Makes a large blob the most recently used (an unlock with touch).
  void Touch(CCBLOB* pBlob);
  // Swaps large unlocked blobs out, oldest first, until the in-memory bytes
  // fit the limit less cb. -1 when a swap-out failed (the cache is full
  // from then on).
  int MakeRoom(DWORD cb);

  // The cache's share of a memory release at nLevel, while it holds data
  // in memory: levels 1 and 4 give up the whole limit, 2 a third, 3 two
  // thirds, or the bytes the memory manager still wants (MmBytesWanted)
  // when that is more; the limit is lowered by it (swapping data out) and
  // the bytes freed are taken off MmBytesWanted. Other levels do nothing.
  // Returns the bytes freed.
  DWORD ReleaseMemory(UINT nLevel);
  // A release handler for the memory manager's release list, with the cache
  // as dwData: level 0 (memory plentiful again) recomputes the limit, the
  // others run ReleaseMemory.
  static int OnMemoryRelease(UINT nPriority, std::uintptr_t dwData, int nEvent);

  DWORD GetMemoryLimit() const { return m_memoryLimit; }
  DWORD GetSmallLimit() const { return m_smallLimit; }
  DWORD GetInMemoryBytes() const { return m_inMemory; }
  BOOL IsFull() const { return m_full; }
  BOOL IsAutomatic() const { return m_automatic; }
  // The swap file's path on this machine; empty before Open.
  const std::string& GetSwapFileName() const { return m_swapName; }
  const std::list<CCBLOB*>& GetLargeList() const { return m_large; }
  const std::list<CCBLOB*>& GetSwappedList() const { return m_swapped; }
  const std::list<CCBLOB*>& GetSmallList() const { return m_small; }

 private:
  bool IsSmall(const CCBLOB* pBlob) const;
  int SwapOut(CCBLOB* pBlob);
  void Recount();
  void SetFull();
  // Deletes the swap files in sFolder that no running instance holds.
  void DeleteStaleSwapFiles(const std::string& sFolder);
  bool CreateSwapFile(const std::string& sFolder);

  std::list<CCBLOB*> m_large;
  std::list<CCBLOB*> m_swapped;
  std::list<CCBLOB*> m_small;
  DWORD m_memoryLimit = 0xFFFFFFFF;
  DWORD m_smallLimit = kDefaultSmallLimit;
  DWORD m_inMemory = 0;
  BOOL m_full = FALSE;
  BOOL m_automatic = FALSE;
  std::string m_swapName;
  int m_lockFd = -1;  // holds the swap file's lock while the cache lives
};
