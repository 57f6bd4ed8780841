// Blobs and their handles: both persistent forms and the older layout, the
// mended file form, refused records, held-range merging and the sharing of
// one blob by several handles.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "notebook/base/omisc.h"
#include "notebook/model/blob.h"
#include "notebook/model/blobcache.h"
#include "notebook/model/cblob.h"
#include "notebook/model/objectid.h"
#include "platform/afx/afxexcept.h"
#include "platform/kit/rwcoll.h"
#include "tests/notebook/model/blobtest.h"
#include "tests/notebook/model/modeltest.h"

namespace {

using blobtest::BlobTest;
using kitbytes::Bytes;
using kitbytes::cat;

// CCOBJECTID time 0x11223344, random 0x55667788, nested in a file.
const Bytes kFileId = {0x0C, 0x40, 0x01, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
// CCBLOB kind 12, total 8, holding [2, 5) = B2 B3 B4: marker 0, the bytes, 0.
const Bytes kFileHeld = cat(cat({0x03, 0x40, 0x01}, kFileId),
                            {0x0C, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
                             0x00, 0x00, 0xB2, 0xB3, 0xB4, 0x00, 0x00, 0x00, 0x00});
// The same blob in the older layout: no id version, no trailing 0.
const Bytes kOldFileHeld = {0x03, 0x40, 0x01, 0x0C, 0x40, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66,
                            0x55, 0x0C, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03,
                            0x00, 0x00, 0x00, 0x00, 0xB2, 0xB3, 0xB4};
// A complete 4-byte blob of kind 15 holding A0 A1 A2 A3.
const Bytes kFileComplete = cat(cat({0x03, 0x40, 0x01}, kFileId),
                                {0x0F, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00,
                                 0x00, 0x00, 0x00, 0xA0, 0xA1, 0xA2, 0xA3, 0x00, 0x00, 0x00, 0x00});

// The id of kFileId as the value stream writes it: ':' before the two class bytes, and the
// version, time and random number between braces.
const Bytes kStreamId = {':', 0x0C, 0x40, '{', 0x01, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, '}'};

// Value-stream body of a CCBLOB after its id: kind, total, held, the rest.
Bytes streamBlob(std::uint16_t kind, std::uint32_t total, std::uint32_t held, const Bytes& rest) {
  // The blob's opening brace stays open here; the return adds the closing one after the caller's
  // rest, which starts with the marker byte.
  Bytes b = cat({':', 0x03, 0x40, '{', 0x01}, kStreamId);
  // Low byte first: a total of 0x100000 becomes 00 00 10 00. Unlike the file form there is no
  // offset field, only the number of bytes held.
  const Bytes fields = {static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(kind >> 8),
                        static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8),
                        static_cast<std::uint8_t>(total >> 16), static_cast<std::uint8_t>(total >> 24),
                        static_cast<std::uint8_t>(held), static_cast<std::uint8_t>(held >> 8),
                        static_cast<std::uint8_t>(held >> 16), static_cast<std::uint8_t>(held >> 24)};
  return cat(cat(cat(b, fields), rest), {'}'});
}

// The body starts at the class bytes, without the file magic that fileBytes puts in front when
// saving.
std::unique_ptr<CCBLOB> blobFromFile(const Bytes& body) {
  return kitbytes::as<CCBLOB>(kitbytes::fromFile(body));
}

// Copies the whole total size, not just the held range, so tests also see the zeros around it. The
// copy is made before the unlock because the pointer belongs to the lock.
std::vector<std::uint8_t> dataOf(CCBLOB& b) {
  auto* p = static_cast<const std::uint8_t*>(b.LockData());
  std::vector<std::uint8_t> v(p, p + b.GetTotalSize());
  b.UnlockData(FALSE);
  return v;
}

// ------------------------------------------------------------------ file form

TEST_F(BlobTest, FileFormRestoresTheHeldRangeAndSavesTheSameBytes) {
  auto b = blobFromFile(kFileHeld);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetKind(), 12);
  EXPECT_EQ(b->GetTotalSize(), 8u);
  EXPECT_EQ(b->GetHeldOffset(), 2u);
  EXPECT_EQ(b->GetHeldLength(), 3u);
  EXPECT_FALSE(b->IsComplete());
  EXPECT_EQ(b->GetId()->GetTime(), 0x11223344u);
  EXPECT_EQ(b->GetCache(), &cache);
  EXPECT_TRUE(b->GetStateFlags() & CCBLOB::kSwapStale);
  // Positions 0, 1 and 5 to 7 were not in the record and read as zero.
  EXPECT_EQ(dataOf(*b), (std::vector<std::uint8_t>{0, 0, 0xB2, 0xB3, 0xB4, 0, 0, 0}));
  EXPECT_EQ(kitbytes::fileBytes(b.get()), cat(kitbytes::kFileMagic, kFileHeld));
}

