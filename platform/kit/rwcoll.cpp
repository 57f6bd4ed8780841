/*
 * Implements pointer collections in two forms, a sequence kept in a vector and a dictionary kept
 * in hash buckets, with saving and restoring on a value stream or a file. The base class does its
 * work through the virtual insert, remove, clear and apply, so the sequences inherit saving,
 * restoring and destruction unchanged. Restoring empties the target, then reads a count and that
 * many nested objects through one shared loop. If reading throws, the loop hands back the objects
 * it created, the collection drops its pointers to them, and a destroyer frees them using their
 * positions in the read table and their ownership edges. The dictionary owns its associations but
 * not the keys and values, so its copying, clearing and undo differ from the base.
 */
#include "platform/kit/rwcoll.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/kit/rwgraph.h"
#include "platform/kit/rwguts.h"
#include "platform/kit/rwkitobj.h"

namespace {

// The format stores a collection's count in 2 bytes.
constexpr std::size_t kMaxItems = 0xFFFF;

// A snapshot of the pointers, which lets a caller empty the collection and still reach what it
// held.
std::vector<RWCollectable*> itemsOf(const RWCollection& c) {
  std::vector<RWCollectable*> items;
  // apply takes a plain function pointer, so the lambda captures nothing and the vector travels
  // through the data pointer.
  c.apply([](RWCollectable* p, void* d) { static_cast<std::vector<RWCollectable*>*>(d)->push_back(p); },
          &items);
  return items;
}

// The items of c labelled "[0]", "[1]" ... in the collection's order.
void appendItems(RWChildren& out, const RWCollection& c, RWEdge edge) {
  std::size_t i = 0;
  for (RWCollectable* p : itemsOf(c)) out.push_back({"[" + std::to_string(i++) + "]", p, edge});
}

// Deletes each distinct object once; never self.
void destroyDistinct(const std::vector<RWCollectable*>& ptrs, const RWCollectable* self) {
  // The list is complete before the first delete and keeps the order of first appearance: k, v,
  // null, k gives k, v.
  std::vector<RWCollectable*> doomed;
  std::unordered_set<RWCollectable*> seen;
  for (RWCollectable* p : ptrs) {
    if (p && p != self && seen.insert(p).second) doomed.push_back(p);
  }
  for (RWCollectable* p : doomed) delete p;
}

// Depth-first deletion of what a failed read made (see rwguts.h). An
// object that another object made by the read owns (by its children's
// edges) is left to its owner's destructor, however a container of the
// read refers to it.
class ReadDestroyer {
 public:
  // Maps each object to its position in the read table. Null slots are left out, and emplace keeps
  // the first position should an object stand there twice.
  ReadDestroyer(const RWGraphIn& g, const RWCollectable* skip) : skip_(skip) {
    for (std::size_t i = 0; i < g.table.size(); ++i) {
      if (g.table[i]) index_.emplace(g.table[i], i);
    }
  }

  void destroy(RWCollectable* p) {
    // Marking p before going into its contents ends cycles, and makes a second path to the same
    // object a no-op.
    if (!p || p == skip_ || !done_.insert(p).second) return;
    auto self = indexOf(p);
    // The dictionary has to be tested before RWCollection, which it also is: clear() on a
    // dictionary deletes its associations, so the item list of the general branch would be left
    // with freed pointers.
    if (auto* d = dynamic_cast<RWHashDictionary*>(p)) {
      // The dictionary deletes its own associations.
      d->apply([](RWCollectable* a, void* me) { static_cast<ReadDestroyer*>(me)->members(a); }, this);
    } else if (auto* c = dynamic_cast<RWCollection*>(p)) {
      std::vector<RWCollectable*> items = itemsOf(*c);
      c->clear();
      std::vector<RWCollectable*> made;
      for (RWCollectable* item : items) {
        // Only items read as part of this collection are freed with it. With the collection at
        // position 3, an item at 5 qualifies, while one at 2 was read earlier and is merely
        // referred to.
        if (madeAfter(item, self)) made.push_back(item);
      }
      destroyUnowned(made);
    } else if (dynamic_cast<RWCollectableAssociation*>(p)) {
      members(p);
    } else {
      // What p's destructor frees must not be freed again.
      ownedBy(p, done_);
    }
    // For a dictionary this also deletes the associations, whose keys and values members() has
    // dealt with by now.
    delete p;
  }

