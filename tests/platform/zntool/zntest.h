// The tool-window tests' fixture: each test runs as a task under a manual
// clock, with a parent window that records what its children tell it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/task.h"
#include "platform/user/user.h"
#include "platform/zntool/zntool.h"

namespace zntest {

struct Heard {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// What windows of the recording class heard, for the current task.
std::vector<Heard>& Recorded();
// The recorded messages of one number (every number when 0).
std::vector<Heard> Recorded(UINT msg);
// WM_COMMAND notifications heard: (child id, code), in order.
std::vector<std::pair<int, int>> Notifications();

inline constexpr char kParentClass[] = "ZnTestParent";

class ZnTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void RunTask(std::function<void()> body) { kernel::RunAsTask(std::move(body)); }
  kernel::ManualClock clock_{1000};

 private:
  std::optional<kernel::ScopedClock> scoped_;
};

// A visible top-level window of the recording class, 640x480 at (0, 0).
HWND MakeParent(int cx = 640, int cy = 480);

// Screen point of a client point of the window.
POINT ScreenOf(HWND hwnd, int x, int y);
// A left click at the window's client point, then the queue is handled.
void ClickAt(HWND hwnd, int x, int y);
void DoubleClickAt(HWND hwnd, int x, int y);

}  // namespace zntest
