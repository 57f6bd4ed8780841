/*
 * Carries a list of transfer records to the receivers and hands them to the object manager there.
 * The ownership flag tells whose the records are: borrowed at the sender, the message's own after
 * a read, and given away once phase 1 has run. Copying, listing children and deleting all go by
 * this flag, so it has to change together with the list.
 */
#include "notebook/protocol/zxfrfile.h"

#include <unordered_set>

#include "notebook/model/fannotat.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omwire_impl.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwguts.h"

CCFILETRANSFERMESSAGE::CCFILETRANSFERMESSAGE() = default;

CCFILETRANSFERMESSAGE::CCFILETRANSFERMESSAGE(CObjectManager* pOM, RWSlistCollectables* pRecords, DWORD dwDest)
    : CCOMMESSAGE(pOM), m_records(pRecords) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetDestination(dwDest);
  SetPhase(0);
}

CCFILETRANSFERMESSAGE::CCFILETRANSFERMESSAGE(const CCFILETRANSFERMESSAGE& other)
    : CCOMMESSAGE(other), m_version(other.m_version) {
  if (other.m_records == nullptr) return;
  m_records = std::make_unique<RWSlistCollectables>();
  // Set before the loop, which goes by it: owned records are cloned and borrowed ones shared by
  // pointer, so that no record is deleted by two messages.
  m_ownsRecords = other.m_ownsRecords;
  for (RWCollectable* p : *other.m_records) {
    m_records->append(m_ownsRecords ? new CCFILEANNOTATION(*static_cast<CCFILEANNOTATION*>(p)) : p);
  }
}

CCFILETRANSFERMESSAGE::~CCFILETRANSFERMESSAGE() { DropList(); }

void CCFILETRANSFERMESSAGE::DropList() {
  if (m_records == nullptr) return;
  if (m_ownsRecords) {
    m_records->clearAndDestroy();
  } else {
    m_records->clear();
  }
  m_records.reset();
}

RW_DEFINE_COLLECTABLE(CCFILETRANSFERMESSAGE)

void CCFILETRANSFERMESSAGE::children(RWChildren& out) const {
  out.push_back({"records", m_records.get(), m_ownsRecords ? RWEdge::OwnsDeep : RWEdge::Owns});
}

void CCFILETRANSFERMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  omwire::PutObject(s, m_records.get());
  CheckStream(s);
}

void CCFILETRANSFERMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  // Runs while the flag still describes the old list; once it is set to true below, borrowed
  // records would be deleted too.
  DropList();
  std::unique_ptr<RWSlistCollectables> list = omwire::GetObject<RWSlistCollectables>(s);
  if (list != nullptr) {
    std::unordered_set<const RWCollectable*> seen;
    bool good = true;
    // A null entry, an object of another class or a second mention of the same record fails the
    // list. A duplicate would otherwise be deleted twice by clearAndDestroy.
    for (RWCollectable* p : *list) good = good && dynamic_cast<CCFILEANNOTATION*>(p) != nullptr && seen.insert(p).second;
    if (!good) {
      // Frees only what this read made, each object once.
      rwDestroyReadObjects({list.release()}, s.graphIn(), nullptr);
      AfxThrowFileException(CFileException::generic);
    }
  }
  m_records = std::move(list);
  m_ownsRecords = true;
  CheckStream(s);
}

int CCFILETRANSFERMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return OnPhase0();
    case 1:
      return OnPhase1();
    default:
      return NoStep();
  }
}

int CCFILETRANSFERMESSAGE::OnPhase0() {
  SetPhase(1);
  return 1;
}

int CCFILETRANSFERMESSAGE::OnPhase1() {
  SetPhase(kMsgFinished);
  // Records that are only borrowed are not handed over, because the receiving call deletes those
  // it does not accept.
  if (m_records == nullptr || !m_ownsRecords) return 1;
  // The object manager takes the records it accepts and deletes the rest;
  // the list goes with the message.
  GetObjectManager()->ReceiveTransferOffer(m_records.get(), GetSenderIndex());
  // Empties the list without deleting, as the records now belong to the object manager or are
  // gone; the destructor then frees the bare list.
  m_records->clear();
  m_ownsRecords = false;
  return 1;
}
