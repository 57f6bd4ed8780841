// Transfer records and file blobs on one PC: cutting a file into pieces and
// packing them, the receiver's target file and writing in order, progress,
// both persistent forms, and the peer's records and pieces that are refused.
#include "notebook/model/fannotat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "notebook/base/memmgr.h"
#include "notebook/model/compress.h"
#include "notebook/model/fblob.h"
#include "platform/kernel/gmem.h"
#include "notebook/model/objectid.h"
#include "platform/kit/rwcoll.h"
#include "tests/common/tempdir.h"
#include "tests/notebook/model/annottest.h"
#include "tests/notebook/model/blobtest.h"
#include "tests/notebook/model/filetest.h"
#include "tests/notebook/model/modeltest.h"

namespace {

using filetest::Bytes;
using kitbytes::cat;

// The object manager's side: the add-blob messages it would send, and the
// transfers it was asked to cancel.
class FileOm : public annottest::FakeOm {
 public:
  int ExecuteAddBlobFileTransferMessage(const CCOBJECTID*, CCFILEBLOB* pBlob) override {
    added.push_back(pBlob);
    return addResult;
  }
  void AbortTransfer(CCFILEANNOTATION* p) override { aborted.push_back(p); }

  int addResult = 1;
  std::vector<CCFILEBLOB*> added;
  std::vector<CCFILEANNOTATION*> aborted;
};

class FileTransferTest : public blobtest::BlobTest {
 protected:
  void SetUp() override {
    BlobTest::SetUp();
    oldOm_ = OmSetServices(&om);
  }
  void TearDown() override {
    OmSetServices(oldOm_);
    BlobTest::TearDown();
  }

  std::string Put(const std::string& name, const Bytes& bytes) const {
    mdtest::WriteFile(dir / name, bytes);
    return (dir / name).string();
  }

  // A sender's record with its first piece, as it is offered.
  std::unique_ptr<CCFILEANNOTATION> Offer(const std::string& path) {
    auto rec = std::make_unique<CCFILEANNOTATION>(0, path.c_str(), 0, 2);
    rec->SetObjectId(new CCOBJECTID(0x5000, 0x6000));
    rec->SetFlags(kFileXferSending);
    EXPECT_EQ(rec->AddFirstBlob(&sendIds), 0);
    return rec;
  }

  // A sender's record of the file, read to its end as the transfer manager
  // would: each piece's PrepareData reads the next.
  std::unique_ptr<CCFILEANNOTATION> Send(const std::string& path) {
    auto rec = Offer(path);
    for (int i = 0; i < rec->GetBlobCount(); ++i) EXPECT_EQ(Nth(*rec, i)->PrepareData(), 0);
    return rec;
  }

  // The receiver's record, through a value stream while the data is left
  // out (on request), accepted at target. Here the record carries every
  // piece read so far (in a conference later pieces follow one by one).
  std::unique_ptr<CCFILEANNOTATION> Receive(const CCFILEANNOTATION& sent, const std::string& target) {
    services.onRequest = TRUE;
    auto rec = kitbytes::as<CCFILEANNOTATION>(kitbytes::fromStream(kitbytes::streamBody(&sent)));
    EXPECT_TRUE(rec);
    if (!rec) return rec;
    rec->RegisterBlobs(&receiveIds);
    services.onRequest = FALSE;
    rec->SetPath(target.c_str());
    rec->SetFlags(kFileXferAccepted | kFileXferReceiving);
    EXPECT_EQ(rec->CreateTargetFile(), 0);
    return rec;
  }

  static CCFILEBLOB* Nth(CCFILEANNOTATION& rec, int i) {
    CCFILEBLOB* b = rec.GetFirstBlob();
    for (int k = 0; k < i && b != nullptr; ++k) b = rec.GetNextBlob();
    return b;
  }

