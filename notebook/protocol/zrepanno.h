// The replace-annotation message: a new version of a public annotation
// takes the old one's place on every PC.
#pragma once

#include <memory>

#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"

class CCANNOTATION;

class CCREPLACEANNOTATIONMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCREPLACEANNOTATIONMESSAGE, kCCREPLACEANNOTATIONMESSAGE)
  CCREPLACEANNOTATIONMESSAGE();
  CCREPLACEANNOTATIONMESSAGE(CObjectManager* pOM, CCANNOTATION* pNew, const CCOBJECTID* pOldId);
  CCREPLACEANNOTATIONMESSAGE(const CCREPLACEANNOTATIONMESSAGE& other);
  CCREPLACEANNOTATIONMESSAGE& operator=(const CCREPLACEANNOTATIONMESSAGE&) = delete;
  ~CCREPLACEANNOTATIONMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, the new annotation (the object in
  // phase 1, else the originator's 32-bit reference), replaced id, page id.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  int OnPhase0();
  int OnPhase1();

  DWORD GetAnnotationRef() const { return m_annRef; }
  const CCOBJECTID* GetOldId() const { return m_oldId.get(); }
  const CCOBJECTID* GetPageId() const { return m_pageId.get(); }

 private:
  BYTE m_version = 1;
  CCANNOTATION* m_annot = nullptr;
  DWORD m_annRef = 0;
  std::unique_ptr<CCOBJECTID> m_oldId;
  std::unique_ptr<CCOBJECTID> m_pageId;
  std::unique_ptr<CCANNOTATION> m_received;
};