// A meeting saved during a conference keeps its pictures.
TEST_F(BlobTest, FileFormKeepsTheBytesWhileOnRequest) {
  // This switch makes the value stream leave out a complete blob's data, but the file form must
  // still write all four bytes.
  services.onRequest = TRUE;
  auto b = blobFromFile(kFileComplete);
  ASSERT_TRUE(b);
  EXPECT_EQ(kitbytes::fileBytes(b.get()), cat(kitbytes::kFileMagic, kFileComplete));
}

TEST_F(BlobTest, FileMarkerOneReadsAsNothingHeld) {
  Bytes body = kFileHeld;
  // Leaves the 28 bytes up to the held length; the 8 removed are 1 marker, 3 data and 4 trailer
  // bytes. The offset and length fields still say 2 and 3, yet marker 1 makes both read back as 0.
  body.resize(body.size() - 8);  // marker, bytes and trailer off
  body.push_back(0x01);
  auto b = blobFromFile(body);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetTotalSize(), 8u);
  EXPECT_EQ(b->GetHeldLength(), 0u);
  EXPECT_EQ(b->GetHeldOffset(), 0u);
  EXPECT_EQ(dataOf(*b), std::vector<std::uint8_t>(8, 0));
}

TEST_F(BlobTest, OlderLayoutHasNoTrailingZero) {
  // The version has to be set before reading, since the record itself does not tell the layouts
  // apart. The old record ends right after B4, so a reader that expected the trailing zero would
  // run out of bytes.
  modeltest::FileVersionScope old(kOmFileVersionOld);
  auto b = blobFromFile(kOldFileHeld);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetHeldOffset(), 2u);
  EXPECT_EQ(dataOf(*b), (std::vector<std::uint8_t>{0, 0, 0xB2, 0xB3, 0xB4, 0, 0, 0}));
}

