/*
 * Pins down the object id: a time that rises within a task, a random number of two halves, their
 * order and text form, and the exact bytes written to stream and file. A manual clock and fresh
 * tasks make the times predictable, and the golden tests share one set of bytes for both media.
 */
#include "notebook/model/objectid.h"

#include <set>

#include "tests/notebook/model/modeltest.h"

using namespace kitbytes;
using namespace modeltest;

namespace {

// A version byte of 1, then the time 0x0000FFFF and the random number 0x12AB34CD, each with its
// low byte first.
const Bytes kIdGuts = {0x01, 0xFF, 0xFF, 0x00, 0x00, 0xCD, 0x34, 0xAB, 0x12};

// The second task runs with the clock still at 5000 and must get 5000; a last value shared between
// tasks would give 5001.
TEST(ObjectIdTime, IsStrictlyIncreasingWithinTheTask) {
  ManualClock clock(1000);
  onFreshTask([&] {
    EXPECT_EQ(CCOBJECTID::GetUniqueTime(), 1000u);
    EXPECT_EQ(CCOBJECTID(nullptr).GetTime(), 1001u);  // same second: t + 1
    clock.set(500);                                    // clock set back
    EXPECT_EQ(CCOBJECTID::GetUniqueTime(), 1002u);
    clock.set(5000);
    EXPECT_EQ(CCOBJECTID::GetUniqueTime(), 5000u);
  });
  // Another task starts from its own last value.
  onFreshTask([&] { EXPECT_EQ(CCOBJECTID::GetUniqueTime(), 5000u); });
}

TEST(ObjectIdRandom, HalvesAreTwoFifteenBitValues) {
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 64; ++i) {
    const CCOBJECTID id(nullptr);
    // The mask picks bits 15 and 31, the top bit of each 16-bit half.
    EXPECT_EQ(id.GetRandom() & 0x80008000u, 0u);
    seen.insert(id.GetRandom());
  }
  // Leaves room for a few chance repeats among the 64 draws.
  EXPECT_GT(seen.size(), 60u);
}

TEST(ObjectIdRandom, TasksSeededAlikeStillDrawDifferentHalves) {
  // Two PCs started in the same second seed with the same value.
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  onFreshTask([&] {
    CCOBJECTID::SeedRandom(0x1234);
    a = CCOBJECTID(nullptr).GetRandom();
  });
  onFreshTask([&] {
    CCOBJECTID::SeedRandom(0x1234);
    b = CCOBJECTID(nullptr).GetRandom();
  });
  EXPECT_NE(a, b);
}

TEST(ObjectId, FreshIdsAreNotKeysOfTheDictionaryGiven) {
  RWHashDictionary ids;
  std::vector<std::unique_ptr<CCOBJECTID>> owned;
  for (int i = 0; i < 50; ++i) {
    owned.push_back(std::make_unique<CCOBJECTID>(&ids));
    EXPECT_EQ(ids.find(owned.back().get()), nullptr);
    // Inserted after the lookup, so each later id is drawn against all the earlier ones.
    ids.insertKeyAndValue(owned.back().get(), nullptr);
  }
  EXPECT_EQ(ids.entries(), 50u);
}

TEST(ObjectId, TextFormNeedsEighteenCharacters) {
  const CCOBJECTID id(0x0000FFFF, 0x12AB34CD);
  char buf[32] = "junk";
  // The random number comes first, then the time. The 17 characters need one more place for the
  // closing zero; with less room the buffer is left as an empty string.
  EXPECT_STREQ(id.GetText(buf, 18), "12ab34cd_0000ffff");
  EXPECT_STREQ(id.GetText(buf, 17), "");
}