 private:
  // The key and value an association's own read made.
  void members(RWCollectable* p) {
    // The cast relies on the callers: destroy has tested the type, and a dictionary holds nothing
    // but associations.
    auto* a = static_cast<RWCollectableAssociation*>(p);
    auto self = indexOf(a);
    // An association reached through its dictionary is deleted by that dictionary, so it is marked
    // here to keep destroy from deleting it as well.
    done_.insert(a);
    std::vector<RWCollectable*> made;
    if (madeAfter(a->key(), self)) made.push_back(a->key());
    // An object serving as both key and value is listed once.
    if (a->value() != a->key() && madeAfter(a->value(), self)) made.push_back(a->value());
    destroyUnowned(made);
  }

  // Each of made that none of the others owns.
  void destroyUnowned(const std::vector<RWCollectable*>& made) {
    // Ownership is worked out for the whole list before anything is destroyed, because ownedBy
    // walks live objects. If made is A, B and A owns B, only A is destroyed here, and its
    // destructor frees B.
    std::unordered_set<const RWCollectable*> owned;
    for (RWCollectable* item : made) ownedBy(item, owned);
    for (RWCollectable* item : made) {
      if (!owned.count(item)) destroy(item);
    }
  }

  // What deleting p frees besides p: the objects its owning edges reach,
  // and everything below an edge that owns deeply.
  static void ownedBy(const RWCollectable* p, std::unordered_set<const RWCollectable*>& out) {
    // Work list of objects still to visit, each with a flag saying whether it was reached through
    // a deep edge.
    std::vector<std::pair<const RWCollectable*, bool>> todo;
    const auto follow = [&todo](const RWCollectable* q, bool deep) {
      RWChildren ch;
      q->children(ch);
      for (const RWChild& c : ch) {
        // Below a plain owning edge a Ref is not followed: p owns q, q refers to r gives q alone.
        // Below an OwnsDeep edge even a Ref counts, so the same chain gives q and r.
        if (deep || c.edge != RWEdge::Ref) todo.emplace_back(c.obj, deep || c.edge == RWEdge::OwnsDeep);
      }
    };
    follow(p, false);
    while (!todo.empty()) {
      auto [q, deep] = todo.back();
      todo.pop_back();
      // A repeated object fails the insert and is not expanded again, which ends cycles. p itself
      // is left out because the caller deletes it.
      if (q == nullptr || q == p || !out.insert(q).second) continue;
      follow(q, deep);
    }
  }

  // Returns 0 for an object that is not in the table; madeAfter reads a self of 0 as unknown.
  std::size_t indexOf(const RWCollectable* p) const {
    auto it = index_.find(p);
    return it == index_.end() ? 0 : it->second;
  }

  // True when p entered the table later than position self. An unknown p or self gives false, so
  // such an object is left alone rather than deleted.
  bool madeAfter(const RWCollectable* p, std::size_t self) const {
    auto it = index_.find(p);
    return p && self != 0 && it != index_.end() && it->second > self;
  }

