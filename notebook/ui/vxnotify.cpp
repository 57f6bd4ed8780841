// The notices of the object manager, the link and the document model to
// the frame (0x468, 0x469, 0x466) and its other numbered messages.
#include "notebook/ui/vxnotify.h"

#include <memory>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/codepage.h"
#include "platform/kit/rwcoll.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/kernel/lfile.h"
#include "platform/user/window.h"

#include "notebook/base/apperror.h"
#include "notebook/base/memmgr.h"
#include "notebook/base/omfile.h"
#include "platform/kit/rwcstring.h"
#include "notebook/base/vxutil.h"
#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/oledoc.h"
#include "notebook/model/omservices.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omblob.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/omtransf.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxfile.h"
#include "notebook/ui/vxmain.h"

namespace {

constexpr UINT kTextOleActive = 740;
constexpr UINT kTextPageBusy = 746;
constexpr UINT kTextOleBusy = 747;
constexpr UINT kTextClosedNotebook = 970;
constexpr UINT kTextWaitData = 925;
constexpr UINT kTextMerging = 940;
constexpr UINT kTextWaitingConnection = 954;
constexpr UINT kTextReceiving = 820;
constexpr UINT kTextUnknown = 564;
constexpr int kStatusLine = 2;
constexpr UINT kCaptureEnded = 1001;
constexpr UINT kCaptureStarted = 1005;

LPARAM Ptr(const void* p) { return reinterpret_cast<LPARAM>(p); }

std::string Text(UINT id) { return LoadResString(AfxGetInstanceHandle(), id); }

// What a participant is called in the boxes: "<Unknown>" for none.
std::string FullName(const CCPARTICIPANT* p) {
  if (p == nullptr) return Text(kTextUnknown);
  std::string n = p->GetFullName().data();
  // The first and last names are used when the full name is empty. The space goes in only before a
  // last name that exists, so "Ann" and "Lee" give "Ann Lee", and "Ann" alone gives "Ann" with no
  // trailing blank.
  if (n.empty()) n = std::string(p->GetFirstName().data()) + (p->GetLastName().isNull() ? "" : " ") + p->GetLastName().data();
  return n.empty() ? Text(kTextUnknown) : n;
}

bool IsPicture(const CCANNOTATION* a) { return a != nullptr && a->isA() == kCCGRAPHICANNOTATION; }

// The page of the meeting that holds the annotation, looked up by address
// alone; nullptr when no page holds it. A posted notice is read late: by
// then the colleague may have deleted the annotation or started a new
// meeting, and what left the meeting may have been freed. The page the
// notice names is asked first, once it is known to be still in the meeting.
CCPAGE* PageHolding(CObjectManager* om, BOOL bPrivate, const CCANNOTATION* a, const CCPAGE* named) {
  // A missing object manager, annotation or meeting ends in a null page list, so callers may pass
  // these pointers unchecked and get nullptr back.
  CCMEETING* m = om != nullptr && a != nullptr ? om->GetMeeting(bPrivate) : nullptr;
  const RWDlistCollectables* pages = m != nullptr ? m->GetList() : nullptr;
  if (pages == nullptr) return nullptr;
  for (RWCollectable* p : *pages) {
    auto* page = static_cast<CCPAGE*>(p);
    // The named page is compared by address only and is read only after it matches an entry of the
    // list, because the pointer in the notice may be stale.
    if (page != nullptr && page == named) {
      if (page->IndexOf(a) >= 0) return page;
      // The named page is still in the meeting but no longer holds the annotation. The loop below
      // searches the other pages and skips this one.
      break;
    }
  }
  for (RWCollectable* p : *pages) {
    auto* page = static_cast<CCPAGE*>(p);
    if (page != nullptr && page != named && page->IndexOf(a) >= 0) return page;
  }
  return nullptr;
}

}  // namespace

UINT FileErrorString(int nCode) {
  // The table is indexed by the code and is not in numeric order: code 2 gives 893, 3 gives 896, 9
  // gives 905. Codes 0 and 1 give 0, the same answer as a code outside 0 to 15.
  constexpr UINT kStrings[] = {0, 0, 893, 896, 894, 895, 897, 898, 899, 905, 900, 901, 902, 903, 904, 742};
  return nCode >= 0 && nCode < 16 ? kStrings[nCode] : 0;
}

