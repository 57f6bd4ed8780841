// A global memory block locked for the life of the owner (or until
// Unlock). Nothing is locked for a NULL handle or a block that cannot be
// locked, and then GetData is NULL.
#pragma once

#include "platform/kernel/gmem.h"

class CGlobalLock {
 public:
  explicit CGlobalLock(HGLOBAL hMem) : m_hMem(hMem), m_pData(hMem != nullptr ? ::GlobalLock(hMem) : nullptr) {}
  ~CGlobalLock() { Unlock(); }
  CGlobalLock(const CGlobalLock&) = delete;
  CGlobalLock& operator=(const CGlobalLock&) = delete;

  void* GetData() const { return m_pData; }
  HGLOBAL GetHandle() const { return m_hMem; }
  void Unlock() {
    if (m_pData != nullptr) ::GlobalUnlock(m_hMem);
    m_pData = nullptr;
  }

 private:
  HGLOBAL m_hMem;
  void* m_pData;
};
