// The start-up's recovery of an emergency file, over a double of the
// object manager's meeting files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/kernel/winpath.h"
#include "platform/user/window.h"

#include "notebook/model/page.h"
#include "notebook/base/omfile.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxfile.h"
#include "notebook/ui/vxmain.h"
#include "tests/notebook/ui/nbtest.h"

namespace {

namespace fs = std::filesystem;

// Each test leaves files on disk, lets Run drive one whole program and then checks the members Run
// filled in. They are copies because the frame and its object manager are closed before the
// assertions are made.
class Recovery : public nbtest::Notebook {
 protected:
  fs::path Panic() const { return dir.path() / "win" / "$$$PANIC.MTG"; }
  fs::path Recovered() const { return dir.path() / "win" / "$$$PANIC.$$$"; }
  // The stream is a temporary, so the file is closed and complete before the next statement runs.
  void Leave(const fs::path& p) { std::ofstream(p) << "meeting"; }

  // The double: opens answer openResult and record the path.
  void Fake(int openResult) {
    // The entries are replaced in place through the reference, and the lambdas keep this, so they
    // must not be called once the fixture is gone.
    NbMeetingFileEntries& files = NbMeetingFiles();
    files.panicFileName = [this] { return Panic().string(); };
    files.recoveryFileName = [this](const std::string&) { return Recovered().string(); };
    files.open = [this, openResult](const char* path, BOOL, BOOL bPrivate) {
      opened.push_back(std::string(path) + (bPrivate ? " private" : ""));
      // Existence has to be sampled during the open, because after a good recovery the file is
      // deleted before Run returns.
      if (!bPrivate) openedExists = fs::exists(Recovered());
      // What the emergency file held: a second page.
      if (!bPrivate && openResult == 0)
        static_cast<void>(NbMainFrame()->ObjectManager()->AddPage(new CCPAGE(), FALSE, nullptr, -1));
      return openResult;
    };
  }
  void Run(int openResult) {
    InProgram({}, [&](CNotebookApp& app) {
      // The double must be in place before InitInstance, since the recovery runs inside it.
      Fake(openResult);
      // A failed ASSERT leaves only this lambda; the test body goes on with the members' initial
      // values.
      ASSERT_TRUE(app.InitInstance());
      CMainFrame* frame = NbMainFrame();
      ASSERT_NE(frame, nullptr);
      // State, title and enabling are read before the discard and the close, which would change or
      // destroy them.
      modified = frame->ObjectManager()->IsMeetingModified(FALSE, FALSE) != FALSE;
      char buf[256] = {};
      GetWindowText(frame->m_hWnd, buf, sizeof buf);
      title = buf;
      enabled = IsWindowEnabled(frame->m_hWnd) != FALSE;
      recovering = NbProgram().recovering != FALSE;
      frame->ObjectManager()->DiscardMeeting(FALSE);
      static_cast<void>(SendMessage(frame->m_hWnd, WM_CLOSE, 0, 0));
      static_cast<void>(app.ExitInstance());
    });
  }
  std::vector<std::string> opened;
  // Recovering starts true so that a check for false can pass only if Run got as far as reading
  // it.
  bool openedExists = false, modified = false, enabled = false, recovering = true;
  std::string title;
};

TEST_F(Recovery, AGoodOpenMakesAnUntitledModifiedMeetingAndDeletesTheFile) {
  Leave(Panic());
  Run(0);
  // Private opens are recorded too, so a count of one together with openedExists proves that only
  // the non-private open took place.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(openedExists) << "opened under its recovery name";
  EXPECT_FALSE(fs::exists(Panic()));
  EXPECT_FALSE(fs::exists(Recovered()));
  EXPECT_TRUE(modified);
  EXPECT_EQ(title, "Mundeo Personal Conferencing - Untitled*");
}

TEST_F(Recovery, AFailedOpenKeepsTheFileAndShowsItsError) {
  Leave(Panic());
  answers = {{"", IDOK}};
  // With result 5 the double adds no page, and start-up must turn that number into the error box
  // counted below.
  Run(5);
  EXPECT_TRUE(fs::exists(Recovered())) << "nothing of the meeting is lost";
  EXPECT_EQ(CountBoxes("File format appears to be corrupted"), 1);
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(recovering);
}

TEST_F(Recovery, WhenTheRenameFailsNoRecoveryRunsAndTheFileStays) {
  Leave(Panic());
  // The target name is already taken, so the emergency file cannot be renamed. Run(0) would let an
  // open succeed, so an empty list means none was tried.
  Leave(Recovered());  // left by an interrupted recovery
  Run(0);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(fs::exists(Panic()));
  EXPECT_TRUE(fs::exists(Recovered()));
  EXPECT_FALSE(modified);
}

// The object manager's own files: a crash's emergency file opens again.
TEST_F(Recovery, AnEmergencyFileLeftByACrashOpensUntitledAndModifiedAndIsGone) {
  const std::string folder = dir.path().string() + "/";
  std::string panic;
  InProgram({}, [&](CNotebookApp& app) {
    OmSetProgramFolder(folder.c_str());
    ASSERT_TRUE(app.InitInstance());
    CObjectManager* om = NbMainFrame()->ObjectManager();
    ASSERT_NE(om->AddPage(new CCPAGE(), FALSE, nullptr, -1), 0);
    // The caller owns the returned array. The name is copied to a string outside the lambda
    // because the second program and the final checks need it.
    std::unique_ptr<char[]> name(OmPanicFileName());
    ASSERT_NE(name, nullptr);
    panic = name.get();
    // Saving under the emergency name leaves what a crash would leave; the program itself then
    // closes in the ordinary way.
    ASSERT_EQ(om->SaveMeeting(panic.c_str(), FALSE), 0);
    om->DiscardMeeting(FALSE);
    static_cast<void>(SendMessage(NbMainFrame()->m_hWnd, WM_CLOSE, 0, 0));
    static_cast<void>(app.ExitInstance());
  });
  // Without the file the second start would have nothing to recover.
  ASSERT_TRUE(fs::exists(panic));
  int pages = 0;
  InProgram({}, [&](CNotebookApp& app) {
    OmSetProgramFolder(folder.c_str());
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = NbMainFrame();
    pages = frame->ObjectManager()->PageCount(FALSE);
    modified = frame->ObjectManager()->IsMeetingModified(FALSE, FALSE) != FALSE;
    char buf[256] = {};
    GetWindowText(frame->m_hWnd, buf, sizeof buf);
    title = buf;
    enabled = IsWindowEnabled(frame->m_hWnd) != FALSE;
    frame->ObjectManager()->DiscardMeeting(FALSE);
    // Both meetings count as changed after a recovery, so the private one is discarded as well.
    frame->ObjectManager()->DiscardMeeting(TRUE);
    static_cast<void>(SendMessage(frame->m_hWnd, WM_CLOSE, 0, 0));
    static_cast<void>(app.ExitInstance());
  });
  // The start-up page and the added one make two.
  EXPECT_EQ(pages, 2);
  EXPECT_TRUE(modified);
  EXPECT_TRUE(enabled);
  // The private notebook of a recovery counts as changed too.
  EXPECT_EQ(title, "Mundeo Personal Conferencing - Untitled*(Untitled*)");
  EXPECT_FALSE(fs::exists(panic));
  // The name used during the recovery must be gone too, not just the original.
  EXPECT_FALSE(fs::exists(fs::path(panic).replace_extension(".$$$")));
}

TEST_F(Recovery, WithoutAnEmergencyFileNothingIsOpened) {
  Run(0);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(title, "Mundeo Personal Conferencing - Untitled");
}

}  // namespace
