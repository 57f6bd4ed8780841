// A file transfer ends at one side: the others drop their part of it. Also
// the base of the progress and further-piece messages, which carry the
// same transfer id.
#pragma once

#include <memory>

#include "notebook/model/classids.h"
#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"

// Phases: 0 where the transfer was cancelled, 1 at every other PC.
class CCCANCELFILETRANSFERMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCCANCELFILETRANSFERMESSAGE, kCCCANCELFILETRANSFERMESSAGE)
  // No id, phase -1 (the class factory's).
  CCCANCELFILETRANSFERMESSAGE() = default;
  // Sender index the local index, a copy of the id, phase 0.
  CCCANCELFILETRANSFERMESSAGE(CObjectManager* pOM, const CCOBJECTID* pTransferId);
  CCCANCELFILETRANSFERMESSAGE(const CCCANCELFILETRANSFERMESSAGE& other);
  CCCANCELFILETRANSFERMESSAGE& operator=(const CCCANCELFILETRANSFERMESSAGE&) = delete;
  ~CCCANCELFILETRANSFERMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, the transfer id as an object.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void children(RWChildren& out) const override;

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;
  virtual int OnPhase0();
  virtual int OnPhase1();

  const CCOBJECTID* GetTransferId() const { return m_id.get(); }

 private:
  BYTE m_version = 1;
  std::unique_ptr<CCOBJECTID> m_id;
};
