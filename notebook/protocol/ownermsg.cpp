/*
 * Moves the ownership of one annotation on a public page to the participant that asks for it, by
 * stepping one message through phases. Phase 0 runs at the requester and broadcasts the request;
 * phase 1 tests the annotation and turns the message into a grant for everyone (phase 2) or a
 * refusal (phase 3). The requester raises a wait and an ownership counter in phase 0, and phase 2
 * or 3 must lower both there. A page deletion rides along as the pending message and is executed
 * at the requester once the grant is in.
 */
#include "notebook/protocol/ownermsg.h"

#include "notebook/base/apperror.h"
#include "notebook/model/annot.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/omservices.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompgmsg_impl.h"
#include "notebook/protocol/omwire_impl.h"
#include "platform/user/message.h"

RW_DEFINE_COLLECTABLE(CCOWNERSHIPMESSAGE)

namespace {

constexpr const char* kModule = "ownermsg";
// 0x468 code 13: an annotation's selection changed (posted, the annotation).
constexpr WPARAM kOmCodeSelection = 13;
// 0x469 code 4: the selection of an annotation another participant is
// modifying was refused.
constexpr WPARAM kOmErrorSelectionBusy = 4;

// The notice is posted, so the window handles it after the current step; a failed post is ignored
// and the selection change stands.
void postSelection(const CObjectManager& om, CCANNOTATION* p) {
  static_cast<void>(PostMessage(om.GetNotifyWindow(), OM_NOTIFY, kOmCodeSelection, reinterpret_cast<LPARAM>(p)));
}

}  // namespace

// Both ids are copied, so the caller keeps its own. A null id stays null, and the later phases
// treat it as an annotation that was not found.
CCOWNERSHIPMESSAGE::CCOWNERSHIPMESSAGE(CObjectManager* pOM, const CCOBJECTID* pPageId,
                                       const CCOBJECTID* pAnnotationId, int nKind, CCOMMESSAGE* pPending)
    : CCOMMESSAGE(pOM),
      m_pageId(omwire::CopyOf(pPageId)),
      m_annotationId(omwire::CopyOf(pAnnotationId)),
      m_kind(static_cast<std::int16_t>(nKind)),
      m_pending(pPending) {
  // Phases 1 and 2 store this index as the annotation's new owner, so it has to be the
  // requester's.
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetKeepDestination(0);
  SetPhase(0);
}

CCOWNERSHIPMESSAGE::CCOWNERSHIPMESSAGE(const CCOWNERSHIPMESSAGE& o)
    : CCOMMESSAGE(o),
      m_version(o.m_version),
      m_pageId(omwire::CopyOf(o.m_pageId.get())),
      m_annotationId(omwire::CopyOf(o.m_annotationId.get())),
      m_kind(o.m_kind),
      m_pending(o.m_pending != nullptr ? dynamic_cast<CCOMMESSAGE*>(o.m_pending->copy()) : nullptr) {}

CCOWNERSHIPMESSAGE::~CCOWNERSHIPMESSAGE() {
  // A pending message that parked itself belongs to its waiting place.
  if (m_pending != nullptr && m_pending->IsQueued()) static_cast<void>(m_pending.release());
}

// The order here must match restoreGuts exactly. Null members are written as nil, so a reader
// finds three objects whatever the kind.
void CCOWNERSHIPMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  omwire::PutObject(s, m_pageId.get());
  omwire::PutObject(s, m_annotationId.get());
  s.put(m_kind);
  omwire::PutObject(s, m_pending.get());
  CheckStream(s);
}

void CCOWNERSHIPMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  m_pageId = omwire::GetObject<CCOBJECTID>(s);
  m_annotationId = omwire::GetObject<CCOBJECTID>(s);
  s.get(m_kind);
  m_pending = omwire::GetObject<CCOMMESSAGE>(s);
  CheckStream(s);
}

BOOL CCOWNERSHIPMESSAGE::OnReceived() {
  if (!CCOMMESSAGE::OnReceived()) return FALSE;
  if (m_pending == nullptr) return TRUE;
  // The pending message needs its context and source before its own fix-up, and later when phase 2
  // executes it.
  m_pending->SetContext(GetContext());
  m_pending->SetSource(GetSource());
  return m_pending->OnReceived();
}

int CCOWNERSHIPMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0: return OnPhase0();
    case 1: return OnPhase1();
    case 2: return OnPhase2();
    case 3: return OnPhase3();
    default: return NoStep();
  }
}

int CCOWNERSHIPMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  // Tested before anything is raised, so leaving here needs no undoing.
  if (om->IsConferenceEstablished() == 0) return NoStep();
  ompg::DisableMain(*om);
  static_cast<void>(om->GetConferenceState()->SetOwnershipPending(1));
  SetDestination(OmBroadcastListId());
  SetPhase(1);
  return 1;
}

int CCOWNERSHIPMESSAGE::OnPhase1() {
  CObjectManager* om = GetObjectManager();
  // The refusal goes back to the requester only (its destination since it
  // arrived); the grant goes to everyone.
  SetPhase(3);
  // Phase 3 is already set, so each early return from here is a refusal. A missing page, a missing
  // annotation or any state flag refuses, for example kAnnDeletePending on an annotation whose
  // page is being deleted.
  CCPAGE* page = ompg::FindPublicPage(*om, m_pageId.get());
  CCANNOTATION* annot = page != nullptr && m_annotationId != nullptr ? page->FindAnnotation(m_annotationId.get()) : nullptr;
  if (annot == nullptr || annot->GetStateFlags() != 0) return 1;
  annot->SetOwner(static_cast<WORD>(GetSenderIndex()));
  SetPhase(2);
  SetDestination(OmBroadcastListId());
  // The annotation now belongs to the requester, so a selection held on this PC is dropped; the
  // window hears of it only when the page is the current public one.
  if (annot->IsSelected() != 0) {
    static_cast<void>(annot->Deselect());
    if (page == om->CurrentPublicPage()) postSelection(*om, annot);
  }
  return 1;
}

