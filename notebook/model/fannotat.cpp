/*
 * Carries one file between participants as an ordered chain of pieces and tracks how far each
 * recipient has got. When sending, ReadNextBlock cuts a piece from the file, packs it if that
 * saves space, gives it an id and adds it to the record before announcing it. When receiving,
 * CreateTargetFile comes first, then WriteReceivedBlobs stores complete pieces in list order, with
 * m_stored as the one offset accepted next. The list owns the blobs while the id dictionary
 * borrows both blobs and keys, so the two must change together. Abort sets the cancelled flag,
 * which stops further writing.
 */
#include "notebook/model/fannotat.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/base/memmgr.h"
#include "notebook/base/omisc.h"
#include "notebook/model/blob.h"
#include "notebook/model/compress.h"
#include "notebook/model/fblob.h"
#include "notebook/model/guts_impl.h"
#include "notebook/model/objectid.h"
#include "notebook/model/omservices.h"
#include "platform/afx/afxscope.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/winpath.h"
#include "platform/kit/rwkitobj.h"

namespace {

constexpr LPCSTR kModule = "fannotat";
constexpr std::size_t kBuckets = 32;

[[noreturn]] void fatal(long nLine) { AppFatalError(2, kAppPromptInternal, kModule, nLine); }

// The file on this machine that a record's path names (Windows-1252 inside
// the record); nullopt for an empty path.
std::optional<std::string> hostPath(const RWCString& path) {
  if (path.isNull()) return std::nullopt;
  return kernel::ResolvePath(std::string_view(path));
}

// The result of fclose is dropped here. Code that must know whether the last buffered bytes were
// written releases the handle and closes it itself.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) static_cast<void>(std::fclose(f));
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Null stands both for an empty path and for a file that cannot be opened.
FilePtr openFile(const RWCString& path, const char* mode) {
  const std::optional<std::string> p = hostPath(path);
  if (!p) return nullptr;
  return FilePtr(std::fopen(p->c_str(), mode));
}

bool seekTo(std::FILE* f, DWORD pos) { return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0; }

// A fresh id: time half from the unique time, random half high then low.
CCOBJECTID* freshId() {
  const std::uint32_t time = CCOBJECTID::GetUniqueTime();
  // Drawn in a statement of its own because C++ does not fix the order of two calls within one
  // sum.
  const std::uint32_t high = CCOBJECTID::Random();
  return new CCOBJECTID(time, high * 65536u + CCOBJECTID::Random());
}

// A global block freed on every path unless handed on.
class MmBlock {
 public:
  explicit MmBlock(DWORD cb) : m_p(MmGlobalAllocPtr(GHND, cb, 0x10)) {}
  ~MmBlock() {
    if (m_p != nullptr) static_cast<void>(MmGlobalFreePtr(m_p));
  }
  MmBlock(const MmBlock&) = delete;
  MmBlock& operator=(const MmBlock&) = delete;
  void* get() const { return m_p; }
  void* release() { return std::exchange(m_p, nullptr); }
  // The old pointer is dropped without being freed, so this is only for use after a reallocation
  // has replaced the block.
  void reset(void* p) { m_p = p; }

 private:
  void* m_p;
};

// The progress dictionary's keys and values are the kit's integers.
RWCollectableInt* intValue(RWCollectable* p) { return static_cast<RWCollectableInt*>(p); }

}  // namespace

// ---------------------------------------------------------------- construction

CCFILEANNOTATION::CCFILEANNOTATION() : m_progress(std::make_unique<RWHashDictionary>(kBuckets)) {}

