// The page queries of the object manager and the local page position.
#include "notebook/model/classids.h"
#include "notebook/model/objectid.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/link/cnf.h"
#include "notebook/model/omservices.h"
#include "notebook/model/undo.h"
#include "notebook/protocol/addpage.h"
#include "notebook/protocol/addpglst.h"
#include "notebook/protocol/chgpage.h"
#include "notebook/protocol/delpage.h"
#include "notebook/protocol/movepage.h"
#include "notebook/protocol/zcpcpage.h"
#include "notebook/protocol/zaddanno.h"
#include "notebook/protocol/zrepanno.h"
#include "platform/kit/rwkitobj.h"
#include "platform/user/sysmet.h"
#include "platform/user/message.h"

// Leaves out entries whose isA() is exactly kCCANNOTATION; a null page counts as 0.
int OmCountAnnotations(CCPAGE* pPage) {
  if (pPage == nullptr) return 0;
  int n = 0;
  for (int i = 0; i < pPage->GetCount(); ++i) {
    if (pPage->GetAt(i)->isA() != kCCANNOTATION) ++n;
  }
  return n;
}

CCPAGE* CObjectManager::CurrentPublicPage() const { return m_public != nullptr ? m_public->GetCurrentPage() : nullptr; }

CCPAGE* CObjectManager::CurrentPrivatePage() const {
  return m_private != nullptr ? m_private->GetCurrentPage() : nullptr;
}

CCPAGE* CObjectManager::CurrentPage(BOOL bPrivate) const {
  return bPrivate ? CurrentPrivatePage() : CurrentPublicPage();
}

// Hands out the page's own id pointer, or null without a meeting or current page. A caller that
// needs the id across page changes copies it, as InsertPlaceholderPages does.
CCOBJECTID* CObjectManager::CurrentPageId(BOOL bPrivate) const {
  CCPAGE* page = CurrentPage(bPrivate);
  return page != nullptr ? page->GetId() : nullptr;
}

int CObjectManager::CurrentPageIndex(BOOL bPrivate) const { return PageIndex(CurrentPage(bPrivate), bPrivate); }

// Gives -1 when the meeting or the page is missing, so CurrentPageIndex can pass on a null current
// page unchecked.
int CObjectManager::PageIndex(CCPAGE* pPage, BOOL bPrivate) const {
  CCMEETING* m = GetMeeting(bPrivate);
  if (m == nullptr || pPage == nullptr) return -1;
  return m->IndexOf(pPage);
}

int CObjectManager::PageCount(BOOL bPrivate) const {
  CCMEETING* m = GetMeeting(bPrivate);
  return m != nullptr ? m->GetCount() : 0;
}

int CObjectManager::CountCurrentPageAnnotations(BOOL bPrivate) const {
  return OmCountAnnotations(CurrentPage(bPrivate));
}

// Forms the union of both rectangles and compares it with the outer one: equal means the inner
// adds nothing. Inner (10,10,20,20) in outer (0,0,50,50) gives back the outer, so 1; with an inner
// right edge of 60 the union ends at 60, so 0. Equal rectangles count as enclosed.
int OmRectEncloses(const CCANNOTATION* pInner, const CCANNOTATION* pOuter) {
  if (pInner == nullptr || pOuter == nullptr) return 0;
  const RECT& in = *pInner->GetBounds();
  const RECT& out = *pOuter->GetBounds();
  // Bounds of four zeros are never enclosed, although an outer rectangle around the origin would
  // pass the union test.
  if (in.left == 0 && in.top == 0 && in.right == 0 && in.bottom == 0) return 0;
  const RECT u{std::min(in.left, out.left), std::min(in.top, out.top), std::max(in.right, out.right),
               std::max(in.bottom, out.bottom)};
  return u.left == out.left && u.top == out.top && u.right == out.right && u.bottom == out.bottom ? 1 : 0;
}

