// A participant sends its record again after the user changed the own
// name.
#pragma once

#include "notebook/model/classids.h"
#include "notebook/protocol/zaddpart.h"

class CCUPDATEPARTICIPANTMESSAGE : public CCADDPARTICIPANTMESSAGE {
  RW_DECLARE_COLLECTABLE(CCUPDATEPARTICIPANTMESSAGE, kCCUPDATEPARTICIPANTMESSAGE)
  CCUPDATEPARTICIPANTMESSAGE() = default;
  // The local record, to the broadcast list.
  explicit CCUPDATEPARTICIPANTMESSAGE(CObjectManager* pOM);
  CCUPDATEPARTICIPANTMESSAGE(const CCUPDATEPARTICIPANTMESSAGE&) = default;
  CCUPDATEPARTICIPANTMESSAGE& operator=(const CCUPDATEPARTICIPANTMESSAGE&) = delete;

  // Its own version byte, then the whole add-participant form.
  RW_DECLARE_STREAM_GUTS(CCADDPARTICIPANTMESSAGE)

  void SetLayoutVersion(BYTE b) override { m_updateVersion = b; }
  BYTE GetLayoutVersion() const override { return m_updateVersion; }
  // Phase 0 as the add message, phase 1 replaces the record.
  int Execute() override;

 private:
  int ReplaceRecord();

  BYTE m_updateVersion = 1;
};
