// Large data of the notebook (picture bands, OLE native data, file pieces):
// a block of known total size of which one contiguous range, the held
// range, is present. The bytes live in one global-memory block that the blob
// cache may swap out while nobody has it locked.
#pragma once

#include <cstdint>

#include "notebook/model/classids.h"
#include "platform/kernel/windef.h"
#include "platform/kit/rwcollect.h"

class CBlobCache;
class CCCACHABLEBLOB;
class CCOBJECTID;
class RWFileManager;
class RWHashDictionary;

// The largest total size a restored blob may claim; a record that claims
// more is refused as a bad read.
inline constexpr std::uint32_t kBlobMaxTotalSize = 256u * 1024u * 1024u;

// What blobs and their handles need of the blob transfer manager and the
// object manager. Those install an implementation for their task; without
// one the on-request switch is off, there is no local participant index and
// requests and cancels do nothing.
class CBlobServices {
 public:
  virtual ~CBlobServices() = default;
  // The transfer manager's program-wide on-request switch: blob data is
  // left out of messages and fetched by transfer instead.
  virtual BOOL IsOnRequest() = 0;
  // CObjectManager::LocalParticipantIndex; -1 when there is none.
  virtual int LocalParticipantIndex() = 0;
  // Queues a request for the handle's missing data.
  virtual int QueueRequest(CCCACHABLEBLOB* pBlob) = 0;
  // Drops every send and request record of the handle.
  virtual void CancelTransfers(CCCACHABLEBLOB* pBlob) = 0;
};

// The current task's services; NULL when none is installed.
CBlobServices* BlobGetServices();
// Installs p for the current task (NULL removes it); returns the previous.
CBlobServices* BlobSetServices(CBlobServices* p);
// The on-request switch as the installed services answer it (FALSE without).
BOOL BlobIsOnRequest();

class CCBLOB : public RWCollectable {
  RW_DECLARE_COLLECTABLE(CCBLOB, kCCBLOB)
  // The id, owned.
  void children(RWChildren& out) const override;

  // State flags.
  static constexpr WORD kSwappedOut = 0x01;  // block freed, bytes in the swap file
  static constexpr WORD kSwapStale = 0x10;   // swap copy older than the bytes, or none

  // Kind 0, total size 0, allocation pending, no id, in no cache (the class
  // factory's object before a restore).
  CCBLOB();
  // With pData (a locked pointer to a global block of at least dwTotal
  // bytes, e.g. from MmGlobalAllocPtr) the blob takes the block over and
  // holds all of it; without, it allocates a zero-filled block and holds
  // nothing. A fresh id; enters the default blob cache when dwTotal is not 0.
  CCBLOB(WORD wKind, DWORD dwTotal, void* pData);
  // Same kind and size, the source's held range copied in, a fresh id.
  CCBLOB(const CCBLOB& other);
  CCBLOB& operator=(const CCBLOB&) = delete;
  // Leaves its dictionary and its cache, deletes its id, frees its data.
  ~CCBLOB() override;

  // Two bodies, as the media's layouts differ. Value stream: version, id,
  // kind, total, the held length, a marker (0 incomplete, 1 complete but
  // left out while on request, 2 the data and a 32-bit 0). File: version,
  // id, kind, total, held offset, held length and, when something is held,
  // marker 0, the held bytes and a 32-bit 0 (no 0 in the older layout). A
  // file's marker 1 reads as nothing held.
  void saveGuts(RWvostream&) const override;
  void saveGuts(RWFile&) const override;
  void restoreGuts(RWvistream&) override;
  void restoreGuts(RWFile&) override;

  virtual DWORD GetHeldLength() const;
  // The held length the sending participant had; 0 unless from a message.
  virtual DWORD GetSourceLength() const;
  virtual DWORD GetHeldOffset() const;
  // Held offset 0 and held length equal to the total size.
  virtual BOOL IsComplete() const;

