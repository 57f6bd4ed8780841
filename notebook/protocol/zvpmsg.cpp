/*
 * Carries a participant's pointer to the others as a start, updates and an end. At the sender,
 * phase 0 passes a message on to phase 1 only in an established conference. At a receiver, phase 1
 * finds the sprite by the sender index through the current task's pointer host and moves, shows or
 * clears it. The start makes the sprite and gives it colour and page; updates and the end rely on
 * that sprite and do nothing when there is none.
 */
#include "notebook/protocol/zvpmsg.h"

#include <algorithm>

#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "platform/kernel/task.h"

namespace {

struct PointerState {
  COmPointerHost* host = nullptr;
};

// The sender's sprite may be used: the sender is a present participant
// other than this one, at an index the table may hold.
bool fromPresentPeer(const CCHIMESSAGE& msg) {
  CObjectManager* om = msg.GetObjectManager();
  const int n = msg.GetSenderIndex();
  // Checked before the index reaches the participant table or the sprite table: 0 to 255 pass, -1
  // and 256 are refused.
  if (om == nullptr || n < 0 || n >= kOmPointerSpriteLimit) return false;
  CCPARTICIPANT* p = om->ParticipantAt(n);
  return p != nullptr && p->IsPresent() && p != om->GetLocalParticipant();
}

// The sender's sprite for a receive step, or NULL when nothing is drawn:
// no pointer host, a sender that is not a present peer, or no sprite.
COmPointerSprite* senderSprite(COmPointerHost* host, const CCHIMESSAGE& msg, BOOL bCreate) {
  if (host == nullptr || !fromPresentPeer(msg)) return nullptr;
  return host->SpriteAt(msg.GetSenderIndex(), bCreate);
}

bool inConference(const CCHIMESSAGE& msg) {
  return msg.GetObjectManager() != nullptr && msg.GetObjectManager()->IsConferenceEstablished() != 0;
}

// A client DC of the public page window for one receive step.
class ClientDC {
 public:
  // The DC is taken here and given back in the destructor, so a receive step may return anywhere
  // after this; the host must outlive the object.
  explicit ClientDC(COmPointerHost& host) : m_host(host), m_dc(host.GetClientDC()) {}
  ~ClientDC() { m_host.ReleaseClientDC(m_dc); }
  ClientDC(const ClientDC&) = delete;
  ClientDC& operator=(const ClientDC&) = delete;
  HDC get() const { return m_dc; }

 private:
  COmPointerHost& m_host;
  HDC m_dc;
};

// What a receive step needs of the receiver: its current public page and
// that page's scroll origin.
struct Receiver {
  // With no current public page the origin stays (0,0) and the index -1, so ClientPoint returns a
  // point unchanged.
  explicit Receiver(CObjectManager& om) : page(om.CurrentPublicPage()) {
    if (page != nullptr) {
      origin = page->GetViewOrigin();
      index = om.PageIndex(page, FALSE);
    }
  }
  // Page to client coordinates: with the view origin at (0,250), the point (120,300) lands at
  // (120,50).
  POINT ClientPoint(POINT pt) const { return {pt.x - origin.x, pt.y - origin.y}; }
  CCPAGE* page = nullptr;
  POINT origin{0, 0};
  int index = -1;
};

// The smallest rectangle around both: {10,10,42,42} and {15,12,47,44} give {10,10,47,44}.
RECT unionOf(const RECT& a, const RECT& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

// Returns a reference into the task's own state, so a host is installed or removed by assigning to
// the result.
COmPointerHost*& OmPointerHost() { return kernel::TaskState<PointerState>().host; }

// ---------------------------------------------------------------- start

CCVPSTARTMESSAGE::CCVPSTARTMESSAGE(void* pFrame, CObjectManager* pOM, const POINT* pPt, COLORREF crColor)
    : CCHIMESSAGE(pFrame, pOM),
      m_x(static_cast<std::int16_t>(pPt->x)),
      m_y(static_cast<std::int16_t>(pPt->y)),
      m_color(crColor),
      m_page(static_cast<std::int16_t>(pOM->CurrentPageIndex(FALSE))) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

RW_DEFINE_COLLECTABLE(CCVPSTARTMESSAGE)

void CCVPSTARTMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCHIMESSAGE::saveGuts(s);
  s.put(m_x).put(m_y).put(static_cast<std::uint32_t>(m_color)).put(m_page);
  CheckStream(s);
}

void CCVPSTARTMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCHIMESSAGE::restoreGuts(s);
  std::uint32_t color = 0;
  s.get(m_x).get(m_y).get(color).get(m_page);
  m_color = color;
  CheckStream(s);
}

int CCVPSTARTMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return OnPhase0();
    case 1:
      return OnPhase1();
    default:
      return NoStep();
  }
}

int CCVPSTARTMESSAGE::OnPhase0() {
  if (!inConference(*this)) {
    SetPhase(kMsgFinished);
    return 1;
  }
  CObjectManager* om = GetObjectManager();
  if (m_page == -1) {
    // The others are to see the pointer on a page: a blank one is added
    // (and announced to them) first.
    auto* page = new CCPAGE();
    static_cast<void>(om->AddPage(page, FALSE, nullptr, -1));
    // Read back once the page is in, so that the message carries the new page's index instead of
    // -1.
    m_page = static_cast<std::int16_t>(om->PageIndex(page, FALSE));
  }
  SetPhase(1);
  return 1;
}

