/*
 * Compares saved collections and dictionaries with byte sequences written out by hand, then
 * restores those bytes and checks what comes back. A value stream frames each object with ':' and
 * a class id, low byte first, then braces around the body, while an RWFile holds the same data
 * without the framing. Items are held by pointer and are not deleted with their collection, so
 * many tests insert stack objects. Restored items are heap objects, which the tests delete through
 * Destroying or a direct clearAndDestroy. Faulty input splits the two media: a short stream leaves
 * a partial list and a bad stream state, a short file throws.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/kit/rwcoll.h"
#include "platform/kit/rwkitobj.h"
#include "tests/platform/kit/kit_test_util.h"

namespace {

using kittest::Bytes;
using kittest::errorOf;
using kittest::kLittleHeader;
using kittest::streamOf;
using kittest::TempFile;
using kittest::operator+;

using mdtest::IntObject;
// The length stands twice, as two 16-bit words that are both 1 here, because a string in a value
// stream carries two counts before its characters.
Bytes stringObject(char c) { return {':', 0x0B, 0x80, '{', 0x01, 0x00, 0x01, 0x00, std::uint8_t(c), '}'}; }
// An association has no count of its own: its body is the key object followed directly by the
// value object.
Bytes association(std::uint8_t key, char value) {
  return Bytes{':', 0x08, 0x80, '{'} + IntObject(key) + stringObject(value) + Bytes{'}'};
}

// Restores one top-level object from value-stream bytes.
std::unique_ptr<RWCollectable> restored(const Bytes& bytes, bool expectGood = true) {
  // The buffer has to start with the stream header, so callers put kLittleHeader in front. The
  // restore is expected to return true even when expectGood is false: a truncated collection still
  // yields an object, and only the stream state shows the damage.
  RWMemoryBuf buf(bytes);
  RWeistream s(buf);
  RWCollectable* p = nullptr;
  EXPECT_TRUE(rwRestoreObject(s, p));
  EXPECT_EQ(s.good(), expectGood);
  return std::unique_ptr<RWCollectable>(p);
}

// A collection whose items the test deletes with it.
template <class C>
struct Destroying {
  // Owns the collection itself; the items are released separately by the destructor below.
  std::unique_ptr<RWCollectable> p;
  explicit Destroying(std::unique_ptr<RWCollectable> q) : p(std::move(q)) {}
  // The items must go first, while the collection still exists to list them; p is destroyed only
  // after this body. A null p makes the cast give null, so a failed restore is skipped here.
  ~Destroying() {
    if (auto* c = dynamic_cast<RWCollection*>(p.get())) c->clearAndDestroy();
  }
  C* operator->() const { return dynamic_cast<C*>(p.get()); }
  // Gives null both for a failed restore and for an object of another class, so one ASSERT_NE on
  // it covers both.
  C* get() const { return dynamic_cast<C*>(p.get()); }
};

TEST(Collections, ListGoldenBytesWithARepeatedItem) {
  RWCollectableInt five(5);
  RWCollectableString hi("hi");
  RWOrdered list;
  list.insert(&five);
  list.insert(&hi);
  list.insert(&five);
  // The third item is written as '@' and the number 2 instead of a second copy. Objects are
  // numbered in the order they are written: the list is 1, five is 2 and hi is 3.
  const Bytes stream = Bytes{':', 0x28, 0x80, '{', 0x03, 0x00} + IntObject(5) +
                       Bytes{':', 0x0B, 0x80, '{', 0x02, 0x00, 0x02, 0x00, 'h', 'i', '}'} +
                       Bytes{'@', 0x02, 0x00, '}'};
  EXPECT_EQ(streamOf(&list), kLittleHeader + stream);

  Destroying<RWOrdered> back(restored(kLittleHeader + stream));
  ASSERT_NE(back.get(), nullptr);
  ASSERT_EQ(back->entries(), 3u);
  EXPECT_TRUE(back->at(0)->isEqual(&five));
  EXPECT_TRUE(back->at(1)->isEqual(&hi));
  EXPECT_EQ(back->at(2), back->at(0));  // one object, deleted once below

  TempFile tmp;
  RWFile f(tmp.path(), "wb+");
  rwSaveObject(f, &list);
  // The bytes are read back through tmp, not through f, so anything still buffered in f has to
  // reach the disk first.
  ASSERT_TRUE(f.Flush());
  // The file form has no ':' or braces and gives the string one length word. The repeated item
  // becomes 0xFFFF followed by the same object number, 2.
  EXPECT_EQ(tmp.read(), (Bytes{0x88, 0x88, 0x00, 0x00, 0x28, 0x80, 0x03, 0x00, 0x0A, 0x80, 0x05, 0x00, 0x0B,
                                0x80, 0x02, 0x00, 'h', 'i', 0xFF, 0xFF, 0x02, 0x00}));
  ASSERT_TRUE(f.SeekToBegin());
  RWCollectable* p = nullptr;
  ASSERT_TRUE(rwRestoreObject(f, p));
  Destroying<RWOrdered> fromFile{std::unique_ptr<RWCollectable>(p)};
  ASSERT_EQ(fromFile->entries(), 3u);
  EXPECT_EQ(fromFile->at(2), fromFile->at(0));
}

TEST(Collections, EachSequenceClassKeepsItsIdAndOrder) {
  const std::vector<std::pair<RWClassID, std::function<RWSequenceable*()>>> classes = {
      {kRWDlistCollectables, [] { return new RWDlistCollectables(); }},
      {kRWSlistCollectables, [] { return new RWSlistCollectables(); }},
      {kRWOrdered, [] { return new RWOrdered(); }},
  };
  for (const auto& [id, make] : classes) {
    // Deletes the sequence object only. The items a and b live on the stack and must outlast it,
    // which they do for the length of this pass.
    std::unique_ptr<RWSequenceable> seq(make());
    // The larger value goes in first, so a class that sorted its items would fail the byte
    // comparison.
    RWCollectableInt a(2), b(1);
    seq->insert(&a);
    seq->insert(&b);
    Bytes bytes = streamOf(seq.get());
    const Bytes expected = kLittleHeader +
                           Bytes{':', std::uint8_t(id & 0xFF), std::uint8_t(id >> 8), '{', 0x02, 0x00} +
                           IntObject(2) + IntObject(1) + Bytes{'}'};
    EXPECT_EQ(bytes, expected);
    Destroying<RWSequenceable> back(restored(bytes));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(back->isA(), id);
    ASSERT_EQ(back->entries(), 2u);
    EXPECT_TRUE(back->first()->isEqual(&a));
    EXPECT_TRUE(back->last()->isEqual(&b));
  }
}

TEST(Collections, RestoreReplacesTheContent) {
  // A stack object: replacing the content must drop this pointer without deleting it.
  RWCollectableInt old(9);
  RWOrdered list;
  list.insert(&old);
  RWMemoryBuf buf(kLittleHeader + Bytes{':', 0x28, 0x80, '{', 0x01, 0x00} + IntObject(4) + Bytes{'}'});
  RWeistream s(buf);
  ASSERT_TRUE(rwRestoreObjectInto(s, list));
  ASSERT_EQ(list.entries(), 1u);
  RWCollectableInt four(4);
  EXPECT_TRUE(list.first()->isEqual(&four));
  // The restored 4 is a heap object held only by the list, and the list's own destructor would
  // leave it behind.
  list.clearAndDestroy();
}

TEST(Collections, RestoreStopsAtTheEndOfTheItemsPresent) {
  struct Case {
    const char* name;
    Bytes body;
    std::size_t items;
  };
  // The count in the data is a promise, not a fact. Items are kept up to where the bytes run out,
  // and an item that was begun counts too: the last case has one byte of its second integer and
  // still yields two entries.
  const std::vector<Case> cases = {
      {"count 3, one item", Bytes{':', 0x28, 0x80, '{', 0x03, 0x00} + IntObject(5), 1},
      {"count 0xffff, nothing", {':', 0x28, 0x80, '{', 0xFF, 0xFF}, 0},
      {"no count", {':', 0x28, 0x80, '{', 0x01}, 0},
      {"item cut short", Bytes{':', 0x28, 0x80, '{', 0x02, 0x00} + IntObject(5) + Bytes{':', 0x0A, 0x80, '{', 0x07},
       2},
  };
  for (const Case& c : cases) {
    Destroying<RWOrdered> back(restored(kLittleHeader + c.body, false));
    ASSERT_NE(back.get(), nullptr) << c.name;
    EXPECT_EQ(back->entries(), c.items) << c.name;
  }
}

TEST(Collections, NullItemsAreNotInserted) {
  RWOrdered list;
  EXPECT_EQ(list.insert(nullptr), nullptr);
  EXPECT_EQ(list.insertAt(0, nullptr), nullptr);
  EXPECT_TRUE(list.isEmpty());
  // '@' with number 0 stands for a null pointer. It uses up one of the two counted items but adds
  // no entry, so the list ends with the 7 alone.
  Destroying<RWOrdered> back(
      restored(kLittleHeader + Bytes{':', 0x28, 0x80, '{', 0x02, 0x00, '@', 0x00, 0x00} + IntObject(7) + Bytes{'}'}));
  ASSERT_EQ(back->entries(), 1u);
  RWCollectableInt seven(7);
  EXPECT_TRUE(back->first()->isEqual(&seven));
}

TEST(Collections, TooManyItemsFailTheWrite) {
  RWCollectableInt one(1);
  RWOrdered list;
  // 0x10000 is one more than the 16-bit item count can express. The same object serves for every
  // entry because the list stores pointers and allows repeats.
  for (int i = 0; i < 0x10000; ++i) list.insert(&one);
  RWMemoryBuf buf;
  RWeostream s(buf);
  rwSaveObject(s, &list);
  EXPECT_TRUE(s.fail());
  TempFile tmp;
  RWFile f(tmp.path(), "wb+");
  // The stream above only goes into its fail state; the file reports the same refusal by throwing.
  EXPECT_EQ(errorOf([&] { rwSaveObject(f, &list); }), RWErrId::Write);
}

TEST(Collections, FileCountCutShortIsTheReadError) {
  TempFile tmp;
  // The count is 16 bits and only its low byte is present. On a stream the same cut gives an empty
  // list, but on a file it throws.
  tmp.write({0x88, 0x88, 0x00, 0x00, 0x28, 0x80, 0x03});
  RWFile f(tmp.path(), "rb");
  RWCollectable* p = nullptr;
  EXPECT_EQ(errorOf([&] { rwRestoreObject(f, p); }), RWErrId::Read);
}

TEST(Collections, SequencePositionsAndIdentity) {
  // a2 equals a in value but is another object, which separates the calls that compare by value
  // from those that compare by address.
  RWCollectableInt a(1), b(2), a2(1);
  RWOrdered list;
  list.append(&a);
  list.append(&b);
  // The order is now a2, a, b, and the positions expected below follow from it.
  EXPECT_EQ(list.prepend(&a2), &a2);
  EXPECT_EQ(list.insertAt(4, &b), nullptr);  // beyond the end
  EXPECT_EQ(list.index(&a), 0u);             // a2 equals a and comes first
  EXPECT_EQ(list.indexOfReference(&a), 1u);
  EXPECT_EQ(list.occurrencesOf(&a), 2u);
  // Takes out a itself and leaves a2, b. The remove call that follows compares by value and so
  // finds a2, even though it is given a.
  EXPECT_EQ(list.removeReference(&a), &a);
  EXPECT_EQ(list.remove(&a), &a2);
  EXPECT_EQ(list.removeAt(5), nullptr);
  EXPECT_EQ(list.removeFirst(), &b);
  EXPECT_EQ(list.removeLast(), nullptr);
}

TEST(Collections, ClearAndDestroyDeletesEachObjectOnce) {
  // Stored at two positions below, so deleting once per entry would free it twice.
  auto* shared = new RWCollectableInt(1);
  auto* list = new RWOrdered();
  list->insert(shared);
  list->insert(new RWCollectableString("x"));
  list->insert(shared);
  list->insert(list);  // holds itself: not deleted by its own clearAndDestroy
  list->clearAndDestroy();
  EXPECT_TRUE(list->isEmpty());
  // The list skipped itself while destroying its items, so it is still alive and the test has to
  // delete it.
  delete list;
}

// ---------------------------------------------------------------- dictionary

TEST(Dictionary, SavesInHashOrderAndRestores) {
  RWCollectableInt k65(65), k0(0), k1(1);
  RWCollectableString b("b"), a("a"), c("c");
  RWHashDictionary dict;
  dict.insertKeyAndValue(&k65, &b);
  dict.insertKeyAndValue(&k0, &a);
  dict.insertKeyAndValue(&k1, &c);
  // 64 buckets: 0 holds key 0; 1 holds keys 65 and 1 in insertion order.
  const Bytes stream = Bytes{':', 0x22, 0x80, '{', 0x03, 0x00} + association(0, 'a') + association(65, 'b') +
                       association(1, 'c') + Bytes{'}'};
  EXPECT_EQ(streamOf(&dict), kLittleHeader + stream);

  Destroying<RWHashDictionary> back(restored(kLittleHeader + stream));
  ASSERT_NE(back.get(), nullptr);
  EXPECT_EQ(back->entries(), 3u);
  // k65 is not the key object inside the restored dictionary; the lookup works because hashing and
  // comparison use the value.
  const RWCollectable* v = back->findValue(&k65);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isEqual(&b));
}

TEST(Dictionary, KeysAreUnique) {
  RWCollectableInt k(1), kEqual(1), other(2);
  RWCollectableString v1("one"), v2("uno");
  RWHashDictionary dict;
  EXPECT_EQ(dict.insertKeyAndValue(&k, &v1), &k);
  EXPECT_EQ(dict.insertKeyAndValue(&kEqual, &v2), nullptr);
  auto* dup = new RWCollectableAssociation(&kEqual, &v2);
  EXPECT_EQ(dict.insert(dup), nullptr);
  // A refused association is not taken over by the dictionary, so its creator still has to delete
  // it.
  delete dup;
  EXPECT_EQ(dict.insert(&other), nullptr);  // no association
  EXPECT_EQ(dict.insertKeyAndValue(nullptr, &v1), nullptr);
  EXPECT_EQ(dict.entries(), 1u);
  EXPECT_EQ(dict.findValue(&kEqual), &v1);

  RWCollectable* value = nullptr;
  EXPECT_EQ(dict.findKeyAndValue(&kEqual, value), &k);
  EXPECT_EQ(value, &v1);
  // The two-argument form swaps the value under an existing key and returns the old one: v1 comes
  // back here and v2 is found on the next line.
  EXPECT_EQ(dict.findValue(&kEqual, &v2), &v1);
  EXPECT_EQ(dict.findValue(&k), &v2);
  EXPECT_EQ(dict.findValue(&other, &v1), nullptr);
  // The stored key k is returned, not the equal key passed in. Key and value objects stay with the
  // caller.
  EXPECT_EQ(dict.remove(&kEqual), &k);  // deletes the association
  EXPECT_TRUE(dict.isEmpty());
  EXPECT_EQ(dict.remove(&k), nullptr);
}

TEST(Dictionary, ClearAndDestroyDeletesSharedObjectsOnce) {
  auto* dict = new RWHashDictionary();
  auto* k1 = new RWCollectableInt(1);
  auto* k2 = new RWCollectableInt(2);
  auto* k3 = new RWCollectableInt(3);
  auto* shared = new RWCollectableString("v");
  dict->insertKeyAndValue(k1, shared);
  dict->insertKeyAndValue(k2, shared);  // one value under two keys
  dict->insertKeyAndValue(k3, k1);      // a key that is also a value
  dict->insertKeyAndValue(new RWCollectableInt(4), dict);  // holds itself
  auto* self = new RWCollectableInt(5);
  dict->insertKeyAndValue(self, self);  // key and value the same object
  dict->clearAndDestroy();
  EXPECT_TRUE(dict->isEmpty());
  delete dict;

  RWHashDictionary d2;
  // One object is both key and value of the entry, so removeAndDestroy must notice this and delete
  // it once.
  auto* k = new RWCollectableInt(7);
  d2.insertKeyAndValue(k, k);
  RWCollectableInt seven(7);
  d2.removeAndDestroy(&seven);
  EXPECT_TRUE(d2.isEmpty());
}

TEST(Dictionary, CopyIsShallowAndIndependent) {
  RWCollectableInt k1(1), k2(2);
  RWCollectableString v("v");
  RWHashDictionary dict(8);
  dict.insertKeyAndValue(&k1, &v);
  RWHashDictionary copy(dict);
  std::unique_ptr<RWCollectable> clone(dict.copy());
  copy.insertKeyAndValue(&k2, &v);
  // Removing deletes the copy's association. The original still finds k1 afterwards, so each
  // dictionary has associations of its own and shares only the keys and values.
  copy.remove(&k1);
  EXPECT_EQ(dict.entries(), 1u);
  EXPECT_EQ(dict.findValue(&k1), &v);
  EXPECT_EQ(static_cast<RWHashDictionary*>(clone.get())->findValue(&k1), &v);
  // Assignment drops what the copy held, here the entry for k2, before taking over the content of
  // dict.
  copy = dict;
  EXPECT_EQ(copy.entries(), 1u);
  EXPECT_EQ(copy.findValue(&k1), &v);
}

TEST(Dictionary, RestoredItemThatIsNoAssociationIsTheStreamError) {
  // The stray integer is deleted, the dictionary with it: nothing leaks.
  RWMemoryBuf buf(kLittleHeader + Bytes{':', 0x22, 0x80, '{', 0x02, 0x00} + association(3, 'c') + IntObject(7) +
                  Bytes{'}'});
  RWeistream s(buf);
  RWCollectable* p = nullptr;
  RWHashDictionary into;
  EXPECT_EQ(errorOf([&] { rwRestoreObjectInto(s, into); }), RWErrId::Stream);
  // Deletes any association that was inserted before the error, along with its key and value.
  into.clearAndDestroy();

  // A null key cannot be hashed.
  RWMemoryBuf buf2(kLittleHeader + Bytes{':', 0x22, 0x80, '{', 0x01, 0x00, ':', 0x08, 0x80, '{', '@', 0x00,
                                         0x00, '@', 0x00, 0x00, '}', '}'});
  RWeistream s2(buf2);
  EXPECT_EQ(errorOf([&] { rwRestoreObject(s2, p); }), RWErrId::Stream);
}

TEST(Dictionary, RestoredEqualKeysAreKept) {
  // A key changed after insertion: the saved dictionary holds two equal
  // keys, and restoring it loses neither entry.
  RWCollectableInt k1(1), k2(2);
  RWCollectableString a("a"), b("b");
  RWHashDictionary dict;
  dict.insertKeyAndValue(&k1, &a);
  dict.insertKeyAndValue(&k2, &b);
  // The dictionary is not told of the change, so the entry stays in the bucket chosen for 2
  // although its key now equals k1.
  k2.value(1);
  Bytes bytes = streamOf(&dict);
  Destroying<RWHashDictionary> back(restored(bytes));
  ASSERT_NE(back.get(), nullptr);
  EXPECT_EQ(back->entries(), 2u);
  EXPECT_EQ(back->occurrencesOf(&k1), 2u);
  // On restore both keys hash to the same bucket and keep their order there, so saving again gives
  // identical bytes.
  EXPECT_EQ(streamOf(back.get()), bytes);
}

}  // namespace
