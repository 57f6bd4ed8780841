/*
 * Moves the arbitrator role to the participant that asks for it, then runs the wrapped operation
 * there. The asker sends the request (0), the arbitrator records the change and replies with its
 * counters (1), and the asker takes the role, tells the others and acknowledges (2); the others
 * record it and acknowledge in turn (3, 4). An asker not yet merged gets a refusal (5). One
 * message object serves several steps, with phase and sender index rewritten on the way, while
 * m_asker keeps naming the participant that wants the role.
 */
#include "notebook/protocol/zarbi.h"

#include <cstdio>
#include <memory>

#include "notebook/base/omisc.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/zpginfo.h"
#include "platform/afx/afxexcept.h"
#include "platform/kit/rwcoll.h"
#include "platform/user/message.h"

namespace {

// The phase set by one PC selects the step run by the next, so these numbers must be the same on
// all PCs.
constexpr int kPhaseAsk = 0;
constexpr int kPhaseHandOver = 1;
constexpr int kPhaseTakeRole = 2;
constexpr int kPhaseLearn = 3;
constexpr int kPhaseAck = 4;
constexpr int kPhaseRefused = 5;

// SendMessage returns only after the window has handled the code, so the window is up to date
// before the next step runs.
void notify(CObjectManager* om, WPARAM code) { SendMessage(om->GetNotifyWindow(), OM_NOTIFY, code, 0); }

}  // namespace

CCARBITRATORMESSAGE::CCARBITRATORMESSAGE(CObjectManager* pOM, CCOMMESSAGE* pWrapped)
    : CCOMMESSAGE(pOM), m_wrapped(pWrapped) {
  // The message bears the local index, and the wrapped one gets the same manager so that it can be
  // executed later.
  SetSenderIndex(pOM->LocalParticipantIndex());
  if (m_wrapped != nullptr) m_wrapped->SetContext(pOM);
  SetPhase(kPhaseAsk);
}

CCARBITRATORMESSAGE::CCARBITRATORMESSAGE(const CCARBITRATORMESSAGE& other)
    : CCOMMESSAGE(other),
      m_version(other.m_version),
      m_asker(other.m_asker),
      m_pageCount(other.m_pageCount),
      m_highest(other.m_highest) {
  // The wrapped message and the page list are duplicated in depth, because each message deletes
  // its own in the destructor.
  if (other.m_wrapped != nullptr) m_wrapped = static_cast<CCOMMESSAGE*>(other.m_wrapped->copy());
  if (other.m_pageInfo != nullptr) {
    m_pageInfo = new RWSlistCollectables();
    for (RWCollectable* e : *other.m_pageInfo) {
      if (e != nullptr) m_pageInfo->append(e->copy());
    }
  }
}

CCARBITRATORMESSAGE::~CCARBITRATORMESSAGE() {
  delete m_wrapped;
  DropPageInfo();
}

RW_DEFINE_COLLECTABLE(CCARBITRATORMESSAGE)

void CCARBITRATORMESSAGE::children(RWChildren& out) const {
  out.push_back({"wrapped", m_wrapped, RWEdge::OwnsDeep});
  out.push_back({"pageInfo", m_pageInfo, RWEdge::OwnsDeep});
}

void CCARBITRATORMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  s.put(m_asker).put(m_pageCount).put(m_highest);
  CheckStream(s);
  if (OmSaveObjectToStream(m_wrapped, s) != 0 || OmSaveObjectToStream(m_pageInfo, s) != 0) {
    AfxThrowFileException(CFileException::generic);
  }
}

void CCARBITRATORMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  s.get(m_asker).get(m_pageCount).get(m_highest);
  CheckStream(s);
  // Both owned objects are dropped and their pointers cleared before the reads, so that an
  // exception leaves nothing to be deleted twice.
  delete m_wrapped;
  m_wrapped = nullptr;
  DropPageInfo();
  m_wrapped = OmRestoreOwnedObject<CCOMMESSAGE>(s, CFileException::generic);
  m_pageInfo = OmRestoreOwnedObject<RWSlistCollectables>(s, CFileException::generic);
}

void CCARBITRATORMESSAGE::DropPageInfo() {
  if (m_pageInfo == nullptr) return;
  // The elements are destroyed first, since deleting the list alone would not free them.
  m_pageInfo->clearAndDestroy();
  delete m_pageInfo;
  m_pageInfo = nullptr;
}

BOOL CCARBITRATORMESSAGE::OnReceived() {
  const BOOL own = CCOMMESSAGE::OnReceived();
  if (m_wrapped != nullptr) {
    // Source and context must be in place before the wrapped message handles its receipt. Its
    // failure is only reported; the result is this message's own.
    m_wrapped->SetSource(GetSource());
    m_wrapped->SetContext(GetContext());
    if (!m_wrapped->OnReceived()) {
      std::fprintf(stderr, "zarbi: wrapped message %04x from %08lx names no sender here\n",
                   static_cast<unsigned>(m_wrapped->isA()), static_cast<unsigned long>(GetSource()));
    }
  }
  return own;
}

