// A program of the session for the registry tests: one top-level window of
// the class and title it is given, answering a few test messages, its
// state printed line by line on its output. Its module is named after the
// file it was started as ("MDDATA" when started as mddata). With
// MD_PEER_MARK set it first leaves an empty file of that name in the folder
// it was started in.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <cstring>

#include <cctype>
#include <string>

#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/user/user.h"

namespace {

constexpr UINT kAdd = WM_USER + 1;        // answers wParam + lParam
constexpr UINT kCallBack = WM_USER + 2;   // sends kAdd(lParam, 1) to window wParam, answers that + 100
constexpr UINT kReplyEarly = WM_USER + 3; // replies 42, then returns 7
constexpr UINT kHang = WM_USER + 4;       // never returns
constexpr UINT kEcho = WM_USER + 5;       // posted: posts kEcho(0, lParam + 1) to window wParam
constexpr UINT kGetMark = WM_USER + 6;    // answers the mark
constexpr UINT kSetMark = WM_USER + 7;    // sets the mark to lParam
constexpr UINT kFromOther = WM_USER + 8;  // answers whether another program sent it
constexpr UINT kTitle = WM_USER + 9;      // declared text: the mark becomes its length, answers its first byte
constexpr UINT kRect = WM_USER + 10;      // declared RECT: the mark becomes and it answers right - left
constexpr UINT kPing = WM_USER + 11;      // to the task: posts kEcho(0, lParam + 1) to window wParam
constexpr UINT kEnd = WM_USER + 12;       // to the task: ends the program

LRESULT g_mark = 0;

LRESULT PeerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kAdd: return static_cast<LRESULT>(wParam) + lParam;
    case kCallBack: return SendMessage(reinterpret_cast<HWND>(wParam), kAdd, static_cast<WPARAM>(lParam), 1) + 100;
    case kReplyEarly: ReplyMessage(42); return 7;
    case kHang:
      std::printf("hanging\n");
      std::fflush(stdout);
      for (;;) ::pause();
    case kEcho:
      if (!PostMessage(reinterpret_cast<HWND>(wParam), kEcho, 0, lParam + 1)) std::printf("echo refused\n");
      return 0;
    case kGetMark: return g_mark;
    case kSetMark: g_mark = lParam; return 1;
    case kFromOther: return user::InSendMessageFromOtherProgram() ? 77 : 0;
    case kTitle: {
      const char* s = reinterpret_cast<const char*>(lParam);
      g_mark = s != nullptr ? static_cast<LRESULT>(std::strlen(s)) : -1;
      return s != nullptr ? s[0] : 0;
    }
    case kRect: {
      const RECT* r = reinterpret_cast<const RECT*>(lParam);
      g_mark = r != nullptr ? r->right - r->left : -1;
      return g_mark;
    }
    case WM_WININICHANGE: {
      const char* s = reinterpret_cast<const char*>(lParam);
      g_mark = s != nullptr ? static_cast<LRESULT>(std::strlen(s)) : -1;
      return 0;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

std::string ModuleName(const char* argv0) {
  std::string name = argv0;
  name = name.substr(name.find_last_of('/') + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (const char* mark = std::getenv("MD_PEER_MARK"); mark != nullptr && !std::ofstream(mark)) return 5;
  const HINSTANCE instance = kernel::RegisterProgram(ModuleName(argv[0]).c_str());
  WNDCLASS wc;
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = argv[1];
  if (RegisterClass(&wc) == 0) return 3;
  user::DeclareTextMessage(kTitle, 255);
  user::DeclareStructMessage(kRect, sizeof(RECT));
  HWND hwnd = CreateWindow(argv[1], argv[2], WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  if (hwnd == nullptr) return 4;
  std::printf("atom %u\n", RegisterWindowMessage("MdTestShared"));
  std::printf("hwnd %lu\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(hwnd)));
  std::printf("task %lu\n", static_cast<unsigned long>(HandleValue(GetCurrentTask())));
  std::printf("instance %lu\n", static_cast<unsigned long>(HandleValue(instance)));
  std::printf("ready\n");
  std::fflush(stdout);
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) {
    if (msg.hwnd == nullptr && msg.message == kPing) {
      if (!PostMessage(reinterpret_cast<HWND>(msg.wParam), kEcho, 0, msg.lParam + 1)) std::printf("ping refused\n");
      continue;
    }
    if (msg.hwnd == nullptr && msg.message == kEnd) break;
    DispatchMessage(&msg);
  }
  return 0;
}
