// What the page, delete-page and ownership messages share: the roles of
// the PCs, the way to the arbitrator, the busy query and the diagnostic of
// a received message that does not fit this PC's state.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "notebook/model/dmeeting.h"
#include "notebook/model/ostate.h"
#include "notebook/model/omservices.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/message.h"
#include "notebook/protocol/omanager.h"
#include "platform/user/message.h"

namespace ompg {

inline bool IsLocalArbitrator(const CObjectManager& om) { return om.GetLocalParticipant()->IsArbitrator(); }

// The message goes to the arbitrator next, or waits for one to be known.
inline int SendToArbitrator(CObjectManager& om, CCOMMESSAGE& msg) {
  if (om.GetArbitrator() != nullptr) {
    msg.SetDestination(om.GetArbitrator()->GetId());
    return 1;
  }
  return om.AppendToArbitratorWaitList(&msg) ? 1 : 0;
}

// Where the arbitrator places pages added at a position asked for: that
// position, but one beyond the arbitrated pages (a peer's wish) ends last,
// on every PC alike; without a position asked for, last.
inline std::int16_t ArbitratedPosition(const CObjectManager& om, int nGiven, int nAsked) {
  const int count = om.GetArbitratedPageCount();
  return static_cast<std::int16_t>(nGiven != 0 ? std::clamp(nAsked, 0, count) : count);
}

// The main window's answer to code 38 on the page: nonzero when the page
// must not change or be left now.
inline WORD AskBusy(const CObjectManager& om, CCPAGE* pPage) {
  OmBusyQueryRecord query{pPage, 0};
  static_cast<void>(SendMessage(om.GetNotifyWindow(), OM_NOTIFY, kOmCodePageBusy, reinterpret_cast<LPARAM>(&query)));
  return query.wAnswer;
}

// A public page by id, the current page unchanged.
inline CCPAGE* FindPublicPage(const CObjectManager& om, const CCOBJECTID* pId) {
  CCMEETING* m = om.GetMeeting(FALSE);
  return m != nullptr && pId != nullptr ? m->FindPage(pId, 2) : nullptr;
}

// Counters go down only from above 0: a peer's message that repeats a step
// must not drive them below.
inline void LowerDelete(CCOSTATE* s) {
  if (s != nullptr && s->IsDeletePending(1)) static_cast<void>(s->SetDeletePending(0));
}
inline void LowerOwnership(CCOSTATE* s) {
  if (s != nullptr && s->IsOwnershipPending(1)) static_cast<void>(s->SetOwnershipPending(0));
}

// 0x468 codes 10 and 11: the main window disables and enables itself by
// one nesting level (sent).
inline void DisableMain(const CObjectManager& om) {
  static_cast<void>(SendMessage(om.GetNotifyWindow(), OM_NOTIFY, kOmCodeDisable, 0));
}
inline void EnableMain(const CObjectManager& om) {
  static_cast<void>(SendMessage(om.GetNotifyWindow(), OM_NOTIFY, kOmCodeEnable, 0));
}

// Posts 0x469 with the record {page, annotation, 0}.
// Without a window (a posted message without one would go to the task's
// queue, where nobody frees the record) nothing is posted.
inline void PostUserError(const CObjectManager& om, WPARAM wCode, CCPAGE* pPage, CCANNOTATION* pAnnot) {
  HWND hwnd = om.GetNotifyWindow();
  if (hwnd == nullptr) return;
  auto* record = new OmNotifyRecord{pPage, pAnnot, 0};
  if (!PostMessage(hwnd, OM_USERERROR, wCode, reinterpret_cast<LPARAM>(record))) delete record;
}

// A received message that does not fit this PC's state is dropped: the
// protocol has no answer for it, and stopping the program would be worse.
inline int Drop(CCMESSAGE& msg, const char* pszModule, const char* pszWhat) {
  std::fprintf(stderr, "%s: %s; the message is dropped\n", pszModule, pszWhat);
  msg.SetPhase(kMsgFinished);
  return 1;
}

}  // namespace ompg
