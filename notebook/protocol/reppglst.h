// Replaces a run of the receiver's public pages by a list of pages: the
// merge's way of giving one PC the other's page list.
#pragma once

#include "notebook/protocol/addpglst.h"

class RWCollection;

// Phases: 0 at the sender, 2 its sending step, 3 at the receiver. The page
// count field holds the replaced count: how many of the receiver's pages,
// from the position on, the carried list replaces.
class CCREPLACEPAGELISTMESSAGE : public CCADDPAGELISTMESSAGE {
  RW_DECLARE_COLLECTABLE(CCREPLACEPAGELISTMESSAGE, kCCREPLACEPAGELISTMESSAGE)
  CCREPLACEPAGELISTMESSAGE() = default;
  // Takes the collection (not its pages; NULL for none).
  CCREPLACEPAGELISTMESSAGE(CObjectManager* pOM, RWCollection* pPages, int nPos, int nReplaced, int nShow,
                           BOOL bKeepDestination);
  CCREPLACEPAGELISTMESSAGE(const CCREPLACEPAGELISTMESSAGE&) = default;
  CCREPLACEPAGELISTMESSAGE& operator=(const CCREPLACEPAGELISTMESSAGE&) = delete;

  // Version byte, the CCADDPAGELISTMESSAGE part.
  RW_DECLARE_STREAM_GUTS(CCADDPAGELISTMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  int OnPhase0() override;
  int OnPhase1() override;
  int OnPhase2() override;
  virtual int ApplyPageList();

  // The carried list becomes this PC's whole public page list (the pages
  // stay in the meeting); the replaced count stays.
  void UsePublicPages();

 private:
  BYTE m_version = 1;
};
