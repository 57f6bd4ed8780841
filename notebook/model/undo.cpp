#include "notebook/model/undo.h"

#include "notebook/base/apperror.h"
#include "notebook/model/classids.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/omservices.h"

namespace {

std::unique_ptr<CCOBJECTID> copyId(const CCOBJECTID* p) {
  return p != nullptr ? std::make_unique<CCOBJECTID>(*p) : nullptr;
}

void resetAll(CCPAGE* pPage) {
  for (int i = 0; i < pPage->GetCount(); ++i) pPage->GetAt(i)->ResetState();
}

}  // namespace

RW_DEFINE_COLLECTABLE(CCUNDOACTION)

// ---------------------------------------------------------------- page record

CCUNDODELETEPAGE::CCUNDODELETEPAGE(CObjectManager* pOm, CCPAGE* pPage, int nPos,
                                   const CCOBJECTID* pPageId, BOOL bPrivate)
    : CCUNDOACTION(pOm, bPrivate), m_page(pPage), m_pos(nPos), m_pageId(copyId(pPageId)) {}

CCUNDODELETEPAGE::CCUNDODELETEPAGE(const CCUNDODELETEPAGE& other)
    : CCUNDOACTION(other), m_page(other.m_page), m_pos(other.m_pos), m_pageId(copyId(other.m_pageId.get())) {}

RW_DEFINE_COLLECTABLE(CCUNDODELETEPAGE)

void CCUNDODELETEPAGE::ReleaseObject() {
  if (m_page != nullptr) m_page->m_inUse = 0;
}

BOOL CCUNDODELETEPAGE::MatchesId(const CCOBJECTID* pId) const {
  return pId != nullptr && m_page != nullptr && m_page->GetId() != nullptr &&
         pId->isEqual(m_page->GetId());
}

void CCUNDODELETEPAGE::OnPageInserted(CCPAGE* pPage, int nPos, BOOL bPrivate) {
  if ((bPrivate != 0) != (IsPrivate() != 0) || pPage == m_page) return;
  if (m_pos >= nPos) ++m_pos;
}

void CCUNDODELETEPAGE::OnPageRemoved(CCPAGE* pPage, int nPos, BOOL bPrivate) {
  if ((bPrivate != 0) != (IsPrivate() != 0) || pPage == m_page) return;
  if (nPos < m_pos) --m_pos;
}

WORD CCUNDODELETEPAGE::GetObjectState() const { return m_page != nullptr ? m_page->m_undoRecorded : 0; }

std::int16_t CCUNDODELETEPAGE::Undo() {
  COmServices* om = OmGetServices();
  if (om == nullptr || m_page == nullptr || om->OmFindObject(m_page) == nullptr) return -1;
  m_page->m_removed = 0;
  resetAll(m_page);
  const std::int16_t result = PutBack(*om);
  if (result != 0) GiveBack(*om);
  return result;
}

std::int16_t CCUNDODELETEPAGE::PutBack(COmServices& om) {
  if (IsPrivate()) {
    if (!om.InsertPage(m_page, nullptr, TRUE, m_page->GetId(), m_pos)) return -1;
  } else {
    CCMEETING* meeting = om.GetMeeting(FALSE);
    CCPAGE* blank = m_pageId && meeting != nullptr ? meeting->FindPage(m_pageId.get(), 2) : nullptr;
    if (blank != nullptr && blank->GetCount() == 0) {
      if (om.IsInConference()) return UndoPublicBlank();
      OmSendNotify(kOmNotifyPage, new OmNotifyRecord{blank, nullptr, 0});
      if (!meeting->ReplacePage(blank, m_page, m_page->GetId(), om.GetIdDictionary(0)))
        AppFatalError(2, kAppPromptInternal, "undo", 201);
      OmPostNotify(kOmNotifyPageReplaced, new OmNotifyRecord{m_page, nullptr, 0});
    } else if (!om.InsertPage(m_page, m_page->GetId(), FALSE, nullptr, m_pos)) {
      return -1;
    }
  }
  OmNotifyPageListChanged();
  return 0;
}

