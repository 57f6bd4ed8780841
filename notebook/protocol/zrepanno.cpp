/*
 * Swaps one public annotation for a new version in two steps. The constructor registers the new
 * annotation with the object manager and the message travels with that reference; phase 0 turns it
 * back into the object, and phase 1 carries the object itself to the PCs that make the swap. There
 * the received annotation passes from the message to the page, and the old one is deleted or
 * handed on in a notice.
 */
#include "notebook/protocol/zrepanno.h"

#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/omservices.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omwire_impl.h"
#include "platform/user/message.h"

RW_DEFINE_COLLECTABLE(CCREPLACEANNOTATIONMESSAGE)

CCREPLACEANNOTATIONMESSAGE::CCREPLACEANNOTATIONMESSAGE() = default;

// pNew must not be null, as its page is read here. It should already be on a page, because phase 0
// gives up on an annotation without one.
CCREPLACEANNOTATIONMESSAGE::CCREPLACEANNOTATIONMESSAGE(CObjectManager* pOM, CCANNOTATION* pNew,
                                                       const CCOBJECTID* pOldId)
    : CCOMMESSAGE(pOM), m_annot(pNew), m_annRef(pOM->RegisterObjectRef(pNew)), m_oldId(omwire::CopyOf(pOldId)) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
  CCPAGE* page = pNew->GetPage();
  m_pageId = omwire::CopyOf(page != nullptr ? page->GetId() : nullptr);
}

CCREPLACEANNOTATIONMESSAGE::CCREPLACEANNOTATIONMESSAGE(const CCREPLACEANNOTATIONMESSAGE& o)
    : CCOMMESSAGE(o),
      m_version(o.m_version),
      m_annot(o.m_annot),
      m_annRef(o.m_annRef),
      m_oldId(omwire::CopyOf(o.m_oldId.get())),
      m_pageId(omwire::CopyOf(o.m_pageId.get())) {}

CCREPLACEANNOTATIONMESSAGE::~CCREPLACEANNOTATIONMESSAGE() = default;

void CCREPLACEANNOTATIONMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  if (GetPhase() == 1) {
    omwire::PutObject(s, m_annot);
  } else {
    s.put(m_annRef);
  }
  omwire::PutObject(s, m_oldId.get());
  omwire::PutObject(s, m_pageId.get());
  CheckStream(s);
}

void CCREPLACEANNOTATIONMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  // The base part has to be read before this test, since the phase decides whether an object or a
  // reference follows. In phase 1 m_received owns the object and m_annot only points to it.
  if (GetPhase() == 1) {
    m_received = omwire::GetObject<CCANNOTATION>(s);
    m_annot = m_received.get();
  } else {
    s.get(m_annRef);
  }
  m_oldId = omwire::GetObject<CCOBJECTID>(s);
  m_pageId = omwire::GetObject<CCOBJECTID>(s);
  CheckStream(s);
}

int CCREPLACEANNOTATIONMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0: return OnPhase0();
    case 1: return OnPhase1();
    default: return NoStep();
  }
}

int CCREPLACEANNOTATIONMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  auto* annot = dynamic_cast<CCANNOTATION*>(om->ResolveObjectRef(m_annRef));
  // The next phase carries the annotation itself: the reference has served.
  om->ReleaseObjectRef(m_annRef);
  CCPAGE* page = annot != nullptr ? annot->GetPage() : nullptr;
  if (page == nullptr || om->IsConferenceEstablished() == 0 || page->GetState()->IsPageAddPending(1)) return NoStep();
  annot->m_addPending = 0;
  m_annot = annot;
  SetPhase(1);
  return 1;
}

int CCREPLACEANNOTATIONMESSAGE::OnPhase1() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  CCMEETING* m = om->GetMeeting(FALSE);
  CCPAGE* page = m != nullptr ? m->FindPage(m_pageId.get(), 2) : nullptr;
  CCANNOTATION* old = page != nullptr ? page->FindAnnotation(m_oldId.get()) : nullptr;
  // Taken from m_received, not m_annot: a message that did not read the object from a stream has
  // nothing to give to the page and changes nothing.
  CCANNOTATION* annot = m_received.get();
  if (old == nullptr || annot == nullptr) return 1;
  if (!page->ReplaceAnnotation(old, annot, om->GetIdDictionary(0))) return 1;
  // Released only after the page accepted the annotation. On the earlier returns m_received still
  // owns it and frees it with the message.
  static_cast<void>(m_received.release());
  om->MarkModified(FALSE);
  if (old->isA() == kCCANNOTATION) {
    delete old;
  } else {
    // A null result means the old annotation is deleted here. Otherwise it lives on outside the
    // page: a conference passes it along in a notice, and without one it is just marked removed.
    if (OmDiscardObject(old) == nullptr) delete old;
    else {
      old->m_inUse = 0;
      if (om->IsConferenceEstablished() != 0)
        static_cast<void>(OmSendNotify(kOmCodeRemoved, new OmNotifyRecord{page, old, 0}));
      else
        old->m_removed = 1;
    }
  }
  // While a merge is pending the window gets only the page index; otherwise the notice names the
  // new annotation itself.
  if (om->GetConferenceState()->IsMergePending(1)) {
    static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeMergeAdded, om->PageIndex(page, FALSE)));
  } else {
    OmPostNotify(kOmNotifyAnnotation, new OmNotifyRecord{page, annot, 0});
  }
  return 1;
}
