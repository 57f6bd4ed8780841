#include "platform/kernel/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/savefile.h"
#include "platform/kernel/winpath.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxFileBytes = 4u << 20;

using Lines = std::vector<std::string>;

// ---- names and lines ----

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}


enum class Kind { Other, Section, Key };

struct Parsed {
  Kind kind = Kind::Other;
  std::string_view name;   // section or key, trimmed
  std::string_view value;  // trimmed
};

// A header is '[' name ']' (anything after the ']' is ignored); a key line
// is key '=' value. Whether a key line belongs to a section is the
// caller's business.
Parsed Classify(std::string_view line) {
  std::string_view t = Trim(line);
  Parsed p;
  if (t.empty() || t.front() == ';') return p;
  if (t.front() == '[') {
    std::size_t close = t.find(']');
    if (close != std::string_view::npos) {
      p.kind = Kind::Section;
      p.name = Trim(t.substr(1, close - 1));
    }
    return p;
  }
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return p;
  p.name = Trim(t.substr(0, eq));
  if (p.name.empty()) return p;
  p.kind = Kind::Key;
  p.value = Trim(t.substr(eq + 1));
  return p;
}

// The header line of the first section called name, or npos.
std::size_t FindSection(const Lines& lines, std::string_view name, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    Parsed p = Classify(lines[i]);
    if (p.kind == Kind::Section && kernel::SameNameNoCase(p.name, name)) return i;
  }
  return std::string::npos;
}

// One past the last line of the section whose header is at h.
std::size_t SectionEnd(const Lines& lines, std::size_t h) {
  std::size_t i = h + 1;
  while (i < lines.size() && Classify(lines[i]).kind != Kind::Section) ++i;
  return i;
}

// The line of the first key called key in the section at h, or npos.
std::size_t FindKey(const Lines& lines, std::size_t h, std::string_view key) {
  for (std::size_t i = h + 1, end = SectionEnd(lines, h); i < end; ++i) {
    Parsed p = Classify(lines[i]);
    if (p.kind == Kind::Key && kernel::SameNameNoCase(p.name, key)) return i;
  }
  return std::string::npos;
}

// An empty name would read as the end of the list, so it is left out.
void AddDistinct(std::vector<std::string_view>& names, std::string_view name) {
  if (name.empty()) return;
  for (std::string_view n : names) {
    if (kernel::SameNameNoCase(n, name)) return;
  }
  names.push_back(name);
}

std::vector<std::string_view> SectionNames(const Lines& lines) {
  std::vector<std::string_view> names;
  for (const std::string& line : lines) {
    Parsed p = Classify(line);
    if (p.kind == Kind::Section) AddDistinct(names, p.name);
  }
  return names;
}

std::vector<std::string_view> KeyNames(const Lines& lines, std::string_view section) {
  std::vector<std::string_view> names;
  std::size_t h = FindSection(lines, section);
  if (h == std::string::npos) return names;
  for (std::size_t i = h + 1, end = SectionEnd(lines, h); i < end; ++i) {
    Parsed p = Classify(lines[i]);
    if (p.kind == Kind::Key) AddDistinct(names, p.name);
  }
  return names;
}

// ---- buffers ----

int CopyList(const std::vector<std::string_view>& names, LPSTR buf, int cb) {
  const auto size = static_cast<std::size_t>(cb);
  if (size < 2) {
    buf[0] = '\0';
    return 0;
  }
  std::size_t pos = 0;
  for (std::string_view n : names) {
    if (pos + n.size() + 2 > size) {
      std::size_t room = size - 2 > pos ? size - 2 - pos : 0;
      std::memcpy(buf + pos, n.data(), room);
      buf[size - 2] = '\0';
      buf[size - 1] = '\0';
      return cb - 2;
    }
    std::memcpy(buf + pos, n.data(), n.size());
    pos += n.size();
    buf[pos++] = '\0';
  }
  buf[pos] = '\0';
  if (pos == 0) buf[1] = '\0';
  return static_cast<int>(pos);
}

// ---- files ----

// The file on this machine that a profile name stands for.
std::optional<std::string> ProfilePath(LPCSTR file) {
  if (!file || !*file) return std::nullopt;
  std::string_view name(file);
  if (name.find_first_of("\\/:") == std::string_view::npos) {
    return kernel::ResolvePathIn(kernel::WindowsFolder(), name);
  }
  return kernel::ResolvePath(name);
}

enum class Load { Ok, Missing, Failed };

