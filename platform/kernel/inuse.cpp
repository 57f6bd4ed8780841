#include "platform/kernel/inuse.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/dosfile.h"

namespace kernel {
namespace {

// The marks sit here, beyond the end of any file this layer writes, so
// they never keep a byte of data from anyone.
constexpr off_t kMarks = off_t{1} << 62;
enum Mark : off_t { kReading = 0, kWriting = 1, kDeniesRead = 2, kDeniesWrite = 3, kMarkCount = 4 };

flock Range(short type, off_t start, off_t length) {
  flock l{};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = kMarks + start;
  l.l_len = length;
  return l;
}

// Whether another description than fd's holds a mark in the range.
bool Marked(int fd, off_t start, off_t length) {
  flock l = Range(F_WRLCK, start, length);
  return fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

bool SetMark(int fd, off_t mark) {
  flock l = Range(F_RDLCK, mark, 1);
  int r = 0;
  while ((r = fcntl(fd, F_OFD_SETLK, &l)) != 0 && errno == EINTR) {
  }
  return r == 0;
}

void ClearMarks(int fd) {
  flock l = Range(F_UNLCK, 0, kMarkCount);
  (void)fcntl(fd, F_OFD_SETLK, &l);  // unlocking what this description holds cannot conflict
}

// What an open collides with: reading with a denial of reading, writing
// with a denial of writing, and each denial with the access it denies.
bool Collides(int fd, const FileSharing& s) {
  return (s.reads && Marked(fd, kDeniesRead, 1)) || (s.writes && Marked(fd, kDeniesWrite, 1)) ||
         (s.deniesRead && Marked(fd, kReading, 1)) || (s.deniesWrite && Marked(fd, kWriting, 1));
}

// Without waiting: a FIFO standing at the name would block a plain open.
int OpenToAsk(const std::string& hostPath) {
  return open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The read-only twins of write-only handles, by handle. Descriptors belong
// to the process, so the table does too.
struct Twins {
  std::mutex lock;
  std::unordered_map<int, int> of;
};

Twins& TwinTable() {
  static auto* twins = new Twins;  // never destroyed: handles may close at exit
  return *twins;
}

}  // namespace

FileSharing SharingOfMode(WORD mode) {
  FileSharing s;
  const WORD access = mode & 0x07;
  s.reads = access == DOS_READ || access == DOS_READWRITE;
  s.writes = access == DOS_WRITE || access == DOS_READWRITE;
  switch (mode & 0x70) {
    case DOS_EXCLUSIVE: s.deniesRead = s.deniesWrite = true; break;
    case DOS_DENY_WRITE: s.deniesWrite = true; break;
    case DOS_DENY_READ: s.deniesRead = true; break;
    case DOS_DENY_NONE: break;
    default: s.marks = false; break;
  }
  return s;
}

WORD TakeSharing(int fd, const std::string& hostPath, const FileSharing& s) {
  if (Collides(fd, s)) return DOSERR_SHARING_VIOLATION;
  if (!s.marks) return 0;
  int carrier = fd;
  if (!s.reads) {
    carrier = OpenToAsk(hostPath);
    // A file this process may write but not read keeps no marks.
    if (carrier < 0) return 0;
  }
  const bool marked = (!s.reads || SetMark(carrier, kReading)) && (!s.writes || SetMark(carrier, kWriting)) &&
                      (!s.deniesRead || SetMark(carrier, kDeniesRead)) &&
                      (!s.deniesWrite || SetMark(carrier, kDeniesWrite));
  if (!marked) {
    ClearMarks(carrier);
    if (carrier != fd) (void)close(carrier);
    return DOSERR_SHARING_VIOLATION;
  }
  if (carrier != fd) {
    Twins& t = TwinTable();
    std::lock_guard guard(t.lock);
    t.of[fd] = carrier;
  }
  return 0;
}

void ReleaseSharing(int fd) {
  Twins& t = TwinTable();
  std::lock_guard guard(t.lock);
  const auto it = t.of.find(fd);
  if (it == t.of.end()) return;
  (void)close(it->second);  // read-only, marks only: nothing to flush
  t.of.erase(it);
}

bool IsFileInUse(const std::string& hostPath) {
  const int fd = OpenToAsk(hostPath);
  if (fd < 0) return false;
  const bool held = Marked(fd, 0, kMarkCount);
  // A read-only descriptor that was only asked: closing it cannot fail in
  // a way that changes the answer.
  (void)close(fd);
  return held;
}

bool IsWriteDenied(const std::string& hostPath) {
  const int fd = OpenToAsk(hostPath);
  if (fd < 0) return false;
  const bool denied = Marked(fd, kDeniesWrite, 1);
  (void)close(fd);
  return denied;
}

FileHold::FileHold(const std::string& hostPath) {
  fd_ = OpenToAsk(hostPath);
  if (fd_ < 0) return;
  // A hold is taken whatever others do: it only marks.
  if (!SetMark(fd_, kReading) || !SetMark(fd_, kWriting) || !SetMark(fd_, kDeniesWrite)) {
    (void)close(fd_);
    fd_ = -1;
  }
}

FileHold::~FileHold() {
  if (fd_ >= 0) (void)close(fd_);  // the marks go with the descriptor
}

}  // namespace kernel
