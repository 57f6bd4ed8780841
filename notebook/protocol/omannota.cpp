// The annotation operations of the object manager: what the page window,
// the edit commands and the clipboard do to the annotations of the current
// page of the public meeting or the private notebook.
#include <memory>

#include "notebook/base/apperror.h"
#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ownermsg.h"
#include "notebook/protocol/zaddanno.h"
#include "notebook/protocol/zdelanno.h"
#include "notebook/protocol/zeditann.h"
#include "notebook/protocol/zrepanno.h"

namespace {

// AppFatalError does not come back, so code after a call can rely on the condition it tested. The
// argument is a fixed number that tells the fault places apart.
[[noreturn]] void annotationFault(long nLine) { AppFatalError(2, -2, "omannota", nLine); }

// Compares the exact class id, so an annotation of a derived class with its own id is not a
// placeholder. Null gives false, which is what ends the skipping loops of the walk methods.
bool isPlaceholder(const CCANNOTATION* p) { return p != nullptr && p->isA() == kCCANNOTATION; }

}  // namespace

int OmAnnotationPosition(CCANNOTATION* p) {
  CCPAGE* page = p != nullptr ? p->GetPage() : nullptr;
  if (page == nullptr || page->GetList() == nullptr) return -1;
  return page->IndexOf(p);
}

BOOL OmCanDeleteAnnotation(CCANNOTATION* p) {
  if (p == nullptr) return FALSE;
  const WORD flags = p->GetStateFlags();
  // Bit 0x20 forbids the deletion even of a selected annotation. The mask 0x5f below leaves that
  // bit out: unselected with flags 0x01 can be deleted, with 0x21 or 0x80 it cannot.
  if ((flags & 0x20) != 0) return FALSE;
  return p->IsSelected() != 0 || (flags & 0x5f) != 0 ? TRUE : FALSE;
}

// The page must belong to the notebook that bPrivate names, or nothing is touched. If the page
// itself refuses the insertion, p already carries its new id and owner index.
int CObjectManager::InsertAnnotationOnPage(CCANNOTATION* p, CCPAGE* page, int nPos, BOOL bPrivate) {
  if (page == nullptr || p == nullptr || PageIndex(page, bPrivate) < 0) return 0;
  p->SetObjectId(new CCOBJECTID(page->GetDictionary()));
  p->SetOwner(static_cast<WORD>(m_localIndex));
  // Position -1 stands for the end and becomes the index of the last annotation: 2 on a page of
  // three, -1 again on an empty page.
  if (nPos == -1) nPos = page->GetCount() - 1;
  if (page->InsertAnnotation(p, nPos, GetIdDictionary(bPrivate ? 1 : 0)) == nullptr) return 0;
  MarkModified(bPrivate);
  if (bPrivate) return 1;
  // Set before the message runs: while it stays set, SendAnnotationEdits sends no edits for this
  // annotation.
  p->m_addPending = 1;
  CCOMMESSAGE* msg = new CCADDANNOTATIONMESSAGE(this, p);
  return OmExecuteMessage(&msg);
}

int CObjectManager::ReplaceAnnotation(CCANNOTATION* pOld, CCANNOTATION* pNew, BOOL bPrivate) {
  CCPAGE* page = CurrentPage(bPrivate);
  if (page == nullptr || pOld == nullptr || pNew == nullptr) return 0;
  pNew->SetOwner(static_cast<WORD>(m_localIndex));
  MarkModified(bPrivate);
  // An id that the new annotation already has is kept; only one without an id gets a fresh one
  // from the page.
  if (pNew->GetObjectId() == nullptr) pNew->SetObjectId(new CCOBJECTID(page->GetDictionary()));
  if (!page->ReplaceAnnotation(pOld, pNew, GetIdDictionary(bPrivate ? 1 : 0))) return 0;
  int result = 1;
  if (!bPrivate) {
    pNew->m_addPending = 1;
    // The message names the old annotation by its id, so pOld has to live until the message and
    // the pending ones have run. It is disposed of only below.
    CCOMMESSAGE* msg = new CCREPLACEANNOTATIONMESSAGE(this, pNew, pOld->GetObjectId());
    result = OmExecuteMessage(&msg);
    RunPendingMessages();
  }
  // A placeholder is deleted at once. Other annotations are offered to OmDiscardObject first, and
  // a null result means they are deleted here. Otherwise the object lives on, marked as removed,
  // and its pictures no longer count in the transfer percentage.
  if (isPlaceholder(pOld)) {
    delete pOld;
  } else if (OmDiscardObject(pOld) == nullptr) {
    delete pOld;
  } else {
    pOld->m_inUse = 0;
    pOld->m_removed = 1;
  }
  return result;
}

