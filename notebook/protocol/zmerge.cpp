#include "notebook/protocol/zmerge.h"

#include <cstdio>
#include <string>

#include "notebook/base/apperror.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/omservices.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omblob.h"
#include "notebook/protocol/ommerge.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/ompgmsg_impl.h"
#include "notebook/protocol/omwire_impl.h"
#include "notebook/protocol/reppglst.h"
#include "notebook/protocol/zdiscon.h"
#include "notebook/protocol/zmrgcomp.h"
#include "notebook/protocol/zmrglist.h"
#include "notebook/protocol/zsreplst.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/user/message.h"

namespace {

constexpr const char* kModule = "zmerge";
constexpr WORD kOmCompatibility = 8;
// The save question of a save and clear: Yes and No only.
constexpr UINT kIdsAskSave = 801;
constexpr WORD kStyleYesNo = 4;
constexpr UINT kIdsReasonDropped = 951;
constexpr UINT kIdsCannotConnectNew = 949;

std::string loadText(UINT id) {
  char buf[256] = {};
  if (LoadString(kernel::GetTaskInstance(), id, buf, sizeof buf) <= 0) return {};
  return buf;
}

// The string's "%s" filled with arg, cut to a line's room. A peer's text is
// put in as it stands, never read as a format.
void fillLine(char (&line)[kOmRefusalLineRoom], UINT id, const char* arg) {
  std::string text = loadText(id);
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg != nullptr ? arg : "");
  kernel::CopyCut(line, sizeof line, text);
}

CCPAGE* firstPage(const CCMEETING* m) {
  return m != nullptr && m->GetList() != nullptr ? dynamic_cast<CCPAGE*>(m->GetList()->first()) : nullptr;
}

bool sameId(const CCOBJECTID* a, const CCOBJECTID* b) { return a != nullptr && b != nullptr && a->isEqual(b); }

int runMessage(CCOMMESSAGE* pMsg) { return OmExecuteMessage(&pMsg); }

}  // namespace

bool OmClearIfBlank(CObjectManager& om, CCMEETING* pMeeting) {
  CCPAGE* first = firstPage(pMeeting);
  if (first == nullptr || pMeeting->GetCount() != 1 || OmCountAnnotations(first) != 0) return false;
  // Only plain placeholders are left on it.
  while (CCANNOTATION* a = first->GetAt(0)) {
    if (first->RemoveAnnotation(a, om.GetIdDictionary(0)) == nullptr) break;
    delete a;
  }
  first->SetAnnotationCount(0);
  return true;
}

RW_DEFINE_COLLECTABLE(CCMERGEMEETINGMESSAGE)

CCMERGEMEETINGMESSAGE::CCMERGEMEETINGMESSAGE() : m_protocol(kMeetingStamp), m_level(kOmCompatibility) {}

CCMERGEMEETINGMESSAGE::CCMERGEMEETINGMESSAGE(CObjectManager* pOM)
    : CCOMMESSAGE(pOM),
      m_protocol(kMeetingStamp),
      m_level(kOmCompatibility),
      m_features(omwire::CopyOf(pOM->GetConferenceFeatures())) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

CCMERGEMEETINGMESSAGE::CCMERGEMEETINGMESSAGE(const CCMERGEMEETINGMESSAGE& o)
    : CCOMMESSAGE(o),
      m_version(o.m_version),
      m_meetingId(omwire::CopyOf(o.m_meetingId.get())),
      m_modified(o.m_modified),
      m_pageCount(o.m_pageCount),
      m_firstPageId(omwire::CopyOf(o.m_firstPageId.get())),
      m_empty(o.m_empty),
      m_protocol(o.m_protocol),
      m_level(o.m_level),
      m_features(omwire::CopyOf(o.m_features.get())),
      m_text(o.m_text) {}

CCMERGEMEETINGMESSAGE::~CCMERGEMEETINGMESSAGE() = default;

void CCMERGEMEETINGMESSAGE::children(RWChildren& out) const {
  out.push_back({"meeting id", m_meetingId.get(), RWEdge::OwnsDeep});
  out.push_back({"first page id", m_firstPageId.get(), RWEdge::OwnsDeep});
  out.push_back({"features", m_features.get(), RWEdge::OwnsDeep});
}

void CCMERGEMEETINGMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  omwire::PutObject(s, m_meetingId.get());
  s.put(m_modified).put(m_pageCount);
  omwire::PutObject(s, m_firstPageId.get());
  s.put(m_empty).put(m_protocol).put(m_level);
  omwire::PutObject(s, m_features.get());
  s.put(m_text);
  CheckStream(s);
}

void CCMERGEMEETINGMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  m_meetingId = omwire::GetObject<CCOBJECTID>(s);
  s.get(m_modified).get(m_pageCount);
  CheckStream(s);
  m_firstPageId = omwire::GetObject<CCOBJECTID>(s);
  s.get(m_empty).get(m_protocol).get(m_level);
  CheckStream(s);
  m_features = omwire::GetObject<CCAPPFEATURE>(s);
  s.get(m_text);
  CheckStream(s);
}

int CCMERGEMEETINGMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0: return OnPhase0();
    case 1: return OnPhase1();
    case 2: return OnPhase2();
    case 3: return OnPhase3();
    case 4: return OnPhase4();
    default: return 1;
  }
}

// ---------------------------------------------------------------- at the joiner

int CCMERGEMEETINGMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  SetPhase(1);
  static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeMergeProgress, kOmMergeShowWaiting));
  om->SetReturnPageId(om->CurrentPageId(FALSE));
  CCMEETING* m = om->GetMeeting(FALSE);
  m_meetingId = omwire::CopyOf(m != nullptr ? m->GetId() : nullptr);
  m_modified = m != nullptr && m->IsModified() != 0 ? 1 : 0;
  m_pageCount = static_cast<std::int16_t>(om->PageCount(FALSE));
  m_features = omwire::CopyOf(om->GetConferenceFeatures());
  m_text = RWCString(loadText(kIdsVersion).c_str());
  if (CCPAGE* first = firstPage(m)) {
    m_firstPageId = omwire::CopyOf(first->GetId());
    m_empty = OmClearIfBlank(*om, m) ? 1 : 0;
  } else {
    m_firstPageId = std::make_unique<CCOBJECTID>(0, 0);
    m_empty = 0;
  }
  m_protocol = kOmMergeProtocolVersion;
  m_level = kOmCompatibility;
  if (om->GetArbitrator() != nullptr) {
    SetDestination(om->GetArbitrator()->GetId());
    return 1;
  }
  return om->AppendToArbitratorWaitList(this) ? 1 : 0;
}

// Both meetings were blank: the joiner takes the arbitrator's ids.
int CCMERGEMEETINGMESSAGE::OnPhase4() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  CCMEETING* pub = om->GetMeeting(FALSE);
  CCMEETING* priv = om->GetMeeting(TRUE);
  CCPAGE* first = firstPage(pub);
  if (m_meetingId == nullptr || m_firstPageId == nullptr || first == nullptr || first->GetId() == nullptr)
    return ompg::Drop(*this, kModule, "the answer names no meeting or first page");
  if (CCPAGE* holder = pub->FindPage(m_firstPageId.get(), 2); holder != nullptr && holder != first)
    return ompg::Drop(*this, kModule, "the answer's first page id is another page's");
  const CCOBJECTID oldId(*first->GetId());
  pub->SetId(new CCOBJECTID(*m_meetingId));
  if (priv != nullptr) priv->SetId(new CCOBJECTID(*m_meetingId));
  auto fresh = std::make_unique<CCOBJECTID>(*m_firstPageId);
  if (!pub->RekeyPage(first, fresh.get())) return ompg::Drop(*this, kModule, "the first page cannot be re-keyed");
  static_cast<void>(fresh.release());
  if (CCPAGE* twin = priv != nullptr ? priv->FindPage(&oldId, 2) : nullptr) {
    auto twinId = std::make_unique<CCOBJECTID>(*m_firstPageId);
    if (!priv->RekeyPage(twin, twinId.get())) {
      std::fprintf(stderr, "%s: the private page of the first page cannot be re-keyed\n", kModule);
    } else {
      static_cast<void>(twinId.release());
    }
  }
  return 1;
}

// ---------------------------------------------------------------- at the arbitrator

