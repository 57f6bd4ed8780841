// File New in a conference: the arbitrator makes the new meeting (a fresh
// meeting id and one blank page with a fresh page id) and every other PC
// makes the same meeting under the same two ids.
#pragma once

#include <memory>

#include "notebook/model/classids.h"
#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"

// Phases: 0 where it is made (forwarded to the arbitrator), 1 the copy at
// the arbitrator after the data-transfer wait, 2 at every other PC.
class CCNEWMEETINGMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCNEWMEETINGMESSAGE, kCCNEWMEETINGMESSAGE)
  CCNEWMEETINGMESSAGE() = default;
  // Sender index the local index, both ids nil, phase 0.
  explicit CCNEWMEETINGMESSAGE(CObjectManager* pOM);
  CCNEWMEETINGMESSAGE(const CCNEWMEETINGMESSAGE& other);
  CCNEWMEETINGMESSAGE& operator=(const CCNEWMEETINGMESSAGE&) = delete;

  // Version byte, the CCOMMESSAGE part, the meeting id and the first page
  // id as objects (nil until the arbitrator made them).
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void children(RWChildren& out) const override;

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;
  // Phase 1: the open counter goes down.
  void OnCancel() override;
  virtual int OnPhase0();
  virtual int OnPhase1();
  virtual int OnPhase2();

  const CCOBJECTID* GetMeetingId() const { return m_meetingId.get(); }
  const CCOBJECTID* GetPageId() const { return m_pageId.get(); }

 private:
  // The public meeting becomes an empty one under the ids, with one blank
  // page; FALSE when the reset failed.
  BOOL MakeMeeting(CCOBJECTID* pMeetingId, CCOBJECTID* pPageId);

  BYTE m_version = 1;
  std::unique_ptr<CCOBJECTID> m_meetingId;
  std::unique_ptr<CCOBJECTID> m_pageId;
};
