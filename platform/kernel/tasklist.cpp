// The task list across the session, and the announcement of a task that
// got its program.
#include <atomic>
#include <cstring>

#include "platform/kernel/exec_impl.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sessionlink.h"
#include "platform/kernel/task.h"
#include "platform/kernel/toolhelp.h"

namespace kernel::detail {

// parent is read and filled in: the process's first task, when it has none, takes the one from
// ExecOrigin, and SetInstance stores it back. On false the task stays unannounced, and its next
// SetInstance with a module tries again.
bool AnnounceTask(HTASK task, HTASK& parent, HINSTANCE instance) {
  static std::atomic<bool> first{true};
  const bool isFirst = first.exchange(false);
  if (isFirst && parent == nullptr) parent = ExecOrigin().parent;
  const HINSTANCE full = FullModuleHandle(instance);
  bool announced = false;
  SessionLink* link = CurrentSessionLink();
  if (link != nullptr && link->Part() != 0) {
    char file[260];
    if (GetModuleFileName(instance, file, sizeof file) == 0) file[0] = '\0';
    link->TaskRegistered(SessionTask{task, parent, full, ModuleName(instance), file});
    announced = true;
  }
  // Comes after TaskRegistered, which returns once the session has the task, so a caller told of
  // the program can already find it.
  if (isFirst) TellExecCaller(full);
  return announced;
}

}  // namespace kernel::detail

namespace {

// hNext of an entry: a local task's handle, or this mark with the session's
// cursor for another program's task.
constexpr std::uintptr_t kRemoteMark = std::uintptr_t{1} << 40;

void Fill(TASKENTRY& te, HTASK task, HTASK parent, HINSTANCE instance, const std::string& module,
          std::uintptr_t next) {
  // The size must survive the memset, since TaskNext refuses an entry whose dwSize is not that of
  // TASKENTRY.
  const DWORD size = te.dwSize;
  std::memset(&te, 0, sizeof te);
  te.dwSize = size;
  te.hTask = task;
  te.hTaskParent = parent;
  te.hInst = instance;
  te.hModule = instance;
  kernel::CopyCut(te.szModule, sizeof te.szModule, module);
  te.hNext = reinterpret_cast<HANDLE>(next);
}

void FillLocal(TASKENTRY& te, const kernel::LocalTaskInfo& t) {
  Fill(te, t.task, t.parent, t.instance, kernel::ModuleName(t.instance), HandleValue(t.task));
}

BOOL RemoteAfter(TASKENTRY& te, std::uint64_t cursor) {
  kernel::SessionLink* link = kernel::CurrentSessionLink();
  if (link == nullptr || link->Part() == 0) return FALSE;
  auto t = link->NextTask(cursor);
  // A cursor of 2^40 or more would run into the mark's bit and could not be separated from it
  // again, so the walk ends there. Cursor 5 is stored as 0x10000000005.
  if (!t || cursor >= kRemoteMark) return FALSE;
  Fill(te, t->task, t->parent, t->instance, t->module, kRemoteMark | cursor);
  return TRUE;
}

// LocalTasks sorts by handle, so the first one above after is the next in the walk. The list is
// taken anew on each call and compared by value, so the walk goes on even when the task last
// returned has ended.
BOOL LocalAfter(TASKENTRY& te, std::uintptr_t after) {
  for (const kernel::LocalTaskInfo& t : kernel::LocalTasks()) {
    if (HandleValue(t.task) > after) {
      FillLocal(te, t);
      return TRUE;
    }
  }
  return RemoteAfter(te, 0);
}

}  // namespace

BOOL TaskFirst(TASKENTRY* lpte) {
  if (lpte == nullptr || lpte->dwSize != sizeof(TASKENTRY)) return FALSE;
  return LocalAfter(*lpte, 0);
}

BOOL TaskNext(TASKENTRY* lpte) {
  if (lpte == nullptr || lpte->dwSize != sizeof(TASKENTRY)) return FALSE;
  const auto next = reinterpret_cast<std::uintptr_t>(lpte->hNext);
  if (next == 0) return FALSE;
  if ((next & kRemoteMark) != 0) return RemoteAfter(*lpte, next & ~kRemoteMark);
  return LocalAfter(*lpte, next);
}

BOOL TaskFindHandle(TASKENTRY* lpte, HTASK hTask) {
  if (lpte == nullptr || lpte->dwSize != sizeof(TASKENTRY) || hTask == nullptr) return FALSE;
  if (kernel::IsOtherProgramsHandle(HandleValue(hTask))) {
    kernel::SessionLink* link = kernel::CurrentSessionLink();
    auto t = link != nullptr ? link->FindTask(hTask) : std::nullopt;
    if (!t) return FALSE;
    // TaskNext from here goes on with the tasks after it.
    Fill(*lpte, t->task, t->parent, t->instance, t->module, kRemoteMark | t->order);
    return TRUE;
  }
  // In a process whose part is 0x1234, a bare 0x8001 becomes 0x12348001, the full form that
  // LocalTasks lists; a value that cannot be a task gives NULL and matches no entry.
  const HTASK local = kernel::LocalTask(hTask);
  for (const kernel::LocalTaskInfo& t : kernel::LocalTasks()) {
    if (t.task == local) {
      FillLocal(*lpte, t);
      return TRUE;
    }
  }
  return FALSE;
}
