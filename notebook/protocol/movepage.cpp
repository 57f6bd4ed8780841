/*
 * Moves a public page to another position on every PC, with the arbitrator deciding the order of
 * moves. Phase 0 at the requesting PC passes the request on, phase 2 at the arbitrator performs or
 * refuses it, phase 3 repeats an accepted move elsewhere, and phase 1 reports a refusal to the
 * requester. Two handles name the page: the id, which each PC can look up, and m_pageRef, a
 * registration that belongs to the requester's object manager and is released there when the move
 * ends.
 */
#include "notebook/protocol/movepage.h"

#include "notebook/base/apperror.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/omservices.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompgmsg_impl.h"
#include "notebook/protocol/omwire_impl.h"
#include "platform/user/message.h"

RW_DEFINE_COLLECTABLE(CCMOVEPAGEMESSAGE)

namespace {

constexpr const char* kModule = "movepage";
// 0x469 code 2: a move the arbitrator refused (the main window shows
// nothing for it).
constexpr WPARAM kOmErrorMoveRefused = 2;

}  // namespace

// pOM must not be null: it is used in the initializers, before Execute could test it. The position
// is narrowed to the 16 bits it has on the wire.
CCMOVEPAGEMESSAGE::CCMOVEPAGEMESSAGE(CObjectManager* pOM, CCPAGE* pPage, int nPos)
    : CCOMMESSAGE(pOM),
      m_pageRef(pOM->RegisterObjectRef(pPage)),
      m_position(static_cast<std::int16_t>(nPos)),
      m_pageId(omwire::CopyOf(pPage != nullptr ? pPage->GetId() : nullptr)) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

// Copies the number of the object reference without registering again, so original and copy share
// one registration.
CCMOVEPAGEMESSAGE::CCMOVEPAGEMESSAGE(const CCMOVEPAGEMESSAGE& o)
    : CCOMMESSAGE(o),
      m_version(o.m_version),
      m_pageRef(o.m_pageRef),
      m_position(o.m_position),
      m_pageId(omwire::CopyOf(o.m_pageId.get())) {}

CCMOVEPAGEMESSAGE::~CCMOVEPAGEMESSAGE() = default;

void CCMOVEPAGEMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  s.put(m_pageRef).put(m_position);
  omwire::PutObject(s, m_pageId.get());
  CheckStream(s);
}

void CCMOVEPAGEMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  s.get(m_pageRef).get(m_position);
  m_pageId = omwire::GetObject<CCOBJECTID>(s);
  CheckStream(s);
}

int CCMOVEPAGEMESSAGE::Execute() {
  if (GetObjectManager() == nullptr) AppFatalError(2, -2, kModule, __LINE__);
  switch (GetPhase()) {
    case 0: return OnPhase0();
    case 1: return OnPhase1();
    case 2: return OnPhase2();
    case 3: return OnPhase3();
    default: return NoStep();
  }
}

int CCMOVEPAGEMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  // The arbitrator's own request is decided at once, with the phase still 0; if it is deferred, a
  // later run starts again from this test.
  if (ompg::IsLocalArbitrator(*om)) return OnPhase2();
  SetPriority(kMsgDefaultPriority);
  SetPhase(2);
  // Nothing moves here before the arbitrator has decided; without a known
  // arbitrator the request waits for one, as an addition does.
  return ompg::SendToArbitrator(*om, *this);
}

int CCMOVEPAGEMESSAGE::OnPhase1() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  auto* page = dynamic_cast<CCPAGE*>(om->ResolveObjectRef(m_pageRef));
  om->ReleaseObjectRef(m_pageRef);
  // The page may have gone while the request was under way, so it is passed on only if it still
  // has an index.
  ompg::PostUserError(*om, kOmErrorMoveRefused, om->PageIndex(page, FALSE) >= 0 ? page : nullptr, nullptr);
  return 1;
}

int CCMOVEPAGEMESSAGE::OnPhase2() {
  CObjectManager* om = GetObjectManager();
  // The arbitrator's role can have moved while the request travelled; it is then forwarded with
  // its phase unchanged.
  if (!ompg::IsLocalArbitrator(*om)) {
    SetPriority(kMsgDefaultPriority);
    return ompg::SendToArbitrator(*om, *this);
  }
  if (IsEditPending()) return om->DeferMessage(this);
  // Looked up before anything moves, so that a refusal is sure to have an address.
  CCPARTICIPANT* sender = om->ParticipantAt(GetSenderIndex());
  if (sender == nullptr) return ompg::Drop(*this, kModule, "a move from an unknown sender");
  if (applyMove()) {
    if (IsFromLocal()) om->ReleaseObjectRef(m_pageRef);
    SetPhase(3);
    return 1;
  }
  SetPhase(1);
  // A local refusal is reported directly. OnPhase1 marks the message finished, so nothing is sent.
  if (IsFromLocal()) return OnPhase1();
  SetDestination(sender->GetId());
  return 1;
}

int CCMOVEPAGEMESSAGE::OnPhase3() {
  SetPhase(kMsgFinished);
  if (IsFromLocal()) GetObjectManager()->ReleaseObjectRef(m_pageRef);
  // The phase is already finished, so a failed move here ends quietly: the message is deleted and
  // no answer goes out.
  return applyMove() ? 1 : 0;
}

BOOL CCMOVEPAGEMESSAGE::applyMove() {
  CObjectManager* om = GetObjectManager();
  CCMEETING* m = om->GetMeeting(FALSE);
  CCPAGE* page = ompg::FindPublicPage(*om, m_pageId.get());
  // The position may come from another PC, so it is checked against this meeting: with 5 pages, 0
  // to 4 pass.
  if (page == nullptr || m_position < 0 || m_position >= m->GetCount()) return FALSE;
  // The current page and the old index are taken before MovePage, which changes the indexes.
  CCPAGE* current = m->GetCurrentPage();
  const int from = m->IndexOf(page);
  if (m->MovePage(from, m_position) == 0) return FALSE;
  // Undo sees the move as a removal followed by an insertion: for a page going from 1 to 3,
  // removed at 1, then inserted at 3.
  om->NotifyUndoPageRemoved(page, from, FALSE);
  om->NotifyUndoPageInserted(page, m_position, FALSE);
  OmPostNotify(kOmCodePageMoved, new OmNotifyRecord{page, nullptr, 0});
  OmNotifyPageListChanged();
  static_cast<void>(om->GoToPage(current, 2, FALSE));
  static_cast<void>(om->SetLocalPageIndex(-1, 2));
  // The index is read again because the move can shift the current page: with page 0 moved to 4, a
  // current page at 2 is now at 1.
  static_cast<void>(om->SetLocalPageIndex(om->CurrentPageIndex(FALSE), 0));
  return TRUE;
}
