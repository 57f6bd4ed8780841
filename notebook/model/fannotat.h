// The transfer record of one file sent to other participants: the file's
// path and size, the chain of file blobs that carry its pieces, and the
// progress of each recipient. It is an annotation so that it is identified,
// registered and transferred like one, but it is never put on a page. The
// object manager creates and drives the records; the blob transfer manager
// moves the pieces' bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwcstring.h"

class CCFILEBLOB;
class CCOBJECTID;

// Transfer flags (set by the object manager).
inline constexpr WORD kFileXferCancelled = 0x01;
inline constexpr WORD kFileXferSending = 0x04;
// Both set when an offered file is accepted here.
inline constexpr WORD kFileXferAccepted = 0x08;
inline constexpr WORD kFileXferReceiving = 0x10;

// Bytes of the file in each piece after the first, which is 1 byte long.
inline constexpr DWORD kFileChunkSize = 32768;
// Pieces shorter than this are sent plain: the coder packs no smaller block.
inline constexpr DWORD kFilePackMinimum = 1024;

class CCFILEANNOTATION : public CCANNOTATION {
  RW_DECLARE_COLLECTABLE(CCFILEANNOTATION, kCCFILEANNOTATION)
  // Value stream: version, the annotation's part, path, the file-blob list
  // and the blob dictionary (its blobs as back references), file size,
  // sender index. A restored graph that does not hold together (an item
  // that is no file blob or is listed twice, a dictionary entry for no
  // listed blob or under another key, a listed blob missing from the
  // dictionary) is discarded with the generic cause. A file keeps only the
  // annotation's part.
  RW_DECLARE_STREAM_GUTS(CCANNOTATION)
  // The list and the dictionaries, owned with everything below them.
  void children(RWChildren& out) const override;

  CCFILEANNOTATION();
  // An outgoing file: an empty file-blob list, the path (Windows-1252), the
  // size (replaced by the file's own when the file can be found), sender
  // and destination.
  CCFILEANNOTATION(DWORD cbFile, LPCSTR pszPath, BYTE nSenderIndex, DWORD dwDest);
  // Shares nothing with other: the blobs are copies (each sharing its
  // piece's data) under copies of their ids.
  CCFILEANNOTATION(const CCFILEANNOTATION& other);
  CCFILEANNOTATION& operator=(const CCFILEANNOTATION&) = delete;
  // Deletes the blobs with the list, the dictionaries and the progress.
  ~CCFILEANNOTATION() override;

  // ---------------------------------------------------------- sending
  // The first piece (1 byte at offset 0); pBlobIds is kept for later ones.
  int AddFirstBlob(RWHashDictionary* pBlobIds);
  // Reads the piece after [dwOffset, dwOffset + dwLength) and adds it; for
  // every piece after the first the others are told through the object
  // manager. 0 also when the file is exhausted; -1 on failure.
  int ReadNextBlock(DWORD dwOffset, DWORD dwLength, RWHashDictionary* pBlobIds);
  // The blob becomes this record's, entered in pBlobIds and in the record's
  // dictionary and appended; -1 (nothing changed) when either refuses it.
  int AddFileBlob(CCFILEBLOB* pBlob, RWHashDictionary* pBlobIds);
  void SetBlobOwner();

  // ---------------------------------------------------------- receiving
  // Only for a record accepted here (flags 0x08 and 0x10), at the path this
  // side set: 0 or -1.
  int CreateTargetFile();
  // Writes every complete piece that follows on from what is stored, in
  // list order. A piece that does not follow on, ends past the file size,
  // is longer than a chunk, holds less than it claims or does not unpack to
  // its length cancels the transfer (-1).
  int WriteReceivedBlobs();
  BOOL IsComplete() const;

  // ---------------------------------------------------------- progress
  DWORD GetReceivedBytes();
  int GetReceivedPercent();
  int AddRecipient(int nIndex, int nPercent);
  int SetRecipientPercent(int nIndex, int nPercent);
  int GetRecipientPercent(int nIndex) const;
  int RemoveRecipient(int nIndex);
  int GetLowestRecipientPercent() const;
  // TRUE, remembering p, when the recipient's percentage p reached the next
  // step of five above the last reported one.
  BOOL IsProgressStep(int nIndex);