  // The collection whose own read failed; it belongs to the caller and is not deleted here.
  const RWCollectable* skip_;
  std::unordered_map<const RWCollectable*, std::size_t> index_;
  // Objects already deleted, or due to be freed by an owner's destructor.
  std::unordered_set<const RWCollectable*> done_;
};

// The width of the count is the stream's affair; false means that it could not be read.
bool readCount(RWvistream& s, std::size_t& n) { return static_cast<bool>(s.getCount(n)); }

// A failed read is left to rwCheckRead, so whenever this returns it returns true.
bool readCount(RWFile& f, std::size_t& n) {
  std::uint16_t c = 0;
  rwCheckRead(f.Read(c));
  n = c;
  return true;
}

bool usable(const RWvistream& s) { return static_cast<bool>(s); }
bool usable(const RWFile& f) { return !f.Error(); }

// Where the read table stood before one item was read: tells whether the
// item read is an object this read created or a reference to an earlier one.
struct ReadMark {
  // The slot that the next new object will take.
  std::size_t before;
  bool top;  // no enclosing read: every item is its own top-level read

  explicit ReadMark(const RWGraphIn& g) : before(g.table.size()), top(g.depth == 0) {}
  // With 5 entries before the read, a new item stands in table[5] even if its own contents added
  // more after it. A reference to an earlier object adds nothing, so the size stays 5 and the
  // answer is false.
  bool created(const RWGraphIn& g, const RWCollectable* item) const {
    return top || (g.table.size() > before && g.table[before] == item);
  }
};

// Reads the count and then the items, handing each non-null one to accept,
// until the count is reached, the read yields nothing or the medium fails.
// When reading throws, undo receives the items this read created (the
// collection does not own its items, so nobody else would free them).
template <class Medium, class Accept, class Undo>
void restoreItems(Medium& m, Accept accept, Undo undo) {
  std::vector<RWCollectable*> created;
  try {
    std::size_t n = 0;
    if (!readCount(m, n)) return;
    for (std::size_t i = 0; i < n && usable(m); ++i) {
      // Has to be taken before the read, which may enlarge the table.
      ReadMark mark(m.graphIn());
      RWCollectable* item = nullptr;
      if (!rwRestoreObject(m, item)) break;
      // A null still uses up one of the n counted items.
      if (!item) continue;
      // Recorded before accept runs, so that an item on which accept throws is also passed to
      // undo.
      if (mark.created(m.graphIn(), item)) created.push_back(item);
      accept(item, mark);
    }
  } catch (...) {
    undo(created);
    throw;
  }
}

}  // namespace

// ---------------------------------------------------------------- collection

void RWCollection::removeAndDestroy(const RWCollectable* target) {
  // The check covers a collection that holds itself. When nothing matched p is null, and deleting
  // null does nothing.
  RWCollectable* p = remove(target);
  if (p != this) delete p;
}

void RWCollection::clearAndDestroy() {
  std::vector<RWCollectable*> items = itemsOf(*this);
  // Emptied before the deletions, so the collection never holds a freed pointer.
  clear();
  destroyDistinct(items, this);
}

// Ref edges tell a walker such as ownedBy that deleting the collection does not free its items.
void RWCollection::children(RWChildren& out) const { appendItems(out, *this, RWEdge::Ref); }

void RWCollection::saveGuts(RWvostream& s) const {
  // When the count is refused, no item is written after it.
  if (!s.putCount(entries())) return;
  apply([](RWCollectable* p, void* d) { rwSaveObject(*static_cast<RWvostream*>(d), p); }, &s);
}

void RWCollection::saveGuts(RWFile& f) const {
  // Checked before the cast to 16 bits, which would turn 65536 into 0.
  if (entries() > kMaxItems) rwReportError(RWErrId::Write);
  rwCheckWrite(f.Write(static_cast<std::uint16_t>(entries())));
  apply([](RWCollectable* p, void* d) { rwSaveObject(*static_cast<RWFile*>(d), p); }, &f);
}

template <class Medium>
void RWCollection::restoreAll(Medium& m) {
  clear();
  restoreItems(
      m, [this](RWCollectable* item, const ReadMark&) { insert(item); },
      [this, &m](const std::vector<RWCollectable*>& created) {
        // Drops the pointers first. Items that were only references to earlier objects are not in
        // created and stay alive.
        clear();
        rwDestroyReadObjects(created, m.graphIn(), this);
      });
}

