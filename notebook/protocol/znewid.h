// Hands the new id that a saved public meeting got to the other PCs.
#pragma once

#include <memory>

#include "notebook/model/classids.h"
#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"

// Phases: 0 at the saving PC, 1 at every other PC.
class CCNEWMEETINGIDMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCNEWMEETINGIDMESSAGE, kCCNEWMEETINGIDMESSAGE)
  // Nil id (the class factory's).
  CCNEWMEETINGIDMESSAGE() = default;
  // Sender index the local index, a copy of the public meeting's id, phase 0.
  explicit CCNEWMEETINGIDMESSAGE(CObjectManager* pOM);
  CCNEWMEETINGIDMESSAGE(const CCNEWMEETINGIDMESSAGE& other);
  CCNEWMEETINGIDMESSAGE& operator=(const CCNEWMEETINGIDMESSAGE&) = delete;

  // Version byte, the CCOMMESSAGE part, the meeting id as an object.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void children(RWChildren& out) const override;

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;
  virtual int OnPhase0();
  virtual int OnPhase1();

  const CCOBJECTID* GetMeetingId() const { return m_id.get(); }

 private:
  BYTE m_version = 1;
  std::unique_ptr<CCOBJECTID> m_id;
};
