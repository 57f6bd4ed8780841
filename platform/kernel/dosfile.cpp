/*
 * Maps DOS file calls onto POSIX files. A path call resolves its path to a host path, runs the
 * protection, read-only and in-use checks it needs and then makes the system call. A handle call
 * first looks its number up in a process-wide table, which descriptors enter through Handed and
 * leave through Forget. Fail stores a DOS code in the task's state and gives -1. Searches live in
 * that state too, under an id that travels in the caller's find data.
 */
#include "platform/kernel/dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/kernel/drives.h"
#include "platform/kernel/inuse.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"

namespace kernel {
namespace {

struct Search {
  BYTE attributes = 0;  // asked for
  std::string folder;  // on this machine
  std::vector<std::string> names;
  std::size_t next = 0;
};

struct DosState {
  WORD lastError = 0;
  UINT errorMode = 0;
  DWORD nextSearch = 1;
  std::map<DWORD, Search> searches;
};

DosState& State() { return TaskState<DosState>(); }

int Fail(WORD code) {
  State().lastError = code;
  return -1;
}

WORD FromErrno(int e) {
  switch (e) {
    case ENOENT: return DOSERR_FILE_NOT_FOUND;
    case ENOTDIR: return DOSERR_PATH_NOT_FOUND;
    case EEXIST: return DOSERR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return DOSERR_TOO_MANY_FILES;
    case EBADF: return DOSERR_INVALID_HANDLE;
    case ENOSPC:
    case EFBIG: return DOSERR_DISK_FULL;
    default: return DOSERR_ACCESS_DENIED;
  }
}

// Reads errno, so it must run before any other call that could overwrite it, such as the close of
// a descriptor.
int FailErrno() { return Fail(FromErrno(errno)); }

// The descriptors this layer handed out as handles and has not closed.
// A handle is a descriptor of the process, so the table is the process's:
// a handle a caller closed twice, or never had, must not reach a
// descriptor that belongs to someone else now (a socket, a lock file,
// another task's file).
struct OpenHandles {
  std::mutex lock;
  std::unordered_set<int> fds;
};

OpenHandles& Handles() {
  static auto* handles = new OpenHandles;  // never destroyed: handles may close at exit
  return *handles;
}

void Admit(int fd) {
  OpenHandles& h = Handles();
  std::lock_guard guard(h.lock);
  h.fds.insert(fd);
}

bool IsOpenHandle(int fd) {
  OpenHandles& h = Handles();
  std::lock_guard guard(h.lock);
  return h.fds.contains(fd);
}

bool Forget(int fd) {
  OpenHandles& h = Handles();
  std::lock_guard guard(h.lock);
  return h.fds.erase(fd) != 0;
}

// Takes the direct result of an open, with errno still intact if it is negative. The number does
// not enter the table here, so a caller whose later check fails can simply close it.
int TakeHandle(int fd) {
  if (fd < 0) return FailErrno();
  // With 400 and 16 the reserved numbers are 400 to 415: descriptor 405 is duplicated to the
  // lowest free number from 416 up, and 405 is closed.
  if (fd >= kLzHandleFirst && fd < kLzHandleFirst + kLzHandleCount) {
    // Moved above the LZ handles' numbers, so that no call takes it for one.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kLzHandleFirst + kLzHandleCount);
    const int error = errno;
    close(fd);
    if (moved < 0) {
      errno = error;
      return FailErrno();
    }
    fd = moved;
  }
  if (fd >= 0x8000) {
    close(fd);
    return Fail(DOSERR_TOO_MANY_FILES);
  }
  State().lastError = 0;
  return fd;
}

// A new handle joins the table.
int Handed(int fd) {
  if (fd >= 0) Admit(fd);
  return fd;
}

// DOSERR_INVALID_HANDLE for a handle this layer did not hand out, or has
// closed.
bool Unknown(int handle) {
  if (IsOpenHandle(handle)) return false;
  static_cast<void>(Fail(DOSERR_INVALID_HANDLE));
  return true;
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return u;
}

// Hidden, system and archive bits live in this extended attribute.
constexpr char kAttrName[] = "user.mdsuite.dosattr";
constexpr BYTE kXattrBits = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;

// Looks at the owner's write bit instead of asking the system for access, because root may write
// whatever the bits say. Folders and missing files count as not read-only.
bool IsReadOnly(const std::string& host) {
  struct stat st {};
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// A missing attribute, or one that is not exactly one byte long, reads as no bits set.
BYTE StoredBits(const std::string& host) {
  BYTE b = 0;
  return getxattr(host.c_str(), kAttrName, &b, 1) == 1 ? static_cast<BYTE>(b & kXattrBits) : 0;
}

BYTE Attributes(const std::string& host) {
  return static_cast<BYTE>(StoredBits(host) | (IsReadOnly(host) ? DOS_ATTR_READONLY : 0));
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool Exists(const std::string& host) {
  struct stat st {};
  return lstat(host.c_str(), &st) == 0;
}

// The checks before a file is changed: 0 when it may be, else the code.
WORD MayChange(const std::string& host, bool mustNotBeReadOnly, bool mustNotBeInUse) {
  // The order decides the code when several reasons apply: a read-only file on a protected drive
  // reports write protection.
  if (OnProtectedDrive(host)) return DOSERR_WRITE_PROTECT;
  if (mustNotBeReadOnly && IsReadOnly(host)) return DOSERR_ACCESS_DENIED;
  if (mustNotBeInUse && IsFileInUse(host)) return DOSERR_SHARING_VIOLATION;
  return 0;
}

// DOS matching: '?' one character (or none at the end of a part), '*' the
// rest of the part; name and extension are matched separately.
bool PartMatches(std::string_view pat, std::string_view part) {
  // A '*' ends the comparison, so the rest of the pattern part is ignored: "A*B" matches "AXYZ".
  // "A?" matches "A", since the spare '?' may stand for nothing, but not "ABC", because i stops at
  // 2 with 3 characters to cover.
  std::size_t i = 0;
  for (; i < pat.size(); ++i) {
    if (pat[i] == '*') return true;
    if (i >= part.size()) {
      if (pat[i] != '?') return false;
      continue;
    }
    if (pat[i] != '?' && pat[i] != part[i]) return false;
  }
  return i >= part.size();
}

// Splits at the last dot: "A.B.C" gives "A.B" and "C". The results are views into the text behind
// s, which must outlive them.
void SplitExt(std::string_view s, std::string_view& base, std::string_view& ext) {
  const std::size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    base = s;
    ext = {};
  } else {
    base = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

// Moves on to the next name that is still a regular file and passes the attribute filter, and
// describes it in data. When none is left it returns false and leaves data untouched.
bool Fill(Search& s, DosFindData& data, DWORD id) {
  while (s.next < s.names.size()) {
    const std::string& name = s.names[s.next++];
    struct stat st {};
    const std::string host = s.folder + "/" + name;
    if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const BYTE attribute = Attributes(host);
    // Hidden and system files only for a search that asks for them.
    if (attribute & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM) & ~s.attributes) continue;
    std::memset(&data, 0, sizeof data);
    std::memcpy(data.reserved, &id, sizeof id);
    data.attribute = attribute;
    std::tm tm{};
    const std::time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    // Hours take the top 5 bits, minutes 6, and seconds 5 in steps of two: 13:45:30 gives 26624 +
    // 1440 + 15 = 28079.
    data.time = static_cast<WORD>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    // Years count from 1980, and earlier ones are stored as 1980: tm_year 95, tm_mon 2 and day 2
    // give 7680 + 96 + 2 = 7778.
    data.date = static_cast<WORD>((std::max(tm.tm_year - 80, 0) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    data.size = static_cast<DWORD>(std::min<std::int64_t>(st.st_size, 0xFFFFFFFF));
    std::memcpy(data.name, name.data(), name.size());
    return true;
  }
  return false;
}

}  // namespace

bool DosNameMatches(std::string_view pattern, std::string_view name) {
  const std::string p = Upper(pattern);
  const std::string n = Upper(name);
  if (p == "*.*" || p == "*") return true;
  std::string_view pb, pe, nb, ne;
  SplitExt(p, pb, pe);
  SplitExt(n, nb, ne);
  // Without a dot the pattern is held against the whole name, so "A*" finds "A.TXT". With one, an
  // empty extension matches only an empty one: "*." finds "README" but not "A.TXT".
  if (p.find('.') == std::string::npos) return PartMatches(p, n);
  return PartMatches(pb, nb) && PartMatches(pe, ne);
}

// Opens an existing file, or creates one with O_CREAT. What stands there
// must be a regular file: a FIFO or a device could block the open or the
// reads for good, so the open does not wait and what it finds is checked
// on the descriptor itself (the name may have changed since the caller
// looked).
int OpenRegular(const std::string& host, int flags) {
  const int fd = TakeHandle(open(host.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
  if (fd < 0) return fd;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(DOSERR_ACCESS_DENIED);
  }
  const int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    const int code = FailErrno();
    close(fd);
    return code;
  }
  return fd;
}

int DosOpen(std::string_view path, WORD mode) {
  const auto host = ResolvePath(path);
  if (!host) return Fail(DOSERR_PATH_NOT_FOUND);
  int flags = O_RDONLY;
  switch (mode & 0x07) {
    case DOS_READ: flags = O_RDONLY; break;
    case DOS_WRITE: flags = O_WRONLY; break;
    case DOS_READWRITE: flags = O_RDWR; break;
    default: return Fail(DOSERR_INVALID_ACCESS);
  }
  struct stat st {};
  if (stat(host->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Fail(DOSERR_ACCESS_DENIED);
  // A missing file skips these checks, so that it fails in the open as not found and not as
  // write-protected.
  if (flags != O_RDONLY && Exists(*host)) {
    if (const WORD code = MayChange(*host, true, false)) return Fail(code);
  }
  const int fd = OpenRegular(*host, flags);
  if (fd < 0) return fd;
  // Sharing is tied to the open descriptor, so it comes after the open but before Handed: a
  // refused descriptor is closed without ever having been a handle.
  if (const WORD code = TakeSharing(fd, *host, SharingOfMode(mode))) {
    close(fd);
    return Fail(code);
  }
  return Handed(fd);
}

int DosCreateNew(std::string_view path) {
  const auto host = ResolvePath(path);
  if (!host) return Fail(DOSERR_PATH_NOT_FOUND);
  if (OnProtectedDrive(*host)) return Fail(DOSERR_WRITE_PROTECT);
  return Handed(TakeHandle(open(host->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644)));
}

int DosCreate(std::string_view path) {
  const auto host = ResolvePath(path);
  if (!host) return Fail(DOSERR_PATH_NOT_FOUND);
  struct stat st {};
  if (stat(host->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Fail(DOSERR_ACCESS_DENIED);
  // These refusals must come before OpenRegular, because O_TRUNC empties the file as it opens.
  if (const WORD code = MayChange(*host, true, false)) return Fail(code);
  if (IsWriteDenied(*host)) return Fail(DOSERR_SHARING_VIOLATION);
  return Handed(OpenRegular(*host, O_RDWR | O_CREAT | O_TRUNC));
}

int DosDelete(std::string_view path) {
  const auto host = ResolvePath(path);
  if (!host) return Fail(DOSERR_PATH_NOT_FOUND);
  struct stat st {};
  if (lstat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(DOSERR_ACCESS_DENIED);
  if (!Exists(*host)) return Fail(DOSERR_FILE_NOT_FOUND);
  if (const WORD code = MayChange(*host, true, true)) return Fail(code);
  if (unlink(host->c_str()) != 0) return FailErrno();
  State().lastError = 0;
  return 0;
}

int DosRename(std::string_view from, std::string_view to) {
  const auto src = ResolvePath(from);
  const auto dst = ResolvePath(to);
  if (!src || !dst) return Fail(DOSERR_PATH_NOT_FOUND);
  if (!Exists(*src)) return Fail(DOSERR_FILE_NOT_FOUND);
  if (const WORD code = MayChange(*src, false, true)) return Fail(code);
  // rename would silently replace an existing target, so one is refused here in any case;
  // MayChange only picks a more exact code.
  if (Exists(*dst)) {
    if (const WORD code = MayChange(*dst, true, true)) return Fail(code);
    return Fail(DOSERR_ACCESS_DENIED);  // DOS renames onto no file
  }
  if (OnProtectedDrive(*dst)) return Fail(DOSERR_WRITE_PROTECT);
  if (rename(src->c_str(), dst->c_str()) != 0) return FailErrno();
  State().lastError = 0;
  return 0;
}

int DosMkdir(std::string_view path) {
  const auto host = ResolvePath(path);
  if (!host) return Fail(DOSERR_PATH_NOT_FOUND);
  if (OnProtectedDrive(*host)) return Fail(DOSERR_WRITE_PROTECT);
  if (mkdir(host->c_str(), 0755) != 0) {
    // ENOENT means here that a parent folder is missing. An existing folder gives access denied,
    // not the file-exists code that FromErrno would choose.
    return Fail(errno == ENOENT ? DOSERR_PATH_NOT_FOUND : DOSERR_ACCESS_DENIED);
  }
  State().lastError = 0;
  return 0;
}

int DosRmdir(std::string_view path) {
  const auto host = ResolvePath(path);
  if (!host) return Fail(DOSERR_PATH_NOT_FOUND);
  if (OnProtectedDrive(*host)) return Fail(DOSERR_WRITE_PROTECT);
  if (rmdir(host->c_str()) != 0) {
    return Fail(errno == ENOENT || errno == ENOTDIR ? DOSERR_PATH_NOT_FOUND : DOSERR_ACCESS_DENIED);
  }
  State().lastError = 0;
  return 0;
}

int DosGetAttributes(std::string_view path) {
  const auto host = ResolvePath(path);
  if (!host) return Fail(DOSERR_PATH_NOT_FOUND);
  if (!Exists(*host)) return Fail(DOSERR_FILE_NOT_FOUND);
  State().lastError = 0;
  return Attributes(*host);
}

int DosSetAttributes(std::string_view path, BYTE attributes) {
  const auto host = ResolvePath(path);
  if (!host) return Fail(DOSERR_PATH_NOT_FOUND);
  struct stat st {};
  if (stat(host->c_str(), &st) != 0) return FailErrno();
  if (OnProtectedDrive(*host)) return Fail(DOSERR_WRITE_PROTECT);
  // Read-only takes the write bit from owner, group and others; clearing it gives back only the
  // owner's, so a round trip can lose the other two.
  const mode_t mode = (attributes & DOS_ATTR_READONLY) ? (st.st_mode & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH}) : (st.st_mode | S_IWUSR);
  if (chmod(host->c_str(), mode & 07777) != 0) return FailErrno();
  const BYTE bits = attributes & kXattrBits;
  if (bits == 0) {
    if (removexattr(host->c_str(), kAttrName) != 0 && errno != ENODATA) return FailErrno();
  } else if (setxattr(host->c_str(), kAttrName, &bits, 1, 0) != 0) {
    return FailErrno();
  }
  State().lastError = 0;
  return 0;
}

int DosGetFileTime(int handle, WORD& date, WORD& time) {
  if (Unknown(handle)) return -1;
  struct stat st {};
  if (fstat(handle, &st) != 0) return FailErrno();
  std::tm tm{};
  const std::time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  time = static_cast<WORD>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  date = static_cast<WORD>((std::max(tm.tm_year - 80, 0) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  State().lastError = 0;
  return 0;
}

int DosSetFileTime(int handle, WORD date, WORD time) {
  if (Unknown(handle)) return -1;
  std::tm tm{};
  tm.tm_year = (date >> 9) + 80;
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = (time & 0x1F) * 2;
  tm.tm_isdst = -1;
  // The packed fields can hold more than a clock or calendar does: seconds reach 62, and month 0
  // gives tm_mon -1. mktime would carry such values over into another date instead of failing.
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday == 0 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59) {
    return Fail(DOSERR_INVALID_ACCESS);
  }
  const std::time_t t = std::mktime(&tm);
  // Packed years start at 1980, so -1, the second before 1970 began, can only mean failure.
  if (t == static_cast<std::time_t>(-1)) return Fail(DOSERR_INVALID_ACCESS);
  const timespec times[2] = {{t, 0}, {t, 0}};
  if (futimens(handle, times) != 0) return FailErrno();
  State().lastError = 0;
  return 0;
}

int DosRead(int handle, std::span<BYTE> bytes) {
  if (Unknown(handle)) return -1;
  // At most 65535 bytes move in one call, whatever the span's size, so a larger transfer needs a
  // loop. For a span that is not empty, 0 means the end of the file.
  const ssize_t n = read(handle, bytes.data(), std::min<std::size_t>(bytes.size(), 0xFFFF));
  if (n < 0) return FailErrno();
  State().lastError = 0;
  return static_cast<int>(n);
}

int DosWrite(int handle, std::span<const BYTE> bytes) {
  if (Unknown(handle)) return -1;
  const ssize_t n = write(handle, bytes.data(), std::min<std::size_t>(bytes.size(), 0xFFFF));
  if (n < 0) return FailErrno();
  State().lastError = 0;
  return static_cast<int>(n);
}

std::int64_t DosSeek(int handle, std::int64_t offset, WORD origin) {
  if (Unknown(handle)) return -1;
  const int whence = origin == DOS_SEEK_SET ? SEEK_SET : origin == DOS_SEEK_CUR ? SEEK_CUR : SEEK_END;
  if (origin > DOS_SEEK_END) return Fail(DOSERR_INVALID_ACCESS);
  const off_t at = lseek(handle, static_cast<off_t>(offset), whence);
  if (at < 0) return FailErrno();
  State().lastError = 0;
  return at;
}

int DosClose(int handle) {
  // Removed from the table first: once closed, the number can go to a new file at once, and a
  // later removal would drop that file's entry.
  if (!Forget(handle)) return Fail(DOSERR_INVALID_HANDLE);
  ReleaseSharing(handle);
  if (close(handle) != 0) return FailErrno();
  State().lastError = 0;
  return 0;
}

// Takes the folder's matching names as a sorted snapshot and looks at each file only when its turn
// comes, so files made later are not found and ones deleted meanwhile are skipped.
int DosFindFirst(std::string_view pattern, BYTE attributes, DosFindData& data) {
  // The separator stays with the folder part: "C:*.TXT" splits into "C:" and "*.TXT", so the
  // drive's current folder is searched.
  const std::size_t cut = pattern.find_last_of("\\/:");
  const std::string_view dir = cut == std::string_view::npos ? std::string_view{} : pattern.substr(0, cut + 1);
  const std::string_view name = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  if (name.empty()) return Fail(DOSERR_NO_MORE_FILES);
  const auto folder = ResolvePath(dir.empty() ? std::string_view(".") : dir);
  if (!folder) return Fail(DOSERR_PATH_NOT_FOUND);
  DIR* d = opendir(folder->c_str());
  if (!d) return Fail(DOSERR_PATH_NOT_FOUND);
  Search s;
  s.attributes = attributes;
  s.folder = *folder;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    // Twelve characters and the ending zero fill data.name; Fill copies the name without checking
    // its length again.
    if (n == "." || n == ".." || n.size() > 12) continue;
    if (DosNameMatches(name, n)) s.names.push_back(n);
  }
  closedir(d);
  std::sort(s.names.begin(), s.names.end());
  DosState& st = State();
  const DWORD id = st.nextSearch++;
  // The search is stored only after a first match, so one that finds nothing leaves nothing to
  // close.
  if (!Fill(s, data, id)) return Fail(DOSERR_NO_MORE_FILES);
  st.searches.emplace(id, std::move(s));
  st.lastError = 0;
  return 0;
}

int DosFindNext(DosFindData& data) {
  DWORD id = 0;
  std::memcpy(&id, data.reserved, sizeof id);
  DosState& st = State();
  const auto it = st.searches.find(id);
  if (it == st.searches.end()) return Fail(DOSERR_NO_MORE_FILES);
  if (!Fill(it->second, data, id)) {
    // Later calls with the same data find no search and report the end again.
    st.searches.erase(it);
    return Fail(DOSERR_NO_MORE_FILES);
  }
  st.lastError = 0;
  return 0;
}

void DosFindClose(DosFindData& data) {
  DWORD id = 0;
  std::memcpy(&id, data.reserved, sizeof id);
  State().searches.erase(id);
}

// Leaves the descriptor open; from now on DosClose and the other handle calls refuse its number.
bool DosDetachHandle(int handle) { return Forget(handle); }

WORD DosLastError() { return State().lastError; }

int DosFail(WORD code) { return Fail(code); }

void DosSucceed() { State().lastError = 0; }

}  // namespace kernel

UINT SetErrorMode(UINT uMode) {
  UINT& mode = kernel::State().errorMode;
  const UINT before = mode;
  mode = uMode;
  return before;
}
