// The arbitrator asks the joiner for its pages, which come back and are
// merged into the arbitrator's meeting page by page.
#pragma once

#include <cstdint>

#include "notebook/protocol/addpglst.h"

// Phases: 0 at the arbitrator, 4 at the joiner, 2 and 3 (with the pages)
// back at the arbitrator.
class CCMERGELISTMESSAGE : public CCADDPAGELISTMESSAGE {
  RW_DECLARE_COLLECTABLE(CCMERGELISTMESSAGE, kCCMERGELISTMESSAGE)
  CCMERGELISTMESSAGE() = default;
  // No pages, position 0, show -2, keep-destination off (the reply goes
  // back to the asker), destination dwDest, phase 0.
  CCMERGELISTMESSAGE(CObjectManager* pOM, DWORD dwDest, BOOL bSameMeeting);
  CCMERGELISTMESSAGE(const CCMERGELISTMESSAGE&) = default;
  CCMERGELISTMESSAGE& operator=(const CCMERGELISTMESSAGE&) = delete;

  // Version byte, the CCADDPAGELISTMESSAGE part, the same-meeting flag.
  RW_DECLARE_STREAM_GUTS(CCADDPAGELISTMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  int OnPhase0() override;
  int OnPhase2() override;
  int OnPhase3() override;
  virtual int OnPhase4();

  int IsSameMeeting() const { return m_same; }

 private:
  BYTE m_version = 1;
  std::int16_t m_same = 0;
};
