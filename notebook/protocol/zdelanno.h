// The delete-annotation message: the arbitrator chooses the id of the
// placeholder that takes the deleted annotation's place on every PC. Also
// runs the deletions of the private notebook.
#pragma once

#include <cstdint>
#include <memory>

#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"

class CCANNOTATION;
class CCPAGE;

class CCDELETEANNOTATIONMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCDELETEANNOTATIONMESSAGE, kCCDELETEANNOTATIONMESSAGE)
  CCDELETEANNOTATIONMESSAGE() = default;
  CCDELETEANNOTATIONMESSAGE(CObjectManager* pOM, CCANNOTATION* pAnnot, int nRecordUndo, BOOL bPrivate);
  CCDELETEANNOTATIONMESSAGE(const CCDELETEANNOTATIONMESSAGE& other);
  CCDELETEANNOTATIONMESSAGE& operator=(const CCDELETEANNOTATIONMESSAGE&) = delete;
  ~CCDELETEANNOTATIONMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, annotation id, page id, placeholder
  // id (nil when none), record-undo word. The private flag stays local.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  int OnPhase0();
  int OnPhase1();
  int OnPhase2();
  int OnPhase3();
  int OnPhase4();

  const CCOBJECTID* GetAnnotationId() const { return m_annId.get(); }
  const CCOBJECTID* GetPlaceholderId() const { return m_placeholderId.get(); }

 private:
  CCPAGE* findPage() const;
  CCANNOTATION* findAnnotation() const;

  BYTE m_version = 1;
  std::unique_ptr<CCOBJECTID> m_annId;
  std::unique_ptr<CCOBJECTID> m_pageId;
  std::unique_ptr<CCOBJECTID> m_placeholderId;
  std::int16_t m_recordUndo = 0;
  std::int16_t m_private = 0;
};