// Sizes are those of kFileHeld's fields; every record is refused with the
// kit's read error and frees what it read (the sanitizer checks the rest).
TEST_F(BlobTest, FileRecordsThatCannotBeRightAreRefused) {
  struct Case {
    const char* what;
    std::uint32_t total, offset, held;
  };
  // Each row breaks one rule. 6 + 3 is 9, past the total of 8. 0xFFFFFFFE + 3 wraps to 1 in 32
  // bits, so a plain check of the sum would let it through. In the last row the range fits the
  // total, but only 7 bytes follow the marker.
  const Case cases[] = {
      {"range past the total", 8, 6, 3},
      {"sum wraps", 8, 0xFFFFFFFE, 3},
      {"total beyond the cap", kBlobMaxTotalSize + 1, 0, 3},
      {"more held than the file has", 0x10000, 0, 0x8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes body = kFileHeld;
    // Overwrites a four-byte field, low byte first: 0x8000 at 24 gives 00 80 00 00.
    auto put = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) body[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // The fields start after 3 bytes of blob header, 11 of id and 2 of kind, which puts the total
    // at 16, the offset at 20 and the held length at 24.
    put(16, c.total);
    put(20, c.offset);
    put(24, c.held);
    EXPECT_EQ(modeltest::fileCause([&] { blobFromFile(body); }), CFileException::endOfFile);
  }
  Bytes badMarker = kFileHeld;
  // The marker follows the held length, at 28. The file form refuses a value such as 7, whereas
  // the value stream reads an unknown marker as no data.
  badMarker[28] = 0x07;
  EXPECT_EQ(modeltest::fileCause([&] { blobFromFile(badMarker); }), CFileException::endOfFile);
  // A refused record must not leave a half-read blob in the cache's list.
  EXPECT_TRUE(cache.GetSmallList().empty());
}

// ------------------------------------------------------------------ value-stream form

TEST_F(BlobTest, StreamFormByCompletenessAndSwitch) {
  auto complete = blobFromFile(kFileComplete);
  auto partial = blobFromFile(kFileHeld);
  ASSERT_TRUE(complete && partial);
  // A complete blob sends marker 2, its bytes and a trailing zero. The partial one sends marker 0
  // and no bytes, though its held length of 3 is still written. With the switch on, the complete
  // blob sends just marker 1.
  const Bytes data = streamBlob(15, 4, 4, {0x02, 0xA0, 0xA1, 0xA2, 0xA3, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(kitbytes::streamBody(complete.get()), data);
  EXPECT_EQ(kitbytes::streamBody(partial.get()), streamBlob(12, 8, 3, {0x00}));
  services.onRequest = TRUE;
  const Bytes onRequest = streamBlob(15, 4, 4, {0x01});
  EXPECT_EQ(kitbytes::streamBody(complete.get()), onRequest);

  struct Case {
    Bytes body;
    std::uint32_t held, source;
  };
  // The held length in the record becomes the source length, whether or not data came with it.
  // Only marker 2 also fills the held range: the partial record gives held 0 and source 3, and
  // marker 5 is treated the same as 0.
  for (const Case& c : {Case{data, 4, 4}, Case{onRequest, 0, 4}, Case{streamBlob(12, 8, 3, {0x00}), 0, 3},
                        Case{streamBlob(12, 8, 3, {0x05}), 0, 3}}) {
    auto back = kitbytes::as<CCBLOB>(kitbytes::fromStream(c.body));
    ASSERT_TRUE(back);
    // The stream carries no offset, so even the blob that held [2, 5) at the sender comes back
    // with offset 0.
    EXPECT_EQ(back->GetHeldOffset(), 0u);
    EXPECT_EQ(back->GetHeldLength(), c.held);
    EXPECT_EQ(back->GetSourceLength(), c.source);
    EXPECT_EQ(back->GetCache(), &cache);
  }
  auto back = kitbytes::as<CCBLOB>(kitbytes::fromStream(data));
  EXPECT_EQ(dataOf(*back), (std::vector<std::uint8_t>{0xA0, 0xA1, 0xA2, 0xA3}));
}

TEST_F(BlobTest, StreamRecordsThatCannotBeRightAreRefused) {
  // One blob is a byte over the cap, one claims 9 bytes held of 8, and one announces 0x100000
  // bytes but has two after marker 2. Any cause other than -1 passes here, while the file form
  // must give endOfFile.
  const Bytes tooLarge = streamBlob(12, kBlobMaxTotalSize + 1, 0, {0x00});
  const Bytes moreThanTotal = streamBlob(12, 8, 9, {0x00});
  const Bytes shortData = streamBlob(12, 0x100000, 0x100000, {0x02, 0x01, 0x02});
  for (const Bytes* body : {&tooLarge, &moreThanTotal, &shortData})
    EXPECT_NE(modeltest::fileCause([&] { kitbytes::fromStream(*body); }), -1);
}

TEST_F(BlobTest, HandleSendsItsSourceWhenItsDataIsLeftOut) {
  auto b = blobFromFile(kFileComplete);
  ASSERT_TRUE(b);
  CCCACHABLEBLOB h(15, 4, nullptr);
  h.SetObjectId(new CCOBJECTID(0x01020304, 0x05060708));
  const Bytes handleId = {':', 0x0C, 0x40, '{', 0x01, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, '}'};
  // Not complete: -1 and marker 0 whatever the switch.
  services.onRequest = TRUE;
  // Differs from the -1 expected first, so the test shows that an incomplete handle does not send
  // the local index even when the switch is on.
  services.localIndex = 3;
  const Bytes body = kitbytes::streamBody(&h);
  ASSERT_GE(body.size(), 6u);
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 7), cat({':', 0x11, 0x40, '{', 0x01, 0xFF, 0xFF}, {}));
  // Complete and on request: the local index, which the receiver keeps.
  const std::uint8_t four[4] = {1, 2, 3, 4};
  // Four bytes at 0 fill the total of 4 and make the blob complete, which changes the index sent
  // from FF FF to 03 00.
  ASSERT_EQ(h.GetBlob()->WriteData(four, 4, 0), 0);
  const Bytes sent = kitbytes::streamBody(&h);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 7 + handleId.size()),
            cat({':', 0x11, 0x40, '{', 0x01, 0x03, 0x00}, handleId));
  auto back = kitbytes::as<CCCACHABLEBLOB>(kitbytes::fromStream(sent));
  ASSERT_TRUE(back && back->GetBlob());
  // The data stayed behind, so the receiver knows the size and where to ask, but is not complete.
  // RequestData then passes the handle itself to the services.
  EXPECT_EQ(back->GetSourceIndex(), 3);
  EXPECT_FALSE(back->IsComplete());
  EXPECT_EQ(back->GetTotalSize(), 4u);
  back->RequestData();
  EXPECT_EQ(services.requests, std::vector<CCCACHABLEBLOB*>{back.get()});
}

