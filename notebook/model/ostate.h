// Counters of the operations under way that wait for other participants or
// for the arbitrator. The record stores no fields on either medium.
#pragma once

#include <cstdint>

#include "notebook/model/classids.h"
#include "platform/kit/rwcollect.h"

class CCOSTATE : public RWCollectable {
  RW_DECLARE_COLLECTABLE(CCOSTATE, kCCOSTATE)

  CCOSTATE() = default;
  CCOSTATE(const CCOSTATE&) = default;
  CCOSTATE& operator=(const CCOSTATE&) = default;

  // n == 1 raises the counter by one, any other n lowers it by one (with no
  // lower bound). Each returns 0.
  int SetOpenPending(int n);
  int SetMergePending(int n);
  int SetDeletePending(int n);
  int SetAnnotationAddPending(int n);
  int SetPageAddPending(int n);
  int SetArbitrationPending(int n);
  int SetOwnershipPending(int n);

  // n == 1: whether the counter is above 0; any other n: whether it is 0.
  bool IsMergePending(int n) const;
  bool IsDeletePending(int n) const;
  bool IsPageAddPending(int n) const;
  bool IsArbitrationPending(int n) const;
  bool IsOwnershipPending(int n) const;

  // Any counter but ownership above 0.
  bool IsBusy() const;
  bool IsOpenOrMergePending() const;
  // The delete, annotation-add, page-add or arbitration counter above 0.
  bool IsEditPending() const;

 private:
  std::int16_t m_open = 0;
  std::int16_t m_merge = 0;
  std::int16_t m_delete = 0;
  std::int16_t m_annotationAdd = 0;
  std::int16_t m_pageAdd = 0;
  std::int16_t m_arbitration = 0;
  std::int16_t m_ownership = 0;
};
