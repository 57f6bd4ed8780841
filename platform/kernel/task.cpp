#include "platform/kernel/task.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <cstdint>
#include <cstdio>
#include <future>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/kernel/sessionlink.h"

namespace kernel {

namespace detail {
// Tells the session of a task that got its program (tasklist.cpp), giving
// a program's first task its WinExec caller as parent; answers whether the
// session has it.
bool AnnounceTask(HTASK task, HTASK& parent, HINSTANCE instance);
}  // namespace detail

namespace {

// Task handles are 16-bit on the wire and in stored records; they keep to
// the upper half so that a module handle is never mistaken for a task.
constexpr DWORD kFirstTaskId = 0x8000;
constexpr DWORD kLastTaskId = 0xFFFF;

class TaskContext;

HandleTable<TaskContext*>& Tasks() {
  // Never destroyed: tasks end (and leave the table) during exit.
  static auto* tasks = new HandleTable<TaskContext*>(kFirstTaskId, kLastTaskId);
  return *tasks;
}

class TaskContext {
 public:
  TaskContext() : id_(Tasks().Add(this)) {
    if (id_ == 0) {
      std::fputs("kernel: no task handle left\n", stderr);
      std::terminate();
    }
  }
  TaskContext(const TaskContext&) = delete;
  TaskContext& operator=(const TaskContext&) = delete;

  ~TaskContext() {
    if (announced_) {
      if (SessionLink* link = CurrentSessionLink()) link->TaskEnded(Handle());
    }
    // Newest first; a destructor may make another state, which then goes
    // in the same loop.
    while (!slots_.empty()) {
      Slot slot = slots_.back();
      slots_.pop_back();
      index_.erase(slot.type);
      recent_ = {};
      slot.deleter(slot.state);
    }
    Tasks().Remove(id_);
  }

  DWORD Id() const { return id_; }
  HTASK Handle() const { return HandleFrom<HTASK>((std::uintptr_t{ProcessPart()} << 16) | id_); }
  HINSTANCE Instance() const { return instance_.load(); }
  void SetInstance(HINSTANCE h) {
    instance_.store(h);
    if (h == nullptr || announced_) return;
    HTASK parent = parent_.load();
    announced_ = detail::AnnounceTask(Handle(), parent, h);
    parent_.store(parent);
  }
  HTASK Parent() const { return parent_.load(); }
  void SetParent(HTASK h) { parent_.store(h); }

  // The hashed index compares type names (a type's type_info need not be
  // one object across shared libraries), which costs more than the state's
  // use on hot paths; the states found last are kept by type_info address.
  void* Find(const std::type_info& type) const {
    Recent& hit = recent_[(reinterpret_cast<std::uintptr_t>(&type) >> 4) % recent_.size()];
    if (hit.type == &type) return hit.state;
    auto it = index_.find(std::type_index(type));
    if (it == index_.end()) return nullptr;
    hit = {&type, it->second};
    return it->second;
  }
  void Add(std::type_index type, void* state, detail::StateDeleter deleter) {
    slots_.push_back(Slot{type, state, deleter});
    index_.emplace(type, state);
  }
  void Remove(std::type_index type) {
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
      if (it->type != type) continue;
      const Slot slot = *it;
      slots_.erase(it);
      index_.erase(type);
      recent_ = {};
      slot.deleter(slot.state);
      return;
    }
  }

 private:
  struct Slot {
    std::type_index type;
    void* state;
    detail::StateDeleter deleter;
  };

  DWORD id_;
  std::atomic<HINSTANCE> instance_{nullptr};
  std::atomic<HTASK> parent_{nullptr};
  bool announced_ = false;  // the session has it (its own thread only)
  struct Recent {
    const std::type_info* type = nullptr;
    void* state = nullptr;
  };