int CCMERGEMEETINGMESSAGE::OnPhase1() {
  CObjectManager* om = GetObjectManager();
  if (!ompg::IsLocalArbitrator(*om)) return ompg::SendToArbitrator(*om, *this);
  SetPhase(3);
  SetDestination(GetSource());
  CCPARTICIPANT* joiner = om->ParticipantAt(GetSenderIndex());
  if (joiner == nullptr || joiner == om->GetLocalParticipant() || !joiner->IsPresent())
    return ompg::Drop(*this, kModule, "a request from an index without a joiner");
  CCMEETING* m = om->GetMeeting(FALSE);
  const WORD content = OmCountAnnotations(firstPage(m)) > 0 || om->PageCount(FALSE) > 1 ? 1 : 0;
  OmMergeRequestRecord request{joiner, 1, content, 0};
  static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeMergeRequest, reinterpret_cast<LPARAM>(&request)));
  if (request.wAccept == 0) return Refuse(kOmRefuseDeclined);
  if (om->IsConferenceEstablished() != 0) return Refuse(kOmRefuseFull);
  if (m_protocol != kOmMergeProtocolVersion || m_level != kOmCompatibility) return Refuse(kOmRefuseIncompatible);
  PostMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeStatus, 0);
  if (request.wChoice == kOmMergeChoiceSaveAndClear) {
    SetPhase(2);
    // Code 41: the main window sets the word when a local OLE action must
    // end first.
    WORD hold = 0;
    static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeOleBusy, reinterpret_cast<LPARAM>(&hold)));
    if (hold != 0) {
      // The main window resumes it once the OLE action has ended.
      SetQueued();
      om->HoldForOle(this);
      return 1;
    }
  }
  return Execute();
}

int CCMERGEMEETINGMESSAGE::Refuse(WORD wReason) {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  const std::string version = loadText(kIdsVersion);
  char first[kOmRefusalLineRoom] = {};
  char second[kOmRefusalLineRoom] = {};
  char third[kOmRefusalLineRoom] = {};
  OmRefusalLines lines{nullptr, second, third};
  switch (wReason) {
    case kOmRefuseFull:
      kernel::CopyCut(second, sizeof second, loadText(kIdsTooManyParticipants));
      break;
    case kOmRefuseIncompatible:
      fillLine(first, kIdsYourVersion, version.c_str());
      fillLine(second, kIdsNotCompatible, m_text.data());
      lines.version = first;
      break;
    default:
      kernel::CopyCut(second, sizeof second, loadText(kIdsReasonDropped));
      break;
  }
  kernel::CopyCut(third, sizeof third, loadText(kIdsCannotConnectNew));
  auto* refusal = new CCDISCONNECTMESSAGE(om, wReason, kOmProtocolVersion, kOmCompatibilityLevel,
                                          om->GetConferenceFeatures(), RWCString(version.c_str()));
  refusal->SetDestination(GetSource());
  if (runMessage(refusal) != 1) AppFatalError(2, kAppPromptInternal, kModule, __LINE__);
  static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeRefusal, reinterpret_cast<LPARAM>(&lines)));
  // What the refused join raised goes down again; an established
  // conference goes on as it was.
  CCOSTATE* conf = om->GetConferenceState();
  if (conf->IsMergePending(1)) {
    static_cast<void>(conf->SetMergePending(0));
    om->NotifyOperationDone();
  }
  if (om->IsConferenceEstablished() != 0) CBlobTransferManager::SetPaused(FALSE);
  return 1;
}

