/*
 * Records what the test windows receive and lets a test step in before the default processing.
 * RecordingProc adds each message to the shared log, asks the current handler and falls back to
 * DefWindowProc. The log and the handler outlive a single test, so SetUp resets both before it
 * registers the classes. Windows of several tasks reach them, so each is guarded by its own mutex.
 */
#include "usertest.h"

#include <algorithm>

namespace usertest {

namespace {

std::mutex g_handlerMutex;
Handler g_handler;

}  // namespace

Log& TheLog() {
  static Log log;
  return log;
}

// Filters the copy that Entries() returns, so the lock is not held during the loop.
std::vector<UINT> Log::Messages(HWND hwnd, std::vector<UINT> wanted) {
  std::vector<UINT> out;
  for (const Entry& e : Entries()) {
    if (hwnd != nullptr && e.hwnd != hwnd) continue;
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), e.msg) == wanted.end()) continue;
    out.push_back(e.msg);
  }
  return out;
}

// Unlike Messages, an empty wanted list matches nothing here. A window without a name appears as
// "?".
std::vector<std::string> Log::Trace(std::vector<UINT> wanted) {
  std::vector<std::string> out;
  for (const Entry& e : Entries()) {
    if (std::find(wanted.begin(), wanted.end(), e.msg) == wanted.end()) continue;
    std::string name = "?";
    {
      // Entries() has already released this mutex; it is not recursive, so the two locks must not
      // overlap.
      std::lock_guard lock(mutex_);
      for (const auto& [h, n] : names_) {
        // The search runs to the end, so the last name given to a handle wins. Clear() keeps the
        // names.
        if (h == e.hwnd) name = n;
      }
    }
    out.push_back(name + ":" + std::to_string(e.msg));
  }
  return out;
}

void Log::Name(HWND hwnd, std::string name) {
  std::lock_guard lock(mutex_);
  names_.emplace_back(hwnd, std::move(name));
}

void SetHandler(Handler handler) {
  std::lock_guard lock(g_handlerMutex);
  g_handler = std::move(handler);
}

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TheLog().Add(Entry{hwnd, msg, wParam, lParam, GetCurrentTask()});
  Handler handler;
  {
    std::lock_guard lock(g_handlerMutex);
    // Copies the handler and calls it with the lock released. A handler may cause further
    // messages, as BeginPaint does with WM_ERASEBKGND, and these come back into this function and
    // take the same mutex.
    handler = g_handler;
  }
  if (handler) {
    if (auto answer = handler(hwnd, msg, wParam, lParam)) return *answer;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void UserTest::SetUp() {
  scoped_.emplace(clock_);
  TheLog().Clear();
  SetHandler(nullptr);
  WNDCLASS wc;
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = kClass;
  // A global class is visible to every instance, so a window can be made whichever instance asks.
  wc.style = CS_GLOBALCLASS;
  // Room for one 64-bit value or for two longs at offsets 0 and 4.
  wc.cbWndExtra = 8;
  ASSERT_NE(RegisterClass(&wc), 0);
  wc.lpszClassName = kDblClass;
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  ASSERT_NE(RegisterClass(&wc), 0);
}

void UserTest::TearDown() {
  // Handlers often capture locals of the test body by reference, so the handler is dropped before
  // anything else.
  SetHandler(nullptr);
  EXPECT_TRUE(UnregisterClass(kClass, nullptr));
  EXPECT_TRUE(UnregisterClass(kDblClass, nullptr));
  scoped_.reset();
}

HWND MakeWindow(DWORD style, int x, int y, int cx, int cy, HWND parent, const char* title,
                DWORD exStyle, const char* cls) {
  return CreateWindowEx(exStyle, cls, title, style, x, y, cx, cy, parent, nullptr, nullptr,
                        nullptr);
}

}  // namespace usertest