void RWCollection::restoreGuts(RWvistream& s) { restoreAll(s); }
void RWCollection::restoreGuts(RWFile& f) { restoreAll(f); }

// ---------------------------------------------------------------- sequences

RWCollectable* RWSequenceable::insert(RWCollectable* item) {
  if (!item) return nullptr;
  items_.push_back(item);
  return item;
}

RWCollectable* RWSequenceable::find(const RWCollectable* target) const {
  std::size_t i = index(target);
  return i == RW_NPOS ? nullptr : items_[i];
}

RWCollectable* RWSequenceable::remove(const RWCollectable* target) {
  std::size_t i = index(target);
  return i == RW_NPOS ? nullptr : removeAt(i);
}

std::size_t RWSequenceable::occurrencesOf(const RWCollectable* target) const {
  if (!target) return 0;
  return static_cast<std::size_t>(
      std::count_if(items_.begin(), items_.end(), [target](const RWCollectable* p) { return p->isEqual(target); }));
}

// Iterates over the live vector, so fn must not insert or remove items.
void RWSequenceable::apply(RWapplyCollectable fn, void* data) const {
  for (RWCollectable* p : items_) fn(p, data);
}

std::size_t RWSequenceable::index(const RWCollectable* target) const {
  if (!target) return RW_NPOS;
  // The stored item's isEqual decides, not the target's. It can be called on each item because
  // nulls are refused on insertion.
  auto it = std::find_if(items_.begin(), items_.end(), [target](const RWCollectable* p) { return p->isEqual(target); });
  return it == items_.end() ? RW_NPOS : static_cast<std::size_t>(it - items_.begin());
}

RWCollectable* RWSequenceable::insertAt(std::size_t i, RWCollectable* item) {
  // i equal to the size is allowed and appends: with 3 items, 3 is accepted and 4 is refused.
  if (!item || i > items_.size()) return nullptr;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), item);
  return item;
}

RWCollectable* RWSequenceable::removeAt(std::size_t i) {
  if (i >= items_.size()) return nullptr;
  RWCollectable* p = items_[i];
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
  return p;
}

std::size_t RWSequenceable::indexOfReference(const RWCollectable* p) const {
  auto it = std::find(items_.begin(), items_.end(), p);
  return it == items_.end() ? RW_NPOS : static_cast<std::size_t>(it - items_.begin());
}

RWCollectable* RWSequenceable::removeReference(const RWCollectable* p) {
  std::size_t i = indexOfReference(p);
  return i == RW_NPOS ? nullptr : removeAt(i);
}

RW_DEFINE_COLLECTABLE(RWDlistCollectables)
RW_DEFINE_COLLECTABLE(RWSlistCollectables)
RW_DEFINE_COLLECTABLE(RWOrdered)

// ---------------------------------------------------------------- dictionary

RWHashDictionary::RWHashDictionary(std::size_t buckets) : buckets_(std::max<std::size_t>(buckets, 1)) {}

// Takes over the bucket count and makes new associations; the keys and values are shared with
// other.
RWHashDictionary::RWHashDictionary(const RWHashDictionary& other)
    : RWCollection(other), buckets_(other.buckets_.size()) {
  copyEntries(other);
}

RWHashDictionary& RWHashDictionary::operator=(const RWHashDictionary& other) {
  // Without this test, assigning a dictionary to itself would delete the associations it is about
  // to copy.
  if (this != &other) {
    clear();
    buckets_.assign(other.buckets_.size(), Bucket());
    copyEntries(other);
  }
  return *this;
}

RWHashDictionary::~RWHashDictionary() { clear(); }

void RWHashDictionary::copyEntries(const RWHashDictionary& other) {
  for (const Bucket& b : other.buckets_) {
    for (const RWCollectableAssociation* a : b) {
      // The copy is held by the unique_ptr until it has been entered, so it is freed if entering
      // throws, or if it turns out to be no association or to have a null key.
      std::unique_ptr<RWCollectable> c(a->copy());
      if (auto* ca = dynamic_cast<RWCollectableAssociation*>(c.get()); ca && ca->key()) {
        enter(ca);
        c.release();
      }
    }
  }
}