CCFILEANNOTATION::CCFILEANNOTATION(DWORD cbFile, LPCSTR pszPath, BYTE nSenderIndex, DWORD dwDest)
    : m_blobs(std::make_unique<RWDlistCollectables>()),
      m_blobDict(std::make_unique<RWHashDictionary>(kBuckets)),
      m_path(pszPath),
      m_fileSize(cbFile),
      m_sender(nSenderIndex),
      m_dest(dwDest),
      m_progress(std::make_unique<RWHashDictionary>(kBuckets)) {
  struct stat st {};
  // An empty path skips the stat call and, like a missing file, leaves m_fileSize at cbFile.
  const std::optional<std::string> p = hostPath(m_path);
  // A size that 32 bits cannot carry is not taken: the given one stays.
  if (p && ::stat(p->c_str(), &st) == 0 && st.st_size >= 0 && st.st_size <= 0xFFFFFFFFLL)
    m_fileSize = static_cast<DWORD>(st.st_size);
}

CCFILEANNOTATION::CCFILEANNOTATION(const CCFILEANNOTATION& other)
    : CCANNOTATION(other),
      m_recipientsLeft(other.m_recipientsLeft),
      m_fileVersion(other.m_fileVersion),
      m_path(other.m_path),
      m_fileSize(other.m_fileSize),
      m_sender(other.m_sender),
      m_dest(other.m_dest),
      m_progress(std::make_unique<RWHashDictionary>(kBuckets)),
      m_lastReported(other.m_lastReported),
      m_flags(other.m_flags),
      m_stored(other.m_stored),
      m_nextRead(other.m_nextRead),
      m_newBlobIds(other.m_newBlobIds) {
  if (other.m_blobs) {
    m_blobs = std::make_unique<RWDlistCollectables>();
    m_blobDict = std::make_unique<RWHashDictionary>(kBuckets);
    // Each copy is owned by this record and keyed by its own id object, because DestroyOwned
    // deletes the blobs and expects no key to outlive them elsewhere.
    other.ForEachBlob([this, &other](CCFILEBLOB* b) {
      auto* c = static_cast<CCFILEBLOB*>(b->copy());
      if (b->GetObjectId() != nullptr) c->SetObjectId(new CCOBJECTID(*b->GetObjectId()));
      c->SetOwner(this);
      c->SetSourceIndex(b->GetSourceIndex());
      m_blobs->append(c);
      if (c->GetObjectId() != nullptr) m_blobDict->insertKeyAndValue(c->GetObjectId(), c);
      // Moves the written mark to the matching copy, so that it does not point at a blob belonging
      // to other.
      if (b == other.m_lastWritten) m_lastWritten = c;
    });
  }
  // Keys and values are made anew because each record's destructor deletes its own progress
  // entries.
  other.m_progress->applyToKeyAndValue(
      [](RWCollectable* k, RWCollectable* v, void* me) {
        static_cast<RWHashDictionary*>(me)->insertKeyAndValue(
            new RWCollectableInt(intValue(k)->value()), new RWCollectableInt(intValue(v)->value()));
      },
      m_progress.get());
}

CCFILEANNOTATION::~CCFILEANNOTATION() {
  DestroyOwned();
  // Unlike the blob dictionary, this one owns its keys and values, so they are deleted with it.
  if (m_progress) m_progress->clearAndDestroy();
}

void CCFILEANNOTATION::DestroyOwned() {
  // The dictionary's keys are the blobs' own ids: emptied before the blobs go.
  if (m_blobDict) m_blobDict->clear();
  m_blobDict.reset();
  if (m_blobs) {
    // The pointers are copied out and the list emptied first, so that the list never holds a
    // deleted blob.
    std::vector<RWCollectable*> items(m_blobs->begin(), m_blobs->end());
    m_blobs->clear();
    for (RWCollectable* p : items) delete p;
  }
  m_blobs.reset();
  m_lastWritten = nullptr;
  m_cursor = 0;
}

RW_DEFINE_COLLECTABLE(CCFILEANNOTATION)

void CCFILEANNOTATION::children(RWChildren& out) const {
  out.push_back({"file blobs", m_blobs.get(), RWEdge::OwnsDeep});
  out.push_back({"file blobs by id", m_blobDict.get(), RWEdge::OwnsDeep});
  out.push_back({"progress", m_progress.get(), RWEdge::OwnsDeep});
}

