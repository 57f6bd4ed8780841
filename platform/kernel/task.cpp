#include "platform/kernel/task.h"

#include <atomic>
#include <cstdio>
#include <future>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/kernel/handles.h"

namespace kernel {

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
    // Newest first; a destructor may make another state, which then goes
    // in the same loop.
    while (!slots_.empty()) {
      Slot slot = slots_.back();
      slots_.pop_back();
      index_.erase(slot.type);
      slot.deleter(slot.state);
    }
    Tasks().Remove(id_);
  }

  DWORD Id() const { return id_; }
  HINSTANCE Instance() const { return instance_.load(); }
  void SetInstance(HINSTANCE h) { instance_.store(h); }

  void* Find(std::type_index type) const {
    auto it = index_.find(type);
    return it == index_.end() ? nullptr : it->second;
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
  std::vector<Slot> slots_;  // in order of creation
  std::unordered_map<std::type_index, void*> index_;
};

TaskContext& Current() {
  thread_local TaskContext context;
  return context;
}

}  // namespace

namespace detail {

void* FindTaskState(std::type_index type) { return Current().Find(type); }

void AddTaskState(std::type_index type, void* state, StateDeleter deleter) {
  Current().Add(type, state, deleter);
}

void RemoveTaskState(std::type_index type) { Current().Remove(type); }

}  // namespace detail

HINSTANCE GetTaskInstance(HTASK hTask) {
  if (!hTask) return Current().Instance();
  HINSTANCE result = nullptr;
  if (HandleValue(hTask) <= kLastTaskId) {
    Tasks().With(static_cast<DWORD>(HandleValue(hTask)),
                 [&](TaskContext* task) { result = task->Instance(); });
  }
  return result;
}

void SetTaskInstance(HINSTANCE hInstance) { Current().SetInstance(hInstance); }

TaskThread::TaskThread(std::function<void()> body, HINSTANCE hInstance) {
  if (!hInstance) hInstance = GetTaskInstance();
  std::promise<HTASK> started;
  std::future<HTASK> handle = started.get_future();
  thread_ = std::thread([this, started = std::move(started), body = std::move(body),
                         hInstance]() mutable {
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

HTASK GetCurrentTask() { return HandleFrom<HTASK>(kernel::Current().Id()); }

BOOL IsTask(HTASK hTask) {
  const std::uintptr_t v = HandleValue(hTask);
  return v != 0 && v <= kernel::kLastTaskId && kernel::Tasks().Contains(static_cast<DWORD>(v));
}
