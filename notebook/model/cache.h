// Cache items and the cache managers that purge them: decoded pictures and
// off-screen bitmaps stay in memory only while memory allows. A manager
// keeps its items in order of use (front: used longest ago) and purges the
// oldest unlocked ones when its count or byte limit is exceeded.
#pragma once

#include <cstdint>
#include <list>

#include "platform/gdi/wingdi.h"

class CLRUList;

class CLRUItem {
 public:
  // Starts purged, size 0, then attaches to pList (NULL: the default manager).
  explicit CLRUItem(CLRUList* pList = nullptr);
  CLRUItem(const CLRUItem&) = delete;
  CLRUItem& operator=(const CLRUItem&) = delete;
  virtual ~CLRUItem();

  virtual DWORD GetSize() const { return m_size; }
  // Tells the manager first (which may purge), then records the size.
  virtual void SetSize(DWORD cb);
  virtual DWORD ComputeSize() const { return 0; }
  // -1 when not purged; else clears purged and returns the lock count
  // (after locking with bLock).
  virtual int Reload(BOOL bLock);
  // -1 when purged, or locked and not forced; else purged, unlocked, 0.
  virtual int Purge(BOOL bForce);
  virtual int Lock();
  // Moves the item to the most recently used end; at lock count 0 the
  // manager purges with mode -6.
  virtual int Unlock();
  virtual int Attach(CLRUList* pList);
  virtual int Detach();

  bool IsPurged() const { return m_purged != 0; }
  WORD GetLockCount() const { return m_lockCount; }
  CLRUList* GetList() const { return m_list; }

 protected:
  void SetPurgedFlag(bool b) { m_purged = b ? 1 : 0; }

 private:
  DWORD m_size = 0;
  WORD m_lockCount = 0;
  WORD m_purged = 1;
  CLRUList* m_list = nullptr;
};

// An item holding a handle (global memory, or a GDI object in the kinds
// below); its data is freed when purged.
class CHandleItem : public CLRUItem {
 public:
  explicit CHandleItem(CLRUList* pList = nullptr) : CLRUItem(pList) {}
  ~CHandleItem() override;

  DWORD ComputeSize() const override;
  int Purge(BOOL bForce) override;
  // Gives a purged item new data: -1 for a zero handle or an item that was
  // not purged.
  virtual int Refresh(HANDLE h, BOOL bLock);
  virtual void FreeData();

  HANDLE GetHandle() const { return m_handle; }

 protected:
  // Destructors of the kinds call this: their FreeData is gone by the time
  // the base destructor runs.
  void ForcePurgeAndLeave();
  HANDLE m_handle = nullptr;
};

// A packed device-independent bitmap in global memory.
class CDibItem : public CHandleItem {
 public:
  explicit CDibItem(CLRUList* pList = nullptr) : CHandleItem(pList) {}
  ~CDibItem() override { ForcePurgeAndLeave(); }
  void FreeData() override;
};

// A GDI bitmap.
class CBitmapItem : public CHandleItem {
 public:
  explicit CBitmapItem(CLRUList* pList = nullptr) : CHandleItem(pList) {}
  ~CBitmapItem() override { ForcePurgeAndLeave(); }
  DWORD ComputeSize() const override;
  void FreeData() override;
  HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(m_handle); }
};

class CLRUList {
 public:
  static constexpr int kPurgeOne = -2;
  static constexpr int kPurgeAll = -3;
  static constexpr int kPurgeBytes = -4;
  static constexpr int kPurgeCount = -5;
  static constexpr int kPurgeLimits = -6;
  static constexpr WORD kNoCountLimit = 0xFFFF;
  static constexpr DWORD kNoByteLimit = 0xFFFFFFFF;

  CLRUList(WORD nCountLimit, DWORD cbLimit, DWORD cbMinLimit, DWORD cbItemThreshold);
  CLRUList(const CLRUList&) = delete;
  CLRUList& operator=(const CLRUList&) = delete;
  virtual ~CLRUList();

  virtual std::int64_t AdjustLimits(DWORD* pcbFreed);
  // Purges with -4 when the limit went down and returns its count.
  int SetByteLimit(DWORD cbLimit, DWORD* pcbFreed = nullptr);
  // Items purged, -1 for an unknown mode; 0 while disabled or while any
  // purge runs in the program.
  int Purge(int nMode, DWORD* pcbFreed = nullptr);

  void Enable(bool b) { m_enabled = b ? 1 : 0; }
  DWORD GetByteLimit() const { return m_byteLimit; }
  WORD GetCountLimit() const { return m_countLimit; }
  DWORD GetMinByteLimit() const { return m_minByteLimit; }
  DWORD GetItemThreshold() const { return m_itemThreshold; }
  const std::list<CLRUItem*>& Items() const { return m_items; }

  // The manager that items made without one join; NULL when none is set.
  static CLRUList* GetDefault();
  static CLRUList* SetDefault(CLRUList* p);  // returns the previous

 private:
  friend class CLRUItem;
  void Append(CLRUItem* p) { m_items.push_back(p); }
  void Remove(CLRUItem* p) { m_items.remove(p); }
  bool MoveToEnd(CLRUItem* p);
  void OnSizeChange(CLRUItem* p, DWORD cbNew);
  int DoPurge(int nMode, DWORD& cbFreed);
  // Purges from the front until nItems items or cbBytes bytes are freed.
  int PurgeOldest(DWORD nItems, DWORD cbBytes, DWORD& cbFreed);

  std::list<CLRUItem*> m_items;
  WORD m_countLimit;
  DWORD m_byteLimit;
  DWORD m_minByteLimit;
  DWORD m_itemThreshold;
  WORD m_idle = 1;
  WORD m_enabled = 1;
};

// A manager whose byte limit follows the free global memory.
class CMemoryLRUList : public CLRUList {
 public:
  CMemoryLRUList(WORD nPercent, DWORD cbFreeThreshold, WORD nCountLimit, DWORD cbLimit,
                 DWORD cbMinLimit, DWORD cbItemThreshold)
      : CLRUList(nCountLimit, cbLimit, cbMinLimit, cbItemThreshold),
        m_percent(nPercent),
        m_freeThreshold(cbFreeThreshold) {}

  // Sets the limit from MmGetFreeSpace; returns its change.
  std::int64_t AdjustLimits(DWORD* pcbFreed) override;
  // The byte limit for cbFree bytes free: the percentage of it (computed in
  // 64 bits, clamped below "no limit"), at least the minimum; the minimum
  // when free memory is not above the threshold.
  DWORD LimitFor(DWORD cbFree) const;

 private:
  WORD m_percent;
  DWORD m_freeThreshold;
};