// ---------------------------------------------------------------- walks

CCFILEBLOB* CCFILEANNOTATION::BlobAt(std::size_t i) const {
  // A position past the end gives null, which is how GetNextBlob ends a walk.
  if (!m_blobs || i >= m_blobs->entries()) return nullptr;
  return static_cast<CCFILEBLOB*>(m_blobs->at(i));
}

// Walks the live list, so f must not add or remove blobs. A record without a list is simply
// skipped.
template <class F>
void CCFILEANNOTATION::ForEachBlob(F f) const {
  if (!m_blobs) return;
  for (RWCollectable* p : *m_blobs) f(static_cast<CCFILEBLOB*>(p));
}

int CCFILEANNOTATION::GetBlobCount() const {
  return m_blobs ? static_cast<int>(m_blobs->entries()) : 0;
}

CCFILEBLOB* CCFILEANNOTATION::GetFirstBlob() {
  m_cursor = 0;
  return BlobAt(0);
}

// Steps the cursor, then looks there. From the last blob the cursor becomes the entry count and
// BlobAt gives null; later calls stop at the test above without moving it further.
CCFILEBLOB* CCFILEANNOTATION::GetNextBlob() {
  if (!m_blobs || m_cursor >= m_blobs->entries()) return nullptr;
  return BlobAt(++m_cursor);
}

// A hit also moves the shared cursor, so GetNextBlob goes on from the blob found and
// GetReceivedBytes can read its position. A miss leaves the cursor alone.
CCFILEBLOB* CCFILEANNOTATION::FindBlob(const CCOBJECTID* pId) {
  if (pId == nullptr || !m_blobDict) return nullptr;
  auto* b = dynamic_cast<CCFILEBLOB*>(m_blobDict->findValue(pId));
  if (b == nullptr) return nullptr;
  const std::size_t i = m_blobs->indexOfReference(b);
  if (i == RW_NPOS) return nullptr;
  m_cursor = i;
  return b;
}

// ---------------------------------------------------------------- sending

int CCFILEANNOTATION::AddFirstBlob(RWHashDictionary* pBlobIds) { return ReadNextBlock(0, 0, pBlobIds); }

// A non-null pBlobIds marks the first piece, which is 1 byte long and not announced here. For a
// file of 40000 bytes, the first call takes byte 0, ReadNextBlock(0, 1, null) takes 32768 bytes
// from offset 1, ReadNextBlock(1, 32768, null) takes the last 7231 from 32769, and the call after
// that finds next at 40000 and returns 0. An empty file gets no piece at all.
int CCFILEANNOTATION::ReadNextBlock(DWORD dwOffset, DWORD dwLength, RWHashDictionary* pBlobIds) {
  // Added in 64 bits, since an offset and length near the 32-bit limit would wrap to a small value
  // and read the start of the file again.
  const std::uint64_t next = std::uint64_t{dwOffset} + dwLength;
  if (next >= m_fileSize) return 0;
  const DWORD left = m_fileSize - static_cast<DWORD>(next);
  const DWORD length = std::min(pBlobIds != nullptr ? DWORD{1} : kFileChunkSize, left);
  CCFILEBLOB* blob = ReadFileBlock(static_cast<DWORD>(next), length);
  if (blob == nullptr) return -1;
  // Kept for the later pieces, whose calls pass null; the dictionary must therefore outlive the
  // sending.
  if (pBlobIds != nullptr) m_newBlobIds = pBlobIds;
  blob->SetObjectId(freshId());
  if (AddFileBlob(blob, m_newBlobIds) != 0) {
    // A refused blob was not taken by the record, so it is still this method's to delete.
    delete blob;
    return -1;
  }
  m_nextRead = static_cast<DWORD>(next) + length;
  if (pBlobIds == nullptr) {
    // By now the blob belongs to the record, so a failed announcement must not delete it.
    COmServices* om = OmGetServices();
    if (om == nullptr || om->ExecuteAddBlobFileTransferMessage(GetObjectId(), blob) == 0) return -1;
  }
  return 0;
}

