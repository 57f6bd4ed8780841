/*
 * Holds back an operation at one PC until the participants' data transfers are done or its user
 * declines to wait. The requester keeps a queued copy of the request with the operation inside and
 * sends the request out; the other PCs answer with a percentage, at once or after their busy state
 * or OLE action ends. An arriving report stores the sender's figure and runs the held copy, which
 * then waits on, asks the user, or runs or drops the operation. A figure of -1 stands for no
 * report yet. The phase selects the next step, so it must be right before a message is copied,
 * queued or sent.
 */
#include "notebook/protocol/zpercent.h"

#include <utility>

#include "notebook/model/dmeeting.h"
#include "notebook/model/ostate.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omblob.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/ompgmsg_impl.h"
#include "notebook/protocol/omwire_impl.h"
#include "notebook/protocol/zarbi.h"
#include "notebook/protocol/zsync.h"
#include "platform/user/message.h"

// ---------------------------------------------------------------- percent complete

CCPERCENTCOMPLETEMESSAGE::CCPERCENTCOMPLETEMESSAGE() { SetPhase(0); }

CCPERCENTCOMPLETEMESSAGE::CCPERCENTCOMPLETEMESSAGE(CObjectManager* pOM, int nPercent)
    : CCOMMESSAGE(pOM), m_percent(static_cast<std::int16_t>(nPercent)) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

RW_DEFINE_COLLECTABLE(CCPERCENTCOMPLETEMESSAGE)

void CCPERCENTCOMPLETEMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  s.put(m_percent).put(m_hangUp);
  CheckStream(s);
}

void CCPERCENTCOMPLETEMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  s.get(m_percent).get(m_hangUp);
  CheckStream(s);
}

int CCPERCENTCOMPLETEMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return OnPhase0();
    case 1:
      return OnPhase1();
    default:
      return 1;
  }
}

// Also the last step of OnSend and OnReport in the derived class: the object is left in phase 1
// and so goes on as a plain report, handled by OnPhase1 at the other PCs.
int CCPERCENTCOMPLETEMESSAGE::OnPhase0() {
  SetPhase(1);
  GetObjectManager()->ShowRemoteWaitProgress(m_percent);
  return 1;
}

int CCPERCENTCOMPLETEMESSAGE::OnPhase1() {
  SetPhase(kMsgFinished);
  CObjectManager* om = GetObjectManager();
  CCPARTICIPANT* sender = om->ParticipantAt(GetSenderIndex());
  if (sender == nullptr) return ompg::Drop(*this, "zpercent", "a report from a sender index without participant");
  // A peer's figure is kept within what a percentage can be.
  const auto percent = static_cast<std::int16_t>(m_percent < -1 ? -1 : m_percent > 100 ? 100 : m_percent);
  // A received 250 is stored as 100 and a -7 as -1, the value OnProgress reads as no answer yet.
  static_cast<void>(sender->SetPercentComplete(percent));
  // A held request means that this PC is the one waiting, so the new figure drives its OnProgress.
  // Without one, the report only moves the display.
  if (om->GetHeldRequest() != nullptr) return om->RunHeldRequest();
  om->ShowRemoteWaitProgress(om->LowestPercentComplete());
  return 1;
}

// ---------------------------------------------------------------- request

CCREQUESTPERCENTAGESMESSAGE::CCREQUESTPERCENTAGESMESSAGE() { SetPhase(6); }

CCREQUESTPERCENTAGESMESSAGE::CCREQUESTPERCENTAGESMESSAGE(CObjectManager* pOM, CCOMMESSAGE* pInner, UINT idCaption)
    : CCPERCENTCOMPLETEMESSAGE(pOM, -1), m_wrapped(pInner), m_caption(static_cast<std::int16_t>(idCaption)) {
  // The base constructor set phase 0, which would go straight to a report; 6 makes the request
  // begin at OnStart.
  SetPhase(6);
}

CCREQUESTPERCENTAGESMESSAGE::CCREQUESTPERCENTAGESMESSAGE(const CCREQUESTPERCENTAGESMESSAGE& other)
    : CCPERCENTCOMPLETEMESSAGE(other),
      m_requestVersion(other.m_requestVersion),
      m_wrapped(other.m_wrapped),
      m_windowDisabled(other.m_windowDisabled),
      m_caption(other.m_caption) {}

// OnSend, OnComplete and StopWaiting clear m_wrapped when they pass it on, which keeps this delete
// off a message that has another owner. A new copy of a request with an operation inside needs the
// same care.
CCREQUESTPERCENTAGESMESSAGE::~CCREQUESTPERCENTAGESMESSAGE() { delete m_wrapped; }

RW_DEFINE_COLLECTABLE(CCREQUESTPERCENTAGESMESSAGE)

void CCREQUESTPERCENTAGESMESSAGE::children(RWChildren& out) const {
  out.push_back({"wrapped", m_wrapped, RWEdge::OwnsDeep});
}

void CCREQUESTPERCENTAGESMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_requestVersion);
  CCPERCENTCOMPLETEMESSAGE::saveGuts(s);
  CheckStream(s);
}

void CCREQUESTPERCENTAGESMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_requestVersion);
  CCPERCENTCOMPLETEMESSAGE::restoreGuts(s);
  CheckStream(s);
}

int CCREQUESTPERCENTAGESMESSAGE::Execute() {
  // The requester's own steps never arrive from a peer: one that does must
  // not disable this PC's window nor hold a wait here.
  const int phase = GetPhase();
  // Phase 10 also runs at the requesting PC, but a peer sends it, so it is not in this list.
  if (GetSource() != kOmNoDestination && (phase == 2 || phase == 4 || phase == 6 || phase == 8)) {
    return ompg::Drop(*this, "zreqstpt", "a step of the requesting PC that arrived from a peer");
  }
  switch (phase) {
    case 0:
      return OnPhase0();
    case 1:
      return OnPhase1();
    case 2:
      return OnSend();
    case 3:
      return OnReport();
    case 4:
      return OnProgress();
    case 6:
      return OnStart();
    case 7:
      return OnRequest();
    case 8:
      return OnOleDone();
    case 9:
      return OnOleResume();
    case 10:
      return OnRemoteOle();
    default:
      return 1;
  }
}

bool CCREQUESTPERCENTAGESMESSAGE::IsOleBusy() {
  // The window procedure writes its answer through the pointer, so the call must be a SendMessage,
  // which returns after handling. If nobody fills the word in, 0 counts as not busy.
  WORD hold = 0;
  static_cast<void>(SendMessage(GetObjectManager()->GetNotifyWindow(), OM_NOTIFY, kOmCodeOleBusy,
                                reinterpret_cast<LPARAM>(&hold)));
  return hold != 0;
}

void CCREQUESTPERCENTAGESMESSAGE::CheckCurrentPage() {
  CObjectManager* om = GetObjectManager();
  if (ompg::AskBusy(*om, om->CurrentPublicPage()) != 0) {
    static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeRefreshPanes, 0));
  }
}

// The phase is left alone, so the message repeats the step that queued it: OnRequest in phase 7 or
// OnReport in phase 3.
int CCREQUESTPERCENTAGESMESSAGE::WaitForIdle() {
  SetQueued();
  return GetObjectManager()->AppendToIdleWaitList(this);
}

// ---------------------------------------------------------------- at the requesting PC

int CCREQUESTPERCENTAGESMESSAGE::OnStart() {
  CObjectManager* om = GetObjectManager();
  if (!IsOleBusy()) {
    SetPhase(2);
    return OnSend();
  }
  om->OpenOleWaitWindow(static_cast<UINT>(m_caption));
  SetQueued();
  // The request resumes in OnOleDone, which closes the wait and goes on to OnSend as if no OLE
  // action had been running.
  SetPhase(8);
  om->HoldForOle(this);
  return 1;
}

int CCREQUESTPERCENTAGESMESSAGE::OnOleDone() {
  SetPhase(2);
  CloseDataWait();
  return OnSend();
}

int CCREQUESTPERCENTAGESMESSAGE::OnSend() {
  CObjectManager* om = GetObjectManager();
  ompg::DisableMain(*om);
  // The caption marks a hang-up only at this PC, since it is not streamed. The hang-up word is,
  // and it is set before the copy below, so both the held request and the other PCs see it.
  if (m_caption == static_cast<std::int16_t>(kIdsCaptionHangUp)) {
    om->SetIncludeTransfers(1);
    OmTransferByteTotal() = 0;
    SetHangUpWord(1);
  }
  m_windowDisabled = 1;
  SetPhase(4);
  // The held copy takes phase 4, the window flag and the operation. Clearing m_wrapped before the
  // copy would lose the operation; not clearing it at all would leave two owners.
  auto* held = new CCREQUESTPERCENTAGESMESSAGE(*this);
  m_wrapped = nullptr;
  held->SetQueued();
  om->SetHeldRequest(held);
  SetPercent(om->LocalTransferPercent());
  SetPhase(7);
  // Old figures are wiped before the request goes out, so a percentage from an earlier wait cannot
  // pass for an answer and a new answer is not overwritten. The local figure is refreshed in
  // OnProgress instead.
  for (CCPARTICIPANT* p = om->FirstParticipant(); p != nullptr; p = om->NextParticipant()) {
    if (p != om->GetLocalParticipant()) static_cast<void>(p->SetPercentComplete(-1));
  }
  Send();
  SetPhase(0);
  return OnPhase0();
}

int CCREQUESTPERCENTAGESMESSAGE::OnRemoteOle() {
  SetPhase(kMsgFinished);
  GetObjectManager()->ShowRemoteOleWait();
  return 1;
}

