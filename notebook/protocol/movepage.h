// The move-page message: the arbitrator orders a page move, which then
// happens on every PC; a move the arbitrator cannot apply goes back to its
// originator, and nothing moves anywhere.
#pragma once

#include <cstdint>
#include <memory>

#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"

class CCPAGE;

class CCMOVEPAGEMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCMOVEPAGEMESSAGE, kCCMOVEPAGEMESSAGE)
  CCMOVEPAGEMESSAGE() = default;
  CCMOVEPAGEMESSAGE(CObjectManager* pOM, CCPAGE* pPage, int nPos);
  CCMOVEPAGEMESSAGE(const CCMOVEPAGEMESSAGE& other);
  CCMOVEPAGEMESSAGE& operator=(const CCMOVEPAGEMESSAGE&) = delete;
  ~CCMOVEPAGEMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, the originator's 32-bit reference
  // to its page, the new position, the page id.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  int OnPhase0();
  int OnPhase1();
  int OnPhase2();
  int OnPhase3();

  DWORD GetPageRef() const { return m_pageRef; }
  int GetPosition() const { return m_position; }
  const CCOBJECTID* GetPageId() const { return m_pageId.get(); }

 private:
  // The move on this PC; FALSE when the page is missing or the position is
  // off the list (nothing changes then).
  BOOL applyMove();

  BYTE m_version = 1;
  // An id of the originator's reference table, given when the message is
  // made; only the originator resolves it.
  DWORD m_pageRef = 0;
  std::int16_t m_position = -1;
  std::unique_ptr<CCOBJECTID> m_pageId;
};
