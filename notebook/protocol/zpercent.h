// How far a participant's data transfers have got, and the request of a PC
// that must wait for every participant's transfers before it runs an
// operation (a new meeting, opening a file, hanging up).
#pragma once

#include <cstdint>

#include "notebook/model/classids.h"
#include "notebook/protocol/message.h"

// Phases: 0 where the report is made, 1 at every other PC.
class CCPERCENTCOMPLETEMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCPERCENTCOMPLETEMESSAGE, kCCPERCENTCOMPLETEMESSAGE)
  // Percentage -1, hang-up word 0, phase 0.
  CCPERCENTCOMPLETEMESSAGE();
  // Sender index the local index, phase 0.
  CCPERCENTCOMPLETEMESSAGE(CObjectManager* pOM, int nPercent);
  CCPERCENTCOMPLETEMESSAGE(const CCPERCENTCOMPLETEMESSAGE&) = default;
  CCPERCENTCOMPLETEMESSAGE& operator=(const CCPERCENTCOMPLETEMESSAGE&) = delete;

  // Version byte, the CCOMMESSAGE part, percentage, hang-up word.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;
  virtual int OnPhase0();
  virtual int OnPhase1();

  int GetPercent() const { return m_percent; }
  void SetPercent(int n) { m_percent = static_cast<std::int16_t>(n); }
  int GetHangUpWord() const { return m_hangUp; }
  void SetHangUpWord(int n) { m_hangUp = static_cast<std::int16_t>(n); }

 private:
  BYTE m_version = 1;
  std::int16_t m_percent = -1;
  std::int16_t m_hangUp = 0;
};

// Phases: at the requesting PC 6 (start), 8 (after its own OLE action), 2
// (the request goes out), 10 (another PC's OLE action runs) and 4 (the held
// copy, run at every report); at every other PC 7 (the request arrives), 9
// (after its OLE action) and 3 (the first report).
class CCREQUESTPERCENTAGESMESSAGE : public CCPERCENTCOMPLETEMESSAGE {
  RW_DECLARE_COLLECTABLE(CCREQUESTPERCENTAGESMESSAGE, kCCREQUESTPERCENTAGESMESSAGE)
  // No wrapped message, flag 0, caption 0, phase 6.
  CCREQUESTPERCENTAGESMESSAGE();
  // Takes pInner: the operation run once every participant reached 100 %.
  CCREQUESTPERCENTAGESMESSAGE(CObjectManager* pOM, CCOMMESSAGE* pInner, UINT idCaption);
  // Copies every field; the wrapped message is shared (one of the two may
  // own it: the original gives it up when its copy is held).
  CCREQUESTPERCENTAGESMESSAGE(const CCREQUESTPERCENTAGESMESSAGE& other);
  CCREQUESTPERCENTAGESMESSAGE& operator=(const CCREQUESTPERCENTAGESMESSAGE&) = delete;
  ~CCREQUESTPERCENTAGESMESSAGE() override;

  // Version byte, then the percentage part. The wrapped message, the flag
  // and the caption stay at the PC that made the request.
  RW_DECLARE_STREAM_GUTS(CCPERCENTCOMPLETEMESSAGE)
  void children(RWChildren& out) const override;

  void SetLayoutVersion(BYTE b) override { m_requestVersion = b; }
  BYTE GetLayoutVersion() const override { return m_requestVersion; }
  int Execute() override;

  // The wrapped operation is dropped (after its cancel step) and the other
  // PCs' waits end.
  virtual int StopWaiting();
  virtual void CloseDataWait();
  virtual int OnSend();
  virtual int OnStart();
  virtual int OnOleDone();
  virtual int OnRequest();
  virtual int OnOleResume();
  virtual int OnRemoteOle();
  virtual int OnReport();
  virtual int OnProgress();
  virtual int OnComplete();

  CCOMMESSAGE* GetWrapped() const { return m_wrapped; }
  WORD IsWindowDisabled() const { return m_windowDisabled; }
  int GetCaption() const { return m_caption; }

 private:
  // Code 38 on the current public page; code 36 when the answer is set.
  void CheckCurrentPage();
  // Queued in the idle-wait list until the conference record is idle.
  int WaitForIdle();
  // Code 41: whether a local OLE action is under way.
  bool IsOleBusy();

  BYTE m_requestVersion = 1;
  CCOMMESSAGE* m_wrapped = nullptr;  // owned
  WORD m_windowDisabled = 0;
  std::int16_t m_caption = 0;
};