RW_DEFINE_COLLECTABLE(RWHashDictionary)

void RWHashDictionary::children(RWChildren& out) const {
  appendItems(out, *this, RWEdge::Owns);
}

// The key must not be null. With 64 buckets a hash of 130 selects bucket 2; the constructor's
// minimum of one bucket keeps the modulus from being zero.
RWHashDictionary::Bucket& RWHashDictionary::bucketOf(const RWCollectable* key) {
  return buckets_[key->hash() % buckets_.size()];
}

const RWHashDictionary::Bucket& RWHashDictionary::bucketOf(const RWCollectable* key) const {
  return buckets_[key->hash() % buckets_.size()];
}

RWCollectableAssociation* RWHashDictionary::findAssociation(const RWCollectable* key) const {
  if (!key) return nullptr;
  // Only the bucket of the key's present hash is searched, so an entry whose key changed its hash
  // after insertion can be missed.
  for (RWCollectableAssociation* a : bucketOf(key)) {
    if (a->isEqual(key)) return a;
  }
  return nullptr;
}

RWCollectableAssociation* RWHashDictionary::unlink(const RWCollectable* key) {
  if (!key) return nullptr;
  Bucket& b = bucketOf(key);
  auto it = std::find_if(b.begin(), b.end(), [key](const RWCollectableAssociation* a) { return a->isEqual(key); });
  if (it == b.end()) return nullptr;
  // Saved before erase, which invalidates the iterator.
  RWCollectableAssociation* a = *it;
  b.erase(it);
  --count_;
  return a;
}

// The key must not be null, as it is hashed here. Additions go through this method, which keeps
// count_ in step with the buckets.
void RWHashDictionary::enter(RWCollectableAssociation* a) {
  bucketOf(a->key()).push_back(a);
  ++count_;
}

RWCollectable* RWHashDictionary::insert(RWCollectable* item) {
  auto* a = dynamic_cast<RWCollectableAssociation*>(item);
  // On refusal the caller still owns the item; once entered, the association is deleted by the
  // dictionary.
  if (!a || !a->key() || findAssociation(a->key())) return nullptr;
  enter(a);
  return a;
}

RWCollectable* RWHashDictionary::find(const RWCollectable* key) const { return findAssociation(key); }

RWCollectable* RWHashDictionary::remove(const RWCollectable* key) {
  // The unique_ptr deletes the association on return, after its key has been read. The value is
  // not reported; removeKeyAndValue gives both.
  std::unique_ptr<RWCollectableAssociation> a(unlink(key));
  return a ? a->key() : nullptr;
}

// Can exceed 1, because restoring enters equal keys without a check.
std::size_t RWHashDictionary::occurrencesOf(const RWCollectable* key) const {
  if (!key) return 0;
  const Bucket& b = bucketOf(key);
  return static_cast<std::size_t>(
      std::count_if(b.begin(), b.end(), [key](const RWCollectableAssociation* a) { return a->isEqual(key); }));
}

// Empties the buckets but keeps their number, so the dictionary can be filled again at once.
void RWHashDictionary::clear() {
  for (Bucket& b : buckets_) {
    for (RWCollectableAssociation* a : b) delete a;
    b.clear();
  }
  count_ = 0;
}

void RWHashDictionary::clearAndDestroy() {
  std::vector<RWCollectable*> doomed;
  for (Bucket& b : buckets_) {
    for (RWCollectableAssociation* a : b) {
      // Key and value are read out while the association is alive, and all deletion waits for the
      // end. A value v under k1 and k2 is listed twice and deleted once.
      doomed.push_back(a->key());
      doomed.push_back(a->value());
      doomed.push_back(a);
    }
    b.clear();
  }
  count_ = 0;
  destroyDistinct(doomed, this);
}

