/*
 * Carries a copy of the public meeting's id to the other PCs and puts it on both meetings there.
 * Phase 0 decides whether the message travels at all, and phase 1 applies the id. The message owns
 * its id throughout, so copies are made on the way in and on the way out.
 */
#include "notebook/protocol/znewid.h"

#include <cstdio>

#include "notebook/model/dmeeting.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omwire_impl.h"

CCNEWMEETINGIDMESSAGE::CCNEWMEETINGIDMESSAGE(CObjectManager* pOM) : CCOMMESSAGE(pOM) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  // Without a public meeting the id stays nil, and phase 1 drops such a message.
  if (const CCMEETING* m = pOM->GetMeeting(FALSE)) m_id = omwire::CopyOf(m->GetId());
  SetPhase(0);
}

CCNEWMEETINGIDMESSAGE::CCNEWMEETINGIDMESSAGE(const CCNEWMEETINGIDMESSAGE& other)
    : CCOMMESSAGE(other), m_version(other.m_version), m_id(omwire::CopyOf(other.m_id.get())) {}

RW_DEFINE_COLLECTABLE(CCNEWMEETINGIDMESSAGE)

void CCNEWMEETINGIDMESSAGE::children(RWChildren& out) const { out.push_back({"id", m_id.get(), RWEdge::Owns}); }

void CCNEWMEETINGIDMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  omwire::PutObject(s, m_id.get());
  CheckStream(s);
}

void CCNEWMEETINGIDMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  CheckStream(s);
  m_id = omwire::GetObject<CCOBJECTID>(s);
  CheckStream(s);
}

int CCNEWMEETINGIDMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return OnPhase0();
    case 1:
      return OnPhase1();
    default:
      return 1;
  }
}

int CCNEWMEETINGIDMESSAGE::OnPhase0() {
  // Outside a conference nobody else holds the meeting.
  SetPhase(GetObjectManager()->IsConferenceEstablished() != 0 ? 1 : kMsgFinished);
  return 1;
}

int CCNEWMEETINGIDMESSAGE::OnPhase1() {
  SetPhase(kMsgFinished);
  CObjectManager* om = GetObjectManager();
  CCMEETING* pub = om->GetMeeting(FALSE);
  CCMEETING* priv = om->GetMeeting(TRUE);
  if (m_id == nullptr || pub == nullptr || priv == nullptr) {
    std::fprintf(stderr, "znewid: a meeting id message without an id or a meeting here: dropped\n");
    return 1;
  }
  // Each meeting gets an object of its own, since the message keeps and later frees m_id.
  pub->SetId(new CCOBJECTID(*m_id));
  priv->SetId(new CCOBJECTID(*m_id));
  // A private meeting with a count of 0 takes the id but is not marked as modified.
  if (priv->GetCount() > 0) priv->MarkModified();
  return 1;
}
