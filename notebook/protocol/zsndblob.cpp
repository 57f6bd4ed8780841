#include "notebook/protocol/zsndblob.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "notebook/base/memmgr.h"
#include "notebook/link/cnf.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/cblob.h"
#include "notebook/model/fblob.h"
#include "notebook/protocol/hstream.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omblob.h"
#include "notebook/protocol/ompgmsg_impl.h"
#include "platform/afx/afxexcept.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/task.h"
#include "platform/kit/rwcoll.h"

namespace {

// The program's one chunk buffer: it only grows.
struct BlobDataBuffer {
  void* data = nullptr;
  DWORD capacity = 0;
  DWORD length = 0;  // bytes of the chunk in hand
};

BlobDataBuffer& sharedBuffer() { return kernel::TaskState<BlobDataBuffer>(); }

// Room for cb bytes; false when the block cannot grow (nothing changed).
bool reserve(DWORD cb, UINT fuMm) {
  BlobDataBuffer& b = sharedBuffer();
  if (cb <= b.capacity && b.data != nullptr) return true;
  const DWORD size = std::max<DWORD>(cb, 1);
  void* p = b.data == nullptr ? MmGlobalAllocPtr(GMEM_MOVEABLE | GMEM_ZEROINIT, size, fuMm)
                              : MmGlobalReAllocPtr(b.data, size, GMEM_MOVEABLE | GMEM_ZEROINIT, fuMm);
  if (p == nullptr) return false;
  b.data = p;
  b.capacity = size;
  return true;
}

// What the received buffer still holds after the read position; the most a
// DWORD holds when the stream is not over a received buffer.
DWORD bytesLeft(RWvistream& s) {
  if (auto* in = dynamic_cast<RWeistream*>(&s)) {
    if (auto* huge = dynamic_cast<CHugeStreamBuf*>(&in->buffer())) return huge->GetRemaining();
  }
  return 0xFFFFFFFF;
}

// The handle of the blob the id names, in the public or the clipboard
// dictionary; NULL when there is none.
CCCACHABLEBLOB* findHandle(const CObjectManager& om, const CCOBJECTID* pId) {
  if (pId == nullptr) return nullptr;
  for (int which : {0, 2}) {
    RWHashDictionary* dict = om.GetIdDictionary(which);
    if (dict == nullptr) continue;
    if (auto* h = dynamic_cast<CCCACHABLEBLOB*>(dict->findValue(pId))) return h;
  }
  return nullptr;
}

}  // namespace

DWORD OmLargestBlobChunk() { return CnfOptimalSend(); }

void OmFreeBlobDataBuffer() {
  BlobDataBuffer& b = sharedBuffer();
  if (b.data != nullptr) static_cast<void>(MmGlobalFreePtr(b.data));
  b = BlobDataBuffer{};
}

const void* CCSENDBLOBDATAMESSAGE::SharedData() { return sharedBuffer().data; }

CCSENDBLOBDATAMESSAGE::CCSENDBLOBDATAMESSAGE(CObjectManager* pOM, const CCOBJECTID* pBlobId, const void* pData,
                                             DWORD dwOffset, DWORD cb)
    : CCREQUESTBLOBDATAMESSAGE(pOM, pBlobId, dwOffset, cb) {
  SetPhase(2);
  // MM_THROW: a holder that cannot build its chunk is out of memory.
  if (!reserve(cb, MM_THROW)) AfxThrowMemoryException();
  if (cb != 0 && pData != nullptr) std::memcpy(sharedBuffer().data, pData, cb);
  sharedBuffer().length = cb;
}

RW_DEFINE_COLLECTABLE(CCSENDBLOBDATAMESSAGE)

void CCSENDBLOBDATAMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_sendVersion);
  CCREQUESTBLOBDATAMESSAGE::saveGuts(s);
  const BlobDataBuffer& b = sharedBuffer();
  if (GetLength() != 0) {
    // The buffer holds another chunk than this message's: nothing to send.
    if (b.data == nullptr || b.length != GetLength()) AfxThrowFileException(CFileException::generic);
    s.putBytes(b.data, GetLength());
  }
  CheckStream(s);
}

void CCSENDBLOBDATAMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_sendVersion);
  CCREQUESTBLOBDATAMESSAGE::restoreGuts(s);
  const DWORD cb = GetLength();
  // A peer's length is believed only as far as the bytes bear it out.
  if (cb > OmLargestBlobChunk() || cb > bytesLeft(s)) AfxThrowFileException(CFileException::generic);
  if (!reserve(cb, MM_NOASK)) AfxThrowFileException(CFileException::generic);
  BlobDataBuffer& b = sharedBuffer();
  b.length = 0;
  if (cb != 0) s.getBytes(b.data, cb);
  CheckStream(s);
  b.length = cb;
}

int CCSENDBLOBDATAMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return OnPhase0();
    case 1:
      return OnPhase1();
    case 2:
      return OnPhase2();
    case 3:
      return OnPhase3();
    default:
      return 1;
  }
}

int CCSENDBLOBDATAMESSAGE::OnPhase2() {
  SetPhase(3);
  return 1;
}

int CCSENDBLOBDATAMESSAGE::OnPhase3() {
  SetPhase(kMsgFinished);
  CObjectManager* om = GetObjectManager();
  CBlobTransferManager* xfer = CBlobTransferManager::Get();
  if (xfer == nullptr) return 1;
  const BlobDataBuffer& b = sharedBuffer();
  if (b.length != GetLength()) return ompg::Drop(*this, "zsndblob", "a chunk whose bytes are not in hand");
  // Checked before anything is written, without a 32-bit wrap.
  if (CCCACHABLEBLOB* h = findHandle(*om, GetBlobId());
      h != nullptr && std::uint64_t{GetOffset()} + GetLength() > h->GetTotalSize()) {
    return ompg::Drop(*this, "zsndblob", "a chunk that ends past its blob");
  }
  CCCACHABLEBLOB* blob = xfer->StoreReceivedData(GetBlobId(), GetOffset(), GetLength(), b.data);
  if (blob == nullptr) return 1;
  switch (blob->isA()) {
    case kCCCACHABLEBLOB:
      return om->OnBlobDataStored(blob);
    case kCCFILEBLOB:
      OmLastFileChunkLength() = GetLength();
      return om->OnFileBlobData(static_cast<CCFILEBLOB*>(blob));
    default:
      return 0;
  }
}