int CCMERGEMEETINGMESSAGE::OnPhase2() {
  CObjectManager* om = GetObjectManager();
  HWND main = om->GetNotifyWindow();
  SetPhase(3);
  static_cast<void>(SendMessage(main, OM_NOTIFY, kOmCodeAskSave, MAKELONG(kIdsAskSave, kStyleYesNo)));
  om->EndRemoteWait();
  const std::uint32_t random = (static_cast<std::uint32_t>(CCOBJECTID::Random()) << 16) + CCOBJECTID::Random();
  if (!om->ResetPublicMeeting(new CCOBJECTID(CCOBJECTID::GetUniqueTime(), random)))
    return ompg::Drop(*this, kModule, "the meeting could not be cleared");
  CCMEETING* m = om->GetMeeting(FALSE);
  // A blank page: no attached object, an empty title (the constructor's).
  auto page = std::make_unique<CCPAGE>();
  auto id = m_firstPageId != nullptr ? std::make_unique<CCOBJECTID>(*m_firstPageId)
                                     : std::make_unique<CCOBJECTID>(m->GetPageDictionary());
  if (m->AddPageWithId(page.get(), id.get(), nullptr) == nullptr) {
    id = std::make_unique<CCOBJECTID>(m->GetPageDictionary());
    if (m->AddPageWithId(page.get(), id.get(), nullptr) == nullptr)
      return ompg::Drop(*this, kModule, "no blank page for the cleared meeting");
  }
  static_cast<void>(page.release());
  static_cast<void>(id.release());
  const WORD wasModified = m->IsModified();
  m->ClearModified();
  if (wasModified != 0) static_cast<void>(SendMessage(main, OM_NOTIFY, kOmCodeTitle, 0));
  om->SetArbitratedPageCount(om->GetArbitratedPageCount() + 1);
  PostMessage(main, OM_NOTIFY, kOmCodeNewMeeting, 0);
  PostMessage(main, OM_NOTIFY, kOmCodeTitle, 0);
  return Execute();
}

int CCMERGEMEETINGMESSAGE::OnPhase3() {
  CObjectManager* om = GetObjectManager();
  if (!ompg::IsLocalArbitrator(*om)) return ompg::SendToArbitrator(*om, *this);
  static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeMergeProgress, kOmMergeShowMerging));
  if (m_features != nullptr) om->GetConferenceFeatures()->Intersect(m_features.get());
  CCMEETING* m = om->GetMeeting(FALSE);
  const CCOBJECTID* current = om->CurrentPageId(FALSE);
  om->SetReturnPageId(current);
  const bool samePage = sameId(current, m_firstPageId.get());
  const bool sameMeeting = m != nullptr && sameId(m->GetId(), m_meetingId.get());
  const bool localEmpty = OmClearIfBlank(*om, m);
  static_cast<void>(om->GetMeetingState()->SetMergePending(1));
  SetPhase(kMsgFinished);
  const int r = Exchange(sameMeeting, samePage, localEmpty);
  // A step that failed leaves no PC merging for good.
  if (r == 0) om->AbandonMerge();
  return r;
}

int CCMERGEMEETINGMESSAGE::CompleteWithJoiner() {
  return runMessage(new CCMERGECOMPLETEMESSAGE(GetObjectManager(), GetDestination()));
}

int CCMERGEMEETINGMESSAGE::Exchange(bool bSameMeeting, bool bSamePage, bool bLocalEmpty) {
  CObjectManager* om = GetObjectManager();
  CCMEETING* m = om->GetMeeting(FALSE);
  if (bSameMeeting && m_modified == 0 && m->IsModified() == 0 && bSamePage) return CompleteWithJoiner();
  if (bLocalEmpty && m_empty != 0) {
    // The answer: the joiner takes this meeting's ids.
    m_meetingId = omwire::CopyOf(m->GetId());
    m_firstPageId = omwire::CopyOf(firstPage(m)->GetId());
    m_pageCount = 1;
    m_protocol = kMeetingStamp;
    m_level = kOmCompatibility;
    if (m_features == nullptr) m_features = std::make_unique<CCAPPFEATURE>();
    m_features->SetDefaults();
    SetPhase(4);
    SetSenderIndex(om->LocalParticipantIndex());
    Send();
    SetPhase(kMsgFinished);
    return CompleteWithJoiner();
  }
  if (bLocalEmpty) {
    // The joiner's pages replace this blank page; their arrival completes.
    return runMessage(new CCSENDREPLACEPAGELISTMESSAGE(om, om->PageCount(FALSE), GetDestination()));
  }
  if (m_empty == 0 && runMessage(new CCMERGELISTMESSAGE(om, GetDestination(), bSameMeeting ? TRUE : FALSE)) == 0)
    return 0;
  auto* replace = new CCREPLACEPAGELISTMESSAGE(om, nullptr, 0, m_pageCount, -2, TRUE);
  replace->UsePublicPages();
  replace->SetDestination(GetDestination());
  if (runMessage(replace) == 0) return 0;
  // An empty joiner is done; otherwise its merged list's return completes.
  return m_empty != 0 ? CompleteWithJoiner() : 1;
}