// Stores the local participant's page position and, in an established conference, tells the
// others. Mode 2 stores without a message. The result is 0 for success or nothing to send, and -1
// when the message fails.
int CObjectManager::SetLocalPageIndex(int nPos, int nMode) {
  // Mode 0 goes on even for an unchanged position, so the message is sent again.
  if (nPos == m_local->GetCurrentPage() && nMode != 0) return 0;
  m_local->SetCurrentPage(static_cast<std::int16_t>(nPos));
  if (m_conferenceEstablished == 0 || nMode == 2) return 0;
  CCOMMESSAGE* msg = new CCPARTICIPANTCHANGEPAGEMESSAGE(this, nPos);
  return OmExecuteMessage(&msg) != 0 ? 0 : -1;
}

// ---------------------------------------------------------------- page operations

namespace {

void postPageNotice(WPARAM wCode, CCPAGE* pPage, BOOL bPrivate) {
  OmPostNotify(wCode, new OmNotifyRecord{pPage, nullptr, bPrivate ? 1 : 0});
}

[[noreturn]] void pageFault(long nLine) { AppFatalError(2, -2, "ompage", nLine); }

// The position after which a page goes so that it takes nPos (-1: the end).
int insertAfter(CCMEETING& m, int nPos) { return nPos == -1 ? m.GetCount() - 1 : nPos - 1; }

// A fresh id that no page of the meeting holds.
CCOBJECTID* freshPageId(CCMEETING& m) { return new CCOBJECTID(m.GetPageDictionary()); }

}  // namespace

void CObjectManager::MarkModified(BOOL bPrivate) {
  CCMEETING* m = GetMeeting(bPrivate);
  if (m != nullptr) m->MarkModified();
}

// Outside an established conference nothing is sent and the answer is 1, so callers that treat 0
// as a failure carry on.
int CObjectManager::AnnounceCurrentPage() {
  if (m_conferenceEstablished == 0) return 1;
  CCOMMESSAGE* msg = new CCCHANGEPAGEMESSAGE(this, CurrentPublicPage());
  return OmExecuteMessage(&msg);
}

// Mode 0 on the public meeting also announces the page; callers that only want to read the current
// page pass another mode, as InsertPageList does with 2.
CCPAGE* CObjectManager::GetCurrentPage(int, int nMode, BOOL bPrivate) {
  CCPAGE* page = CurrentPage(bPrivate);
  if (!bPrivate && nMode == 0) static_cast<void>(AnnounceCurrentPage());
  return page;
}

namespace {

// What the four navigations do once the meeting's current page changed.
CCPAGE* afterNavigation(CObjectManager& om, CCPAGE* pPage, int nMode, BOOL bPrivate, long nLine) {
  if (pPage == nullptr) return nullptr;
  // A failed announcement is fatal here, reported with the line of the calling navigation. The one
  // that GoToPage makes in mode 0 has its result ignored.
  if (!bPrivate && nMode == 0 && om.AnnounceCurrentPage() == 0) pageFault(nLine);
  static_cast<void>(om.GoToPage(pPage, nMode, bPrivate));
  return pPage;
}

}  // namespace

CCPAGE* CObjectManager::GoToPageById(const CCOBJECTID* pId, int nMode, BOOL bPrivate) {
  CCMEETING* m = GetMeeting(bPrivate);
  if (m == nullptr) return nullptr;
  return afterNavigation(*this, m->FindPage(pId, 1), nMode, bPrivate, __LINE__);
}

CCPAGE* CObjectManager::GoToPageByIndex(int nPos, int nMode, BOOL bPrivate) {
  CCMEETING* m = GetMeeting(bPrivate);
  if (m == nullptr || nPos < 0 || nPos >= m->GetCount()) return nullptr;
  CCPAGE* page = m->GetPage(nPos);
  // The meeting must stand on the page before afterNavigation runs, because AnnounceCurrentPage
  // sends whatever page the meeting holds as current.
  if (page == nullptr || !m->GoToPage(page)) return nullptr;
  return afterNavigation(*this, page, nMode, bPrivate, __LINE__);
}

CCPAGE* CObjectManager::GoToFirstPage(int, int nMode, BOOL bPrivate) {
  CCMEETING* m = GetMeeting(bPrivate);
  if (m == nullptr) return nullptr;
  return afterNavigation(*this, m->GetFirstPage(), nMode, bPrivate, __LINE__);
}

