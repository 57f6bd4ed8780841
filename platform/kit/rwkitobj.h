// The kit's small collectable values: associations, integers, strings, times.
#pragma once

#include <cstdint>

#include "platform/kit/rwcollect.h"
#include "platform/kit/rwcstring.h"

// Dictionary entry: a key and a value, both nested objects, not owned.
// Equality, order and hash are the key's; an association compares its key
// with another association's key, or with any other object itself.
class RWCollectableAssociation : public RWCollectable {
  RW_DECLARE_COLLECTABLE(RWCollectableAssociation, kRWCollectableAssociation)
  RW_DECLARE_GUTS()
  RWCollectableAssociation() = default;
  RWCollectableAssociation(RWCollectable* key, RWCollectable* value) : key_(key), value_(value) {}
  RWCollectable* key() const { return key_; }
  RWCollectable* value() const { return value_; }
  RWCollectable* value(RWCollectable* v) { RWCollectable* old = value_; value_ = v; return old; }

  int compareTo(const RWCollectable*) const override;
  unsigned hash() const override;
  bool isEqual(const RWCollectable*) const override;
  void children(RWChildren& out) const override;  // key and value, not owned

 protected:
  RWCollectable* key_ = nullptr;
  RWCollectable* value_ = nullptr;
};

// The second association class of the kit (0x805f): the same fields.
class RWCollectableIDAssociation : public RWCollectableAssociation {
  RW_DECLARE_COLLECTABLE(RWCollectableIDAssociation, kRWCollectableIDAssociation)
  using RWCollectableAssociation::RWCollectableAssociation;
};

// Collectable 16-bit signed integer (0x800a).
class RWCollectableInt : public RWCollectable {
  RW_DECLARE_COLLECTABLE(RWCollectableInt, kRWCollectableInt)
  RWCollectableInt() = default;
  explicit RWCollectableInt(std::int16_t v) : v_(v) {}
  std::int16_t value() const { return v_; }
  void value(std::int16_t v) { v_ = v; }

  int compareTo(const RWCollectable*) const override;
  unsigned hash() const override;
  bool isEqual(const RWCollectable*) const override;
  // Two bodies: a value stream carries the int kind (the writer's int width),
  // a file 2 bytes.
  void saveGuts(RWvostream&) const override;
  void saveGuts(RWFile&) const override;
  void restoreGuts(RWvistream&) override;
  void restoreGuts(RWFile&) override;

 private:
  std::int16_t v_ = 0;
};

// Collectable string (0x800b).
class RWCollectableString : public RWCollectable, public RWCString {
  RW_DECLARE_COLLECTABLE(RWCollectableString, kRWCollectableString)
  RW_DECLARE_GUTS()
  RWCollectableString() = default;
  explicit RWCollectableString(const RWCString& s) : RWCString(s) {}
  explicit RWCollectableString(const char* s) : RWCString(s) {}

  int compareTo(const RWCollectable*) const override;
  unsigned hash() const override;
  bool isEqual(const RWCollectable*) const override;
};

// A moment as the count of seconds since 1 January 1901 00:00 GMT.
class RWTime {
 public:
  RWTime() : sec_(now().sec_) {}  // the current time of the kit's clock
  explicit RWTime(std::uint32_t seconds) : sec_(seconds) {}
  std::uint32_t seconds() const { return sec_; }
  static RWTime now();
  friend bool operator==(RWTime a, RWTime b) { return a.sec_ == b.sec_; }
  friend auto operator<=>(RWTime a, RWTime b) { return a.sec_ <=> b.sec_; }

  // Seconds between 1901-01-01 and the Unix epoch.
  static constexpr std::uint32_t kUnixOffset = 2177452800u;

 protected:
  std::uint32_t sec_;
};

// The kit's clock: seconds since 1901 GMT. The default reads the system
// clock; tests install a manual one; nullptr puts the system clock back.
// Returns the previous clock.
using RWClockFn = std::uint32_t (*)();
RWClockFn rwSetClock(RWClockFn fn);

// Collectable time (0x800c): 32-bit unsigned seconds on both media.
class RWCollectableTime : public RWCollectable, public RWTime {
  RW_DECLARE_COLLECTABLE(RWCollectableTime, kRWCollectableTime)
  RW_DECLARE_GUTS()
  RWCollectableTime() = default;
  explicit RWCollectableTime(std::uint32_t seconds) : RWTime(seconds) {}
  explicit RWCollectableTime(RWTime t) : RWTime(t) {}

  int compareTo(const RWCollectable*) const override;
  unsigned hash() const override;
  bool isEqual(const RWCollectable*) const override;
};
