// The participant-change-page message: tells the others which page a
// participant now shows, for their participant lists.
#pragma once

#include <cstdint>

#include "notebook/protocol/message.h"

class CCPARTICIPANTCHANGEPAGEMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCPARTICIPANTCHANGEPAGEMESSAGE, kCCPARTICIPANTCHANGEPAGEMESSAGE)
  CCPARTICIPANTCHANGEPAGEMESSAGE() = default;
  // nPos -1: no page.
  CCPARTICIPANTCHANGEPAGEMESSAGE(CObjectManager* pOM, int nPos);
  CCPARTICIPANTCHANGEPAGEMESSAGE(const CCPARTICIPANTCHANGEPAGEMESSAGE&) = default;
  CCPARTICIPANTCHANGEPAGEMESSAGE& operator=(const CCPARTICIPANTCHANGEPAGEMESSAGE&) = delete;

  // Version byte, the CCOMMESSAGE part, the page position.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  int GetPosition() const { return m_position; }

 private:
  BYTE m_version = 1;
  std::int16_t m_position = 0;
};
