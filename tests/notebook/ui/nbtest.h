// The notebook program in a test: each test runs it on a task of its own
// (fresh program-wide state) under a manual clock, with MDDATA.INI in a
// folder of the test's, message boxes answered by a script and logged, and
// fatal errors thrown.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/windef.h"
#include "tests/common/tempdir.h"

class CNotebookApp;
class CMainFrame;

namespace nbtest {

// A box the program showed.
struct Box {
  std::string text;
  UINT type = 0;
};

class Notebook : public ::testing::Test {
 protected:
  Notebook();
  ~Notebook() override;

  // Writes a key of [MDDATA User Info] before the program starts.
  void SetKey(const std::string& key, const std::string& value);
  // A key of [MDDATA User Info] as crudini reads it ("" when absent).
  std::string GetKey(const std::string& key) const;
  std::string Ini() const;

  // Runs body on a new task of the program MDDATA with its application
  // object made from args (the program's name first); start runs
  // InitInstance first and, when it answered TRUE, the frame is closed
  // and ExitInstance run after body unless body closed it.
  void InProgram(const std::vector<std::string>& args, const std::function<void(CNotebookApp&)>& body);
  void Started(const std::function<void(CNotebookApp&, CMainFrame&)>& body, std::vector<std::string> args = {});

  // Moves the clock on in steps of 50 ms, the program's messages pumped
  // after each.
  void Advance(std::uint64_t ms);

  // Answers of the boxes: the first whose text contains the key; else the
  // box's default button.
  std::vector<std::pair<std::string, int>> answers;
  std::vector<Box> boxes;  // every box shown, oldest first
  int CountBoxes(const std::string& containing) const;

  mdtest::TempDir dir{"nbui"};
  kernel::ManualClock clock{100000};

 private:
  std::unique_ptr<mdtest::EnvVar> m_win;
  std::unique_ptr<kernel::ScopedClock> m_useClock;
};

// Runs a shell command; its standard output (standard error dropped).
std::string Sh(const std::string& command);

// A child window's rectangle in the dialog's client coordinates.
RECT ChildRect(HWND hDlg, HWND child);
std::string ClassOf(HWND hwnd);
// A click on a spin button's upper (up) or lower (down) arrow.
void ClickSpin(HWND spin, bool up);

}  // namespace nbtest
