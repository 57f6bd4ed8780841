// Tasks: a task is a thread. Each thread gets a task context the first time
// it asks for one (GetCurrentTask, TaskState); the context holds the task's
// handle, the module of its program and the per-task state of every module
// that keeps any, and it is destroyed when the thread ends.
//
// Per-task state: a module that the original kept as program-wide data
// declares it as one struct and reaches it through TaskState<ThatStruct>(),
// which answers the current task's instance, made (value-initialised) on
// first use. At the task's end the instances are destroyed in the reverse
// order of their creation; a destructor may still use GetCurrentTask and
// TaskState (an instance it makes then is destroyed too). A state's
// constructor and destructor are the place to enter and leave process-wide
// registries (a message queue that other tasks post to, for example).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "platform/kernel/windef.h"

// The current thread's task (made on first use), never NULL. As window
// handles, task handles carry the program's part (kernel::ProcessPart) in
// their upper half and a 16-bit local part below it, which is all that a
// 16-bit field keeps: a bare local part is taken as this process's task.
HTASK GetCurrentTask();
// TRUE while hTask names a task whose thread has not ended, in this program
// or (through the session) in another.
BOOL IsTask(HTASK hTask);

namespace kernel {

// The module of the task's program: the instance that RegisterProgram gave
// the task, the one a TaskThread was started with, or the instance of the
// task that started it. NULL for an unknown task or one without a program.
// hTask NULL means the current task.
HINSTANCE GetTaskInstance(HTASK hTask = nullptr);
// Sets the current task's program module. The first time a task gets one
// it is announced to the session (when the process is in one).
void SetTaskInstance(HINSTANCE hInstance);
// The task that started hTask (NULL: the current task): the task that made
// its TaskThread, or for a program's first task the task that started the
// program with WinExec. NULL when there is none or hTask is unknown.
HTASK GetTaskParent(HTASK hTask = nullptr);
// hTask as this process's full task handle (a bare local part gets this
// process's part); NULL for NULL and for another program's task.
HTASK LocalTask(HTASK hTask);

// One of this process's live tasks.
struct LocalTaskInfo {
  HTASK task = nullptr;
  HTASK parent = nullptr;
  HINSTANCE instance = nullptr;
};
// This process's live tasks, oldest handle first.
std::vector<LocalTaskInfo> LocalTasks();

namespace detail {
using StateDeleter = void (*)(void*);
// The current task's state of a type, nullptr when not made yet.
void* FindTaskState(const std::type_info& type);
// Gives the current task ownership of a new state.
void AddTaskState(std::type_index type, void* state, StateDeleter deleter);
void RemoveTaskState(std::type_index type);
}  // namespace detail

template <class T>
T& TaskState() {
  if (void* p = detail::FindTaskState(typeid(T))) return *static_cast<T*>(p);
  auto made = std::make_unique<T>();
  T& state = *made;
  detail::AddTaskState(std::type_index(typeid(T)), made.release(), [](void* p) { delete static_cast<T*>(p); });
  return state;
}

// Destroys the current task's state of a type now (nothing when it has
// none). A library loaded by name calls it from its WEP for each state it
// keeps, since the state's deleter is the library's code.
template <class T>
void DropTaskState() {
  detail::RemoveTaskState(std::type_index(typeid(T)));
}

// A thread that runs body as a new task. The constructor returns once the
// task exists (Handle is valid). Join waits for the end of the task (its
// state destroyed) and rethrows what body threw; the destructor joins too
// but drops such an exception.
class TaskThread {
 public:
  // hInstance NULL: the task belongs to the program of the calling task.
  explicit TaskThread(std::function<void()> body, HINSTANCE hInstance = nullptr);
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;
  ~TaskThread();

  HTASK Handle() const { return task_; }
  void Join();

 private:
  std::thread thread_;
  HTASK task_ = nullptr;
  std::exception_ptr error_;
};

// Runs body as a new task and waits for its end; rethrows what body threw.
void RunAsTask(std::function<void()> body, HINSTANCE hInstance = nullptr);

}  // namespace kernel