CCFILEBLOB* CCFILEANNOTATION::ReadFileBlock(DWORD dwOffset, DWORD dwLength) {
  FilePtr f = openFile(m_path, "rb");
  if (!f || !seekTo(f.get(), dwOffset)) return nullptr;
  MmBlock plain(dwLength);
  if (plain.get() == nullptr) return nullptr;
  // A short read is a failure, as when the file has shrunk since its size was taken.
  if (std::fread(plain.get(), 1, dwLength, f.get()) != dwLength) return nullptr;
  WORD kind = kFileBlobPlain;
  DWORD size = dwLength;
  // Short blocks skip the coder, so the 1-byte first piece goes plain.
  if (dwLength >= kFilePackMinimum) {
    MmBlock packed(dwLength);
    if (packed.get() == nullptr) return nullptr;
    const DWORD n = CompressBlock(packed.get(), dwLength, plain.get(), dwLength);
    // Packing is used only when it gains at least one byte. Otherwise the packed block is freed at
    // the end of this scope and the plain one is handed on below.
    if (n != 0 && n < dwLength) {
      kind = kFileBlobPacked;
      size = n;
      // A block that cannot shrink is kept as it is: the blob only uses n bytes.
      if (void* smaller = MmGlobalReAllocPtr(packed.get(), n, GHND, 0)) packed.reset(smaller);
      // The blob records both lengths: dwLength is what the piece fills in the file, size is what
      // its data takes up. WriteBlobToFile needs the first to check the unpacking.
      auto* blob = new CCFILEBLOB(kind, dwLength, dwOffset, size, packed.release());
      return blob;
    }
  }
  return new CCFILEBLOB(kind, dwLength, dwOffset, size, plain.release());
}

// The blob needs its id beforehand, because the id is the dictionary key. On -1 it stays the
// caller's; on 0 the list owns it.
int CCFILEANNOTATION::AddFileBlob(CCFILEBLOB* pBlob, RWHashDictionary* pBlobIds) {
  if (pBlob == nullptr || pBlob->GetObjectId() == nullptr) return -1;
  if (!m_blobs) {
    m_blobs = std::make_unique<RWDlistCollectables>();
    m_blobDict = std::make_unique<RWHashDictionary>(kBuckets);
  }
  pBlob->SetOwner(this);
  // Registration comes before the record's own containers, so a refusal here leaves neither of
  // them holding the blob.
  if (pBlob->Register(pBlobIds) == nullptr) {
    pBlob->Unregister(pBlobIds);
    return -1;
  }
  // Undoes the registration of both the file blob and its data blob, so that pBlobIds keeps no
  // entry for a blob the caller may delete.
  if (m_blobDict->insertKeyAndValue(pBlob->GetObjectId(), pBlob) == nullptr) {
    pBlob->Unregister(pBlobIds);
    if (pBlob->GetBlob() != nullptr) pBlob->GetBlob()->Unregister(pBlobIds);
    return -1;
  }
  m_blobs->append(pBlob);
  // Any walk under way starts over after an append.
  m_cursor = 0;
  return 0;
}

void CCFILEANNOTATION::SetBlobOwner() {
  ForEachBlob([this](CCFILEBLOB* b) { b->SetOwner(this); });
}

// The flag goes first, so AcceptedHere already answers false while the services are being told.
// Either service may be absent and is then passed over.
void CCFILEANNOTATION::Abort() {
  m_flags |= kFileXferCancelled;
  ForEachBlob([](CCFILEBLOB* b) {
    if (CBlobServices* s = BlobGetServices()) s->CancelTransfers(b);
  });
  if (COmServices* om = OmGetServices()) om->AbortTransfer(this);
}