int CObjectManager::DeleteAnnotation(CCANNOTATION* p, BOOL bPrivate, int) {
  CCPAGE* page = CurrentPage(bPrivate);
  // The deletion test comes first because it also rejects null, before the id is read. The page
  // must find this very object under its id, not merely another one with an equal id.
  if (!OmCanDeleteAnnotation(p) || page == nullptr || page->FindAnnotation(p->GetObjectId()) != p) return 0;
  p->m_undoRecorded = m_undoRecording != 0 ? 1 : 0;
  // Private deletions go through a message as well, unlike private insertions and replacements,
  // which end without one.
  CCOMMESSAGE* msg = new CCDELETEANNOTATIONMESSAGE(this, p, p->m_undoRecorded, bPrivate);
  const int result = OmExecuteMessage(&msg);
  RunPendingMessages();
  return result;
}

// The caller gives pCmd away: without an annotation it is deleted here, so it must not be used
// after the call.
int CObjectManager::EditAnnotation(CCANNOTATION* p, CCEDITCOMMAND* pCmd, BOOL bPrivate, int nFlag) {
  if (p == nullptr) {
    delete pCmd;
    return 0;
  }
  CCOMMESSAGE* msg = new CCEDITANNOTATIONMESSAGE(this, p, pCmd, bPrivate, nFlag);
  return OmExecuteMessage(&msg);
}

int CObjectManager::SendAnnotationEdits(CCANNOTATION* p, BOOL bPrivate) {
  if (CurrentPage(bPrivate) == nullptr) annotationFault(367);
  // Private pages, a missing conference and an annotation whose addition is still pending have
  // nothing to send, which counts as success. Otherwise the loop takes commands from the
  // annotation until it has no more, and single failures do not stop it.
  if (bPrivate || m_conferenceEstablished == 0 || p == nullptr || p->m_addPending != 0) return 1;
  while (CCEDITCOMMAND* cmd = p->CreateEditCommand()) static_cast<void>(EditAnnotation(p, cmd, bPrivate, 0));
  return 1;
}

// Returns 0 if the annotation is already selected and -1 if it cannot be selected now, which
// includes waiting for its owner. Otherwise the result is that of Select.
int CObjectManager::SelectAnnotation(CCANNOTATION* p, BOOL bPrivate, int nMode) {
  if (p == nullptr) return -1;
  if (p->IsSelected() != 0) return 0;
  if (!bPrivate && m_conferenceEstablished != 0 && p->GetOwner() != static_cast<WORD>(m_localIndex)) {
    // An owner who left, or an index a peer gave that names nobody: the
    // arbitrator holds the annotation; with no arbitrator nobody can grant it.
    CCPARTICIPANT* owner = ParticipantAt(static_cast<std::int16_t>(p->GetOwner()));
    if (owner == nullptr || owner->IsPresent() == 0) {
      if (m_arbitrator == nullptr) return -1;
      p->SetOwner(static_cast<WORD>(ParticipantIndex(m_arbitrator)));
    }
    // Tested again because the arbitrator may be the local participant. In that case the
    // annotation has just become local and is selected without asking.
    if (p->GetOwner() != static_cast<WORD>(m_localIndex)) {
      // The owner is asked; the annotation is selected when the grant
      // arrives.
      CCOMMESSAGE* msg = new CCOWNERSHIPMESSAGE(this, CurrentPageId(FALSE), p->GetObjectId(), kOwnershipSelect, nullptr);
      if (OmExecuteMessage(&msg) != 1) annotationFault(451);
      RunPendingMessages();
      return -1;
    }
  }
  return p->Select(static_cast<WORD>(nMode));
}

int CObjectManager::BeginAnnotationEdit(CCANNOTATION* p, BOOL bPrivate) {
  // While the owner is being asked the result is -1, so an annotation is not activated before it
  // is really selected.
  if (SelectAnnotation(p, bPrivate, 1) != 0) return -1;
  return p->Activate();
}

