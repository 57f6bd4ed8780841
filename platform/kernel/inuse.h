// Files in use, as other processes see them: a holder keeps an open handle
// with a shared lock on the whole file (an open-file-description lock, so
// that two handles of one process are two holders).
#pragma once

#include <string>

namespace kernel {

// Whether some handle other than the caller's holds the file (a path on
// this machine).
bool IsFileInUse(const std::string& hostPath);

// Holds a file in use while it lives.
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
