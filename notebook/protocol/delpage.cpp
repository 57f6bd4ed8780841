/*
 * Deletes a public page on the PCs of a conference once the arbitrator admits it and the deleting
 * PC owns the annotations on it. Phases 0 and 1 ask and admit, 2 and 4 gather the ownership, 5
 * deletes at the deleting PC, and 6 or 7 repeats that elsewhere; phase 3 ends a refusal. The steps
 * look the page up by its id anew, since it may have gone between two messages. Delete marks on
 * the page, meeting and conference states are raised on the way and lowered by the deletion or the
 * refusal.
 */
#include "notebook/protocol/delpage.h"

#include <memory>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/model/annot.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/omservices.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/model/undo.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/ompgmsg_impl.h"
#include "notebook/protocol/omwire_impl.h"
#include "notebook/protocol/ownermsg.h"
#include "platform/user/message.h"

RW_DEFINE_COLLECTABLE(CCDELETEPAGEMESSAGE)

namespace {

constexpr const char* kModule = "delpage";

void postPage(WPARAM wCode, CCPAGE* pPage) { OmPostNotify(wCode, new OmNotifyRecord{pPage, nullptr, 0}); }

}  // namespace

CCDELETEPAGEMESSAGE::CCDELETEPAGEMESSAGE(CObjectManager* pOM, CCPAGE* pPage)
    : CCOMMESSAGE(pOM), m_pageId(omwire::CopyOf(pPage != nullptr ? pPage->GetId() : nullptr)) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

// Phase 2 puts such copies into its ownership requests. The copy has ids of its own and so does
// not depend on the original. m_remembered is left out because Execute() sets it anew.
CCDELETEPAGEMESSAGE::CCDELETEPAGEMESSAGE(const CCDELETEPAGEMESSAGE& o)
    : CCOMMESSAGE(o),
      m_version(o.m_version),
      m_pageId(omwire::CopyOf(o.m_pageId.get())),
      m_replacementId(omwire::CopyOf(o.m_replacementId.get())) {
  ClearQueued();
}

CCDELETEPAGEMESSAGE::~CCDELETEPAGEMESSAGE() = default;

void CCDELETEPAGEMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  omwire::PutObject(s, m_pageId.get());
  omwire::PutObject(s, m_replacementId.get());
  CheckStream(s);
}

void CCDELETEPAGEMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  m_pageId = omwire::GetObject<CCOBJECTID>(s);
  m_replacementId = omwire::GetObject<CCOBJECTID>(s);
  CheckStream(s);
}

int CCDELETEPAGEMESSAGE::Execute() {
  // Noted before the step, because removing a page can change the current one;
  // showRememberedAgain() goes back to it.
  m_remembered = GetObjectManager()->CurrentPublicPage();
  switch (GetPhase()) {
    case 0: return OnPhase0();
    case 1: return OnPhase1();
    case 2: return OnPhase2();
    case 3: return OnPhase3();
    case 4: return OnPhase4();
    case 5: return OnPhase5();
    case 6: return OnPhase6();
    case 7: return OnPhase7();
    default: return NoStep();
  }
}

CCPAGE* CCDELETEPAGEMESSAGE::findPage() const { return ompg::FindPublicPage(*GetObjectManager(), m_pageId.get()); }

int CCDELETEPAGEMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  CCPAGE* page = findPage();
  if (ompg::IsLocalArbitrator(*om)) {
    if (page == nullptr) return NoStep();
    // Deferred before a mark is raised, so the step can run again from its start.
    if (IsEditPending() || page->GetState()->IsBusy()) return om->DeferMessage(this);
    SetPhase(2);
    static_cast<void>(om->GetMeetingState()->SetDeletePending(1));
    static_cast<void>(om->GetConferenceState()->SetDeletePending(1));
    ompg::DisableMain(*om);
    return OnPhase2();
  }
  SetPhase(1);
  // A PC that is not the arbitrator raises only the conference mark here. The page's mark follows
  // in phase 2 if the deletion is admitted; the meeting's mark is raised by the arbitrator.
  static_cast<void>(om->GetConferenceState()->SetDeletePending(1));
  ompg::DisableMain(*om);
  return ompg::SendToArbitrator(*om, *this);
}

