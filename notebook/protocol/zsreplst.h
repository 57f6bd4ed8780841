// Asks the other PC for its whole public page list, which comes back as a
// replace-page-list message replacing the asker's pages.
#pragma once

#include "notebook/protocol/reppglst.h"

// Phases: 4 at the asker, 5 at the other PC, 2 its sending step, 3 back at
// the asker (applied as a replaced list).
class CCSENDREPLACEPAGELISTMESSAGE : public CCREPLACEPAGELISTMESSAGE {
  RW_DECLARE_COLLECTABLE(CCSENDREPLACEPAGELISTMESSAGE, kCCSENDREPLACEPAGELISTMESSAGE)
  CCSENDREPLACEPAGELISTMESSAGE() = default;
  // No pages, position 0, nReplaced (the asker's page count), show -2,
  // keep-destination on, destination dwDest, phase 4.
  CCSENDREPLACEPAGELISTMESSAGE(CObjectManager* pOM, int nReplaced, DWORD dwDest);
  CCSENDREPLACEPAGELISTMESSAGE(const CCSENDREPLACEPAGELISTMESSAGE&) = default;
  CCSENDREPLACEPAGELISTMESSAGE& operator=(const CCSENDREPLACEPAGELISTMESSAGE&) = delete;

  // Version byte, the CCREPLACEPAGELISTMESSAGE part.
  RW_DECLARE_STREAM_GUTS(CCREPLACEPAGELISTMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  virtual int OnPhase4();
  virtual int OnPhase5();

 private:
  BYTE m_version = 1;
};
