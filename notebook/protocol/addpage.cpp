/*
 * Adds a page to the public meeting so that it takes the same place on every PC, in steps that
 * Execute picks by the message's phase. Phase 0 starts at the PC that added the page and ends at
 * once outside a conference; phase 1 lets the arbitrator decide the position. In phase 2 the other
 * PCs put in a placeholder while the originator moves its page to the decided place, and phase 3
 * carries the page itself to replace the placeholder. The page id ties the steps together, so a
 * placeholder with that id must exist before phase 3 runs.
 */
#include "notebook/protocol/addpage.h"

#include <algorithm>

#include "notebook/model/dmeeting.h"
#include "notebook/model/omservices.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompgmsg_impl.h"
#include "notebook/protocol/omwire_impl.h"
#include "platform/user/message.h"

RW_DEFINE_COLLECTABLE(CCADDPAGEMESSAGE)

namespace {

constexpr const char* kModule = "addpage";

}  // namespace

CCADDPAGEMESSAGE::CCADDPAGEMESSAGE() = default;

// Registers a reference to the page, which the early phases send in place of the page. An nPos of
// -1 means that no position was asked for. The page is not owned; its id is copied.
CCADDPAGEMESSAGE::CCADDPAGEMESSAGE(CObjectManager* pOM, CCPAGE* pPage, int nPos)
    : CCOMMESSAGE(pOM),
      m_page(pPage),
      m_pageRef(pOM->RegisterObjectRef(pPage)),
      m_position(static_cast<std::int16_t>(nPos)),
      m_positionGiven(nPos != -1 ? 1 : 0),
      m_pageId(omwire::CopyOf(pPage != nullptr ? pPage->GetId() : nullptr)) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

// The id is copied, but m_received is not: a received page stays owned by the original message,
// and the copy only points to it.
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
  // Only phase 3 sends the page. Before that the reference is enough, because the originator alone
  // resolves it.
  if (GetPhase() == 3) {
    omwire::PutObject(s, m_page);
  } else {
    s.put(m_pageRef);
  }
  s.put(m_position).put(m_positionGiven);
  omwire::PutObject(s, m_pageId.get());
  CheckStream(s);
}

void CCADDPAGEMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  // The base guts come before the branch because the phase decides what follows in the stream. The
  // order must match saveGuts.
  CCOMMESSAGE::restoreGuts(s);
  if (GetPhase() == 3) {
    // m_received owns the page read from the stream, and m_page only points to it.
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
    case 1: return OnPhase1();
    case 2: return OnPhase2();
    case 3: return OnPhase3();
    default: return NoStep();
  }
}

int CCADDPAGEMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  if (om->IsConferenceEstablished() == 0) {
    // Outside a conference no later phase will resolve the reference, so it is released here, and
    // the arbitrated count is set to the real number of public pages.
    om->ReleaseObjectRef(m_pageRef);
    om->SetArbitratedPageCount(om->PageCount(FALSE));
    SetPhase(kMsgFinished);
    return 1;
  }
  // The phase is advanced before sending, so that the arbitrator's Execute goes on with phase 1.
  SetPhase(1);
  static_cast<void>(om->GetConferenceState()->SetPageAddPending(1));
  if (m_page != nullptr) static_cast<void>(m_page->GetState()->SetPageAddPending(1));
  if (ompg::IsLocalArbitrator(*om)) return OnPhase1();
  return ompg::SendToArbitrator(*om, *this);
}

int CCADDPAGEMESSAGE::OnPhase1() {
  CObjectManager* om = GetObjectManager();
  if (!ompg::IsLocalArbitrator(*om)) return ompg::SendToArbitrator(*om, *this);
  // Deferring comes before any change to pages or counts, so the step can run again from its
  // start.
  if (IsEditPending()) return om->DeferMessage(this);
  const int count = om->GetArbitratedPageCount();
  m_position = ompg::ArbitratedPosition(*om, m_positionGiven, m_position);
  const bool local = IsFromLocal() != 0;
  if (!local) {
    // A page from another PC must bring an id that no public page has yet, or phase 3 could not
    // tell which placeholder is meant.
    if (m_pageId == nullptr || ompg::FindPublicPage(*om, m_pageId.get()) != nullptr)
      return ompg::Drop(*this, kModule, "an added page without an id of its own");
    if (om->InsertPlaceholderPages(m_position, 1, m_pageId.get()) == 0)
      return ompg::Drop(*this, kModule, "no room for the added page's placeholder");
  }
  // Counted only once the placeholder is in, so a dropped message leaves the count alone.
  om->SetArbitratedPageCount(count + 1);
  SetPhase(2);
  if (!local) return 1;
  // Sending must come before the local phase 2, which moves this same message on to phase 3. The
  // other way round, the others would get the page without having made a placeholder.
  Send();
  return OnPhase2();
}