CCPAGE* CObjectManager::GoToNextPage(int, int nMode, BOOL bPrivate) {
  CCMEETING* m = GetMeeting(bPrivate);
  if (m == nullptr) return nullptr;
  const int at = m->IndexOf(m->GetCurrentPage());
  // On the last page the answer is null and the meeting stays where it is: with 5 pages and
  // position 4, 4 + 1 reaches the count. A current page that is not in the list ends here too.
  if (at < 0 || at + 1 >= m->GetCount()) return nullptr;
  return afterNavigation(*this, m->GetNextPage(), nMode, bPrivate, __LINE__);
}

// Makes the page current and returns 1, or 0 if the meeting does not take it. For a private page
// that is all; a public one also updates the local position and, depending on nMode, messages and
// data requests. Mode 0 announces, mode 2 stays local and asks for no data.
int CObjectManager::GoToPage(CCPAGE* pPage, int nMode, BOOL bPrivate) {
  CCMEETING* m = GetMeeting(bPrivate);
  if (m == nullptr || pPage == nullptr || !m->GoToPage(pPage)) return 0;
  if (bPrivate) return 1;
  static_cast<void>(SetLocalPageIndex(m->IndexOf(pPage), nMode));
  if (nMode == 0) static_cast<void>(AnnounceCurrentPage());
  // The shown page and the two after it ask for their missing data.
  if (nMode != 2 && CBlobTransferManager::IsEnabled()) static_cast<void>(m->RequestMissingBlobs(pPage, 2));
  return 1;
}

// pId counts only for a private page; a public page added this way gets a fresh id.
int CObjectManager::AddPage(CCPAGE* pPage, BOOL bPrivate, CCOBJECTID* pId, int nPos) {
  return InsertPage(pPage, nullptr, bPrivate, bPrivate ? pId : nullptr, nPos);
}

// Puts the page into the meeting first, then shows it and, if it is public, sends it to the
// others. Given ids are copied, so the caller keeps its own. On 0 from a refused insertion the
// page has not been taken over.
int CObjectManager::InsertPage(CCPAGE* pPage, CCOBJECTID* pPublicId, BOOL bPrivate, CCOBJECTID* pPrivateId,
                               int nPos) {
  CCMEETING* m = GetMeeting(bPrivate);
  if (m == nullptr || pPage == nullptr) return 0;
  pPage->SetOwner(static_cast<WORD>(m_localIndex));
  const CCOBJECTID* given = bPrivate ? pPrivateId : pPublicId;
  // The undo list still holds an action for this id, so it is emptied before a page comes in under
  // that id.
  if (bPrivate && given != nullptr && FindUndoAction(given) != nullptr) ClearUndoList();
  CCOBJECTID* id = given != nullptr ? new CCOBJECTID(*given) : freshPageId(*m);
  // insertAfter turns the wanted position into the one before it: nPos 2 becomes 1 and nPos 0
  // becomes -1, the front. With 5 pages, nPos -1 becomes 4, so the page goes last.
  if (m->InsertPageWithId(pPage, insertAfter(*m, nPos), id, GetIdDictionary(bPrivate ? 1 : 0)) == nullptr) {
    // A taken id or a position off the list: nothing changed.
    delete id;
    return 0;
  }
  int result = 1;
  if (bPrivate) {
    static_cast<void>(GoToPage(pPage, 1, TRUE));
  } else {
    // The section covers the local page change, the message and the pending messages. There is no
    // return before the matching leave, and a new one would have to leave the section first.
    static_cast<void>(CnfEnterCriticalSection(2));
    static_cast<void>(GoToPage(pPage, 1, FALSE));
    // The message carries the caller's nPos, so -1 travels as -1 and not as the position reached
    // here.
    CCOMMESSAGE* msg = new CCADDPAGEMESSAGE(this, pPage, nPos);
    result = OmExecuteMessage(&msg);
    RunPendingMessages();
    static_cast<void>(CnfLeaveCriticalSection(2));
  }
  // The page is in the meeting by now, so the notice goes out even when the message returned 0.
  postPageNotice(kOmNotifyPageReplaced, pPage, bPrivate);
  return result;
}

