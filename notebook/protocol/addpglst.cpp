/*
 * Carries a list of public pages from the PC that added them to one agreed place on the other PCs.
 * Execute() runs the step for the phase the message is in, and each step sets the next phase
 * before it returns or sends. Until phase 3 only the originator's reference to the list travels,
 * so the originator has to resolve it before the pages can go out. m_pages is a plain pointer to a
 * list that belongs to the caller, to m_own or to m_received, and which of these it is decides
 * whether the message frees the pages, just the list, or neither.
 */
#include "notebook/protocol/addpglst.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "notebook/model/dmeeting.h"
#include "notebook/model/omservices.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompgmsg_impl.h"
#include "notebook/protocol/omwire_impl.h"
#include "platform/afx/afxscope.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwguts.h"
#include "platform/user/message.h"

RW_DEFINE_COLLECTABLE(CCADDPAGELISTMESSAGE)

namespace {

constexpr const char* kModule = "addpglst";
// 0x468 code 24: "Merge: Sending %d Page(s)".
constexpr WPARAM kOmCodeMergeSending = 24;

// NULL when the entry is not a page. In phase 3 unfit() turns that into a refusal, and the loops
// that run after it use the result unchecked.
CCPAGE* pageAt(const RWOrdered& pages, std::size_t i) { return dynamic_cast<CCPAGE*>(pages.at(i)); }

}  // namespace

// The list is registered with the object manager so that phase 2 can find it again by m_pagesRef
// when the decision is back. Position and count are narrowed to 16 bits. An nPos of -1 makes
// m_positionGiven 0, which ArbitratedPosition() gets along with the position; a NULL list counts
// as 0 pages.
CCADDPAGELISTMESSAGE::CCADDPAGELISTMESSAGE(CObjectManager* pOM, RWOrdered* pPages, int nPos, int nShow,
                                           int nKeepDestination, const CCOBJECTID* pShowId)
    : CCOMMESSAGE(pOM),
      m_pages(pPages),
      m_pagesRef(pOM->RegisterObjectRef(pPages)),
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

// Received pages stay with the original, so the copy has none to free. An own list is rebuilt with
// the same page pointers and m_pages is turned to the new list; otherwise it would point to a list
// that goes away with the original.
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
      m_showId(omwire::CopyOf(o.m_showId.get())) {
  if (o.m_own != nullptr) {
    m_own = std::make_unique<RWOrdered>();
    for (RWCollectable* c : *o.m_own) m_own->insert(c);
    m_pages = m_own.get();
  }
}

// Pages still in the received list were taken by no one and are destroyed with it. The own list
// only refers to pages held elsewhere, so it is just emptied. Code that hands received pages on
// must therefore take them out of m_received first.
CCADDPAGELISTMESSAGE::~CCADDPAGELISTMESSAGE() {
  if (m_received != nullptr) m_received->clearAndDestroy();
  if (m_own != nullptr) m_own->clear();
}

void CCADDPAGELISTMESSAGE::SetFirstId(const CCOBJECTID* pId) { m_firstId = omwire::CopyOf(pId); }

void CCADDPAGELISTMESSAGE::OwnPages(std::unique_ptr<RWOrdered> pPages) {
  if (m_own != nullptr) m_own->clear();
  m_own = std::move(pPages);
  m_pages = m_own.get();
}

// OwnPages() sets m_pages, so the first page is looked up only after it. Without a meeting the
// message gets an empty list and a count of 0.
void CCADDPAGELISTMESSAGE::TakePublicPages() {
  CObjectManager* om = GetObjectManager();
  auto pages = std::make_unique<RWOrdered>();
  CCMEETING* m = om->GetMeeting(FALSE);
  if (m != nullptr && m->GetList() != nullptr) {
    for (RWCollectable* c : *m->GetList()) pages->insert(c);
  }
  m_count = static_cast<std::int16_t>(pages->entries());
  OwnPages(std::move(pages));
  CCPAGE* first = m_count > 0 ? pageAt(*m_pages, 0) : nullptr;
  m_firstId = omwire::CopyOf(first != nullptr ? first->GetId() : nullptr);
  m_meetingId = omwire::CopyOf(m != nullptr ? m->GetId() : nullptr);
}

