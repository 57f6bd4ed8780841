// Helpers of the window-system tests: a log of the messages that test
// windows receive, a replaceable handler, and a fixture that runs each
// test as a task under a manual clock with a registered test class.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/task.h"
#include "platform/user/user.h"

namespace usertest {

struct Entry {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  HTASK task;  // the task the procedure ran in
};

// What test windows received, from every task, in order.
class Log {
 public:
  void Add(const Entry& e) {
    std::lock_guard lock(mutex_);
    entries_.push_back(e);
  }
  std::vector<Entry> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }
  // The messages of one window (every window when NULL) from the wanted
  // set (every message when empty), in order.
  std::vector<UINT> Messages(HWND hwnd = nullptr, std::vector<UINT> wanted = {});
  // "window-name:message" lines of the wanted messages, with the names
  // given to windows through Name().
  std::vector<std::string> Trace(std::vector<UINT> wanted);
  void Name(HWND hwnd, std::string name);

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<std::pair<HWND, std::string>> names_;
};

Log& TheLog();

// A handler that runs before the default processing; an answer ends the
// message there. Set it before other tasks start.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;
void SetHandler(Handler handler);

// Logs the message, asks the handler, then DefWindowProc.
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

inline constexpr char kClass[] = "UserTestWindow";
inline constexpr char kDblClass[] = "UserTestDblClk";

// Each test runs its body as a new task (so its windows, queue and input
// are its own and end with it) under a manual clock started at 1000 ms.
class UserTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void RunTask(std::function<void()> body) { kernel::RunAsTask(std::move(body)); }

  kernel::ManualClock clock_{1000};

 private:
  std::optional<kernel::ScopedClock> scoped_;
};

// A window of the test class.
HWND MakeWindow(DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr,
                const char* title = "", DWORD exStyle = 0, const char* cls = kClass);

}  // namespace usertest
