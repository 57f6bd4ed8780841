// Saving files so that a failure or a kill never leaves half a file under
// the saved name and a link planted in the folder is never followed.
//
// A save writes a new file beside its target, named "." name "." sixteen
// hex digits ".tmp", created exclusively without following a link; the
// file is flushed, renamed over the target, and the folder flushed after
// the rename. A failed save removes its temporary file and leaves the
// target as it was. A target that is itself a link is replaced, not
// written through; one that is a device, a pipe or a socket is never
// replaced, and the save fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kernel {

// How a commit reaches the disk. Durable flushes the file before the rename
// and the folder after it, so that a crash of the system never leaves half
// a file under the name. Unflushed leaves both to the system's own
// write-back, as a shell's redirection does: while the system runs, the
// name still never shows half a file, but after a crash it may show an
// empty one. Only for outputs that can be made again (a tool's output).
enum class Flush { Durable, Unflushed };

// A temporary file beside a target, removed when destroyed unless it was
// committed.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string target, mode_t mode = 0666);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Writes all of bytes at the current position; false on a short write.
  bool Write(std::span<const std::uint8_t> bytes);
  // Flushes the file (unless Unflushed), renames it over the target and
  // flushes the folder (unless Unflushed); on failure the temporary file is
  // gone and the target untouched.
  bool Commit(Flush flush = Flush::Durable);

 private:
  std::string target_;
  std::string path_;
  int fd_ = -1;
};

// A folder on this machine for this user's files alone: made with mode 0700
// when missing; true when it is a real folder (not a link) of the
// effective user that no one else may enter.
bool OwnerOnlyFolder(const std::string& path);

// Writes all of bytes at fd's position, going on after an interruption;
// false on an error or a write that takes nothing.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes);

// Gives fd the permission bits of the file at path, if there is one; false
// when that fails.
bool TakeModeOf(const std::string& path, int fd);

// Saves bytes as path; an existing file keeps its permission bits.
bool SaveFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                       Flush flush = Flush::Durable);

// Whether name (without a folder) is a temporary file of target's.
bool IsTemporaryOf(const std::string& target, std::string_view name);

// Removes the temporary files of target that a killed writer left. Only a
// writer that no other can race (one that holds the file's lock, or the
// only writer of the file) may call it.
void RemoveLeftoverTemporaries(const std::string& target);

// Flushes the folder that holds path (after a rename or a new file).
bool SyncFolderOf(const std::string& path);

}  // namespace kernel
