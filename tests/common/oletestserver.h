// The test side of the OLE test server (tests/platform/ole/server): it
// registers the server for a class, accepts the server's control
// connection and exchanges lines with it; and a pump that handles the
// task's messages until a condition holds, bounded by a guard timer.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/ole/ole.h"
#include "platform/user/message.h"
#include "tests/common/tempdir.h"

namespace mdtest {

// How long the tests wait for the server before they fail.
inline constexpr int kOleServerWaitMs = 10000;

class OleTestServer {
 public:
  // Registers the server program (its path) for className (in a Windows folder of its
// own for its lifetime) with the given options
  // ("--open hang", ...).
  OleTestServer(const std::string& program, const std::string& className, const std::string& options = "")
      : dir_("oleserver"), windows_("MDWINDIR", dir_.path().c_str()), className_(className) {
    const std::string path = (dir_.path() / "ctl").string();
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path - 1));
    if (::bind(listen_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 4) != 0) {
      ::close(listen_);
      listen_ = -1;
    }
    const std::string command = program + " --control " + path + (options.empty() ? "" : " " + options);
    OleRegisterServer(className_.c_str(), command.c_str());
  }
  ~OleTestServer() {
    OleRegisterServer(className_.c_str(), nullptr);
    if (control_ >= 0) ::close(control_);
    if (listen_ >= 0) ::close(listen_);
  }
  OleTestServer(const OleTestServer&) = delete;
  OleTestServer& operator=(const OleTestServer&) = delete;

  // The next server's control connection (the previous one is let go).
  bool Accept() {
    if (!Wait(listen_)) return false;
    if (control_ >= 0) ::close(control_);
    control_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    buffer_.clear();
    return control_ >= 0;
  }
  bool Send(const std::string& line) {
    const std::string l = line + "\n";
    return control_ >= 0 && ::send(control_, l.data(), l.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(l.size());
  }
  // The server's next line; nullopt when it went or did not write in time.
  std::optional<std::string> Line() {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string l = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return l;
      }
      if (!Wait(control_)) return std::nullopt;
      char buf[512];
      const ssize_t n = ::recv(control_, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  static bool Wait(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kOleServerWaitMs) == 1;
  }

  TempDir dir_;
  EnvVar windows_;  // WIN.INI, where the server is registered
  std::string className_;
  int listen_ = -1;
  int control_ = -1;
  std::string buffer_;
};

// Dispatches the task's messages until done() holds; false when the guard
// timer (real time) ran out first.
inline bool PumpUntil(const std::function<bool()>& done, UINT ms = kOleServerWaitMs) {
  if (done()) return true;
  const UINT guard = SetTimer(nullptr, 0, ms, nullptr);
  bool ok = false;
  MSG msg;
  while (!(ok = done()) && GetMessage(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == guard) break;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  KillTimer(nullptr, guard);
  return ok || done();
}

}  // namespace mdtest