int CCARBITRATORMESSAGE::Execute() {
  switch (GetPhase()) {
    case kPhaseAsk:
      return Ask();
    case kPhaseHandOver:
      return HandOver();
    case kPhaseTakeRole:
      return TakeRole();
    case kPhaseLearn:
      return LearnArbitrator();
    case kPhaseAck:
      return Acknowledged();
    case kPhaseRefused:
      return Refused();
    default:
      return NoStep();
  }
}

void CCARBITRATORMESSAGE::ReportUnknownAsker(const char* pszWhere) const {
  std::fprintf(stderr, "zarbi: asker index %d from %08lx names no participant at the %s: dropped\n", m_asker,
               static_cast<unsigned long>(GetSource()), pszWhere);
}

int CCARBITRATORMESSAGE::Ask() {
  CObjectManager* om = GetObjectManager();
  // Stays finished unless this PC is in an active conference without the role; only then is there
  // something to ask for.
  SetPhase(kMsgFinished);
  CCPARTICIPANT* arbitrator = om->GetArbitrator();
  if (om->IsConferenceActive() != 0 && !om->GetLocalParticipant()->IsArbitrator()) {
    SetPhase(kPhaseHandOver);
    if (arbitrator != nullptr) SetDestination(arbitrator->GetId());
    // State 1 and the disabled main window last until the answer: TakeRole and Refused both set
    // state 2 and enable the window again.
    om->SetArbitrationState(1);
    notify(om, kOmCodeDisableMain);
    m_asker = static_cast<std::int16_t>(om->LocalParticipantIndex());
  }
  if (arbitrator != nullptr) return 1;
  return om->AppendToArbitratorWaitList(this) ? 1 : 0;
}

int CCARBITRATORMESSAGE::HandOver() {
  CObjectManager* om = GetObjectManager();
  CCPARTICIPANT* local = om->GetLocalParticipant();
  if (!local->IsArbitrator()) {
    // Passed on, unchanged, to the one this PC knows holds the role.
    CCPARTICIPANT* arbitrator = om->GetArbitrator();
    if (arbitrator == nullptr || arbitrator == local) return NoStep();
    SetDestination(arbitrator->GetId());
    return 1;
  }
  // A busy meeting puts the handover off; the phase is unchanged, so this step runs again from the
  // start.
  if (om->GetMeetingState()->IsBusy()) return om->DeferMessage(this) ? 1 : 0;
  // The asker is looked up by its own index field, which keeps its value however often the request
  // was passed on.
  CCPARTICIPANT* q = om->ParticipantAt(m_asker);
  if (q == nullptr || q == local) {
    ReportUnknownAsker("arbitrator");
    return NoStep();
  }
  if (!q->IsMerged()) {
    // Answered, so that the asker enables its window again.
    SetPhase(kPhaseRefused);
    if (!ReplyToSender()) return NoStep();
    SetSenderIndex(om->LocalParticipantIndex());
    return 1;
  }
  // The old holder loses the mark before the new one gets it, so that a single record carries the
  // role.
  if (CCPARTICIPANT* old = om->GetArbitrator()) old->ClearArbitrator();
  om->SetArbitrator(q);
  q->SetArbitrator();
  SetPhase(kPhaseTakeRole);
  // The new arbitrator goes on counting from these values, so pages and indexes given later do not
  // repeat earlier numbers.
  m_pageCount = om->GetArbitratedPageCount();
  m_highest = om->GetHighestIndexGiven();
  NamePagesHandedOver();
  // The reply is addressed while the sender index still names the other PC; only then is it
  // overwritten with the local one.
  if (!ReplyToSender()) return NoStep();
  SetSenderIndex(om->LocalParticipantIndex());
  return 1;
}

void CCARBITRATORMESSAGE::NamePagesHandedOver() {
  CCMEETING* m = GetObjectManager()->GetMeeting(FALSE);
  if (m == nullptr) return;
  if (m_pageInfo == nullptr) m_pageInfo = new RWSlistCollectables();
  for (int i = 0; i < m->GetCount(); ++i) {
    // Each page goes out as its id with its stored count, so the receiver can match pages by id
    // and not by their order.
    if (CCPAGE* page = m->GetPage(i)) m_pageInfo->append(new CCPAGEINFO(page->GetId(), page->GetStoredCount()));
  }
}

