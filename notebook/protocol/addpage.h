// The add-page message: carries a new public page to the other PCs in the
// arbitrator's order. Outside a conference it only counts the page. In a
// conference the arbitrator decides the page's position (phase 1), every
// other PC holds it with a placeholder (phase 2) and the originator then
// sends the page itself, which replaces the placeholder (phase 3).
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
  int OnPhase1();
  int OnPhase2();
  int OnPhase3();

  CCPAGE* GetPage() const { return m_page; }
  DWORD GetPageRef() const { return m_pageRef; }
  int GetPosition() const { return m_position; }
  int IsPositionGiven() const { return m_positionGiven; }
  const CCOBJECTID* GetPageId() const { return m_pageId.get(); }

 private:
  int placeAtOriginator();
  int dropAtOriginator(const char* pszWhat);

  BYTE m_version = 1;
  CCPAGE* m_page = nullptr;
  // The originator's reference to its page (an id of its object manager's
  // reference table), given when the message is made.
  DWORD m_pageRef = 0;
  std::int16_t m_position = -1;
  std::int16_t m_positionGiven = 0;
  std::unique_ptr<CCOBJECTID> m_pageId;
  // A page that arrived in this message and that no step has taken.
  std::unique_ptr<CCPAGE> m_received;
};
