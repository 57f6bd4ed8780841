// The bases of the protocol messages. A message is a collectable object
// that is executed where it is made, written into a value stream, handed to
// the channel library and, on the other PC, restored by its class id and
// executed again. Its phase names the step that the next PC runs.
//
// Two families: object-manager messages (CCOMMESSAGE, link subsystem 6, run
// by the object manager) and interface messages (CCHIMESSAGE, link
// subsystem 1, run by the user interface).
//
// On the wire a message is one top-level object of a value stream in the
// sender's byte order: the 9-byte header, ':', the class id, '{', the
// fields, '}'. Each class part writes its own version byte, then its base's
// part, then its own fields.
#pragma once

#include <cstdint>
#include <vector>

#include "notebook/model/classids.h"
#include "platform/kernel/windef.h"
#include "platform/kit/rwcollect.h"
#include "platform/kit/rwvstream.h"

class CObjectManager;

// Link subsystems of the two families and the default priority.
inline constexpr WORD kOmMessageSubsystem = 6;
inline constexpr WORD kHiMessageSubsystem = 1;
inline constexpr std::int16_t kMsgDefaultPriority = 2;
// Phases: -1 finished (not sent on).
inline constexpr std::int16_t kMsgFinished = -1;
inline constexpr std::int16_t kMsgPhaseMinusTwo = -2;
// The destination of a message while nobody else is connected (no
// distribution list): such a message is never handed to the link.
inline constexpr DWORD kOmNoDestination = 0xFFFFFFFE;

class CCMESSAGE : public RWCollectable {
  RW_DECLARE_COLLECTABLE(CCMESSAGE, kCCMESSAGE)
  CCMESSAGE() = default;
  explicit CCMESSAGE(void* pContext) : m_context(pContext) {}
  CCMESSAGE(const CCMESSAGE&) = default;
  CCMESSAGE& operator=(const CCMESSAGE&) = default;
  ~CCMESSAGE() override;

  // Version byte, priority, phase. A stream that failed raises
  // CFileException with the generic cause. The file forms stay the base's:
  // messages are never stored in meeting files.
  RW_DECLARE_STREAM_GUTS(RWCollectable)

  // A record of the class (zero-filled); nothing reads it.
  virtual void* GetClassStatics() const;
  void SetContext(void* pContext) { m_context = pContext; }
  void* GetContext() const { return m_context; }
  int GetPriority() const { return m_priority; }
  void SetPriority(int n) { m_priority = static_cast<std::int16_t>(n); }
  int GetPhase() const { return m_phase; }
  void SetPhase(int n) { m_phase = static_cast<std::int16_t>(n); }
  BOOL IsFinished() const { return m_phase == kMsgFinished; }
  BOOL IsPhaseMinusTwo() const { return m_phase == kMsgPhaseMinusTwo; }
  int GetSubsystem() const { return m_subsystem; }
  void SetSubsystem(int n) { m_subsystem = static_cast<WORD>(n); }
  BOOL IsGuaranteed() const { return m_guaranteed != 0; }
  void SetGuaranteed() { m_guaranteed = 1; }
  void ClearGuaranteed() { m_guaranteed = 0; }
  DWORD GetSource() const { return m_source; }
  void SetSource(DWORD dw) { m_source = dw; }
  DWORD GetDestination() const { return m_destination; }
  void SetDestination(DWORD dw) { m_destination = dw; }

  // Runs the step of the current phase: nonzero success, 0 failure. A phase
  // without a step finishes the message (phase -1), so that a phase no
  // class knows never travels back and forth between the PCs.
  virtual int Execute();
  // Writes the message and hands it to the link (see message.cpp).
  virtual void Send();
  // The fix-up right after a restore from a received buffer; FALSE drops
  // the message (it is not run).
  virtual BOOL OnReceived();
  // The version byte of the most derived class part.
  virtual void SetLayoutVersion(BYTE b) { m_version = b; }
  virtual BYTE GetLayoutVersion() const { return m_version; }

  // The message of one received buffer, or nullptr: a buffer that does not
  // hold exactly one message (a bad header, an unknown class id, an object
  // of another kind, cut short, bytes after its end, a failed field) is
  // refused with a diagnostic on standard error, nothing kept. The bytes
  // stay the caller's. nSubsystem is the link subsystem the buffer came
  // by: a message of the other subsystem's kind is refused before it runs
  // anything, as it would take pContext for what its own kind is given
  // (the frame for an object manager).
  static CCMESSAGE* RestoreFromBuffer(const void* pData, DWORD cbData, DWORD dwSource,
                                      void* pContext, int nSubsystem);

