/*
 * Carries a message from the PC that made it to the next one. OmExecuteMessage and
 * HiExecuteMessage run the step of the current phase, and Send then writes what is left to do into
 * a CHugeStreamBuf for the link. On arrival RestoreFromBuffer rebuilds the object, checks its
 * kind, gives it source and context and lets OnReceived fix its address, after which it can be
 * executed again. The fields of saveGuts are all that travels; subsystem, destination and context
 * are set anew at each PC.
 */
#include "notebook/protocol/message.h"

#include <bit>
#include <cstdio>
#include <exception>
#include <memory>
#include <type_traits>

#include "notebook/link/cnf.h"
#include "notebook/model/classids.h"
#include "notebook/model/ostate.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/hstream.h"
#include "notebook/protocol/omanager.h"
#include "notebook/base/apperror.h"
#include "notebook/base/omisc.h"
#include "notebook/model/graphwalk.h"
#include "platform/afx/afxexcept.h"
#include "platform/kit/rwerr.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"

namespace {

// The record of the three base classes.
struct ClassStatics {
  std::uint8_t bytes[16] = {};
};

RWByteOrder hostOrder() {
  return std::endian::native == std::endian::big ? RWByteOrder::Big : RWByteOrder::Little;
}

// Writes the message as one top-level object of a stream in this PC's
// order into buf.
void writeMessage(const CCMESSAGE& msg, CHugeStreamBuf& buf) {
  RWeostream s(buf, hostOrder());
  rwSaveObject(s, &msg);
  // Checked once more after the whole object, since the closing bytes are written after the last
  // CheckStream of the fields.
  if (!s.good()) AfxThrowFileException(CFileException::generic);
}

void refuse(const char* what, DWORD dwSource) {
  std::fprintf(stderr, "message: received buffer from %08lx dropped: %s\n",
               static_cast<unsigned long>(dwSource), what);
}

// Restores the one object of a received buffer; nullptr after refusing it.
std::unique_ptr<RWCollectable, NbGraphDeleter> restoreObject(const BYTE* p, DWORD cb, DWORD dwSource) {
  CHugeStreamBuf buf(p, cb);
  RWeistream s(buf);
  RWCollectable* obj = nullptr;
  if (!rwRestoreObject(s, obj) || obj == nullptr) {
    refuse("no object", dwSource);
    return nullptr;
  }
  // Owned from here on, so that the refusals below also free whatever the object brought with it.
  std::unique_ptr<RWCollectable, NbGraphDeleter> owned(obj);
  if (!s.good()) {
    refuse("cut short", dwSource);
    return nullptr;
  }
  // The object's close byte must be the buffer's last.
  if (buf.GetRemaining() != 0 || p[cb - 1] != '}') {
    refuse("bytes after the message", dwSource);
    return nullptr;
  }
  return owned;
}

}  // namespace

// ---------------------------------------------------------------- CCMESSAGE

CCMESSAGE::~CCMESSAGE() = default;

RW_DEFINE_COLLECTABLE(CCMESSAGE)

void* CCMESSAGE::GetClassStatics() const {
  static const ClassStatics statics;  // zero-filled, never written
  // One record serves all callers. The cast only fits the return type; writing through the pointer
  // would change a const object, which is undefined behaviour.
  return const_cast<ClassStatics*>(&statics);
}

void CCMESSAGE::CheckStream(const RWvios& s) {
  if (!s.good()) AfxThrowFileException(CFileException::generic);
}

// The order and widths here must match restoreGuts exactly, as the fields carry no tags. The phase
// written is the step the receiver will run, so a step sets it before it returns.
void CCMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version).put(m_priority).put(m_phase);
  CheckStream(s);
}

void CCMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version).get(m_priority).get(m_phase);
  CheckStream(s);
}

int CCMESSAGE::Execute() { return NoStep(); }

BOOL CCMESSAGE::OnReceived() { return TRUE; }

