// The change-page message: the other PCs show the page the sender shows,
// at the sender's view origin, unless their user is busy on the current
// page.
#pragma once

#include <cstdint>

#include "notebook/protocol/message.h"

class CCPAGE;

class CCCHANGEPAGEMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCCHANGEPAGEMESSAGE, kCCCHANGEPAGEMESSAGE)
  CCCHANGEPAGEMESSAGE() = default;
  // Built in phase 1 for the page (its public position and view origin).
  CCCHANGEPAGEMESSAGE(CObjectManager* pOM, CCPAGE* pPage);
  CCCHANGEPAGEMESSAGE(const CCCHANGEPAGEMESSAGE&) = default;
  CCCHANGEPAGEMESSAGE& operator=(const CCCHANGEPAGEMESSAGE&) = delete;

  // Version byte, the CCOMMESSAGE part, view origin x and y, page position.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  int OnPhase0();
  int OnPhase1();

  int GetPosition() const { return m_position; }
  POINT GetOrigin() const { return POINT{m_x, m_y}; }

 private:
  BYTE m_version = 1;
  std::int16_t m_x = 0;
  std::int16_t m_y = 0;
  std::int16_t m_position = -1;
};
