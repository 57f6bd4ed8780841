// The delete-page message: deletes a public page on every PC of a
// conference. The arbitrator admits one deletion of a page at a time; the
// deleting PC then collects the ownership of the annotations others own
// (each ownership request carries a copy of this message, which goes on
// when the grant arrives) and removes the page everywhere.
#pragma once

#include <memory>

#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"

class CCPAGE;

class CCDELETEPAGEMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCDELETEPAGEMESSAGE, kCCDELETEPAGEMESSAGE)
  CCDELETEPAGEMESSAGE() = default;
  CCDELETEPAGEMESSAGE(CObjectManager* pOM, CCPAGE* pPage);
  // Copies both ids: the copy that travels inside an ownership message.
  CCDELETEPAGEMESSAGE(const CCDELETEPAGEMESSAGE& other);
  CCDELETEPAGEMESSAGE& operator=(const CCDELETEPAGEMESSAGE&) = delete;
  ~CCDELETEPAGEMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, page id, replacement id (nil
  // unless the last page is replaced by a blank one).
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  // Remembers the current public page, then runs the step of the phase.
  int Execute() override;

  // 0 the request, 1 the arbitrator's admission, 2 collecting ownership,
  // 3 the refusal, 4 a grant arrived, 5 the removal at the deleting PC,
  // 6 and 7 the removal elsewhere (6: the last page, replaced by a blank).
  virtual int OnPhase0();
  virtual int OnPhase1();
  virtual int OnPhase2();
  virtual int OnPhase3();
  virtual int OnPhase4();
  virtual int OnPhase5();
  virtual int OnPhase6();
  virtual int OnPhase7();

  const CCOBJECTID* GetPageId() const { return m_pageId.get(); }
  const CCOBJECTID* GetReplacementId() const { return m_replacementId.get(); }

 private:
  CCPAGE* findPage() const;
  // Phase 7's removal; bProper: not called from phase 6.
  int removeHere(bool bProper);
  // The main window refused the deletion after the arbitrator admitted
  // it: the refusal runs here and at the arbitrator.
  int refuseAdmitted();
  void showRememberedAgain(const CCPAGE* pDeleted);

  BYTE m_version = 1;
  std::unique_ptr<CCOBJECTID> m_pageId;
  std::unique_ptr<CCOBJECTID> m_replacementId;
  CCPAGE* m_remembered = nullptr;  // not on the stream
};