  // The i-th piece's data arrives from the sender's record.
  static void Arrive(const CCFILEANNOTATION& from, CCFILEANNOTATION& to, int i) {
    CCFILEBLOB* src = Nth(const_cast<CCFILEANNOTATION&>(from), i);
    CCFILEBLOB* dst = Nth(to, i);
    ASSERT_TRUE(src != nullptr && dst != nullptr);
    const void* p = src->LockData();
    ASSERT_EQ(dst->GetBlob()->WriteData(p, src->GetTotalSize(), 0), 0);
    src->UnlockData(FALSE);
  }

  static std::vector<DWORD> Lengths(CCFILEANNOTATION& rec) {
    std::vector<DWORD> out;
    for (CCFILEBLOB* b = rec.GetFirstBlob(); b != nullptr; b = rec.GetNextBlob()) out.push_back(b->GetFileLength());
    return out;
  }

  FileOm om;
  RWHashDictionary sendIds, receiveIds;
  mdtest::TempDir dir{"fannotat"};

 private:
  COmServices* oldOm_ = nullptr;
};

// ------------------------------------------------------------------ sending

TEST_F(FileTransferTest, AFileIsCutIntoOneByteThenChunks) {
  struct Case {
    std::size_t size;
    std::vector<DWORD> pieces;
  };
  const Case cases[] = {
      {0, {}},
      {1, {1}},
      {2, {1, 1}},
      {32769, {1, 32768}},
      {70000, {1, 32768, 32768, 4463}},
  };
  for (const Case& c : cases) {
    om.added.clear();
    auto rec = Send(Put("cut.bin", filetest::TextBytes(c.size)));
    EXPECT_EQ(rec->GetFileSize(), c.size);
    EXPECT_EQ(Lengths(*rec), c.pieces) << c.size;
    // Every piece after the first is announced; each starts where the last ended.
    EXPECT_EQ(om.added.size(), c.pieces.empty() ? 0 : c.pieces.size() - 1) << c.size;
    DWORD at = 0;
    for (CCFILEBLOB* b = rec->GetFirstBlob(); b != nullptr; b = rec->GetNextBlob()) {
      EXPECT_EQ(b->GetFileOffset(), at);
      EXPECT_EQ(b->GetOwner(), rec.get());
      EXPECT_EQ(sendIds.findValue(b->GetObjectId()), b);
      at += b->GetFileLength();
    }
    EXPECT_EQ(rec->GetNextReadOffset(), c.size);
  }
}

TEST_F(FileTransferTest, PiecesArePackedOnlyFromTheCodersMinimumAndWhenThatShrinksThem) {
  struct Case {
    const char* what;
    Bytes file;
    WORD kind;
  };
  const Case cases[] = {
      {"1023 bytes of text", filetest::TextBytes(1 + 1023), kFileBlobPlain},
      {"1024 bytes of text", filetest::TextBytes(1 + 1024), kFileBlobPacked},
      {"a chunk of text", filetest::TextBytes(1 + 32768), kFileBlobPacked},
      {"1024 random bytes", filetest::RandomBytes(1 + 1024), kFileBlobPlain},
      {"a random chunk", filetest::RandomBytes(1 + 32768), kFileBlobPlain},
  };
  for (const Case& c : cases) {
    auto rec = Send(Put("pack.bin", c.file));
    ASSERT_EQ(rec->GetBlobCount(), 2) << c.what;
    EXPECT_EQ(rec->GetFirstBlob()->GetKind(), kFileBlobPlain) << c.what;
    CCFILEBLOB* second = rec->GetNextBlob();
    EXPECT_EQ(second->GetKind(), c.kind) << c.what;
    const DWORD piece = static_cast<DWORD>(c.file.size() - 1);
    if (c.kind == kFileBlobPacked) {
      EXPECT_LT(second->GetTotalSize(), piece) << c.what;
    } else {
      EXPECT_EQ(second->GetTotalSize(), piece) << c.what;
    }
  }
}

TEST_F(FileTransferTest, ASentPieceIsDroppedAfterItsLastChunkAndReadAheadOnlyOnce) {
  auto rec = Send(Put("ahead.bin", filetest::TextBytes(70000)));
  CCFILEBLOB* first = rec->GetFirstBlob();
  // A second send of the same piece reads nothing again.
  EXPECT_EQ(first->PrepareData(), 0);
  EXPECT_EQ(rec->GetBlobCount(), 4);
  EXPECT_EQ(om.added.size(), 3u);
  // Held while another send has it locked; dropped after.
  ASSERT_NE(first->LockData(), nullptr);
  EXPECT_EQ(first->ReleaseData(), 0);
  EXPECT_EQ(first->GetHeldLength(), 1u);
  first->UnlockData(FALSE);
  EXPECT_EQ(first->ReleaseData(), 0);
  EXPECT_EQ(first->GetHeldLength(), 0u);
}

// A piece that cannot be read (the file went away) cancels the transfer
// and tells the others; the program goes on.
TEST_F(FileTransferTest, APieceThatCannotBeReadCancelsTheTransfer) {
  const std::string path = Put("gone.bin", filetest::TextBytes(70000));
  auto rec = std::make_unique<CCFILEANNOTATION>(0, path.c_str(), 0, 2);
  rec->SetFlags(kFileXferSending);
  ASSERT_EQ(rec->AddFirstBlob(&sendIds), 0);
  std::filesystem::remove(path);
  EXPECT_EQ(rec->GetFirstBlob()->PrepareData(), -1);
  EXPECT_TRUE(rec->GetFlags() & kFileXferCancelled);
  EXPECT_EQ(om.aborted, std::vector<CCFILEANNOTATION*>{rec.get()});
  EXPECT_EQ(rec->GetBlobCount(), 1);
  EXPECT_EQ(services.cancels, std::vector<CCCACHABLEBLOB*>{rec->GetFirstBlob()});
  // A piece of a cancelled file is not sent: its sends are dropped.
  services.cancels.clear();
  EXPECT_EQ(rec->GetFirstBlob()->PrepareData(), -1);
  EXPECT_EQ(services.cancels, std::vector<CCCACHABLEBLOB*>{rec->GetFirstBlob()});
  EXPECT_EQ(om.aborted.size(), 1u);
  // Also when the others cannot be told of the next piece.
  om.aborted.clear();
  const std::string path2 = Put("untold.bin", filetest::TextBytes(70000));
  auto rec2 = std::make_unique<CCFILEANNOTATION>(0, path2.c_str(), 0, 2);
  rec2->SetFlags(kFileXferSending);
  ASSERT_EQ(rec2->AddFirstBlob(&sendIds), 0);
  om.addResult = 0;
  EXPECT_EQ(rec2->GetFirstBlob()->PrepareData(), -1);
  EXPECT_EQ(om.aborted, std::vector<CCFILEANNOTATION*>{rec2.get()});
}

// ------------------------------------------------------------------ receiving

TEST_F(FileTransferTest, TheTargetFileIsMadeAtFullLength) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}}) {
    om.added.clear();
    auto sent = Send(Put("full.bin", filetest::TextBytes(size)));
    auto rec = Receive(*sent, (dir / "full.out").string());
    ASSERT_TRUE(rec);
    EXPECT_TRUE(mdtest::SameFile(dir / "full.out", Bytes(size, 0))) << size;
    EXPECT_EQ(rec->IsComplete(), size == 0 ? TRUE : FALSE) << size;
    EXPECT_EQ(rec->GetReceivedPercent(), size == 0 ? 100 : 0) << size;
  }
}

