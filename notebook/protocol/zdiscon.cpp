#include "notebook/protocol/zdiscon.h"

#include <string>

#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omblob.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/omwire_impl.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"
#include "platform/user/message.h"

namespace {

std::string loadText(UINT id) {
  char buf[256] = {};
  if (LoadString(kernel::GetTaskInstance(), id, buf, sizeof buf) <= 0) return {};
  return buf;
}

// The string's "%s" filled with arg, cut to a line's room. The argument is
// put in as it stands: a peer's text is never read as a format.
void fillLine(char (&line)[kOmRefusalLineRoom], UINT id, const char* arg) {
  std::string text = loadText(id);
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg != nullptr ? arg : "");
  kernel::CopyCut(line, sizeof line, text);
}

}  // namespace

CCDISCONNECTMESSAGE::CCDISCONNECTMESSAGE(CObjectManager* pOM, WORD wReason, WORD wFirst, WORD wSecond,
                                         const CCAPPFEATURE* pFeatures, const RWCString& version)
    : CCOMMESSAGE(pOM),
      m_senderMark(1),
      m_first(wFirst),
      m_second(wSecond),
      m_features(omwire::CopyOf(pFeatures)),
      m_reason(wReason),
      m_text(version) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

CCDISCONNECTMESSAGE::CCDISCONNECTMESSAGE(const CCDISCONNECTMESSAGE& other)
    : CCOMMESSAGE(other),
      m_version(other.m_version),
      m_senderMark(other.m_senderMark),
      m_first(other.m_first),
      m_second(other.m_second),
      m_features(omwire::CopyOf(other.m_features.get())),
      m_reason(other.m_reason),
      m_text(other.m_text) {}

CCDISCONNECTMESSAGE::~CCDISCONNECTMESSAGE() = default;

RW_DEFINE_COLLECTABLE(CCDISCONNECTMESSAGE)

void CCDISCONNECTMESSAGE::children(RWChildren& out) const {
  out.push_back({"features", m_features.get(), RWEdge::OwnsDeep});
}

void CCDISCONNECTMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  s.put(m_text).put(m_senderMark).put(m_first).put(m_second).put(m_reason);
  omwire::PutObject(s, m_features.get());
  CheckStream(s);
}

void CCDISCONNECTMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  s.get(m_text).get(m_senderMark).get(m_first).get(m_second).get(m_reason);
  CheckStream(s);
  m_features = omwire::GetObject<CCAPPFEATURE>(s);
  CheckStream(s);
}

int CCDISCONNECTMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      SetPhase(1);
      return 1;
    case 1:
      return Refused();
    default:
      return 1;
  }
}

int CCDISCONNECTMESSAGE::Refused() {
  SetPhase(kMsgFinished);
  HWND main = GetObjectManager()->GetNotifyWindow();
  // The lines live only while the notice is sent: the main window copies
  // what it keeps.
  char heading[kOmRefusalLineRoom] = {};
  char version[kOmRefusalLineRoom] = {};
  char reason[kOmRefusalLineRoom] = {};
  kernel::CopyCut(heading, sizeof heading, loadText(kIdsCannotConnect));
  OmRefusalLines lines{nullptr, nullptr, heading};
  switch (m_reason) {
    case kOmRefuseFull:
      kernel::CopyCut(reason, sizeof reason, loadText(kIdsTooManyParticipants));
      lines.reason = reason;
      break;
    case kOmRefuseIncompatible:
      fillLine(version, kIdsYourVersion, loadText(kIdsVersion).c_str());
      fillLine(reason, kIdsNotCompatible, m_text.data());
      lines.version = version;
      lines.reason = reason;
      break;
    case kOmRefuseDeclined:
      kernel::CopyCut(reason, sizeof reason, loadText(kIdsDroppedByOther));
      break;
    default:
      break;
  }
  if (m_reason != kOmRefuseDeclined) {
    static_cast<void>(SendMessage(main, OM_NOTIFY, kOmCodeRefusal, reinterpret_cast<LPARAM>(&lines)));
  }
  static_cast<void>(SendMessage(main, OM_NOTIFY, kOmCodeConferenceEnded, 0));
  if (m_reason == kOmRefuseDeclined) {
    static_cast<void>(SendMessage(main, OM_NOTIFY, kOmCodeConnectionDialog, kOmDeclinedDialog));
  }
  return 1;
}