// The message and code alone decide which type lParam is deleted as, so this switch must agree
// with the casts in OnNotify and OnUserError. Codes whose lParam is a plain number, or a record
// the sender keeps to read an answer (30, 38, 39, 41), must stay out of it.
void NbFreeNoticeRecord(UINT msg, WPARAM wCode, LPARAM lParam) {
  if (lParam == 0) return;
  if (msg == OM_NOTIFY) {
    switch (wCode) {
      case 3: case 15: case 16: case 17: case 32: case 33: delete reinterpret_cast<OmNotifyRecord*>(lParam); return;
      case 9: delete reinterpret_cast<OmFileNotice*>(lParam); return;
      case kOmNotifyOleChanged: delete reinterpret_cast<OleChangeRecord*>(lParam); return;
      case kOmCodeTransferReceipt: delete reinterpret_cast<OmTransferReceipt*>(lParam); return;
      case 34: {
        std::unique_ptr<OmPageListRecord> rec(reinterpret_cast<OmPageListRecord*>(lParam));
        // The list is emptied before it is deleted, so its destructor finds no pages in it.
        if (rec->pPages != nullptr) {
          rec->pPages->clear();
          delete rec->pPages;
        }
        return;
      }
      default: return;
    }
  }
  if (msg == OM_USERERROR) {
    // A file error carries a different record type from the other three codes. An unlisted code
    // leaves lParam alone, since nothing tells what it points to.
    if (wCode == kUserErrorFile) delete reinterpret_cast<OmFileNotice*>(lParam);
    else if (wCode == kUserErrorPageBusy || wCode == kUserErrorPageMove || wCode == kUserErrorOleBusy)
      delete reinterpret_cast<OmNotifyRecord*>(lParam);
  }
}

// TRUE means the message was dealt with and *pResult is its answer; FALSE leaves it to the caller.
// The answer is zeroed first, so cases that set nothing answer 0.
BOOL CMainFrame::OnNumberedMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  *pResult = 0;
  switch (msg) {
    case OM_NOTIFY: *pResult = OnNotify(wParam, lParam); return TRUE;
    case OM_USERERROR: *pResult = OnUserError(wParam, lParam); return TRUE;
    case OM_PARTICIPANT: *pResult = OnParticipantNotice(wParam, lParam); return TRUE;
    case kMsgOleCheck: {
      // The outcome goes back to the sender as the message's result; the box is shown only when
      // the objects could not be closed.
      const BOOL closed = CloseOleObjectsFirst(nullptr, 0, 0, 0, FALSE, TRUE);
      if (!closed) static_cast<void>(FrameMessageBox(kTextOleActive, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION));
      *pResult = closed;
      return TRUE;
    }
    case kMsgFatalAt:
    case kMsgFatalLine:
      // Obeyed only when sent from inside the program: another program's
      // message carries no pointer this one may read (posted ones are
      // dropped before they are dispatched, PreTranslateMessage).
      if (user::InSendMessageFromOtherProgram()) return TRUE;
      // No return follows either call, so the switch counts on both not coming back. Otherwise the
      // packed number in lParam would be read as a text pointer, and the next case would run.
      if (msg == kMsgFatalAt)
        AppFatalErrorAt(LOWORD(static_cast<DWORD>(lParam)), nullptr, 4, kAppPromptInternal);
      AppFatalError(4, kAppPromptInternal, reinterpret_cast<LPCSTR>(lParam), static_cast<long>(wParam));
    case kMsgEnsureFree: *pResult = MmEnsureFreeSpace(static_cast<DWORD>(lParam), MM_NOWARN | MM_NOASK); return TRUE;
    case kMsgCompact: *pResult = MmGlobalCompact(static_cast<DWORD>(lParam), 0, MM_NOWARN | MM_NOASK); return TRUE;
    case kMsgRelease4: MmReleaseMemory(4); return TRUE;
    case kMsgReleaseAll: MmReleaseMemory(0); return TRUE;
    case kShareErrorMessage:
      *pResult = m_share.ReportError(static_cast<UINT>(wParam), static_cast<short>(LOWORD(static_cast<DWORD>(lParam))),
                                     HIWORD(static_cast<DWORD>(lParam)));
      return TRUE;
    case kMsgViewerExited: *pResult = m_share.OnViewerExited(); return TRUE;
    case kMsgHostExited: *pResult = m_share.OnHostExited(); return TRUE;
    case kMsgNothing464:
    case kMsgNothing467: return TRUE;
    case OM_PRINTCAPTURE:
      // Every capture message clears the start time, and only kCaptureStarted sets it again, so
      // the end code or an unknown one leaves it at 0.
      m_captureStart = 0;
      if (wParam == kCaptureStarted) m_captureStart = GetTickCount();
      if (wParam == kCaptureEnded) {
        static_cast<void>(EnableWindow(TRUE));
        // For the end of a capture lParam is the task to tell; 0 means there is none.
        if (lParam != 0)
          static_cast<void>(PostAppMessage(reinterpret_cast<HTASK>(lParam), NbProgram().messages[kPrintCaptureDone], 0, 0));
      }
      return TRUE;
    default: break;
  }
  if (msg >= 0x432 && msg <= 0x437) return TRUE;  // the address-book client: none in this build
  // This number is looked up at run time and so cannot be a case label. The test for 0 keeps
  // WM_NULL from matching an entry that is still 0.
  if (msg != 0 && msg == NbProgram().messages[kShareNotebook]) {
    OnShareNotebook();
    return TRUE;
  }
  return FALSE;
}

