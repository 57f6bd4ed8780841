// Collections of collectables. Collections hold pointers and do not own
// their items; clearAndDestroy deletes them (each distinct item once).
//
// Persistence (both media): the count of items (2 bytes; the count kind on
// a value stream), then each item as a nested object in the collection's
// own order. Restoring empties the collection, reads the count and inserts
// each restored item, stopping early when the stream has failed or the file
// shows an error. Collections never hold null pointers: insert refuses
// them, and a null item read from a stream is passed over. More than 0xFFFF
// items cannot be saved: the value stream fails, a file reports a write
// error.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/kit/rwcollect.h"

using RWapplyCollectable = void (*)(RWCollectable* item, void* data);

class RWCollection : public RWCollectable {
 public:
  virtual std::size_t entries() const = 0;
  bool isEmpty() const { return entries() == 0; }
  // Returns the item inserted, or nullptr when it was not inserted.
  virtual RWCollectable* insert(RWCollectable* item) = 0;
  // The first item isEqual to target, or nullptr.
  virtual RWCollectable* find(const RWCollectable* target) const = 0;
  // Removes the first item isEqual to target and returns it, or nullptr.
  virtual RWCollectable* remove(const RWCollectable* target) = 0;
  virtual void removeAndDestroy(const RWCollectable* target);
  bool contains(const RWCollectable* target) const { return find(target) != nullptr; }
  virtual std::size_t occurrencesOf(const RWCollectable* target) const = 0;
  virtual void clear() = 0;
  // Empties the collection and deletes each distinct item once (never the
  // collection itself, should it hold itself).
  virtual void clearAndDestroy();
  // Calls fn for each item, in the collection's order.
  virtual void apply(RWapplyCollectable fn, void* data) const = 0;
  // The items, labelled by position, not owned.
  void children(RWChildren& out) const override;

  // Two save bodies: a value stream carries the count kind (the writer's
  // count width), a file 2 bytes.
  void saveGuts(RWvostream&) const override;
  void saveGuts(RWFile&) const override;
  void restoreGuts(RWvistream&) override;
  void restoreGuts(RWFile&) override;

 private:
  template <class Medium>
  void restoreAll(Medium& m);
};

// Ordered collections addressed by position. The three sequence classes of
// the kit share one representation and differ only in their class ids.
class RWSequenceable : public RWCollection {
 public:
  std::size_t entries() const override { return items_.size(); }
  RWCollectable* insert(RWCollectable* item) override;  // appends
  RWCollectable* find(const RWCollectable* target) const override;
  RWCollectable* remove(const RWCollectable* target) override;
  std::size_t occurrencesOf(const RWCollectable* target) const override;
  void clear() override { items_.clear(); }
  void apply(RWapplyCollectable fn, void* data) const override;

  // i must be below entries().
  RWCollectable* at(std::size_t i) const { return items_.at(i); }
  RWCollectable* first() const { return items_.empty() ? nullptr : items_.front(); }
  RWCollectable* last() const { return items_.empty() ? nullptr : items_.back(); }
  // Position of the first item isEqual to target, RW_NPOS when none.
  std::size_t index(const RWCollectable* target) const;
  // Inserts at i (0..entries()); nullptr when i is out of range or item null.
  RWCollectable* insertAt(std::size_t i, RWCollectable* item);
  RWCollectable* append(RWCollectable* item) { return insert(item); }
  RWCollectable* prepend(RWCollectable* item) { return insertAt(0, item); }
  RWCollectable* removeAt(std::size_t i);  // nullptr when out of range
  RWCollectable* removeFirst() { return removeAt(0); }
  RWCollectable* removeLast() { return items_.empty() ? nullptr : removeAt(items_.size() - 1); }
  // Identity search (pointer equality), as the program's lists need.
  std::size_t indexOfReference(const RWCollectable* p) const;
  RWCollectable* removeReference(const RWCollectable* p);

  using const_iterator = std::vector<RWCollectable*>::const_iterator;
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  std::vector<RWCollectable*> items_;
};

