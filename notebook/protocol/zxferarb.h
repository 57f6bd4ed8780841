// A leaving arbitrator asks a candidate to take the role; the candidate
// asks for it with an arbitrator message that carries a copy of this one.
#pragma once

#include "notebook/model/classids.h"
#include "notebook/protocol/message.h"

class CCTRANSFERARBITRATORMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCTRANSFERARBITRATORMESSAGE, kCCTRANSFERARBITRATORMESSAGE)
  CCTRANSFERARBITRATORMESSAGE() = default;
  // To the candidate idLink; phase 0.
  CCTRANSFERARBITRATORMESSAGE(CObjectManager* pOM, DWORD idLink);
  CCTRANSFERARBITRATORMESSAGE(const CCTRANSFERARBITRATORMESSAGE&) = default;
  CCTRANSFERARBITRATORMESSAGE& operator=(const CCTRANSFERARBITRATORMESSAGE&) = default;

  // Version byte, the CCOMMESSAGE part.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  // 0 at the leaving arbitrator, 1 at the candidate, 2 the copy that the
  // arbitrator message runs once the candidate holds the role.
  int Execute() override;

 private:
  int AskForRole();

  BYTE m_version = 1;
};
