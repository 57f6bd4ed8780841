/*
 * Replaces the public meeting with a blank one, first at the arbitrator and then at the other PCs
 * under the same two ids. Phase 0 brings the request to the arbitrator and hands a phase 1 copy to
 * a percentages message that waits first. Phase 1 asks the user, makes the meeting and, in a
 * conference, turns the message to phase 2 with the ids in it. The open counter raised in phase 0
 * must come down once, in phase 1 or in OnCancel.
 */
#include "notebook/protocol/znewmtg.h"

#include <cstdio>

#include "notebook/model/dmeeting.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omwire_impl.h"
#include "notebook/protocol/zpercent.h"
#include "notebook/protocol/zsync.h"
#include "platform/user/message.h"

namespace {

constexpr UINT kIdsAskSave = 801;
constexpr UINT kIdsOtherClosed = 799;
constexpr UINT kIdsCaptionNew = 920;
constexpr LPARAM kStyleYesNoCancel = 3;
constexpr LPARAM kStyleYesNo = 4;

}  // namespace

CCNEWMEETINGMESSAGE::CCNEWMEETINGMESSAGE(CObjectManager* pOM) : CCOMMESSAGE(pOM) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

CCNEWMEETINGMESSAGE::CCNEWMEETINGMESSAGE(const CCNEWMEETINGMESSAGE& other)
    : CCOMMESSAGE(other),
      m_version(other.m_version),
      m_meetingId(omwire::CopyOf(other.m_meetingId.get())),
      m_pageId(omwire::CopyOf(other.m_pageId.get())) {}

RW_DEFINE_COLLECTABLE(CCNEWMEETINGMESSAGE)

void CCNEWMEETINGMESSAGE::children(RWChildren& out) const {
  out.push_back({"meetingId", m_meetingId.get(), RWEdge::Owns});
  out.push_back({"pageId", m_pageId.get(), RWEdge::Owns});
}

void CCNEWMEETINGMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  omwire::PutObject(s, m_meetingId.get());
  omwire::PutObject(s, m_pageId.get());
  CheckStream(s);
}

void CCNEWMEETINGMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  CheckStream(s);
  m_meetingId = omwire::GetObject<CCOBJECTID>(s);
  m_pageId = omwire::GetObject<CCOBJECTID>(s);
  CheckStream(s);
}

int CCNEWMEETINGMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return OnPhase0();
    case 1:
      return OnPhase1();
    case 2:
      return OnPhase2();
    default:
      return 1;
  }
}

// A copy cancelled during the wait never reaches the end of phase 1, so the counter raised in
// phase 0 is lowered here.
void CCNEWMEETINGMESSAGE::OnCancel() {
  if (GetPhase() == 1) GetObjectManager()->GetMeetingState()->SetOpenPending(2);
}

int CCNEWMEETINGMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  if (!om->GetLocalParticipant()->IsArbitrator()) {
    CCPARTICIPANT* arbitrator = om->GetArbitrator();
    if (arbitrator == nullptr) return om->AppendToArbitratorWaitList(this);
    // The phase stays 0, so the arbitrator runs this same step and takes the path below.
    SetDestination(arbitrator->GetId());
    return 1;
  }
  // Deferred before the counter is raised and with the phase still 0, so the step can run again
  // from the start without counting twice.
  if (om->GetMeetingState()->IsBusy()) return om->DeferMessage(this);
  om->GetMeetingState()->SetOpenPending(1);
  SetPhase(1);
  // The copy must be taken while the phase is 1; this message itself ends here.
  auto* copy = new CCNEWMEETINGMESSAGE(*this);
  SetPhase(kMsgFinished);
  CCOMMESSAGE* wait = new CCREQUESTPERCENTAGESMESSAGE(om, copy, kIdsCaptionNew);
  return OmExecuteMessage(&wait);
}