// Only a regular file is read: a FIFO or a device at the name would block
// the open or the reads for good, so the open does not wait, and anything
// else fails (a write then leaves it alone).
Load ReadFileBytes(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Load::Missing : Load::Failed;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_size) <= kMaxFileBytes;
  bytes.clear();
  char chunk[8192];
  while (ok) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
      ok = false;
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  static_cast<void>(::close(fd));  // read-only: closing cannot lose what was read
  return ok ? Load::Ok : Load::Failed;
}

Lines SplitLines(std::string_view bytes) {
  Lines lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t j = bytes.find('\n', i);
    if (j == std::string_view::npos) j = bytes.size();
    std::string_view line = bytes.substr(i, j - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    i = j + 1;
  }
  return lines;
}

// The lines of the file, without the byte-order mark some editors put in
// front of it; marked tells whether it was there.
Load LoadLines(const std::string& path, Lines& lines, bool* marked = nullptr) {
  std::string bytes;
  Load r = ReadFileBytes(path, bytes);
  std::string_view text = bytes;
  const bool mark = r == Load::Ok && kernel::DropByteOrderMark(text);
  if (marked) *marked = mark;
  lines = r == Load::Ok ? SplitLines(text) : Lines();
  return r;
}

std::string JoinLines(const Lines& lines, bool marked) {
  std::string out(marked ? kernel::kUtf8ByteOrderMark : std::string_view());
  for (const std::string& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

// The file a save of path writes: a link to an INI file stands for it.
std::string SaveTarget(const std::string& path) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    fs::path real = fs::canonical(path, ec);
    if (!ec) return real.string();
  }
  return path;
}

// Serialises the read-modify-write of the tasks of this process.
std::mutex& WriteLock() {
  static std::mutex lock;
  return lock;
}

// An advisory lock on "." name ".lock" beside an INI file, held from the
// read to the rename, so the programs of the suite (separate processes)
// do not lose each other's keys. The lock file stays: removing it would
// let two writers lock two different files.
// The lock file's descriptor, locked; -1 when it cannot be had.
int LockBeside(const fs::path& target) {
  const fs::path name = target.parent_path() / ("." + target.filename().string() + ".lock");
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  int r = 0;
  while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (r == 0) return fd;
  ::close(fd);
  return -1;
}

// ---- edits ----

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool ValidSection(std::string_view s) {
  return !HasLineBreak(s) && s.find(']') == std::string_view::npos;
}

bool ValidKey(std::string_view k) {
  std::string_view t = Trim(k);
  return !t.empty() && !HasLineBreak(t) && t.find('=') == std::string_view::npos &&
         t.front() != '[' && t.front() != ';';
}

// Section and key come trimmed.
void SetKey(Lines& lines, std::string_view section, std::string_view key, std::string_view value) {
  std::string line = std::string(key) + "=" + std::string(value);
  std::size_t h = FindSection(lines, section);
  if (h == std::string::npos) {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(line);
    return;
  }
  std::size_t k = FindKey(lines, h, key);
  if (k != std::string::npos) {
    lines[k] = line;
    return;
  }
  std::size_t after = h;
  for (std::size_t i = h + 1, end = SectionEnd(lines, h); i < end; ++i) {
    if (Classify(lines[i]).kind == Kind::Key) after = i;
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), line);
}

void DeleteKey(Lines& lines, std::string_view section, std::string_view key) {
  std::size_t h = FindSection(lines, section);
  if (h == std::string::npos) return;
  for (std::size_t k; (k = FindKey(lines, h, key)) != std::string::npos;) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
  }
}

void DeleteSection(Lines& lines, std::string_view section) {
  for (std::size_t h; (h = FindSection(lines, section)) != std::string::npos;) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(h),
                lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(lines, h)));
  }
}

bool ValidWrite(LPCSTR section, LPCSTR key, LPCSTR value) {
  if (!ValidSection(section)) return false;
  if (key && !ValidKey(key)) return false;
  return !(key && value && HasLineBreak(value));
}

// The value of section/key, nullopt when the file, section or key is
// missing.
std::optional<std::string> ReadValue(LPCSTR section, LPCSTR key, LPCSTR file) {
  std::optional<std::string> stored = kernel::StoredProfileValue(section, key, file);
  if (!stored) return std::nullopt;
  return std::string(kernel::ProfileUnquoted(*stored));
}

int ReadList(LPCSTR section, LPSTR buf, int cb, LPCSTR file) {
  std::optional<std::string> path = ProfilePath(file);
  Lines lines;
  if (path) LoadLines(*path, lines);  // a missing or unreadable file lists nothing
  return CopyList(section ? KeyNames(lines, Trim(section)) : SectionNames(lines), buf, cb);
}