int CCDELETEPAGEMESSAGE::OnPhase1() {
  CObjectManager* om = GetObjectManager();
  if (!ompg::IsLocalArbitrator(*om)) return ompg::SendToArbitrator(*om, *this);
  if (IsEditPending()) return om->DeferMessage(this);
  if (!ReplyToSender()) return ompg::Drop(*this, kModule, "a deletion from an unknown sender");
  CCPAGE* page = findPage();
  // When admitted, the arbitrator's marks stay up until phase 6 or 7, or a relayed phase 3, lowers
  // them. When refused, nothing is raised here, and phase 3 has the sender lower its own.
  if (page != nullptr && !page->GetState()->IsBusy()) {
    static_cast<void>(om->GetMeetingState()->SetDeletePending(1));
    static_cast<void>(page->GetState()->SetDeletePending(1));
    SetPhase(2);
  } else {
    SetPhase(3);
  }
  return 1;
}

int CCDELETEPAGEMESSAGE::OnPhase2() {
  CObjectManager* om = GetObjectManager();
  CCPAGE* page = findPage();
  // Gone meanwhile at the deleting PC: what the admission raised is
  // answered as for a refusal.
  if (page == nullptr) return refuseAdmitted();
  SetPhase(5);
  static_cast<void>(page->GetState()->SetDeletePending(1));
  const WORD local = static_cast<WORD>(om->LocalParticipantIndex());
  CCPARTICIPANT* arbitratorRecord = om->GetArbitrator();
  // Listed first, so the loop does not depend on the page's own list while ownership messages run
  // inside it.
  std::vector<CCANNOTATION*> anns;
  for (int i = 0; i < page->GetCount(); ++i) anns.push_back(page->GetAt(i));
  for (CCANNOTATION* a : anns) {
    // An owner who left, or an index a peer gave that names nobody: the
    // annotation passes to the arbitrator.
    CCPARTICIPANT* owner = om->ParticipantAt(static_cast<std::int16_t>(a->GetOwner()));
    if (a->GetOwner() != local && (owner == nullptr || !owner->IsPresent()) && arbitratorRecord != nullptr)
      a->SetOwner(static_cast<WORD>(om->ParticipantIndex(arbitratorRecord)));
    // The owner is read again: an annotation just passed to the arbitrator counts as local if this
    // PC is the arbitrator.
    if (a->GetOwner() == local) {
      static_cast<void>(a->SetStateFlags(kAnnDeletePending));
      continue;
    }
    // Set before the copy is made, so that the copy goes on in OnPhase4() when the ownership is
    // granted. It also tells the test after the loop that requests are under way.
    SetPhase(4);
    CCOMMESSAGE* own =
        new CCOWNERSHIPMESSAGE(om, m_pageId.get(), a->GetObjectId(), kOwnershipDeletePage, new CCDELETEPAGEMESSAGE(*this));
    if (OmExecuteMessage(&own) != 1) AppFatalError(2, -2, kModule, __LINE__);
  }
  // The copies inside the ownership requests go on with the deletion.
  if (GetPhase() == 4) return NoStep();
  return OnPhase5();
}

int CCDELETEPAGEMESSAGE::OnPhase3() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  CCPAGE* page = findPage();
  if (!IsFromLocal()) {
    // At the arbitrator, relayed by the deleting PC: the admission ends.
    if (!ompg::IsLocalArbitrator(*om)) return 1;
    if (page != nullptr) ompg::LowerDelete(page->GetState());
    ompg::LowerDelete(om->GetMeetingState());
    return 1;
  }
  if (page != nullptr) ompg::LowerDelete(page->GetState());
  ompg::EnableMain(*om);
  ompg::LowerDelete(om->GetConferenceState());
  if (ompg::IsLocalArbitrator(*om)) ompg::LowerDelete(om->GetMeetingState());
  return 1;
}

