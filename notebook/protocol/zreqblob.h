// The PC that lacks a blob's data asks its holder for a range of it; the
// holder's transfer manager then sends the range in chunks.
#pragma once

#include <memory>

#include "notebook/model/classids.h"
#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"

// Phases: 0 at the requester, 1 at the holder.
class CCREQUESTBLOBDATAMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCREQUESTBLOBDATAMESSAGE, kCCREQUESTBLOBDATAMESSAGE)
  // No id, offset and length 0, phase -1 (the class factory's).
  CCREQUESTBLOBDATAMESSAGE() = default;
  // Sender index the local index, phase 0, a copy of the id.
  CCREQUESTBLOBDATAMESSAGE(CObjectManager* pOM, const CCOBJECTID* pBlobId, DWORD dwOffset, DWORD dwLength);
  CCREQUESTBLOBDATAMESSAGE(const CCREQUESTBLOBDATAMESSAGE& other);
  CCREQUESTBLOBDATAMESSAGE& operator=(const CCREQUESTBLOBDATAMESSAGE&) = delete;
  ~CCREQUESTBLOBDATAMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, the blob id as an object, offset,
  // length.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void children(RWChildren& out) const override;

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;
  virtual int OnPhase0();
  virtual int OnPhase1();

  const CCOBJECTID* GetBlobId() const { return m_blobId.get(); }
  DWORD GetOffset() const { return m_offset; }
  DWORD GetLength() const { return m_length; }

 protected:
  void SetLength(DWORD dw) { m_length = dw; }

 private:
  BYTE m_version = 1;
  std::unique_ptr<CCOBJECTID> m_blobId;
  DWORD m_offset = 0;
  DWORD m_length = 0;
};
