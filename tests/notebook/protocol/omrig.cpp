/*
 * Drives two simulated PCs in one process so that messages can be sent, carried over a network
 * double and observed. Tests hand closures to a Pc, whose own task runs them one at a time from a
 * queue; Rig beats both tasks in turn, which moves packets, blob transfers and window messages.
 * Notices end in NoticeWindow::Proc, which copies them into a list the tests read. The notice
 * window must exist before the object manager, which takes its handle, and must outlive it.
 * EstablishedConference builds a meeting on A, streams it to bytes and restores it on B.
 */
#include "tests/notebook/protocol/omrig.h"

#include "platform/kit/rwcoll.h"

#include "notebook/link/distlist.h"
#include "notebook/model/btmanage.h"
#include "notebook/protocol/omblob.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/omtransf.h"
#include "platform/zntool/zntool.h"
#include "notebook/model/objectid.h"
#include "notebook/model/dmeeting.h"
#include "notebook/res/strings.h"
#include "notebook/base/apperror.h"
#include "platform/kernel/module.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace omrig {
namespace {

constexpr const char* kNoticeClass = "OmRigNotice";
// Bounds one Pump call, so a handler that keeps posting to its own task cannot hang a test.
constexpr int kPumpLimit = 10000;
// With kRoundMs this lets Settle move the clock at most 400 * 60 = 24000 ms before it gives up.
constexpr int kSettleRounds = 400;
constexpr int kQuietRounds = 3;
constexpr std::uint64_t kRoundMs = 60;

struct CurrentNotice {
  NoticeWindow* window = nullptr;
};
// Kept per task because Proc and InterfaceCallback are static and shared by both PCs: each finds
// the window of the task it runs on.
CurrentNotice& TheNotice() { return kernel::TaskState<CurrentNotice>(); }

bool isNotice(UINT msg) { return msg == OM_PARTICIPANT || msg == OM_NOTIFY || msg == OM_USERERROR || msg == OM_PRINTCAPTURE; }

// 0x468 codes whose lParam is a page or annotation record that the main
// frame frees.
bool carriesRecord(WPARAM code) {
  return code == 3 || code == 15 || code == 16 || code == 17 || code == 32 || code == 33;
}

// 0x469 codes whose lParam is a record {page, annotation, 0} that the main
// frame frees: 1 a deletion refused, 2 a move refused, 4 a selection refused.
bool carriesUserErrorRecord(WPARAM code) { return code == 1 || code == 2 || code == 4; }

// The receive callback of link subsystem 1, as the main frame's: interface
// messages run with the main frame as context and the object manager set.
void InterfaceCallback(WORD event, WORD, CNFVALUE value) {
  if (event != CNF_EVENT_DATA) return;
  const auto* rec = reinterpret_cast<const CnfReceiveRecord*>(value);
  NoticeWindow* frame = TheNotice().window;
  std::unique_ptr<CCMESSAGE> msg(CCMESSAGE::RestoreFromBuffer(
      rec->data, rec->length, rec->source, frame != nullptr ? frame->hwnd() : nullptr,
      kHiMessageSubsystem));
  // A message of another family, or a buffer that restores to null, fails the cast; whatever was
  // restored is then deleted by the unique_ptr.
  if (auto* hi = dynamic_cast<CCHIMESSAGE*>(msg.get())) {
    // Ownership moves to HiExecuteMessage, which takes the pointer's address; without the release
    // the message would be deleted twice.
    static_cast<void>(msg.release());
    hi->SetObjectManager(OmGetObjectManager());
    static_cast<void>(HiExecuteMessage(&hi));
  }
  // The buffer goes back whether or not a message came out of it, and after RestoreFromBuffer has
  // read it.
  static_cast<void>(CnfFreeBuff(1, rec));
}

}  // namespace

// ---------------------------------------------------------------- notice window

