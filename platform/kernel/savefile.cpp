/*
 * Replaces a file whole by way of a temporary neighbour. SaveFileReplacing runs the sequence: the
 * TemporaryFile constructor creates the neighbour, TakeModeOf copies the permissions, Write fills
 * it and Commit moves it over the target. An open descriptor and a non-empty path stand for what
 * is still to be closed and deleted; Commit resets both, so the destructor then does nothing.
 * TemporaryName and IsTemporaryOf must agree on the form of the name, or leftovers would not be
 * recognised.
 */
#include "platform/kernel/savefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

namespace fs = std::filesystem;

namespace kernel {
namespace {

constexpr char kTempSuffix[] = ".tmp";
constexpr std::size_t kTagDigits = 16;
constexpr int kCreateAttempts = 16;

// For the target "/w/app.ini" and tag 0x1f the result is ".app.ini.000000000000001f.tmp", without
// the folder.
std::string TemporaryName(const fs::path& target, std::uint64_t tag) {
  char digits[kTagDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(tag));
  return "." + target.filename().string() + "." + digits + kTempSuffix;
}

std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

TemporaryFile::TemporaryFile(std::string target, mode_t mode) : target_(std::move(target)) {
  std::random_device rd;
  const fs::path target_path(target_);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::uint64_t tag = (std::uint64_t{rd()} << 32) | rd();
    path_ = (fs::path(FolderOf(target_)) / TemporaryName(target_path, tag)).string();
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Only a name already in use is worth another tag; any other error, such as a missing folder,
    // ends the loop at once.
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  // With no file created the path must not stay, or the destructor would delete a file that
  // belongs to someone else.
  if (fd_ < 0) path_.clear();
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool TemporaryFile::Write(std::span<const std::uint8_t> bytes) { return fd_ >= 0 && WriteAll(fd_, bytes); }

namespace {

// Whether a save may put its file in the target's place: when there is
// none, or it is a file or a link. A device, a pipe or a socket stays: a
// file in its place would take, say, /dev/null away from every program.
bool Replaceable(const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

}  // namespace

bool TemporaryFile::Commit(Flush flush) {
  if (fd_ < 0) return false;
  const bool durable = flush == Flush::Durable;
  bool ok = !durable || ::fsync(fd_) == 0;
  // close stands first in the expression so that it runs even when fsync failed.
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (!ok || !Replaceable(target_) || ::rename(path_.c_str(), target_.c_str()) != 0) {
    ::unlink(path_.c_str());
    path_.clear();
    return false;
  }
  path_.clear();
  // The rename has happened; a failure here only delays it reaching disk.
  if (durable) static_cast<void>(SyncFolderOf(target_));
  return true;
}

// A stat failure counts as success and leaves fd the mode it was created with. stat follows a
// link, so the bits are those of the file it names.
bool TakeModeOf(const std::string& path, int fd) {
  struct stat old {};
  return ::stat(path.c_str(), &old) != 0 || ::fchmod(fd, old.st_mode & 07777) == 0;
}

// The mode is set before the bytes are written, so the content of a file with narrow permissions
// never sits in a more widely readable one.
bool SaveFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes, Flush flush) {
  TemporaryFile temp(path);
  return temp.ok() && TakeModeOf(path, temp.fd()) && temp.Write(bytes) && temp.Commit(flush);
}

bool IsTemporaryOf(const std::string& target, std::string_view name) {
  const std::string prefix = "." + fs::path(target).filename().string() + ".";
  const std::size_t suffix = std::strlen(kTempSuffix);
  // For "a.ini" that is 7 + 16 + 4 = 27 characters; checking the length first keeps the substr
  // below in range.
  if (name.size() != prefix.size() + kTagDigits + suffix) return false;
  if (!name.starts_with(prefix) || !name.ends_with(kTempSuffix)) return false;
  const std::string_view digits = name.substr(prefix.size(), kTagDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

void RemoveLeftoverTemporaries(const std::string& target) {
  std::error_code ec;
  fs::directory_iterator it(FolderOf(target), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!IsTemporaryOf(target, it->path().filename().string())) continue;
    std::error_code gone;
    fs::remove(it->path(), gone);  // one that cannot go is left for the next save
  }
}

bool SyncFolderOf(const std::string& path) {
  const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool ok = ::fsync(dir) == 0;
  return ::close(dir) == 0 && ok;
}

bool OwnerOnlyFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // A mode of 0750 leaves 050 under the mask, so such a folder is refused.
  return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace kernel
