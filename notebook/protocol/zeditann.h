// The edit-annotation message: one edit command of an annotation (points
// of a stroke, characters of a note, a move) applied on every PC.
#pragma once

#include <cstdint>
#include <memory>

#include "notebook/model/ecommand.h"
#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"
#include "platform/kit/rwkitobj.h"

class CCANNOTATION;

class CCEDITANNOTATIONMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCEDITANNOTATIONMESSAGE, kCCEDITANNOTATIONMESSAGE)
  CCEDITANNOTATIONMESSAGE() = default;
  // Takes pCmd.
  CCEDITANNOTATIONMESSAGE(CObjectManager* pOM, CCANNOTATION* pAnnot, CCEDITCOMMAND* pCmd, BOOL bPrivate, int nApply);
  CCEDITANNOTATIONMESSAGE(const CCEDITANNOTATIONMESSAGE& other);
  CCEDITANNOTATIONMESSAGE& operator=(const CCEDITANNOTATIONMESSAGE&) = delete;
  ~CCEDITANNOTATIONMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, annotation id, page id, time
  // stamp, edit command. The private and apply flags stay local.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  int OnPhase0();
  int OnPhase1();
  // Applies the command to the annotation; *pToSend (when given) tells
  // whether it is to be passed on. 1 applied or nothing to pass on, else 0.
  int ApplyEdit(int* pToSend, BOOL bReceived);

  const CCEDITCOMMAND* GetCommand() const { return m_command.get(); }
  const RWCollectableTime* GetTimeStamp() const { return m_time.get(); }

 private:
  BYTE m_version = 1;
  std::unique_ptr<RWCollectableTime> m_time;
  std::unique_ptr<CCOBJECTID> m_annId;
  std::unique_ptr<CCOBJECTID> m_pageId;
  std::unique_ptr<CCEDITCOMMAND> m_command;
  std::int16_t m_private = 0;
  std::int16_t m_apply = 1;
};