// The page left the store when the undo began. A failed undo that did not
// put it in its meeting (one whose message failed after the insertion did)
// hands it back, removed and held by no record, so the next purge frees it.
void CCUNDODELETEPAGE::GiveBack(COmServices& om) {
  CCMEETING* meeting = om.GetMeeting(IsPrivate());
  if (meeting != nullptr && meeting->IndexOf(m_page) >= 0) return;
  m_page->m_removed = 1;
  ReleaseObject();
  // Without a store (a stand-in object manager) the page stays its maker's.
  static_cast<void>(om.OmDiscardObject(m_page));
}

// In a conference the blank page is replaced through the protocol, at every
// PC alike: nothing changes here before the message runs. The message owns
// its page list (it may stay queued or travel inside an arbitrator message
// after this returns), so the list is handed over.
std::int16_t CCUNDODELETEPAGE::UndoPublicBlank() {
  COmServices* om = OmGetServices();
  auto* pages = new RWDlistCollectables();
  pages->insert(m_page);
  return om->ExecuteReplacePageMessage(pages, m_pos, m_pageId.get()) != 0 ? 0 : -1;
}

// ---------------------------------------------------------------- annotation record

CCUNDODELETEANNOTATION::CCUNDODELETEANNOTATION(CObjectManager* pOm, const CCOBJECTID* pPageId,
                                               CCANNOTATION* pIdSource, CCANNOTATION* pAnn,
                                               BOOL bPrivate)
    : CCUNDOACTION(pOm, bPrivate),
      m_pageId(copyId(pPageId)),
      m_annId(copyId(pIdSource != nullptr ? pIdSource->GetObjectId() : nullptr)),
      m_ann(pAnn) {}

CCUNDODELETEANNOTATION::CCUNDODELETEANNOTATION(const CCUNDODELETEANNOTATION& other)
    : CCUNDOACTION(other),
      m_pageId(copyId(other.m_pageId.get())),
      m_annId(copyId(other.m_annId.get())),
      m_ann(other.m_ann) {}

RW_DEFINE_COLLECTABLE(CCUNDODELETEANNOTATION)

void CCUNDODELETEANNOTATION::ReleaseObject() {
  if (m_ann != nullptr) m_ann->m_inUse = 0;
}

WORD CCUNDODELETEANNOTATION::GetObjectState() const { return m_ann != nullptr ? m_ann->m_undoRecorded : 0; }

std::int16_t CCUNDODELETEANNOTATION::Undo() {
  COmServices* om = OmGetServices();
  if (om == nullptr) return -1;
  const BOOL priv = IsPrivate();
  CCPAGE* before = priv ? om->CurrentPrivatePage() : om->CurrentPublicPage();
  CCPAGE* page = om->GoToPageById(m_pageId.get(), 2, priv);
  if (page == nullptr) {
    // The record goes with this undo: the store may free the annotation.
    ReleaseObject();
    return -1;
  }
  std::int16_t result = -1;
  // The place is found before the annotation leaves the store (OmFindObject
  // takes it out): one taken out with nowhere to go would be held by nothing.
  // Another annotation of the page holding the kept one's id would make the
  // page refuse it.
  const CCOBJECTID* own = m_ann != nullptr ? m_ann->GetObjectId() : nullptr;
  CCANNOTATION* holder = own != nullptr ? page->FindAnnotation(own) : nullptr;
  CCANNOTATION* found = m_ann != nullptr ? page->FindAnnotation(m_annId.get()) : nullptr;
  if (holder != nullptr && holder != found) found = nullptr;
  if (found == nullptr) {
    ReleaseObject();
  } else if (om->OmFindObject(m_ann) != nullptr) {
    m_ann->ResetState();
    if (om->ReplaceAnnotation(found, m_ann, priv)) {
      OmPostNotify(kOmNotifyAnnotation, new OmNotifyRecord{page, m_ann, priv ? 1 : 0});
      result = 0;
    } else if (page->IndexOf(m_ann) < 0) {
      // Refused: back to the store it left, held by no record, so that the
      // next purge frees it. Without a store it stays its maker's.
      m_ann->m_removed = 1;
      ReleaseObject();
      static_cast<void>(om->OmDiscardObject(m_ann));
    }
  }
  // The page shown before comes back, also when the undo failed.
  if (page != before && before != nullptr) om->GoToPage(before, 2, priv);
  return result;
}