int CCOWNERSHIPMESSAGE::OnPhase2() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  const bool requester = IsFromLocal() != 0;
  // Only the requester raised the wait and the counter.
  if (requester) {
    // Lowered before the page and annotation are looked up, so that the returns below cannot leave
    // the requester waiting.
    ompg::EnableMain(*om);
    ompg::LowerOwnership(om->GetConferenceState());
  }
  CCPAGE* page = ompg::FindPublicPage(*om, m_pageId.get());
  if (page == nullptr) return 1;
  CCANNOTATION* annot = m_annotationId != nullptr ? page->FindAnnotation(m_annotationId.get()) : nullptr;
  if (annot == nullptr || (requester && m_kind == kOwnershipDeletePage && m_pending == nullptr)) {
    std::fprintf(stderr, "%s: a grant for an annotation not on its page or without its deletion; refused\n", kModule);
    // What the deletion raised is answered as for a refusal.
    if (requester && m_kind == kOwnershipDeletePage) refuseDeletion();
    return 1;
  }
  annot->SetOwner(static_cast<WORD>(GetSenderIndex()));
  // The other participants only record the new owner; the rest is what the requester wanted the
  // ownership for.
  if (!requester) return 1;
  if (m_kind == kOwnershipDeletePage) {
    // The mark makes phase 1 on this PC refuse the annotation while its page is going;
    // refuseDeletion clears it again.
    static_cast<void>(annot->SetStateFlags(kAnnDeletePending));
    m_pending->SetContext(om);
    if (m_pending->GetKeepDestination() == 0) m_pending->SetDestination(GetSource());
    // The pointer leaves this message before the call, so the destructor cannot free a message
    // that is already executing or queued.
    CCOMMESSAGE* pending = m_pending.release();
    return OmExecuteMessage(&pending);
  }
  if (m_kind == kOwnershipSelect) {
    // On -1 nothing was selected, so no notice is posted and the step returns 0.
    if (annot->Select(1) == -1) return 0;
    postSelection(*om, annot);
  }
  return 1;
}

int CCOWNERSHIPMESSAGE::OnPhase3() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  if (IsFromLocal()) {
    ompg::EnableMain(*om);
    ompg::LowerOwnership(om->GetConferenceState());
  }
  // Not limited to the requester: the same refusal, relayed to the arbitrator, comes through here
  // to lower that PC's counters.
  if (m_kind == kOwnershipDeletePage) {
    refuseDeletion();
    return 1;
  }
  CCPAGE* page = ompg::FindPublicPage(*om, m_pageId.get());
  if (m_kind == kOwnershipSelect && page != nullptr && IsFromLocal()) {
    CCANNOTATION* annot = m_annotationId != nullptr ? page->FindAnnotation(m_annotationId.get()) : nullptr;
    ompg::PostUserError(*om, kOmErrorSelectionBusy, page, annot);
  }
  return 1;
}

void CCOWNERSHIPMESSAGE::refuseDeletion() {
  CObjectManager* om = GetObjectManager();
  CCPAGE* page = ompg::FindPublicPage(*om, m_pageId.get());
  // Without a pending deletion on the page there is nothing to take back, and lowering the
  // counters would unbalance them.
  if (page == nullptr || !page->GetState()->IsDeletePending(1)) return;
  const bool arbitrator = ompg::IsLocalArbitrator(*om);
  if (!IsFromLocal()) {
    // At the arbitrator, relayed by the requester: the admission ends.
    if (!arbitrator) return;
    ompg::LowerDelete(page->GetState());
    ompg::LowerDelete(om->GetMeetingState());
    return;
  }
  // Separate from the EnableMain that phase 2 or 3 has already done for the ownership request:
  // this one answers the deletion.
  ompg::EnableMain(*om);
  CCANNOTATION* annot = m_annotationId != nullptr ? page->FindAnnotation(m_annotationId.get()) : nullptr;
  ompg::PostUserError(*om, kOmErrorPageBusy, page, annot);
  ompg::LowerDelete(om->GetConferenceState());
  const WORD local = static_cast<WORD>(om->LocalParticipantIndex());
  // Grants may already have marked several annotations of the page, so each one owned here loses
  // the mark, not just the one that was refused.
  for (int i = 0; i < page->GetCount(); ++i) {
    CCANNOTATION* a = page->GetAt(i);
    if (a->GetOwner() == local) static_cast<void>(a->ClearStateFlags(kAnnDeletePending));
  }
  ompg::LowerDelete(page->GetState());
  if (arbitrator) {
    ompg::LowerDelete(om->GetMeetingState());
    return;
  }
  // The caller had set the message to finished. Back in phase 3 it makes the arbitrator run
  // OnPhase3, which ends in the branch above for a message that is not its own.
  SetPhase(3);
  static_cast<void>(ompg::SendToArbitrator(*om, *this));
}