// ---------------------------------------------------------------- receiving

bool CCFILEANNOTATION::AcceptedHere() const {
  // Both bits are needed and the cancelled bit must be clear: 0x18 passes, 0x08 and 0x19 do not.
  constexpr WORD both = kFileXferAccepted | kFileXferReceiving;
  return (m_flags & both) == both && (m_flags & kFileXferCancelled) == 0;
}

int CCFILEANNOTATION::CreateTargetFile() {
  // A received record carries the sender's path until this side sets its own.
  if (!AcceptedHere()) return -1;
  const std::optional<std::string> p = hostPath(m_path);
  if (!p) return -1;
  struct stat st {};
  // Adds owner read and write permission to an existing file, since a read-only one could not be
  // opened for writing. A failure is left for fopen to show.
  if (::stat(p->c_str(), &st) == 0) static_cast<void>(::chmod(p->c_str(), st.st_mode | S_IRUSR | S_IWUSR));
  FilePtr f(std::fopen(p->c_str(), "wb"));
  if (!f) return -1;
  bool ok = true;
  if (m_fileSize > 0) {
    // Writing one zero byte at the last offset gives the file its full length: for 10 bytes, a
    // seek to 9 and one byte. A size of 1 needs no seek, and a size of 0 leaves the file empty.
    // The flush and sync bring a write error out here rather than at a later piece.
    ok = (m_fileSize < 2 || seekTo(f.get(), m_fileSize - 1)) && std::fputc(0, f.get()) != EOF &&
         std::fflush(f.get()) == 0 && ::fsync(::fileno(f.get())) == 0;
  }
  // Released first so that the deleter does not close the file a second time; a failed close
  // counts as a failed creation.
  if (std::fclose(f.release()) != 0) ok = false;
  if (!ok) {
    static_cast<void>(std::remove(p->c_str()));
    return -1;
  }
  return 0;
}

bool CCFILEANNOTATION::AcceptsPiece(const CCFILEBLOB& blob) const {
  const DWORD length = blob.GetFileLength();
  // Pieces must join without gap or overlap: with 1 byte stored, only a piece at offset 1 is
  // taken. The upper limit also matches the fixed buffer that WriteBlobToFile unpacks into.
  if (blob.GetFileOffset() != m_stored || length == 0 || length > kFileChunkSize) return false;
  // Summed in 64 bits so that a large offset cannot wrap round and pass as lying inside the file.
  if (std::uint64_t{blob.GetFileOffset()} + length > m_fileSize) return false;
  switch (blob.GetKind()) {
    case kFileBlobPlain:
      // A plain piece is written straight from its data, so the data must hold at least the length
      // claimed.
      return length <= blob.GetTotalSize();
    case kFileBlobPacked:
      return true;  // its unpacked length is checked when it is unpacked
    default:
      return false;
  }
}

int CCFILEANNOTATION::WriteBlobToFile(std::FILE* f, CCFILEBLOB& blob) {
  const auto* data = static_cast<const BYTE*>(blob.LockData());
  if (data == nullptr) return -1;
  // Unlocks on every return below, including the early ones for bad or unwritable pieces.
  CScopeExit unlock([&blob] { static_cast<void>(blob.UnlockData(FALSE)); });
  const DWORD length = blob.GetFileLength();
  std::vector<BYTE> unpacked;
  if (blob.GetKind() == kFileBlobPacked) {
    unpacked.assign(kFileChunkSize, 0);
    // The coder is bounded by the chunk size, and the result must match the claimed length
    // exactly. -2 blames the piece and ends the transfer, while -1 blames the local file and does
    // not.
    if (DecompressBlock(unpacked.data(), kFileChunkSize, data, blob.GetTotalSize()) != length) return -2;
    data = unpacked.data();
  }
  if (!seekTo(f, blob.GetFileOffset()) || std::fwrite(data, 1, length, f) != length) return -1;
  return 0;
}