  // ---------------------------------------------------------- walks
  CCFILEBLOB* GetFirstBlob();
  CCFILEBLOB* GetNextBlob();
  CCFILEBLOB* FindBlob(const CCOBJECTID* pId);
  int GetBlobCount() const;

  // The transfer cannot go on: it is marked cancelled, its pieces' sends
  // and requests are dropped and the object manager is told, which tells
  // the others.
  void Abort();

  // ---------------------------------------------------------- annotation operations
  void RegisterIds(RWHashDictionary* pPageIds, RWHashDictionary* pBlobIds) override;
  void UnregisterIds(RWHashDictionary* pPageIds, RWHashDictionary* pBlobIds) override;
  void UnregisterBlobs(RWHashDictionary* pBlobIds) override;
  void RegisterBlobs(RWHashDictionary* pBlobIds) override;
  // Not supported for transfer records: a fatal error with any blob present.
  void RenewBlobIds(RWHashDictionary* pBlobIds) override;
  void RequestMissingBlobs() override;
  BOOL HoldsBlob(const CCCACHABLEBLOB* pBlob) const override;
  void SetBlobSource(std::int16_t nIndex) override;

  // ---------------------------------------------------------- fields
  const RWCString& GetPath() const { return m_path; }
  void SetPath(const RWCString& path) { m_path = path; }
  DWORD GetFileSize() const { return m_fileSize; }
  std::int16_t GetSenderIndex() const { return m_sender; }
  DWORD GetDestination() const { return m_dest; }
  void SetDestination(DWORD d) { m_dest = d; }
  WORD GetFlags() const { return m_flags; }
  void SetFlags(WORD w) { m_flags = w; }
  WORD GetRecipientsLeft() const { return m_recipientsLeft; }
  void SetRecipientsLeft(WORD w) { m_recipientsLeft = w; }
  DWORD GetBytesStored() const { return m_stored; }
  DWORD GetNextReadOffset() const { return m_nextRead; }
  CCFILEBLOB* GetLastWrittenBlob() const { return m_lastWritten; }
  WORD GetLastReportedPercent() const { return m_lastReported; }
  const RWDlistCollectables* GetBlobList() const { return m_blobs.get(); }
  const RWHashDictionary* GetBlobDictionary() const { return m_blobDict.get(); }

 private:
  CCFILEBLOB* BlobAt(std::size_t i) const;
  template <class F>
  void ForEachBlob(F f) const;
  // The piece [dwOffset, dwOffset + dwLength) of the file, packed when that
  // shrinks it; NULL when it cannot be read.
  CCFILEBLOB* ReadFileBlock(DWORD dwOffset, DWORD dwLength);
  // Whether a received piece may be written next.
  bool AcceptsPiece(const CCFILEBLOB& blob) const;
  // 0, -1 when the file cannot be written, -2 when the piece is bad.
  int WriteBlobToFile(std::FILE* f, CCFILEBLOB& blob);
  bool AcceptedHere() const;
  void DestroyOwned();

  WORD m_recipientsLeft = 0;
  std::uint8_t m_fileVersion = 1;
  std::unique_ptr<RWDlistCollectables> m_blobs;
  std::unique_ptr<RWHashDictionary> m_blobDict;
  RWCString m_path;
  DWORD m_fileSize = 0;
  std::int16_t m_sender = -1;
  DWORD m_dest = 0xFFFFFFFE;
  std::unique_ptr<RWHashDictionary> m_progress;
  WORD m_lastReported = 0;
  WORD m_flags = 0;
  CCFILEBLOB* m_lastWritten = nullptr;
  DWORD m_stored = 0;
  DWORD m_nextRead = 0;
  RWHashDictionary* m_newBlobIds = nullptr;  // the object manager's, not owned
  std::size_t m_cursor = 0;                  // list position of the walks
};
