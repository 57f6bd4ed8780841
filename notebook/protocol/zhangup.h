// The local participant's own departure, run once the wait for the other
// participants' data has ended: the blob transfers stop, the arbitrator
// role is handed on when this PC holds it, and the conference ends here.
#pragma once

#include "notebook/model/classids.h"
#include "notebook/protocol/message.h"

class CCHANGUPMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCHANGUPMESSAGE, kCCHANGUPMESSAGE)
  // Phase 1.
  CCHANGUPMESSAGE();
  // Sender index the local index, phase 1.
  explicit CCHANGUPMESSAGE(CObjectManager* pOM);
  CCHANGUPMESSAGE(const CCHANGUPMESSAGE&) = default;
  CCHANGUPMESSAGE& operator=(const CCHANGUPMESSAGE&) = delete;

  // Version byte, the CCOMMESSAGE part.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  // Phase 1 runs where the message was made; it is never sent on.
  int Execute() override;

 private:
  int HangUpHere();

  BYTE m_version = 1;
};