int CCFILEANNOTATION::WriteReceivedBlobs() {
  if (!AcceptedHere()) return -1;
  FilePtr f;
  for (std::size_t i = 0; i < static_cast<std::size_t>(GetBlobCount()); ++i) {
    CCFILEBLOB* b = BlobAt(i);
    // Pieces already written had their pending mark cleared below, so repeated calls pass over
    // them.
    if (b->IsPending() == 0) continue;
    // Later pieces may be complete already, but they wait: writing past a gap would break the rule
    // that m_stored bytes are in place from the start.
    if (!b->IsComplete()) break;
    int result = AcceptsPiece(*b) ? 0 : -2;
    if (result == 0 && !f) {
      // Opened only once there is something to write. This mode needs an existing file and does
      // not empty it, which is why CreateTargetFile comes first.
      f = openFile(m_path, "rb+");
      if (!f) return -1;
    }
    if (result == 0) result = WriteBlobToFile(f.get(), *b);
    if (result == -2) {
      // The file is closed before Abort calls out to the services.
      f.reset();
      Abort();
      return -1;
    }
    // A local failure leaves this piece pending and m_stored unmoved, so a later call tries it
    // again.
    if (result != 0) return -1;
    m_stored += b->GetFileLength();
    m_lastWritten = b;
    if (b->GetBlob() != nullptr) static_cast<void>(b->GetBlob()->Empty(-1));
    b->SetPending(0);
  }
  if (f && std::fclose(f.release()) != 0) return -1;
  return 0;
}

BOOL CCFILEANNOTATION::IsComplete() const { return m_stored >= m_fileSize ? TRUE : FALSE; }

// ---------------------------------------------------------------- progress

DWORD CCFILEANNOTATION::GetReceivedBytes() {
  std::uint64_t bytes = 0;
  std::size_t from = 0;
  // All pieces up to the last written one are counted by m_stored, so the sum goes on from the
  // next. FindBlob set m_cursor to that blob's position, which the line after next reads.
  if (m_lastWritten != nullptr && FindBlob(m_lastWritten->GetObjectId()) == m_lastWritten) {
    bytes = m_stored;
    from = m_cursor + 1;
  }
  for (std::size_t i = from; i < static_cast<std::size_t>(GetBlobCount()); ++i) {
    const CCFILEBLOB* b = BlobAt(i);
    if (b->IsComplete()) {
      bytes += b->GetFileLength();
    } else if (const std::uint64_t total = b->GetTotalSize(); total != 0) {
      // Scales the held bytes to file bytes in tenths, as a packed piece has fewer bytes than it
      // fills. For length 32768, total 10000 and 5000 held: 327680 / 10000 is 32, times 5000 is
      // 160000, over 10 is 16000, about half the piece.
      bytes += (std::uint64_t{b->GetFileLength()} * 10 / total * b->GetHeldLength()) / 10;
    }
  }
  return static_cast<DWORD>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu));
}

int CCFILEANNOTATION::GetReceivedPercent() {
  // An empty file counts as fully received, which also avoids a division by zero.
  if (m_fileSize == 0) return 100;
  const std::uint64_t percent = std::uint64_t{GetReceivedBytes()} * 100 / m_fileSize;
  return static_cast<int>(std::min<std::uint64_t>(percent, 100));
}

// The index is cut to 16 bits here and in the other recipient methods, so they all form the same
// key. A recipient already present is refused and keeps its percentage.
int CCFILEANNOTATION::AddRecipient(int nIndex, int nPercent) {
  RWCollectableInt key(static_cast<std::int16_t>(nIndex));
  if (m_progress->findValue(&key) != nullptr) return -1;
  m_progress->insertKeyAndValue(new RWCollectableInt(static_cast<std::int16_t>(nIndex)),
                                new RWCollectableInt(static_cast<std::int16_t>(nPercent)));
  return 0;
}