// ---------------------------------------------------------------- 0x468

LRESULT CMainFrame::OnNotify(WPARAM wCode, LPARAM lParam) {
  // What lParam is depends on the code: a record that the handler deletes (3, 9, 15 to 17, 32 to
  // 34), a record the sender keeps and reads the answer from (30, 38, 39, 41), or a plain number
  // (20, 23, 24, 26). A new code that carries a record to delete also needs its case in
  // NbFreeNoticeRecord.
  switch (wCode) {
    case 1:
    case 2: PagesChanged(); return 0;
    case 3:
    case 17:
    case 15:
    case 16:
    case 32:
    case 33: AnnotationNotice(wCode, lParam); return 0;
    case 34: {
      // Nothing is shown for this code; the record and its list are only released, by the same
      // steps as in NbFreeNoticeRecord.
      std::unique_ptr<OmPageListRecord> rec(reinterpret_cast<OmPageListRecord*>(lParam));
      if (rec != nullptr && rec->pPages != nullptr) {
        rec->pPages->clear();
        delete rec->pPages;
      }
      return 0;
    }
    case 5:
    case 6: RefreshAttendees(); return 0;
    case 13: m_publicPage.OnSelectionChanged(reinterpret_cast<CCANNOTATION*>(lParam)); return 0;
    case 8:
    case 9: {
      // Only code 9 carries a record, so for code 8 lParam is never taken as a pointer. The record
      // lives to the end of this block, because MeetingFileRead only borrows it.
      std::unique_ptr<OmFileNotice> rec(wCode == 9 ? reinterpret_cast<OmFileNotice*>(lParam) : nullptr);
      if (m_om != nullptr) static_cast<void>(m_om->GoToFirstPage(0, 1, FALSE));
      m_publicPage.ShowPage(TRUE);
      m_status.Send(ZNSTB_SETGAUGE, 5, -1);
      // This runs before the private pane is shown, because it may reset the private meeting and
      // load the companion file into it.
      if (wCode == 9) MeetingFileRead(rec.get());
      m_privatePage.ShowPage(TRUE);
      RefreshTabs();
      ShowPagePosition();
      RefreshAttendees();
      // Code 9 also gives back one level of the disable count, just as code 11 with a nonzero
      // lParam would.
      if (wCode == 9) Enable(1);
      return 0;
    }
    case 10: Disable(lParam); return 0;
    case 11: Enable(lParam); return 0;
    case 12:
      // The drag is ended first so that it is not still running while the question about saving is
      // dealt with.
      EndDrag();
      return QuerySaveChanges(LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam)), 3);
    case kOmCodeTransferReceipt:
      // The receipt dialog is not built: the offer stays unanswered, and
      // its record is the frame's to free.
      NbFreeNoticeRecord(OM_NOTIFY, wCode, lParam);
      return 0;
    case kOmNotifyOleChanged:
      // The new annotation that takes a changed object over is not built:
      // the record is the frame's to free.
      NbFreeNoticeRecord(OM_NOTIFY, wCode, lParam);
      return 0;
    case 19:
      HideRemotePointers();
      if (m_cm != nullptr) m_cm->ResetLink();
      m_status.Send(ZNSTB_SETGAUGE, 5, -1);
      m_status.Send(ZNSTB_SETGAUGE, 6, -1);
      SetWaitCursor(FALSE);
      static_cast<void>(::SetFocus(m_hWnd));
      return 0;
    case 20: m_status.Send(ZNSTB_SETGAUGE, 5, lParam); return 0;
    case 21: UpdateFrameTitle(); return 0;
    case 22: {
      const bool waiting = lParam != 0;
      // The box must exist before the line is set, since SetStatusLine drops the text when there
      // is no window. Setting m_mergeStatus below is what lets codes 23 to 27 and 35 act on the
      // box.
      OpenStatusBox();
      SetStatusLine(kStatusLine, Text(waiting ? kTextWaitingConnection : kTextMerging));
      static_cast<void>(ZnStatusBox(m_connectionStatus, ZNSB_SHOWFLAG, waiting ? 32 : 16, 0));
      m_mergeStatus = TRUE;
      m_publicPage.ClearSelection();
      return 0;
    }
    // Both words count from 0 and are shown from 1: an lParam of 0x00040001 gives 2 and 5.
    case 23: MergeLine(941, LOWORD(static_cast<DWORD>(lParam)) + 1, HIWORD(static_cast<DWORD>(lParam)) + 1); return 0;
    case 24: MergeLine(942, static_cast<int>(lParam), 0); return 0;
    case 25: MergeLine(943, 0, 0); return 0;
    case 26: MergeLine(944, static_cast<int>(lParam) + 1, 0); return 0;
    case 27:
      if (!m_mergeStatus) return 0;
      // The last line is written while m_mergeStatus is still set, because MergeLine does nothing
      // once it is cleared.
      MergeLine(945, 0, 0);
      if (m_cm != nullptr) m_cm->CloseStatusWindow(m_connectionStatus);
      m_mergeStatus = FALSE;
      return 0;
    case 30: {
      auto* q = reinterpret_cast<OmWaitQuestion*>(lParam);
      if (q == nullptr) return 0;
      const int answer = FrameMessageBox(kTextWaitData, kAppDefaultCaption, MB_YESNOCANCEL | MB_ICONQUESTION,
                                         static_cast<int>(q->nPercent));
      // The answer goes into the sender's record after the box closes, so the sender has to keep
      // the record alive until this call returns.
      q->wAnswer = static_cast<WORD>(answer);
      return 0;
    }
    case 31: m_transferIndex = static_cast<int>(lParam); return 0;
    case 35: {
      const auto* lines = reinterpret_cast<const OmRefusalLines*>(lParam);
      if (!m_mergeStatus || lines == nullptr) return 0;
      // With the flag cleared, later progress lines cannot overwrite the refusal and code 27 will
      // not close the box. m_expectedEnd keeps OnParticipantNotice from also announcing that the
      // notebook was closed.
      m_mergeStatus = FALSE;
      m_expectedEnd = TRUE;
      const char* texts[] = {lines->heading, lines->reason, lines->version};
      // A null text leaves that line of the box as it was.
      for (int i = 0; i < 3; ++i)
        if (texts[i] != nullptr) SetStatusLine(i, texts[i]);
      static_cast<void>(ZnStatusBox(m_connectionStatus, ZNSB_SHOWFLAG, 32, 0));
      return 0;
    }
    case 36: EndDrag(); return 0;
    case 37:
      if (m_connectionStatus == nullptr) OpenStatusBox();
      return 0;
    case 38: BusyQuery(lParam); return 0;
    case 39: IncomingCall(lParam); return 0;
    case 40:
      // Unlike code 27 this writes no last line and does not ask whether a merge was running; it
      // also marks the end as expected, so no closing box follows.
      m_mergeStatus = FALSE;
      m_expectedEnd = TRUE;
      if (m_cm != nullptr) m_cm->CloseStatusWindow(m_connectionStatus);
      return 0;
    // With a record, 0 tells the sender not to hold its message. Without one, the message that was
    // held earlier is resumed.
    case 41: {
      // Without the OLE document no object can be open: the message may run.
      if (auto* hold = reinterpret_cast<OmOleHold*>(lParam)) hold->wHold = 0;
      else if (m_om != nullptr) m_om->ResumeHeldMessage();
      return 0;
    }
    default: return 0;
  }
}