// The list must be in m_pages by now, because in phase 3 saveGuts() writes the pages themselves.
int CCADDPAGELISTMESSAGE::SendOwnPages() {
  CObjectManager* om = GetObjectManager();
  if (om->GetConferenceState()->IsMergePending(1))
    static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeMergeSending, om->PageCount(FALSE)));
  EndPageAdd();
  SetPhase(3);
  return 1;
}

// m_pages is cleared when it names the received list, so that it does not outlast a list the
// caller may free.
std::unique_ptr<RWOrdered> CCADDPAGELISTMESSAGE::TakeReceived() {
  if (m_pages == m_received.get()) m_pages = nullptr;
  return std::move(m_received);
}

void CCADDPAGELISTMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  omwire::PutObject(s, m_firstId.get());
  omwire::PutObject(s, m_meetingId.get());
  // Outside phase 3 the list goes as a number that only the originator can resolve; the other PCs
  // just pass it on. restoreGuts() chooses by the phase too, so the base part has to be read
  // before this field.
  if (GetPhase() == 3) {
    omwire::PutObject(s, m_pages);
  } else {
    s.put(m_pagesRef);
  }
  s.put(m_position).put(m_count).put(m_positionGiven).put(m_show);
  omwire::PutObject(s, m_showId.get());
  CheckStream(s);
}

// A peer's list may hold anything, even references back to this message:
// one that holds other than pages is freed with only what its own read made.
void CCADDPAGELISTMESSAGE::refuseAListOfOtherThanPages(RWvistream& s) {
  if (m_received == nullptr) return;
  for (std::size_t i = 0; i < m_received->entries(); ++i) {
    if (dynamic_cast<CCPAGE*>(m_received->at(i)) == nullptr) {
      // The list leaves m_received before the throw. Otherwise the destructor would run
      // clearAndDestroy() on it and destroy objects that may include this message.
      rwDestroyReadObjects({m_received.release()}, s.graphIn(), nullptr);
      AfxThrowFileException(CFileException::generic);
    }
  }
}

void CCADDPAGELISTMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  m_firstId = omwire::GetObject<CCOBJECTID>(s);
  m_meetingId = omwire::GetObject<CCOBJECTID>(s);
  if (GetPhase() == 3) {
    m_received = omwire::GetObject<RWOrdered>(s);
    // Checked before m_pages is set, so a refused list leaves no pointer behind.
    refuseAListOfOtherThanPages(s);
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

void CCADDPAGELISTMESSAGE::BeginPageAdd() {
  static_cast<void>(GetObjectManager()->GetConferenceState()->SetPageAddPending(1));
  if (m_pages == nullptr) return;
  for (RWCollectable* c : *m_pages) {
    if (auto* page = dynamic_cast<CCPAGE*>(c)) static_cast<void>(page->GetState()->SetPageAddPending(1));
  }
}

// Each count is tested before it is lowered, so a call with nothing raised leaves it alone. The
// annotations' m_addPending is set to 0 outright, whatever it was.
void CCADDPAGELISTMESSAGE::EndPageAdd() {
  CCOSTATE* st = GetObjectManager()->GetConferenceState();
  if (st->IsPageAddPending(1)) static_cast<void>(st->SetPageAddPending(0));
  if (m_pages == nullptr) return;
  for (RWCollectable* c : *m_pages) {
    auto* page = dynamic_cast<CCPAGE*>(c);
    if (page == nullptr) continue;
    for (int i = 0; i < page->GetCount(); ++i) page->GetAt(i)->m_addPending = 0;
    if (page->GetState()->IsPageAddPending(1)) static_cast<void>(page->GetState()->SetPageAddPending(0));
  }
}

int CCADDPAGELISTMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  // With no conference there is nobody to ask: the reference is given up and the arbitrated count
  // is set to the real page count. The list goes with the notice, so m_pages is cleared.
  if (om->IsConferenceEstablished() == 0) {
    om->ReleaseObjectRef(m_pagesRef);
    om->SetArbitratedPageCount(om->PageCount(FALSE));
    OmPostPageList(m_pages, FALSE);
    m_pages = nullptr;
    SetPhase(kMsgFinished);
    return 1;
  }
  SetPhase(1);
  // Raised before the next step, because on the arbitrator's own PC phases 1 and 2, with the
  // matching EndPageAdd(), can run inside this same call.
  BeginPageAdd();
  if (ompg::IsLocalArbitrator(*om)) return OnPhase1();
  return ompg::SendToArbitrator(*om, *this);
}

