/*
 * Opens a meeting file for the public meeting in up to three steps of one message. Phase 0 claims
 * the request; a merge then goes straight on in the same object, while a replacement puts a phase
 * 1 copy inside a percentage request that runs it when the wait is over. Phase 1 asks about
 * saving, reads the file and, when replacing in a conference, sends the meeting out as phase 2,
 * where a receiving PC adopts it. SetOpenPending(1) is matched by SetOpenPending(2) wherever an
 * open begun here ends, so a new way out needs that call too.
 */
#include "notebook/protocol/zopenf.h"

#include <cstdio>

#include "notebook/base/omfile.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/omservices.h"
#include "notebook/model/ostate.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omwire_impl.h"
#include "notebook/protocol/zpercent.h"
#include "notebook/protocol/zsync.h"
#include "platform/user/message.h"

namespace {

constexpr UINT kIdsAskSave = 801;
constexpr UINT kIdsOtherClosed = 799;
constexpr UINT kIdsCaptionOpen = 921;
constexpr LPARAM kStyleYesNoCancel = 3;
constexpr LPARAM kStyleYesNo = 4;
constexpr WPARAM kOmCodeFileRead = 9;
constexpr WPARAM kOmErrorFile = 3;

// The blob transfer pump held while a meeting is read or replaced, back to
// what it was after.
class PumpHold {
 public:
  // The earlier pause state is kept rather than assumed, so a hold taken while the pump is already
  // paused leaves it paused.
  PumpHold() : m_was(CBlobTransferManager::IsPaused()) { CBlobTransferManager::SetPaused(TRUE); }
  ~PumpHold() { CBlobTransferManager::SetPaused(m_was); }
  PumpHold(const PumpHold&) = delete;
  PumpHold& operator=(const PumpHold&) = delete;

 private:
  BOOL m_was;
};

void dropMeeting(CCMEETING* m) {
  if (m == nullptr) return;
  m->Clear(-1);
  delete m;
}

}  // namespace

CCOPENFILEMESSAGE::CCOPENFILEMESSAGE(CObjectManager* pOM, LPCSTR pszPath, BOOL bMerge)
    : CCOMMESSAGE(pOM), m_path(pszPath != nullptr ? pszPath : ""), m_merge(bMerge != 0 ? 1 : 0), m_madeHere(true) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

// m_ownsMeeting stays at its default false, since with two owners both destructors would drop the
// same meeting. m_madeHere is copied because phase 1 runs on a copy and refuses a message without
// it.
CCOPENFILEMESSAGE::CCOPENFILEMESSAGE(const CCOPENFILEMESSAGE& other)
    : CCOMMESSAGE(other),
      m_version(other.m_version),
      m_path(other.m_path),
      m_merge(other.m_merge != 0 ? 1 : 0),
      m_meeting(other.m_meeting),
      m_madeHere(other.m_madeHere) {}

CCOPENFILEMESSAGE::~CCOPENFILEMESSAGE() {
  if (m_ownsMeeting) dropMeeting(m_meeting);
}

RW_DEFINE_COLLECTABLE(CCOPENFILEMESSAGE)

void CCOPENFILEMESSAGE::children(RWChildren& out) const {
  out.push_back({"meeting", m_meeting, m_ownsMeeting ? RWEdge::OwnsDeep : RWEdge::Ref});
}

// restoreGuts must read in this same order. m_madeHere is not written, so a message built from the
// stream starts without it and has to pass the other half of IsOwnRequest.
void CCOPENFILEMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  s.put(m_path).put(m_merge);
  CheckStream(s);
  omwire::PutObject(s, m_meeting);
  CheckStream(s);
}

void CCOPENFILEMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  s.get(m_path).get(m_merge);
  CheckStream(s);
  // A meeting left by an earlier restore is dropped first, or overwriting the pointer would leak
  // it.
  if (m_ownsMeeting) dropMeeting(m_meeting);
  m_meeting = omwire::GetObject<CCMEETING>(s).release();
  m_ownsMeeting = m_meeting != nullptr;
  CheckStream(s);
}

int CCOPENFILEMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return OnPhase0();
    case 1:
      return OnPhase1();
    case 2:
      return OnPhase2();
    default:
      return 1;
  }
}

// StopWaiting of the percentage request calls this on the wrapped copy, which is in phase 1. In
// other phases this message has no pending open to take back.
void CCOPENFILEMESSAGE::OnCancel() {
  if (GetPhase() != 0 && GetPhase() != 1) return;
  CObjectManager* om = GetObjectManager();
  om->GetMeetingState()->SetOpenPending(2);
  SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeEnable, 1);
}

bool CCOPENFILEMESSAGE::IsOwnRequest() const {
  return m_madeHere || (IsFromLocal() && GetObjectManager()->TakeOpenRequest(m_path.data()));
}

int CCOPENFILEMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  // A path from another PC never names a file to read here.
  if (!IsOwnRequest()) {
    std::fprintf(stderr, "zopenf: an open request that this PC did not make: dropped\n");
    return NoStep();
  }
  // Set before the busy test, so a deferred message that runs phase 0 again passes IsOwnRequest
  // without a second TakeOpenRequest call.
  m_madeHere = true;
  if (om->GetMeetingState()->IsBusy()) return om->DeferMessage(this);
  om->GetMeetingState()->SetOpenPending(1);
  SetPhase(1);
  if (m_merge != 0) return OnPhase1();
  // Copied while the phase is 1, so the copy resumes in OnPhase1; this object is then finished and
  // cannot run the same step itself.
  auto* copy = new CCOPENFILEMESSAGE(*this);
  SetPhase(kMsgFinished);
  CCOMMESSAGE* wait = new CCREQUESTPERCENTAGESMESSAGE(om, copy, kIdsCaptionOpen);
  return OmExecuteMessage(&wait);
}

void CCOPENFILEMESSAGE::EndAtArbitrator() {
  CObjectManager* om = GetObjectManager();
  SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeEnable, 1);
  // A merge sent no percentage request, so there is no wait at the other PCs to end.
  if (m_merge == 0) {
    CCOMMESSAGE* sync = new CCSYNCRONIZEMESSAGE(om);
    static_cast<void>(OmExecuteMessage(&sync));
  }
  om->GetMeetingState()->SetOpenPending(2);
}

int CCOPENFILEMESSAGE::OnPhase1() {
  SetPhase(kMsgFinished);
  CObjectManager* om = GetObjectManager();
  if (!m_madeHere) {
    std::fprintf(stderr, "zopenf: an open step that this PC did not start: dropped\n");
    return 1;
  }
  if (SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeAskSave, MAKELONG(kIdsAskSave, kStyleYesNoCancel)) ==
      kOmAnswerCancel) {
    EndAtArbitrator();
    om->RunPendingMessages();
    return 1;
  }
  int code = 0;
  {
    PumpHold hold;
    code = om->ReadMeetingFile(m_merge, m_path.data(), FALSE);
  }
  if (code != kOmFileOk) {
    EndAtArbitrator();
    static_cast<void>(OmSendFileNotice(OM_USERERROR, kOmErrorFile, static_cast<DWORD>(code), m_path.data()));
    om->RunPendingMessages();
    return 1;
  }
  if (m_merge == 0 && om->IsConferenceEstablished() != 0) {
    // The meeting is only borrowed for the send: m_ownsMeeting stays false and the pointer is
    // cleared afterwards. The phase must be 2 during Send, because the receivers choose their step
    // by it.
    m_meeting = om->GetMeeting(FALSE);
    SetSenderIndex(om->LocalParticipantIndex());
    SetPhase(2);
    Send();
    SetPhase(kMsgFinished);
    m_meeting = nullptr;
  }
  static_cast<void>(OmSendFileNotice(OM_NOTIFY, kOmCodeFileRead, m_merge != 0 ? 1 : 0, m_path.data()));
  om->GetMeetingState()->SetOpenPending(2);
  om->RunPendingMessages();
  return 1;
}

int CCOPENFILEMESSAGE::OnPhase2() {
  SetPhase(kMsgFinished);
  CObjectManager* om = GetObjectManager();
  CCPARTICIPANT* arbitrator = om->GetArbitrator();
  if (m_meeting == nullptr || IsFromLocal() || arbitrator == nullptr ||
      GetSenderIndex() != om->ParticipantIndex(arbitrator)) {
    std::fprintf(stderr, "zopenf: a meeting that is not the arbitrator's, or none: dropped\n");
    return 1;
  }
  // The answer is not used: the question offers no cancel, and the replacement goes ahead either
  // way.
  SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeAskSave, MAKELONG(kIdsOtherClosed, kStyleYesNo));
  om->EndRemoteWait();
  CCMEETING* meeting = m_meeting;
  {
    PumpHold hold;
    meeting->MarkModified();
    // Ownership is given up before the manager takes the meeting, or this message's destructor
    // would free the public meeting. The local pointer still serves the blob request, made once
    // the pump hold has ended.
    m_ownsMeeting = false;
    m_meeting = nullptr;
    // The private notebook is emptied and takes the public meeting's id.
    // The public file keeps the untitled name: the arbitrator's path names a
    // file on its own disk, which a later save here must not write over.
    om->ReplaceMeeting(FALSE, meeting);
  }
  meeting->RequestAllMissingBlobs();
  SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeTitle, 0);
  PostMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeNewMeeting, 0);
  return 1;
}