void CMainFrame::OpenStatusBox() {
  // The handle can outlive its window, so it is tested with IsWindow as well; a box that has been
  // destroyed is created anew.
  if (m_connectionStatus != nullptr && ::IsWindow(m_connectionStatus)) return;
  const std::string title = Text(kTextReceiving);
  m_connectionStatus = reinterpret_cast<HWND>(ZnStatusBox(m_hWnd, ZNSB_CREATE, 33, Ptr(title.c_str())));
  for (int i = 0; i < 3; ++i) static_cast<void>(ZnStatusBox(m_connectionStatus, ZNSB_LINEATTR, static_cast<UINT>(i), 256));
}

void CMainFrame::SetStatusLine(int nLine, const std::string& text) {
  if (m_connectionStatus == nullptr) return;
  static_cast<void>(ZnStatusBox(m_connectionStatus, ZNSB_SETLINE, static_cast<UINT>(nLine), Ptr(text.c_str())));
}

// Both numbers are passed to each pattern, and snprintf ignores those it does not use. A pattern
// may therefore hold at most two integer fields, the first for a. Text beyond 255 characters is
// cut off.
void CMainFrame::MergeLine(UINT nId, int a, int b) {
  if (!m_mergeStatus) return;
  std::string pattern = Text(nId);
  char buf[256];
  std::snprintf(buf, sizeof buf, pattern.c_str(), a, b);
  SetStatusLine(kStatusLine, buf);
  static_cast<void>(ZnStatusBox(m_connectionStatus, ZNSB_SHOWFLAG, 16, 0));
}

