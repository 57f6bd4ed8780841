// The notebook in a session of its own with another program: the other
// program finds the frame by its class and gets the notebook's numbers for
// the six messages it registers.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "notebook/protocol/omanager.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "platform/user/message.h"
#include "tests/common/child.h"
#include "tests/notebook/ui/nbtest.h"

namespace {


// The session's folder, made and joined by main before anything of the
// window system runs.
std::string RunFolder() {
  const char* folder = std::getenv("MD_NBSESSION_FOLDER");
  return folder != nullptr ? folder : "";
}

using InSession = nbtest::Notebook;

TEST_F(InSession, AnotherProgramFindsTheFrameByItsClassAndSeesTheSameSixMessages) {
  Started([&](CNotebookApp&, CMainFrame&) {
    std::string command = "XDG_RUNTIME_DIR='" + RunFolder() + "' MDSESSION='" + MD_MDSESSION + "' '" +
                          MD_NBPOKE + "' " + kMainFrameClass + " names";
    std::string expected;
    for (int i = 0; i < kRegisteredCount; ++i) {
      command += std::string(" '") + kRegisteredNames[i] + "'";
      expected += std::to_string(NbProgram().messages[i]) + "\n";
    }
    // The registry hears of the frame a moment after it is made; until
    // then the other program finds no window (exit 2).
    std::string answer;
    for (int attempt = 0; attempt < 100 && answer != expected + "0"; ++attempt)
      answer = nbtest::Sh(command + "; echo $?");
    EXPECT_EQ(answer, expected + "0") << "the frame found (exit 0) and each number the notebook's";
    EXPECT_NE(NbProgram().messages[0], 0u);
  });
}

// Runs nbpoke with args while the program's messages are pumped (a send
// waits for the frame's answer); its output lines, the exit code last.
std::vector<std::string> Poke(const std::string& args) {
  mdtest::Child poke("/bin/sh", {"-c", "XDG_RUNTIME_DIR='" + RunFolder() + "' MDSESSION='" + MD_MDSESSION + "' '" +
                                           MD_NBPOKE + "' " + kMainFrameClass + " " + args + "; echo done:$?"});
  const auto done = [](const std::string& l) { return l.rfind("done:", 0) == 0; };
  for (int i = 0; i < 1000 && !poke.WaitFor(done, std::chrono::milliseconds(10)); ++i)
    static_cast<void>(user::PumpMessages());
  std::vector<std::string> lines = poke.Lines();
  if (!lines.empty() && done(lines.back())) lines.back().erase(0, 5);
  return lines;
}

// The participant notice and the memory requests come from the notebook's
// own modules: another program's are refused, sent (answer 0) or posted.
TEST_F(InSession, TheParticipantNoticeAndTheMemoryRequestsAreRefusedFromAnotherProgram) {
  Started([&](CNotebookApp&, CMainFrame& frame) {
    // Until the registry hears of the frame the other program finds none.
    std::vector<std::string> answer;
    for (int attempt = 0; attempt < 100 && answer != std::vector<std::string>{"0", "0"}; ++attempt)
      answer = Poke(std::to_string(kMsgCompact) + " 0");
    EXPECT_EQ(answer, (std::vector<std::string>{"0", "0"})) << "the compaction answered 0, exit 0";
    EXPECT_NE(SendMessage(frame.m_hWnd, kMsgCompact, 0, 0), 0) << "from inside: the bytes free";
    EXPECT_EQ(Poke(std::to_string(kMsgEnsureFree) + " 0"), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(Poke(std::to_string(OM_PARTICIPANT) + " 0 post"), std::vector<std::string>{"0"});
    static_cast<void>(user::PumpMessages());
    EXPECT_EQ(CountBoxes("closed the notebook"), 0);
    SendMessage(frame.m_hWnd, OM_PARTICIPANT, 0, 0);
    EXPECT_EQ(CountBoxes("closed the notebook"), 1);
  });
}

}  // namespace

// The test process joins a session of its own. The window system reads
// where the session's registry lives while the program loads, so the test
// starts itself again with the folder in its environment.
int main(int argc, char** argv) {
  if (const char* folder = std::getenv("MD_NBSESSION_FOLDER")) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::ifstream pidFile(std::string(folder) + "/mddata/session.pid");
    int pid = 0;
    if (pidFile >> pid && pid > 0) static_cast<void>(::kill(pid, SIGKILL));
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return result;
  }
  char folder[] = "/tmp/nbsessXXXXXX";
  if (::mkdtemp(folder) == nullptr) return 2;
  ::setenv("MD_NBSESSION_FOLDER", folder, 1);
  ::setenv("XDG_RUNTIME_DIR", folder, 1);
  ::setenv("MDSESSION", MD_MDSESSION, 1);
  ::execv("/proc/self/exe", argv);
  return 2;
}
