// Each participant sends its own record to every other once it has an
// index.
#pragma once

#include "notebook/model/classids.h"
#include "notebook/protocol/message.h"

class CCPARTICIPANT;

class CCADDPARTICIPANTMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCADDPARTICIPANTMESSAGE, kCCADDPARTICIPANTMESSAGE)
  // No participant, phase -1 (the class factory's).
  CCADDPARTICIPANTMESSAGE() = default;
  // pParticipant stays the caller's (the local record); phase 0.
  CCADDPARTICIPANTMESSAGE(CObjectManager* pOM, CCPARTICIPANT* pParticipant, DWORD idLink);
  // A copy refers to the same record and never owns it.
  CCADDPARTICIPANTMESSAGE(const CCADDPARTICIPANTMESSAGE& other);
  CCADDPARTICIPANTMESSAGE& operator=(const CCADDPARTICIPANTMESSAGE&) = delete;
  ~CCADDPARTICIPANTMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, the record as one object (nil when
  // there is none).
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  // The record read, until the table takes it.
  void children(RWChildren& out) const override;

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  // Phase 0 sends once the local index is known, phase 1 enters the record.
  int Execute() override;
  // Parks the message in the index-wait list (run at a join); 1, or 0 when
  // the list refused it.
  int Hold();

  CCPARTICIPANT* GetParticipant() const { return m_participant; }

 protected:
  int SendWhenIndexed();
  // The record read, checked: NULL (with a diagnostic) when there is none
  // or the sender index cannot name a participant here.
  CCPARTICIPANT* ReceivedRecord(const char* pszWhat);
  // The table took the record.
  void ReleaseRecord() { m_owned = false; }

 private:
  int EnterRecord();

  BYTE m_version = 1;
  CCPARTICIPANT* m_participant = nullptr;
  bool m_owned = false;  // a record read from the wire
};
