// The arbitrator gives a joiner its participant index.
#pragma once

#include <cstdint>

#include "notebook/model/classids.h"
#include "notebook/protocol/message.h"

class CCSETPARTICIPANTINDEXMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCSETPARTICIPANTINDEXMESSAGE, kCCSETPARTICIPANTINDEXMESSAGE)
  // Index -1, both words 0, phase -1 (the class factory's).
  CCSETPARTICIPANTINDEXMESSAGE() = default;
  // For the joiner idLink: sender index the local index, phase 0.
  CCSETPARTICIPANTINDEXMESSAGE(CObjectManager* pOM, DWORD idLink);
  CCSETPARTICIPANTINDEXMESSAGE(const CCSETPARTICIPANTINDEXMESSAGE&) = default;
  CCSETPARTICIPANTINDEXMESSAGE& operator=(const CCSETPARTICIPANTINDEXMESSAGE&) = default;

  // Version byte, the CCOMMESSAGE part, index, sender in conference, the
  // two-conference word.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  // Phase 0 at the arbitrator gives the index, phase 1 at the joiner takes
  // it.
  int Execute() override;

  int GetIndex() const { return m_index; }
  void SetIndex(int n) { m_index = static_cast<std::int16_t>(n); }
  WORD GetSenderInConference() const { return m_senderInConference; }
  void SetSenderInConference(WORD w) { m_senderInConference = w; }
  WORD GetTwoConferenceWord() const { return m_twoConference; }

 private:
  int GiveIndex();
  int TakeIndex();
  // A joiner that is itself in a conference cannot take the index of
  // another: the user is told and the link is to end.
  void RefuseTwoConferences();

  BYTE m_version = 1;
  std::int16_t m_index = -1;
  WORD m_senderInConference = 0;
  WORD m_twoConference = 0;
};
