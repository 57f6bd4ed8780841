/*
 * Replaces a run of pages in the public page list with pages sent by another participant. The
 * sending side goes from phase 0 straight to phase 2 and sends its pages without arbitration; in
 * phase 3 ApplyPageList checks the whole list, removes the old run and inserts the new pages in
 * its place. The page count inherited from the add-page-list message means here the number of
 * pages to replace, not the number carried. At an arbitrator with a merge pending, a finished
 * replacement goes on to the merge-complete message.
 */
#include "notebook/protocol/reppglst.h"

#include <cstdio>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/omservices.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/ommerge.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompgmsg_impl.h"
#include "notebook/protocol/zmrgcomp.h"
#include "platform/user/message.h"

RW_DEFINE_COLLECTABLE(CCREPLACEPAGELISTMESSAGE)

namespace {

constexpr const char* kModule = "reppglst";

// An entry that is not a page comes back as null, which unfit reports as a refusal.
CCPAGE* pageAt(const RWOrdered& pages, std::size_t i) { return dynamic_cast<CCPAGE*>(pages.at(i)); }

// Why the received pages cannot take the places of the run [nPos, nEnd) of
// the meeting, or NULL: each page a distinct object with an id of its own
// that no page outside the run holds, no annotation object on two pages.
const char* unfit(CCMEETING& m, const RWOrdered& pages, int nPos, int nEnd) {
  // Pages and annotations share this set of addresses, so an object that turns up twice in any
  // role is caught before two owners could free it.
  std::set<const void*> objects;
  // Ids are compared by value, since two distinct page objects can still carry the same id.
  std::set<std::pair<std::uint32_t, std::uint32_t>> ids;
  for (std::size_t i = 0; i < pages.entries(); ++i) {
    CCPAGE* page = pageAt(pages, i);
    if (page == nullptr || page->GetId() == nullptr) return "a received page without an id";
    // An id already in the meeting is fine if its page is about to go: with the run [2, 4) a
    // holder at 3 passes, one at 1 or 4 refuses the list.
    if (CCPAGE* holder = m.FindPage(page->GetId(), 2)) {
      const int at = m.IndexOf(holder);
      if (at < nPos || at >= nEnd) return "a received page with the id of a page that stays";
    }
    if (!objects.insert(page).second || !ids.emplace(page->GetId()->GetTime(), page->GetId()->GetRandom()).second)
      return "a received page listed twice";
    for (int k = 0; k < page->GetCount(); ++k) {
      if (!objects.insert(page->GetAt(k)).second) return "an annotation on two received pages";
    }
  }
  return nullptr;
}

CCPAGE* firstOf(const CCMEETING& m) {
  return m.GetList() != nullptr ? dynamic_cast<CCPAGE*>(m.GetList()->first()) : nullptr;
}

}  // namespace

CCREPLACEPAGELISTMESSAGE::CCREPLACEPAGELISTMESSAGE(CObjectManager* pOM, RWCollection* pPages, int nPos,
                                                   int nReplaced, int nShow, BOOL bKeepDestination)
    : CCADDPAGELISTMESSAGE(pOM, nullptr, nPos, nShow, bKeepDestination, nullptr) {
  if (pPages != nullptr) {
    // Takes over the caller's container as well as its pages. The pages move to an ordered list,
    // and clear() empties the old container without destroying them before it is freed.
    std::unique_ptr<RWCollection> given(pPages);
    auto own = std::make_unique<RWOrdered>();
    given->apply([](RWCollectable* c, void* to) { static_cast<void>(static_cast<RWOrdered*>(to)->insert(c)); },
                 own.get());
    given->clear();
    auto* first = dynamic_cast<CCPAGE*>(own->first());
    SetFirstId(first != nullptr ? first->GetId() : nullptr);
    OwnPages(std::move(own));
  }
  // Set after the pages are handed over, so that the count left in the message is the run to
  // replace.
  SetPageCount(nReplaced);
}

void CCREPLACEPAGELISTMESSAGE::UsePublicPages() {
  // Kept across TakePublicPages, because the number to replace is independent of how many pages
  // are sent: one blank page may give way to five.
  const int replaced = GetPageCount();
  TakePublicPages();
  SetPageCount(replaced);
}

void CCREPLACEPAGELISTMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCADDPAGELISTMESSAGE::saveGuts(s);
  CheckStream(s);
}

void CCREPLACEPAGELISTMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCADDPAGELISTMESSAGE::restoreGuts(s);
  CheckStream(s);
}

int CCREPLACEPAGELISTMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0: return OnPhase0();
    case 3: return ApplyPageList();
    default: return CCADDPAGELISTMESSAGE::Execute();
  }
}

int CCREPLACEPAGELISTMESSAGE::OnPhase0() {
  // Phase 1 is skipped, since it belongs to the arbitrator.
  SetPhase(2);
  BeginPageAdd();
  return OnPhase2();
}

// A replaced run is never arbitrated: the add-page-list steps of the
// arbitrator do not apply to it.
int CCREPLACEPAGELISTMESSAGE::OnPhase1() { return NoStep(); }