namespace {

// Step 2 of a page-list insertion for one page: its annotations take the
// local owner and fresh ids of the page's own dictionary.
void prepareListPage(CObjectManager& om, CCPAGE& page, BOOL bPrivate) {
  page.SetOwner(static_cast<WORD>(om.LocalParticipantIndex()));
  if (!bPrivate) page.SetAnnotationCount(page.GetCount());
  RWHashDictionary* blobs = om.GetIdDictionary(bPrivate ? 1 : 0);
  // The annotations are copied out first, because taking them out and putting them back changes
  // the list that the index walks.
  std::vector<CCANNOTATION*> anns;
  for (int i = 0; i < page.GetCount(); ++i) anns.push_back(page.GetAt(i));
  for (CCANNOTATION* a : anns) {
    a->SetOwner(static_cast<WORD>(om.LocalParticipantIndex()));
    if (!bPrivate) a->m_addPending = 1;
    // The id is drawn while the annotation is still on the page, so its old id still counts as
    // taken.
    CCOBJECTID fresh(page.GetDictionary());
    // The page re-registers the annotation under its new id.
    page.RemoveAnnotation(a, nullptr);
    a->SetObjectId(new CCOBJECTID(fresh));
    page.AddAnnotation(a, nullptr);
  }
  // The remove and add calls above got no blob dictionary; the page's blobs are registered here in
  // one go.
  page.RegisterBlobs(blobs);
}

// Maps the caller's choice to a page: 0 the given one, -3 the last and -2 the first of the list,
// -1 the page that was current before. Other values give null, which GoToPage turns down, so the
// meeting's current page stays.
CCPAGE* chosenPage(int nChoice, CCPAGE* pShow, const RWOrdered& pages, CCPAGE* pBefore) {
  switch (nChoice) {
    case 0: return pShow;
    case -3: return static_cast<CCPAGE*>(pages.last());
    case -2: return static_cast<CCPAGE*>(pages.first());
    case -1: return pBefore;
    default: return nullptr;
  }
}

}  // namespace

int CObjectManager::InsertPageList(RWOrdered* pPages, BOOL bPrivate, int nPos, int nChoice, CCPAGE* pShow) {
  CCMEETING* m = GetMeeting(bPrivate);
  if (m == nullptr || pPages == nullptr) return 0;
  // Mode 2 reads the current page without announcing it. It must be read before the insertions,
  // since choice -1 goes back to it.
  CCPAGE* before = GetCurrentPage(0, 2, bPrivate);
  int at = nPos;
  for (RWCollectable* c : *pPages) {
    auto* page = dynamic_cast<CCPAGE*>(c);
    if (page == nullptr) continue;
    prepareListPage(*this, *page, bPrivate);
    // A private page keeps its own id as long as no page of the meeting holds it; a public page
    // takes a fresh one in each case.
    CCOBJECTID* id = bPrivate ? (page->GetId() != nullptr && !m->GetPageDictionary()->contains(page->GetId())
                                     ? new CCOBJECTID(*page->GetId())
                                     : freshPageId(*m))
                              : freshPageId(*m);
    // No dictionary is passed, because prepareListPage has already registered the page's blobs.
    if (m->InsertPageWithId(page, insertAfter(*m, at), id, nullptr) == nullptr) {
      delete id;
      continue;
    }
    // Keeps the list order: with nPos 3, two pages land at 3 and 4. A refused page does not
    // advance the position, and -1 stays -1, so each page goes to the end in turn.
    if (at != -1) ++at;
  }
  if (bPrivate) {
    OmPostPageList(pPages, TRUE);
    static_cast<void>(GoToPage(chosenPage(nChoice, pShow, *pPages, before), 2, TRUE));
    return 1;
  }
  static_cast<void>(CnfEnterCriticalSection(2));
  // The page to show is picked before the list goes into the message, so the later GoToPage needs
  // nothing from pPages.
  CCPAGE* show = chosenPage(nChoice, pShow, *pPages, before);
  // Sends the original nPos; the local copy has moved on with each inserted page.
  CCOMMESSAGE* msg = new CCADDPAGELISTMESSAGE(this, pPages, nPos, nChoice, 1, pShow != nullptr ? pShow->GetId() : nullptr);
  const int result = OmExecuteMessage(&msg);
  static_cast<void>(GoToPage(show, 2, FALSE));
  RunPendingMessages();
  static_cast<void>(CnfLeaveCriticalSection(2));
  static_cast<void>(OnMemoryRelease(kOmReleasePriority, 0, 0));
  return result;
}