void CMainFrame::PagesChanged() {
  // The flag is cleared before the pages are read, not after, so a change that sets it again
  // during the refresh is not lost.
  OmPageListNoticePending() = 0;
  SetWaitCursor(TRUE);
  RefreshTabs();
  ShowPagePosition();
  RefreshAttendees();
  const bool linked = (m_modeFlags & kModeLinkedPages) != 0;
  // The panes are shown anew only when no edit stands in the way: one on the public page, or in
  // linked mode one on the private page. Otherwise the branch below keeps the panes as they are,
  // and just reports the page again and realigns the public tab.
  if (!m_publicPage.IsEditing() && (!linked || !m_privatePage.IsEditing())) {
    m_publicPage.ShowPage(TRUE);
    m_status.Send(ZNSTB_SETGAUGE, 5, -1);
    m_privatePage.ShowPage(TRUE);
  } else if (m_om != nullptr) {
    static_cast<void>(m_om->GoToPage(m_publicPage.GetPage(), 1, FALSE));
    // The index can be negative when there is no current page. Raising it to 0 keeps it from
    // turning into a huge WPARAM.
    m_publicTabs.Send(ZNTB_SETCURRENT, static_cast<WPARAM>(std::max(0, m_om->CurrentPageIndex(FALSE))), 0);
  }
  SetWaitCursor(FALSE);
}

void CMainFrame::AnnotationNotice(WPARAM wCode, LPARAM lParam) {
  // The record is owned from here on, so each early return frees it. Code 33 has no work of its
  // own and reaches the default case just for that.
  std::unique_ptr<OmNotifyRecord> rec(reinterpret_cast<OmNotifyRecord*>(lParam));
  if (rec == nullptr) return;
  const BOOL bPrivate = rec->nPane != 0 ? TRUE : FALSE;
  CPageWnd& pane = PageWindow(bPrivate ? 1 : 0);
  CCANNOTATION* a = rec->pAnnotation;
  CCPAGE* page = rec->pPage;
  // The page is only compared by address here, so a stale pointer does no harm.
  const bool current = m_om != nullptr && page != nullptr && m_om->CurrentPage(bPrivate) == page;
  switch (wCode) {
    case 17:
    case 3: {
      // Posted: only an annotation still in its meeting is touched, and
      // its page is the one that holds it now.
      CCPAGE* holder = PageHolding(m_om.get(), bPrivate, a, page);
      if (holder == nullptr) return;
      // Code 17 is code 3 with one step before it: the page extent is grown first, so that the
      // redraw below already works with the new extent.
      if (wCode == 17) a->GrowPageExtent();
      // Cleared before the tests on what is shown: the notice counts as read even when the
      // annotation lies on a page that is not on screen.
      a->m_changeNotice = 0;
      if (bPrivate && !pane.HasPage()) return;
      // m_om needs no test here, because PageHolding could not have found a holder without it.
      if (a->GetPage() == nullptr || m_om->CurrentPage(bPrivate) != holder) return;
      if (IsPicture(a)) {
        // A picture can change the palette that the whole page is drawn with, so the full pane is
        // redrawn and not just the annotation. The palette waits until all of the picture's data
        // has arrived.
        if (a->HasAllBlobData()) RebuildPagePalette();
        pane.RedrawAll();
      } else {
        pane.RedrawAnnotation(a);
      }
      return;
    }
    case 15:
      if (current && a != nullptr) {
        if (IsPicture(a)) {
          RebuildPagePalette();
          pane.RedrawAll();
        } else {
          pane.RedrawAnnotation(a);
        }
      }
      // Wherever it was, nothing of the pane may point at it any more: it is
      // freed once the undo list lets it go.
      if (a != nullptr) pane.ForgetPending(a);
      if (a != nullptr) a->m_removed = 1;
      return;
    case 16:
      // In linked mode the private pane is shown with FALSE, the value GoToPage also passes when a
      // page has no companion.
      if (bPrivate) m_privatePage.ShowPage((m_modeFlags & kModeLinkedPages) == 0);
      if (page != nullptr) page->m_removed = 1;
      // During a public edit PagesChanged takes its second branch, which leaves the edit alone but
      // brings the tabs and the reported page up to date.
      if (m_publicPage.IsEditing()) PagesChanged();
      return;
    case 32:
      if (bPrivate) m_privatePage.ShowPage(TRUE);
      return;
    default: return;
  }
}

