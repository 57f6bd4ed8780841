// The receiver of a file tells the sender how much of it has arrived.
#pragma once

#include <cstdint>

#include "notebook/protocol/zxfrcncl.h"

// Phases: 2 at the receiver, 3 at the sender. The phases of the cancel
// message are no steps of this one.
class CCUPDATEFILETRANSFERMESSAGE : public CCCANCELFILETRANSFERMESSAGE {
  RW_DECLARE_COLLECTABLE(CCUPDATEFILETRANSFERMESSAGE, kCCUPDATEFILETRANSFERMESSAGE)
  CCUPDATEFILETRANSFERMESSAGE() = default;
  // Sender index the local index, a copy of the id, the percent, phase 2.
  CCUPDATEFILETRANSFERMESSAGE(CObjectManager* pOM, const CCOBJECTID* pTransferId, int nPercent);
  CCUPDATEFILETRANSFERMESSAGE(const CCUPDATEFILETRANSFERMESSAGE&) = default;
  CCUPDATEFILETRANSFERMESSAGE& operator=(const CCUPDATEFILETRANSFERMESSAGE&) = delete;

  // Own version byte, the whole cancel form, the percent (16-bit signed).
  RW_DECLARE_STREAM_GUTS(CCCANCELFILETRANSFERMESSAGE)

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;
  virtual int OnPhase2();
  virtual int OnPhase3();

  int GetPercent() const { return m_percent; }

 private:
  BYTE m_version = 1;
  std::int16_t m_percent = 0;
};
