/*
 * Gives a new annotation the same list position on each PC of a conference. Execute runs one step
 * per phase: the originator asks the arbitrator (0), which picks the position (1); placeholders
 * hold it on the PCs (2) until the originator's own object replaces them (3). Phase 4 goes back to
 * a merged sender whose page the arbitrator lacks. An originator that is itself the arbitrator
 * goes straight from 0 to 2. Positions come from the page's annotation count word, which can run
 * ahead of the list's real length.
 */
#include "notebook/protocol/zaddanno.h"

#include <cstdio>

#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/omservices.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omwire_impl.h"
#include "platform/user/message.h"

RW_DEFINE_COLLECTABLE(CCADDANNOTATIONMESSAGE)

CCADDANNOTATIONMESSAGE::CCADDANNOTATIONMESSAGE() = default;

namespace {

bool isLocalArbitrator(const CObjectManager& om) { return om.GetLocalParticipant()->IsArbitrator() != 0; }

// A placeholder with a copy of pId after list position nAfter; FALSE when
// the page refuses it (the id is another annotation's or the position is
// off the list).
BOOL insertPlaceholderWithId(CCPAGE& page, const CCOBJECTID* pId, int nAfter, RWHashDictionary* pBlobs) {
  // A peer's annotation may come without an id.
  if (pId == nullptr) return FALSE;
  // The unique_ptr deletes the placeholder if the page refuses it; once it is taken, the page owns
  // it and the pointer is let go.
  auto ph = std::make_unique<CCANNOTATION>();
  ph->SetObjectId(new CCOBJECTID(*pId));
  if (page.InsertAnnotation(ph.get(), nAfter, pBlobs) == nullptr) return FALSE;
  static_cast<void>(ph.release());
  return TRUE;
}

}  // namespace

// The reference registered here stands for the annotation on the wire until phase 3, and phase 2
// or 4 releases it. The position is provisional, since phase 0 sets it anew on the paths that
// send.
CCADDANNOTATIONMESSAGE::CCADDANNOTATIONMESSAGE(CObjectManager* pOM, CCANNOTATION* pAnnot)
    : CCOMMESSAGE(pOM), m_annot(pAnnot), m_annRef(pOM->RegisterObjectRef(pAnnot)) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
  m_annId = omwire::CopyOf(pAnnot->GetObjectId());
  CCPAGE* page = pAnnot->GetPage();
  m_pageId = omwire::CopyOf(page != nullptr ? page->GetId() : nullptr);
  m_position = page != nullptr ? page->GetAnnotationCount() : 0;
}

// The ids are duplicated, but m_annot is only pointed at. m_received starts empty in the copy, so
// a received annotation keeps a single owner.
CCADDANNOTATIONMESSAGE::CCADDANNOTATIONMESSAGE(const CCADDANNOTATIONMESSAGE& o)
    : CCOMMESSAGE(o),
      m_version(o.m_version),
      m_annot(o.m_annot),
      m_annRef(o.m_annRef),
      m_annId(omwire::CopyOf(o.m_annId.get())),
      m_pageId(omwire::CopyOf(o.m_pageId.get())),
      m_position(o.m_position) {}

CCADDANNOTATIONMESSAGE::~CCADDANNOTATIONMESSAGE() = default;

void CCADDANNOTATIONMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  // The reader makes the same choice from the phase that the base part has just restored, so the
  // base part must come first in both directions.
  if (GetPhase() == 3) {
    omwire::PutObject(s, m_annot);
  } else {
    s.put(m_annRef);
  }
  omwire::PutObject(s, m_annId.get());
  omwire::PutObject(s, m_pageId.get());
  s.put(m_position);
  CheckStream(s);
}

void CCADDANNOTATIONMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  if (GetPhase() == 3) {
    // m_received owns the object read; m_annot is only a second pointer to it.
    m_received = omwire::GetObject<CCANNOTATION>(s);
    m_annot = m_received.get();
  } else {
    s.get(m_annRef);
  }
  m_annId = omwire::GetObject<CCOBJECTID>(s);
  m_pageId = omwire::GetObject<CCOBJECTID>(s);
  s.get(m_position);
  CheckStream(s);
}

int CCADDANNOTATIONMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0: return OnPhase0();
    case 1: return OnPhase1();
    case 2: return OnPhase2();
    case 3: return OnPhase3();
    case 4: return OnPhase4();
    default: return NoStep();
  }
}

CCPAGE* CCADDANNOTATIONMESSAGE::findPage() const {
  CCMEETING* m = GetObjectManager()->GetMeeting(FALSE);
  return m != nullptr ? m->FindPage(m_pageId.get(), 2) : nullptr;
}