// Hands the list and a new record to the notify window, which owns both once the post succeeds. If
// there is no window or the post fails, both are freed here, so the caller must not count on the
// list afterwards.
void OmPostPageList(RWOrdered* pPages, BOOL bPrivate) {
  if (pPages == nullptr) return;  // a peer's list message that carried no list
  CObjectManager* om = OmGetObjectManager();
  auto* record = new OmPageListRecord{pPages, 0, bPrivate ? 1 : 0};
  // Without a window the post would go to the task's queue, where nobody
  // frees the record.
  HWND hwnd = om != nullptr ? om->GetNotifyWindow() : nullptr;
  if (hwnd == nullptr || !PostMessage(hwnd, OM_NOTIFY, kOmCodePagesAdded, reinterpret_cast<LPARAM>(record))) {
    // clear() drops the pointers without deleting the pages, which the meeting holds.
    pPages->clear();
    delete pPages;
    delete record;
  }
}

// Returns 1 also when the page is busy and stays; 0 stands for a missing page or meeting, or a
// removal or message that failed. In an established conference a public page is only handed to the
// message, and nothing after that runs here.
int CObjectManager::DeletePage(CCPAGE* pPage, BOOL bPrivate) {
  CCMEETING* m = GetMeeting(bPrivate);
  if (pPage == nullptr || m == nullptr) return 0;
  OmBusyQueryRecord query{pPage, 0};
  // The query lives on the stack and wAnswer is read right afterwards, so it has to be sent and
  // cannot be posted.
  static_cast<void>(SendMessage(m_notify, OM_NOTIFY, kOmCodePageBusy, reinterpret_cast<LPARAM>(&query)));
  CCANNOTATION* inUse = pPage->FindAnnotationInUse();
  if (inUse != nullptr || query.wAnswer != 0) {
    // The receiver of the post owns the record; if it cannot be posted, it is deleted here.
    auto* record = new OmNotifyRecord{pPage, inUse, bPrivate ? 1 : 0};
    if (m_notify == nullptr || !PostMessage(m_notify, OM_USERERROR, kOmErrorPageBusy, reinterpret_cast<LPARAM>(record)))
      delete record;
    return 1;
  }
  // Set ahead of the branch, so both the message and the local removal find it on the page.
  pPage->m_undoRecorded = m_undoRecording;
  if (!bPrivate && m_conferenceEstablished != 0) {
    CCOMMESSAGE* msg = new CCDELETEPAGEMESSAGE(this, pPage);
    return OmExecuteMessage(&msg);
  }
  // Position and current page are read before the removal: the undo action needs the old position,
  // and the user's page is restored from the other.
  const int pos = m->IndexOf(pPage);
  CCPAGE* current = m->GetCurrentPage();
  if (m->RemovePage(pPage, GetIdDictionary(bPrivate ? 1 : 0)) == nullptr) return 0;
  // The page is discarded and not deleted, because the undo action and the notice below still use
  // it.
  if (OmDiscardObject(pPage) == nullptr) pageFault(__LINE__);
  std::unique_ptr<CCOBJECTID> blankId;
  if (!bPrivate) {
    // The public meeting is never left without a page. The blank one takes the place of the last,
    // so m_arbitratedPages keeps its value; otherwise it drops by one, say from 4 to 3.
    if (m->GetCount() == 0) {
      auto* blank = new CCPAGE();
      CCOBJECTID* id = freshPageId(*m);
      // The meeting takes id itself, so the undo action gets its data from a copy.
      blankId = std::make_unique<CCOBJECTID>(*id);
      if (m->InsertPageWithId(blank, -1, id, GetIdDictionary(0)) == nullptr) pageFault(__LINE__);
      postPageNotice(kOmNotifyPageReplaced, blank, FALSE);
    } else {
      --m_arbitratedPages;
    }
  }
  // Existing undo actions learn of the removal before the new one joins them, so the new one is
  // not adjusted for its own deletion.
  NotifyUndoPageRemoved(pPage, pos, bPrivate);
  AddUndoAction(new CCUNDODELETEPAGE(this, pPage, pos, blankId.get(), bPrivate));
  static_cast<void>(OmSendNotify(kOmNotifyPage, new OmNotifyRecord{pPage, nullptr, bPrivate ? 1 : 0}));
  OmNotifyPageListChanged();
  // If the deleted page was the current one, the meeting's own choice of a new page stands.
  if (current != pPage) static_cast<void>(GoToPage(current, 2, bPrivate));
  if (!bPrivate) {
    // Mode 2 stores -1 without a message; then the index is read anew, since the removal may have
    // shifted it. With page 4 current and page 1 deleted, it becomes 3.
    static_cast<void>(SetLocalPageIndex(-1, 2));
    static_cast<void>(SetLocalPageIndex(CurrentPageIndex(FALSE), 0));
  }
  return 1;
}

