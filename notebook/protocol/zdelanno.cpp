#include "notebook/protocol/zdelanno.h"

#include <cstdio>

#include "notebook/model/annot.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/omservices.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/model/undo.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omwire_impl.h"
#include "platform/user/message.h"

RW_DEFINE_COLLECTABLE(CCDELETEANNOTATIONMESSAGE)

CCDELETEANNOTATIONMESSAGE::CCDELETEANNOTATIONMESSAGE(CObjectManager* pOM, CCANNOTATION* pAnnot, int nRecordUndo,
                                                     BOOL bPrivate)
    : CCOMMESSAGE(pOM),
      m_annId(omwire::CopyOf(pAnnot->GetObjectId())),
      m_recordUndo(static_cast<std::int16_t>(nRecordUndo)),
      m_private(bPrivate ? 1 : 0) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  CCPAGE* page = pAnnot->GetPage();
  m_pageId = omwire::CopyOf(page != nullptr ? page->GetId() : nullptr);
  SetPhase(0);
}

CCDELETEANNOTATIONMESSAGE::CCDELETEANNOTATIONMESSAGE(const CCDELETEANNOTATIONMESSAGE& o)
    : CCOMMESSAGE(o),
      m_version(o.m_version),
      m_annId(omwire::CopyOf(o.m_annId.get())),
      m_pageId(omwire::CopyOf(o.m_pageId.get())),
      m_placeholderId(omwire::CopyOf(o.m_placeholderId.get())),
      m_recordUndo(o.m_recordUndo),
      m_private(o.m_private) {}

CCDELETEANNOTATIONMESSAGE::~CCDELETEANNOTATIONMESSAGE() = default;

void CCDELETEANNOTATIONMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  omwire::PutObject(s, m_annId.get());
  omwire::PutObject(s, m_pageId.get());
  omwire::PutObject(s, m_placeholderId.get());
  s.put(m_recordUndo);
  CheckStream(s);
}

void CCDELETEANNOTATIONMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  m_annId = omwire::GetObject<CCOBJECTID>(s);
  m_pageId = omwire::GetObject<CCOBJECTID>(s);
  m_placeholderId = omwire::GetObject<CCOBJECTID>(s);
  s.get(m_recordUndo);
  CheckStream(s);
}

int CCDELETEANNOTATIONMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0: return OnPhase0();
    case 1: return OnPhase1();
    case 2: return OnPhase2();
    case 3: return OnPhase3();
    case 4: return OnPhase4();
    default: return NoStep();
  }
}

CCPAGE* CCDELETEANNOTATIONMESSAGE::findPage() const {
  CCMEETING* m = GetObjectManager()->GetMeeting(m_private != 0);
  return m != nullptr ? m->FindPage(m_pageId.get(), 2) : nullptr;
}

CCANNOTATION* CCDELETEANNOTATIONMESSAGE::findAnnotation() const {
  CCPAGE* page = findPage();
  return page != nullptr ? page->FindAnnotation(m_annId.get()) : nullptr;
}

namespace {

bool isLocal(const CObjectManager& om) { return om.GetLocalParticipant()->IsArbitrator() != 0; }
bool isShared(const CObjectManager& om, int nPrivate) { return nPrivate == 0 && om.IsConferenceEstablished() != 0; }

}  // namespace

int CCDELETEANNOTATIONMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  CCANNOTATION* annot = findAnnotation();
  if (annot != nullptr) static_cast<void>(annot->SetStateFlags(kAnnDeletePending));
  if (!isShared(*om, m_private)) {
    SetPhase(3);
    return OnPhase3();
  }
  static_cast<void>(om->GetConferenceState()->SetDeletePending(1));
  static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeDisable, 0));
  SetPhase(1);
  return OnPhase1();
}

int CCDELETEANNOTATIONMESSAGE::OnPhase1() {
  CObjectManager* om = GetObjectManager();
  if (!isLocal(*om)) {
    if (om->GetArbitrator() == nullptr) return om->AppendToArbitratorWaitList(this) ? 1 : 0;
    SetDestination(om->GetArbitrator()->GetId());
    return 1;
  }
  if (IsEditPending()) return om->DeferMessage(this);
  if (findAnnotation() != nullptr) {
    if (OnPhase2() == 0) return 0;
    SetPhase(2);
    return 1;
  }
  if (IsFromLocal()) {
    SetPhase(4);
    return OnPhase4();
  }
  if (!ReplyToSender()) {
    // The sender left meanwhile: nobody waits for the answer.
    std::fprintf(stderr, "zdelanno: a deletion from an unknown sender is dropped\n");
    return NoStep();
  }
  SetPhase(4);
  return 1;
}

int CCDELETEANNOTATIONMESSAGE::OnPhase2() {
  CObjectManager* om = GetObjectManager();
  if (IsFromLocal()) {
    static_cast<void>(om->GetConferenceState()->SetDeletePending(0));
    static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeEnable, 0));
  }
  if (findAnnotation() == nullptr) return NoStep();
  SetPhase(3);
  const int r = OnPhase3();
  if (!isLocal(*om)) SetPhase(kMsgFinished);
  return r;
}

int CCDELETEANNOTATIONMESSAGE::OnPhase3() {
  CObjectManager* om = GetObjectManager();
  CCPAGE* page = findPage();
  if (page == nullptr) return 0;
  CCANNOTATION* annot = page->FindAnnotation(m_annId.get());
  if (annot == nullptr) {
    std::fprintf(stderr, "zdelanno: the annotation to delete is not on its page; nothing done\n");
    SetPhase(kMsgFinished);
    return 1;
  }
  auto ph = std::make_unique<CCANNOTATION>();
  if (!isShared(*om, m_private)) {
    ph->SetObjectId(new CCOBJECTID(page->GetDictionary()));
  } else if (isLocal(*om)) {
    ph->SetObjectId(new CCOBJECTID(page->GetDictionary()));
    m_placeholderId = omwire::CopyOf(ph->GetObjectId());
  } else if (m_placeholderId != nullptr) {
    ph->SetObjectId(new CCOBJECTID(*m_placeholderId));
  } else {
    ph->SetObjectId(new CCOBJECTID(page->GetDictionary()));
  }
  om->MarkModified(m_private != 0);
  if (!page->ReplaceAnnotation(annot, ph.get(), om->GetIdDictionary(m_private != 0 ? 1 : 0))) {
    std::fprintf(stderr, "zdelanno: the placeholder's id is taken on the page; nothing done\n");
    SetPhase(kMsgFinished);
    return 1;
  }
  CCANNOTATION* placeholder = ph.release();
  if (OmDiscardObject(annot) == nullptr) delete annot, annot = nullptr;
  if (annot != nullptr) {
    const bool own = annot->GetOwner() == static_cast<WORD>(om->LocalParticipantIndex()) || m_private != 0;
    if (own && m_recordUndo != 0) {
      om->AddUndoAction(new CCUNDODELETEANNOTATION(om, m_pageId.get(), placeholder, annot, m_private != 0));
    } else {
      annot->m_inUse = 0;
    }
  }
  static_cast<void>(OmSendNotify(kOmCodeRemoved, new OmNotifyRecord{page, annot, m_private}));
  SetPhase(kMsgFinished);
  return 1;
}

int CCDELETEANNOTATIONMESSAGE::OnPhase4() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  static_cast<void>(om->GetConferenceState()->SetDeletePending(0));
  static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeEnable, 0));
  return 1;
}
