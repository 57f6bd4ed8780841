/*
 * Runs the notebook program inside a test, with its settings in a temporary folder, a clock the
 * test moves by hand and message boxes answered from a list. InProgram gives each run its own task
 * thread and waits for it, so a body has finished when the call returns. Started builds on it: it
 * initialises the program, hands over the frame, and closes whatever the body left open. The
 * functions at the end read and drive windows for the tests.
 */
#include "tests/notebook/ui/nbtest.h"

#include <cstdio>
#include <fstream>

#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/resource.h"
#include "platform/user/window.h"

#include "notebook/base/apperror.h"
#include "notebook/res/resources.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"

namespace nbtest {

namespace {

HINSTANCE Program() {
  // Registered once per process: the same module for every test's task.
  const HINSTANCE instance = kernel::RegisterProgram("MDDATA");
  // The icon serves as the sign that the resources are already there, so a later run does not
  // register them twice.
  if (FindResource(instance, MAKEINTRESOURCE(kMdIcon), RT_ICON) == nullptr)
    MdRegisterResources(instance);
  return instance;
}


}  // namespace

std::string Sh(const std::string& command) {
  std::string out;
  // Error output is dropped and the exit code ignored, so a command that fails without output
  // gives an empty string.
  if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    static_cast<void>(::pclose(p));
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

Notebook::Notebook() {
  std::filesystem::create_directories(dir.path() / "win");
  // Set before the first SetKey, so that the settings file is written in the temporary folder.
  m_win = std::make_unique<mdtest::EnvVar>("MDWINDIR", (dir.path() / "win").string().c_str());
  m_useClock = std::make_unique<kernel::ScopedClock>(clock);
  SetKey("InitialPrompt", "0");
}

Notebook::~Notebook() = default;

std::string Notebook::Ini() const { return (dir.path() / "win" / "MDDATA.INI").string(); }

void Notebook::SetKey(const std::string& key, const std::string& value) {
  ASSERT_TRUE(WritePrivateProfileString(kMdUserSection, key.c_str(), value.c_str(), kMdIniFile));
}

std::string Notebook::GetKey(const std::string& key) const {
  // Read by an outside tool, so the check does not rest on the profile code that wrote the file.
  return Sh("crudini --get '" + Ini() + "' 'MDDATA User Info' " + key);
}

int Notebook::CountBoxes(const std::string& containing) const {
  int n = 0;
  for (const Box& b : boxes) n += b.text.find(containing) != std::string::npos ? 1 : 0;
  return n;
}

void Notebook::InProgram(const std::vector<std::string>& args, const std::function<void(CNotebookApp&)>& body) {
  const HINSTANCE instance = Program();
  kernel::TaskThread task(
      [&] {
        static_cast<void>(SetAppFatalErrorHook(AppThrowFatalError));
        user::SetMessageBoxScript([this](std::string_view text, std::string_view, UINT type) {
          boxes.push_back(Box{std::string(text), type});
          // The first key found in the text wins, so the order of the answers counts.
          for (const auto& [key, answer] : answers)
            if (text.find(key) != std::string_view::npos) return answer;
          return user::DefaultMessageBoxAnswer(type);
        });
        std::vector<std::string> store{"mddata"};
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // Taken after the store is complete, because adding a string could move the others and
        // leave these pointers dangling.
        for (auto& a : store) argv.push_back(a.data());
        CNotebookApp app(static_cast<int>(argv.size()), argv.data());
        app.m_hInstance = instance;
        app.m_nCmdShow = SW_SHOWNORMAL;
        body(app);
        EXPECT_EQ(NbMainFrame(), nullptr) << "the frame outlived the program";
      },
      instance);
  task.Join();
}

void Notebook::Started(const std::function<void(CNotebookApp&, CMainFrame&)>& body, std::vector<std::string> args) {
  InProgram(args, [&](CNotebookApp& app) {
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = NbMainFrame();
    ASSERT_NE(frame, nullptr);
    static_cast<void>(user::PumpMessages());
    body(app, *frame);
    // Asked again because the body may have closed the frame itself.
    if (CMainFrame* still = NbMainFrame()) {
      // Whatever the test changed is not saved: the frame must go.
      answers.insert(answers.begin(), {"save changes", IDNO});
      // Put in front, so these two answers win over the test's own while the frame closes.
      answers.insert(answers.begin(), {"disconnect", IDYES});
      static_cast<void>(SendMessage(still->m_hWnd, WM_CLOSE, 0, 0));
      static_cast<void>(user::PumpMessages());
    }
    static_cast<void>(app.ExitInstance());
  });
}

void Notebook::Advance(std::uint64_t ms) {
  // Small steps with a pump after each let timers fire one after another. The time is rounded up
  // to a full step: 120 becomes 150.
  for (std::uint64_t done = 0; done < ms; done += 50) {
    clock.Advance(50);
    user::NotifyClockChanged();
    static_cast<void>(user::PumpMessages());
  }
}

RECT ChildRect(HWND hDlg, HWND child) {
  RECT rc{};
  EXPECT_TRUE(GetWindowRect(child, &rc));
  POINT a{rc.left, rc.top}, b{rc.right, rc.bottom};
  ScreenToClient(hDlg, &a);
  ScreenToClient(hDlg, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

std::string ClassOf(HWND hwnd) {
  char buf[64] = {};
  GetClassName(hwnd, buf, sizeof buf);
  return buf;
}

void ClickSpin(HWND spin, bool up) {
  RECT rc{};
  GetClientRect(spin, &rc);
  // The upper half counts as up, the lower as down, and the click goes to the middle of one: at a
  // height of 40 that is 10 or 30.
  const LPARAM at = MAKELPARAM(rc.right / 2, up ? rc.bottom / 4 : rc.bottom * 3 / 4);
  SendMessage(spin, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessage(spin, WM_LBUTTONUP, 0, at);
}

}  // namespace nbtest