int CObjectManager::MovePage(CCPAGE* pPage, int nPos, BOOL bPrivate) {
  CCMEETING* m = GetMeeting(bPrivate);
  if (pPage == nullptr || m == nullptr) return 0;
  if (!bPrivate && m_conferenceEstablished != 0) {
    CCOMMESSAGE* msg = new CCMOVEPAGEMESSAGE(this, pPage, nPos);
    return OmExecuteMessage(&msg);
  }
  // The target must be an existing position: -1 does not mean the end here. The conference path
  // above leaves this test to the message.
  if (nPos < 0 || nPos >= m->GetCount()) return 0;
  const int from = m->IndexOf(pPage);
  if (from < 0) return 0;
  CCPAGE* current = m->GetCurrentPage();
  if (m->MovePage(from, nPos) == 0) return 0;
  // A move reaches the undo actions as a removal at the old position followed by an insertion at
  // the new one, so they adjust their stored positions in that order.
  NotifyUndoPageRemoved(pPage, from, bPrivate);
  NotifyUndoPageInserted(pPage, nPos, bPrivate);
  postPageNotice(kOmCodePageMoved, pPage, bPrivate);
  OmNotifyPageListChanged();
  static_cast<void>(GoToPage(current, 2, bPrivate));
  if (!bPrivate) {
    static_cast<void>(SetLocalPageIndex(-1, 2));
    static_cast<void>(SetLocalPageIndex(CurrentPageIndex(FALSE), 0));
  }
  return 1;
}

