// The Connect dialog's construction over the frame's connection manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "notebook/link/transaddr.h"
#include "notebook/ui/connmgr.h"
#include "notebook/ui/vxcall.h"
#include "notebook/ui/vxmain.h"
#include "tests/notebook/ui/nbtest.h"

namespace {

class ConnectDialog : public nbtest::Notebook {};

bool SameRecord(const CTransportAddress& a, const CTransportAddress& b) {
  return a.m_wType == b.m_wType && a.m_wValid == b.m_wValid && a.m_szName == b.m_szName && a.m_block == b.m_block;
}

TEST_F(ConnectDialog, WithoutAListItMakesAndOwnsOneAndAGivenListIsOnlyUsed) {
  Started([&](CNotebookApp&, CMainFrame& f) {
    CConnectionManager* cm = f.ConnectionManager();
    ASSERT_NE(cm, nullptr);
    {
      CConnectDlg own(cm, nullptr, &f);
      ASSERT_NE(own.List(), nullptr);
      EXPECT_TRUE(own.OwnsList());
      EXPECT_EQ(own.m_pManager, cm);
      EXPECT_EQ(own.m_pAddressBook, cm->AddressBook());
      EXPECT_TRUE(own.List()->Entries().empty());
      EXPECT_EQ(own.List()->GetCurrent(), nullptr);
    }
    CParticipantList given;
    CPersonName amy;
    amy.SetFirstLast("Amy", "Adams");
    ASSERT_TRUE(given.AddEntry(amy));
    {
      CConnectDlg dlg(cm, &given, &f);
      EXPECT_EQ(dlg.List(), &given);
      EXPECT_FALSE(dlg.OwnsList());
    }
    // The dialog is gone, the list is not.
    ASSERT_EQ(given.Entries().size(), 1u);
    EXPECT_STREQ(given.Entries()[0]->m_name.Display(), "Amy Adams");
  });
}

TEST_F(ConnectDialog, ItsModemSlotHoldsTheManagersModemSetUpAndItsWordsStartAtZero) {
  Started([&](CNotebookApp&, CMainFrame& f) {
    CConnectionManager* cm = f.ConnectionManager();
    CTransportAddress modem(CM_TCPIP);
    cm->GetModemAddress(&modem);
    const CConnectDlg dlg(cm, nullptr, &f);
    EXPECT_TRUE(SameRecord(dlg.m_transports[CM_MODEM], modem));
    for (int type = 1; type < kTransportSlots; ++type)
      EXPECT_TRUE(SameRecord(dlg.m_transports[static_cast<std::size_t>(type)], CTransportAddress(CM_MODEM))) << type;
    EXPECT_TRUE(std::all_of(std::begin(dlg.m_wWords), std::end(dlg.m_wWords), [](WORD w) { return w == 0; }));
  });
}

TEST_F(ConnectDialog, TheModemIsAlwaysPresentTheParallelPortNeverAndTheOthersWhenFound) {
  Started([&](CNotebookApp&, CMainFrame& f) {
    CConnectDlg dlg(f.ConnectionManager(), nullptr, &f);
    dlg.CheckTransports();
    EXPECT_EQ(dlg.m_present[CM_MODEM], 1);
    EXPECT_EQ(dlg.m_present[CM_PARALLEL], 0);
    for (WORD type : {CM_NETBIOS, CM_NETWARE, CM_TCPIP, CM_ISDN})
      EXPECT_EQ(dlg.m_present[type], CmCheckTransport(type) == 0 ? 1 : 0) << type;
  });
}

}  // namespace
