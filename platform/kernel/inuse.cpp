#include "platform/kernel/inuse.h"

#include <fcntl.h>
#include <unistd.h>

namespace kernel {
namespace {

flock WholeFile(short type) {
  flock l{};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 0;
  return l;
}

}  // namespace

bool IsFileInUse(const std::string& hostPath) {
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  flock l = WholeFile(F_WRLCK);
  const bool held = fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  // A read-only descriptor that was only asked: closing it cannot fail in
  // a way that changes the answer.
  (void)close(fd);
  return held;
}

FileHold::FileHold(const std::string& hostPath) {
  fd_ = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  flock l = WholeFile(F_RDLCK);
  if (fcntl(fd_, F_OFD_SETLK, &l) != 0) {
    (void)close(fd_);
    fd_ = -1;
  }
}

FileHold::~FileHold() {
  if (fd_ >= 0) (void)close(fd_);  // the lock goes with the descriptor
}

}  // namespace kernel