void CCARBITRATORMESSAGE::ApplyPagesHandedOver() {
  CCMEETING* m = GetObjectManager()->GetMeeting(FALSE);
  if (m_pageInfo != nullptr && m != nullptr) {
    for (RWCollectable* e : *m_pageInfo) {
      auto* info = dynamic_cast<CCPAGEINFO*>(e);
      if (info == nullptr) continue;
      // A page this PC lacks is skipped.
      if (CCPAGE* page = m->FindPage(info->GetPageId(), 0)) page->SetStoredCount(static_cast<WORD>(info->GetCount()));
    }
  }
  // Dropped even if nothing could be applied, so the phase 3 and 4 messages sent next do not carry
  // the list along.
  DropPageInfo();
}

int CCARBITRATORMESSAGE::TakeRole() {
  CObjectManager* om = GetObjectManager();
  // If the conference ended while the request was under way, the role is not taken and the wrapped
  // operation is cancelled as for a refusal.
  if (om->IsConferenceEstablished() == 0) return Refused();
  CCPARTICIPANT* q = om->ParticipantAt(m_asker);
  if (q == nullptr) {
    ReportUnknownAsker("asker");
    return Refused();
  }
  SetPhase(kPhaseLearn);
  if (CCPARTICIPANT* old = om->GetArbitrator()) old->ClearArbitrator();
  om->SetArbitrator(q);
  q->SetArbitrator();
  q->ClearArbitrationCandidate();
  om->SetArbitratedPageCount(m_pageCount);
  om->SetHighestIndexGiven(m_highest);
  ApplyPagesHandedOver();
  // The former arbitrator's index is kept aside: the announcement must bear the local index, but
  // ReplyToSender below needs the old one back.
  const int old = GetSenderIndex();
  SetSenderIndex(om->LocalParticipantIndex());
  Send();
  SetPhase(kPhaseAck);
  SetSenderIndex(old);
  if (ReplyToSender()) {
    SetSenderIndex(om->LocalParticipantIndex());
    Send();
  }
  SetPhase(kMsgFinished);
  // The role is settled and the window enabled before the wrapped operation runs, since that may
  // itself send or queue messages.
  om->SetArbitrationState(2);
  notify(om, kOmCodeEnableMain);
  return RunWrapped();
}

// Does for the wrapped message what its own dispatch would have done: with a nonzero result it is
// sent, unless it has queued itself. It is deleted in each case but one, a queued message with a
// nonzero result, which the queue now owns. The pointer is cleared either way, so the destructor
// does not touch it.
int CCARBITRATORMESSAGE::RunWrapped() {
  if (m_wrapped == nullptr) return 1;
  const int r = m_wrapped->Execute();
  const bool queued = m_wrapped->IsQueued();
  if (!queued && r != 0) m_wrapped->Send();
  // A message that queued itself belongs to the waiting place now.
  if (!(queued && r != 0)) delete m_wrapped;
  m_wrapped = nullptr;
  return r;
}

int CCARBITRATORMESSAGE::LearnArbitrator() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kPhaseAck);
  // The acknowledgement is addressed before anything else, while the sender index still names the
  // new arbitrator.
  if (!ReplyToSender()) return NoStep();
  CCPARTICIPANT* q = om->ParticipantAt(m_asker);
  if (q == nullptr) {
    ReportUnknownAsker("participant");
    return NoStep();
  }
  if (CCPARTICIPANT* old = om->GetArbitrator()) old->ClearArbitrator();
  om->SetArbitrator(q);
  q->SetArbitrator();
  SetSenderIndex(om->LocalParticipantIndex());
  return 1;
}

int CCARBITRATORMESSAGE::Acknowledged() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  if (CCPARTICIPANT* p = om->ParticipantAt(GetSenderIndex())) p->SetArbitrationAcked();
  // Outside state 3 an acknowledgement is only noted in the sender's record.
  if (om->GetArbitrationState() != 3) return 1;
  // In state 3 the conference is reset once no present participant other than the local one is
  // left unacknowledged: with three present peers, the third acknowledgement does it.
  for (int i = 0; i < om->ParticipantCount(); ++i) {
    CCPARTICIPANT* p = om->ParticipantAt(i);
    if (p->IsPresent() && p != om->GetLocalParticipant() && !p->IsArbitrationAcked()) return 1;
  }
  om->ResetConference();
  notify(om, kOmCodeConferenceEnded);
  notify(om, kOmCodeEnableMain);
  return 1;
}

int CCARBITRATORMESSAGE::Refused() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  DropPageInfo();
  notify(om, kOmCodeEnableMain);
  om->SetArbitrationState(2);
  // The wrapped operation is told that it will not run; it stays owned and is deleted with this
  // message.
  if (m_wrapped != nullptr) m_wrapped->OnCancel();
  return 1;
}