NoticeWindow::NoticeWindow() {
  WNDCLASS wc;
  wc.lpfnWndProc = &Proc;
  wc.lpszClassName = kNoticeClass;
  static_cast<void>(RegisterClass(&wc));  // registered once per program
  TheNotice().window = this;
  m_hwnd = CreateWindow(kNoticeClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  answers[kOmCodeAskSave] = [](LPARAM) -> LRESULT { return 7; };  // No
}

NoticeWindow::~NoticeWindow() {
  DestroyWindow(m_hwnd);
  TheNotice().window = nullptr;
}

void NoticeWindow::Pump() {
  MSG msg;
  for (int i = 0; i < kPumpLimit && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    // Tells Proc how a notice came: one sent directly arrives while the flag is false. Messages
    // for the task's other windows are dispatched too but leave it false.
    m_dispatchingPosted = msg.hwnd == m_hwnd;
    DispatchMessage(&msg);
    m_dispatchingPosted = false;
  }
}

LRESULT NoticeWindow::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  NoticeWindow* self = TheNotice().window;
  if (self == nullptr || !isNotice(msg)) return DefWindowProc(hwnd, msg, wParam, lParam);
  Notice n{msg, wParam, lParam, self->m_dispatchingPosted, std::nullopt};
  LRESULT answer = 0;
  if (msg == OM_NOTIFY && carriesRecord(wParam) && lParam != 0) {
    auto* record = reinterpret_cast<OmNotifyRecord*>(lParam);
    // The copy must precede the delete. The notice's lParam keeps the old address, so tests read
    // the record and do not follow lParam.
    n.record = *record;
    delete record;
  } else if (msg == OM_NOTIFY && wParam == kOmCodePagesAdded && lParam != 0) {
    // The added pages' list: emptied and deleted as the main frame does.
    auto* record = reinterpret_cast<OmPageListRecord*>(lParam);
    // Counted before the list is emptied; the number is what remains of it for the tests.
    n.pageCount = static_cast<int>(record->pPages->entries());
    record->pPages->clear();
    delete record->pPages;
    delete record;
  } else if (msg == OM_NOTIFY && wParam == kOmCodeTransferReceipt && lParam != 0) {
    // The offer's ids, as the receipt dialog keeps them; the record is the
    // receiver's to delete.
    std::unique_ptr<OmTransferReceipt> receipt(reinterpret_cast<OmTransferReceipt*>(lParam));
    n.transferIds = receipt->ids;
  } else if (((msg == OM_NOTIFY && wParam == 9) || (msg == OM_USERERROR && wParam == 3)) && lParam != 0) {
    // The file notice: deleted by the main frame.
    auto* record = reinterpret_cast<OmFileNoticeRecord*>(lParam);
    n.file = Notice::File{record->dwValue, record->pszPath != nullptr ? record->pszPath : ""};
    delete record;
  } else if (msg == OM_USERERROR && carriesUserErrorRecord(wParam) && lParam != 0) {
    auto* record = reinterpret_cast<OmNotifyRecord*>(lParam);
    n.record = *record;
    delete record;
  } else if (msg == OM_NOTIFY && !n.posted) {
    if (wParam == kOmCodeRefusal && lParam != 0) {
      const auto* lines = reinterpret_cast<const OmRefusalLines*>(lParam);
      // The order fixes the indexes tests use: lines[0] is the version, lines[1] the reason,
      // lines[2] the heading.
      for (const char* text : {lines->version, lines->reason, lines->heading}) n.lines.emplace_back(text != nullptr ? text : "");
    }
    if (auto it = self->answers.find(wParam); it != self->answers.end()) answer = it->second(lParam);
  }
  // Handling codes 1 and 2 lets the next page-list notice go out.
  if (msg == OM_NOTIFY && (wParam == 1 || wParam == kOmNotifyPageList)) OmPageListNoticePending() = 0;
  // Recorded after the answer function has returned, so a notice sent from inside that function
  // stands earlier in the list.
  self->notices.push_back(n);
  return answer;
}

std::vector<Notice> NoticeWindow::Of(UINT message, long code) const {
  std::vector<Notice> out;
  for (const Notice& n : notices) {
    // A negative code matches every wParam, which is how OM_PARTICIPANT notices can be taken
    // together.
    if (n.message == message && (code < 0 || n.wParam == static_cast<WPARAM>(code))) out.push_back(n);
  }
  return out;
}

int NoticeWindow::Count(UINT message, long code, bool posted) const {
  int k = 0;
  for (const Notice& n : Of(message, code)) k += n.posted == posted ? 1 : 0;
  return k;
}

// ---------------------------------------------------------------- PC

