// The X11 tests' fixture: the Xvfb of the run (skipping when there is
// none), the backend connected to it, a task under a manual clock with a
// window class that logs its messages and paints a fixed picture, and the
// X tools run against that display.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/x11.h"
#include "platform/kernel/clock.h"
#include "platform/user/user.h"
#include "tests/common/tempdir.h"

namespace x11test {

inline constexpr char kClass[] = "MDTestFrame";

struct Logged {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// The messages test windows received (all tasks), in order.
std::vector<Logged> Messages();
void ClearMessages();
// Only the messages of the set, in order.
std::vector<Logged> Only(std::initializer_list<UINT> wanted);

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Connects the backend (with or without MIT-SHM) and installs it.
  void Connect(bool useShm = true);
  // Runs a command line with DISPLAY set; its standard output and error.
  std::string Run(const std::string& command);
  // Waits for the server and our event thread, then reads and dispatches
  // every message waiting (WM_PAINT included) in the calling task.
  void Settle();
  // A visible top-level window of the test class.
  HWND MakeWindow(int x, int y, int cx, int cy, const char* title = "Test",
                  DWORD style = WS_POPUP | WS_VISIBLE);
  std::string XidOf(HWND hwnd);

  std::string display_;
  std::shared_ptr<display::X11Display> x_;
  kernel::ManualClock clock_{1000};
  std::optional<kernel::ScopedClock> scoped_;
  std::optional<mdtest::TempDir> dir_;
};

// The picture every test window paints: bands of colours and a text line.
void PaintPicture(HWND hwnd);

}  // namespace x11test