int CCFILEANNOTATION::SetRecipientPercent(int nIndex, int nPercent) {
  RWCollectableInt key(static_cast<std::int16_t>(nIndex));
  RWCollectable* v = m_progress->findValue(&key);
  if (v == nullptr) return -1;
  // The value is changed in place; the key stays untouched, so the entry keeps its place in the
  // dictionary.
  intValue(v)->value(static_cast<std::int16_t>(nPercent));
  return 0;
}

int CCFILEANNOTATION::GetRecipientPercent(int nIndex) const {
  RWCollectableInt key(static_cast<std::int16_t>(nIndex));
  RWCollectable* v = m_progress->findValue(&key);
  return v != nullptr ? intValue(v)->value() : -1;
}

int CCFILEANNOTATION::RemoveRecipient(int nIndex) {
  RWCollectableInt key(static_cast<std::int16_t>(nIndex));
  RWCollectable* value = nullptr;
  // The dictionary hands back both its key and its value, and both were made by AddRecipient. For
  // an unknown recipient the result is still 0.
  RWCollectable* stored = m_progress->removeKeyAndValue(&key, value);
  delete stored;
  delete value;
  return 0;
}

int CCFILEANNOTATION::GetLowestRecipientPercent() const {
  // Without recipients the answer is 0, not the starting value of 100.
  if (m_progress->isEmpty()) return 0;
  int lowest = 100;
  m_progress->applyToKeyAndValue(
      [](RWCollectable*, RWCollectable* v, void* out) {
        int& l = *static_cast<int*>(out);
        l = std::min<int>(l, intValue(v)->value());
      },
      &lowest);
  return lowest;
}

BOOL CCFILEANNOTATION::IsProgressStep(int nIndex) {
  const int p = GetRecipientPercent(nIndex);
  // Whole-number division rounds the last report down to a multiple of five: after 12 the next
  // step is 15, so 14 is refused and 15 taken. An unknown recipient gives -1 and never reaches a
  // step. The last report is one value shared by all recipients.
  if (p < m_lastReported / 5 * 5 + 5) return FALSE;
  m_lastReported = static_cast<WORD>(p);
  return TRUE;
}

// ---------------------------------------------------------------- annotation operations

void CCFILEANNOTATION::RegisterIds(RWHashDictionary* pPageIds, RWHashDictionary* pBlobIds) {
  RegisterBlobs(pBlobIds);
  CCANNOTATION::RegisterIds(pPageIds, pBlobIds);
}

void CCFILEANNOTATION::UnregisterIds(RWHashDictionary* pPageIds, RWHashDictionary* pBlobIds) {
  UnregisterBlobs(pBlobIds);
  CCANNOTATION::UnregisterIds(pPageIds, pBlobIds);
}

// Each piece has two entries to take out, its own and that of its data blob.
void CCFILEANNOTATION::UnregisterBlobs(RWHashDictionary* pBlobIds) {
  ForEachBlob([pBlobIds](CCFILEBLOB* b) {
    b->Unregister(pBlobIds);
    if (b->GetBlob() != nullptr) b->GetBlob()->Unregister(pBlobIds);
  });
}

void CCFILEANNOTATION::RegisterBlobs(RWHashDictionary* pBlobIds) {
  ForEachBlob([pBlobIds](CCFILEBLOB* b) { static_cast<void>(b->Register(pBlobIds)); });
}

void CCFILEANNOTATION::RenewBlobIds(RWHashDictionary*) {
  if (GetBlobCount() != 0) fatal(__LINE__);
}

void CCFILEANNOTATION::RequestMissingBlobs() {
  ForEachBlob([](CCFILEBLOB* b) { b->RequestData(); });
}

BOOL CCFILEANNOTATION::HoldsBlob(const CCCACHABLEBLOB* pBlob) const {
  // Compares by address, so another blob object with an equal id does not count.
  return pBlob != nullptr && m_blobs && m_blobs->indexOfReference(pBlob) != RW_NPOS ? TRUE : FALSE;
}