Pc::Pc(chanmuxtest::Network& net, DWORD id, const std::string& program, const char* first)
    : m_net(net), m_id(id), m_program(program) {
  HINSTANCE instance = kernel::RegisterProgram(program.c_str());
  // Loop starts on the new thread at once; the mutex, condition variable and queue it uses are
  // declared before m_thread and so already exist.
  m_thread = std::make_unique<kernel::TaskThread>([this] { Loop(); }, instance);
  // Once m_task is known, a Run made from the PC's own task calls its closure directly; queued, it
  // would wait for itself forever.
  m_task = Run([] { return GetCurrentTask(); });
  // A failing ASSERT in here leaves the closure and not the constructor, so the members made after
  // it would stay null.
  Run([this, instance, first] {
    MdRegisterStringTable(instance);
    static_cast<void>(SetAppFatalErrorHook(AppThrowFatalError));
    omtest::RegisterTestClasses();
    m_mm = std::make_unique<CMemoryManager>();
    ASSERT_TRUE(m_net.Attach(m_id));
    ASSERT_EQ(CnfInit(instance, m_program.c_str(), 2), CNF_OK);
    ASSERT_EQ(CnfRegisterSubsystem(1, &InterfaceCallback), CNF_OK);
    m_notices = std::make_unique<NoticeWindow>();
    // The main frame gives the object manager the tool library's status boxes.
    OmStatusBoxEntry() = &ZnStatusBox;
    m_local = std::make_unique<CCPARTICIPANT>(CCPERSON(first, ""), 0);
    m_local->SetId(m_id);
  });
}

Pc::~Pc() {
  Run([this] {
    // The object manager goes first because it holds the window's handle and a plain pointer to
    // the local participant; the memory manager, made before the others, goes last. All of it
    // happens on the PC's task, while Loop still runs.
    m_om.reset();
    m_notices.reset();
    m_local.reset();
    m_mm.reset();
  });
  {
    std::lock_guard lock(m_mutex);
    // Set under the mutex, so Loop cannot miss it between testing its condition and going to
    // sleep.
    m_quit = true;
  }
  m_cv.notify_all();
  m_thread->Join();
}

void Pc::StartObjectManager() {
  Run([this] { m_om = std::make_unique<CObjectManager>(m_notices->hwnd(), m_local.get()); });
}

void Pc::StopObjectManager() {
  Run([this] { m_om.reset(); });
}

void Pc::Post(std::function<void()> f) {
  {
    std::lock_guard lock(m_mutex);
    m_work.push_back(std::move(f));
  }
  m_cv.notify_all();
}

void Pc::Loop() {
  for (;;) {
    std::function<void()> f;
    {
      std::unique_lock lock(m_mutex);
      m_cv.wait(lock, [this] { return m_quit || !m_work.empty(); });
      // Quitting waits for an empty queue: closures posted before m_quit was set still run, one
      // per turn of the loop.
      if (m_work.empty()) return;
      f = std::move(m_work.front());
      m_work.pop_front();
    }
    // Called with the mutex free, so other threads can queue work meanwhile. What a closure from
    // Run throws is caught in its packaged_task and reaches the caller through the future.
    f();
  }
}

// ---------------------------------------------------------------- rig

Rig::Rig() = default;
Rig::~Rig() = default;

bool Rig::Settle() {
  int quiet = 0;
  for (int round = 0; round < kSettleRounds; ++round) {
    const std::size_t before = net.Sent(kA).size() + net.Sent(kB).size();
    clock.Advance(kRoundMs);
    for (Pc* pc : {&a, &b}) Beat(*pc);
    const std::size_t after = net.Sent(kA).size() + net.Sent(kB).size();
    // Both tests are needed: a packet sent earlier may still be waiting though this round sent
    // none, and a round can send something that is taken before its end.
    const bool idle = after == before && net.Pending(kA) == 0 && net.Pending(kB) == 0;
    // Idle rounds must follow one another: two idle rounds and then one packet start the count at
    // 0 again, so the shortest success takes 3 rounds, or 180 ms of the clock.
    quiet = idle ? quiet + 1 : 0;
    if (quiet >= kQuietRounds) return true;
  }
  return false;
}

