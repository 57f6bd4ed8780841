// The base of the connection dialogs (Connect, the connection details,
// NetWare Search, Conference Setup): one transport address record per
// transport type and which transports this machine has.
#pragma once

#include <array>

#include "notebook/link/transaddr.h"
#include "notebook/ui/basedlg.h"

inline constexpr int kTransportSlots = 6;  // types 0 (modem) to 5

class CConnectionDialog : public CBaseDialog {
 public:
  CConnectionDialog(UINT nIDTemplate, CWnd* pParentWnd);

  // The base's initialisation, then the transport-present flags.
  BOOL OnInitDialog() override;
  // Modem always, parallel never; the others when their software is found.
  void CheckTransports();

  // One record per type, each made as a modem record and overwritten when
  // its slot is used.
  std::array<CTransportAddress, kTransportSlots> m_transports;
  std::array<WORD, kTransportSlots> m_present{1, 0, 0, 0, 0, 0};
  // The cursor the hourglass replaced.
  HCURSOR m_hSavedCursor = nullptr;
};