// OnPhase3() lowers the marks here and leaves the message finished. Phase 3 therefore has to be
// set again before the message goes to the arbitrator, which lowers its own marks on receiving it.
int CCDELETEPAGEMESSAGE::refuseAdmitted() {
  CObjectManager* om = GetObjectManager();
  SetPhase(3);
  static_cast<void>(OnPhase3());
  if (ompg::IsLocalArbitrator(*om)) return 1;
  SetPhase(3);
  return ompg::SendToArbitrator(*om, *this);
}

// Runs for each granted request, and only a run that finds no other owner left goes on. With two
// annotations of other users, the first grant ends in the loop and the second reaches OnPhase5().
// If the page is gone or its mark has been lowered, nothing happens.
int CCDELETEPAGEMESSAGE::OnPhase4() {
  CObjectManager* om = GetObjectManager();
  SetPhase(5);
  CCPAGE* page = findPage();
  if (page == nullptr || !page->GetState()->IsDeletePending(1)) return NoStep();
  const WORD local = static_cast<WORD>(om->LocalParticipantIndex());
  for (int i = 0; i < page->GetCount(); ++i) {
    // A later grant goes on.
    if (page->GetAt(i)->GetOwner() != local) return NoStep();
  }
  return OnPhase5();
}

int CCDELETEPAGEMESSAGE::OnPhase5() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  CCMEETING* m = om->GetMeeting(FALSE);
  CCPAGE* page = findPage();
  if (page == nullptr) return refuseAdmitted();
  // The flags are cleared before the busy check, so a refusal leaves no annotation marked for
  // deletion.
  for (int i = 0; i < page->GetCount(); ++i) static_cast<void>(page->GetAt(i)->EndEdit(kAnnDeletePending));
  if (ompg::AskBusy(*om, page) != 0) return refuseAdmitted();
  ompg::EnableMain(*om);
  // Taken before the removal, since the undo records need the old position.
  const int pos = m->IndexOf(page);
  if (m->RemovePage(page, om->GetIdDictionary(0)) == nullptr) return 0;
  SetPhase(7);
  ompg::LowerDelete(page->GetState());
  ompg::LowerDelete(om->GetConferenceState());
  static_cast<void>(OmDiscardObject(page));
  static_cast<void>(OmSendNotify(kOmNotifyPage, new OmNotifyRecord{page, nullptr, 0}));
  OmNotifyPageListChanged();
  om->NotifyUndoPageRemoved(page, pos, FALSE);
  std::unique_ptr<CCOBJECTID> blankId;
  // The last page is replaced by a blank one. Its id is needed three times: the meeting takes one,
  // m_replacementId travels in phase 6, and the undo action gets the third.
  if (m->GetCount() == 0) {
    SetPhase(6);
    auto* id = new CCOBJECTID(m->GetPageDictionary());
    m_replacementId = std::make_unique<CCOBJECTID>(*id);
    blankId = std::make_unique<CCOBJECTID>(*id);
    auto blank = std::make_unique<CCPAGE>();
    if (m->AddPageWithId(blank.get(), id, nullptr) == nullptr) {
      delete id;
      AppFatalError(2, -2, kModule, __LINE__);
    }
    postPage(kOmNotifyPageReplaced, blank.release());
  }
  om->AddUndoAction(new CCUNDODELETEPAGE(om, page, pos, blankId.get(), FALSE));
  showRememberedAgain(page);
  if (ompg::IsLocalArbitrator(*om)) {
    // A blank in the last page's place keeps the count, one page before and one after. In phase 7
    // it falls by one, say from 4 to 3.
    if (GetPhase() == 7) om->SetArbitratedPageCount(om->GetArbitratedPageCount() - 1);
    ompg::LowerDelete(om->GetMeetingState());
  }
  return 1;
}

