/*
 * Carries changes in a program share to the other notebook and passes them to the receiver
 * installed for the current task. OnPhase0 lets a message go out only in an established
 * conference; OnPhase1 calls the virtual Receive, through which each derived class picks its own
 * receiver method. The same messages can be looked up while still queued in the link, by restoring
 * each held buffer and comparing class and share id.
 */
#include "notebook/protocol/zshare.h"

#include <memory>

#include "notebook/link/cnf.h"
#include "notebook/protocol/omanager.h"
#include "platform/kernel/task.h"

namespace {

struct ShareState {
  COmShareReceiver* receiver = nullptr;
};

}  // namespace

// Returns a reference, so a control installs itself by assignment. It must set the pointer back to
// null before it is destroyed, or OnPhase1 would call a dead object.
COmShareReceiver*& OmShareReceiver() { return kernel::TaskState<ShareState>().receiver; }

int HiFindQueuedShareMessage(WORD wClassId, int nShareId) {
  WORD event = 0;
  WORD word = 0;
  CNFVALUE value = 0;
  int position = 0;
  // A first flag of 1 starts the search and 0 continues it. The position grows in the loop header,
  // so skipped entries count too: a non-data event, another share's message, then the match gives
  // 2.
  for (WORD first = 1; CnfMessageSearch(kHiMessageSubsystem, first, &event, &word, &value) != 0; first = 0, ++position) {
    if (event != CNF_EVENT_DATA || value == 0) continue;
    const auto* rec = reinterpret_cast<const CnfReceiveRecord*>(value);
    const std::unique_ptr<CCMESSAGE> msg(CCMESSAGE::RestoreFromBuffer(
        rec->data, rec->length, rec->source, nullptr, kHiMessageSubsystem));
    const auto* share = dynamic_cast<const CCSHAREMESSAGE*>(msg.get());
    // The cast accepts every share class, so isA is needed to tell an exit from a ready message of
    // the same share.
    if (share != nullptr && share->isA() == wClassId && share->GetShareId() == nShareId) return position;
  }
  return -1;
}

// ---------------------------------------------------------------- the base

CCSHAREMESSAGE::CCSHAREMESSAGE() { SetPriority(kShareMessagePriority); }

// The phase is left to the derived constructors, which set 0. The id must fit 16 signed bits:
// 40000 would be kept as -25536, and a search for 40000 would miss it.
CCSHAREMESSAGE::CCSHAREMESSAGE(void* pFrame, CObjectManager* pOM, int nShareId)
    : CCHIMESSAGE(pFrame, pOM), m_shareId(static_cast<std::int16_t>(nShareId)) {
  SetPriority(kShareMessagePriority);
  SetSenderIndex(pOM->LocalParticipantIndex());
}

RW_DEFINE_COLLECTABLE(CCSHAREMESSAGE)

void CCSHAREMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCHIMESSAGE::saveGuts(s);
  s.put(m_shareId);
  CheckStream(s);
}

void CCSHAREMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCHIMESSAGE::restoreGuts(s);
  s.get(m_shareId);
  CheckStream(s);
}

int CCSHAREMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return OnPhase0();
    case 1:
      return OnPhase1();
    default:
      return NoStep();
  }
}

int CCSHAREMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  // A missing object manager counts as no conference, so the message finishes here unsent.
  SetPhase(om != nullptr && om->IsConferenceEstablished() != 0 ? 1 : kMsgFinished);
  return 1;
}

int CCSHAREMESSAGE::OnPhase1() {
  SetPhase(kMsgFinished);
  COmShareReceiver* control = OmShareReceiver();
  // Without a receiver the answer is 0; otherwise it is whatever the receiver's method returns.
  return control != nullptr ? Receive(*control) : 0;
}

// ---------------------------------------------------------------- the four

#define MD_SHARE_MESSAGE(CLASS)                                                                       \
  CLASS::CLASS(void* pFrame, CObjectManager* pOM, int nShareId) : CCSHAREMESSAGE(pFrame, pOM, nShareId) { \
    SetPhase(0);                                                                                      \
  }                                                                                                   \
  RW_DEFINE_COLLECTABLE(CLASS)                                                                        \
  void CLASS::saveGuts(RWvostream& s) const {                                                         \
    s.put(m_version);                                                                                 \
    CCSHAREMESSAGE::saveGuts(s);                                                                      \
    CheckStream(s);                                                                                   \
  }                                                                                                   \
  void CLASS::restoreGuts(RWvistream& s) {                                                            \
    s.get(m_version);                                                                                 \
    CCSHAREMESSAGE::restoreGuts(s);                                                                   \
    CheckStream(s);                                                                                   \
  }

// Each expansion writes its own version byte ahead of the CCSHAREMESSAGE part, which starts with a
// version byte of its own. Reading must peel them off in that order.
MD_SHARE_MESSAGE(CCPERISCOPEREADYMESSAGE)
MD_SHARE_MESSAGE(CCPERISCOPEEXITMESSAGE)
MD_SHARE_MESSAGE(CCVISTADOMEEXITMESSAGE)
MD_SHARE_MESSAGE(CCVISTADOMEFAILEDMESSAGE)

#undef MD_SHARE_MESSAGE