// Every placement counts on every PC, so that the pages' count words agree.
void CCADDANNOTATIONMESSAGE::countPlacement(CCPAGE& page) const {
  // Position 4 raises a count of 3 to 5 and leaves a count of 7 alone, so a late message cannot
  // lower it.
  if (page.GetAnnotationCount() < m_position + 1) page.SetAnnotationCount(m_position + 1);
}

void CCADDANNOTATIONMESSAGE::lowerArbitration(CCPAGE* pPage) {
  CObjectManager* om = GetObjectManager();
  if (pPage != nullptr) static_cast<void>(pPage->GetState()->SetArbitrationPending(0));
  static_cast<void>(om->GetConferenceState()->SetArbitrationPending(0));
}

// Finds out who may number the annotation: nobody but this PC, this PC as arbitrator, or an
// arbitrator elsewhere.
int CCADDANNOTATIONMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  CCPAGE* page = m_annot != nullptr ? m_annot->GetPage() : nullptr;
  if (page == nullptr) return NoStep();
  // With no established conference, or while the page's own addition is pending, the annotation is
  // only counted here and nothing is sent.
  if (om->IsConferenceEstablished() == 0 || page->GetState()->IsPageAddPending(1)) {
    page->SetAnnotationCount(page->GetAnnotationCount() + 1);
    return NoStep();
  }
  if (isLocalArbitrator(*om)) {
    if (IsEditPending()) return om->DeferMessage(this);
    // The position is taken and the count raised before the message leaves, so the next addition
    // gets the next number: a count of 3 gives position 3 and becomes 4.
    m_position = page->GetAnnotationCount();
    page->SetAnnotationCount(m_position + 1);
    SetPhase(2);
    Send();
    return OnPhase2();
  }
  // The phase is raised before the message is sent or parked, so that it resumes as a request to
  // the arbitrator. Both pending marks stay up until phase 2 or 4 comes back.
  SetPhase(1);
  static_cast<void>(om->GetConferenceState()->SetArbitrationPending(1));
  static_cast<void>(page->GetState()->SetArbitrationPending(1));
  m_position = -1;
  if (om->GetArbitrator() != nullptr) {
    SetDestination(om->GetArbitrator()->GetId());
    return 1;
  }
  return om->AppendToArbitratorWaitList(this) ? 1 : 0;
}

int CCADDANNOTATIONMESSAGE::OnPhase1() {
  CObjectManager* om = GetObjectManager();
  // A PC without the role passes the request on with its phase unchanged, or parks it while no
  // arbitrator is known.
  if (!isLocalArbitrator(*om)) {
    if (om->GetArbitrator() == nullptr) return om->AppendToArbitratorWaitList(this) ? 1 : 0;
    SetDestination(om->GetArbitrator()->GetId());
    return 1;
  }
  if (IsEditPending()) return om->DeferMessage(this);
  CCPAGE* page = findPage();
  if (page == nullptr) {
    CCPARTICIPANT* sender = om->ParticipantAt(GetSenderIndex());
    if (sender == nullptr || sender->IsMerged() == 0) return NoStep();
    SetDestination(sender->GetId());
    SetPhase(4);
    return 1;
  }
  if (page->IsPlaceholder() != 0) {
    // The page's own contents are still on their way: the protocol has no
    // answer for this, so the addition is dropped here.
    std::fprintf(stderr, "zaddanno: an addition for a placeholder page is dropped\n");
    return NoStep();
  }
  // Stays raised at the arbitrator until the annotation itself arrives in phase 3, or is lowered
  // below if no placeholder fits.
  static_cast<void>(page->GetState()->SetAnnotationAddPending(1));
  m_position = page->GetAnnotationCount();
  // Fills the gap between the list and the count word. With a count of 5 and three annotations
  // listed, two placeholders go in from position 3, and the new one then follows position 4.
  if (page->GetCount() < m_position) om->InsertPlaceholderAnnotations(page, page->GetCount(), m_position - page->GetCount());
  if (!insertPlaceholderWithId(*page, m_annId.get(), m_position - 1, om->GetIdDictionary(0))) {
    static_cast<void>(page->GetState()->SetAnnotationAddPending(0));
    std::fprintf(stderr, "zaddanno: no position for the annotation, the addition is dropped\n");
    return NoStep();
  }
  // Raised only after the placeholder is in, so a refused addition uses up no position.
  page->SetAnnotationCount(m_position + 1);
  SetPhase(2);
  return 1;
}

