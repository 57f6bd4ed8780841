/*
 * Gives X11 tests a window class whose messages are recorded and whose picture is fixed. SetUp
 * finds the display and registers the class; Connect has to come next, since Settle and XidOf use
 * the backend it stores. TestProc appends to one log under a mutex, and the log readers work on
 * copies taken under that lock. Settle pumps the calling task's queue, which is how paints reach
 * PaintPicture.
 */
#include "x11test.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/gdi/text.h"
#include "platform/kernel/display.h"
#include "platform/user/backend.h"

namespace x11test {

namespace {

std::mutex g_mutex;
std::vector<Logged> g_log;

LRESULT TestProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  {
    // The lock ends with this block because painting and DefWindowProc can send further messages
    // to TestProc, and std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(g_mutex);
    g_log.push_back(Logged{hwnd, msg, wParam, lParam});
  }
  if (msg == WM_PAINT) {
    PaintPicture(hwnd);
    return 0;
  }
  // The low four bits of a system command are reserved, so 0xF063 still counts as SC_CLOSE
  // (0xF060).
  if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) return 0;  // logged only
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The display of the run's Xvfb, empty when there is none.
std::string XvfbDisplay() {
  std::ifstream in(MD_XVFB_STATE);
  std::string display;
  in >> display;
  return display == "none" ? std::string() : display;
}

}  // namespace

std::vector<Logged> Messages() {
  std::lock_guard lock(g_mutex);
  return g_log;
}

void ClearMessages() {
  std::lock_guard lock(g_mutex);
  g_log.clear();
}

std::vector<Logged> Only(std::initializer_list<UINT> wanted) {
  std::vector<Logged> out;
  for (const Logged& m : Messages()) {
    for (UINT w : wanted) {
      if (m.msg == w) out.push_back(m);
    }
  }
  return out;
}

void PaintPicture(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 128, 0), RGB(0, 0, 255), RGB(255, 255, 0),
                              RGB(0, 255, 255), RGB(128, 0, 128)};
  // A width of 100 gives bands of 16, and the last one runs from 80 to 100 to take up the
  // remainder.
  const int band = std::max<int>(1, (rc.right - rc.left) / 6);
  for (int i = 0; i < 6; ++i) {
    HBRUSH brush = CreateSolidBrush(colours[i]);
    RECT r{i * band, 0, i == 5 ? rc.right : (i + 1) * band, rc.bottom};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  }
  TextOut(dc, 4, 4, "Notebook", 8);
  EndPaint(hwnd, &ps);
}

void X11Test::SetUp() {
  display_ = XvfbDisplay();
  if (display_.empty()) GTEST_SKIP() << "no X server for the X11 tests (Xvfb is not installed)";
  scoped_.emplace(clock_);
  dir_.emplace("x11test");
  ClearMessages();
  WNDCLASS wc;
  wc.lpfnWndProc = TestProc;
  wc.lpszClassName = kClass;
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  ASSERT_NE(RegisterClass(&wc), 0);
}

void X11Test::TearDown() {
  // TearDown also runs after a skipped SetUp, when nothing was registered.
  if (display_.empty()) return;
  user::SetDisplayBackend(nullptr);
  x_.reset();
  EXPECT_TRUE(UnregisterClass(kClass, nullptr));
  kernel::SetDisplayModel(kernel::DisplayModel{});
}

void X11Test::Connect(bool useShm) {
  std::string error;
  x_ = display::X11Display::Connect(display::X11Options{display_, useShm, true}, &error);
  ASSERT_TRUE(x_) << error;
  user::SetDisplayBackend(x_);
}

std::string X11Test::Run(const std::string& command) {
  // Errors are merged into the output so that a failure message below can show them.
  const std::string line = "DISPLAY=" + display_ + " " + command + " 2>&1";
  std::string out;
  FILE* p = popen(line.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  EXPECT_EQ(status, 0) << command << ": " << out;
  return out;
}

void X11Test::Settle() {
  ASSERT_TRUE(x_->Sync());
  // What the messages painted or moved reaches the server before the next look.
  for (int round = 0; round < 4; ++round) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    // Dispatching may cause new server events, so each drained queue is followed by another round
    // trip.
    ASSERT_TRUE(x_->Sync());
  }
}

HWND X11Test::MakeWindow(int x, int y, int cx, int cy, const char* title, DWORD style) {
  return CreateWindow(kClass, title, style, x, y, cx, cy, nullptr, nullptr, nullptr, nullptr);
}

std::string X11Test::XidOf(HWND hwnd) { return std::to_string(x_->XWindowOf(hwnd)); }

}  // namespace x11test