int CCREQUESTPERCENTAGESMESSAGE::OnProgress() {
  CObjectManager* om = GetObjectManager();
  static_cast<void>(om->GetLocalParticipant()->SetPercentComplete(static_cast<std::int16_t>(om->LocalTransferPercent())));
  const int lowest = om->LowestPercentComplete();
  // Somebody has not reported yet. Once nobody is at -1, a lowest figure of 40 enables the window
  // and asks the user; a later 70 only moves the progress display, and 100 runs the operation.
  if (lowest == -1) return 1;
  const bool firstAnswers = m_windowDisabled != 0;
  if (firstAnswers) {
    ompg::EnableMain(*om);
    // Cleared before the question is sent, so a report handled while the question is open takes
    // the progress branch and does not ask again.
    m_windowDisabled = 0;
  }
  if (lowest >= 100) {
    om->CloseDataWait();
    return OnComplete();
  }
  if (!firstAnswers) {
    om->ShowDataWaitProgress(lowest);
    return 1;
  }
  OmWaitQuestion question{static_cast<WORD>(m_caption), static_cast<std::int16_t>(lowest), 0};
  static_cast<void>(
      SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeAskWait, reinterpret_cast<LPARAM>(&question)));
  switch (question.wAnswer) {
    case kOmWaitCancel:
      return StopWaiting();
    case kOmWaitNo:
      return OnComplete();
    default:
      // Yes, or no answer: waiting loses nothing.
      om->ShowDataWait(static_cast<UINT>(m_caption), lowest);
      return 1;
  }
}

int CCREQUESTPERCENTAGESMESSAGE::OnComplete() {
  CObjectManager* om = GetObjectManager();
  m_caption = -1;
  // Emptied before the operation runs, so a second pass finds nothing to run and the destructor
  // nothing to free.
  CCOMMESSAGE* run = std::exchange(m_wrapped, nullptr);
  int r = 1;
  if (run != nullptr) {
    // A PC that is not the arbitrator sends the operation through an arbitrator message. A hang-up
    // is run here directly, whoever the arbitrator is.
    if (!ompg::IsLocalArbitrator(*om) && GetHangUpWord() == 0) run = new CCARBITRATORMESSAGE(om, run);
    r = OmExecuteMessage(&run);
  }
  ClearQueued();
  SetPhase(kMsgFinished);
  return r;
}

int CCREQUESTPERCENTAGESMESSAGE::StopWaiting() {
  CObjectManager* om = GetObjectManager();
  m_caption = -1;
  if (CCOMMESSAGE* dropped = std::exchange(m_wrapped, nullptr)) {
    // The cancel step must come before the delete: an open file message, for example, takes back
    // its pending state and enables the main window there.
    dropped->OnCancel();
    delete dropped;
  }
  CCOMMESSAGE* sync = new CCSYNCRONIZEMESSAGE(om);
  // The other PCs opened their waits on this request and will see no operation follow, so the
  // synchronize message is what ends them.
  static_cast<void>(OmExecuteMessage(&sync));
  ClearQueued();
  SetPhase(kMsgFinished);
  return 1;
}

void CCREQUESTPERCENTAGESMESSAGE::CloseDataWait() { GetObjectManager()->CloseDataWait(); }

// ---------------------------------------------------------------- at every other PC

int CCREQUESTPERCENTAGESMESSAGE::OnRequest() {
  CObjectManager* om = GetObjectManager();
  if (om->GetConferenceState()->IsBusy()) {
    CheckCurrentPage();
    om->OpenRemoteWaitWindow();
    return WaitForIdle();
  }
  SetPhase(3);
  if (!IsOleBusy()) return OnReport();
  // Set before the copy, so the held copy resumes in OnOleResume. This object then turns into the
  // phase 10 notice, addressed back to the PC that asked.
  SetPhase(9);
  auto* held = new CCREQUESTPERCENTAGESMESSAGE(*this);
  held->SetQueued();
  om->HoldForOle(held);
  CheckCurrentPage();
  om->OpenOleWaitWindow(0);
  SetDestination(GetSource());
  SetPhase(10);
  return 1;
}

int CCREQUESTPERCENTAGESMESSAGE::OnOleResume() {
  CloseDataWait();
  SetPhase(3);
  return OnReport();
}

int CCREQUESTPERCENTAGESMESSAGE::OnReport() {
  CObjectManager* om = GetObjectManager();
  if (om->GetRemoteWaitWindow() == nullptr) {
    CheckCurrentPage();
    om->OpenRemoteWaitWindow();
  }
  // Tested again because the conference record may have become busy during an OLE wait. The window
  // test above keeps a repeated run from opening a second wait window.
  if (om->GetConferenceState()->IsBusy()) return WaitForIdle();
  om->SetIncludeTransfers(static_cast<WORD>(GetHangUpWord() != 0 ? 1 : 0));
  if (GetHangUpWord() != 0) OmTransferByteTotal() = 0;
  SetPercent(om->LocalTransferPercent());
  SetPhase(0);
  // The message arrived with the requester's index. OnPhase1 credits the figure to the sender
  // index, so without this line the report would count for the wrong participant.
  SetSenderIndex(om->LocalParticipantIndex());
  static_cast<void>(om->GetLocalParticipant()->SetPercentComplete(static_cast<std::int16_t>(GetPercent())));
  return OnPhase0();
}