// pDeleted is only compared, not read. The index is taken anew because a removal shifts the pages
// behind it: with index 3 shown, deleting index 1 makes it 2.
void CCDELETEPAGEMESSAGE::showRememberedAgain(const CCPAGE* pDeleted) {
  CObjectManager* om = GetObjectManager();
  if (m_remembered != pDeleted) static_cast<void>(om->GoToPage(m_remembered, 2, FALSE));
  static_cast<void>(om->SetLocalPageIndex(-1, 2));
  static_cast<void>(om->SetLocalPageIndex(om->CurrentPageIndex(FALSE), 0));
}

int CCDELETEPAGEMESSAGE::OnPhase6() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  CCMEETING* m = om->GetMeeting(FALSE);
  CCPAGE* page = findPage();
  int r = 1;
  if (page != nullptr) {
    // With false, removeHere() leaves the count alone, since the blank page makes up for the
    // deleted one. It leaves the meeting mark to the end of this method too, which lowers it even
    // when the page was already gone.
    r = removeHere(false);
    if (r != 0) {
      // The blank page takes the id the deleting PC chose, so both PCs
      // agree on it; a message without one (or with a taken one) gets a
      // fresh id here rather than no page.
      const bool usable = m_replacementId != nullptr && ompg::FindPublicPage(*om, m_replacementId.get()) == nullptr;
      if (!usable) std::fprintf(stderr, "%s: the blank page's id is missing or taken; a fresh one is used\n", kModule);
      auto* id = usable ? new CCOBJECTID(*m_replacementId) : new CCOBJECTID(m->GetPageDictionary());
      auto blank = std::make_unique<CCPAGE>();
      if (m->AddPageWithId(blank.get(), id, nullptr) == nullptr) {
        delete id;
        AppFatalError(2, -2, kModule, __LINE__);
      }
      postPage(kOmNotifyPageReplaced, blank.release());
      showRememberedAgain(page);
    }
  }
  if (ompg::IsLocalArbitrator(*om)) ompg::LowerDelete(om->GetMeetingState());
  return r;
}

int CCDELETEPAGEMESSAGE::OnPhase7() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  // Nothing is removed, so the count stays, but the arbitrator still has to end its mark.
  if (findPage() == nullptr) {
    if (ompg::IsLocalArbitrator(*om)) ompg::LowerDelete(om->GetMeetingState());
    return 1;
  }
  return removeHere(true);
}

// Both callers have made sure that the page exists. bProper means that no blank page follows, so
// the count and the meeting mark are settled here.
int CCDELETEPAGEMESSAGE::removeHere(bool bProper) {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  CCMEETING* m = om->GetMeeting(FALSE);
  CCPAGE* page = findPage();
  if (page == m_remembered && ompg::AskBusy(*om, page) != 0)
    static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeRefreshPanes, 0));
  const int pos = m->IndexOf(page);
  if (m->RemovePage(page, om->GetIdDictionary(0)) == nullptr) return 0;
  // Nothing holds the page here: the store frees it.
  ompg::LowerDelete(page->GetState());
  // The pointer is still used after this, for the two fields, the notices and the comparison in
  // showRememberedAgain().
  static_cast<void>(OmDiscardObject(page));
  page->m_inUse = 0;
  page->m_removed = 1;
  om->NotifyUndoPageRemoved(page, pos, FALSE);
  static_cast<void>(OmSendNotify(kOmNotifyPage, new OmNotifyRecord{page, nullptr, 0}));
  OmNotifyPageListChanged();
  if (!bProper) return 1;
  showRememberedAgain(page);
  if (ompg::IsLocalArbitrator(*om)) {
    om->SetArbitratedPageCount(om->GetArbitratedPageCount() - 1);
    ompg::LowerDelete(om->GetMeetingState());
  }
  return 1;
}