// ------------------------------------------------------------------ held range

TEST_F(BlobTest, WritesMergeIntoOneHeldRange) {
  // Steps of a case build on each other, and offset and held are the range expected after the
  // step. A refused write returns -1 and must leave the range as it was.
  struct Step {
    std::uint32_t pos, cb;
    int result;
    std::uint32_t offset, held;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // A blob keeps a single range without holes. After [0, 150) a write at 160 would leave a gap,
  // but one at 150 touches and gives [0, 160). With [50, 60) held, [20, 30) is refused, while a
  // write at 0 drops the old range and starts again as [0, 10). 190 + 11 is 201, over the total of
  // 200, and 0xFFFFFFFF + 2 wraps to 1. Zero bytes at 200 are accepted and move the offset there.
  const Case cases[] = {
      {"overlap grows, gap after is refused",
       {{0, 100, 0, 0, 100}, {50, 100, 0, 0, 150}, {160, 10, -1, 0, 150}, {150, 10, 0, 0, 160}}},
      {"gap before restarts only from 0", {{50, 10, 0, 50, 10}, {20, 10, -1, 50, 10}, {0, 10, 0, 0, 10}}},
      {"touching before joins", {{50, 10, 0, 50, 10}, {40, 10, 0, 40, 20}, {30, 40, 0, 30, 40}}},
      {"past the total", {{190, 11, -1, 0, 0}, {0xFFFFFFFF, 2, -1, 0, 0}, {200, 0, 0, 200, 0}}},
  };
  const std::vector<std::uint8_t> src(200, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new blob for each case, so that no range carries over from the one before.
    CCBLOB b(12, 200, nullptr);
    for (const Step& s : c.steps) {
      EXPECT_EQ(b.WriteData(src.data(), s.cb, s.pos), s.result);
      EXPECT_EQ(b.GetHeldOffset(), s.offset);
      EXPECT_EQ(b.GetHeldLength(), s.held);
    }
  }
}

TEST_F(BlobTest, EmptyAndZeroSizedBlobs) {
  CCBLOB none(12, 0, nullptr);
  // With a total of 0 there is nothing left to receive, so the blob is complete from the start. It
  // belongs to no cache when constructed, but does once it has been restored from a stream.
  EXPECT_TRUE(none.IsComplete());
  EXPECT_EQ(none.GetCache(), nullptr);
  auto restored = kitbytes::as<CCBLOB>(kitbytes::fromStream(kitbytes::streamBody(&none)));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->GetCache(), &cache);

  CCBLOB b(12, 4096, nullptr);
  const std::uint8_t x[2] = {7, 8};
  ASSERT_EQ(b.WriteData(x, 2, 10), 0);
  // A lock hands out a pointer into the data, so emptying has to fail until it is released.
  b.LockData();
  EXPECT_EQ(b.Empty(-1), -1);  // locked
  b.UnlockData(FALSE);
  // Empty(0) also takes the blob out of its cache, whereas Empty(-1) at the end of the test leaves
  // it there.
  EXPECT_EQ(b.Empty(0), 0);
  EXPECT_EQ(b.GetCache(), nullptr);
  EXPECT_EQ(b.GetHeldLength(), 0u);
  ASSERT_EQ(b.WriteData(x, 2, 0), 0);  // the block comes back at the first write
  EXPECT_EQ(b.GetHeldLength(), 2u);
  EXPECT_EQ(b.Empty(-1), 0);
  EXPECT_EQ(b.GetCache(), &cache);
}

