// Finding MDDATA and talking to it, with MDDATA's main window stood in by a
// window of class "XLTMDData" on another task.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/user/user.h"
#include "sharing/common/both.h"
#include "sharing/common/sharedata.h"
#include "sharing/common/sharemsg.h"
#include "sharing/guest/print.h"

namespace {

constexpr UINT WM_STOP = WM_USER + 99;
constexpr UINT WM_ASK = WM_USER + 7;

LRESULT VexraProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ASK) return static_cast<LRESULT>(wParam * 10 + 1);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// MDDATA's main window on a task of its own. The window is made at once;
// the task then waits for the test to say what it does next (nothing
// happens to its queue until then).
class StandInVexra {
 public:
  StandInVexra()
      : thread_([this] {
          WNDCLASS wc;
          wc.lpfnWndProc = &VexraProc;
          wc.hInstance = kernel::RegisterProgram("MDDATA");
          wc.lpszClassName = kVexraClassName;
          RegisterClass(&wc);
          const HWND w = CreateWindow(kVexraClassName, "Mundeo", WS_OVERLAPPED, 0, 0, 100, 100,
                                      nullptr, nullptr, wc.hInstance, nullptr);
          made_.set_value(w);
          next_.get_future().get()(w);
          if (IsWindow(w)) DestroyWindow(w);
        }) {}
  ~StandInVexra() { Then([](HWND) {}); }

  HWND Window() { return window_; }
  // Runs f on the stand-in's task, then the task ends (its window with it).
  void Then(std::function<void(HWND)> f) {
    if (!told_) {
      told_ = true;
      next_.set_value(std::move(f));
    }
    thread_.Join();
  }
  // The stand-in reads its queue until WM_STOP, counting what it got.
  void Pump(int* received) {
    Then([received](HWND) {
      MSG msg;
      while (GetMessage(&msg, nullptr, 0, 0) && msg.message != WM_STOP) {
        if (msg.message >= kFirstShareMessage && msg.message <= kLastShareMessage) ++*received;
        DispatchMessage(&msg);
      }
    });
  }

 private:
  std::promise<HWND> made_;
  std::promise<std::function<void(HWND)>> next_;
  bool told_ = false;
  kernel::TaskThread thread_;
  HWND window_ = made_.get_future().get();
};

// Runs body as the guest program, with its strings and boxes.
void AsGuest(const std::function<void()>& body) {
  kernel::RunAsTask([&] {
    guest::InitGuestModules(kernel::RegisterProgram("MDAGUEST"));
    body();
  });
}

std::vector<std::string> BoxTexts() {
  std::vector<std::string> texts;
  for (const auto& box : user::MessageBoxLog()) texts.push_back(box.text);
  return texts;
}

TEST(Vexra, NoArgumentShowsString3AndNoWindowString11) {
  AsGuest([] {
    EXPECT_FALSE(FindVexraWindow(nullptr));
    EXPECT_FALSE(FindVexraWindow("  "));
    EXPECT_FALSE(FindVexraWindow(kVexraClassName)) << "no MDDATA is running";
    const auto& boxes = user::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Invalid or missing command line arguments.");
    EXPECT_EQ(boxes[0].caption, "Guest");
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONHAND);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[1].text, boxes[0].text);
    EXPECT_EQ(boxes[2].text,
              "Could not connect with meeting manager.  Please start Mundeo first or close other "
              "applications.");
    EXPECT_EQ(ShareData().hVexraWnd, nullptr);
  });
}

TEST(Vexra, PostsAndSendsReachTheWindowOfThatClass) {
  StandInVexra vexra;
  AsGuest([&] {
    EXPECT_EQ(SENDVEXRAMESSAGE(WM_ASK, 4, 0), -1) << "no window yet";
    EXPECT_FALSE(POSTVEXRAMESSAGE(ASM_GUESTSTARTED, 1, 0));
    ASSERT_TRUE(FindVexraWindow(" XLTMDData "));
    EXPECT_EQ(ShareData().hVexraWnd, vexra.Window());
    EXPECT_TRUE(POSTVEXRAMESSAGE(ASM_GUESTSTARTED, 1, 0));
    EXPECT_TRUE(BoxTexts().empty());
  });
  int received = 0;
  kernel::TaskThread asker([&] {
    AsGuest([&] {
      ASSERT_TRUE(FindVexraWindow(kVexraClassName));
      EXPECT_EQ(SENDVEXRAMESSAGE(WM_ASK, 4, 0), 41);
      EXPECT_TRUE(POSTVEXRAMESSAGE(ASM_GUESTEXITED, 0, 0));
      EXPECT_TRUE(PostMessage(ShareData().hVexraWnd, WM_STOP, 0, 0));
    });
  });
  vexra.Pump(&received);
  asker.Join();
  EXPECT_EQ(received, 2);
}

TEST(Vexra, AFullQueueIsTriedThirtyTwoTimesThenString8) {
  StandInVexra vexra;  // not reading its queue
  AsGuest([&] {
    ASSERT_TRUE(FindVexraWindow(kVexraClassName));
    int queued = 0;
    while (PostMessage(vexra.Window(), ASM_INPUTCONTROL, 1, 0)) ++queued;
    ASSERT_GT(queued, 0);
    EXPECT_FALSE(POSTVEXRAMESSAGE(ASM_INPUTCONTROL, 0, 0));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                              "Unable to communicate with the meeting manager.  Please restart "
                              "Application Sharing."});
    EXPECT_EQ(ShareData().hVexraWnd, vexra.Window()) << "the window is still there";
  });
  int received = 0;
  kernel::TaskThread stopper([&] {
    // Behind the queued messages, once the stand-in reads them.
    while (!PostMessage(vexra.Window(), WM_STOP, 0, 0)) Yield();
  });
  vexra.Pump(&received);
  stopper.Join();
  EXPECT_GT(received, 0);
}

TEST(Vexra, ADestroyedWindowShowsString7OnceAndIsForgotten) {
  StandInVexra vexra;
  AsGuest([&] {
    ASSERT_TRUE(FindVexraWindow(kVexraClassName));
    vexra.Then([](HWND w) { EXPECT_TRUE(DestroyWindow(w)); });
    EXPECT_FALSE(POSTVEXRAMESSAGE(ASM_GUESTEXITED, 0, 0));
    EXPECT_EQ(ShareData().hVexraWnd, nullptr);
    EXPECT_FALSE(POSTVEXRAMESSAGE(ASM_GUESTEXITED, 0, 0));
    EXPECT_EQ(SENDVEXRAMESSAGE(WM_ASK, 1, 0), -1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                              "Lost connection with meeting manager.  Please restart Mundeo."});
  });
}

}  // namespace