int CCADDPAGELISTMESSAGE::OnPhase1() {
  CObjectManager* om = GetObjectManager();
  if (!ompg::IsLocalArbitrator(*om)) return ompg::SendToArbitrator(*om, *this);
  // Deferred before anything is changed, so the step can later run again from its start.
  if (IsEditPending()) return om->DeferMessage(this);
  const int count = om->GetArbitratedPageCount();
  m_position = ompg::ArbitratedPosition(*om, m_positionGiven, m_position);
  const bool local = IsFromLocal() != 0;
  // For another PC's pages the arbitrator reserves the places right away. A first id that already
  // names a public page here would give two pages the same id, so such a list is dropped. The page
  // shown is noted before the insertion and gone back to after it.
  if (!local) {
    if (m_count < 1 || m_firstId == nullptr || ompg::FindPublicPage(*om, m_firstId.get()) != nullptr)
      return ompg::Drop(*this, kModule, "an added list without pages of its own");
    CCPAGE* before = om->CurrentPublicPage();
    if (om->InsertPlaceholderPages(m_position, m_count, m_firstId.get()) == 0)
      return ompg::Drop(*this, kModule, "no room for the added pages' placeholders");
    static_cast<void>(om->GoToPage(before, 2, FALSE));
  }
  // The whole list is counted now, although the pages themselves come only in phase 3: 5 counted
  // and 3 added give 8. A dropped list returns earlier and leaves the count as it was.
  om->SetArbitratedPageCount(count + m_count);
  SetPhase(2);
  if (!local) return 1;
  // Sent while the phase is still 2, so the others receive the decision; OnPhase2() then moves
  // this message on to phase 3.
  Send();
  return OnPhase2();
}

// The reference is given up in the same call, so the caller has to keep the returned pointer.
RWOrdered* CCADDPAGELISTMESSAGE::ResolvePages() {
  CObjectManager* om = GetObjectManager();
  auto* pages = dynamic_cast<RWOrdered*>(om->ResolveObjectRef(m_pagesRef));
  om->ReleaseObjectRef(m_pagesRef);
  return pages;
}

int CCADDPAGELISTMESSAGE::OnPhase2() {
  CObjectManager* om = GetObjectManager();
  CCPAGE* c = om->CurrentPublicPage();
  int r = 1;
  if (IsFromLocal()) {
    r = PlaceAtOriginator();
  } else {
    SetPhase(kMsgFinished);
    if (m_count < 1 || m_firstId == nullptr || ompg::FindPublicPage(*om, m_firstId.get()) != nullptr) {
      r = ompg::Drop(*this, kModule, "an added list without pages of its own");
    } else if (om->InsertPlaceholderPages(m_position, m_count, m_firstId.get()) == 0) {
      r = ompg::Drop(*this, kModule, "no room for the added pages' placeholders");
    }
  }
  // Runs after both branches, also when the list was dropped, and so also after the
  // GoToPage(first) in PlaceAtOriginator().
  static_cast<void>(om->GoToPage(c, 2, FALSE));
  return r;
}

