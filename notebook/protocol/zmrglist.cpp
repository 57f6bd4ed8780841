/*
 * Fetches the joiner's pages and merges them into the arbitrator's meeting. The phases run 0, 4,
 * 2, 3: the request turns to phase 4 for the joiner, which collects its public pages and sends
 * them, and phase 3 merges them at the arbitrator. A successful merge then starts
 * CCMERGECOMPLETEMESSAGE for the same joiner.
 */
#include "notebook/protocol/zmrglist.h"

#include "notebook/model/omservices.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompgmsg_impl.h"
#include "notebook/protocol/zmrgcomp.h"

RW_DEFINE_COLLECTABLE(CCMERGELISTMESSAGE)

CCMERGELISTMESSAGE::CCMERGELISTMESSAGE(CObjectManager* pOM, DWORD dwDest, BOOL bSameMeeting)
    : CCADDPAGELISTMESSAGE(pOM, nullptr, 0, -2, 0, nullptr), m_same(bSameMeeting ? 1 : 0) {
  SetDestination(dwDest);
  SetPhase(0);
}

void CCMERGELISTMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCADDPAGELISTMESSAGE::saveGuts(s);
  s.put(m_same);
  CheckStream(s);
}

void CCMERGELISTMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCADDPAGELISTMESSAGE::restoreGuts(s);
  s.get(m_same);
  CheckStream(s);
}

int CCMERGELISTMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0: return OnPhase0();
    case 2: return OnPhase2();
    case 3: return OnPhase3();
    case 4: return OnPhase4();
    default: return NoStep();
  }
}

int CCMERGELISTMESSAGE::OnPhase0() {
  SetPhase(4);
  return 1;
}

// At the joiner: its whole page list goes back to the asker.
int CCMERGELISTMESSAGE::OnPhase4() {
  CObjectManager* om = GetObjectManager();
  SetSenderIndex(om->LocalParticipantIndex());
  SetPosition(0);
  TakePublicPages();
  SetPhase(2);
  BeginPageAdd();
  // Called directly because the pages are on this PC; phase 2 refuses to run without them.
  return OnPhase2();
}

int CCMERGELISTMESSAGE::OnPhase2() {
  // Only the PC whose pages these are sends them.
  if (GetPages() == nullptr) return NoStep();
  return SendOwnPages();
}

int CCMERGELISTMESSAGE::OnPhase3() {
  CObjectManager* om = GetObjectManager();
  if (!ompg::IsLocalArbitrator(*om)) return ompg::SendToArbitrator(*om, *this);
  SetPhase(kMsgFinished);
  // The pointer frees the list but not the pages in it, so the early exits below must call
  // clearAndDestroy.
  std::unique_ptr<RWOrdered> pages = TakeReceived();
  CCPARTICIPANT* joiner = om->FindParticipantById(GetSource());
  if (joiner == nullptr || !joiner->IsPresent()) {
    if (pages != nullptr) pages->clearAndDestroy();
    return OmEndMergeWithoutJoiner(*om, "the joiner of the merged list left");
  }
  om->SetConferenceEstablished(1);
  static_cast<void>(joiner->SetMerged());
  if (om->AddToDistribution(GetSource()) != 0) {
    if (pages != nullptr) pages->clearAndDestroy();
    static_cast<void>(OmEndMergeWithoutJoiner(*om, "the link refused the joiner's entry"));
    return 0;
  }
  // Ownership of the list passes on here. A same-meeting flag of 1 gives mode 1, a flag of 0 gives
  // mode 2. A result of 0 stops before the completing message is made.
  if (om->MergePageList(om->GetMeeting(FALSE), pages.release(), m_same != 0 ? 1 : 2, FALSE) == 0) return 0;
  OmNotifyPageListChanged();
  CCOMMESSAGE* complete = new CCMERGECOMPLETEMESSAGE(om, GetSource());
  return OmExecuteMessage(&complete);
}