BOOL CCNEWMEETINGMESSAGE::MakeMeeting(CCOBJECTID* pMeetingId, CCOBJECTID* pPageId) {
  CObjectManager* om = GetObjectManager();
  // Held here until the page has been added under the id, so that a failed reset or add frees it.
  // After success it is released to the page's side.
  std::unique_ptr<CCOBJECTID> pageId(pPageId);
  if (!om->ResetPublicMeeting(pMeetingId)) return FALSE;
  CCMEETING* pub = om->GetMeeting(FALSE);
  auto* page = new CCPAGE();
  if (pub->AddPageWithId(page, pageId.get(), nullptr) == nullptr) {
    delete page;
    return FALSE;
  }
  static_cast<void>(pageId.release());
  // Read before it is cleared, because the title notice goes out only if the old meeting was
  // modified.
  const WORD wasModified = pub->IsModified();
  pub->ClearModified();
  if (wasModified != 0) SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeTitle, 0);
  om->SetArbitratedPageCount(om->GetArbitratedPageCount() + 1);
  return TRUE;
}

int CCNEWMEETINGMESSAGE::OnPhase1() {
  SetPhase(kMsgFinished);
  CObjectManager* om = GetObjectManager();
  if (!IsFromLocal() && !om->GetLocalParticipant()->IsArbitrator()) {
    std::fprintf(stderr, "znewmtg: a new-meeting step for the arbitrator at another PC: dropped\n");
    return 1;
  }
  // The low word carries the text id and the high word the style: 801 and 3 give 0x00030321.
  const LRESULT answer =
      SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeAskSave, MAKELONG(kIdsAskSave, kStyleYesNoCancel));
  if (answer == kOmAnswerCancel) {
    CCOMMESSAGE* sync = new CCSYNCRONIZEMESSAGE(om);
    static_cast<void>(OmExecuteMessage(&sync));
  } else {
    auto* meetingId = new CCOBJECTID(static_cast<const RWHashDictionary*>(nullptr));
    auto* pageId = new CCOBJECTID(static_cast<const RWHashDictionary*>(nullptr));
    // MakeMeeting takes over both pointers, so the values for the other PCs are copied beforehand.
    const CCOBJECTID meetingCopy(*meetingId), pageCopy(*pageId);
    if (MakeMeeting(meetingId, pageId)) {
      PostMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeNewMeeting, 0);
      // Outside a conference the phase stays finished and the ids are not stored.
      if (om->IsConferenceEstablished() != 0) {
        m_meetingId = std::make_unique<CCOBJECTID>(meetingCopy);
        m_pageId = std::make_unique<CCOBJECTID>(pageCopy);
        // The other PCs take it as the arbitrator's.
        SetSenderIndex(om->LocalParticipantIndex());
        SetPhase(2);
      }
    }
  }
  // Reached after a cancel, a failure and a success alike, which balances the raise in phase 0
  // before pending messages run.
  om->GetMeetingState()->SetOpenPending(2);
  om->RunPendingMessages();
  return 1;
}

int CCNEWMEETINGMESSAGE::OnPhase2() {
  SetPhase(kMsgFinished);
  CObjectManager* om = GetObjectManager();
  CCPARTICIPANT* arbitrator = om->GetArbitrator();
  // Only the current arbitrator, named by the sender index that phase 1 set, may replace the
  // meeting here.
  if (m_meetingId == nullptr || m_pageId == nullptr || IsFromLocal() || arbitrator == nullptr ||
      GetSenderIndex() != om->ParticipantIndex(arbitrator)) {
    std::fprintf(stderr, "znewmtg: a new meeting that is not the arbitrator's, or without ids: dropped\n");
    return 1;
  }
  // The answer is not read: the arbitrator's meeting replaces this one either way, but only after
  // the call has returned.
  SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeAskSave, MAKELONG(kIdsOtherClosed, kStyleYesNo));
  om->EndRemoteWait();
  const BOOL made = MakeMeeting(new CCOBJECTID(*m_meetingId), new CCOBJECTID(*m_pageId));
  PostMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeNewMeeting, 0);
  PostMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeTitle, 0);
  return made ? 1 : 0;
}
