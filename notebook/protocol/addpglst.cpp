#include "notebook/protocol/addpglst.h"

#include "notebook/model/dmeeting.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omwire_impl.h"
#include "platform/kit/rwcoll.h"

RW_DEFINE_COLLECTABLE(CCADDPAGELISTMESSAGE)

CCADDPAGELISTMESSAGE::CCADDPAGELISTMESSAGE(CObjectManager* pOM, RWOrdered* pPages, int nPos, int nShow,
                                           int nKeepDestination, const CCOBJECTID* pShowId)
    : CCOMMESSAGE(pOM),
      m_pages(pPages),
      m_position(static_cast<std::int16_t>(nPos)),
      m_count(static_cast<std::int16_t>(pPages != nullptr ? pPages->entries() : 0)),
      m_positionGiven(nPos != -1 ? 1 : 0),
      m_show(static_cast<std::int16_t>(nShow)),
      m_showId(omwire::CopyOf(pShowId)) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  auto* first = pPages != nullptr ? dynamic_cast<CCPAGE*>(pPages->first()) : nullptr;
  m_firstId = omwire::CopyOf(first != nullptr ? first->GetId() : nullptr);
  CCMEETING* meeting = pOM->GetMeeting(FALSE);
  m_meetingId = omwire::CopyOf(meeting != nullptr ? meeting->GetId() : nullptr);
  SetKeepDestination(nKeepDestination);
  SetPhase(0);
}

CCADDPAGELISTMESSAGE::CCADDPAGELISTMESSAGE(const CCADDPAGELISTMESSAGE& o)
    : CCOMMESSAGE(o),
      m_version(o.m_version),
      m_firstId(omwire::CopyOf(o.m_firstId.get())),
      m_meetingId(omwire::CopyOf(o.m_meetingId.get())),
      m_pages(o.m_pages),
      m_pagesRef(o.m_pagesRef),
      m_position(o.m_position),
      m_count(o.m_count),
      m_positionGiven(o.m_positionGiven),
      m_show(o.m_show),
      m_showId(omwire::CopyOf(o.m_showId.get())) {}

CCADDPAGELISTMESSAGE::~CCADDPAGELISTMESSAGE() {
  if (m_received != nullptr) m_received->clearAndDestroy();
}

void CCADDPAGELISTMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  omwire::PutObject(s, m_firstId.get());
  omwire::PutObject(s, m_meetingId.get());
  if (GetPhase() == 3) {
    omwire::PutObject(s, m_pages);
  } else {
    CObjectManager* om = GetObjectManager();
    const DWORD ref =
        m_pagesRef != 0 || om == nullptr || !IsFromLocal() ? m_pagesRef : om->RegisterObjectRef(m_pages);
    s.put(ref);
  }
  s.put(m_position).put(m_count).put(m_positionGiven).put(m_show);
  omwire::PutObject(s, m_showId.get());
  CheckStream(s);
}

void CCADDPAGELISTMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  m_firstId = omwire::GetObject<CCOBJECTID>(s);
  m_meetingId = omwire::GetObject<CCOBJECTID>(s);
  if (GetPhase() == 3) {
    m_received = omwire::GetObject<RWOrdered>(s);
    m_pages = m_received.get();
  } else {
    s.get(m_pagesRef);
  }
  s.get(m_position).get(m_count).get(m_positionGiven).get(m_show);
  m_showId = omwire::GetObject<CCOBJECTID>(s);
  CheckStream(s);
}

int CCADDPAGELISTMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0: return OnPhase0();
    case 1: return OnPhase1();
    case 2: return OnPhase2();
    case 3: return OnPhase3();
    default: return NoStep();
  }
}

int CCADDPAGELISTMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  // The conference steps come with the page messages; until then every
  // addition is counted as outside a conference.
  om->SetArbitratedPageCount(om->PageCount(FALSE));
  OmPostPageList(m_pages, FALSE);
  m_pages = nullptr;
  SetPhase(kMsgFinished);
  return 1;
}
