// mdsession: the registry of the user's session. The first program that
// finds none starts it; it returns once it listens (its server goes on in
// the background) and ends a few seconds after its last client left.
//
// Exit codes: 0 listening (or another registry already holds the folder),
// 1 no private folder, 2 the socket could not be made.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/session/sessiond.h"
#include "platform/session/sessionwire.h"

namespace {

constexpr int kIdleMs = 3000;

int Listen(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The lock is ours, so a socket file left here belongs to a registry
  // that ended.
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  const bool foreground = argc > 1 && std::strcmp(argv[1], "-f") == 0;
  const std::string folder = session::SessionFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "mdsession: no private runtime folder\n");
    return 1;
  }
  const int lock = ::open(session::LockPath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return 2;
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) return 0;  // another registry serves the session
  const int fd = Listen(session::SocketPath(folder));
  if (fd < 0) {
    std::fprintf(stderr, "mdsession: cannot listen in %s\n", folder.c_str());
    return 2;
  }
  if (!foreground) {
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child > 0) return 0;
    ::setsid();
    // Who serves the session, for whoever must end it (a test's clean-up).
    const std::string pidPath = folder + "/session.pid";
    if (FILE* f = std::fopen(pidPath.c_str(), "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
      if (std::fclose(f) != 0) ::unlink(pidPath.c_str());
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      if (null > STDERR_FILENO) ::close(null);
    }
  }
  {
    session::Registry registry(fd);
    registry.Run(kIdleMs);
  }
  // Remove the socket before the lock goes, so the next registry makes a
  // fresh one.
  ::unlink(session::SocketPath(folder).c_str());
  ::close(lock);
  return 0;
}
