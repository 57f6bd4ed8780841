// Tells the other PCs that the operation they wait for will not come, so
// that their remote wait ends.
#pragma once

#include "notebook/model/classids.h"
#include "notebook/protocol/message.h"

// Phases: 0 at the PC that gave up, 1 at every other PC.
class CCSYNCRONIZEMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCSYNCRONIZEMESSAGE, kCCSYNCRONIZEMESSAGE)
  CCSYNCRONIZEMESSAGE() = default;
  // Sender index the local index, phase 0.
  explicit CCSYNCRONIZEMESSAGE(CObjectManager* pOM);
  CCSYNCRONIZEMESSAGE(const CCSYNCRONIZEMESSAGE&) = default;
  CCSYNCRONIZEMESSAGE& operator=(const CCSYNCRONIZEMESSAGE&) = delete;

  // Version byte, the CCOMMESSAGE part.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;
  virtual int OnPhase0();
  virtual int OnPhase1();

 private:
  BYTE m_version = 1;
};