int CCVPSTARTMESSAGE::OnPhase1() {
  SetPhase(kMsgFinished);
  COmPointerHost* host = OmPointerHost();
  // TRUE makes a missing sprite from the template; the update and end steps pass FALSE, so a stray
  // one creates nothing.
  COmPointerSprite* sprite = senderSprite(host, *this, TRUE);
  if (sprite == nullptr) return 1;
  const Receiver here(*GetObjectManager());
  ClientDC dc(*host);
  sprite->MoveTo(here.ClientPoint(GetPoint()));
  sprite->SetColor(m_color);
  sprite->SetPage(m_page);
  // Shown when the page here has the sender's index or when there is no page here to compare: a
  // pointer on page 2 shows at index 2 and is hidden at index 3. The flag test comes after this
  // and overrides it. Both precede Draw, which goes by the visible flag.
  if (here.page == nullptr || here.index == m_page) {
    static_cast<void>(sprite->Show());
  } else {
    static_cast<void>(sprite->Hide());
  }
  if (host->TestPageWindowFlags(kPageWndAllStateBits)) static_cast<void>(sprite->Hide());
  sprite->SetActive(TRUE);
  HDC backing = host->GetOffscreenDC(0);
  sprite->Draw(dc.get(), backing);
  if (backing != nullptr) host->ReleaseOffscreenDC(backing);
  return 1;
}

// ---------------------------------------------------------------- update

CCVPUPDATEMESSAGE::CCVPUPDATEMESSAGE() { ClearGuaranteed(); }

CCVPUPDATEMESSAGE::CCVPUPDATEMESSAGE(void* pFrame, CObjectManager* pOM, const POINT* pPt)
    : CCHIMESSAGE(pFrame, pOM), m_x(static_cast<std::int16_t>(pPt->x)), m_y(static_cast<std::int16_t>(pPt->y)) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
  // An update holds the whole position and not a step from the last one, so a lost update is made
  // good by the next.
  ClearGuaranteed();
}

RW_DEFINE_COLLECTABLE(CCVPUPDATEMESSAGE)

void CCVPUPDATEMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCHIMESSAGE::saveGuts(s);
  s.put(m_x).put(m_y);
  CheckStream(s);
}

void CCVPUPDATEMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCHIMESSAGE::restoreGuts(s);
  s.get(m_x).get(m_y);
  CheckStream(s);
}

int CCVPUPDATEMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return OnPhase0();
    case 1:
      return OnPhase1();
    default:
      return NoStep();
  }
}

int CCVPUPDATEMESSAGE::OnPhase0() {
  SetPhase(inConference(*this) ? 1 : kMsgFinished);
  return 1;
}

int CCVPUPDATEMESSAGE::OnPhase1() {
  SetPhase(kMsgFinished);
  COmPointerHost* host = OmPointerHost();
  COmPointerSprite* sprite = senderSprite(host, *this, FALSE);
  if (sprite == nullptr) return 1;
  const Receiver here(*GetObjectManager());
  ClientDC dc(*host);
  // Taken before MoveTo, because the redraw has to cover the place the pointer leaves as well as
  // the one it reaches.
  const RECT before = sprite->GetRect();
  sprite->MoveTo(here.ClientPoint(GetPoint()));
  const RECT both = unionOf(before, sprite->GetRect());
  // The update carries no page, so the one the start message stored in the sprite decides. With no
  // page here, only the window flags can hide the pointer.
  if ((here.page != nullptr && here.index != sprite->GetPage()) || host->TestPageWindowFlags(kPageWndAllStateBits)) {
    static_cast<void>(sprite->Hide());
  } else {
    static_cast<void>(sprite->Show());
  }
  static_cast<void>(host->DrawPointers(dc.get(), &both));
  return 1;
}

// ---------------------------------------------------------------- end

CCVPENDMESSAGE::CCVPENDMESSAGE(void* pFrame, CObjectManager* pOM) : CCHIMESSAGE(pFrame, pOM) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

RW_DEFINE_COLLECTABLE(CCVPENDMESSAGE)

void CCVPENDMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCHIMESSAGE::saveGuts(s);
  CheckStream(s);
}

void CCVPENDMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCHIMESSAGE::restoreGuts(s);
  CheckStream(s);
}

int CCVPENDMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return OnPhase0();
    case 1:
      return OnPhase1();
    default:
      return NoStep();
  }
}

int CCVPENDMESSAGE::OnPhase0() {
  SetPhase(inConference(*this) ? 1 : kMsgFinished);
  return 1;
}

int CCVPENDMESSAGE::OnPhase1() {
  SetPhase(kMsgFinished);
  COmPointerHost* host = OmPointerHost();
  COmPointerSprite* sprite = senderSprite(host, *this, FALSE);
  if (sprite == nullptr) return 1;
  const Receiver here(*GetObjectManager());
  ClientDC dc(*host);
  // Erase puts the background back only while the sprite is visible, so it has to come before
  // Hide. It is skipped when this PC shows another page than the sprite's.
  if (here.page == nullptr || sprite->GetPage() == here.index) sprite->Erase(dc.get());
  static_cast<void>(sprite->Hide());
  sprite->SetActive(FALSE);
  // Twice: neither a current nor a previous position is left.
  sprite->MoveTo({-1, -1});
  // From (40,60), the first call leaves (-1,-1) as the current and (40,60) as the previous
  // position; this one pushes that out too.
  sprite->MoveTo({-1, -1});
  return 1;
}
