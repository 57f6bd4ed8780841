// The arbitrator refuses a joining participant and tells it why; the
// joiner shows the reason and ends the conference.
#pragma once

#include <memory>

#include "notebook/base/cfeature.h"
#include "notebook/model/classids.h"
#include "notebook/protocol/message.h"
#include "platform/kit/rwcstring.h"

// Reasons of a refusal.
inline constexpr WORD kOmRefuseFull = 1;          // the arbitrator is merged with another
inline constexpr WORD kOmRefuseIncompatible = 2;  // other protocol numbers
inline constexpr WORD kOmRefuseDeclined = 3;      // the arbitrator's user declined the call
// The protocol numbers this program speaks.
inline constexpr WORD kOmProtocolVersion = 22;
inline constexpr WORD kOmCompatibilityLevel = 8;
// Strings of the refusal's lines and the dialog of a declined call.
inline constexpr UINT kIdsVersion = 795;
inline constexpr UINT kIdsYourVersion = 947;
inline constexpr UINT kIdsNotCompatible = 948;
inline constexpr UINT kIdsCannotConnect = 950;
inline constexpr UINT kIdsDroppedByOther = 952;
inline constexpr LPARAM kOmDeclinedDialog = 2000;
// Room of each refusal line, its terminating zero included.
inline constexpr std::size_t kOmRefusalLineRoom = 80;

// Phases: 0 at the refusing arbitrator, 1 at the joiner.
class CCDISCONNECTMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCDISCONNECTMESSAGE, kCCDISCONNECTMESSAGE)
  // Sender mark 0, no feature set, an empty text, phase -1.
  CCDISCONNECTMESSAGE() = default;
  // Sender index the local index, sender mark 1, phase 0; copies of the set
  // and the text.
  CCDISCONNECTMESSAGE(CObjectManager* pOM, WORD wReason, WORD wFirst, WORD wSecond, const CCAPPFEATURE* pFeatures,
                      const RWCString& version);
  CCDISCONNECTMESSAGE(const CCDISCONNECTMESSAGE& other);
  CCDISCONNECTMESSAGE& operator=(const CCDISCONNECTMESSAGE&) = delete;
  ~CCDISCONNECTMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, the version text, sender mark, the
  // two protocol numbers, reason, the feature set as one object.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void children(RWChildren& out) const override;

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  WORD GetReason() const { return m_reason; }
  const RWCString& GetVersionText() const { return m_text; }
  const CCAPPFEATURE* GetFeatures() const { return m_features.get(); }

 private:
  int Refused();

  BYTE m_version = 1;
  WORD m_senderMark = 0;
  WORD m_first = 0;
  WORD m_second = 0;
  std::unique_ptr<CCAPPFEATURE> m_features;
  WORD m_reason = 0;
  RWCString m_text;
};
