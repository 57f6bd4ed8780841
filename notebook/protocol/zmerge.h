// The joiner describes its public meeting to the arbitrator, which screens
// the call and chooses the exchange that leaves both PCs with one page list.
#pragma once

#include <cstdint>
#include <memory>

#include "notebook/base/cfeature.h"
#include "notebook/model/classids.h"
#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"
#include "platform/kit/rwcstring.h"

class CCMEETING;
class CCPAGE;

// Phases: 0 at the joiner, 1 on the way to the arbitrator, 2 save and
// clear at the arbitrator, 3 its decision, 4 the answer to an empty joiner.
class CCMERGEMEETINGMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCMERGEMEETINGMESSAGE, kCCMERGEMEETINGMESSAGE)
  // Nil ids, 0 in the three words, the file stamp and level 8, no feature
  // set, an empty text, phase -1 (the class factory's).
  CCMERGEMEETINGMESSAGE();
  // Sender index the local index, a copy of the conference feature set,
  // phase 0.
  explicit CCMERGEMEETINGMESSAGE(CObjectManager* pOM);
  CCMERGEMEETINGMESSAGE(const CCMERGEMEETINGMESSAGE& other);
  CCMERGEMEETINGMESSAGE& operator=(const CCMERGEMEETINGMESSAGE&) = delete;
  ~CCMERGEMEETINGMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, meeting id, modified, page count,
  // first page id, empty, protocol version (32 bits), compatibility level,
  // feature set, version text.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void children(RWChildren& out) const override;
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  virtual int OnPhase0();
  virtual int OnPhase1();
  virtual int OnPhase2();
  virtual int OnPhase3();
  virtual int OnPhase4();

  const CCOBJECTID* GetMeetingId() const { return m_meetingId.get(); }
  const CCOBJECTID* GetFirstPageId() const { return m_firstPageId.get(); }
  int IsModified() const { return m_modified; }
  int GetPageCount() const { return m_pageCount; }
  int IsEmpty() const { return m_empty; }
  DWORD GetProtocolVersion() const { return m_protocol; }
  WORD GetCompatibilityLevel() const { return m_level; }
  const CCAPPFEATURE* GetFeatures() const { return m_features.get(); }
  const RWCString& GetVersionText() const { return m_text; }
  // For tests of the screening: what a joiner of another program sends.
  void SetProtocol(DWORD dwVersion, WORD wLevel) {
    m_protocol = dwVersion;
    m_level = wLevel;
  }

 private:
  // The refusal of the joiner with its reason (1 to 3); the step's answer.
  int Refuse(WORD wReason);
  // The exchange of step 7 once the arbitrator decided.
  int Exchange(bool bSameMeeting, bool bSamePage, bool bLocalEmpty);
  int CompleteWithJoiner();

  BYTE m_version = 1;
  std::unique_ptr<CCOBJECTID> m_meetingId;
  std::int16_t m_modified = 0;
  std::int16_t m_pageCount = 0;
  std::unique_ptr<CCOBJECTID> m_firstPageId;
  std::int16_t m_empty = 0;
  DWORD m_protocol = 0;
  WORD m_level = 0;
  std::unique_ptr<CCAPPFEATURE> m_features;
  RWCString m_text;
};

// Whether the meeting is one page without annotations but plain
// placeholders; the placeholders of such a page are taken off and deleted
// and its annotation count word becomes 0.
bool OmClearIfBlank(CObjectManager& om, CCMEETING* pMeeting);