// Unlike Send, this also serializes a finished message or one without a destination.
std::vector<BYTE> CCMESSAGE::ToBytes() const {
  CHugeStreamBuf buf(static_cast<long>(CHugeStreamBuf::kDefaultInitial));
  writeMessage(*this, buf);
  const auto* p = static_cast<const BYTE*>(buf.GetBlock());
  return std::vector<BYTE>(p, p + buf.GetLength());
}

void CCMESSAGE::Send() {
  // Both tests come before any writing, so a finished or unaddressed message costs no buffer.
  if (IsFinished()) return;
  // Nobody else is connected: there is no list to send to.
  if (m_destination == kOmNoDestination) return;
  CHugeStreamBuf buf(static_cast<long>(CHugeStreamBuf::kDefaultInitial));
  writeMessage(*this, buf);
  const WORD r = CnfSend(m_destination, buf.GetBlock(), buf.GetLength(), m_subsystem,
                         static_cast<WORD>(m_priority), IsGuaranteed() ? 1 : 0);
  switch (r) {
    case CNF_OK:
      return;
    case CNF_FOREIGN_LIST:
    case CNF_EMPTY_LIST:
      // A list that went with a departing participant: the message has
      // nobody left to reach.
      std::fprintf(stderr, "message: class %04x to %08lx not sent: link answered %u\n",
                   static_cast<unsigned>(isA()), static_cast<unsigned long>(m_destination),
                   static_cast<unsigned>(r));
      return;
    case CNF_NO_MEMORY:
      AppFatalError(2, kAppPromptMemory, "message", 162);
    default:
      AppFatalError(2, kAppPromptInternal, "message", 162);
  }
}

CCMESSAGE* CCMESSAGE::RestoreFromBuffer(const void* pData, DWORD cbData, DWORD dwSource,
                                        void* pContext, int nSubsystem) {
  if (pData == nullptr || cbData == 0) {
    refuse("empty", dwSource);
    return nullptr;
  }
  std::unique_ptr<RWCollectable, NbGraphDeleter> obj;
  try {
    obj = restoreObject(static_cast<const BYTE*>(pData), cbData, dwSource);
  } catch (const CException&) {
    refuse("bad contents", dwSource);
    return nullptr;
  } catch (const RWxmsg& e) {
    refuse(e.what(), dwSource);
    return nullptr;
  } catch (const std::bad_alloc&) {
    refuse("out of memory", dwSource);
    return nullptr;
  }
  if (obj == nullptr) return nullptr;
  auto* msg = dynamic_cast<CCMESSAGE*>(obj.get());
  if (msg == nullptr) {
    refuse("not a message", dwSource);
    return nullptr;
  }
  // The subsystem is not on the wire: the value comes from the constructor of the restored class,
  // 6 or 1 for the two families. A plain CCMESSAGE keeps 0 and matches neither.
  if (msg->GetSubsystem() != nSubsystem) {
    refuse("not for this link subsystem", dwSource);
    return nullptr;
  }
  // Ownership passes from the graph deleter to a plain delete, which is also how executeMessage
  // later destroys the message.
  static_cast<void>(obj.release());
  std::unique_ptr<CCMESSAGE> owned(msg);
  // Source and context have to be in place before OnReceived, because ReplyToSender takes the
  // object manager from the context and stops the program without one.
  msg->SetSource(dwSource);
  msg->SetContext(pContext);
  if (!msg->OnReceived()) {
    refuse("its sender is unknown", dwSource);
    return nullptr;
  }
  return owned.release();
}

// ---------------------------------------------------------------- CCOMMESSAGE

CCOMMESSAGE::CCOMMESSAGE() {
  // Restored messages also start from these values, so a received one is addressed to this PC's
  // broadcast list until OnReceived or a step changes that.
  SetSubsystem(kOmMessageSubsystem);
  SetDestination(OmBroadcastListId());
}

CCOMMESSAGE::CCOMMESSAGE(CObjectManager* pOM) : CCOMMESSAGE() { SetContext(pOM); }

RW_DEFINE_COLLECTABLE(CCOMMESSAGE)

void CCOMMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_omVersion);
  CCMESSAGE::saveGuts(s);
  s.put(m_senderIndex).put(m_keepDestination);
  CheckStream(s);
}

void CCOMMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_omVersion);
  CCMESSAGE::restoreGuts(s);
  s.get(m_senderIndex).get(m_keepDestination);
  CheckStream(s);
}

// With the flag nonzero the destination stays as the constructor set it. With 0, the result of
// ReplyToSender decides whether RestoreFromBuffer keeps the message.
BOOL CCOMMESSAGE::OnReceived() {
  if (m_keepDestination == 0) return ReplyToSender();
  return TRUE;
}

BOOL CCOMMESSAGE::ReplyToSender() {
  CObjectManager* om = GetObjectManager();
  if (om == nullptr) AppFatalError(2, kAppPromptInternal, "omanmsg", 108);
  CCPARTICIPANT* p = om->ParticipantAt(m_senderIndex);
  if (p == nullptr) return FALSE;
  SetDestination(p->GetId());
  return TRUE;
}

BOOL CCOMMESSAGE::IsFromLocal() const {
  CObjectManager* om = GetObjectManager();
  return om != nullptr && m_senderIndex == om->LocalParticipantIndex();
}

BOOL CCOMMESSAGE::IsMeetingLoadPending() const {
  CObjectManager* om = GetObjectManager();
  // IsFromLocal is false for a null manager, so it must stay the left operand to guard the
  // dereference.
  return IsFromLocal() && om->GetMeetingState()->IsOpenOrMergePending();
}

BOOL CCOMMESSAGE::IsEditPending() const {
  CObjectManager* om = GetObjectManager();
  return om != nullptr && om->GetMeetingState()->IsEditPending();
}

// ---------------------------------------------------------------- CCHIMESSAGE

CCHIMESSAGE::CCHIMESSAGE() {
  SetSubsystem(kHiMessageSubsystem);
  SetDestination(OmBroadcastListId());
}

// The context is the frame here, so the object manager needs a field of its own. It does not
// travel: RestoreFromBuffer sets just the context, and m_om is null until SetObjectManager is
// called.
CCHIMESSAGE::CCHIMESSAGE(void* pContext, CObjectManager* pOM) : CCHIMESSAGE() {
  SetContext(pContext);
  m_om = pOM;
}

RW_DEFINE_COLLECTABLE(CCHIMESSAGE)

void CCHIMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_hiVersion);
  CCMESSAGE::saveGuts(s);
  s.put(m_senderIndex);
  CheckStream(s);
}

void CCHIMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_hiVersion);
  CCMESSAGE::restoreGuts(s);
  s.get(m_senderIndex);
  CheckStream(s);
}

// ---------------------------------------------------------------- execution

namespace {

template <class Msg>
int executeMessage(Msg** ppMsg, bool bQueueTest) {
  Msg* msg = *ppMsg;
  if (msg == nullptr) return 0;
  // If the step throws, *ppMsg is still set and the caller still owns the message.
  const int r = msg->Execute();
  // Tested before the queued flag: a step that queues its message must return nonzero, or the
  // message is deleted here while the waiting place still holds it.
  if (r == 0) {
    *ppMsg = nullptr;
    delete msg;
    return 0;
  }
  // Must be resolved at compile time, since CCHIMESSAGE has no IsQueued. The caller must not
  // delete a message left in *ppMsg here.
  if constexpr (std::is_same_v<Msg, CCOMMESSAGE>) {
    if (bQueueTest && msg->IsQueued()) return r;
  }
  // Deleted also when the send throws (a stream that failed).
  std::unique_ptr<Msg> owned(msg);
  *ppMsg = nullptr;
  // Send is virtual, so the finished test is made here too and does not depend on an override
  // repeating it.
  if (!owned->IsFinished()) owned->Send();
  return r;
}

}  // namespace

int OmExecuteMessage(CCOMMESSAGE** ppMsg) { return executeMessage(ppMsg, true); }

int HiExecuteMessage(CCHIMESSAGE** ppMsg) { return executeMessage(ppMsg, false); }