// The count is raised first, so it agrees with the other PCs even when the placeholder does not
// fit.
int CCADDANNOTATIONMESSAGE::holdPosition(CCPAGE& page) {
  CObjectManager* om = GetObjectManager();
  countPlacement(page);
  if (page.GetCount() < m_position) om->InsertPlaceholderAnnotations(&page, page.GetCount(), m_position - page.GetCount());
  if (m_position < 0 || !insertPlaceholderWithId(page, m_annId.get(), m_position - 1, om->GetIdDictionary(0)))
    std::fprintf(stderr, "zaddanno: the placeholder of an addition does not fit the page\n");
  return NoStep();
}

int CCADDANNOTATIONMESSAGE::OnPhase2() {
  CObjectManager* om = GetObjectManager();
  CCPAGE* page = findPage();
  if (page == nullptr) return NoStep();
  // Only the originator can resolve the reference; the other PCs just hold the position.
  if (!IsFromLocal()) return holdPosition(*page);
  const bool arbitrator = isLocalArbitrator(*om);
  auto* annot = dynamic_cast<CCANNOTATION*>(om->ResolveObjectRef(m_annRef));
  // Released before the checks below, so that each way out of this step has freed it.
  om->ReleaseObjectRef(m_annRef);
  if (!arbitrator) lowerArbitration(page);
  const int d = annot != nullptr && annot->GetPage() == page ? page->IndexOf(annot) : -1;
  if (d < 0) {
    // The annotation left its page meanwhile: its position is held as on
    // every other PC, so that all lists keep the same shape.
    return holdPosition(*page);
  }
  // Inserting placeholders can only move an annotation further down the list, so one at index 5
  // cannot reach position 3.
  if (m_position < d) {
    std::fprintf(stderr, "zaddanno: the annotation stands past its arbitrated position; not placed\n");
    annot->m_addPending = 0;
    return NoStep();
  }
  if (d < m_position) {
    CCANNOTATION* current = page->GetCurrentAnnotation();
    // Pushes the annotation down to its position: from index 2 to position 5 takes three
    // placeholders in front of it. The current annotation is set again afterwards, so the
    // insertion does not change the selection.
    om->InsertPlaceholderAnnotations(page, d, m_position - d);
    if (current != nullptr) static_cast<void>(page->SetCurrentAnnotation(current));
  }
  countPlacement(*page);
  annot->m_addPending = 0;
  // The annotation itself goes out next with every change made so far:
  // those changes are not sent again as edits.
  while (CCEDITCOMMAND* cmd = annot->CreateEditCommand()) delete cmd;
  // saveGuts writes m_annot as a whole object in phase 3, so it must point at the resolved
  // annotation before the message goes out.
  m_annot = annot;
  SetPhase(3);
  return 1;
}

int CCADDANNOTATIONMESSAGE::OnPhase3() {
  CObjectManager* om = GetObjectManager();
  // Set first, so that each early return below also ends the message.
  SetPhase(kMsgFinished);
  CCPAGE* page = findPage();
  if (page == nullptr) return 1;
  if (om->GetLocalParticipant()->IsArbitrator() != 0) static_cast<void>(page->GetState()->SetAnnotationAddPending(0));
  om->MarkModified(FALSE);
  CCANNOTATION* ph = page->FindAnnotation(m_annId.get());
  CCANNOTATION* annot = m_received.get();
  // Only an object of exactly the placeholder's class is replaced. If the id already belongs to an
  // annotation of another class, the received one stays in m_received and is deleted with the
  // message.
  if (annot == nullptr || ph == nullptr || ph->isA() != kCCANNOTATION) return 1;
  if (!page->ReplaceAnnotation(ph, annot, om->GetIdDictionary(0))) return 1;
  // The page has taken the annotation, so the message gives up ownership; the placeholder has left
  // the page and is deleted here.
  static_cast<void>(m_received.release());
  delete ph;
  if (om->GetConferenceState()->IsMergePending(1)) {
    static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeMergeAdded, om->PageIndex(page, FALSE)));
  } else {
    OmPostNotify(kOmNotifyAnnotation, new OmNotifyRecord{page, annot, 0});
  }
  return 1;
}

// Back at the originator without a position: the reference is released here because phase 2 will
// not run for it, and the pending marks are lowered even if the page is gone.
int CCADDANNOTATIONMESSAGE::OnPhase4() {
  SetPhase(kMsgFinished);
  GetObjectManager()->ReleaseObjectRef(m_annRef);
  lowerArbitration(findPage());
  return 1;
}
