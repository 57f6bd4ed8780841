// The waiting places of protocol messages, the execution of received
// messages, the blob dictionaries, the clipboard object and the references
// to this PC's own objects.
#include <algorithm>

#include "notebook/link/cnf.h"
#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/ostate.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/message.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omstate_impl.h"
#include "platform/afx/afxscope.h"

namespace {

// A deferred run started from inside a deferred run comes back as one
// more pass of the outer run; this bounds the passes of one run.
constexpr int kMaxDeferredPasses = 64;

}  // namespace

BOOL CObjectManager::DeferMessage(CCOMMESSAGE* pMsg) {
  if (pMsg == nullptr) return FALSE;
  pMsg->SetQueued();
  if (std::find(m_deferred.begin(), m_deferred.end(), pMsg) == m_deferred.end()) m_deferred.push_back(pMsg);
  return TRUE;
}

void CObjectManager::RunPendingMessages() {
  if (m_runningDeferred) {
    m_rerunDeferred = true;
    return;
  }
  // Link events (joins and leaves among them) wait until the run is over.
  const bool entered = CnfEnterCriticalSection(2) == CNF_OK;
  m_runningDeferred = true;
  CScopeExit done([this, entered] {
    m_runningDeferred = false;
    if (entered) static_cast<void>(CnfLeaveCriticalSection(2));
  });
  for (int pass = 0; pass < kMaxDeferredPasses; ++pass) {
    m_rerunDeferred = false;
    auto it = m_deferred.begin();
    while (!m_state2->IsEditPending() && it != m_deferred.end()) {
      CCOMMESSAGE* msg = *it;
      msg->ClearQueued();
      CCOMMESSAGE* run = msg;
      static_cast<void>(OmExecuteMessage(&run));
      // Taken (sent and deleted, or deleted after a failure), or queued in
      // another place, which owns it now: it leaves. Queued again here: it
      // stays.
      it = run == nullptr || IsInOtherPlace(run) ? m_deferred.erase(it) : std::next(it);
    }
    if (!m_rerunDeferred) break;
  }
}

bool CObjectManager::IsInOtherPlace(const CCOMMESSAGE* pMsg) const {
  for (const auto* list : {&m_idleWait, &m_arbitratorWait, &m_indexWait}) {
    if (std::find(list->begin(), list->end(), pMsg) != list->end()) return true;
  }
  return false;
}

BOOL CObjectManager::AppendToIdleWaitList(CCOMMESSAGE* pMsg) {
  if (pMsg == nullptr) return FALSE;
  m_idleWait.push_back(pMsg);
  return TRUE;
}

void CObjectManager::RunIdleWaitList() {
  // Messages that park themselves again wait for the next run.
  for (std::size_t n = m_idleWait.size(); n > 0 && !m_state1->IsBusy() && !m_idleWait.empty(); --n) {
    CCOMMESSAGE* msg = m_idleWait.front();
    m_idleWait.pop_front();
    msg->ClearQueued();
    static_cast<void>(OmExecuteMessage(&msg));
  }
}

BOOL CObjectManager::AppendToArbitratorWaitList(CCOMMESSAGE* pMsg) {
  if (pMsg == nullptr) return FALSE;
  pMsg->SetQueued();
  m_arbitratorWait.push_back(pMsg);
  return TRUE;
}

void CObjectManager::SendArbitratorWaitList() {
  if (m_arbitrator == nullptr) return;
  const DWORD id = m_arbitrator->GetId();
  while (!m_arbitratorWait.empty()) {
    std::unique_ptr<CCOMMESSAGE> msg(m_arbitratorWait.front());
    m_arbitratorWait.pop_front();
    msg->ClearQueued();
    msg->SetDestination(id);
    msg->Send();
  }
}

BOOL CObjectManager::AppendToIndexWaitList(CCOMMESSAGE* pMsg) {
  if (pMsg == nullptr) return FALSE;
  pMsg->SetQueued();
  m_indexWait.push_back(pMsg);
  return TRUE;
}

void CObjectManager::ReleaseIndexWaitList() {
  while (!m_indexWait.empty()) {
    CCOMMESSAGE* msg = m_indexWait.front();
    m_indexWait.pop_front();
    msg->ClearQueued();
    msg->SetSenderIndex(m_localIndex);
    static_cast<void>(OmExecuteMessage(&msg));
  }
}

int CObjectManager::ReleaseIndexWaitListFor(DWORD idLink) {
  auto it = std::find_if(m_indexWait.begin(), m_indexWait.end(),
                         [&](const CCOMMESSAGE* m) { return m->GetDestination() == idLink; });
  if (it == m_indexWait.end()) return 0;
  CCOMMESSAGE* msg = *it;
  m_indexWait.erase(it);
  msg->ClearQueued();
  msg->SetSenderIndex(m_localIndex);
  return OmExecuteMessage(&msg);
}

void CObjectManager::ExecuteReceivedMessage(CCOMMESSAGE* pMsg) {
  const int before = CurrentPageIndex(FALSE);
  static_cast<void>(OmExecuteMessage(&pMsg));
  const int after = CurrentPageIndex(FALSE);
  if (after != before) static_cast<void>(SetLocalPageIndex(after, 0));
  if (!m_state1->IsBusy()) RunIdleWaitList();
  RunPendingMessages();
}

// ---------------------------------------------------------------- dictionaries and clipboard

RWHashDictionary* CObjectManager::GetIdDictionary(int nWhich) const {
  switch (nWhich) {
    case 0:
      return m_public != nullptr ? m_public->GetBlobDictionary() : nullptr;
    case 1:
      return m_private != nullptr ? m_private->GetBlobDictionary() : nullptr;
    case 2:
      return OmState().clipboardIds.get();
    default:
      return nullptr;
  }
}

RWCollectable* CObjectManager::SetClipboardObject(RWCollectable* pObj) {
  OmProgramState& st = OmState();
  RWHashDictionary* ids = st.clipboardIds.get();
  if (st.clipboard != nullptr && st.clipboard->isA() != kCCPAGE) {
    if (auto* ann = dynamic_cast<CCANNOTATION*>(st.clipboard)) {
      ann->UnregisterBlobs(ids);
      ann->m_onClipboard = 0;
    }
  }
  st.clipboard = pObj;
  if (pObj == nullptr || pObj->isA() == kCCPAGE) return pObj;
  if (auto* ann = dynamic_cast<CCANNOTATION*>(pObj)) {
    ann->SetObjectId(new CCOBJECTID(ids));
    ann->RegisterBlobs(ids);
    ann->m_onClipboard = 1;
  }
  return pObj;
}

RWCollectable* CObjectManager::GetClipboardObject() const { return OmState().clipboard; }

// ---------------------------------------------------------------- references to own objects

DWORD CObjectManager::RegisterObjectRef(RWCollectable* pObj) {
  if (pObj == nullptr) return 0;
  // Ids are never reused: once the 32 bits are spent no more are given.
  if (m_nextRef == 0) return 0;
  const DWORD ref = m_nextRef++;
  m_refs.emplace(ref, pObj);
  return ref;
}

RWCollectable* CObjectManager::ResolveObjectRef(DWORD dwRef) const {
  auto it = m_refs.find(dwRef);
  return it != m_refs.end() ? it->second : nullptr;
}

void CObjectManager::ReleaseObjectRef(DWORD dwRef) { m_refs.erase(dwRef); }

void CObjectManager::ForgetObjectRefs(const RWCollectable* pObj) {
  std::erase_if(m_refs, [&](const auto& e) { return e.second == pObj; });
}