// The companion private notebook of an opened meeting, and the recovery's
// steps once the meeting is read.
void CMainFrame::MeetingFileRead(const OmFileNotice* rec) {
  NbProgramState& prog = NbProgram();
  const BOOL merge = rec != nullptr && rec->dwValue != 0 ? TRUE : FALSE;
  const std::string path = rec != nullptr && rec->pszPath != nullptr ? rec->pszPath : "";
  // Opening a meeting starts with an empty private one. A merge keeps the private pages, and the
  // companion file is then opened with the merge flag.
  if (!merge && m_om != nullptr) static_cast<void>(m_om->ResetPrivateMeeting());
  NbMeetingFileEntries& files = NbMeetingFiles();
  std::unique_ptr<RWCString> name(path.empty() ? nullptr : OmCompanionFileName(path.c_str(), TRUE));
  const std::string companion = name != nullptr ? name->data() : "";
  int result = 0;
  if (files.open && !companion.empty()) {
    OFSTRUCT of{};
    // OF_EXIST only tests for the file and leaves no handle open. A missing companion is not an
    // error: result stays 0, no box appears, and the meeting still joins the recent files.
    if (OpenFile(companion.c_str(), &of, OF_EXIST) != HFILE_ERROR) result = files.open(companion.c_str(), merge, TRUE);
  }
  if (prog.recovering) {
    if (!prog.recoveredName.empty() && files.setName) {
      files.setName(FALSE, prog.recoveredName.c_str());
      UpdateFrameTitle();
    }
    // Marked after the recovered name is set, and followed by another title update, so the title
    // reflects both the name and the modified state.
    if (m_om != nullptr) m_om->MarkModified(TRUE);
    UpdateFrameTitle();
    prog.meetingLoaded = TRUE;
  }
  // During a recovery a companion that fails to open is passed over without a box. The flag is
  // cleared on both ways out, so the next file read is an ordinary one.
  if (result != 0) {
    if (!prog.recovering) static_cast<void>(NbShowFileError(this, result, companion.c_str(), FALSE));
    prog.recovering = FALSE;
    return;
  }
  if (!prog.recovering && !path.empty()) {
    std::string ansi = path;
    // Converted in place on a copy, since path still holds the OEM spelling that came with the
    // notice.
    OemToAnsi(ansi.data(), ansi.data());
    AddRecentFile(ansi);
  }
  prog.recovering = FALSE;
}

void CMainFrame::Disable(LPARAM lParam) {
  SetWaitCursor(TRUE);
  // The watch goes to state 2, with its start time, only for an lParam of 0 during an active
  // conference. Once there, a further Disable neither lowers the state nor restarts the time.
  if (lParam == 0 && m_om != nullptr && m_om->IsConferenceActive() != 0 && m_watchState != 2) {
    m_watchState = 2;
    m_watchStart = GetTickCount();
  } else if (m_watchState != 2) {
    m_watchState = 1;
  }
  // The nesting depth is kept as the value of a window property. A missing property reads as 0, so
  // the first call gives 1 and disables; a second gives 2 and returns below.
  const auto depth = reinterpret_cast<std::uintptr_t>(GetProp(m_hWnd, kDisableDepthProperty)) + 1;
  static_cast<void>(SetProp(m_hWnd, kDisableDepthProperty, reinterpret_cast<HANDLE>(depth)));
  if (depth != 1) return;
  if (HasMouseCapture(TRUE)) {
    // During a mouse capture the frame is not disabled yet. The flag records the wish, and Enable
    // drops it if the last release comes first.
    m_deferredDisable = TRUE;
    return;
  }
  // The notices hold the frame disabled beside whoever else does (a modal
  // dialog or box); each party's release leaves the others' holds.
  static_cast<void>(ApplyDeferredDisable());
}

