/*
 * Implements small value objects that can be compared, hashed, saved and restored, plus the
 * replaceable clock that supplies the current time. Integers, strings and times compare by value
 * within their class and otherwise fall back to a shared order by class id, so mixed collections
 * can be sorted. Associations delegate to their key, and their saved form is two nested objects
 * handled by the graph functions. Failed file transfers are reported as errors, while stream
 * failures stay in the stream's state.
 */
#include "platform/kit/rwkitobj.h"

#include <atomic>
#include <chrono>

#include "platform/kit/rwgraph.h"
#include "platform/kit/rwguts.h"

namespace {

// Objects of another class order by class id, then by address, so that
// compareTo stays a total order over a mixed collection.
int otherClassOrder(const RWCollectable* self, const RWCollectable* other) {
  if (!other) return 1;
  if (self->isA() != other->isA()) return self->isA() < other->isA() ? -1 : 1;
  // The qualified call picks the base class's order; an unqualified one would dispatch back to the
  // override that called here.
  return self->RWCollectable::compareTo(other);
}

template <class T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// What an association compares with: another association's key, or the
// object itself (so a dictionary can be searched with a bare key).
const RWCollectable* keyOf(const RWCollectable* p) {
  // A null p fails the cast and is returned as it is, so callers have to test the result.
  auto* a = dynamic_cast<const RWCollectableAssociation*>(p);
  return a ? a->key() : p;
}

// Unix time 0 gives 2177452800; Unix time 2117514496 brings the sum to 2^32, which the narrowing
// turns into 0.
std::uint32_t systemClock() {
  auto unix = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  // The format's count is 32 bits wide; it wraps in 2037.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(unix) + RWTime::kUnixOffset);
}

// Atomic, so one thread may swap the clock while another reads it.
std::atomic<RWClockFn> g_clock{&systemClock};

}  // namespace

// ---------------------------------------------------------------- associations

RW_DEFINE_COLLECTABLE(RWCollectableAssociation)
RW_DEFINE_GUTS(RWCollectableAssociation)

int RWCollectableAssociation::compareTo(const RWCollectable* other) const {
  const RWCollectable* k = keyOf(other);
  // A missing key sorts before a present one: null against non-null is threeWay(false, true),
  // which is -1, and two missing keys give 0.
  if (!key_ || !k) return threeWay(key_ != nullptr, k != nullptr);
  return key_->compareTo(k);
}

unsigned RWCollectableAssociation::hash() const { return key_ ? key_->hash() : 0; }

bool RWCollectableAssociation::isEqual(const RWCollectable* other) const {
  // Tested before keyOf, as an association with a null key would otherwise equal a null pointer.
  if (!other) return false;
  const RWCollectable* k = keyOf(other);
  if (!key_ || !k) return key_ == k;
  return key_->isEqual(k);
}

void RWCollectableAssociation::children(RWChildren& out) const {
  out.push_back({"key", key_, RWEdge::Ref});
  out.push_back({"value", value_, RWEdge::Ref});
}

template <class Medium>
void RWCollectableAssociation::saveFields(Medium& m) const {
  rwSaveObject(m, key_);
  rwSaveObject(m, value_);
}

namespace {

// Reads key and value. Should the value's read throw, a key that this read
// made has no other holder yet and is deleted.
template <class Medium>
void restorePair(Medium& m, RWCollectable*& key, RWCollectable*& value) {
  key = value = nullptr;
  const RWGraphIn& g = m.graphIn();
  const std::size_t slot = g.table.size();
  try {
    // Without a key the value is not read, and both stay null.
    if (rwRestoreObject(m, key)) rwRestoreObject(m, value);
  } catch (...) {
    // With five entries beforehand, a key made here is entry 5 and is deleted. A key that resolved
    // to entry 2 fails the comparison and is left alone, even if the value's read added an entry
    // 5.
    if (key && g.table.size() > slot && g.table[slot] == key) rwDestroyReadObjects({key}, g, nullptr);
    // For an association these are its own members, so clearing them leaves it no pointer to a
    // deleted object.
    key = value = nullptr;
    throw;
  }
}

}  // namespace

