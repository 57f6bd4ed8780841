/*
 * Sets up the Connect dialog on top of CConnectionDialog, taking the address book and the modem
 * address from the connection manager when there is one.
 */
#include "notebook/ui/vxcall.h"

#include <new>

#include "platform/afx/afxexcept.h"

#include "notebook/base/apperror.h"
#include "notebook/ui/connmgr.h"

CConnectDlg::CConnectDlg(CConnectionManager* pManager, CParticipantList* pList, CWnd* pParentWnd)
    : CConnectionDialog(kConnectTemplate, pParentWnd),
      m_pManager(pManager),
      m_pAddressBook(pManager != nullptr ? pManager->AddressBook() : nullptr) {
  // Running out of memory ends in the same AppFatalError call, whichever of the two exception
  // types reports it.
  try {
    if (pList == nullptr) m_ownedList = std::make_unique<CParticipantList>();
    m_pList = pList != nullptr ? pList : m_ownedList.get();
    if (m_pManager != nullptr) m_pManager->GetModemAddress(&m_transports[CM_MODEM]);
  } catch (const CMemoryException&) {
    AppFatalError(2, kAppPromptInternal, "vxcall", 77);
  } catch (const std::bad_alloc&) {
    AppFatalError(2, kAppPromptInternal, "vxcall", 77);
  }
}