// Leading decimal number of an INI value, saturated to 32 bits; nullopt
// when the value does not start with one.
std::optional<std::int32_t> LeadingNumber(std::string_view v) {
  bool negative = false;
  std::size_t i = 0;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  if (i >= v.size() || v[i] < '0' || v[i] > '9') return std::nullopt;
  std::int64_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = std::min<std::int64_t>(n * 10 + (v[i] - '0'), std::int64_t{INT32_MAX} + 1);
  }
  if (negative) n = -n;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, INT32_MIN, INT32_MAX));
}

constexpr char kWinIni[] = "WIN.INI";

}  // namespace

int GetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                            LPSTR lpszReturnBuffer, int cbReturnBuffer, LPCSTR lpszFilename) {
  if (!lpszReturnBuffer || cbReturnBuffer <= 0) return 0;
  if (!lpszSection || !lpszEntry) {
    return ReadList(lpszSection, lpszReturnBuffer, cbReturnBuffer, lpszFilename);
  }
  std::optional<std::string> v = ReadValue(lpszSection, lpszEntry, lpszFilename);
  std::string_view text = v ? std::string_view(*v) : std::string_view(lpszDefault ? lpszDefault : "");
  return static_cast<int>(
      kernel::CopyCut(lpszReturnBuffer, static_cast<std::size_t>(cbReturnBuffer), text));
}

UINT GetPrivateProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault,
                          LPCSTR lpszFilename) {
  if (!lpszSection || !lpszEntry) return static_cast<UINT>(nDefault);
  std::optional<std::string> v = ReadValue(lpszSection, lpszEntry, lpszFilename);
  if (!v || v->empty()) return static_cast<UINT>(nDefault);
  return static_cast<UINT>(LeadingNumber(*v).value_or(0));
}

BOOL WritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString,
                               LPCSTR lpszFilename) {
  if (!lpszSection) return !lpszEntry && !lpszString ? TRUE : FALSE;
  if (!ValidWrite(lpszSection, lpszEntry, lpszString)) return FALSE;
  std::optional<std::string> path = ProfilePath(lpszFilename);
  if (!path) return FALSE;
  kernel::ProfileEdit edit(*path);
  if (!edit.held()) return FALSE;
  Lines lines;
  bool marked = false;
  if (LoadLines(edit.target(), lines, &marked) == Load::Failed) return FALSE;
  const Lines before = lines;
  std::string_view section = Trim(lpszSection);
  if (!lpszEntry) {
    DeleteSection(lines, section);
  } else if (!lpszString) {
    DeleteKey(lines, section, Trim(lpszEntry));
  } else {
    SetKey(lines, section, Trim(lpszEntry), lpszString);
  }
  if (lines == before) return TRUE;
  const std::string bytes = JoinLines(lines, marked);
  return edit.Save({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}) ? TRUE : FALSE;
}

int GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                     LPSTR lpszReturnBuffer, int cbReturnBuffer) {
  return GetPrivateProfileString(lpszSection, lpszEntry, lpszDefault, lpszReturnBuffer,
                                 cbReturnBuffer, kWinIni);
}

UINT GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault) {
  return GetPrivateProfileInt(lpszSection, lpszEntry, nDefault, kWinIni);
}

BOOL WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString) {
  return WritePrivateProfileString(lpszSection, lpszEntry, lpszString, kWinIni);
}

namespace kernel {

std::optional<std::string> StoredProfileValue(LPCSTR section, LPCSTR key, LPCSTR file) {
  if (!section || !key) return std::nullopt;
  std::optional<std::string> path = ProfilePath(file);
  Lines lines;
  if (!path || LoadLines(*path, lines) != Load::Ok) return std::nullopt;
  std::size_t h = FindSection(lines, Trim(section));
  if (h == std::string::npos) return std::nullopt;
  std::size_t k = FindKey(lines, h, Trim(key));
  if (k == std::string::npos) return std::nullopt;
  return std::string(Classify(lines[k]).value);
}

char ProfileQuoteOf(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.front();
  return 0;
}

std::string_view ProfileUnquoted(std::string_view stored) {
  return ProfileQuoteOf(stored) != 0 ? stored.substr(1, stored.size() - 2) : stored;
}

ProfileEdit::ProfileEdit(const std::string& path)
    : process_(WriteLock()), target_(SaveTarget(path)), fd_(LockBeside(fs::path(target_))) {
  if (fd_ >= 0) RemoveLeftoverTemporaries(target_);
}

ProfileEdit::~ProfileEdit() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

bool ProfileEdit::Save(std::span<const std::uint8_t> bytes) { return held() && SaveFileReplacing(target_, bytes); }

}  // namespace kernel
