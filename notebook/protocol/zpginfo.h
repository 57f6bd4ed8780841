// One public page's id and annotation-count word, as the arbitrator hands
// them over with its role.
#pragma once

#include <cstdint>
#include <memory>

#include "notebook/model/classids.h"
#include "notebook/model/objectid.h"
#include "platform/kit/rwcollect.h"
#include "platform/kit/rwvstream.h"

class CCPAGEINFO : public RWCollectable {
  RW_DECLARE_COLLECTABLE(CCPAGEINFO, kCCPAGEINFO)
  // Count -1, no id.
  CCPAGEINFO() = default;
  // A copy of pId (none for NULL).
  CCPAGEINFO(const CCOBJECTID* pId, int nCount);
  CCPAGEINFO(const CCPAGEINFO& other);
  CCPAGEINFO& operator=(const CCPAGEINFO&) = delete;
  ~CCPAGEINFO() override;

  // Value stream only: version byte, count, the id as one object (nil when
  // there is none).
  RW_DECLARE_STREAM_GUTS(RWCollectable)
  void children(RWChildren& out) const override;

  const CCOBJECTID* GetPageId() const { return m_id.get(); }
  int GetCount() const { return m_count; }

 private:
  std::uint8_t m_version = 1;
  std::int16_t m_count = -1;
  std::unique_ptr<CCOBJECTID> m_id;
};
