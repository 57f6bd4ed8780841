// The page queries of the object manager and the local page position.
#include "notebook/model/classids.h"
#include "notebook/model/objectid.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"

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

CCOBJECTID* CObjectManager::CurrentPageId(BOOL bPrivate) const {
  CCPAGE* page = CurrentPage(bPrivate);
  return page != nullptr ? page->GetId() : nullptr;
}

int CObjectManager::CurrentPageIndex(BOOL bPrivate) const { return PageIndex(CurrentPage(bPrivate), bPrivate); }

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

int CObjectManager::SetLocalPageIndex(int nPos, int nMode) {
  if (nPos == m_local->GetCurrentPage() && nMode != 0) return 0;
  m_local->SetCurrentPage(static_cast<std::int16_t>(nPos));
  if (m_conferenceActive == 0 || nMode == 2) return 0;
  // In a conference the position is announced to the others by the
  // participant-change-page message, which is not built yet: the position
  // stays local.
  return 0;
}
