// The add-page message: carries a new public page to the other PCs in the
// arbitrator's order. Outside a conference it only counts the page.
#pragma once

#include <cstdint>
#include <memory>

#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"

class CCPAGE;

class CCADDPAGEMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCADDPAGEMESSAGE, kCCADDPAGEMESSAGE)
  CCADDPAGEMESSAGE();
  // nPos -1: no position asked for.
  CCADDPAGEMESSAGE(CObjectManager* pOM, CCPAGE* pPage, int nPos);
  CCADDPAGEMESSAGE(const CCADDPAGEMESSAGE& other);
  CCADDPAGEMESSAGE& operator=(const CCADDPAGEMESSAGE&) = delete;
  ~CCADDPAGEMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, the page (the object in phase 3,
  // else the originator's 32-bit reference), position, position-given flag,
  // page id.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  int OnPhase0();

  CCPAGE* GetPage() const { return m_page; }
  DWORD GetPageRef() const { return m_pageRef; }
  int GetPosition() const { return m_position; }
  int IsPositionGiven() const { return m_positionGiven; }
  const CCOBJECTID* GetPageId() const { return m_pageId.get(); }

 private:
  BYTE m_version = 1;
  CCPAGE* m_page = nullptr;
  DWORD m_pageRef = 0;
  std::int16_t m_position = -1;
  std::int16_t m_positionGiven = 0;
  std::unique_ptr<CCOBJECTID> m_pageId;
  // A page that arrived in this message and that no step has taken.
  std::unique_ptr<CCPAGE> m_received;
};