class RWDlistCollectables : public RWSequenceable {
  RW_DECLARE_COLLECTABLE(RWDlistCollectables, kRWDlistCollectables)
};

class RWSlistCollectables : public RWSequenceable {
  RW_DECLARE_COLLECTABLE(RWSlistCollectables, kRWSlistCollectables)
};

class RWOrdered : public RWSequenceable {
  RW_DECLARE_COLLECTABLE(RWOrdered, kRWOrdered)
};

class RWCollectableAssociation;

// Dictionary of associations keyed by the keys' hash and isEqual. Buckets
// are chosen by hash % bucket count (64 unless given) and keep insertion
// order; "hash order" is bucket by bucket.
// copy() gives the same keys and values (shallow).
class RWHashDictionary : public RWCollection {
  RW_DECLARE_COLLECTABLE(RWHashDictionary, kRWHashDictionary)
  explicit RWHashDictionary(std::size_t buckets = 64);
  RWHashDictionary(const RWHashDictionary&);
  RWHashDictionary& operator=(const RWHashDictionary&);
  ~RWHashDictionary() override;  // deletes the associations, not keys or values

  std::size_t entries() const override { return count_; }
  // Inserts an association (an RWCollectableAssociation or the id variant);
  // nullptr when it is no association, its key is null or present already.
  RWCollectable* insert(RWCollectable* item) override;
  // find/remove by key: the association of the key; remove deletes the
  // association and returns the key.
  RWCollectable* find(const RWCollectable* key) const override;
  RWCollectable* remove(const RWCollectable* key) override;
  std::size_t occurrencesOf(const RWCollectable* key) const override;
  void clear() override;             // deletes associations only
  // Deletes associations, keys and values, each distinct object once (a
  // value may sit under two keys, a key may be a value); never the
  // dictionary itself.
  void clearAndDestroy() override;
  void removeAndDestroy(const RWCollectable* key) override;
  // Calls fn with each association in hash order.
  void apply(RWapplyCollectable fn, void* data) const override;
  // The associations in hash order, owned (not their keys and values).
  void children(RWChildren& out) const override;

  // Returns key when inserted, nullptr when an equal key is present (then
  // nothing changes).
  RWCollectable* insertKeyAndValue(RWCollectable* key, RWCollectable* value);
  RWCollectable* findValue(const RWCollectable* key) const;
  // Replaces the value of key; returns the old value, nullptr when absent.
  RWCollectable* findValue(const RWCollectable* key, RWCollectable* newValue);
  // The key held by the dictionary (and its value), nullptr when absent.
  RWCollectable* findKeyAndValue(const RWCollectable* key, RWCollectable*& value) const;
  // Removes the entry; returns the stored key (caller owns key and value).
  RWCollectable* removeKeyAndValue(const RWCollectable* key, RWCollectable*& value);
  void applyToKeyAndValue(void (*fn)(RWCollectable* key, RWCollectable* value, void* data),
                          void* data) const;

  // Restored associations are entered as they come, an equal key already
  // present included (a key changed after insertion is saved so), so that
  // nothing read is lost or leaked; find then answers the first in hash
  // order. An item that is no association, or has a null key, makes the
  // stream bad: it is deleted when this read created it, and the kit's
  // stream error is reported.
  void restoreGuts(RWvistream&) override;
  void restoreGuts(RWFile&) override;

 private:
  using Bucket = std::vector<RWCollectableAssociation*>;
  Bucket& bucketOf(const RWCollectable* key);
  const Bucket& bucketOf(const RWCollectable* key) const;
  RWCollectableAssociation* findAssociation(const RWCollectable* key) const;
  // Takes the association of key out of its bucket (not deleted).
  RWCollectableAssociation* unlink(const RWCollectable* key);
  void enter(RWCollectableAssociation* a);  // no check for an equal key
  void copyEntries(const RWHashDictionary& other);
  template <class Medium>
  void restoreEntries(Medium& m);

  std::vector<Bucket> buckets_;
  std::size_t count_ = 0;
};
