// The object manager's side of the merge: its start at the joiner and its
// end at a PC where it cannot complete.
#include "notebook/protocol/ommerge.h"

#include "notebook/model/btmanage.h"
#include "notebook/model/objectid.h"
#include "notebook/model/ostate.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/omwire_impl.h"
#include "notebook/protocol/zmerge.h"
#include "platform/user/message.h"

int CObjectManager::StartMerge() {
  // Data travels apart from the messages; the pump waits for the merge.
  CBlobTransferManager::SetOnRequest(TRUE);
  CBlobTransferManager::SetEnabled(TRUE);
  CBlobTransferManager::SetPaused(TRUE);
  ClearUndoList();
  static_cast<void>(OmPurgeObjectStore());
  CCOMMESSAGE* msg = new CCMERGEMEETINGMESSAGE(this);
  return OmExecuteMessage(&msg);
}

void CObjectManager::SetReturnPageId(const CCOBJECTID* pId) { m_returnPageId = omwire::CopyOf(pId); }

void CObjectManager::AbandonMerge() {
  m_returnPageId.reset();
  while (m_state2->IsMergePending(1)) static_cast<void>(m_state2->SetMergePending(0));
  while (m_state1->IsMergePending(1)) static_cast<void>(m_state1->SetMergePending(0));
  CBlobTransferManager::SetPaused(FALSE);
  PostMessage(m_notify, OM_NOTIFY, kOmCodeMergeEnded, 0);
  NotifyOperationDone();
}