TEST_F(FileTransferTest, PiecesArrivingOutOfOrderAreWrittenInOrder) {
  const Bytes text = filetest::TextBytes(70000);
  auto sent = Send(Put("order.bin", text));
  auto rec = Receive(*sent, (dir / "order.out").string());
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->GetBlobCount(), 4);
  struct Step {
    int piece;
    DWORD stored;
  };
  for (const Step& s : {Step{2, 0}, Step{3, 0}, Step{0, 1}, Step{1, 70000}}) {
    Arrive(*sent, *rec, s.piece);
    EXPECT_EQ(rec->WriteReceivedBlobs(), 0);
    EXPECT_EQ(rec->GetBytesStored(), s.stored) << s.piece;
  }
  EXPECT_TRUE(rec->IsComplete());
  EXPECT_EQ(rec->GetReceivedPercent(), 100);
  EXPECT_TRUE(mdtest::SameFile(dir / "order.out", text));
  // Written pieces hold nothing any more and count as whole.
  for (CCFILEBLOB* b = rec->GetFirstBlob(); b != nullptr; b = rec->GetNextBlob()) {
    EXPECT_EQ(b->IsPending(), 0);
    EXPECT_TRUE(b->IsComplete());
    EXPECT_EQ(b->GetBlob()->GetHeldLength(), 0u);
  }
  EXPECT_TRUE(om.aborted.empty());
}

