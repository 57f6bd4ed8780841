/*
 * Records the messages the test parents receive and feeds them simulated clicks. The window
 * procedure appends to a list kept per task, so windows must be made and the list read within the
 * same task. Set-up installs the manual clock and then registers the class; tear-down undoes the
 * two in reverse, after the body has destroyed its windows.
 */
#include "zntest.h"

namespace zntest {

namespace {

struct Record {
  std::vector<Heard> heard;
};

LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Recorded().push_back(Heard{hwnd, msg, wParam, lParam});
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

std::vector<Heard>& Recorded() { return kernel::TaskState<Record>().heard; }

std::vector<Heard> Recorded(UINT msg) {
  std::vector<Heard> out;
  for (const Heard& h : Recorded())
    if (msg == 0 || h.msg == msg) out.push_back(h);
  return out;
}

std::vector<std::pair<int, int>> Notifications() {
  std::vector<std::pair<int, int>> out;
  // The id is the low word of wParam and the code the high word of lParam: lParam 0x00021234 gives
  // code 2.
  for (const Heard& h : Recorded(WM_COMMAND))
    out.emplace_back(static_cast<int>(LOWORD(static_cast<DWORD>(h.wParam))),
                     static_cast<int>(HIWORD(static_cast<DWORD>(h.lParam))));
  return out;
}

void ZnTest::SetUp() {
  scoped_.emplace(clock_);
  WNDCLASS wc{};
  wc.lpfnWndProc = ParentProc;
  wc.lpszClassName = kParentClass;
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  ASSERT_NE(RegisterClass(&wc), 0);
}

void ZnTest::TearDown() {
  EXPECT_TRUE(UnregisterClass(kParentClass, nullptr));
  scoped_.reset();
}

HWND MakeParent(int cx, int cy) {
  return CreateWindow(kParentClass, "Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, cx, cy,
                      nullptr, nullptr, nullptr, nullptr);
}

POINT ScreenOf(HWND hwnd, int x, int y) {
  POINT pt{x, y};
  ClientToScreen(hwnd, &pt);
  return pt;
}

void ClickAt(HWND hwnd, int x, int y) {
  user::SimulateClick(ScreenOf(hwnd, x, y));
  user::PumpMessages();
}

void DoubleClickAt(HWND hwnd, int x, int y) {
  user::SimulateClick(ScreenOf(hwnd, x, y));
  user::SimulateClick(ScreenOf(hwnd, x, y));
  user::PumpMessages();
}

}  // namespace zntest