template <class Medium>
void RWCollectableAssociation::restoreFields(Medium& m) {
  restorePair(m, key_, value_);
}

RW_DEFINE_COLLECTABLE(RWCollectableIDAssociation)

// ---------------------------------------------------------------- integer

RW_DEFINE_COLLECTABLE(RWCollectableInt)

int RWCollectableInt::compareTo(const RWCollectable* other) const {
  auto* o = dynamic_cast<const RWCollectableInt*>(other);
  return o ? threeWay(v_, o->v_) : otherClassOrder(this, other);
}

// The sign is extended, so -1 hashes to the largest unsigned value.
unsigned RWCollectableInt::hash() const { return static_cast<unsigned>(v_); }

bool RWCollectableInt::isEqual(const RWCollectable* other) const {
  auto* o = dynamic_cast<const RWCollectableInt*>(other);
  return o && o->v_ == v_;
}

void RWCollectableInt::saveGuts(RWvostream& s) const { s.putInt(v_); }
void RWCollectableInt::saveGuts(RWFile& f) const { rwCheckWrite(f.Write(v_)); }
void RWCollectableInt::restoreGuts(RWvistream& s) { s.getInt(v_); }
void RWCollectableInt::restoreGuts(RWFile& f) { rwCheckRead(f.Read(v_)); }

// ---------------------------------------------------------------- string

RW_DEFINE_COLLECTABLE(RWCollectableString)
RW_DEFINE_GUTS(RWCollectableString)

int RWCollectableString::compareTo(const RWCollectable* other) const {
  auto* o = dynamic_cast<const RWCollectableString*>(other);
  return o ? threeWay(str(), o->str()) : otherClassOrder(this, other);
}

// The qualification matters: a bare hash() would name this override and call itself.
unsigned RWCollectableString::hash() const { return RWCString::hash(); }

bool RWCollectableString::isEqual(const RWCollectable* other) const {
  auto* o = dynamic_cast<const RWCollectableString*>(other);
  return o && o->str() == str();
}

template <class Medium>
void RWCollectableString::saveFields(Medium& m) const {
  rwCheckSaved(m.put(static_cast<const RWCString&>(*this)));
}

template <class Medium>
void RWCollectableString::restoreFields(Medium& m) {
  rwCheckRestored(m.get(static_cast<RWCString&>(*this)));
}

// ---------------------------------------------------------------- time

RWTime RWTime::now() { return RWTime(g_clock.load()()); }

// Replacing null with systemClock keeps g_clock callable, which now() relies on because it calls
// the pointer untested.
RWClockFn rwSetClock(RWClockFn fn) { return g_clock.exchange(fn ? fn : &systemClock); }

RW_DEFINE_COLLECTABLE(RWCollectableTime)
RW_DEFINE_GUTS(RWCollectableTime)

int RWCollectableTime::compareTo(const RWCollectable* other) const {
  auto* o = dynamic_cast<const RWCollectableTime*>(other);
  return o ? threeWay(sec_, o->sec_) : otherClassOrder(this, other);
}

unsigned RWCollectableTime::hash() const { return sec_; }

bool RWCollectableTime::isEqual(const RWCollectable* other) const {
  auto* o = dynamic_cast<const RWCollectableTime*>(other);
  return o && o->sec_ == sec_;
}

template <class Medium>
void RWCollectableTime::saveFields(Medium& m) const {
  rwCheckSaved(m.put(sec_));
}

// The saved count replaces the clock reading that a default-constructed time starts with.
template <class Medium>
void RWCollectableTime::restoreFields(Medium& m) {
  rwCheckRestored(m.get(sec_));
}