int CCREPLACEPAGELISTMESSAGE::OnPhase2() {
  // Only the PC whose pages these are sends them.
  if (GetPages() == nullptr) return NoStep();
  return SendOwnPages();
}

int CCREPLACEPAGELISTMESSAGE::ApplyPageList() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  CCMEETING* m = om->GetMeeting(FALSE);
  std::unique_ptr<RWOrdered> pages = TakeReceived();
  if (m == nullptr || pages == nullptr) return ompg::Drop(*this, kModule, "a replaced list without pages");
  // Every page of the list is the meeting's or goes here, whatever happens.
  struct Release {
    // Destroys whatever is still in the list on every way out. It is declared after the list, so
    // it runs while the list still exists.
    RWOrdered* p;
    ~Release() { p->clearAndDestroy(); }
  } release{pages.get()};
  const int count = m->GetCount();
  const int pos = GetPosition();
  // A position equal to the count is valid and replaces nothing: the pages are appended.
  if (pos < 0 || pos > count) return ompg::Drop(*this, kModule, "a replaced run outside the page list");
  // A run that reaches past the list ends with it.
  const int end = std::min(count, pos + std::max(0, GetPageCount()));
  // The last check before the meeting changes, so a refused list leaves it as it was. With 5
  // pages, position 3 and 4 to replace, the run tested is [3, 5).
  if (const char* why = unfit(*m, *pages, pos, end)) return ompg::Drop(*this, kModule, why);
  if (om->GetConferenceState()->IsMergePending(1)) static_cast<void>(OmSendNotify(kOmCodeMergeReceiving, 0L));
  if (GetMeetingId() != nullptr) m->SetId(new CCOBJECTID(*GetMeetingId()));
  CCPAGE* first = firstOf(*m);
  // Blank page and private twin are both determined now, while the old first page and its id are
  // still in the list.
  const bool blank = first != nullptr && first->GetCount() == 0 && count == 1;
  CCMEETING* priv = om->GetMeeting(TRUE);
  CCPAGE* twin = first != nullptr && priv != nullptr ? priv->FindPage(first->GetId(), 2) : nullptr;
  const bool established = om->IsConferenceEstablished() != 0;
  // Runs from the back, so that a removal does not shift the indexes still to be visited.
  for (int i = end - 1; i >= pos; --i) {
    CCPAGE* page = m->GetPage(i);
    if (page == nullptr || m->RemovePage(page, om->GetIdDictionary(0)) == nullptr) continue;
    om->NotifyUndoPageRemoved(page, i, FALSE);
    // The page goes to the store instead of being deleted, because the undo record and the notice
    // below still refer to it.
    if (OmDiscardObject(page) == nullptr) std::fprintf(stderr, "%s: a replaced page found no place in the store\n", kModule);
    page->m_inUse = 0;
    page->m_removed = 1;
    if (established) static_cast<void>(OmSendNotify(kOmNotifyPage, new OmNotifyRecord{page, nullptr, 0}));
  }
  for (std::size_t k = 0; !pages->isEmpty(); ++k) {
    // From here the page is outside the release guard: either the meeting takes it or it is
    // deleted below.
    auto* page = static_cast<CCPAGE*>(pages->removeFirst());
    // Names the place before the new page: with position 3 the first page goes in after 2 and
    // lands at 3; with position 0 this is -1, the front.
    const int at = pos - 1 + static_cast<int>(k);
    if (m->InsertPageWithId(page, at, page->GetId(), om->GetIdDictionary(0)) == nullptr) {
      // Checked above; a page that still does not fit goes.
      std::fprintf(stderr, "%s: a received page does not fit the list\n", kModule);
      delete page;
      continue;
    }
    om->NotifyUndoPageInserted(page, at + 1, FALSE);
    if (established) OmPostNotify(kOmNotifyPageReplaced, new OmNotifyRecord{page, nullptr, 0});
  }
  // The private page was paired with the blank page by id, so it takes the id of the new first
  // page to stay its partner.
  if (blank && twin != nullptr && firstOf(*m) != nullptr) {
    auto id = std::make_unique<CCOBJECTID>(*firstOf(*m)->GetId());
    if (priv->RekeyPage(twin, id.get())) {
      // After a successful re-key the id belongs to the private meeting; on failure it is still
      // freed here.
      static_cast<void>(id.release());
    } else {
      std::fprintf(stderr, "%s: the private page of the blank page cannot be re-keyed\n", kModule);
    }
  }
  if (established) OmNotifyPageListChanged();
  static_cast<void>(om->GoToPage(om->CurrentPublicPage(), 1, FALSE));
  if (ompg::IsLocalArbitrator(*om) && om->GetMeetingState()->IsMergePending(1)) {
    // The joiner's pages replaced this PC's blank page: the merge completes.
    om->SetArbitratedPageCount(om->PageCount(FALSE));
    CCOMMESSAGE* complete = new CCMERGECOMPLETEMESSAGE(om, GetSource());
    return OmExecuteMessage(&complete);
  }
  return 1;
}