  std::vector<Slot> slots_;  // in order of creation
  std::unordered_map<std::type_index, void*> index_;
  mutable std::array<Recent, 64> recent_{};
};

TaskContext& Current() {
  thread_local TaskContext context;
  return context;
}

// The local id of one of this process's task handles; nullopt for another
// program's or a value that cannot be a task.
std::optional<DWORD> LocalId(HTASK hTask) {
  const std::uintptr_t v = HandleValue(hTask);
  if (v == 0 || IsOtherProgramsHandle(v) || v > 0xFFFFFFFFu) return std::nullopt;
  const DWORD id = static_cast<DWORD>(v & 0xFFFF);
  if (id < kFirstTaskId) return std::nullopt;
  return id;
}

}  // namespace

namespace detail {

void* FindTaskState(const std::type_info& type) { return Current().Find(type); }

void AddTaskState(std::type_index type, void* state, StateDeleter deleter) {
  Current().Add(type, state, deleter);
}

void RemoveTaskState(std::type_index type) { Current().Remove(type); }

}  // namespace detail

HINSTANCE GetTaskInstance(HTASK hTask) {
  if (!hTask) return Current().Instance();
  HINSTANCE result = nullptr;
  if (auto id = LocalId(hTask)) Tasks().With(*id, [&](TaskContext* task) { result = task->Instance(); });
  return result;
}

HTASK GetTaskParent(HTASK hTask) {
  if (!hTask) return Current().Parent();
  HTASK result = nullptr;
  if (auto id = LocalId(hTask)) Tasks().With(*id, [&](TaskContext* task) { result = task->Parent(); });
  return result;
}

HTASK LocalTask(HTASK hTask) {
  auto id = LocalId(hTask);
  return id ? HandleFrom<HTASK>((std::uintptr_t{ProcessPart()} << 16) | *id) : nullptr;
}

std::vector<LocalTaskInfo> LocalTasks() {
  std::vector<LocalTaskInfo> tasks;
  Tasks().ForEach([&](DWORD, TaskContext* task) {
    tasks.push_back(LocalTaskInfo{task->Handle(), task->Parent(), task->Instance()});
  });
  std::sort(tasks.begin(), tasks.end(), [](const LocalTaskInfo& a, const LocalTaskInfo& b) {
    return HandleValue(a.task) < HandleValue(b.task);
  });
  return tasks;
}

void SetTaskInstance(HINSTANCE hInstance) { Current().SetInstance(hInstance); }

TaskThread::TaskThread(std::function<void()> body, HINSTANCE hInstance) {
  if (!hInstance) hInstance = GetTaskInstance();
  std::promise<HTASK> started;
  std::future<HTASK> handle = started.get_future();
  const HTASK parent = GetCurrentTask();
  thread_ = std::thread([this, started = std::move(started), body = std::move(body), hInstance,
                         parent]() mutable {
    Current().SetParent(parent);
    SetTaskInstance(hInstance);
    started.set_value(GetCurrentTask());
    try {
      body();
    } catch (...) {
      error_ = std::current_exception();
    }
  });
  task_ = handle.get();
}

TaskThread::~TaskThread() {
  if (thread_.joinable()) thread_.join();
}

void TaskThread::Join() {
  if (thread_.joinable()) thread_.join();
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void RunAsTask(std::function<void()> body, HINSTANCE hInstance) {
  TaskThread task(std::move(body), hInstance);
  task.Join();
}

}  // namespace kernel

HTASK GetCurrentTask() { return kernel::Current().Handle(); }

BOOL IsTask(HTASK hTask) {
  const std::uintptr_t v = HandleValue(hTask);
  if (v != 0 && kernel::IsOtherProgramsHandle(v)) {
    kernel::SessionLink* link = kernel::CurrentSessionLink();
    return link != nullptr && link->FindTask(hTask).has_value() ? TRUE : FALSE;
  }
  auto id = kernel::LocalId(hTask);
  return id && kernel::Tasks().Contains(*id) ? TRUE : FALSE;
}