void CCFILEANNOTATION::SetBlobSource(std::int16_t nIndex) {
  ForEachBlob([nIndex](CCFILEBLOB* b) { b->SetSourceIndex(nIndex); });
}

// ---------------------------------------------------------------- value-stream form

void CCFILEANNOTATION::saveGuts(RWvostream& s) const {
  s.put(m_fileVersion);
  GutsSaved(s);
  CCANNOTATION::saveGuts(s);
  s.put(m_path);
  GutsSaved(s);
  // The list goes before the dictionary, so the blobs are written whole in the list and the
  // dictionary refers back to them. Flags, bytes stored, destination and recipient progress do not
  // travel.
  GutsSaveObject(m_blobs.get(), s);
  GutsSaveObject(m_blobDict.get(), s);
  s.put(m_fileSize).put(m_sender);
  GutsSaved(s);
}

void CCFILEANNOTATION::restoreGuts(RWvistream& s) {
  constexpr int nCause = CFileException::generic;
  // The old blobs go before anything is read, so a restore that throws leaves the record without a
  // list or dictionary.
  DestroyOwned();
  s.get(m_fileVersion);
  GutsRestored(s);
  CCANNOTATION::restoreGuts(s);
  s.get(m_path);
  GutsRestored(s);
  RWGraphIn& g = s.graphIn();
  RWDlistCollectables* list = nullptr;
  RWHashDictionary* dict = nullptr;
  // The dictionary first: it frees only what its own read made, so the
  // blobs' ids that it refers back to are left to the blobs in the list.
  CScopeExit undo([&] { rwDestroyReadObjects({dict, list}, g, nullptr); });
  list = OmRestoreOwnedObject<RWDlistCollectables>(s, nCause);
  dict = OmRestoreOwnedObject<RWHashDictionary>(s, nCause);
  s.get(m_fileSize).get(m_sender);
  GutsRestored(s);
  // The two exist together or not at all; the other methods test one and use both.
  if ((list == nullptr) != (dict == nullptr)) AfxThrowFileException(nCause);
  if (list != nullptr) {
    // Each listed item a file blob with an id and data, once, under that id
    // in the dictionary.
    std::unordered_set<const RWCollectable*> listed;
    for (RWCollectable* p : *list) {
      auto* b = dynamic_cast<CCFILEBLOB*>(p);
      if (b == nullptr || b->GetObjectId() == nullptr || b->GetBlob() == nullptr || !listed.insert(p).second ||
          dict->findValue(b->GetObjectId()) != b)
        AfxThrowFileException(nCause);
    }
    // Equal counts, with every listed blob found above, rule out extra entries under other ids.
    bool bad = dict->entries() != list->entries();
    struct Ctx {
      std::unordered_set<const RWCollectable*>* listed;
      bool* bad;
    } ctx{&listed, &bad};
    // Checks the other direction. The key must be the blob's own id object, not merely an equal
    // one, because DestroyOwned clears the dictionary without deleting keys. The callback notes a
    // fault in ctx, and the throw waits until the walk is over.
    dict->applyToKeyAndValue(
        [](RWCollectable* key, RWCollectable* value, void* data) {
          auto* c = static_cast<Ctx*>(data);
          auto* b = dynamic_cast<CCFILEBLOB*>(value);
          if (b == nullptr || !c->listed->count(b) || b->GetObjectId() != key) *c->bad = true;
        },
        &ctx);
    if (bad) AfxThrowFileException(nCause);
  }
  // From here the record owns both containers; until now any throw had undo destroy them.
  undo.Dismiss();
  m_blobs.reset(list);
  m_blobDict.reset(dict);
  // Ownership is not taken from the stream, so each blob is pointed at this record again.
  SetBlobOwner();
  m_cursor = 0;
  m_lastWritten = BlobAt(0);
}