TEST_F(FileTransferTest, ReceivedBytesCountPartPiecesAndStoredOnes) {
  auto sent = Send(Put("count.bin", filetest::RandomBytes(70000)));
  auto rec = Receive(*sent, (dir / "count.out").string());
  ASSERT_TRUE(rec);
  Arrive(*sent, *rec, 0);
  ASSERT_EQ(rec->WriteReceivedBlobs(), 0);
  // Half of the second (plain) piece.
  CCFILEBLOB* second = rec->GetFirstBlob();
  second = rec->GetNextBlob();
  const Bytes half(16384, 1);
  ASSERT_EQ(second->GetBlob()->WriteData(half.data(), 16384, 0), 0);
  EXPECT_EQ(rec->GetReceivedBytes(), 1u + 16384u);
  EXPECT_EQ(rec->GetReceivedPercent(), static_cast<int>((1 + 16384) * 100 / 70000));
}

// Percentages of files above 42 MB do not overflow.
TEST_F(FileTransferTest, PercentagesOfLargeFilesAreRight) {
  CCFILEANNOTATION rec(200000000, (dir / "absent").string().c_str(), 1, 2);
  ASSERT_EQ(rec.GetFileSize(), 200000000u);
  void* data = MmGlobalAllocPtr(GHND, 4, 0);
  auto* piece = new CCFILEBLOB(kFileBlobPlain, 100000000, 0, 4, data);
  piece->SetObjectId(new CCOBJECTID(1, 1));
  ASSERT_EQ(rec.AddFileBlob(piece, nullptr), 0);
  EXPECT_EQ(rec.GetReceivedBytes(), 100000000u);
  EXPECT_EQ(rec.GetReceivedPercent(), 50);
}

// A peer's pieces are written only where they belong; anything else
// cancels the transfer and leaves the target as it was.
TEST_F(FileTransferTest, BadPiecesCancelTheTransfer) {
  const Bytes text = filetest::TextBytes(70000);
  struct Case {
    const char* what;
    DWORD offset, length;
    WORD kind;
    Bytes data;
  };
  const Bytes packedChunk = [&] {
    Bytes out(32768);
    const DWORD n = CompressBlock(out.data(), 32768, text.data(), 32768);
    out.resize(n);
    return out;
  }();
  const Case cases[] = {
      {"does not follow on", 2, 10, kFileBlobPlain, Bytes(10, 1)},
      {"ends past the file", 1, 0xFFFFFFF0, kFileBlobPlain, Bytes(10, 1)},
      {"longer than a chunk", 1, 40000, kFileBlobPlain, Bytes(40000, 1)},
      {"plain, longer than its data", 1, 100, kFileBlobPlain, Bytes(10, 1)},
      {"empty", 1, 0, kFileBlobPlain, Bytes(10, 1)},
      {"unknown kind", 1, 10, 12, Bytes(10, 1)},
      {"unpacks to another length", 1, 32000, kFileBlobPacked, packedChunk},
      {"packed, corrupt", 1, 32768, kFileBlobPacked, Bytes(2000, 0xA8)},
  };
  for (const Case& c : cases) {
    om.aborted.clear();
    om.added.clear();
    auto sent = Offer(Put("bad.bin", text));
    auto rec = Receive(*sent, (dir / "bad.out").string());
    ASSERT_TRUE(rec);
    void* data = MmGlobalAllocPtr(GHND, static_cast<DWORD>(c.data.size()), 0);
    std::memcpy(data, c.data.data(), c.data.size());
    auto* piece = new CCFILEBLOB(c.kind, c.length, c.offset, static_cast<DWORD>(c.data.size()), data);
    piece->SetObjectId(new CCOBJECTID(77, 77));
    ASSERT_EQ(rec->AddFileBlob(piece, &receiveIds), 0) << c.what;
    Arrive(*sent, *rec, 0);
    EXPECT_EQ(rec->WriteReceivedBlobs(), -1) << c.what;
    EXPECT_EQ(rec->GetBytesStored(), 1u) << c.what;
    EXPECT_TRUE(rec->GetFlags() & kFileXferCancelled) << c.what;
    EXPECT_EQ(om.aborted.size(), 1u) << c.what;
    Bytes expected(70000, 0);
    expected[0] = text[0];
    EXPECT_TRUE(mdtest::SameFile(dir / "bad.out", expected)) << c.what;
  }
}