  // The wire bytes of the message (header included), as Send writes them.
  std::vector<BYTE> ToBytes() const;

 protected:
  // The step of a phase that has none.
  int NoStep() {
    m_phase = kMsgFinished;
    return 1;
  }
  // Raises the file exception of a failed message stream.
  static void CheckStream(const RWvios& s);

 private:
  BYTE m_version = 1;
  std::int16_t m_priority = kMsgDefaultPriority;
  std::int16_t m_phase = kMsgFinished;
  WORD m_guaranteed = 1;
  WORD m_subsystem = 0;
  DWORD m_source = kOmNoDestination;
  DWORD m_destination = kOmNoDestination;
  void* m_context = nullptr;
};

class CCOMMESSAGE : public CCMESSAGE {
  RW_DECLARE_COLLECTABLE(CCOMMESSAGE, kCCOMMESSAGE)
  // Subsystem 6, destination the broadcast distribution list id of the
  // moment.
  CCOMMESSAGE();
  explicit CCOMMESSAGE(CObjectManager* pOM);
  CCOMMESSAGE(const CCOMMESSAGE&) = default;
  CCOMMESSAGE& operator=(const CCOMMESSAGE&) = default;

  // Version byte, the CCMESSAGE part, sender index, keep-destination flag.
  RW_DECLARE_STREAM_GUTS(CCMESSAGE)

  void SetLayoutVersion(BYTE b) override { m_omVersion = b; }
  BYTE GetLayoutVersion() const override { return m_omVersion; }
  // With the keep-destination flag 0 the message readdresses itself to its
  // sender; FALSE when the sender index names no participant.
  BOOL OnReceived() override;

  CObjectManager* GetObjectManager() const { return static_cast<CObjectManager*>(GetContext()); }
  BOOL IsQueued() const { return m_queued != 0; }
  void SetQueued() { m_queued = 1; }
  void ClearQueued() { m_queued = 0; }
  int GetSenderIndex() const { return m_senderIndex; }
  void SetSenderIndex(int n) { m_senderIndex = static_cast<std::int16_t>(n); }
  void SetKeepDestination(int n) { m_keepDestination = static_cast<WORD>(n); }
  int GetKeepDestination() const { return m_keepDestination; }
  // The operation the message stands for is dropped by the data-transfer
  // wait; the base does nothing.
  virtual void OnCancel() {}
  // Destination := the link id of the participant at the sender index.
  // Without a context the program stops; FALSE when no participant is
  // there (the message is then not to be run).
  virtual BOOL ReplyToSender();
  virtual BOOL IsFromLocal() const;
  virtual BOOL IsMeetingLoadPending() const;
  virtual BOOL IsEditPending() const;

 private:
  BYTE m_omVersion = 1;
  std::int16_t m_senderIndex = -1;
  WORD m_keepDestination = 1;
  WORD m_queued = 0;
};

class CCHIMESSAGE : public CCMESSAGE {
  RW_DECLARE_COLLECTABLE(CCHIMESSAGE, kCCHIMESSAGE)
  // Subsystem 1, destination the broadcast distribution list id.
  CCHIMESSAGE();
  // pContext: the main frame window; pOM: the object manager.
  CCHIMESSAGE(void* pContext, CObjectManager* pOM);
  CCHIMESSAGE(const CCHIMESSAGE&) = default;
  CCHIMESSAGE& operator=(const CCHIMESSAGE&) = default;

  // Version byte, the CCMESSAGE part, sender index.
  RW_DECLARE_STREAM_GUTS(CCMESSAGE)

  void SetLayoutVersion(BYTE b) override { m_hiVersion = b; }
  BYTE GetLayoutVersion() const override { return m_hiVersion; }

  int GetSenderIndex() const { return m_senderIndex; }
  void SetSenderIndex(int n) { m_senderIndex = static_cast<std::int16_t>(n); }
  CObjectManager* GetObjectManager() const { return m_om; }
  void SetObjectManager(CObjectManager* pOM) { m_om = pOM; }

 private:
  BYTE m_hiVersion = 1;
  std::int16_t m_senderIndex = -1;
  CObjectManager* m_om = nullptr;
};

// The one way a message is run, where it is made and where it arrives:
// takes ownership of *ppMsg. Executes it; deletes it after a failure (0,
// *ppMsg NULL); leaves it to the waiting place that took it when it queued
// itself (*ppMsg still set); otherwise sends it unless it is finished,
// deletes it and sets *ppMsg to NULL. Returns the step's result.
int OmExecuteMessage(CCOMMESSAGE** ppMsg);
// The same for interface messages, without the queued test.
int HiExecuteMessage(CCHIMESSAGE** ppMsg);
