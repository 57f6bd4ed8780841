/*
 * Checks that per-task state, task handles and the task list follow the life of a task. RunAsTask
 * serves where the body can run to its end before the call returns, also from inside another task.
 * TaskThread serves where a task must still be running while the test looks at it: its body waits
 * on a future until the test sets the promise and then joins. States die with their task, so they
 * report through a log that the test owns and that outlives them.
 */
#include "platform/kernel/task.h"
#include "platform/kernel/sessionlink.h"
#include "platform/kernel/toolhelp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A state that says when it ends, through a log the test hands it.
struct Probe {
  int value = 0;
  std::vector<std::string>* log = nullptr;
  std::string name;
  void Set(int v, std::vector<std::string>* l, std::string n) {
    value = v;
    log = l;
    name = std::move(n);
  }
  ~Probe() {
    // A state that was never given a log ends silently.
    if (log) log->push_back(name + " " + std::to_string(value));
  }
};
// A type of its own gets an instance of its own from TaskState, while the logging destructor is
// inherited from Probe.
struct Other : Probe {};
// Its destructor reaches the other states of the ending task.
struct Late {
  std::vector<std::string>* log = nullptr;
  ~Late() {
    if (!log) return;
    log->push_back("late sees " + std::to_string(kernel::TaskState<Probe>().value));
    // Only log and name are set, so value stays 0 and the entry reads "made late 0".
    kernel::TaskState<Other>().log = log;  // made during the teardown
    kernel::TaskState<Other>().name = "made late";
  }
};

TEST(TaskState, EachTaskHasItsOwnInstance) {
  std::vector<std::string> log;
  HTASK first = nullptr;
  HTASK second = nullptr;
  kernel::RunAsTask([&] {
    first = GetCurrentTask();
    Probe& p = kernel::TaskState<Probe>();
    p.Set(1, &log, "first");
    kernel::RunAsTask([&] {  // a task inside a task
      second = GetCurrentTask();
      EXPECT_EQ(kernel::TaskState<Probe>().value, 0);  // fresh
      kernel::TaskState<Probe>().Set(2, &log, "second");
    });
    // The outer task finds the same object at the same address after the inner one has come and
    // gone. The inner task ends first, which is why "second 2" precedes "first 1" in the log.
    EXPECT_EQ(&kernel::TaskState<Probe>(), &p);
    EXPECT_EQ(p.value, 1);
  });
  EXPECT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(log, (std::vector<std::string>{"second 2", "first 1"}));
  EXPECT_FALSE(IsTask(first));
  EXPECT_FALSE(IsTask(second));
}

TEST(TaskState, EndOfTaskDestroysNewestFirst) {
  std::vector<std::string> log;
  kernel::RunAsTask([&] {
    kernel::TaskState<Probe>().Set(7, &log, "probe");
    // Probe is made first and Late second, so Late goes first and can still read 7 from Probe. The
    // Other it makes is then the newest state left, and it goes before Probe.
    kernel::TaskState<Late>().log = &log;
  });
  EXPECT_EQ(log, (std::vector<std::string>{"late sees 7", "made late 0", "probe 7"}));
}