// Covers the public and the private page together. A null pKeep deselects everything, and -1 comes
// back only if neither page exists.
int CObjectManager::DeselectAllExcept(CCANNOTATION* pKeep) {
  CCPAGE* pages[] = {CurrentPublicPage(), CurrentPrivatePage()};
  if (pages[0] == nullptr && pages[1] == nullptr) return -1;
  for (CCPAGE* page : pages) {
    if (page == nullptr) continue;
    for (int i = 0; i < page->GetCount(); ++i) {
      CCANNOTATION* a = page->GetAt(i);
      if (a != pKeep) static_cast<void>(a->Deselect());
    }
  }
  return 0;
}

CCANNOTATION* CObjectManager::CurrentAnnotation(int, BOOL bPrivate) const {
  CCPAGE* page = CurrentPage(bPrivate);
  return page != nullptr ? page->GetCurrentAnnotation() : nullptr;
}

BOOL CObjectManager::SetCurrentAnnotation(CCANNOTATION* p, BOOL bPrivate) {
  CCPAGE* page = CurrentPage(bPrivate);
  return page != nullptr ? page->SetCurrentAnnotation(p) : FALSE;
}

// The page keeps the position of the walk, so NextAnnotation goes on from here. Another walk over
// the same page in between would move that position.
CCANNOTATION* CObjectManager::FirstAnnotation(BOOL bPrivate) {
  CCPAGE* page = CurrentPage(bPrivate);
  if (page == nullptr) return nullptr;
  CCANNOTATION* a = page->GetFirstAnnotation();
  return isPlaceholder(a) ? NextAnnotation(bPrivate) : a;
}

CCANNOTATION* CObjectManager::NextAnnotation(BOOL bPrivate) {
  CCPAGE* page = CurrentPage(bPrivate);
  if (page == nullptr) return nullptr;
  CCANNOTATION* a = page->GetNextAnnotation();
  while (isPlaceholder(a)) a = page->GetNextAnnotation();
  return a;
}

CCANNOTATION* CObjectManager::LastAnnotation(int n, BOOL bPrivate) {
  CCPAGE* page = CurrentPage(bPrivate);
  if (page == nullptr) return nullptr;
  CCANNOTATION* a = page->GetLastAnnotation();
  // The number n is only handed on, and PreviousAnnotation ignores it.
  return isPlaceholder(a) ? PreviousAnnotation(n, bPrivate) : a;
}

CCANNOTATION* CObjectManager::PreviousAnnotation(int, BOOL bPrivate) {
  CCPAGE* page = CurrentPage(bPrivate);
  if (page == nullptr) return nullptr;
  CCANNOTATION* a = page->GetPrevAnnotation();
  while (isPlaceholder(a)) a = page->GetPrevAnnotation();
  return a;
}

CCANNOTATION* CObjectManager::AnnotationAtPoint(BOOL bPrivate, POINT pt) {
  CCPAGE* page = CurrentPage(bPrivate);
  return page != nullptr ? page->HitTest(pt) : nullptr;
}

CCANNOTATION* CObjectManager::SelectedOleAnnotation(BOOL bPrivate) {
  CCPAGE* page = CurrentPage(bPrivate);
  return page != nullptr ? page->FindSelectedOleAnnotation() : nullptr;
}

// Returns 1 only if every placeholder went in, and 0 for a count of zero. A failure midway leaves
// the earlier ones on the page. With nPos 3 and nCount 2 the page is given the positions 2 and 3.
// No message is sent.
int CObjectManager::InsertPlaceholderAnnotations(CCPAGE* pPage, int nPos, int nCount) {
  if (pPage == nullptr) return 0;
  int result = 0;
  for (int i = 0; i < nCount; ++i) {
    auto ph = std::make_unique<CCANNOTATION>();
    ph->SetObjectId(new CCOBJECTID(pPage->GetDictionary()));
    if (pPage->InsertAnnotation(ph.get(), nPos - 1, GetIdDictionary(0)) == nullptr) return 0;
    // The page has the placeholder now. Until this point the smart pointer frees it if the
    // insertion fails.
    static_cast<void>(ph.release());
    result = 1;
    ++nPos;
  }
  return result;
}
