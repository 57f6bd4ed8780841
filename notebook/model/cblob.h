// The handle that annotations own on a blob: its own id, the participant
// from whom missing data can be fetched, the owner and the locks it took.
// Several handles can share one CCBLOB; a reference count on the blob
// decides when it is deleted.
#pragma once

#include <cstdint>

#include "notebook/model/blob.h"
#include "notebook/model/classids.h"
#include "platform/kernel/windef.h"
#include "platform/kit/rwcollect.h"

class CCANNOTATION;
class CCOBJECTID;
class RWHashDictionary;

class CCCACHABLEBLOB : public RWCollectable {
  RW_DECLARE_COLLECTABLE(CCCACHABLEBLOB, kCCCACHABLEBLOB)
  // File: version, id, the CCBLOB (shared blobs as back references).
  // Value stream: version, the source index (the local participant index
  // when complete and on request, else -1), id, the CCBLOB.
  RW_DECLARE_GUTS()
  // The id and the blob, owned (the blob shared by reference count: the last
  // handle to go deletes it).
  void children(RWChildren& out) const override;

  // No blob (the class factory's object before a restore).
  CCCACHABLEBLOB();
  // A new CCBLOB (wKind, dwTotal, pData): pData, when given, is a locked
  // pointer to a global block that the blob takes over.
  CCCACHABLEBLOB(WORD wKind, DWORD dwTotal, void* pData);
  // Shares the source's CCBLOB (a source without one is a fatal error).
  // The handle's id, owner, locks and dictionary start empty, the source
  // index at -1.
  CCCACHABLEBLOB(const CCCACHABLEBLOB& other);
  CCCACHABLEBLOB& operator=(const CCCACHABLEBLOB&) = delete;
  // Cancels its transfers, gives back its locks, releases its reference,
  // leaves its dictionary and deletes its id.
  ~CCCACHABLEBLOB() override;

  // Forwarded to the blob; 0 without one.
  virtual DWORD GetHeldLength() const;
  virtual DWORD GetSourceLength() const;
  virtual DWORD GetHeldOffset() const;
  virtual BOOL IsComplete() const;
  // Before data of the blob is sent, and after the last chunk of a send:
  // 0 here; -1 stops the transfer step.
  virtual int PrepareData();
  virtual int ReleaseData();

  // Locks the blob's data and counts the lock here; NULL without a blob.
  void* LockData();
  // -1 without a blob or when the blob refuses; else the blob's lock count.
  int UnlockData(BOOL bTouch);
  // Asks the transfer manager for the missing data when the blob is
  // incomplete and has a source.
  void RequestData();
  // Shares the blob through pDict (a blob of the same id already there is
  // taken over), registers the blob, then enters id -> handle once. The
  // handle, or NULL when a step fails.
  CCCACHABLEBLOB* Register(RWHashDictionary* pDict);
  // Cancels the handle's transfers and removes its id from pDict.
  void Unregister(RWHashDictionary* pDict);

  CCBLOB* GetBlob() const { return m_pBlob; }
  // The blob's kind and total size; 0 without a blob.
  WORD GetKind() const;
  DWORD GetTotalSize() const;
  CCOBJECTID* GetObjectId() const { return m_pId; }
  // Takes pId over (the previous id is deleted).
  void SetObjectId(CCOBJECTID* pId);
  CCANNOTATION* GetOwner() const { return m_pOwner; }
  void SetOwner(CCANNOTATION* pOwner) { m_pOwner = pOwner; }
  WORD GetLockCount() const { return m_locks; }
  RWHashDictionary* GetDictionary() const { return m_pDict; }
  std::int16_t GetSourceIndex() const { return m_source; }
  void SetSourceIndex(std::int16_t nIndex) { m_source = nIndex; }

 private:
  // Points the handle at pBlob (counted), letting its current blob go.
  void TakeBlob(CCBLOB* pBlob);
  void DropBlob();
  // Leaves the dictionary and deletes the id.
  void DropId();
  template <class Medium>
  void RestoreRefs(Medium& m, int nCause);

  std::uint8_t m_version = 1;
  CCBLOB* m_pBlob = nullptr;
  CCANNOTATION* m_pOwner = nullptr;
  WORD m_locks = 0;
  CCOBJECTID* m_pId = nullptr;
  RWHashDictionary* m_pDict = nullptr;
  std::int16_t m_source = -1;
};