// The arbitrator's decision at the PC that added the pages: they take the
// decided positions and go out themselves.
int CCADDPAGELISTMESSAGE::PlaceAtOriginator() {
  CObjectManager* om = GetObjectManager();
  m_pages = ResolvePages();
  // Without the list its pages cannot be reached, so only the conference's own count is lowered.
  if (m_pages == nullptr) {
    CCOSTATE* st = om->GetConferenceState();
    if (st->IsPageAddPending(1)) static_cast<void>(st->SetPageAddPending(0));
    return ompg::Drop(*this, kModule, "the added pages are gone");
  }
  CCMEETING* m = om->GetMeeting(FALSE);
  if (om->GetConferenceState()->IsMergePending(1))
    static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeMergeSending, om->PageCount(FALSE)));
  const std::size_t n = m_pages->entries();
  const int p = m_position;
  CCPAGE* first = n > 0 ? pageAt(*m_pages, 0) : nullptr;
  const int h = om->PageIndex(first, FALSE);
  if (first != nullptr && h >= 0 && h != p) {
    // The arbitrator's position may not exist here. The pages then stay where they are, but the
    // counts still have to end and the list still goes to the main window.
    if (p < 0 || p >= m->GetCount()) {
      EndPageAdd();
      OmPostPageList(m_pages, FALSE);
      m_pages = nullptr;
      return ompg::Drop(*this, kModule, "the decided position is past the pages there are");
    }
    // Each page by itself, so that the moves of the others do not shift
    // the ones still to move: from the back when they move back.
    for (std::size_t k = 0; k < n; ++k) {
      // Say X and Y stand at 2 and 3 of six pages and p is 4. Y goes first, from 3 to 5, then X
      // from 2 to 4. Had X gone first, Y would have slid to 2. With h greater than p the order
      // runs from the front.
      const std::size_t i = h < p ? n - 1 - k : k;
      CCPAGE* page = pageAt(*m_pages, i);
      const int from = om->PageIndex(page, FALSE);
      const int to = std::min<int>(p + static_cast<int>(i), m->GetCount() - 1);
      if (from < 0 || from == to || m->MovePage(from, to) == 0) continue;
      om->NotifyUndoPageRemoved(page, from, FALSE);
      om->NotifyUndoPageInserted(page, to, FALSE);
    }
    OmNotifyPageListChanged();
  }
  static_cast<void>(om->GoToPage(first, 2, FALSE));
  EndPageAdd();
  // The main window takes the collection (not its pages) with code 34
  // after this message has gone out.
  OmPostPageList(m_pages, FALSE);
  SetPhase(3);
  return 1;
}

int CCADDPAGELISTMESSAGE::OnPhase3() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  CCMEETING* m = om->GetMeeting(FALSE);
  if (m == nullptr) return 1;
  CCPAGE* remembered = m->GetCurrentPage();
  // On 0 the pages that found no place are still in m_received and are destroyed with the message.
  if (ReplacePlaceholders(&remembered) == 0) return 1;
  // The page to show: the one shown before, else the first added, then
  // as the sender chose.
  RWOrdered& pages = *m_received;
  // remembered is NULL when the page shown was itself a placeholder. Then -3 picks the last added
  // page (index 2 of 3), -2 the first, and 0 the page named by m_showId if it is found; other
  // values, such as the default -1, keep the choice made here.
  CCPAGE* show = remembered != nullptr ? remembered : pageAt(pages, 0);
  switch (m_show) {
    case -3: show = pageAt(pages, static_cast<std::size_t>(m_count) - 1); break;
    case -2: show = pageAt(pages, 0); break;
    case 0:
      if (CCPAGE* extra = ompg::FindPublicPage(*om, m_showId.get())) show = extra;
      break;
    default: break;
  }
  // A user who is busy on the page shown before stays on it, whatever the sender chose.
  if (remembered != nullptr && ompg::AskBusy(*om, remembered) != 0) show = remembered;
  static_cast<void>(om->GoToPage(show, 1, FALSE));
  if (om->IsConferenceEstablished() != 0) {
    OmNotifyPageListChanged();
    // The main window takes the collection, not its pages (the meeting
    // holds them now).
    OmPostPageList(m_received.release(), FALSE);
  } else {
    // The meeting holds the pages now; emptying the list keeps the destructor from destroying
    // them.
    m_received->clear();
  }
  return 1;
}

namespace {

// Whether the first n received pages can take the places of the
// placeholders: each page a distinct object with an id of its own that no
// page but its placeholder holds, no annotation object on two pages, and a
// placeholder in the meeting for each.
const char* unfit(CObjectManager& om, const RWOrdered& pages, std::size_t n, const std::vector<CCPAGE*>& holders) {
  CCMEETING* m = om.GetMeeting(FALSE);
  // Pages and annotations share this one set of addresses, so an object that turns up twice is
  // caught in whichever role it appears.
  std::set<const void*> objects;
  std::set<std::pair<std::uint32_t, std::uint32_t>> ids;
  for (std::size_t i = 0; i < n; ++i) {
    CCPAGE* page = pageAt(pages, i);
    if (page == nullptr || page->GetId() == nullptr) return "a received page without an id";
    if (i >= holders.size() || m->IndexOf(holders[i]) < 0 || holders[i]->IsPlaceholder() == 0)
      return "a received page without its placeholder";
    const CCPAGE* holder = ompg::FindPublicPage(om, page->GetId());
    if (holder != nullptr && holder != holders[i]) return "a received page with another page's id";
    if (!objects.insert(page).second || !ids.emplace(page->GetId()->GetTime(), page->GetId()->GetRandom()).second)
      return "a received page listed twice";
    for (int k = 0; k < page->GetCount(); ++k) {
      if (!objects.insert(page->GetAt(k)).second) return "an annotation on two received pages";
    }
  }
  return nullptr;
}

}  // namespace

