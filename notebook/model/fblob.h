// One piece of a file in flight: a cachable blob whose data is the piece,
// packed (kind 13) or plain (kind 15), with where the piece lies in the
// file. Its owner is the transfer record (CCFILEANNOTATION) of the file.
#pragma once

#include "notebook/model/cblob.h"
#include "notebook/model/classids.h"
#include "platform/kernel/windef.h"

class CCFILEANNOTATION;

// The blob kinds of file pieces.
inline constexpr WORD kFileBlobPacked = 13;
inline constexpr WORD kFileBlobPlain = 15;

class CCFILEBLOB : public CCCACHABLEBLOB {
  RW_DECLARE_COLLECTABLE(CCFILEBLOB, kCCFILEBLOB)
  // Both media: version, the cachable blob's form, file offset, file
  // length. Files of the older layout carry the version after the cachable
  // blob's part. The pending flag is not stored: a restored piece is pending.
  RW_DECLARE_GUTS()

  CCFILEBLOB();
  // pData (a locked global block of dwDataSize bytes, taken over) holds the
  // piece as it is sent: packed or plain by wKind.
  CCFILEBLOB(WORD wKind, DWORD dwFileLength, DWORD dwFileOffset, DWORD dwDataSize, void* pData);
  // Shares the source's data (see CCCACHABLEBLOB); offset, length and
  // pending are copied.
  CCFILEBLOB(const CCFILEBLOB& other);
  CCFILEBLOB& operator=(const CCFILEBLOB&) = delete;
  ~CCFILEBLOB() override;

  // While pending, the data's answers; once written into the target file
  // the piece counts as held whole.
  DWORD GetHeldLength() const override;
  DWORD GetHeldOffset() const override;
  BOOL IsComplete() const override;
  // On the sender, before the piece's data is sent: reads and announces the
  // piece after this one (once). A piece that cannot be read cancels the
  // transfer (-1).
  int PrepareData() override;
  // On the sender, after the last chunk was sent: the data is dropped again
  // unless another send still holds it locked. 0.
  int ReleaseData() override;

  DWORD GetFileOffset() const { return m_offset; }
  DWORD GetFileLength() const { return m_length; }
  WORD IsPending() const { return m_pending; }
  void SetPending(WORD w) { m_pending = w; }
  // The owner as transfer record; NULL when it is none.
  CCFILEANNOTATION* GetTransfer() const;

 private:
  std::uint8_t m_fileVersion = 1;
  DWORD m_offset = 0;
  DWORD m_length = 0;
  WORD m_pending = 1;
};
