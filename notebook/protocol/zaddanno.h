// The add-annotation message: the arbitrator gives a new public annotation
// its position; placeholders hold it on every PC until the originator sends
// the annotation itself.
#pragma once

#include <cstdint>
#include <memory>

#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"

class CCANNOTATION;
class CCPAGE;

class CCADDANNOTATIONMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCADDANNOTATIONMESSAGE, kCCADDANNOTATIONMESSAGE)
  CCADDANNOTATIONMESSAGE();
  CCADDANNOTATIONMESSAGE(CObjectManager* pOM, CCANNOTATION* pAnnot);
  CCADDANNOTATIONMESSAGE(const CCADDANNOTATIONMESSAGE& other);
  CCADDANNOTATIONMESSAGE& operator=(const CCADDANNOTATIONMESSAGE&) = delete;
  ~CCADDANNOTATIONMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, the annotation (the object in
  // phase 3, else the originator's 32-bit reference), annotation id, page
  // id, position.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  int OnPhase0();
  int OnPhase1();
  int OnPhase2();
  int OnPhase3();
  int OnPhase4();

  DWORD GetAnnotationRef() const { return m_annRef; }
  const CCOBJECTID* GetAnnotationId() const { return m_annId.get(); }
  const CCOBJECTID* GetPageId() const { return m_pageId.get(); }
  int GetPosition() const { return m_position; }

 private:
  CCPAGE* findPage() const;
  // Phase 2 at a PC that does not hold the annotation: a placeholder of its
  // id at the arbitrated position.
  int holdPosition(CCPAGE& page);
  void countPlacement(CCPAGE& page) const;
  void lowerArbitration(CCPAGE* pPage);

  BYTE m_version = 1;
  CCANNOTATION* m_annot = nullptr;
  DWORD m_annRef = 0;
  std::unique_ptr<CCOBJECTID> m_annId;
  std::unique_ptr<CCOBJECTID> m_pageId;
  std::int16_t m_position = -1;
  // An annotation that arrived in phase 3 and that no page has taken.
  std::unique_ptr<CCANNOTATION> m_received;
};
