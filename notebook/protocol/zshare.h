// The sharing state between the two notebooks: four interface messages
// tell the other participant how the local side of a share changed (the
// host program runs or ended, the viewer program ended or cannot run), so
// that it starts or stops its own side. The receive steps go to the main
// frame's sharing control through the receiver it installs for its task.
#pragma once

#include <cstdint>

#include "notebook/model/classids.h"
#include "notebook/protocol/message.h"

class CCSHAREMESSAGE;

// What the receive steps call: the sharing control's steps (its answer is
// the step's answer).
class COmShareReceiver {
 public:
  virtual ~COmShareReceiver() = default;
  virtual int OnPeriscopeReady(CCSHAREMESSAGE* pMsg) = 0;
  virtual int OnPeriscopeExit(CCSHAREMESSAGE* pMsg) = 0;
  virtual int OnVistadomeExit(CCSHAREMESSAGE* pMsg) = 0;
  virtual int OnVistadomeFailed(CCSHAREMESSAGE* pMsg) = 0;
};

// The current task's receiver; NULL without a sharing control (the
// messages are then ignored).
COmShareReceiver*& OmShareReceiver();

// The position of the first message of that class and share among those
// link subsystem 1 still holds undelivered (every entry counted from 0),
// or -1. A held buffer that does not restore is skipped.
int HiFindQueuedShareMessage(WORD wClassId, int nShareId);

// Link priority of the share messages.
inline constexpr int kShareMessagePriority = 1;

// Phases: 0 at the sender (sent only in a conference), 1 at the receiver.
class CCSHAREMESSAGE : public CCHIMESSAGE {
  RW_DECLARE_COLLECTABLE(CCSHAREMESSAGE, kCCSHAREMESSAGE)
  CCSHAREMESSAGE();
  // Sender index the local index, the share id, priority 1.
  CCSHAREMESSAGE(void* pFrame, CObjectManager* pOM, int nShareId);
  CCSHAREMESSAGE(const CCSHAREMESSAGE&) = default;
  CCSHAREMESSAGE& operator=(const CCSHAREMESSAGE&) = delete;

  // Version byte, the CCHIMESSAGE part, the share id (16-bit signed).
  RW_DECLARE_STREAM_GUTS(CCHIMESSAGE)

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;
  virtual int OnPhase0();
  virtual int OnPhase1();

  int GetShareId() const { return m_shareId; }

 protected:
  // The control's step for this class; the base has none.
  virtual int Receive(COmShareReceiver&) { return 1; }

 private:
  BYTE m_version = 1;
  std::int16_t m_shareId = 0;
};

// The host program runs: the other side starts its viewer.
class CCPERISCOPEREADYMESSAGE : public CCSHAREMESSAGE {
  RW_DECLARE_COLLECTABLE(CCPERISCOPEREADYMESSAGE, kCCPERISCOPEREADYMESSAGE)
  CCPERISCOPEREADYMESSAGE() = default;
  CCPERISCOPEREADYMESSAGE(void* pFrame, CObjectManager* pOM, int nShareId);
  // Version byte, the CCSHAREMESSAGE part.
  RW_DECLARE_STREAM_GUTS(CCSHAREMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }

 protected:
  int Receive(COmShareReceiver& r) override { return r.OnPeriscopeReady(this); }

 private:
  BYTE m_version = 1;
};

// The host program has ended.
class CCPERISCOPEEXITMESSAGE : public CCSHAREMESSAGE {
  RW_DECLARE_COLLECTABLE(CCPERISCOPEEXITMESSAGE, kCCPERISCOPEEXITMESSAGE)
  CCPERISCOPEEXITMESSAGE() = default;
  CCPERISCOPEEXITMESSAGE(void* pFrame, CObjectManager* pOM, int nShareId);
  RW_DECLARE_STREAM_GUTS(CCSHAREMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }

 protected:
  int Receive(COmShareReceiver& r) override { return r.OnPeriscopeExit(this); }

 private:
  BYTE m_version = 1;
};

// The viewer program has ended.
class CCVISTADOMEEXITMESSAGE : public CCSHAREMESSAGE {
  RW_DECLARE_COLLECTABLE(CCVISTADOMEEXITMESSAGE, kCCVISTADOMEEXITMESSAGE)
  CCVISTADOMEEXITMESSAGE() = default;
  CCVISTADOMEEXITMESSAGE(void* pFrame, CObjectManager* pOM, int nShareId);
  RW_DECLARE_STREAM_GUTS(CCSHAREMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }

 protected:
  int Receive(COmShareReceiver& r) override { return r.OnVistadomeExit(this); }

 private:
  BYTE m_version = 1;
};

// The share cannot be viewed on the sending PC.
class CCVISTADOMEFAILEDMESSAGE : public CCSHAREMESSAGE {
  RW_DECLARE_COLLECTABLE(CCVISTADOMEFAILEDMESSAGE, kCCVISTADOMEFAILEDMESSAGE)
  CCVISTADOMEFAILEDMESSAGE() = default;
  CCVISTADOMEFAILEDMESSAGE(void* pFrame, CObjectManager* pOM, int nShareId);
  RW_DECLARE_STREAM_GUTS(CCSHAREMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }

 protected:
  int Receive(COmShareReceiver& r) override { return r.OnVistadomeFailed(this); }

 private:
  BYTE m_version = 1;
};