// Steps 1 to 4 of phase 3: every received page takes its placeholder's
// place. 0 when the message does not fit what this PC holds (nothing is
// replaced then). *ppRemembered becomes NULL when it was a placeholder.
int CCADDPAGELISTMESSAGE::ReplacePlaceholders(CCPAGE** ppRemembered) {
  CObjectManager* om = GetObjectManager();
  CCMEETING* m = om->GetMeeting(FALSE);
  const std::size_t n = m_count > 0 ? static_cast<std::size_t>(m_count) : 0;
  CCPAGE* first = ompg::FindPublicPage(*om, m_firstId.get());
  // The count has to match exactly, because the loops below and the choice of the last page in
  // OnPhase3() index the list by it.
  if (m_received == nullptr || n == 0 || m_received->entries() != n) {
    ompg::Drop(*this, kModule, "the received list does not hold its pages");
    return 0;
  }
  if (first == nullptr) {
    ompg::Drop(*this, kModule, "no placeholder for the first received page");
    return 0;
  }
  // holders[i] is the place for received page i: the first placeholder, then those in its list in
  // order. For three pages that list has to hold two, or unfit() refuses at index 2.
  std::vector<CCPAGE*> holders{first};
  for (RWCollectable* c : *first->GetPlaceholderList()) holders.push_back(static_cast<CCPAGE*>(c));
  if (const char* why = unfit(*om, *m_received, n, holders)) {
    ompg::Drop(*this, kModule, why);
    return 0;
  }
  first->GetPlaceholderList()->clear();  // detached: its pages go one by one below
  CCPAGE* current = m->GetCurrentPage();
  // If the insert-request switch is on and blob transfer is enabled, the switch is off while the
  // pages go in, and the scope guard puts the old value back on every return. The missing blobs
  // are asked for once, after all pages have their places.
  const bool requests = OmInsertRequestSwitch() != 0 && OmGetServices() != nullptr &&
                        OmGetServices()->IsBlobTransferEnabled() != 0;
  const WORD switchWas = OmInsertRequestSwitch();
  if (requests) OmInsertRequestSwitch() = 0;
  CScopeExit restore([switchWas] { OmInsertRequestSwitch() = switchWas; });
  for (std::size_t i = 0; i < n; ++i) {
    CCPAGE* page = pageAt(*m_received, i);
    CCPAGE* ph = holders[i];
    // Read before the replacement, since the placeholder has no position afterwards.
    const int pos = m->IndexOf(ph);
    // What the placeholder has counted is kept: 2 on it and 3 on the page give 5.
    page->SetAnnotationCount(page->GetAnnotationCount() + ph->GetAnnotationCount());
    // Neither pointer may go on naming a placeholder that is about to leave the meeting.
    if (current == ph) current = nullptr;
    if (*ppRemembered == ph) *ppRemembered = nullptr;
    // On failure at index 2 the two pages already placed are taken off the front of the list, so
    // the destructor frees only the others.
    if (!m->ReplacePage(ph, page, page->GetId(), om->GetIdDictionary(0))) {
      // Checked above; the pages placed so far are the meeting's now.
      for (std::size_t j = 0; j < i; ++j) static_cast<void>(m_received->removeFirst());
      static_cast<void>(m->GoToPage(current));
      ompg::Drop(*this, kModule, "a received page cannot take its placeholder's place");
      return 0;
    }
    om->NotifyUndoPageInserted(page, pos, FALSE);
  }
  static_cast<void>(m->GoToPage(current));
  for (std::size_t i = 0; i < n; ++i) static_cast<void>(pageAt(*m_received, i)->RequestMissingBlobs());
  return 1;
}
