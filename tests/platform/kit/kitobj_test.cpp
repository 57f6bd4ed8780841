/*
 * Pins down the bytes and the behaviour of the kit's simple collectable objects: integers,
 * strings, times and associations. One table pairs a function that builds each object with its
 * expected bytes, and two tests run through it, one over a value stream and one over a file,
 * writing, comparing with the table, reading back and comparing by value. The originals belong to
 * the Graph that built them, while the restored copies are freed by the checking function. The
 * other tests cover a file that ends too early, creation by class id, comparison and hashing, and
 * the replaceable clock.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

#include "platform/kit/rwcoll.h"
#include "platform/kit/rwkitobj.h"
#include "tests/platform/kit/kit_test_util.h"

namespace {

using kittest::Bytes;
using kittest::kLittleHeader;
using kittest::streamOf;
using kittest::TempFile;
using kittest::operator+;

// An object to write, with the objects it points to.
struct Graph {
  // Keeps every object of the case alive until the test is done with it. The objects refer to each
  // other by plain pointers and are freed here, not by one another.
  std::vector<std::unique_ptr<RWCollectable>> owned;
  RWCollectable* top = nullptr;
  // Hands out a plain pointer that stays valid as owned grows, since the vector moves its
  // unique_ptrs and not the objects behind them.
  template <class T, class... A>
  T* make(A&&... a) {
    auto p = std::make_unique<T>(std::forward<A>(a)...);
    T* raw = p.get();
    owned.push_back(std::move(p));
    return raw;
  }
};

// The two byte lists hold the same object in both notations. A stream wraps the id and content in
// ':' and braces, while a file has them bare: the integer -2 is ':', 0x0A, 0x80, '{', 0xFE, 0xFF,
// '}' in one and 0x0A, 0x80, 0xFE, 0xFF in the other.
struct ObjectCase {
  const char* name;
  std::function<void(Graph&)> build;
  Bytes stream;  // after the header
  Bytes file;    // after the magic
};

// Built at the first call and then shared by both tests. Only the builders are kept, so every test
// makes fresh objects. A string shows a further difference: its length stands twice in a stream
// and once in a file.
const std::vector<ObjectCase>& objectCases() {
  static const std::vector<ObjectCase> cases = {
      {"int", [](Graph& g) { g.top = g.make<RWCollectableInt>(std::int16_t{-2}); },
       {':', 0x0A, 0x80, '{', 0xFE, 0xFF, '}'}, {0x0A, 0x80, 0xFE, 0xFF}},
      {"string", [](Graph& g) { g.top = g.make<RWCollectableString>("abc"); },
       {':', 0x0B, 0x80, '{', 0x03, 0x00, 0x03, 0x00, 'a', 'b', 'c', '}'},
       {0x0B, 0x80, 0x03, 0x00, 'a', 'b', 'c'}},
      {"time", [](Graph& g) { g.top = g.make<RWCollectableTime>(0x01020304u); },
       {':', 0x0C, 0x80, '{', 0x04, 0x03, 0x02, 0x01, '}'}, {0x0C, 0x80, 0x04, 0x03, 0x02, 0x01}},
      {"association",
       [](Graph& g) {
         // C++ does not fix which argument is made first, so the order within owned can vary. The
         // expected bytes do not depend on it, as the key is written before the value.
         g.top = g.make<RWCollectableAssociation>(g.make<RWCollectableInt>(std::int16_t{1}),
                                                  g.make<RWCollectableString>("a"));
       },
       {':', 0x08, 0x80, '{', ':', 0x0A, 0x80, '{', 0x01, 0x00, '}', ':', 0x0B, 0x80, '{', 0x01, 0x00, 0x01,
        0x00, 'a', '}', '}'},
       {0x08, 0x80, 0x0A, 0x80, 0x01, 0x00, 0x0B, 0x80, 0x01, 0x00, 'a'}},
      {"id association with null value",
       [](Graph& g) {
         // The missing value still takes its place in the output, as reference 0.
         g.top = g.make<RWCollectableIDAssociation>(g.make<RWCollectableInt>(std::int16_t{1}), nullptr);
       },
       {':', 0x5F, 0x80, '{', ':', 0x0A, 0x80, '{', 0x01, 0x00, '}', '@', 0x00, 0x00, '}'},
       {0x5F, 0x80, 0x0A, 0x80, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00}},
  };
  return cases;
}

// Null matches only null. The class ids are compared as well because isEqual alone is too generous
// here: an association counts as equal to a bare key.
bool sameValue(const RWCollectable* a, const RWCollectable* b) {
  if (!a || !b) return a == b;
  return a->isA() == b->isA() && a->isEqual(b);
}

// Compares a restored object with the original (an association by its key
// and its value) and deletes the restored objects.
void checkAndDestroy(const RWCollectable* original, RWCollectable* restored) {
  ASSERT_NE(restored, nullptr);
  EXPECT_TRUE(sameValue(original, restored));
  // Equality of associations looks at the key alone, so the value needs a check of its own. Key
  // and value are deleted before the association because they are reached through it; this relies
  // on the association not deleting them itself.
  auto* a = dynamic_cast<RWCollectableAssociation*>(restored);
  if (a) {
    EXPECT_TRUE(sameValue(static_cast<const RWCollectableAssociation*>(original)->value(), a->value()));
    delete a->key();
    delete a->value();
  }
  delete restored;
}

TEST(KitObjects, ValueStreamGoldenBytesAndRoundTrip) {
  for (const ObjectCase& c : objectCases()) {
    SCOPED_TRACE(c.name);
    Graph g;
    c.build(g);
    Bytes bytes = streamOf(g.top);
    // The golden comparison comes before the round trip, since a writer and a reader that are
    // wrong in the same way would still agree with each other.
    EXPECT_EQ(bytes, kLittleHeader + c.stream);
    RWMemoryBuf buf(bytes);
    RWeistream s(buf);
    RWCollectable* p = nullptr;
    ASSERT_TRUE(rwRestoreObject(s, p));
    EXPECT_TRUE(s.good());
    checkAndDestroy(g.top, p);
  }
}

TEST(KitObjects, FileGoldenBytesAndRoundTrip) {
  const Bytes& magic = mdtest::kFileMagic;
  for (const ObjectCase& c : objectCases()) {
    SCOPED_TRACE(c.name);
    Graph g;
    c.build(g);
    TempFile tmp;
    // One handle serves both directions. It is flushed before tmp.read() so that the bytes are
    // there to compare, and rewound before the object is read back.
    RWFile f(tmp.path(), "wb+");
    ASSERT_TRUE(f.isValid());
    rwSaveObject(f, g.top);
    ASSERT_TRUE(f.Flush());
    EXPECT_EQ(tmp.read(), magic + c.file);
    ASSERT_TRUE(f.SeekToBegin());
    RWCollectable* p = nullptr;
    ASSERT_TRUE(rwRestoreObject(f, p));
    EXPECT_FALSE(f.Error());
    checkAndDestroy(g.top, p);
  }
}

TEST(KitObjects, TruncatedFileGutsReportTheReadError) {
  // A string whose count claims more characters than the file holds.
  TempFile tmp;
  // The string's count says 5 characters, but only two follow.
  tmp.write({0x88, 0x88, 0x00, 0x00, 0x0B, 0x80, 0x05, 0x00, 'a', 'b'});
  RWFile f(tmp.path(), "rb");
  RWCollectable* p = nullptr;
  EXPECT_EQ(kittest::errorOf([&] { rwRestoreObject(f, p); }), RWErrId::Read);
}

TEST(KitObjects, RegisteredUnderTheirClassIds) {
  for (RWClassID id : {kRWCollectableAssociation, kRWCollectableInt, kRWCollectableString, kRWCollectableTime,
                       kRWDlistCollectables, kRWHashDictionary, kRWOrdered, kRWSlistCollectables,
                       kRWCollectableIDAssociation}) {
    std::unique_ptr<RWCollectable> p(getRWFactory().create(id));
    ASSERT_NE(p, nullptr) << std::hex << id;
    EXPECT_EQ(p->isA(), id);
    // newSpecies has to give another object of the same class, checked by its id.
    std::unique_ptr<RWCollectable> species(p->newSpecies());
    EXPECT_EQ(species->isA(), id);
  }
}

TEST(KitObjects, EqualityHashAndOrderAreByValue) {
  RWCollectableInt i3(3), i3b(3), i4(4);
  RWCollectableString sa("abc"), sa2("abc"), sb("abd");
  RWCollectableTime t5(5u), t5b(5u), t6(6u);
  // a3b shares its key value with a3 but has no value, which shows that the value plays no part in
  // equality, order or hash.
  RWCollectableAssociation a3(&i3, &sa), a3b(&i3b, nullptr), a4(&i4, &sb);
  struct Pair {
    const RWCollectable* x;
    const RWCollectable* y;
    int order;  // sign of x.compareTo(y); 0 means equal
  };
  const std::vector<Pair> pairs = {
      {&i3, &i3b, 0}, {&i3, &i4, -1},  {&sa, &sa2, 0}, {&sa, &sb, -1}, {&t5, &t5b, 0},
      {&t6, &t5, 1},  {&a3, &a3b, 0},  {&a3, &a4, -1}, {&a3, &i3b, 0},  // an association against a bare key
  };
  for (const Pair& p : pairs) {
    int c = p.x->compareTo(p.y);
    // compareTo promises a sign and no particular size, so the result is reduced to -1, 0 or 1; -7
    // would become -1.
    EXPECT_EQ((c > 0) - (c < 0), p.order) << p.x->isA() << " vs " << p.y->isA();
    EXPECT_EQ(p.x->isEqual(p.y), p.order == 0);
    if (p.order == 0) {
      // Equal objects must hash alike, and this includes an association and its bare key. Unequal
      // ones may collide, so nothing is required of them.
      EXPECT_EQ(p.x->hash(), p.y->hash());
    }
  }
  // Different classes never compare equal and order consistently.
  EXPECT_FALSE(i3.isEqual(&sa));
  EXPECT_NE(i3.compareTo(&sa), 0);
  // Which class sorts first is left open; swapping the two sides must only reverse the sign.
  EXPECT_EQ(i3.compareTo(&sa) > 0, sa.compareTo(&i3) < 0);
}

std::uint32_t fixedClock() { return 123456; }

TEST(KitObjects, TimeComesFromTheKitClock) {
  // The previous clock is kept and put back at the end, because the clock is shared by the whole
  // process and later tests would otherwise see this one.
  RWClockFn old = rwSetClock(fixedClock);
  EXPECT_EQ(RWTime().seconds(), 123456u);
  EXPECT_EQ(RWCollectableTime().seconds(), 123456u);
  std::unique_ptr<RWCollectable> fresh(getRWFactory().create(kRWCollectableTime));
  EXPECT_EQ(static_cast<RWCollectableTime*>(fresh.get())->seconds(), 123456u);
  rwSetClock(nullptr);
  // The system clock counts from 1901: the Unix epoch plus its offset.
  auto unix = static_cast<std::int64_t>(std::time(nullptr));
  auto kit = static_cast<std::int64_t>(RWTime().seconds()) - RWTime::kUnixOffset;
  // The two clocks are read one after the other, so a few seconds of difference are allowed.
  EXPECT_LE(std::abs(kit - unix), 5);
  rwSetClock(old);
}

}  // namespace
