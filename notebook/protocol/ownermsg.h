// The ownership message: moves the ownership of one annotation to the
// participant that asks for it, to select the annotation (kind -4) or to
// delete its page (kind -5, carrying a copy of the delete-page message,
// which goes on when the grant arrives).
#pragma once

#include <cstdint>
#include <memory>

#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"

inline constexpr int kOwnershipSelect = -4;
inline constexpr int kOwnershipDeletePage = -5;

class CCOWNERSHIPMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCOWNERSHIPMESSAGE, kCCOWNERSHIPMESSAGE)
  CCOWNERSHIPMESSAGE() = default;
  // Takes pPending. Keep-destination 0: a receiver answers the sender.
  CCOWNERSHIPMESSAGE(CObjectManager* pOM, const CCOBJECTID* pPageId, const CCOBJECTID* pAnnotationId, int nKind,
                     CCOMMESSAGE* pPending);
  // Copies the ids and the pending message.
  CCOWNERSHIPMESSAGE(const CCOWNERSHIPMESSAGE& other);
  CCOWNERSHIPMESSAGE& operator=(const CCOWNERSHIPMESSAGE&) = delete;
  ~CCOWNERSHIPMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, page id, annotation id, kind, the
  // pending message (nil when none).
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  // The base's fix-up, then the pending message's, which shares this
  // message's context and source.
  BOOL OnReceived() override;
  int Execute() override;

  int OnPhase0();
  int OnPhase1();
  int OnPhase2();
  int OnPhase3();

  int GetKind() const { return m_kind; }
  CCOMMESSAGE* GetPending() const { return m_pending.get(); }

 private:
  // The refusal of a page deletion at the requester and at the arbitrator.
  void refuseDeletion();

  BYTE m_version = 1;
  std::unique_ptr<CCOBJECTID> m_pageId;
  std::unique_ptr<CCOBJECTID> m_annotationId;
  std::int16_t m_kind = -1;
  std::unique_ptr<CCOMMESSAGE> m_pending;
};
