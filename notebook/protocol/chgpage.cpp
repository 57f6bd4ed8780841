/*
 * Brings this PC to the page and view origin that the sender was showing. The message is built in
 * phase 1, whose step only turns it to phase 0; phase 0 compares the carried position and origin
 * with what is shown here and changes the display where they differ.
 */
#include "notebook/protocol/chgpage.h"

#include "notebook/base/apperror.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompgmsg_impl.h"
#include "platform/user/message.h"

RW_DEFINE_COLLECTABLE(CCCHANGEPAGEMESSAGE)

namespace {

// 0x468 code 1: the current page changed (sent).
constexpr WPARAM kOmCodeCurrentPageChanged = 1;

}  // namespace

CCCHANGEPAGEMESSAGE::CCCHANGEPAGEMESSAGE(CObjectManager* pOM, CCPAGE* pPage)
    : CCOMMESSAGE(pOM), m_position(static_cast<std::int16_t>(pOM->PageIndex(pPage, FALSE))) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  if (pPage != nullptr) {
    const POINT origin = pPage->GetViewOrigin();
    m_x = static_cast<std::int16_t>(origin.x);
    m_y = static_cast<std::int16_t>(origin.y);
  }
  SetPhase(1);
}

void CCCHANGEPAGEMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  s.put(m_x).put(m_y).put(m_position);
  CheckStream(s);
}

void CCCHANGEPAGEMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  s.get(m_x).get(m_y).get(m_position);
  CheckStream(s);
}

int CCCHANGEPAGEMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0: return OnPhase0();
    case 1: return OnPhase1();
    default: return NoStep();
  }
}

int CCCHANGEPAGEMESSAGE::OnPhase1() {
  SetPhase(0);
  return 1;
}

int CCCHANGEPAGEMESSAGE::OnPhase0() {
  CObjectManager* om = GetObjectManager();
  if (om == nullptr) AppFatalError(2, -2, "chgpage", __LINE__);
  // Set first, so that each return below leaves the message finished.
  SetPhase(kMsgFinished);
  CCMEETING* m = om->GetMeeting(FALSE);
  CCPAGE* current = om->CurrentPublicPage();
  if (current == nullptr) return 0;
  if (ompg::AskBusy(*om, current) != 0) return 1;
  const POINT carried{m_x, m_y};
  CCPAGE* page = current;
  bool changed = false;
  // On the same position the page is not turned, but another origin still counts as a change: with
  // (0, 0) shown and (0, 300) carried, just the view moves and the notice goes out.
  if (om->CurrentPageIndex(FALSE) == m_position) {
    const POINT origin = current->GetViewOrigin();
    changed = origin.x != carried.x || origin.y != carried.y;
  } else {
    page = m->GetPage(m_position);
    // A position without a page, or with one whose content has not arrived, cannot be shown, so
    // this PC stays on its current page.
    if (page == nullptr || page->IsPlaceholder() != 0) {
      static_cast<void>(m->GoToPage(current));
      return 1;
    }
    changed = om->GoToPage(page, 1, FALSE) != 0;
  }
  if (changed) {
    page->SetViewOrigin(carried);
    static_cast<void>(SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeCurrentPageChanged, 0));
  }
  return 1;
}
