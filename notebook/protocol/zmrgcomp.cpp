/*
 * Closes a merge in three steps between two PCs. In phase 0 the arbitrator sends the message on as
 * phase 1 and then does its own closing work, in phase 1 the joiner does its part and answers, and
 * in phase 2 the arbitrator takes that answer. The phase for the receiver has to be set before
 * Send; afterwards the local message is marked finished. Phases 0 and 2 touch the same joiner
 * entry and pending state, so phase 2 tests both before it changes them.
 */
#include "notebook/protocol/zmrgcomp.h"

#include <cstdio>

#include "notebook/base/cfeature.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/ostate.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/ommerge.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompartic.h"
#include "platform/user/message.h"

namespace {

constexpr const char* kModule = "zmrgcomp";

// The conference is merged at this PC: what was kept for the merge goes.
void settle(CObjectManager& om) {
  om.SetConferenceEstablished(1);
  om.ClearUndoList();
  static_cast<void>(OmPurgeObjectStore());
}

}  // namespace

// The 1 means the message counts as handled. Callers whose distribution entry was refused discard
// it and return 0 instead.
int OmEndMergeWithoutJoiner(CObjectManager& om, const char* pszWhy) {
  std::fprintf(stderr, "%s: %s; the merge ends here\n", kModule, pszWhy);
  om.AbandonMerge();
  return 1;
}

RW_DEFINE_COLLECTABLE(CCMERGECOMPLETEMESSAGE)

CCMERGECOMPLETEMESSAGE::CCMERGECOMPLETEMESSAGE(CObjectManager* pOM, DWORD dwDest) : CCOMMESSAGE(pOM) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetDestination(dwDest);
  SetPhase(0);
}

void CCMERGECOMPLETEMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  CheckStream(s);
}

void CCMERGECOMPLETEMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  CheckStream(s);
}

int CCMERGECOMPLETEMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0: return OnPhase0();
    case 1: return OnPhase1();
    case 2: return OnPhase2();
    default: return NoStep();
  }
}

void CCMERGECOMPLETEMESSAGE::ShowReturnPage(bool bForgetPosition) {
  CObjectManager* om = GetObjectManager();
  // Without a remembered page nothing is shown or posted. The id is cleared at the end, so a
  // second call stops here.
  if (om->GetReturnPageId() == nullptr) return;
  CCPAGE* page = om->GoToPageById(om->GetReturnPageId(), 1, FALSE);
  if (page == nullptr) page = om->GoToFirstPage(0, 1, FALSE);
  if (page != nullptr) static_cast<void>(om->GoToPage(page, 1, FALSE));
  if (bForgetPosition) {
    om->GetLocalParticipant()->SetCurrentPage(-1);
    static_cast<void>(om->SetLocalPageIndex(om->CurrentPageIndex(FALSE), 0));
  }
  PostMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodePageChanged, 0);
  om->SetReturnPageId(nullptr);
}

int CCMERGECOMPLETEMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  // The joiner gets its step before it is looked up here, so phase 1 goes out even if the
  // participant turns out to be gone.
  SetPhase(1);
  Send();
  SetPhase(kMsgFinished);
  CCPARTICIPANT* joiner = om->FindParticipantById(GetDestination());
  if (joiner == nullptr || !joiner->IsPresent()) return OmEndMergeWithoutJoiner(*om, "the joiner left");
  static_cast<void>(joiner->SetMerged());
  // Anything but 0 is a refusal, which ends the merge before the store is purged or a page is
  // shown.
  if (om->AddToDistribution(joiner->GetId()) != 0) {
    static_cast<void>(OmEndMergeWithoutJoiner(*om, "the link refused the joiner's entry"));
    return 0;
  }
  settle(*om);
  CBlobTransferManager::SetPaused(FALSE);
  ShowReturnPage(true);
  PostMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeMergeEnded, 0);
  for (CCOSTATE* st : {om->GetConferenceState(), om->GetMeetingState()}) {
    if (st->IsMergePending(1)) static_cast<void>(st->SetMergePending(0));
  }
  om->NotifyOperationDone();
  return 1;
}

int CCMERGECOMPLETEMESSAGE::OnPhase1() {
  CObjectManager* om = GetObjectManager();
  SetPhase(2);
  settle(*om);
  static_cast<void>(om->GetLocalParticipant()->SetMerged());
  // Phase 2 finds the joiner by this index, so it must be the joiner's own before the answer is
  // sent back to the source.
  SetSenderIndex(om->LocalParticipantIndex());
  SetDestination(GetSource());
  Send();
  SetPhase(kMsgFinished);
  ShowReturnPage(false);
  // Done here and not through ShowReturnPage(true), so that the position is set again even when
  // there was no page to return to.
  om->GetLocalParticipant()->SetCurrentPage(-1);
  static_cast<void>(om->SetLocalPageIndex(om->CurrentPageIndex(FALSE), 0));
  CBlobTransferManager::SetPaused(FALSE);
  PostMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeMergeEnded, 0);
  CCOSTATE* conf = om->GetConferenceState();
  if (conf->IsMergePending(1)) static_cast<void>(conf->SetMergePending(0));
  om->NotifyOperationDone();
  return 1;
}

int CCMERGECOMPLETEMESSAGE::OnPhase2() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  CCPARTICIPANT* p = om->ParticipantAt(GetSenderIndex());
  // The answer needs a present sender other than this PC. If there is none, the merge is given up
  // only while it is still pending; otherwise the answer is ignored.
  if (p == nullptr || p == om->GetLocalParticipant() || !p->IsPresent()) {
    if (om->GetConferenceState()->IsMergePending(1)) return OmEndMergeWithoutJoiner(*om, "the joiner left");
    return 1;
  }
  // Phase 0 has normally marked the joiner already, and the test keeps it from being entered in
  // the distribution a second time.
  if (!p->IsMerged()) {
    static_cast<void>(p->SetMerged());
    if (om->AddToDistribution(p->GetId()) != 0) {
      static_cast<void>(OmEndMergeWithoutJoiner(*om, "the link refused the joiner's entry"));
      return 0;
    }
  }
  if (p->GetFeatures() != nullptr) om->GetConferenceFeatures()->Intersect(p->GetFeatures());
  CCOSTATE* conf = om->GetConferenceState();
  // Once phase 0 has brought the pending state down, this is skipped and the end of the merge is
  // not announced twice.
  if (conf->IsMergePending(1)) {
    PostMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeMergeEnded, 0);
    static_cast<void>(conf->SetMergePending(0));
    om->NotifyOperationDone();
  }
  return 1;
}