int CCADDPAGEMESSAGE::OnPhase2() {
  CObjectManager* om = GetObjectManager();
  // The originator branches off first: its page is already in the meeting under this id, and the
  // duplicate check below would drop the message.
  if (IsFromLocal()) return placeAtOriginator();
  SetPhase(kMsgFinished);
  if (m_pageId == nullptr || ompg::FindPublicPage(*om, m_pageId.get()) != nullptr)
    return ompg::Drop(*this, kModule, "an added page without an id of its own");
  if (om->InsertPlaceholderPages(m_position, 1, m_pageId.get()) == 0)
    return ompg::Drop(*this, kModule, "no room for the added page's placeholder");
  return 1;
}

// Clears the conference's pending mark first, since a dropped message has no later step that would
// do it.
int CCADDPAGEMESSAGE::dropAtOriginator(const char* pszWhat) {
  static_cast<void>(GetObjectManager()->GetConferenceState()->SetPageAddPending(0));
  return ompg::Drop(*this, kModule, pszWhat);
}

// The arbitrator's decision at the PC that added the page: the page takes
// the decided position and goes out itself.
int CCADDPAGEMESSAGE::placeAtOriginator() {
  CObjectManager* om = GetObjectManager();
  auto* page = dynamic_cast<CCPAGE*>(om->ResolveObjectRef(m_pageRef));
  // The reference serves this one lookup and is released whether or not the page is still there.
  om->ReleaseObjectRef(m_pageRef);
  CCMEETING* m = om->GetMeeting(FALSE);
  const int at = om->PageIndex(page, FALSE);
  if (page == nullptr || at < 0) return dropAtOriginator("the added page is gone");
  static_cast<void>(om->GetConferenceState()->SetPageAddPending(0));
  static_cast<void>(page->GetState()->SetPageAddPending(0));
  // The page stands where the arbitrator put it on every PC, or last when
  // that position is past the end here.
  const int to = std::min<int>(m_position, m->GetCount() - 1);
  if (to >= 0 && to != at) {
    CCPAGE* current = m->GetCurrentPage();
    if (m->MovePage(at, to) != 0) {
      // Undo records keep page positions, so a move is reported as a removal followed by an
      // insertion. For a move from 2 to 5, a record at 4 drops to 3 and stays there.
      om->NotifyUndoPageRemoved(page, at, FALSE);
      om->NotifyUndoPageInserted(page, to, FALSE);
      OmNotifyPageListChanged();
    }
    static_cast<void>(m->GoToPage(current));
  }
  for (int i = 0; i < page->GetCount(); ++i) page->GetAt(i)->m_addPending = 0;
  // Phase 3 writes m_page into the stream, so it must point to the page just resolved.
  m_page = page;
  SetPhase(3);
  return 1;
}

int CCADDPAGEMESSAGE::OnPhase3() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  CCMEETING* m = om->GetMeeting(FALSE);
  CCPAGE* page = m_received.get();
  if (m == nullptr) return 1;
  if (page == nullptr || page->GetId() == nullptr || m_pageId == nullptr || !page->GetId()->isEqual(m_pageId.get()))
    return ompg::Drop(*this, kModule, "a received page without its id");
  CCPAGE* remembered = m->GetCurrentPage();
  CCPAGE* ph = m->FindPage(m_pageId.get(), 2);
  // Only a placeholder may be replaced; a real page that has this id is kept.
  if (ph == nullptr || ph->IsPlaceholder() == 0) return ompg::Drop(*this, kModule, "no placeholder for the received page");
  // The position is taken now, because the placeholder is no longer in the meeting after the
  // replacement.
  const int pos = m->IndexOf(ph);
  if (!m->ReplacePage(ph, page, page->GetId(), om->GetIdDictionary(0))) {
    static_cast<void>(m->GoToPage(remembered));
    return ompg::Drop(*this, kModule, "the received page cannot take its placeholder's place");
  }
  // Ownership is given up only after the replacement succeeded. On the failure path above,
  // m_received still frees the page.
  static_cast<void>(m_received.release());
  CCPAGE* show = page;
  // The new page is shown if the user was on its placeholder or on no page. Otherwise AskBusy
  // decides whether the user stays on the earlier page.
  if (remembered != ph && remembered != nullptr) {
    static_cast<void>(m->GoToPage(remembered));
    if (ompg::AskBusy(*om, remembered) != 0) show = remembered;
  }
  static_cast<void>(om->GoToPage(show, 1, FALSE));
  om->NotifyUndoPageInserted(page, pos, FALSE);
  if (om->GetConferenceState()->IsMergePending(1)) {
    // SendMessage returns only after the window has handled the added page; outside a merge the
    // notice is posted instead.
    static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeMergeAdded, pos));
  } else {
    OmNotifyPageListChanged();
    OmPostNotify(kOmNotifyPageReplaced, new OmNotifyRecord{page, nullptr, 0});
  }
  return 1;
}
