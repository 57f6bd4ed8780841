/*
 * Gives the collectable base its default behaviour and keeps the process-wide table from class id
 * to create function. The base compares, orders and hashes by address, so a copy is not equal to
 * its source. RWClassRegistrar objects fill the table through getRWFactory() and remove their ids
 * on destruction; create looks an id up and calls what it finds. The factory object itself holds
 * no state: its methods share one Registry behind a reader-writer lock.
 */
#include "platform/kit/rwcollect.h"

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

RWCollectable::~RWCollectable() = default;

RWCollectable* RWCollectable::newSpecies() const { return new RWCollectable(); }
RWCollectable* RWCollectable::copy() const { return new RWCollectable(*this); }
RWClassID RWCollectable::isA() const { return kRWCollectable; }
RWspace RWCollectable::binaryStoreSize() const { return 0; }

int RWCollectable::compareTo(const RWCollectable* other) const {
  if (other == this) return 0;
  // std::less gives a total order even for unrelated pointers, which a bare < does not promise.
  return std::less<const RWCollectable*>()(this, other) ? -1 : 1;
}

unsigned RWCollectable::hash() const {
  auto v = reinterpret_cast<std::uintptr_t>(this);
  // Folds the upper half of a 64-bit address into the low 32 bits that the cast keeps.
  return static_cast<unsigned>(v ^ (v >> 32));
}

bool RWCollectable::isEqual(const RWCollectable* other) const { return other == this; }
void RWCollectable::restoreGuts(RWvistream&) {}
void RWCollectable::restoreGuts(RWFile&) {}
void RWCollectable::saveGuts(RWvostream&) const {}
void RWCollectable::saveGuts(RWFile&) const {}
void RWCollectable::children(RWChildren&) const {}

namespace {

struct Registry {
  mutable std::shared_mutex mu;
  std::unordered_map<RWClassID, RWUserCreator> fns;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void RWFactory::addFunction(RWUserCreator fn, RWClassID id) {
  Registry& r = registry();
  std::unique_lock lock(r.mu);
  r.fns.emplace(id, fn);  // an existing entry stays
}

void RWFactory::removeFunction(RWClassID id) {
  Registry& r = registry();
  std::unique_lock lock(r.mu);
  r.fns.erase(id);
}

RWUserCreator RWFactory::getFunction(RWClassID id) const {
  Registry& r = registry();
  std::shared_lock lock(r.mu);
  auto it = r.fns.find(id);
  return it == r.fns.end() ? nullptr : it->second;
}

RWCollectable* RWFactory::create(RWClassID id) const {
  // The lock is released before fn runs, so a constructor may itself use the factory.
  RWUserCreator fn = getFunction(id);
  return fn ? fn() : nullptr;
}

RWFactory& getRWFactory() {
  registry();  // the registry outlives every registrar constructed after it
  static RWFactory f;
  return f;
}

RWClassRegistrar::RWClassRegistrar(RWClassID id, RWUserCreator fn) : id_(id) {
  getRWFactory().addFunction(fn, id);
}

RWClassRegistrar::~RWClassRegistrar() { getRWFactory().removeFunction(id_); }
