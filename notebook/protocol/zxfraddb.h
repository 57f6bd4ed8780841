// The sender of a file announces its next piece to the receivers, who then
// ask for its data.
#pragma once

#include <memory>

#include "notebook/model/fblob.h"
#include "notebook/protocol/zxfrcncl.h"

// Phases: 2 at the sender, 3 at every receiver. The phases of the cancel
// message are no steps of this one.
class CCADDBLOBFILETRANSFERMESSAGE : public CCCANCELFILETRANSFERMESSAGE {
  RW_DECLARE_COLLECTABLE(CCADDBLOBFILETRANSFERMESSAGE, kCCADDBLOBFILETRANSFERMESSAGE)
  CCADDBLOBFILETRANSFERMESSAGE() = default;
  // Sender index the local index, a copy of the id, phase 2. The piece
  // stays the record's: the message only writes it.
  CCADDBLOBFILETRANSFERMESSAGE(CObjectManager* pOM, const CCOBJECTID* pTransferId, CCFILEBLOB* pBlob);
  // A copy holds a copy of the piece.
  CCADDBLOBFILETRANSFERMESSAGE(const CCADDBLOBFILETRANSFERMESSAGE& other);
  CCADDBLOBFILETRANSFERMESSAGE& operator=(const CCADDBLOBFILETRANSFERMESSAGE&) = delete;
  ~CCADDBLOBFILETRANSFERMESSAGE() override;

  // Own version byte, the whole cancel form, the piece as an object.
  RW_DECLARE_STREAM_GUTS(CCCANCELFILETRANSFERMESSAGE)
  void children(RWChildren& out) const override;

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;
  virtual int OnPhase2();
  virtual int OnPhase3();

  const CCFILEBLOB* GetBlob() const { return m_blob; }

 private:
  BYTE m_version = 1;
  CCFILEBLOB* m_blob = nullptr;        // the record's at the sender
  std::unique_ptr<CCFILEBLOB> m_owned;  // a received or copied piece
};
