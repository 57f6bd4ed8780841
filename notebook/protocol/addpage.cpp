#include "notebook/protocol/addpage.h"

#include "notebook/model/dmeeting.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omwire_impl.h"

RW_DEFINE_COLLECTABLE(CCADDPAGEMESSAGE)

CCADDPAGEMESSAGE::CCADDPAGEMESSAGE() = default;

CCADDPAGEMESSAGE::CCADDPAGEMESSAGE(CObjectManager* pOM, CCPAGE* pPage, int nPos)
    : CCOMMESSAGE(pOM),
      m_page(pPage),
      m_position(static_cast<std::int16_t>(nPos)),
      m_positionGiven(nPos != -1 ? 1 : 0),
      m_pageId(omwire::CopyOf(pPage != nullptr ? pPage->GetId() : nullptr)) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

CCADDPAGEMESSAGE::CCADDPAGEMESSAGE(const CCADDPAGEMESSAGE& o)
    : CCOMMESSAGE(o),
      m_version(o.m_version),
      m_page(o.m_page),
      m_pageRef(o.m_pageRef),
      m_position(o.m_position),
      m_positionGiven(o.m_positionGiven),
      m_pageId(omwire::CopyOf(o.m_pageId.get())) {}

CCADDPAGEMESSAGE::~CCADDPAGEMESSAGE() = default;

void CCADDPAGEMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  if (GetPhase() == 3) {
    omwire::PutObject(s, m_page);
  } else {
    // The originator's reference to its page; only it resolves it.
    CObjectManager* om = GetObjectManager();
    const DWORD ref = m_pageRef != 0 || om == nullptr || !IsFromLocal() ? m_pageRef : om->RegisterObjectRef(m_page);
    s.put(ref);
  }
  s.put(m_position).put(m_positionGiven);
  omwire::PutObject(s, m_pageId.get());
  CheckStream(s);
}

void CCADDPAGEMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  if (GetPhase() == 3) {
    m_received = omwire::GetObject<CCPAGE>(s);
    m_page = m_received.get();
  } else {
    s.get(m_pageRef);
  }
  s.get(m_position).get(m_positionGiven);
  m_pageId = omwire::GetObject<CCOBJECTID>(s);
  CheckStream(s);
}

int CCADDPAGEMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0: return OnPhase0();
    default: return NoStep();
  }
}

int CCADDPAGEMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  // The conference steps come with the page messages; until then every
  // addition is counted as outside a conference.
  om->SetArbitratedPageCount(om->PageCount(FALSE));
  SetPhase(kMsgFinished);
  return 1;
}
