// The screen DC on a real X server (GetDC(NULL) and CreateDC("DISPLAY")): it reads what the screen
// shows (another program's window included) and draws over every window there.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/kernel/task.h"
#include "tests/common/pictures.h"
#include "x11test.h"

extern char** environ;

namespace {

using x11test::X11Test;

class ScreenX11Test : public X11Test {
 protected:
  void TearDown() override {
    if (logo_ > 0) {
      kill(logo_, SIGTERM);
      waitpid(logo_, nullptr, 0);
    }
    X11Test::TearDown();
  }
  // Another X program's window, which is not one of this system's.
  void StartLogo() {
    std::string env = "DISPLAY=" + display_;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) envp.push_back(*e);
    }
    envp.push_back(env.data());
    envp.push_back(nullptr);
    std::string prog = "xlogo", g = "-geometry", geometry = "200x150+400+300";
    char* argv[] = {prog.data(), g.data(), geometry.data(), nullptr};
    ASSERT_EQ(posix_spawnp(&logo_, "xlogo", nullptr, nullptr, argv, envp.data()), 0);
    Run("xdotool search --sync --onlyvisible --class xlogo");
  }
  std::string Root(const std::string& name) {
    const std::string path = (*dir_ / (name + ".png")).string();
    Run("sh -c 'xwd -root -silent | convert xwd:- " + path + "'");
    return path;
  }
  // A DC over the screen, as GetDC(NULL) or CreateDC("DISPLAY") makes it.
  HDC OpenScreen() {
    return created_ ? CreateDC("DISPLAY", nullptr, nullptr, nullptr) : GetDC(nullptr);
  }
  void CloseScreen(HDC dc) {
    if (created_)
      EXPECT_TRUE(DeleteDC(dc));
    else
      EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
  }
  std::string SaveScreenDC(const std::string& name) {
    const std::string path = (*dir_ / (name + ".png")).string();
    HDC dc = OpenScreen();
    EXPECT_TRUE(gdi::SavePNG(dc, path.c_str()));
    CloseScreen(dc);
    return path;
  }
  pid_t logo_ = 0;
  bool created_ = false;
};

TEST_F(ScreenX11Test, TheScreenDCReadsAndDrawsOverTheRealScreen) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(50, 50, 300, 200);
    Settle();
    ASSERT_NO_FATAL_FAILURE(StartLogo());
    for (const bool created : {false, true}) {
      SCOPED_TRACE(created ? "CreateDC" : "GetDC");
      created_ = created;
      // The screen is read once it stands still (xlogo paints when it shows).
      bool steady = false;
      for (int round = 0; round < 20 && !steady; ++round) {
        const std::string before = Root("before" + std::to_string(round));
        const std::string ours = SaveScreenDC("ours" + std::to_string(round));
        const std::string after = Root("after" + std::to_string(round));
        if (mdtest::PixelsDiffering(before, after) != "0") continue;
        steady = true;
        EXPECT_EQ(mdtest::PixelsDiffering(ours, after), "0");
      }
      ASSERT_TRUE(steady);
      const std::string shown = Root("shown");

      // Inverted over both windows, then inverted again: as it was.
      HDC dc = OpenScreen();
      RECT focus{30, 30, 620, 470};
      DrawFocusRect(dc, &focus);
      SelectObject(dc, GetStockObject(WHITE_BRUSH));
      PatBlt(dc, 380, 280, 100, 100, PATINVERT);
      CloseScreen(dc);
      const std::string drawn = Root("drawn");
      EXPECT_NE(mdtest::PixelsDiffering(shown, drawn), "0");
      dc = OpenScreen();
      DrawFocusRect(dc, &focus);
      SelectObject(dc, GetStockObject(WHITE_BRUSH));
      PatBlt(dc, 380, 280, 100, 100, PATINVERT);
      CloseScreen(dc);
      EXPECT_EQ(mdtest::PixelsDiffering(shown, Root("restored")), "0");
    }
    // Another program's window is none of ours.
    EXPECT_EQ(WindowFromPoint(POINT{450, 350}), nullptr);
    EXPECT_EQ(WindowFromPoint(POINT{100, 100}), hwnd);
  });
}

}  // namespace