// A received record names the sender's path until this side accepts it
// with a path of its own.
TEST_F(FileTransferTest, ARecordNotAcceptedHereOpensNoFile) {
  const Bytes text = filetest::TextBytes(5000);
  auto sent = Send(Put("theirs.bin", text));
  services.onRequest = FALSE;
  auto rec = kitbytes::as<CCFILEANNOTATION>(kitbytes::fromStream(kitbytes::streamBody(sent.get())));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->GetPath().str(), (dir / "theirs.bin").string());
  for (WORD flags : {WORD{0}, kFileXferAccepted, kFileXferReceiving,
                     WORD{kFileXferAccepted | kFileXferReceiving | kFileXferCancelled}}) {
    rec->SetFlags(flags);
    EXPECT_EQ(rec->CreateTargetFile(), -1) << flags;
    EXPECT_EQ(rec->WriteReceivedBlobs(), -1) << flags;
  }
  EXPECT_TRUE(mdtest::SameFile(dir / "theirs.bin", text));
  rec->SetFlags(kFileXferAccepted | kFileXferReceiving);
  rec->SetPath("");
  EXPECT_EQ(rec->CreateTargetFile(), -1);
}

// ------------------------------------------------------------------ progress

TEST_F(FileTransferTest, RecipientsAndProgressSteps) {
  CCFILEANNOTATION rec;
  EXPECT_EQ(rec.GetLowestRecipientPercent(), 0);
  EXPECT_EQ(rec.AddRecipient(1, 0), 0);
  EXPECT_EQ(rec.AddRecipient(1, 5), -1);
  EXPECT_EQ(rec.AddRecipient(2, 40), 0);
  EXPECT_EQ(rec.SetRecipientPercent(3, 10), -1);
  EXPECT_EQ(rec.GetRecipientPercent(3), -1);
  EXPECT_EQ(rec.GetLowestRecipientPercent(), 0);
  struct Step {
    int percent;
    BOOL step;
    WORD last;
  };
  for (const Step& s : {Step{20, TRUE, 20}, Step{24, FALSE, 20}, Step{25, TRUE, 25}, Step{29, FALSE, 25},
                        Step{100, TRUE, 100}}) {
    EXPECT_EQ(rec.SetRecipientPercent(1, s.percent), 0);
    EXPECT_EQ(rec.IsProgressStep(1), s.step) << s.percent;
    EXPECT_EQ(rec.GetLastReportedPercent(), s.last) << s.percent;
  }
  EXPECT_EQ(rec.IsProgressStep(3), FALSE);
  EXPECT_EQ(rec.GetLowestRecipientPercent(), 40);
  EXPECT_EQ(rec.RemoveRecipient(2), 0);
  EXPECT_EQ(rec.RemoveRecipient(2), 0);
  EXPECT_EQ(rec.GetLowestRecipientPercent(), 100);
}