// Inserts up to nCount empty placeholder pages and returns 1 if at least one went in. The first
// takes pId when no page holds it yet, the others fresh ids. The user's current page is kept
// throughout.
int CObjectManager::InsertPlaceholderPages(int nPos, int nCount, const CCOBJECTID* pId) {
  if (nCount < 1 || m_public == nullptr) return 0;
  CCPAGE* current = CurrentPublicPage();
  const int currentPos = CurrentPageIndex(FALSE);
  // The id is copied before the insertions, so the page can be found again by id afterwards.
  std::unique_ptr<CCOBJECTID> currentId(current != nullptr ? new CCOBJECTID(*current->GetId()) : nullptr);
  CCPAGE* first = nullptr;
  int at = nPos;
  for (int i = 0; i < nCount; ++i) {
    auto page = std::make_unique<CCPAGE>();
    page->SetPlaceholder(1);
    const int after = insertAfter(*m_public, at);
    CCPAGE* done = nullptr;
    if (i == 0 && pId != nullptr && !m_public->GetPageDictionary()->contains(pId)) {
      auto* id = new CCOBJECTID(*pId);
      done = m_public->InsertPageWithId(page.get(), after, id, GetIdDictionary(0));
      if (done == nullptr) delete id;
    } else {
      CCOBJECTID* id = freshPageId(*m_public);
      done = m_public->InsertPageWithId(page.get(), after, id, GetIdDictionary(0));
      if (done == nullptr) delete id;
    }
    // The first refusal ends the loop, and pages already inserted stay. The refused page is still
    // held by the unique_ptr and goes with it.
    if (done == nullptr) break;
    CCPAGE* p = page.release();
    p->GetState()->SetPageAddPending(1);
    // The first placeholder lists the others but not itself: with nCount 3 its list has two
    // entries.
    if (first == nullptr) first = p;
    else first->GetPlaceholderList()->append(p);
    if (at != -1) ++at;
  }
  if (currentId != nullptr) static_cast<void>(m_public->FindPage(currentId.get(), 1));
  // Only a shifted position is stored and sent: with page 2 current and three placeholders put in
  // at 0, it becomes 5.
  if (CurrentPageIndex(FALSE) != currentPos) static_cast<void>(SetLocalPageIndex(CurrentPageIndex(FALSE), 0));
  return first != nullptr ? 1 : 0;
}

// Merges by page id: a page the target already has is merged annotation by annotation, another one
// is appended. Takes over pIncoming on each path and returns 1 throughout, even for missing
// arguments.
int CObjectManager::MergePageList(CCMEETING* pTarget, RWOrdered* pIncoming, int nCompare, BOOL bPrivate) {
  std::unique_ptr<RWOrdered> incoming(pIncoming);
  if (pTarget == nullptr || incoming == nullptr) return 1;
  const int last = static_cast<int>(incoming->entries()) - 1;
  for (int i = 0; i <= last; ++i) {
    auto* page = dynamic_cast<CCPAGE*>(incoming->at(static_cast<std::size_t>(i)));
    // Carries the zero-based position in the low word and the last position in the high word:
    // three entries report 0, 1 and 2, each with 2.
    static_cast<void>(SendMessage(m_notify, OM_NOTIFY, kOmCodeMergePageProgress, MAKELONG(i, last)));
    if (page == nullptr) continue;
    CCPAGE* found = pTarget->FindPage(page->GetId(), 1);
    if (found != nullptr) {
      static_cast<void>(MergePage(found, page, nCompare, bPrivate));
      // MergePage has moved the annotations out, so only the emptied page is discarded. It is
      // flagged as removed and not deleted.
      if (OmDiscardObject(page) == nullptr) pageFault(__LINE__);
      page->m_inUse = 0;
      page->m_removed = 1;
      continue;
    }
    CCOBJECTID* id = page->GetId() != nullptr ? new CCOBJECTID(*page->GetId()) : freshPageId(*pTarget);
    if (pTarget->InsertPageWithId(page, pTarget->GetCount() - 1, id, GetIdDictionary(bPrivate ? 1 : 0)) == nullptr) {
      // Its id is another page's (a peer or a file can send that): dropped.
      delete id;
      delete page;
      continue;
    }
    // Only pages that enter the open public meeting are sent on; -1 asks for the end, as in the
    // local insertion.
    if (!bPrivate && pTarget == m_public) {
      CCOMMESSAGE* msg = new CCADDPAGEMESSAGE(this, page, -1);
      if (OmExecuteMessage(&msg) != 1) pageFault(__LINE__);
    }
  }
  // The pages are placed, discarded or deleted by now, so only the list itself is freed.
  incoming->clear();
  return 1;
}

namespace {

// Returns the first annotation in page order that encloses this one, or null.
CCANNOTATION* enclosingAnnotation(CCPAGE& page, const CCANNOTATION& a) {
  for (int i = 0; i < page.GetCount(); ++i) {
    if (OmRectEncloses(&a, page.GetAt(i)) != 0) return page.GetAt(i);
  }
  return nullptr;
}

// Moves the annotation right and down by the system's average character width and height: with
// units of 8 and 16, (100,50) becomes (108,66). The cached image is invalidated after the move.
void shiftByDialogUnits(CCANNOTATION& a) {
  const DWORD units = GetDialogBaseUnits();
  const RECT* r = a.GetBounds();
  a.MoveTo(POINT{r->left + static_cast<LONG>(LOWORD(units)), r->top + static_cast<LONG>(HIWORD(units))});
  a.InvalidateCache();
}

}  // namespace

