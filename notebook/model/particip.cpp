/*
 * Keeps the state of one conference member on top of the name held by the base class: a word of
 * flag bits, an id, a page index, a percentage and a feature set it owns. Constructors go through
 * Init, the flag setters through one bit helper. Saving and restoring walk the same fields in the
 * same order, so a change to one needs the same change in the other.
 */
#include "notebook/model/particip.h"

#include "notebook/base/omisc.h"
#include "notebook/model/classids.h"
#include "notebook/model/guts_impl.h"

CCPARTICIPANT::CCPARTICIPANT() { Init(0); }

CCPARTICIPANT::CCPARTICIPANT(const CCPERSON& person, std::uint16_t wFlags) : CCPERSON(person) {
  Init(wFlags);
}

CCPARTICIPANT::~CCPARTICIPANT() { delete m_pFeatures; }

// Leaves the inherited names alone. Flags 0x05 come out as 0x01, because bit 0x04 can only be set
// later through SetArbitrator. From a constructor the delete meets the nullptr of the member
// initializer and does nothing.
void CCPARTICIPANT::Init(std::uint16_t wFlags) {
  m_version = 2;
  m_flags = static_cast<std::uint16_t>(wFlags & ~kArbitrator);
  m_id = kNoId;
  m_currentPage = -1;
  m_percent = 100;
  delete m_pFeatures;
  m_pFeatures = nullptr;
}

namespace {

// Returns 0 whatever the bit held before, and the setters pass that on; it tells nothing about a
// change.
int setBit(std::uint16_t& flags, std::uint16_t bit, bool on) {
  flags = static_cast<std::uint16_t>(on ? flags | bit : flags & ~bit);
  return 0;
}

}  // namespace

int CCPARTICIPANT::SetPresent() { return setBit(m_flags, kPresent, true); }
int CCPARTICIPANT::ClearPresent() { return setBit(m_flags, kPresent, false); }
int CCPARTICIPANT::SetInDistribution() { return setBit(m_flags, kInDistribution, true); }
int CCPARTICIPANT::ClearInDistribution() { return setBit(m_flags, kInDistribution, false); }
int CCPARTICIPANT::SetArbitrator() { return setBit(m_flags, kArbitrator, true); }
int CCPARTICIPANT::ClearArbitrator() { return setBit(m_flags, kArbitrator, false); }
int CCPARTICIPANT::SetArbitrationCandidate() { return setBit(m_flags, kArbitrationCandidate, true); }
int CCPARTICIPANT::ClearArbitrationCandidate() {
  return setBit(m_flags, kArbitrationCandidate, false);
}
int CCPARTICIPANT::SetArbitrationAcked() { return setBit(m_flags, kArbitrationAcked, true); }
int CCPARTICIPANT::ClearArbitrationAcked() { return setBit(m_flags, kArbitrationAcked, false); }
int CCPARTICIPANT::SetMerged() { return setBit(m_flags, kMerged, true); }
int CCPARTICIPANT::ClearMerged() { return setBit(m_flags, kMerged, false); }

std::uint32_t CCPARTICIPANT::SetId(std::uint32_t dwId) {
  const std::uint32_t old = m_id;
  m_id = dwId;
  return old;
}

std::int16_t CCPARTICIPANT::SetCurrentPage(std::int16_t nIndex) { return m_currentPage = nIndex; }

std::int16_t CCPARTICIPANT::SetPercentComplete(std::int16_t nPercent) {
  return m_percent = nPercent;
}

void CCPARTICIPANT::SetFeatures(const CCAPPFEATURE* pFeatures) {
  // The copy is made before the old set goes, so passing the participant's own set works, and a
  // throwing allocation leaves the old set in place.
  CCAPPFEATURE* fresh = pFeatures != nullptr ? new CCAPPFEATURE(*pFeatures) : nullptr;
  delete m_pFeatures;
  m_pFeatures = fresh;
}

// In copy() the 0 selects the constructor taking a CCPERSON, so only the name part of this object
// is read.
RW_DEFINE_SPECIES(CCPARTICIPANT)
RWCollectable* CCPARTICIPANT::copy() const { return new CCPARTICIPANT(*this, 0); }

void CCPARTICIPANT::children(RWChildren& out) const {
  out.push_back({"features", m_pFeatures, RWEdge::OwnsDeep});
}

void CCPARTICIPANT::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCPERSON::saveGuts(s);
  s.put(m_flags).put(m_id).put(m_currentPage).put(m_percent);
  GutsSaveObject(m_pFeatures, s);
  GutsCheckStream(s);
}

void CCPARTICIPANT::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCPERSON::restoreGuts(s);
  s.get(m_flags);
  // Stored flags 0x07 come back as 0x05; the arbitrator bit, unlike in Init, survives.
  m_flags = static_cast<std::uint16_t>(m_flags & ~kInDistribution);
  s.get(m_id).get(m_currentPage).get(m_percent);
  delete m_pFeatures;
  // Cleared before the nested restore, so that an exception there does not leave the destructor a
  // pointer already deleted.
  m_pFeatures = nullptr;
  m_pFeatures = OmRestoreOwnedObject<CCAPPFEATURE>(s, CFileException::generic);
  GutsCheckStream(s);
}