void CMainFrame::Enable(LPARAM lParam) {
  // After two Disable calls the first Enable gives 1 and only lowers the count; the second gives 0
  // and releases. An Enable without a Disable gives -1 and takes the final path too, where
  // m_disabledByNotice keeps it from releasing a hold that was never taken.
  const auto depth = static_cast<long>(reinterpret_cast<std::uintptr_t>(GetProp(m_hWnd, kDisableDepthProperty))) - 1;
  if (depth > 0) {
    static_cast<void>(SetProp(m_hWnd, kDisableDepthProperty, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(depth))));
    SetWaitCursor(FALSE);
    // With holds remaining, a nonzero lParam keeps a running watch in state 2; otherwise it falls
    // back to 1 and its start time is forgotten.
    if (lParam != 0 && m_watchStart != 0) {
      m_watchState = 2;
    } else {
      m_watchState = 1;
      m_watchStart = 0;
    }
    return;
  }
  static_cast<void>(RemoveProp(m_hWnd, kDisableDepthProperty));
  m_watchState = 0;
  m_watchStart = 0;
  SetWaitCursor(FALSE);
  // The disable was still waiting for the mouse and was never applied, so there is no hold to give
  // back.
  if (m_deferredDisable) {
    m_deferredDisable = FALSE;
    return;
  }
  // The notices let go of their hold: a dialog or box that still runs
  // keeps the frame disabled, or its commands would run beside it.
  if (!m_disabledByNotice) return;
  m_disabledByNotice = FALSE;
  static_cast<void>(user::ReleaseDisabled(m_hWnd));
  // The focus is taken only if no other party still holds the frame disabled.
  if (IsWindowEnabled()) static_cast<void>(::SetFocus(m_hWnd));
}

void CMainFrame::EndDrag() {
  // Sent and not posted, so it has been handled before the capture is tested below.
  if (m_trackingMouse) static_cast<void>(SendMessage(0x401, 0, 0));
  CPageWnd& pane = PageWindow(m_activePane);
  if (pane.m_hWnd == nullptr || !HasMouseCapture(TRUE) || GetCapture() != pane.m_hWnd) return;
  POINT pt{};
  static_cast<void>(GetCursorPos(&pt));
  static_cast<void>(::ScreenToClient(pane.m_hWnd, &pt));
  // The pane gets an ordinary button release at the cursor's present place and so finishes the
  // drag by its normal route. The point is converted first because WM_LBUTTONUP carries client
  // coordinates.
  static_cast<void>(pane.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y)));
}

void CMainFrame::BusyQuery(LPARAM lParam) {
  auto* q = reinterpret_cast<OmBusyQueryRecord*>(lParam);
  if (q == nullptr) return;
  CCPAGE* page = q->pPage;
  bool busy = page != nullptr && page->FindAnnotationInUse() != nullptr;
  const bool linked = (m_modeFlags & kModeLinkedPages) != 0;
  if (!busy && linked && page != nullptr && m_om != nullptr) {
    CCPAGE* companion = m_om->GoToPageById(page->GetId(), 2, TRUE);
    // In linked mode the page with the same id on the private side counts as well: an annotation
    // in use there, or an edit in the private pane, makes the public page busy.
    busy = companion != nullptr && (companion->FindAnnotationInUse() != nullptr || m_privatePage.IsEditing());
  }
  if (!busy) busy = IsRemotePointerOnPage(page) != FALSE;
  for (CPageWnd* pane : {&m_publicPage, &m_privatePage})
    if (pane->ShowsPage(page) && (pane->IsDragging() || pane->IsEditing())) busy = true;
  if (m_trackingMouse) busy = true;
  // The answer is only ever raised to 1, so the sender must set it to 0 before asking.
  if (busy) q->wAnswer = 1;
}