// ------------------------------------------------------------------ the record as an annotation

TEST_F(FileTransferTest, BlobsOfTheRecordAndItsCopy) {
  auto sent = Send(Put("copy.bin", filetest::TextBytes(40000)));
  CCFILEANNOTATION empty;
  EXPECT_FALSE(empty.HoldsBlob(sent->GetFirstBlob()));
  EXPECT_TRUE(sent->HoldsBlob(sent->GetFirstBlob()));
  empty.RenewBlobIds(&sendIds);  // nothing to renew
  EXPECT_THROW(sent->RenewBlobIds(&sendIds), AppFatalErrorException);
  sent->SetBlobSource(3);
  EXPECT_EQ(sent->GetFirstBlob()->GetSourceIndex(), 3);
  ASSERT_EQ(sent->AddRecipient(1, 30), 0);

  std::unique_ptr<CCFILEANNOTATION> copy(static_cast<CCFILEANNOTATION*>(sent->copy()));
  EXPECT_NE(copy->GetBlobList(), sent->GetBlobList());
  EXPECT_NE(copy->GetBlobDictionary(), sent->GetBlobDictionary());
  EXPECT_EQ(copy->GetBlobCount(), 3);
  EXPECT_EQ(copy->GetPath().str(), sent->GetPath().str());
  CCFILEBLOB* c = copy->GetFirstBlob();
  EXPECT_FALSE(sent->HoldsBlob(c));
  EXPECT_EQ(c->GetOwner(), copy.get());
  EXPECT_NE(c->GetObjectId(), sent->GetFirstBlob()->GetObjectId());
  EXPECT_EQ(copy->FindBlob(sent->GetFirstBlob()->GetObjectId()), c);
  EXPECT_EQ(copy->GetRecipientPercent(1), 30);
  ASSERT_EQ(copy->SetRecipientPercent(1, 60), 0);
  EXPECT_EQ(sent->GetRecipientPercent(1), 30);
  sent.reset();  // the copy lives on
  EXPECT_EQ(copy->GetFirstBlob()->GetFileLength(), 1u);

  // Unregistering takes every piece out of the dictionary.
  copy->RegisterBlobs(&receiveIds);
  EXPECT_NE(receiveIds.entries(), 0u);
  copy->UnregisterBlobs(&receiveIds);
  EXPECT_EQ(receiveIds.entries(), 0u);
}

// ------------------------------------------------------------------ persistent forms

// A file blob of kind 15 holding 3 bytes of the file at 0x10: handle id
// (1, 2), blob id (3, 4).
const Bytes kPieceFile = {
    0x18, 0x40, 0x01,                                      // class, version
    0x01, 0x0C, 0x40, 0x01, 0x01, 0, 0, 0, 0x02, 0, 0, 0,  // handle: version, id
    0x03, 0x40, 0x01, 0x0C, 0x40, 0x01, 0x03, 0, 0, 0, 0x04, 0, 0, 0,  // blob: version, id
    0x0F, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0,  // kind, total, offset, held
    0x00, 0xC1, 0xC2, 0xC3, 0, 0, 0, 0,                    // marker, bytes, 0
    0x10, 0, 0, 0, 0x03, 0, 0, 0};                         // file offset, file length
const Bytes kPieceFileOld = {
    0x18, 0x40,                                            // class
    0x01, 0x0C, 0x40, 0x01, 0, 0, 0, 0x02, 0, 0, 0,        // handle: version, id
    0x03, 0x40, 0x01, 0x0C, 0x40, 0x03, 0, 0, 0, 0x04, 0, 0, 0,  // blob: version, id
    0x0F, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0,  // kind, total, offset, held
    0x00, 0xC1, 0xC2, 0xC3,                                // marker, bytes
    0x01,                                                  // version after the handle
    0x10, 0, 0, 0, 0x03, 0, 0, 0};