// ------------------------------------------------------------------ sharing

TEST_F(BlobTest, RegisteredCopiesShareOneBlob) {
  RWHashDictionary dict;
  auto* a = new CCCACHABLEBLOB(12, 10, nullptr);
  a->SetObjectId(new CCOBJECTID(1, 1));
  ASSERT_EQ(a->Register(&dict), a);
  auto* b = new CCCACHABLEBLOB(*a);
  // The copy needs an id of its own, because handles and blobs are entered in one dictionary by
  // id.
  b->SetObjectId(new CCOBJECTID(2, 2));
  ASSERT_EQ(b->Register(&dict), b);
  CCBLOB* shared = a->GetBlob();
  EXPECT_EQ(b->GetBlob(), shared);
  EXPECT_EQ(shared->GetRefCount(), 2);
  EXPECT_EQ(dict.findValue(shared->GetId()), shared);
  // Two handles and the one blob they share.
  EXPECT_EQ(dict.entries(), 3u);
  // The first delete only lowers the count; the blob stays in its cache for b. Each handle also
  // cancels with the services as it goes, which makes two cancels in the end.
  delete a;
  EXPECT_EQ(shared->GetRefCount(), 1);
  EXPECT_EQ(shared->GetCache(), &cache);
  delete b;  // the blob goes with the last handle (the sanitizer checks)
  EXPECT_EQ(dict.entries(), 0u);
  EXPECT_TRUE(cache.GetSmallList().empty());
  EXPECT_EQ(services.cancels.size(), 2u);
}

TEST_F(BlobTest, HandlesWhoseBlobsHaveOneIdEndUpSharing) {
  RWHashDictionary dict;
  // Two handles restored apart carry blobs of the same id.
  Bytes withId = cat({':', 0x11, 0x40, '{', 0x01, 0xFF, 0xFF, '@', 0x00, 0x00},
                     streamBlob(15, 4, 4, {0x02, 0xA0, 0xA1, 0xA2, 0xA3, 0x00, 0x00, 0x00, 0x00}));
  // Closes the handle's brace; streamBlob has closed only the blob's.
  withId.push_back('}');
  auto r1 = kitbytes::as<CCCACHABLEBLOB>(kitbytes::fromStream(withId));
  auto r2 = kitbytes::as<CCCACHABLEBLOB>(kitbytes::fromStream(withId));
  ASSERT_TRUE(r1 && r2);
  // Reading alone does not join them. Registering r1 enters its blob under the id, and r2 then
  // takes that blob over in place of its own.
  ASSERT_NE(r1->GetBlob(), r2->GetBlob());
  ASSERT_EQ(r1->Register(&dict), r1.get());
  ASSERT_EQ(r2->Register(&dict), r2.get());
  EXPECT_EQ(r1->GetBlob(), r2->GetBlob());
  EXPECT_EQ(r1->GetBlob()->GetRefCount(), 2);
  EXPECT_EQ(cache.GetSmallList().size(), 1u);  // the blob given up is gone
}