// The other PC does not beat, so what this one sends to it stays unprocessed until that PC has its
// own turn.
void Rig::Step(Pc& pc) {
  clock.Advance(kRoundMs);
  Beat(pc);
}

void Rig::Beat(Pc& pc) {
  pc.Run([&pc] {
    // The heartbeat and the blob timer come before the pump, so notices they post are recorded in
    // the same beat.
    CnfHeartbeat();
    if (CBlobTransferManager* xfer = CBlobTransferManager::Get()) static_cast<void>(xfer->OnTimer());
    pc.notices().Pump();
  });
}

// ---------------------------------------------------------------- established conference

namespace {

std::vector<std::uint8_t> meetingBytes(const CCMEETING* m) {
  RWMemoryBuf buf;
  {
    // The stream's scope closes before the bytes are taken, so they are read when writing is over.
    RWeostream s(buf);
    rwSaveObject(s, m);
  }
  return buf.bytes();
}

CCMEETING* meetingFrom(const std::vector<std::uint8_t>& bytes) {
  RWMemoryBuf buf(bytes);
  RWeistream s(buf);
  RWCollectable* p = nullptr;
  // Null is returned both for bytes that do not restore and for an object of another class.
  if (!rwRestoreObject(s, p)) return nullptr;
  return dynamic_cast<CCMEETING*>(p);
}

// The other PC's record as this PC keeps it.
CCPARTICIPANT* peerRecord(const char* name, DWORD id, bool arbitrator) {
  auto* p = new CCPARTICIPANT(CCPERSON(name, ""), CCPARTICIPANT::kPresent | CCPARTICIPANT::kMerged);
  p->SetId(id);
  p->SetInDistribution();
  if (arbitrator) p->SetArbitrator();
  return p;
}

void enterConference(CObjectManager& om, DWORD peer) {
  // Starts from CNF_NO_LIST, so a new list is made with the peer as its one member. The counts
  // below are 1 as well, since a PC does not count itself.
  OmBroadcastListId() = CnfAddDistributionParticipant(CNF_NO_LIST, peer);
  om.SetDistributionMembers(1);
  om.SetConferenceActive(1);
  om.SetConferenceEstablished(1);
  OmJoinedCount() = 1;
  om.GetLocalParticipant()->SetMerged();
}

}  // namespace

void EstablishedConference::SetUp() {
  ASSERT_TRUE(rig.net.Join(Rig::kA));
  ASSERT_TRUE(rig.net.Join(Rig::kB));
  // The link takes the joins before any object manager listens.
  ASSERT_TRUE(rig.Settle());
  StartObjectManagerOf(rig.a);
  StartObjectManagerOf(rig.b);
  const auto bytes = rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    EXPECT_EQ(om.CreateNewMeeting(), 1);
    BeforeCopy(om);
    // Appended after A's own participant, which gives Bob index 1 on A.
    om.AppendParticipant(peerRecord("Bob", Rig::kB, false));
    enterConference(om, Rig::kB);
    return meetingBytes(om.GetMeeting(FALSE));
  });
  rig.b.Run([this, &bytes] {
    CObjectManager& om = *rig.b.om();
    CCMEETING* copy = meetingFrom(bytes);
    ASSERT_NE(copy, nullptr);
    om.ReplaceMeeting(FALSE, copy);
    CCPARTICIPANT* local = om.GetLocalParticipant();
    CCPARTICIPANT* arbitrator = peerRecord("Ann", Rig::kA, true);
    // Sender indexes travel in messages, so both PCs must number the participants alike. B's own
    // participant is taken out and appended again behind Ann, which makes Ann 0 and Bob 1. The
    // same object is reused: removing it does not delete it.
    local->ClearArbitrator();
    ASSERT_TRUE(om.RemoveParticipant(local));
    om.AppendParticipant(arbitrator);
    om.AppendParticipant(local);
    om.SetArbitrator(arbitrator);
    om.SetLocalParticipantIndex(1);
    enterConference(om, Rig::kA);
  });
  for (Pc* pc : {&rig.a, &rig.b}) {
    pc->Run([pc] {
      // Pumping first brings in the notices still queued from the setup; cleared without that,
      // they would turn up in the test's counts.
      pc->notices().Pump();
      pc->notices().Clear();
    });
  }
}

void EstablishedConference::TearDown() {}

}  // namespace omrig