TEST_F(FileTransferTest, FileBlobFileFormsAndTheOlderLayout) {
  auto piece = kitbytes::as<CCFILEBLOB>(kitbytes::fromFile(kPieceFile));
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->GetFileOffset(), 0x10u);
  EXPECT_EQ(piece->GetFileLength(), 3u);
  EXPECT_EQ(piece->GetKind(), kFileBlobPlain);
  EXPECT_EQ(piece->IsPending(), 1);
  EXPECT_TRUE(piece->IsComplete());
  EXPECT_EQ(piece->GetObjectId()->GetRandom(), 2u);
  EXPECT_EQ(kitbytes::fileBytes(piece.get()), cat(kitbytes::kFileMagic, kPieceFile));
  {
    modeltest::FileVersionScope old(kOmFileVersionOld);
    auto older = kitbytes::as<CCFILEBLOB>(kitbytes::fromFile(kPieceFileOld));
    ASSERT_TRUE(older);
    EXPECT_EQ(older->GetFileOffset(), 0x10u);
    EXPECT_EQ(older->GetFileLength(), 3u);
    EXPECT_EQ(older->GetHeldLength(), 3u);
  }
}

}  // namespace

namespace {

using kitbytes::Bytes;

// The file blob's value-stream form: a complete plain piece of 3 bytes at
// offset 0, handle id (1, 2), its data sent along (not on request).
const Bytes kPieceStream = {
    0x3A, 0x18, 0x40, 0x7B, 0x01,                                                  // file blob, version
    0x01, 0xFF, 0xFF,                                                              // handle: version, source -1
    0x3A, 0x0C, 0x40, 0x7B, 0x01, 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x7D,              // handle id
    0x3A, 0x03, 0x40, 0x7B, 0x01,                                                  // blob, version
    0x3A, 0x0C, 0x40, 0x7B, 0x01, 0x42, 0x02, 0xFA, 0xEC, 0x8C, 0x0E, 0x9B, 0x4C, 0x7D,  // blob id
    0x0F, 0x00, 0x03, 0, 0, 0, 0x03, 0, 0, 0,                                      // kind, total, held
    0x02, 0xC1, 0xC2, 0xC3, 0, 0, 0, 0, 0x7D,                                      // marker 2, data, 0
    0, 0, 0, 0, 0x03, 0, 0, 0, 0x7D};                                              // file offset, length

// A record of "C:\A.TXT" (3 bytes, sender 1), id (9, 8), holding that
// piece. Objects are numbered as read: 1 the record, 2 its id, 3 its time,
// 4 the list, 5 the piece, 6 the piece's id, 7 the blob, 8 the blob's id.
const Bytes kRecordHead = {
    0x3A, 0x17, 0x40, 0x7B, 0x01,                                                  // record, version
    0x01, 0x3A, 0x0C, 0x40, 0x7B, 0x01, 0x09, 0, 0, 0, 0x08, 0, 0, 0, 0x7D,        // annotation: version, id
    0x3A, 0x0C, 0x80, 0x7B, 0x42, 0x02, 0xFA, 0xEC, 0x7D,                          // its time
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                          // owner .. colour
    0x08, 0x00, 0x08, 0x00, 0x43, 0x3A, 0x5C, 0x41, 0x2E, 0x54, 0x58, 0x54,        // path
    0x3A, 0x10, 0x80, 0x7B, 0x01, 0x00};                                           // list of one
const Bytes kRecordDict = {
    0x3A, 0x22, 0x80, 0x7B, 0x01, 0x00,                                            // dictionary of one
    0x3A, 0x08, 0x80, 0x7B, 0x40, 0x06, 0x00, 0x40, 0x05, 0x00, 0x7D, 0x7D};       // (@6 -> @5)
const Bytes kRecordTail = {0x03, 0, 0, 0, 0x01, 0x00, 0x7D};                       // size, sender

Bytes Record(const Bytes& dict) {
  return cat(cat(cat(cat(kRecordHead, kPieceStream), {0x7D}), dict), kRecordTail);
}

TEST_F(FileTransferTest, FileBlobStreamForm) {
  auto piece = kitbytes::as<CCFILEBLOB>(kitbytes::fromStream(kPieceStream));
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->GetFileLength(), 3u);
  EXPECT_EQ(piece->GetSourceIndex(), -1);
  EXPECT_TRUE(piece->IsComplete());
  EXPECT_EQ(kitbytes::streamBody(piece.get()), kPieceStream);
}