void CMainFrame::IncomingCall(LPARAM lParam) {
  auto* call = reinterpret_cast<OmCallNotice*>(lParam);
  if (call == nullptr) return;
  m_mergeStatus = TRUE;
  const NbProgramState& prog = NbProgram();
  // Without screening wAccepted is left as the sender set it. A refused call ends as code 40 does,
  // with the box closed and the end marked as expected.
  if (prog.callScreening != 0) {
    call->wAccepted = CmPromptIncomingCall(m_hWnd, FullName(call->pCaller).c_str()) ? 1 : 0;
    if (call->wAccepted == 0) {
      m_mergeStatus = FALSE;
      m_expectedEnd = TRUE;
      if (m_cm != nullptr) m_cm->CloseStatusWindow(m_connectionStatus);
      return;
    }
  }
  if (call->wAskMerge == 0) return;
  // A setting of 2 asks the user and stores 1 or 0; another value is itself the choice, so 0 gives
  // 0 without a prompt.
  call->wChoice = prog.mergeControl == 2 ? (CmPromptSaveOrMerge(m_hWnd) ? 1 : 0) : prog.mergeControl;
}

// ---------------------------------------------------------------- 0x469 and 0x466

LRESULT CMainFrame::OnUserError(WPARAM wCode, LPARAM lParam) {
  switch (wCode) {
    case kUserErrorPageBusy: {
      std::unique_ptr<OmNotifyRecord> rec(reinterpret_cast<OmNotifyRecord*>(lParam));
      // Posted: an annotation that left its meeting meanwhile names nobody.
      const CCPARTICIPANT* who = nullptr;
      // A page found here proves both that m_om exists and that the annotation is still in the
      // meeting, which makes the read of its owner on the next line valid. Otherwise who stays
      // null and the box shows the unknown name.
      if (rec != nullptr && PageHolding(m_om.get(), rec->nPane != 0 ? TRUE : FALSE, rec->pAnnotation, rec->pPage) != nullptr)
        who = m_om->ParticipantAt(rec->pAnnotation->GetOwner());
      const std::string name = FullName(who);
      static_cast<void>(FrameMessageBox(kTextPageBusy, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION, name.c_str(),
                                        name.c_str()));
      return 0;
    }
    case kUserErrorPageMove: {
      // Nothing is shown for this code; taking the record over is what frees it.
      std::unique_ptr<OmNotifyRecord> rec(reinterpret_cast<OmNotifyRecord*>(lParam));
      return 0;
    }
    case kUserErrorFile: {
      std::unique_ptr<OmFileNotice> rec(reinterpret_cast<OmFileNotice*>(lParam));
      if (rec == nullptr) return 0;
      std::string path = rec->pszPath != nullptr ? rec->pszPath : "";
      OemToAnsi(path.data(), path.data());
      // The low word picks the text and the high word the buttons: 0x00010002 shows string 893
      // with OK and Cancel, 0x00000002 the same string with OK alone. The button pressed is
      // returned as the result of the message.
      const BOOL ask = HIWORD(rec->dwValue) != 0;
      return FrameMessageBox(FileErrorString(LOWORD(rec->dwValue)), kAppDefaultCaption,
                             (ask ? MB_OKCANCEL : MB_OK) | MB_ICONEXCLAMATION, path.c_str());
    }
    case kUserErrorOleBusy: {
      std::unique_ptr<OmNotifyRecord> rec(reinterpret_cast<OmNotifyRecord*>(lParam));
      // Unlike the page-busy case, an annotation that has left the meeting, or is not an OLE
      // object, brings up no box at all.
      if (rec == nullptr || PageHolding(m_om.get(), rec->nPane != 0 ? TRUE : FALSE, rec->pAnnotation, rec->pPage) == nullptr ||
          rec->pAnnotation->isA() != kCCOLEANNOTATION)
        return 0;
      const std::string name = FullName(m_om != nullptr ? m_om->ParticipantAt(rec->pAnnotation->GetOwner()) : nullptr);
      static_cast<void>(FrameMessageBox(kTextOleBusy, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION, name.c_str(),
                                        name.c_str()));
      return 0;
    }
    default: return 0;
  }
}

LRESULT CMainFrame::OnParticipantNotice(WPARAM wParam, LPARAM) {
  if (wParam == 0 && !m_expectedEnd) {
    // During a mouse capture the box is put off, and m_noticePending records that it is still due.
    if (HasMouseCapture(TRUE))
      m_noticePending = TRUE;
    else
      static_cast<void>(FrameMessageBox(kTextClosedNotebook, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION));
  }
  // The expectation covers a single notice: whatever wParam was, the next notice with 0 shows the
  // box again unless the end is announced anew.
  m_expectedEnd = FALSE;
  return 0;
}
