#include "platform/kernel/dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"

namespace kernel {
namespace {

struct Search {
  std::string folder;  // on this machine
  std::vector<std::string> names;
  std::size_t next = 0;
};

struct DosState {
  WORD lastError = 0;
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

int FailErrno() { return Fail(FromErrno(errno)); }

int TakeHandle(int fd) {
  if (fd < 0) return FailErrno();
  if (fd >= 0x8000) {
    close(fd);
    return Fail(DOSERR_TOO_MANY_FILES);
  }
  State().lastError = 0;
  return fd;
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return u;
}

// DOS matching: '?' one character (or none at the end of a part), '*' the
// rest of the part; name and extension are matched separately.
bool PartMatches(std::string_view pat, std::string_view part) {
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

bool Fill(Search& s, DosFindData& data, DWORD id) {
  while (s.next < s.names.size()) {
    const std::string& name = s.names[s.next++];
    struct stat st {};
    if (stat((s.folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::memset(&data, 0, sizeof data);
    std::memcpy(data.reserved, &id, sizeof id);
    data.attribute = DOS_ATTR_NORMAL;
    std::tm tm{};
    const std::time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    data.time = static_cast<WORD>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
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
  if (p.find('.') == std::string::npos) return PartMatches(p, n);
  return PartMatches(pb, nb) && PartMatches(pe, ne);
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
  return TakeHandle(open(host->c_str(), flags | O_CLOEXEC));
}

int DosCreateNew(std::string_view path) {
  const auto host = ResolvePath(path);
  if (!host) return Fail(DOSERR_PATH_NOT_FOUND);
  return TakeHandle(open(host->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
}

int DosCreate(std::string_view path) {
  const auto host = ResolvePath(path);
  if (!host) return Fail(DOSERR_PATH_NOT_FOUND);
  struct stat st {};
  if (stat(host->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Fail(DOSERR_ACCESS_DENIED);
  return TakeHandle(open(host->c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

int DosDelete(std::string_view path) {
  const auto host = ResolvePath(path);
  if (!host) return Fail(DOSERR_PATH_NOT_FOUND);
  struct stat st {};
  if (lstat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(DOSERR_ACCESS_DENIED);
  if (unlink(host->c_str()) != 0) return FailErrno();
  State().lastError = 0;
  return 0;
}

int DosRead(int handle, std::span<BYTE> bytes) {
  const ssize_t n = read(handle, bytes.data(), std::min<std::size_t>(bytes.size(), 0xFFFF));
  if (n < 0) return FailErrno();
  State().lastError = 0;
  return static_cast<int>(n);
}

int DosWrite(int handle, std::span<const BYTE> bytes) {
  const ssize_t n = write(handle, bytes.data(), std::min<std::size_t>(bytes.size(), 0xFFFF));
  if (n < 0) return FailErrno();
  State().lastError = 0;
  return static_cast<int>(n);
}

std::int64_t DosSeek(int handle, std::int64_t offset, WORD origin) {
  const int whence = origin == DOS_SEEK_SET ? SEEK_SET : origin == DOS_SEEK_CUR ? SEEK_CUR : SEEK_END;
  if (origin > DOS_SEEK_END) return Fail(DOSERR_INVALID_ACCESS);
  const off_t at = lseek(handle, static_cast<off_t>(offset), whence);
  if (at < 0) return FailErrno();
  State().lastError = 0;
  return at;
}

int DosClose(int handle) {
  if (close(handle) != 0) return FailErrno();
  State().lastError = 0;
  return 0;
}

int DosFindFirst(std::string_view pattern, BYTE attributes, DosFindData& data) {
  (void)attributes;  // only normal files are ever reported
  const std::size_t cut = pattern.find_last_of("\\/:");
  const std::string_view dir = cut == std::string_view::npos ? std::string_view{} : pattern.substr(0, cut + 1);
  const std::string_view name = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  if (name.empty()) return Fail(DOSERR_NO_MORE_FILES);
  const auto folder = dir.empty() ? std::optional<std::string>(".") : ResolvePath(dir);
  if (!folder) return Fail(DOSERR_PATH_NOT_FOUND);
  DIR* d = opendir(folder->c_str());
  if (!d) return Fail(DOSERR_PATH_NOT_FOUND);
  Search s;
  s.folder = *folder;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == ".." || n.size() > 12) continue;
    if (DosNameMatches(name, n)) s.names.push_back(n);
  }
  closedir(d);
  std::sort(s.names.begin(), s.names.end());
  DosState& st = State();
  const DWORD id = st.nextSearch++;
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

WORD DosLastError() { return State().lastError; }

}  // namespace kernel
