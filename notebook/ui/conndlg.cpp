/*
 * Sets the transport-present flags once the base dialog is initialised, and hands the base's
 * result on.
 */
#include "notebook/ui/conndlg.h"

CConnectionDialog::CConnectionDialog(UINT nIDTemplate, CWnd* pParentWnd) : CBaseDialog(nIDTemplate, pParentWnd) {}

BOOL CConnectionDialog::OnInitDialog() {
  const BOOL result = CBaseDialog::OnInitDialog();
  CheckTransports();
  return result;
}

void CConnectionDialog::CheckTransports() {
  for (WORD type = 0; type < kTransportSlots; ++type) {
    // CmCheckTransport is asked about the remaining types only; its 0 means present.
    if (type == CM_MODEM)
      m_present[type] = 1;
    else if (type == CM_PARALLEL)
      m_present[type] = 0;
    else
      m_present[type] = CmCheckTransport(type) == 0 ? 1 : 0;
  }
}
