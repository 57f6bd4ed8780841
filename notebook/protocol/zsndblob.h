// One chunk of a blob's data, from its holder to the PC that asked for it.
// The chunk's bytes live in one buffer that every chunk message of the
// program shares: a chunk is sent or applied before the next is made or
// read, so a chunk costs no allocation once the buffer is large enough.
#pragma once

#include "notebook/model/classids.h"
#include "notebook/protocol/zreqblob.h"

// Phases: 2 at the holder, 3 at the requester.
class CCSENDBLOBDATAMESSAGE : public CCREQUESTBLOBDATAMESSAGE {
  RW_DECLARE_COLLECTABLE(CCSENDBLOBDATAMESSAGE, kCCSENDBLOBDATAMESSAGE)
  CCSENDBLOBDATAMESSAGE() = default;
  // Sender index the local index, phase 2; cb bytes of pData are copied
  // into the shared buffer (running out of memory there is fatal).
  CCSENDBLOBDATAMESSAGE(CObjectManager* pOM, const CCOBJECTID* pBlobId, const void* pData, DWORD dwOffset,
                        DWORD cb);
  CCSENDBLOBDATAMESSAGE(const CCSENDBLOBDATAMESSAGE&) = default;
  CCSENDBLOBDATAMESSAGE& operator=(const CCSENDBLOBDATAMESSAGE&) = delete;

  // Version byte, the request part (its length is the chunk's), the bytes.
  // A received length larger than a link's chunk or than the bytes left in
  // the received buffer is refused before the shared buffer grows; so is a
  // chunk the buffer cannot grow for.
  RW_DECLARE_STREAM_GUTS(CCREQUESTBLOBDATAMESSAGE)

  void SetLayoutVersion(BYTE b) override { m_sendVersion = b; }
  BYTE GetLayoutVersion() const override { return m_sendVersion; }
  int Execute() override;
  virtual int OnPhase2();
  virtual int OnPhase3();

  // The chunk's bytes (in the shared buffer); NULL without any.
  static const void* SharedData();

 private:
  BYTE m_sendVersion = 1;
};

// The largest chunk a received data message may carry: a link never sends
// more in one message.
DWORD OmLargestBlobChunk();
// Frees the shared chunk buffer (the object manager's destruction).
void OmFreeBlobDataBuffer();
