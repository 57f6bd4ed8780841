#include "notebook/protocol/zeditann.h"

#include "notebook/model/annot.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/omservices.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omwire_impl.h"

RW_DEFINE_COLLECTABLE(CCEDITANNOTATIONMESSAGE)

CCEDITANNOTATIONMESSAGE::CCEDITANNOTATIONMESSAGE(CObjectManager* pOM, CCANNOTATION* pAnnot, CCEDITCOMMAND* pCmd,
                                                 BOOL bPrivate, int nApply)
    : CCOMMESSAGE(pOM),
      m_time(omwire::CopyOf(pAnnot->GetCreationTime())),
      m_annId(omwire::CopyOf(pAnnot->GetObjectId())),
      m_command(pCmd),
      m_private(bPrivate ? 1 : 0),
      m_apply(static_cast<std::int16_t>(nApply)) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  CCPAGE* page = pAnnot->GetPage();
  m_pageId = omwire::CopyOf(page != nullptr ? page->GetId() : nullptr);
  SetPhase(0);
}

CCEDITANNOTATIONMESSAGE::CCEDITANNOTATIONMESSAGE(const CCEDITANNOTATIONMESSAGE& o)
    : CCOMMESSAGE(o),
      m_version(o.m_version),
      m_time(omwire::CopyOf(o.m_time.get())),
      m_annId(omwire::CopyOf(o.m_annId.get())),
      m_pageId(omwire::CopyOf(o.m_pageId.get())),
      m_command(o.m_command != nullptr ? static_cast<CCEDITCOMMAND*>(o.m_command->copy()) : nullptr),
      m_private(o.m_private),
      m_apply(o.m_apply) {}

CCEDITANNOTATIONMESSAGE::~CCEDITANNOTATIONMESSAGE() = default;

void CCEDITANNOTATIONMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  omwire::PutObject(s, m_annId.get());
  omwire::PutObject(s, m_pageId.get());
  omwire::PutObject(s, m_time.get());
  omwire::PutObject(s, m_command.get());
  CheckStream(s);
}

void CCEDITANNOTATIONMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  m_annId = omwire::GetObject<CCOBJECTID>(s);
  m_pageId = omwire::GetObject<CCOBJECTID>(s);
  m_time = omwire::GetObject<RWCollectableTime>(s);
  m_command = omwire::GetObject<CCEDITCOMMAND>(s);
  CheckStream(s);
}

int CCEDITANNOTATIONMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0: return OnPhase0();
    case 1: return OnPhase1();
    default: return NoStep();
  }
}

int CCEDITANNOTATIONMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  if (m_apply == 0) {
    SetPhase(1);
    return 1;
  }
  int toSend = 0;
  const int r = ApplyEdit(&toSend, FALSE);
  SetPhase(kMsgFinished);
  if (r != 0 && toSend != 0 && m_private == 0 && om->IsConferenceEstablished() != 0) {
    CCMEETING* m = om->GetMeeting(FALSE);
    CCPAGE* page = m != nullptr ? m->FindPage(m_pageId.get(), 2) : nullptr;
    CCANNOTATION* annot = page != nullptr ? page->FindAnnotation(m_annId.get()) : nullptr;
    if (annot != nullptr && annot->m_addPending == 0) SetPhase(1);
  }
  return 1;
}

int CCEDITANNOTATIONMESSAGE::OnPhase1() {
  SetPhase(kMsgFinished);
  static_cast<void>(ApplyEdit(nullptr, TRUE));
  return 1;
}

int CCEDITANNOTATIONMESSAGE::ApplyEdit(int* pToSend, BOOL bReceived) {
  CObjectManager* om = GetObjectManager();
  if (pToSend != nullptr) *pToSend = 0;
  CCMEETING* m = om->GetMeeting(m_private != 0);
  CCPAGE* page = m != nullptr ? m->FindPage(m_pageId.get(), 2) : nullptr;
  CCANNOTATION* annot = page != nullptr ? page->FindAnnotation(m_annId.get()) : nullptr;
  if (annot == nullptr || m_command == nullptr) return 0;
  om->MarkModified(m_private != 0);
  if (bReceived) {
    annot->SetCreationTime(omwire::CopyOf(m_time.get()));
  } else {
    m_time = std::make_unique<RWCollectableTime>(RWTime::now());
    annot->SetCreationTime(omwire::CopyOf(m_time.get()));
  }
  const int r = annot->ApplyEditCommand(m_command.get());
  if (r == 0) {
    if (bReceived && annot->m_changeNotice == 0) {
      annot->m_changeNotice = 1;
      OmPostNotify(kOmCodeChange, new OmNotifyRecord{page, annot, m_private});
    }
    if (pToSend != nullptr) *pToSend = 1;
    return 1;
  }
  return r == 1 ? 1 : 0;
}
