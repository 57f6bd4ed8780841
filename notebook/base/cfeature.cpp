/*
 * Keeps a set of 16-bit feature numbers as a list of heap-allocated integer objects, and saves and
 * restores it with a version, a creator and reserved bytes. The object owns both the list and its
 * elements, so copying, intersecting and destroying all work on that ownership. AddFeature keeps
 * the numbers distinct. Restoring accepts a list only if this object can become its sole owner.
 */
#include "notebook/base/cfeature.h"

#include <unordered_set>

#include "notebook/base/omisc.h"
#include "platform/afx/afxexcept.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwguts.h"
#include "platform/kit/rwkitobj.h"

namespace {

constexpr std::int16_t kDefaultFeatures[] = {1, 4, 5, 3};

// A list that the set may own: a list made by this read whose elements are
// distinct collectable integers, each made by this read inside the list, and
// nothing else made there (so that no other object can hold an element).
bool isOwnableList(const RWCollectable* p, const std::vector<RWCollectable*>& table,
                   std::size_t first) {
  if (p == nullptr || p->isA() != kRWDlistCollectables) return false;
  if (first >= table.size() || table[first] != p) return false;
  const auto* list = static_cast<const RWDlistCollectables*>(p);
  // The list takes one table slot and each element another: with first 7 and 11 entries in the
  // table, the list must hold 3.
  if (list->entries() != table.size() - first - 1) return false;
  std::unordered_set<const RWCollectable*> made(table.begin() + first + 1, table.end());
  for (const RWCollectable* item : *list) {
    if (item == nullptr || item->isA() != kRWCollectableInt) return false;
    // Together with the equal counts, this proves that list and new objects match one to one.
    if (made.erase(item) == 0) return false;  // not made here, or twice in the list
  }
  return true;
}

}  // namespace

CCAPPFEATURE::CCAPPFEATURE() = default;

CCAPPFEATURE::CCAPPFEATURE(std::uint8_t creator)
    : m_creator(creator), m_pFeatures(new RWDlistCollectables()) {}

CCAPPFEATURE::CCAPPFEATURE(const CCAPPFEATURE& other)
    : RWCollectable(other),
      m_version(other.m_version),
      m_creator(other.m_creator),
      m_pFeatures(new RWDlistCollectables()) {
  for (int i = 0; i < 4; ++i) m_reserved[i] = other.m_reserved[i];
  if (other.m_pFeatures == nullptr) return;
  // Adding by value makes new integers, so the two objects never share an element that both would
  // delete.
  for (const RWCollectable* item : *other.m_pFeatures) {
    AddFeature(static_cast<const RWCollectableInt*>(item)->value());
  }
}

CCAPPFEATURE::~CCAPPFEATURE() { destroyFeatures(); }

void CCAPPFEATURE::destroyFeatures() {
  if (m_pFeatures == nullptr) return;
  m_pFeatures->clearAndDestroy();
  delete m_pFeatures;
  // Lets the destructor or a later call run again without freeing twice.
  m_pFeatures = nullptr;
}

void CCAPPFEATURE::AddFeature(std::int16_t n) {
  if (m_pFeatures == nullptr) m_pFeatures = new RWDlistCollectables();
  if (HasFeature(n)) return;
  m_pFeatures->append(new RWCollectableInt(n));
}

void CCAPPFEATURE::SetDefaults() {
  for (std::int16_t n : kDefaultFeatures) AddFeature(n);
}

bool CCAPPFEATURE::HasFeature(std::int16_t n) const {
  // A temporary on the stack is enough, as find compares by value.
  const RWCollectableInt probe(n);
  return m_pFeatures != nullptr && m_pFeatures->find(&probe) != nullptr;
}

void CCAPPFEATURE::Intersect(const CCAPPFEATURE* pOther) {
  if (m_pFeatures == nullptr) return;
  // Goes backwards because a removal shifts only later entries. {1, 4, 5, 3} with {4, 3} drops 5,
  // then 1, and leaves {4, 3}; a null pOther empties the list.
  for (std::size_t i = m_pFeatures->entries(); i-- > 0;) {
    auto* item = static_cast<RWCollectableInt*>(m_pFeatures->at(i));
    if (pOther == nullptr || !pOther->HasFeature(item->value())) delete m_pFeatures->removeAt(i);
  }
}

RW_DEFINE_COLLECTABLE(CCAPPFEATURE)

void CCAPPFEATURE::children(RWChildren& out) const {
  out.push_back({"list", m_pFeatures, RWEdge::OwnsDeep});
}

void CCAPPFEATURE::saveGuts(RWvostream& s) const {
  // The version precedes the base class's data; restoreGuts must read in this same order.
  s.put(m_version);
  RWCollectable::saveGuts(s);
  s.put(m_creator);
  for (std::uint8_t b : m_reserved) s.put(b);
  OmSaveObjectToStream(m_pFeatures, s);
  if (s.fail()) AfxThrowFileException(CFileException::generic);
}

void CCAPPFEATURE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  RWCollectable::restoreGuts(s);
  s.get(m_creator);
  for (std::uint8_t& r : m_reserved) s.get(r);
  // The old list goes before the read, so a throw below leaves a null pointer, not a stale one.
  destroyFeatures();
  // Taken before the read, since a newly made list gets this table index; a reference to an
  // earlier object does not.
  const std::size_t first = OmNextRestoreIndex(s.graphIn());
  RWCollectable* p = nullptr;
  if (rwRestoreObject(s, p) && p != nullptr) {
    if (!isOwnableList(p, s.graphIn().table, first)) {
      // Only what this read made is ours to free.
      const auto& table = s.graphIn().table;
      if (first < table.size() && table[first] == p) rwDestroyReadObjects({p}, s.graphIn(), this);
      AfxThrowFileException(CFileException::generic);
    }
    m_pFeatures = static_cast<RWDlistCollectables*>(p);
  }
  if (s.fail()) AfxThrowFileException(CFileException::generic);
}