void RWHashDictionary::removeAndDestroy(const RWCollectable* key) {
  RWCollectable* value = nullptr;
  // k is the stored key, which may be another object than the argument. The association is gone
  // after this call; if nothing matched, both pointers are null and nothing is deleted.
  RWCollectable* k = removeKeyAndValue(key, value);
  destroyDistinct({k, value}, this);
}

// fn must not add or remove entries, since the live buckets are being walked.
void RWHashDictionary::apply(RWapplyCollectable fn, void* data) const {
  for (const Bucket& b : buckets_) {
    for (RWCollectableAssociation* a : b) fn(a, data);
  }
}

RWCollectable* RWHashDictionary::insertKeyAndValue(RWCollectable* key, RWCollectable* value) {
  // Only the key is checked, so a null value can be stored.
  if (!key || findAssociation(key)) return nullptr;
  enter(new RWCollectableAssociation(key, value));
  return key;
}

// A null result means either that the key is absent or that its value is null; findKeyAndValue
// tells the two apart.
RWCollectable* RWHashDictionary::findValue(const RWCollectable* key) const {
  RWCollectableAssociation* a = findAssociation(key);
  return a ? a->value() : nullptr;
}

RWCollectable* RWHashDictionary::findValue(const RWCollectable* key, RWCollectable* newValue) {
  RWCollectableAssociation* a = findAssociation(key);
  return a ? a->value(newValue) : nullptr;
}

RWCollectable* RWHashDictionary::findKeyAndValue(const RWCollectable* key, RWCollectable*& value) const {
  RWCollectableAssociation* a = findAssociation(key);
  value = a ? a->value() : nullptr;
  return a ? a->key() : nullptr;
}

RWCollectable* RWHashDictionary::removeKeyAndValue(const RWCollectable* key, RWCollectable*& value) {
  // Both pointers are read before the unique_ptr deletes the association at the end of the scope.
  std::unique_ptr<RWCollectableAssociation> a(unlink(key));
  value = a ? a->value() : nullptr;
  return a ? a->key() : nullptr;
}

void RWHashDictionary::applyToKeyAndValue(void (*fn)(RWCollectable* key, RWCollectable* value, void* data),
                                          void* data) const {
  for (const Bucket& b : buckets_) {
    for (RWCollectableAssociation* a : b) fn(a->key(), a->value(), data);
  }
}

template <class Medium>
void RWHashDictionary::restoreEntries(Medium& m) {
  clear();
  restoreItems(
      m,
      [this, &m](RWCollectable* item, const ReadMark& mark) {
        auto* a = dynamic_cast<RWCollectableAssociation*>(item);
        // Refused: no association; a null key; a key that is an association
        // (its hash would be its own key's, without end for a cycle); an
        // association that another part of the graph holds (the dictionary
        // deletes its associations, so it must be the only holder).
        if (!a || !a->key() || dynamic_cast<RWCollectableAssociation*>(a->key()) ||
            !mark.created(m.graphIn(), item)) {
          rwReportError(RWErrId::Stream);
        }
        // Uses enter rather than insert, which would refuse a second equal key and leave the
        // association without an owner.
        enter(a);
      },
      [this, &m](const std::vector<RWCollectable*>& created) {
        // Hand the associations back without deleting them here: the
        // destroyer frees each with what its own read made.
        buckets_.assign(buckets_.size(), Bucket{});
        count_ = 0;
        rwDestroyReadObjects(created, m.graphIn(), this);
      });
}

void RWHashDictionary::restoreGuts(RWvistream& s) { restoreEntries(s); }
void RWHashDictionary::restoreGuts(RWFile& f) { restoreEntries(f); }

// One destroyer serves all the roots, so an object dealt with under one root is passed over when a
// later one leads to it.
void rwDestroyReadObjects(const std::vector<RWCollectable*>& roots, const RWGraphIn& g,
                          const RWCollectable* skip) {
  ReadDestroyer d(g, skip);
  for (RWCollectable* p : roots) d.destroy(p);
}
