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
  return self->RWCollectable::compareTo(other);
}

template <class T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// What an association compares with: another association's key, or the
// object itself (so a dictionary can be searched with a bare key).
const RWCollectable* keyOf(const RWCollectable* p) {
  auto* a = dynamic_cast<const RWCollectableAssociation*>(p);
  return a ? a->key() : p;
}

std::uint32_t systemClock() {
  auto unix = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  // The format's count is 32 bits wide; it wraps in 2037.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(unix) + RWTime::kUnixOffset);
}

std::atomic<RWClockFn> g_clock{&systemClock};

}  // namespace

// ---------------------------------------------------------------- associations

RWCollectable* RWCollectableAssociation::newSpecies() const { return new RWCollectableAssociation(); }
RWCollectable* RWCollectableAssociation::copy() const { return new RWCollectableAssociation(*this); }
RWClassID RWCollectableAssociation::isA() const { return kRWCollectableAssociation; }

int RWCollectableAssociation::compareTo(const RWCollectable* other) const {
  const RWCollectable* k = keyOf(other);
  if (!key_ || !k) return threeWay(key_ != nullptr, k != nullptr);
  return key_->compareTo(k);
}

unsigned RWCollectableAssociation::hash() const { return key_ ? key_->hash() : 0; }

bool RWCollectableAssociation::isEqual(const RWCollectable* other) const {
  if (!other) return false;
  const RWCollectable* k = keyOf(other);
  if (!key_ || !k) return key_ == k;
  return key_->isEqual(k);
}

void RWCollectableAssociation::saveGuts(RWvostream& s) const {
  rwSaveObject(s, key_);
  rwSaveObject(s, value_);
}

void RWCollectableAssociation::saveGuts(RWFile& f) const {
  rwSaveObject(f, key_);
  rwSaveObject(f, value_);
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
    if (rwRestoreObject(m, key)) rwRestoreObject(m, value);
  } catch (...) {
    if (key && g.table.size() > slot && g.table[slot] == key) rwDestroyReadObjects({key}, g, nullptr);
    key = value = nullptr;
    throw;
  }
}

}  // namespace

void RWCollectableAssociation::restoreGuts(RWvistream& s) { restorePair(s, key_, value_); }
void RWCollectableAssociation::restoreGuts(RWFile& f) { restorePair(f, key_, value_); }

RWCollectable* RWCollectableIDAssociation::newSpecies() const { return new RWCollectableIDAssociation(); }
RWCollectable* RWCollectableIDAssociation::copy() const { return new RWCollectableIDAssociation(*this); }
RWClassID RWCollectableIDAssociation::isA() const { return kRWCollectableIDAssociation; }

// ---------------------------------------------------------------- integer

RWCollectable* RWCollectableInt::newSpecies() const { return new RWCollectableInt(); }
RWCollectable* RWCollectableInt::copy() const { return new RWCollectableInt(*this); }
RWClassID RWCollectableInt::isA() const { return kRWCollectableInt; }

int RWCollectableInt::compareTo(const RWCollectable* other) const {
  auto* o = dynamic_cast<const RWCollectableInt*>(other);
  return o ? threeWay(v_, o->v_) : otherClassOrder(this, other);
}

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

RWCollectable* RWCollectableString::newSpecies() const { return new RWCollectableString(); }
RWCollectable* RWCollectableString::copy() const { return new RWCollectableString(*this); }
RWClassID RWCollectableString::isA() const { return kRWCollectableString; }

int RWCollectableString::compareTo(const RWCollectable* other) const {
  auto* o = dynamic_cast<const RWCollectableString*>(other);
  return o ? threeWay(str(), o->str()) : otherClassOrder(this, other);
}

unsigned RWCollectableString::hash() const { return RWCString::hash(); }

bool RWCollectableString::isEqual(const RWCollectable* other) const {
  auto* o = dynamic_cast<const RWCollectableString*>(other);
  return o && o->str() == str();
}

void RWCollectableString::saveGuts(RWvostream& s) const { s.putString(*this); }
void RWCollectableString::saveGuts(RWFile& f) const {
  rwCheckWrite(f.Write(static_cast<const RWCString&>(*this)));
}
void RWCollectableString::restoreGuts(RWvistream& s) { s.getString(*this); }
void RWCollectableString::restoreGuts(RWFile& f) { rwCheckRead(f.Read(static_cast<RWCString&>(*this))); }

// ---------------------------------------------------------------- time

RWTime RWTime::now() { return RWTime(g_clock.load()()); }

RWClockFn rwSetClock(RWClockFn fn) { return g_clock.exchange(fn ? fn : &systemClock); }

RWCollectable* RWCollectableTime::newSpecies() const { return new RWCollectableTime(); }
RWCollectable* RWCollectableTime::copy() const { return new RWCollectableTime(*this); }
RWClassID RWCollectableTime::isA() const { return kRWCollectableTime; }

int RWCollectableTime::compareTo(const RWCollectable* other) const {
  auto* o = dynamic_cast<const RWCollectableTime*>(other);
  return o ? threeWay(sec_, o->sec_) : otherClassOrder(this, other);
}

unsigned RWCollectableTime::hash() const { return sec_; }

bool RWCollectableTime::isEqual(const RWCollectable* other) const {
  auto* o = dynamic_cast<const RWCollectableTime*>(other);
  return o && o->sec_ == sec_;
}

void RWCollectableTime::saveGuts(RWvostream& s) const { s.putULong(sec_); }
void RWCollectableTime::saveGuts(RWFile& f) const { rwCheckWrite(f.Write(sec_)); }
void RWCollectableTime::restoreGuts(RWvistream& s) { s.getULong(sec_); }
void RWCollectableTime::restoreGuts(RWFile& f) { rwCheckRead(f.Read(sec_)); }
