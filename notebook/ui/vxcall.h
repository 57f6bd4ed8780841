// The Connect dialog (template 1006) as the connection manager builds it:
// tied to the manager, its address-book client and a participant list,
// its modem slot holding the local modem set-up.
#pragma once

#include <memory>

#include "notebook/link/partlist.h"
#include "notebook/ui/conndlg.h"

class CAddressBook;
class CConnectionManager;

inline constexpr UINT kConnectTemplate = 1006;

class CConnectDlg : public CConnectionDialog {
 public:
  // Without a list the dialog makes one and owns it; a given list is only
  // used, and outlives the dialog.
  CConnectDlg(CConnectionManager* pManager, CParticipantList* pList, CWnd* pParentWnd);
  CConnectDlg(const CConnectDlg&) = delete;
  CConnectDlg& operator=(const CConnectDlg&) = delete;

  CParticipantList* List() const { return m_pList; }
  BOOL OwnsList() const { return m_ownedList != nullptr ? TRUE : FALSE; }

  CConnectionManager* m_pManager;
  CAddressBook* m_pAddressBook;
  WORD m_wWords[3] = {0, 0, 0};

 private:
  std::unique_ptr<CParticipantList> m_ownedList;
  CParticipantList* m_pList = nullptr;
};
