// The two-PC rig of the object manager's tests. Each PC is a task of its
// own program, with its own memory manager, channel library on the
// transport double, object manager and a headless notice window; fatal
// errors throw; one manual clock drives both; Settle runs the heartbeats
// of both PCs until nothing moves (a bounded number of rounds).
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "notebook/base/memmgr.h"
#include "notebook/link/cnf.h"
#include "notebook/model/objectid.h"
#include "notebook/model/omservices.h"
#include "notebook/model/particip.h"
#include "notebook/model/person.h"
#include "notebook/protocol/omanager.h"
#include "platform/chanmux/chanmuxtest.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/task.h"
#include "tests/notebook/protocol/omtest.h"

namespace omrig {

// A notice the object manager gave the main frame.
struct Notice {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool posted = false;
  std::optional<OmNotifyRecord> record;  // copied before the record was freed
  int pageCount = -1;                     // code 34: the pages of its list
  std::vector<std::string> lines;          // code 35: its texts ("" for none), copied
  std::vector<CCOBJECTID> transferIds;     // code 28: the offered transfers, copied
  // 0x468 code 9 and 0x469 code 3: the file notice's value and path, copied.
  struct File {
    DWORD value = 0;
    std::string path;
  };
  std::optional<File> file;
};

// The main frame's stand-in: records 0x466, 0x468, 0x469 and 0x5F4, sent and
// posted apart, copies and frees records as the main frame does, clears the
// page-list notice flag when it handles codes 1 and 2, copies the texts of
// code 35 (they live only during the send), and answers the sent queries
// (0x468 codes 12, 30, 38, 39, 41) from a script.
class NoticeWindow {
 public:
  NoticeWindow();
  ~NoticeWindow();
  NoticeWindow(const NoticeWindow&) = delete;
  NoticeWindow& operator=(const NoticeWindow&) = delete;

  HWND hwnd() const { return m_hwnd; }
  // Dispatches the task's posted messages.
  void Pump();
  // The recorded notices of one message (and 0x468 code, unless -1).
  std::vector<Notice> Of(UINT message, long code = -1) const;
  int Count(UINT message, long code, bool posted) const;
  void Clear() { notices.clear(); }

  std::vector<Notice> notices;
  // Answers of sent 0x468 queries by code; lParam is the query's.
  std::map<WPARAM, std::function<LRESULT(LPARAM)>> answers;

  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  HWND m_hwnd = nullptr;
  bool m_dispatchingPosted = false;
};

// One PC: a task that runs what the test hands it, in order.
class Pc {
 public:
  Pc(chanmuxtest::Network& net, DWORD id, const std::string& program, const char* first);
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // Runs f on the PC's task and waits for it; rethrows what f throws. On
  // the PC's own task f runs at once.
  template <class F>
  auto Run(F f) -> decltype(f()) {
    using R = decltype(f());
    if (GetCurrentTask() == m_task) return f();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    std::future<R> done = task->get_future();
    Post([task] { (*task)(); });
    return done.get();
  }

  // Makes the object manager (on the PC's task).
  void StartObjectManager();
  void StopObjectManager();

  DWORD id() const { return m_id; }
  // Valid on the PC's task: the rig's object manager, else the task's (one
  // a main frame made there).
  CObjectManager* om() const { return m_om != nullptr ? m_om.get() : OmGetObjectManager(); }
  NoticeWindow& notices() const { return *m_notices; }
  CCPARTICIPANT* local() const { return m_local.get(); }

 private:
  void Post(std::function<void()> f);
  void Loop();

  chanmuxtest::Network& m_net;
  DWORD m_id;
  std::string m_program;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::function<void()>> m_work;
  bool m_quit = false;
  HTASK m_task = nullptr;
  // Owned by the PC's task, made and destroyed there.
  std::unique_ptr<CMemoryManager> m_mm;
  std::unique_ptr<NoticeWindow> m_notices;
  std::unique_ptr<CCPARTICIPANT> m_local;
  std::unique_ptr<CObjectManager> m_om;
  std::unique_ptr<kernel::TaskThread> m_thread;
};

// Two PCs, A (id 1) and B (id 2), on one transport double and one clock.
class Rig {
 public:
  static constexpr DWORD kA = 1;
  static constexpr DWORD kB = 2;

  Rig();
  ~Rig();

  // Heartbeats of both PCs, the clock moving on, until no packet waits and
  // none was sent for a few rounds; false when that took too long.
  bool Settle();
  // One heartbeat of one PC (the clock moving on first): it sends what
  // waits and takes what arrived, its blob transfers are pumped (the main
  // frame's timer does both) and its notice window runs.
  void Step(Pc& pc);

  kernel::ManualClock clock{1000};
  kernel::ScopedClock useClock{clock};
  chanmuxtest::Network net;
  Pc a{net, kA, "OMRIGA", "Ann"};
  Pc b{net, kB, "OMRIGB", "Bob"};

 private:
  void Beat(Pc& pc);
};

// A conference set up directly, without the join: A the arbitrator at
// index 0, B at index 1, merged, each in the other's broadcast list, with
// identical public meetings (B's copied from A's through a value stream).
class EstablishedConference : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs on A's task before A's meeting is copied to B, while A is still
  // alone.
  virtual void BeforeCopy(CObjectManager&) {}
  // Makes the PC's object manager (the rig's own unless overridden).
  virtual void StartObjectManagerOf(Pc& pc) { pc.StartObjectManager(); }
  Rig rig;
};

// One PC, A, with its object manager; Run(f) runs f(om, notices) on A's
// task with the scripted test messages' counters and step cleared.
class OnePcTest : public ::testing::Test {
 protected:
  void SetUp() override { rig.a.StartObjectManager(); }
  template <class F>
  void Run(F f) {
    rig.a.Run([this, f] {
      omtest::TheCounters() = {};
      omtest::TheOmStep() = nullptr;
      f(*rig.a.om(), rig.a.notices());
    });
  }
  Rig rig;
};

// One PC, A, with its object manager, whose page notices are pumped at the
// end (they are the main frame's to free); Run(f) gives f(om, notices)'s
// result on A's task.
class OnePcNoticesTest : public ::testing::Test {
 protected:
  void SetUp() override { rig.a.StartObjectManager(); }
  void TearDown() override {
    rig.a.Run([this] { rig.a.notices().Pump(); });
  }
  template <class F>
  auto Run(F f) {
    return rig.a.Run([this, f] { return f(*rig.a.om(), rig.a.notices()); });
  }
  Rig rig;
};

}  // namespace omrig