TEST(Task, HandlesInstancesAndErrors) {
  const HTASK self = GetCurrentTask();
  EXPECT_EQ(GetCurrentTask(), self);
  EXPECT_TRUE(IsTask(self));
  EXPECT_FALSE(IsTask(nullptr));
  EXPECT_FALSE(IsTask(HandleFrom<HTASK>(0x20)));

  const HINSTANCE program = HandleFrom<HINSTANCE>(0x1234);
  const HINSTANCE saved = kernel::GetTaskInstance();
  kernel::SetTaskInstance(program);
  HINSTANCE inherited = nullptr;
  HINSTANCE own = nullptr;
  // Without an instance argument the new task takes the one of the task that starts it, here
  // 0x1234; the next call passes 0x99 and gets that instead.
  kernel::RunAsTask([&] { inherited = kernel::GetTaskInstance(); });
  kernel::RunAsTask([&] { own = kernel::GetTaskInstance(); }, HandleFrom<HINSTANCE>(0x99));
  EXPECT_EQ(inherited, program);
  EXPECT_EQ(own, HandleFrom<HINSTANCE>(0x99));
  // The instance belongs to the task the test itself runs in, so it is put back for whatever runs
  // there afterwards.
  kernel::SetTaskInstance(saved);

  // Another task's instance is visible while it runs.
  std::promise<void> release;
  std::future<void> released = release.get_future();
  kernel::TaskThread running([&] { released.wait(); }, HandleFrom<HINSTANCE>(0x77));
  EXPECT_TRUE(IsTask(running.Handle()));
  EXPECT_EQ(kernel::GetTaskInstance(running.Handle()), HandleFrom<HINSTANCE>(0x77));
  // The promise must be set before Join, since the task's body returns only once the future is
  // ready.
  release.set_value();
  running.Join();
  EXPECT_FALSE(IsTask(running.Handle()));
  EXPECT_EQ(kernel::GetTaskInstance(running.Handle()), nullptr);

  // An exception thrown in the body passes through RunAsTask to its caller.
  EXPECT_THROW(kernel::RunAsTask([] { throw std::runtime_error("in task"); }), std::runtime_error);
}

}  // namespace

TEST(TaskList, ThisProgramsTasksAreListedWithTheirParents) {
  const HTASK self = GetCurrentTask();
  EXPECT_EQ(HIWORD(static_cast<DWORD>(HandleValue(self))), kernel::ProcessPart());
  // What a 16-bit field keeps of a handle still names the task here.
  const HTASK bare = HandleFrom<HTASK>(LOWORD(static_cast<DWORD>(HandleValue(self))));
  EXPECT_TRUE(IsTask(bare));
  EXPECT_EQ(kernel::LocalTask(bare), self);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  kernel::TaskThread child([&] { released.wait(); }, HandleFrom<HINSTANCE>(0x77));
  TASKENTRY te{};
  te.dwSize = sizeof te;
  ASSERT_TRUE(TaskFindHandle(&te, child.Handle()));
  EXPECT_EQ(te.hTask, child.Handle());
  EXPECT_EQ(te.hTaskParent, self);
  EXPECT_EQ(te.hInst, HandleFrom<HINSTANCE>(0x77));
  EXPECT_EQ(kernel::GetTaskParent(child.Handle()), self);

  std::vector<HTASK> listed;
  // The cap of 100 ends the loop even if TaskNext kept returning true.
  for (BOOL ok = TaskFirst(&te); ok && listed.size() < 100; ok = TaskNext(&te)) listed.push_back(te.hTask);
  const auto mine = std::find(listed.begin(), listed.end(), self);
  const auto its = std::find(listed.begin(), listed.end(), child.Handle());
  ASSERT_NE(mine, listed.end());
  ASSERT_NE(its, listed.end());
  EXPECT_LT(mine, its);  // oldest first
  // A set drops duplicates, so equal sizes mean that no task was listed twice.
  EXPECT_EQ(std::set<HTASK>(listed.begin(), listed.end()).size(), listed.size());

  release.set_value();
  child.Join();
  EXPECT_FALSE(TaskFindHandle(&te, child.Handle()));
  // The size field must be right; no value names a task that does not live.
  for (HTASK h : {HandleFrom<HTASK>(0x20), HandleFrom<HTASK>(0xFFFF), HandleFrom<HTASK>(0x1234FFFFull << 16)}) {
    EXPECT_FALSE(TaskFindHandle(&te, h)) << HandleValue(h);
  }
  // One byte off is enough for both calls to refuse, even for a task that is alive.
  te.dwSize = sizeof te - 1;
  EXPECT_FALSE(TaskFirst(&te));
  EXPECT_FALSE(TaskFindHandle(&te, self));
}
