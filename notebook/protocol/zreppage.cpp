/*
 * Puts a new version of one public page in the place of the old one, built on the page list
 * message with a list of one. Phase 0 makes the replacement in this PC's own meeting, records the
 * position and goes on to the inherited phase 2. Phase 3 applies the received page at a PC that
 * gets it, and the other phases are left to the base class. In both places the old page is
 * announced before the swap and the new one after it.
 */
#include "notebook/protocol/zreppage.h"

#include <algorithm>
#include <memory>

#include "notebook/model/dmeeting.h"
#include "notebook/model/omservices.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/ompgmsg_impl.h"
#include "platform/user/message.h"

RW_DEFINE_COLLECTABLE(CCREPLACEPAGEMESSAGE)

namespace {

constexpr const char* kModule = "zreppage";


}  // namespace

CCREPLACEPAGEMESSAGE::CCREPLACEPAGEMESSAGE(CObjectManager* pOM, RWCollection* pPages, int nPos, int nShow,
                                           const CCOBJECTID* pPageId, BOOL bKeepDestination)
    : CCREPLACEPAGELISTMESSAGE(pOM, pPages, nPos, 1, nShow, bKeepDestination) {
  SetFirstId(pPageId);
  // The reference names the page itself: the collection goes with this
  // message, while a copy may travel inside an arbitrator message and come
  // back to run here.
  auto* first = GetPages() != nullptr ? dynamic_cast<CCPAGE*>(GetPages()->first()) : nullptr;
  // The reference registered by the base class is released before it is overwritten, or nothing
  // could release it later.
  pOM->ReleaseObjectRef(GetPagesRef());
  SetPagesRef(pOM->RegisterObjectRef(first));
}

void CCREPLACEPAGEMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCREPLACEPAGELISTMESSAGE::saveGuts(s);
  CheckStream(s);
}

void CCREPLACEPAGEMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCREPLACEPAGELISTMESSAGE::restoreGuts(s);
  CheckStream(s);
}

int CCREPLACEPAGEMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0: return OnPhase0();
    case 3: return ApplyPage();
    default: return CCREPLACEPAGELISTMESSAGE::Execute();
  }
}

// Resolves the reference before releasing it, then zeroes it so that it is not used twice. A
// message that still has its collection returns the page from there; a copy without one wraps the
// resolved page in a new collection and hands that to OwnPages.
CCPAGE* CCREPLACEPAGEMESSAGE::NewPage() {
  CObjectManager* om = GetObjectManager();
  auto* page = dynamic_cast<CCPAGE*>(om->ResolveObjectRef(GetPagesRef()));
  om->ReleaseObjectRef(GetPagesRef());
  SetPagesRef(0);
  if (GetPages() != nullptr) return dynamic_cast<CCPAGE*>(GetPages()->first());
  if (page == nullptr) return nullptr;
  auto own = std::make_unique<RWOrdered>();
  own->insert(page);
  OwnPages(std::move(own));
  return page;
}

int CCREPLACEPAGEMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  CCMEETING* m = om->GetMeeting(FALSE);
  CCPAGE* fresh = NewPage();
  CCPAGE* old = ompg::FindPublicPage(*om, GetFirstId());
  if (m == nullptr || old == nullptr || fresh == nullptr || fresh->GetId() == nullptr)
    return ompg::Drop(*this, kModule, "no page to replace, or none to put in");
  // Read while the old page is still in the list; ApplyPage uses this position at the other PCs.
  SetPosition(om->PageIndex(old, FALSE));
  static_cast<void>(OmSendNotify(kOmNotifyPage, new OmNotifyRecord{old, nullptr, 0}));
  fresh->SetAnnotationCount(fresh->GetCount());
  if (!m->ReplacePage(old, fresh, fresh->GetId(), om->GetIdDictionary(0)))
    return ompg::Drop(*this, kModule, "the page cannot take the replaced page's place");
  OmPostNotify(kOmNotifyPageReplaced, new OmNotifyRecord{fresh, nullptr, 0});
  OmNotifyPageListChanged();
  SetPhase(2);
  BeginPageAdd();
  return OnPhase2();
}

int CCREPLACEPAGEMESSAGE::ApplyPage() {
  CObjectManager* om = GetObjectManager();
  // Set first, so the early returns below also leave the message finished.
  SetPhase(kMsgFinished);
  CCMEETING* m = om->GetMeeting(FALSE);
  std::unique_ptr<RWOrdered> pages = TakeReceived();
  if (m == nullptr || pages == nullptr) return ompg::Drop(*this, kModule, "a replacement without its page");
  // Destroys the pages still in the list on every return. It is declared after the list's owner
  // and so runs before the list itself is freed.
  struct Release {
    RWOrdered* p;
    ~Release() { p->clearAndDestroy(); }
  } release{pages.get()};
  CCPAGE* old = ompg::FindPublicPage(*om, GetFirstId());
  auto* fresh = pages->entries() == 1 ? dynamic_cast<CCPAGE*>(pages->first()) : nullptr;
  if (old == nullptr) return ompg::Drop(*this, kModule, "no page under the replaced id");
  if (fresh == nullptr || fresh->GetId() == nullptr) return ompg::Drop(*this, kModule, "a replacement without a page");
  // The new page may keep the id of the page it replaces, but an id held by a different page would
  // leave two public pages under one id.
  if (CCPAGE* holder = ompg::FindPublicPage(*om, fresh->GetId()); holder != nullptr && holder != old)
    return ompg::Drop(*this, kModule, "a replacement with the id of another page");
  if (old == om->CurrentPublicPage() && ompg::AskBusy(*om, old) != 0)
    static_cast<void>(OmSendNotify(kOmCodeRefreshPanes, 0L));
  static_cast<void>(OmSendNotify(kOmNotifyPage, new OmNotifyRecord{old, nullptr, 0}));
  fresh->SetAnnotationCount(fresh->GetCount());
  if (!m->ReplacePage(old, fresh, fresh->GetId(), om->GetIdDictionary(0)))
    return ompg::Drop(*this, kModule, "the page cannot take the replaced page's place");
  // The meeting holds the page now, so it must leave the list before the guard above destroys what
  // remains there.
  static_cast<void>(pages->removeFirst());
  const int at = m->IndexOf(fresh);
  // The position came with the message and may not fit this PC's list: with 5 pages, 9 becomes 4
  // and -1 becomes 0. A page at 4 that is wanted at 2 is then moved.
  const int want = std::clamp(GetPosition(), 0, m->GetCount() - 1);
  if (at != want) static_cast<void>(m->MovePage(at, want));
  OmPostNotify(kOmNotifyPageReplaced, new OmNotifyRecord{fresh, nullptr, 0});
  OmNotifyPageListChanged();
  static_cast<void>(om->GoToPage(om->CurrentPublicPage(), 1, FALSE));
  return 1;
}
