// Closes a merge on both PCs: the joiner becomes a merged participant that
// receives every later change.
#pragma once

#include "notebook/model/classids.h"
#include "notebook/protocol/message.h"

// Phases: 0 at the arbitrator, 1 at the joiner, 2 back at the arbitrator.
class CCMERGECOMPLETEMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCMERGECOMPLETEMESSAGE, kCCMERGECOMPLETEMESSAGE)
  CCMERGECOMPLETEMESSAGE() = default;
  // Sender index the local index, destination dwDest (the joiner), phase 0.
  CCMERGECOMPLETEMESSAGE(CObjectManager* pOM, DWORD dwDest);
  CCMERGECOMPLETEMESSAGE(const CCMERGECOMPLETEMESSAGE&) = default;
  CCMERGECOMPLETEMESSAGE& operator=(const CCMERGECOMPLETEMESSAGE&) = delete;

  // Version byte, the CCOMMESSAGE part.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  virtual int OnPhase0();
  virtual int OnPhase1();
  virtual int OnPhase2();

 private:
  // The page shown before the merge is shown again, or the first.
  void ShowReturnPage(bool bForgetPosition);

  BYTE m_version = 1;
};

// The merge of a joiner that left, or whose entry the link refused, ends
// at this PC: the merge counters go down and code 27 is posted.
int OmEndMergeWithoutJoiner(CObjectManager& om, const char* pszWhy);
