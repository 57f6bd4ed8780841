// Files in use, as every process sees them. Each open under a sharing mode
// marks what it does and what it denies others with shared locks on four
// bytes far past any file's end (open-file-description locks, so that two
// handles of one process are two holders, as two DOS handles are):
// reading, writing, denying reading, denying writing. An open checks the
// bytes its own access and denials collide with before it marks its own.
#pragma once

#include <string>

#include "platform/kernel/windef.h"

namespace kernel {

// What an open does and denies; `marks` is false for the compatibility
// mode, which is checked like the others but leaves no mark, so that a
// program may still delete or rename a file it keeps open that way.
struct FileSharing {
  bool reads = false;
  bool writes = false;
  bool deniesRead = false;
  bool deniesWrite = false;
  bool marks = true;
};

// The sharing of a DOS open mode: access in the low bits (0 read, 1 write,
// 2 both), sharing in 0x70 (0 compatibility, 0x10 exclusive, 0x20 deny
// write, 0x30 deny read, 0x40 deny none; others count as compatibility).
FileSharing SharingOfMode(WORD mode);

// Checks the sharing of an open descriptor of the file against the other
// holders and marks it: 0, or DOSERR_SHARING_VIOLATION with nothing marked.
// A descriptor open only for writing cannot carry the shared locks, so a
// read-only twin of it carries them until ReleaseSharing(fd).
WORD TakeSharing(int fd, const std::string& hostPath, const FileSharing& sharing);
// Before fd is closed: drops its twin, if it has one.
void ReleaseSharing(int fd);

// Whether some handle other than the caller's holds the file in any way (a
// path on this machine).
bool IsFileInUse(const std::string& hostPath);

// Whether an open for writing would collide with a holder that denies it.
bool IsWriteDenied(const std::string& hostPath);

// Holds a file in use while it lives, as a running program holds its
// executable and a loaded library its file: read and written, writing
// denied, reading allowed.
class FileHold {
 public:
  explicit FileHold(const std::string& hostPath);
  ~FileHold();
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace kernel