TEST_F(BlobTest, UnregisteredCopyAndSecondDictionaryKeepBlobsSound) {
  // Declared before the handles, so destroyed after them: a handle that goes takes its entries out
  // of its dictionary.
  RWHashDictionary d1, d2;
  auto a = std::make_unique<CCCACHABLEBLOB>(12, 10, nullptr);
  ASSERT_EQ(a->Register(&d1), a.get());
  CCBLOB* blob = a->GetBlob();
  // A copy that goes before it is registered leaves the blob in use alone.
  delete new CCCACHABLEBLOB(*a);
  EXPECT_EQ(blob->GetRefCount(), 1);
  EXPECT_EQ(a->GetBlob()->GetTotalSize(), 10u);
  // Registered in another dictionary, a copy gets a blob of its own.
  CCCACHABLEBLOB c(*a);
  ASSERT_EQ(c.Register(&d2), &c);
  EXPECT_NE(c.GetBlob(), blob);
  // The new blob also needs a new id, or two different blobs would answer to the same one.
  EXPECT_FALSE(c.GetBlob()->GetId()->isEqual(blob->GetId()));
  EXPECT_EQ(blob->GetRefCount(), 1);
  EXPECT_EQ(c.GetBlob()->GetRefCount(), 1);
  EXPECT_EQ(d2.findValue(c.GetBlob()->GetId()), c.GetBlob());
}

TEST_F(BlobTest, HandlesSharingABlobTravelAsBackReferences) {
  auto* a = new CCCACHABLEBLOB(12, 3, nullptr);
  const std::uint8_t bytes[3] = {9, 8, 7};
  ASSERT_EQ(a->GetBlob()->WriteData(bytes, 3, 0), 0);
  auto* b = new CCCACHABLEBLOB(*a);
  RWOrdered list;
  list.insert(a);
  list.insert(b);
  const Bytes file = kitbytes::fileBytes(&list);
  // The list does not own its items: clearing it drops the pointers, and the handles are deleted
  // separately here and again for the restored list.
  delete a;
  delete b;
  list.clear();

  // fromFile takes the body alone, so the four magic bytes are skipped.
  auto back = kitbytes::as<RWOrdered>(kitbytes::fromFile(Bytes(file.begin() + 4, file.end())));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->entries(), 2u);
  auto* x = dynamic_cast<CCCACHABLEBLOB*>(back->at(0));
  auto* y = dynamic_cast<CCCACHABLEBLOB*>(back->at(1));
  ASSERT_TRUE(x && y);
  // The same pointer, not merely equal data, shows that the second handle's blob was read as a
  // reference to the first.
  EXPECT_EQ(x->GetBlob(), y->GetBlob());
  EXPECT_EQ(x->GetBlob()->GetRefCount(), 2);
  EXPECT_EQ(dataOf(*x->GetBlob()), (std::vector<std::uint8_t>{9, 8, 7}));
  back->clear();
  delete x;
  delete y;
}

TEST_F(BlobTest, HandleLocksAreCountedAndGivenBack) {
  CCCACHABLEBLOB h(12, 4096, nullptr);
  // Locking works before anything has been written. Each lock adds one, and UnlockData returns how
  // many remain, so one of two is left.
  ASSERT_NE(h.LockData(), nullptr);
  ASSERT_NE(h.LockData(), nullptr);
  EXPECT_EQ(h.GetLockCount(), 2);
  EXPECT_EQ(h.UnlockData(TRUE), 1);
  EXPECT_EQ(h.GetLockCount(), 1);
  // A default handle has no data to lock, which gives null, and an unlock without a lock gives -1.
  CCCACHABLEBLOB empty;
  EXPECT_EQ(empty.LockData(), nullptr);
  EXPECT_EQ(empty.UnlockData(FALSE), -1);
  CCBLOB* blob = h.GetBlob();
  // The blob's own count agrees with the handle's: two locks less one. That last lock is still
  // held when h goes out of scope.
  EXPECT_EQ(blob->GetLockCount(), 1);
}

}  // namespace
