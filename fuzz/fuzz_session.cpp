// The session registry's frame decoder, fed arbitrary bytes as a client
// might send them, and the registry itself fed the same bytes after a
// hello (so that the frames reach its handlers: windows, tasks, posts).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <thread>

#include "platform/session/sessiond.h"
#include "platform/session/sessionwire.h"

namespace {

// A registry on an abstract local socket (no file): the client's bytes are
// all written and its sending side shut before the registry runs, so it
// reads them, drops the client at their end and, with no client left,
// returns.
void FeedRegistry(const std::uint8_t* data, std::size_t size) {
  const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd < 0) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = "mdfuzz-session-" + std::to_string(::getpid());
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 || ::listen(listenFd, 4) != 0) {
    ::close(listenFd);
    return;
  }
  session::Registry registry(listenFd);
  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0) return;
  int buffer = 1 << 20;
  if (::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer) != 0) {
    // the default buffer holds the small inputs the fuzzer makes
  }
  if (::connect(client, reinterpret_cast<const sockaddr*>(&addr), len) == 0 &&
      session::WriteFrame(client, session::Frame{session::FrameType::kHello, 1, {1}, {}})) {
    std::size_t sent = 0;
    while (sent < size) {
      const ssize_t n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(client, SHUT_WR);
    // The registry's answers are read away, so that its writes never wait.
    std::thread drain([client] {
      char buf[4096];
      while (::recv(client, buf, sizeof buf, 0) > 0) {
      }
    });
    registry.Run(0);
    ::shutdown(client, SHUT_RD);
    drain.join();
  }
  ::close(client);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  session::FrameReader reader;
  reader.Feed(std::span<const std::uint8_t>(data, size));
  bool bad = false;
  while (std::optional<session::Frame> f = reader.Next(bad)) {
    // What decodes must encode to a frame that decodes the same.
    const std::vector<std::uint8_t> again = session::Encode(*f);
    const session::DecodeResult r = session::Decode(again);
    if (r.status != session::DecodeStatus::kFrame || r.frame.ints != f->ints || r.frame.texts != f->texts) __builtin_trap();
  }
  FeedRegistry(data, size);
  return 0;
}