TEST(ObjectId, ComparesRandomHalvesFirstInDescendingOrder) {
  const struct {
    CCOBJECTID a, b;
    int expected;
  } cases[] = {
      {{5, 0x20}, {9, 0x10}, -1},  // greater random half wins over a smaller time
      {{9, 0x10}, {5, 0x20}, 1},
      {{9, 0x10}, {5, 0x10}, -1},
      {{5, 0x10}, {9, 0x10}, 1},
      {{5, 0x80000000}, {5, 0x7FFFFFFF}, -1},  // unsigned
      {{5, 0x10}, {5, 0x10}, 0},
  };
  // A greater value sorts first, so it compares as -1; the time decides only when the random
  // numbers are equal.
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.compareTo(&c.b), c.expected) << c.a.GetTime() << " " << c.b.GetTime();
    EXPECT_EQ(c.a.isEqual(&c.b), c.expected == 0);
  }
  const RWCollectableInt other(5);
  EXPECT_FALSE(CCOBJECTID(5, 0).isEqual(&other));
  // The low 16 bits of the time.
  EXPECT_EQ(CCOBJECTID(0x1234ABCD, 7).hash(), 0xABCDu);
}

TEST(ObjectId, CollectableBasics) {
  const CCOBJECTID id(0x11, 0x22);
  std::unique_ptr<RWCollectable> copy(id.copy());
  EXPECT_TRUE(copy->isEqual(&id));
  std::unique_ptr<RWCollectable> made(getRWFactory().create(0x400c));
  auto* fresh = dynamic_cast<CCOBJECTID*>(made.get());
  ASSERT_NE(fresh, nullptr);
  // An id made by the factory is zero in both fields, ready to be filled by a restore.
  EXPECT_EQ(fresh->GetTime(), 0u);
  EXPECT_EQ(fresh->GetRandom(), 0u);
  EXPECT_EQ(fresh->GetVersion(), 1);
  EXPECT_EQ(id.isA(), 0x400c);
  // Two fields of four bytes; the version byte is not counted.
  EXPECT_EQ(id.binaryStoreSize(), 8u);
}

TEST(ObjectId, GoldenStreamFormRoundTrips) {
  const CCOBJECTID id(0x0000FFFF, 0x12AB34CD);
  // The stream form puts a colon and the class id 0x400c, low byte first, ahead of the fields in
  // braces; the file form has no colon or braces.
  const Bytes body = cat(cat({':', 0x0c, 0x40, '{'}, kIdGuts), {'}'});
  EXPECT_EQ(streamBody(&id), body);
  auto back = as<CCOBJECTID>(fromStream(body));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isEqual(&id));
}

TEST(ObjectId, GoldenFileFormRoundTrips) {
  const CCOBJECTID id(0x0000FFFF, 0x12AB34CD);
  const Bytes body = cat({0x0c, 0x40}, kIdGuts);
  EXPECT_EQ(fileBytes(&id), cat(kFileMagic, body));
  auto back = as<CCOBJECTID>(fromFile(body));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isEqual(&id));
}

TEST(ObjectId, OlderFilesHaveNoVersionByteAndWritingStaysCurrent) {
  FileVersionScope older(kOmFileVersionOld);
  auto back = as<CCOBJECTID>(fromFile({0x0c, 0x40, 0xFF, 0xFF, 0x00, 0x00, 0xCD, 0x34, 0xAB, 0x12}));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetTime(), 0x0000FFFFu);
  EXPECT_EQ(back->GetRandom(), 0x12AB34CDu);
  // Written back under the same old version setting, the id still gains the version byte.
  EXPECT_EQ(fileBytes(back.get()), cat(kFileMagic, cat({0x0c, 0x40}, kIdGuts)));
}

TEST(ObjectId, ShortInputAndFailedWritesRaiseTheirCauses) {
  EXPECT_EQ(fileCause([] { fromStream({':', 0x0c, 0x40, '{', 0x01, 0xFF, 0xFF}); }),
            CFileException::generic);
  EXPECT_EQ(fileCause([] { fromFile({0x0c, 0x40, 0x01, 0xFF, 0xFF}); }), CFileException::endOfFile);

  TempFile t;
  // The file has to exist before it can be opened for reading.
  t.write({});
  RWFile readOnly(t.path(), "rb");
  const CCOBJECTID id(1, 2);
  EXPECT_EQ(fileCause([&] { id.saveGuts(readOnly); }), CFileException::diskFull);
}

}  // namespace
