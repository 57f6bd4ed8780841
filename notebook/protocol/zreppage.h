// Replaces one public page, found by its id, at every PC: the undo of a
// page deletion in a conference brings the page back this way.
#pragma once

#include "notebook/protocol/reppglst.h"

// Phases: 0 at the arbitrator, 2 its sending step, 3 at every other PC.
class CCREPLACEPAGEMESSAGE : public CCREPLACEPAGELISTMESSAGE {
  RW_DECLARE_COLLECTABLE(CCREPLACEPAGEMESSAGE, kCCREPLACEPAGEMESSAGE)
  CCREPLACEPAGEMESSAGE() = default;
  // Takes the collection (not its pages); pPageId names the page replaced
  // by the collection's first page. Replaced count 1, phase 0.
  CCREPLACEPAGEMESSAGE(CObjectManager* pOM, RWCollection* pPages, int nPos, int nShow, const CCOBJECTID* pPageId,
                       BOOL bKeepDestination);
  CCREPLACEPAGEMESSAGE(const CCREPLACEPAGEMESSAGE&) = default;
  CCREPLACEPAGEMESSAGE& operator=(const CCREPLACEPAGEMESSAGE&) = delete;

  // Version byte, the CCREPLACEPAGELISTMESSAGE part.
  RW_DECLARE_STREAM_GUTS(CCREPLACEPAGELISTMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  int OnPhase0() override;
  virtual int ApplyPage();

 private:
  // The new page: the collection's first, or (in a copy that came back
  // inside an arbitrator message) the page its reference names.
  CCPAGE* NewPage();

  BYTE m_version = 1;
};