TEST_F(FileTransferTest, RecordStreamFormWithTheDictionaryAsBackReferences) {
  const Bytes golden = Record(kRecordDict);
  auto rec = kitbytes::as<CCFILEANNOTATION>(kitbytes::fromStream(golden));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->GetPath().str(), "C:\\A.TXT");
  EXPECT_EQ(rec->GetFileSize(), 3u);
  EXPECT_EQ(rec->GetSenderIndex(), 1);
  EXPECT_EQ(rec->GetObjectId()->GetTime(), 9u);
  ASSERT_EQ(rec->GetBlobCount(), 1);
  CCFILEBLOB* piece = rec->GetFirstBlob();
  EXPECT_EQ(piece->GetOwner(), rec.get());
  EXPECT_EQ(rec->GetLastWrittenBlob(), piece);
  EXPECT_EQ(rec->FindBlob(piece->GetObjectId()), piece);
  EXPECT_EQ(piece->GetObjectId()->GetRandom(), 2u);
  // Not part of the form: flags, destination, progress.
  EXPECT_EQ(rec->GetFlags(), 0);
  EXPECT_EQ(rec->GetDestination(), 0xFFFFFFFEu);
  EXPECT_EQ(kitbytes::streamBody(rec.get()), golden);
  // A file keeps only the annotation's part.
  const Bytes file = kitbytes::fileBytes(rec.get());
  auto fromFile = kitbytes::as<CCFILEANNOTATION>(kitbytes::fromFile(Bytes(file.begin() + 4, file.end())));
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->GetBlobCount(), 0);
  EXPECT_EQ(fromFile->GetObjectId()->GetTime(), 9u);
}

TEST_F(FileTransferTest, RecordsThatDoNotHoldTogetherAreRefused) {
  struct Case {
    const char* what;
    Bytes dict;
  };
  const Case cases[] = {
      {"no dictionary beside the list", {0x40, 0x00, 0x00}},
      {"an entry under another key", {0x3A, 0x22, 0x80, 0x7B, 0x01, 0x00, 0x3A, 0x08, 0x80, 0x7B, 0x40, 0x08,
                                      0x00, 0x40, 0x05, 0x00, 0x7D, 0x7D}},
      {"an entry for no file blob", {0x3A, 0x22, 0x80, 0x7B, 0x01, 0x00, 0x3A, 0x08, 0x80, 0x7B, 0x40, 0x06,
                                     0x00, 0x40, 0x07, 0x00, 0x7D, 0x7D}},
      {"the piece missing from it", {0x3A, 0x22, 0x80, 0x7B, 0x00, 0x00, 0x7D}},
      {"a fresh key", {0x3A, 0x22, 0x80, 0x7B, 0x01, 0x00, 0x3A, 0x08, 0x80, 0x7B, 0x3A, 0x0C, 0x40, 0x7B,
                       0x01, 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x7D, 0x40, 0x05, 0x00, 0x7D, 0x7D}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(modeltest::fileCause([&] { kitbytes::fromStream(Record(c.dict)); }), CFileException::generic)
        << c.what;
  }
  // A list that also holds the piece's own id: the id is freed once, by
  // the piece.
  Bytes head = kRecordHead;
  head[head.size() - 2] = 0x02;
  const Bytes twice = cat(cat(cat(cat(head, kPieceStream), {0x40, 0x06, 0x00, 0x7D}), kRecordDict), kRecordTail);
  EXPECT_EQ(modeltest::fileCause([&] { kitbytes::fromStream(twice); }), CFileException::generic);
}

}  // namespace
