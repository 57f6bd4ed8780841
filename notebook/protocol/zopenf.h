// Opening a meeting file for the public meeting while a conference runs:
// the arbitrator waits for the data transfers, asks its user, reads the
// file and, when it replaces the meeting, sends the whole meeting it read to
// the other PCs.
#pragma once

#include <cstdint>

#include "notebook/model/classids.h"
#include "notebook/protocol/message.h"
#include "platform/kit/rwcstring.h"

class CCMEETING;

// Phases: 0 at the arbitrator, 1 the copy after the data-transfer wait (at
// once when merging), 2 at every other PC (replacing only).
class CCOPENFILEMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCOPENFILEMESSAGE, kCCOPENFILEMESSAGE)
  // Empty path, merge 0, no meeting (the class factory's).
  CCOPENFILEMESSAGE() = default;
  // Sender index the local index, phase 0.
  CCOPENFILEMESSAGE(CObjectManager* pOM, LPCSTR pszPath, BOOL bMerge);
  // Copies path and merge flag and refers to the same meeting (which the
  // copy does not own).
  CCOPENFILEMESSAGE(const CCOPENFILEMESSAGE& other);
  CCOPENFILEMESSAGE& operator=(const CCOPENFILEMESSAGE&) = delete;
  // A meeting that arrived and was not taken goes with the message.
  ~CCOPENFILEMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, the path, the merge flag (16-bit)
  // and the meeting as one object (nil but in phase 2).
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void children(RWChildren& out) const override;

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;
  // Phases 0 and 1: the open counter goes down and the main window is
  // enabled again.
  void OnCancel() override;
  virtual int OnPhase0();
  virtual int OnPhase1();
  virtual int OnPhase2();

  const RWCString& GetPath() const { return m_path; }
  BOOL IsMerge() const { return m_merge != 0 ? TRUE : FALSE; }
  const CCMEETING* GetMeeting() const { return m_meeting; }

 private:
  // Whether this PC asked for this open: made here, or the request this PC
  // handed to the arbitrator role coming back to it.
  bool IsOwnRequest() const;
  // Cancel or failure at the arbitrator: the window enabled, the other PCs'
  // wait ended (replacing), the open counter down.
  void EndAtArbitrator();

  BYTE m_version = 1;
  RWCString m_path;
  std::int16_t m_merge = 0;
  CCMEETING* m_meeting = nullptr;
  bool m_ownsMeeting = false;
  bool m_madeHere = false;
};