  // Brings the data back from the swap file when needed, counts the lock
  // and returns the data (byte i of the whole data at data + i). Without a
  // cache, or when the swap-in fails, a fatal error.
  void* LockData();
  // -1 without a cache or when not locked; otherwise the new lock count.
  // With bTouch a large blob becomes the cache's most recently used; then
  // the cache trims itself to its limit.
  int UnlockData(BOOL bTouch);
  // Copies cb bytes to position pos and merges [pos, pos + cb) into the held
  // range; -1 (nothing changed) when the range cannot be merged.
  int WriteData(const void* pSrc, DWORD cb, DWORD pos);
  // nMode -1: refused (-1) while locked, the blob goes back into the default
  // cache; any other: the blob leaves its cache. Then the data is freed and
  // nothing is held.
  int Empty(int nMode);
  // Leaves the old cache (-1 when that fails) and enters pCache (or none).
  int SetCache(CBlobCache* pCache);
  // Enters id -> blob in pDict at the first registration; counts further
  // ones. No dictionary: the blob; no id or a failed insertion: NULL.
  CCBLOB* Register(RWHashDictionary* pDict);
  // Uncounts one registration; at zero leaves the dictionary.
  void Unregister(RWHashDictionary* pDict);

  // The blob cache's swap operations, on its open swap file: 0 or -1.
  // Writing needs a swap position; it writes the held bytes when stale and
  // frees the block. Reading allocates the block again and reads them back.
  int WriteToSwap(RWFileManager& file);
  int ReadFromSwap(RWFileManager& file);

  WORD GetKind() const { return m_kind; }
  void SetKind(WORD wKind) { m_kind = wKind; }
  DWORD GetTotalSize() const { return m_total; }
  // The data block without locking it (NULL while swapped out or not yet
  // allocated); only meaningful while the caller holds a lock.
  void* GetData() const { return m_pData; }
  CCOBJECTID* GetId() const { return m_pId; }
  WORD GetStateFlags() const { return m_state; }
  WORD GetLockCount() const { return m_locks; }
  WORD GetRefCount() const { return m_refs; }
  WORD GetRegisterCount() const { return m_registrations; }
  RWHashDictionary* GetDictionary() const { return m_pDict; }
  CBlobCache* GetCache() const { return m_pCache; }
  DWORD GetSwapPosition() const { return m_swapPos; }
  BOOL IsSwappedOut() const { return (m_state & kSwappedOut) != 0; }

 private:
  friend class CBlobCache;
  friend class CCCACHABLEBLOB;

  // Merges [pos, pos + cb) into the held range; false when refused.
  bool MergeRange(DWORD pos, DWORD cb);
  // A zero-filled block of the total size (1 byte for 0); false when none.
  bool AllocateBlock();
  void FreeBlock();
  void EnterDefaultCache(int nLine);
  // Leaves the dictionary and deletes the id.
  void DropId();
  template <class Medium>
  void RestoreId(Medium& m, int nCause);
  void SetState(WORD wFlags, bool bOn);

  // A handle comes to point to the blob: the first one takes the reference
  // the blob was made with, every further one adds one.
  void Adopt();
  // A handle lets go; the blob is deleted when no reference is left.
  void Release();

  std::uint8_t m_version = 1;
  WORD m_kind = 0;
  void* m_pData = nullptr;
  DWORD m_total = 0;
  DWORD m_held = 0;
  DWORD m_sourceLength = 0;
  DWORD m_offset = 0;
  WORD m_allocPending = 0;
  WORD m_state = kSwapStale;
  WORD m_refs = 1;
  CCOBJECTID* m_pId = nullptr;
  WORD m_registrations = 0;
  RWHashDictionary* m_pDict = nullptr;
  CBlobCache* m_pCache = nullptr;
  WORD m_locks = 0;
  DWORD m_swapPos = 0;
  bool m_adopted = false;  // a handle holds the reference the blob was made with
};