// Moves each annotation out of the incoming page and adds it, lets it replace its counterpart, or
// discards it. Returns 1 when each one had a counterpart with the same id, and 0 once one was new.
int CObjectManager::MergePage(CCPAGE* pExisting, CCPAGE* pIncoming, int nCompare, BOOL bPrivate) {
  CCMEETING* m = GetMeeting(bPrivate);
  std::unique_ptr<RWCollectableTime> now;
  const RWCollectableTime* since = nullptr;
  // nCompare 1 compares against the time stored in the meeting, which ResetConference sets; other
  // values compare against the present moment. The unique_ptr keeps that time alive for the whole
  // loop.
  if (nCompare == 1) {
    since = m != nullptr ? m->GetConferenceTime() : nullptr;
  } else {
    now = std::make_unique<RWCollectableTime>(RWTime::now());
    since = now.get();
  }
  RWHashDictionary* blobs = GetIdDictionary(bPrivate ? 1 : 0);
  const bool shared = !bPrivate;
  int result = 1;
  std::vector<CCANNOTATION*> anns;
  for (int i = 0; i < pIncoming->GetCount(); ++i) anns.push_back(pIncoming->GetAt(i));
  for (CCANNOTATION* a : anns) {
    pIncoming->RemoveAnnotation(a, nullptr);
    CCANNOTATION* x = pExisting->FindAnnotation(a->GetObjectId());
    if (x == nullptr) {
      result = 0;
      // A new annotation lying wholly within an existing one is shifted once, so the two do not
      // coincide.
      if (enclosingAnnotation(*pExisting, *a) != nullptr) shiftByDialogUnits(*a);
      a->m_addPending = 1;
      if (pExisting->AddAnnotation(a, blobs) == nullptr) {
        delete a;
        continue;
      }
      if (shared) {
        CCOMMESSAGE* msg = new CCADDANNOTATIONMESSAGE(this, a);
        if (OmExecuteMessage(&msg) != 1) pageFault(__LINE__);
      }
      continue;
    }
    // With the same id on both sides the times decide: 1 keeps both annotations, 3 replaces the
    // existing one, and other results keep the existing one alone.
    switch (x->CompareTimes(a, since)) {
      case 1: {
        if (OmRectEncloses(a, x) != 0) shiftByDialogUnits(*a);
        a->m_addPending = 1;
        // The existing annotation keeps the shared id, so the incoming one needs a fresh id to
        // stand beside it.
        a->SetObjectId(new CCOBJECTID(pExisting->GetDictionary()));
        if (pExisting->AddAnnotation(a, blobs) == nullptr) {
          delete a;
          break;
        }
        if (shared) {
          CCOMMESSAGE* msg = new CCADDANNOTATIONMESSAGE(this, a);
          if (OmExecuteMessage(&msg) != 1) pageFault(__LINE__);
        }
        break;
      }
      case 3: {
        a->m_addPending = 1;
        if (!pExisting->ReplaceAnnotation(x, a, blobs)) {
          delete a;
          break;
        }
        // The replaced annotation is discarded and not deleted; its id is still read for the
        // message below.
        if (OmDiscardObject(x) == nullptr) pageFault(__LINE__);
        x->m_inUse = 0;
        x->m_removed = 1;
        if (shared) {
          CCOMMESSAGE* msg = new CCREPLACEANNOTATIONMESSAGE(this, a, x->GetObjectId());
          if (OmExecuteMessage(&msg) != 1) pageFault(__LINE__);
        }
        break;
      }
      default:
        if (OmDiscardObject(a) == nullptr) pageFault(__LINE__);
        a->m_inUse = 0;
        a->m_removed = 1;
        break;
    }
  }
  return result;
}
