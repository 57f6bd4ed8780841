/*
 * Translates DOS-style paths in Windows-1252 into host paths in UTF-8 and back, through a table
 * that maps drive letters to host folders. ResolvePath picks a root and starting components from
 * the form of the path, and Resolve then matches each component against the disk without regard to
 * case; DrivePathOf goes the other way, from a host path to a drive path. The drive table belongs
 * to the process and is read and changed under its lock. The current drive and folders belong to
 * each task, and follow the process's working folder until the task first changes them.
 */
#include "platform/kernel/winpath.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/task.h"

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// ASCII letters only, so that an upper-cased letter minus 'A' is always an index from 0 to 25 into
// the drive table.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string Environment(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// HOME wins, then the user's password entry, then the working folder. pw_dir points into buf, so
// it has to be copied into the returned string before buf goes.
std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (!home.empty()) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return ".";
}

std::string UserDataFolder() {
  std::string xdg = Environment("XDG_DATA_HOME");
  // A relative value is passed over, because its meaning would change with the working folder.
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  return HomeFolder() + "/.local/share";
}

// Works on the text alone and resolves no symbolic links: "/a/b/../c/" becomes "/a/c". Below and
// DriveOfHostPath compare prefixes and count on there being no trailing slash; only "/" itself
// keeps its one.
std::string Absolute(std::string_view folder) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(std::string(folder)), ec);
  std::string s = ec ? std::string(folder) : p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void MakeFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);  // a failure shows when a file is opened
}

// The drive table is platform configuration, shared by the tasks of the
// process.
struct DriveTable {
  std::mutex lock;
  std::array<kernel::DriveSettings, 26> drives;
  DriveTable();
};

std::optional<std::pair<char, kernel::DriveSettings>> ParseDrive(std::string_view entry);

DriveTable::DriveTable() {
  // Set before the table is read, so that an entry for C replaces this default as a whole.
  drives['C' - 'A'].folder = UserDataFolder() + "/mdsuite/drive_c";
  // The run's own table: entries that do not read are left out.
  const std::string table = Environment("MD_DRIVES");
  std::size_t at = 0;
  // An empty table gives one empty entry, which ParseDrive refuses. The last entry ends at
  // table.size(), which puts at one past it and ends the loop.
  while (at <= table.size()) {
    const std::size_t end = std::min(table.find(';', at), table.size());
    if (auto d = ParseDrive(std::string_view(table).substr(at, end - at))) drives[d->first - 'A'] = std::move(d->second);
    at = end + 1;
  }
}

// Built on first use, once even when several threads arrive together. The constructor must not
// call anything that comes back here, since the table is not finished yet.
DriveTable& Drives() {
  static DriveTable table;
  return table;
}

std::optional<std::uint64_t> Number(std::string_view s) {
  // Nineteen digits at most: the largest such number is below 2^64, so the sum cannot overflow.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// One entry "C=DIR,word,...".
std::optional<std::pair<char, kernel::DriveSettings>> ParseDrive(std::string_view entry) {
  // The shortest entry is a letter, '=' and one character of folder.
  if (entry.size() < 3 || !IsLetter(entry[0]) || entry[1] != '=') return std::nullopt;
  const char letter = static_cast<char>(kernel::AnsiUpperChar(static_cast<BYTE>(entry[0])));
  entry.remove_prefix(2);
  kernel::DriveSettings d;
  std::size_t comma = entry.find(',');
  if (comma == 0) return std::nullopt;
  d.folder = std::string(entry.substr(0, comma));
  // Each round drops everything up to the last comma found and takes the word up to the next.
  // "C=/d,remote,free=0" gives the folder "/d", then "remote", then "free=0". One unknown or empty
  // word, as after a trailing comma, refuses the whole entry.
  while (comma != std::string_view::npos) {
    entry.remove_prefix(comma + 1);
    comma = entry.find(',');
    const std::string_view word = entry.substr(0, comma);
    if (word == "removable") {
      d.type = DRIVE_REMOVABLE;
    } else if (word == "fixed") {
      d.type = DRIVE_FIXED;
    } else if (word == "remote") {
      d.type = DRIVE_REMOTE;
    } else if (word == "protected") {
      d.writeProtected = true;
    } else if (word.starts_with("cluster=")) {
      const auto v = Number(word.substr(8));
      if (!v || *v == 0 || *v > 0x10000) return std::nullopt;
      d.clusterBytes = static_cast<DWORD>(*v);
    } else if (word.starts_with("free=")) {
      // Zero is a valid value and stands for a full drive; an absent value makes DriveFreeBytes
      // ask the file system.
      d.freeBytes = Number(word.substr(5));
      if (!d.freeBytes) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return std::pair{letter, std::move(d)};
}


bool Exists(const std::string& path) {
  std::error_code ec;
  // The link itself is looked at, not its target, so a dangling symbolic link still counts as an
  // entry.
  return fs::exists(fs::symlink_status(path, ec));
}

// The entry of folder whose name matches the component (Windows-1252)
// without regard to case: the exact spelling first, else the first match
// in byte order; "" when none does.
std::string MatchEntry(const std::string& folder, std::string_view component) {
  std::string exact = kernel::AnsiToUtf8(component);
  if (Exists(folder + "/" + exact)) return exact;
  std::string best;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // A folder is listed in no fixed order, so the smallest name is kept to make the choice
    // repeatable. With "README" and "Readme" on disk, "readme" finds "README", as 'E' sorts before
    // 'e'.
    if (kernel::SameNameNoCase(kernel::Utf8ToAnsi(name), component) &&
        (best.empty() || name < best)) {
      best = name;
    }
  }
  return best;
}

std::string Join(const std::string& root, const std::vector<std::string>& parts) {
  std::string out = root;
  for (const std::string& p : parts) {
    // No second slash after a root of "/", so "/" and "usr" give "/usr".
    if (out.empty() || out.back() != '/') out += '/';
    out += p;
  }
  return out;
}

std::vector<std::string> SplitLinuxPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::string ProcessFolder() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? std::string("/") : p.string();
}

// The task's current drive and folders once it has changed either; until
// then the process's working folder stands for them.
struct CurrentFolders {
  bool own = false;
  int drive = -1;  // 0 = A; -1: on no mapped drive, hostFolder is current
  std::array<std::vector<std::string>, 26> parts;  // below each drive's root, as spelt on disk
  std::string hostFolder;
};

CurrentFolders& Current() { return kernel::TaskState<CurrentFolders>(); }

// The components of host below folder, when host lies inside it.
std::optional<std::vector<std::string>> Below(const std::string& folder, const std::string& host) {
  if (folder.empty()) return std::nullopt;
  if (host == folder) return std::vector<std::string>{};
  // The slash keeps a sibling out: "/data/c2" does not lie below "/data/c". An empty list means
  // the folder itself, while nullopt means outside it.
  const std::string prefix = folder == "/" ? folder : folder + "/";
  if (host.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return SplitLinuxPath(host.substr(prefix.size()));
}

// What the working folder stands for: its drive and its place there.
CurrentFolders FromProcess() {
  // Only the drive that holds the working folder gets components; the other drives start at their
  // roots.
  CurrentFolders c;
  c.hostFolder = Absolute(ProcessFolder());
  if (const auto letter = kernel::DriveOfHostPath(c.hostFolder)) {
    if (auto below = Below(kernel::DriveFolder(*letter), c.hostFolder)) {
      c.drive = *letter - 'A';
      c.parts[static_cast<std::size_t>(c.drive)] = std::move(*below);
    }
  }
  return c;
}

// The task's current folders as they stand now.
CurrentFolders Folders() {
  const CurrentFolders& c = Current();
  // Worked out afresh on each call until the task owns its folders, so a change of the process's
  // working folder is still seen.
  return c.own ? c : FromProcess();
}

// The task takes the current folders over from the working folder.
CurrentFolders& OwnFolders() {
  CurrentFolders& c = Current();
  if (!c.own) {
    c = FromProcess();
    c.own = true;
  }
  return c;
}

std::string CurrentFolder() {
  const CurrentFolders c = Folders();
  if (c.drive < 0) return c.hostFolder;
  const std::string root = kernel::DriveFolder(static_cast<char>('A' + c.drive));
  // A drive unmapped since it became current has no root left, so the last host folder stands in.
  return root.empty() ? c.hostFolder : Join(root, c.parts[static_cast<std::size_t>(c.drive)]);
}

std::vector<std::string> DriveParts(int drive) { return Folders().parts[static_cast<std::size_t>(drive)]; }

// Matches the components of path (Windows-1252) below root and parts
// (UTF-8); ".." never climbs above root.
std::string Resolve(const std::string& root, std::vector<std::string> parts, std::string_view path) {
  bool found = true;  // every component so far exists
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && !IsSeparator(path[j])) ++j;
    std::string_view c = path.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
      // Stepping back may lead from a missing folder to one that exists, so matching against the
      // disk can start again: in "NONE\..\FILE" the last part is looked up once more.
      found = Exists(Join(root, parts));
      continue;
    }
    // Below a missing component nothing can be matched, so the rest is taken as written. This lets
    // a path name a file still to be made: "TEMP\New.txt" may become "temp/New.txt".
    std::string entry = found ? MatchEntry(Join(root, parts), c) : std::string();
    found = !entry.empty();
    parts.push_back(found ? entry : kernel::AnsiToUtf8(c));
  }
  return Join(root, parts);
}

UINT CopyOut(const std::string& utf8Path, LPSTR lpBuffer, UINT uSize) {
  std::string text = kernel::Utf8ToAnsi(utf8Path);
  auto len = static_cast<UINT>(text.size());
  // The terminator needs room too. For a text of 10 characters, a size of 10 copies nothing and
  // returns 11, the size needed; a size of 11 copies it and returns 10.
  if (!lpBuffer || uSize <= len) return len + 1;
  std::memcpy(lpBuffer, text.data(), text.size());
  lpBuffer[len] = '\0';
  return len;
}

}  // namespace

namespace kernel {

std::string WindowsFolder() {
  std::string dir = Environment("MDWINDIR");
  dir = dir.empty() ? UserDataFolder() + "/mdsuite/windows" : Absolute(dir);
  MakeFolder(dir);
  return dir;
}

std::string SystemFolder() {
  std::string windows = WindowsFolder();
  // A folder already there as "system" or "System" is used, rather than a second one made beside
  // it.
  std::string name = MatchEntry(windows, "SYSTEM");
  std::string dir = windows + "/" + (name.empty() ? "SYSTEM" : name);
  MakeFolder(dir);
  return dir;
}

bool SetDriveFolder(char drive, std::string_view folder) {
  if (!IsLetter(drive)) return false;
  DriveTable& t = Drives();
  std::lock_guard guard(t.lock);
  // Only the folder changes and the drive's other settings stay, whereas SetDrive replaces them
  // all. An empty folder unmaps the drive.
  t.drives[AnsiUpperChar(static_cast<BYTE>(drive)) - 'A'].folder = folder.empty() ? std::string() : Absolute(folder);
  return true;
}

std::string DriveFolder(char drive) { return Drive(drive).folder; }

bool SetDrive(char drive, const DriveSettings& settings) {
  if (!IsLetter(drive)) return false;
  DriveTable& t = Drives();
  std::lock_guard guard(t.lock);
  DriveSettings& d = t.drives[AnsiUpperChar(static_cast<BYTE>(drive)) - 'A'];
  d = settings;
  if (!d.folder.empty()) d.folder = Absolute(d.folder);
  return true;
}

DriveSettings Drive(char drive) {
  if (!IsLetter(drive)) return {};
  DriveTable& t = Drives();
  std::lock_guard guard(t.lock);
  DriveSettings d = t.drives[AnsiUpperChar(static_cast<BYTE>(drive)) - 'A'];
  // Folders from MD_DRIVES are stored as written, so they are made absolute on reading. The caller
  // gets a copy and needs no lock to use it.
  if (!d.folder.empty()) d.folder = Absolute(d.folder);
  return d;
}

bool SetDrives(std::string_view table) {
  // Entries are gathered first, so one that does not read leaves the table as it was. Empty
  // entries are skipped, drives not named keep their settings, and the later of two entries for a
  // letter wins.
  std::vector<std::pair<char, DriveSettings>> read;
  std::size_t at = 0;
  while (at <= table.size()) {
    const std::size_t end = std::min(table.find(';', at), table.size());
    const std::string_view entry = table.substr(at, end - at);
    if (!entry.empty()) {
      auto d = ParseDrive(entry);
      if (!d) return false;
      read.push_back(std::move(*d));
    }
    at = end + 1;
  }
  // SetDrive takes the table's lock itself, so it must not be held here.
  for (const auto& [letter, d] : read) SetDrive(letter, d);
  return true;
}

std::optional<std::uint64_t> DriveFreeBytes(char drive) {
  const DriveSettings d = Drive(drive);
  if (d.folder.empty()) return std::nullopt;
  if (d.freeBytes) return d.freeBytes;
  std::error_code ec;
  const fs::space_info space = fs::space(d.folder, ec);
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(space.available);
}

std::optional<char> DriveOfHostPath(const std::string& hostPath) {
  const std::string p = Absolute(hostPath);
  std::optional<char> best;
  std::size_t bestLen = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string f = DriveFolder(letter);
    // The deepest folder wins: with C on "/data" and D on "/data/d", "/data/d/x" is on D. If two
    // drives share a folder, the earlier letter is kept.
    if (f.empty() || f.size() < bestLen) continue;
    const bool inside = p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && (p[f.size()] == '/' || f == "/"));
    if (inside && (!best || f.size() > bestLen)) {
      best = letter;
      bestLen = f.size();
    }
  }
  return best;
}

std::optional<std::string> DrivePathOf(const std::string& hostPath) {
  const auto letter = DriveOfHostPath(hostPath);
  if (!letter) return std::nullopt;
  const std::string p = Absolute(hostPath);
  const std::string f = DriveFolder(*letter);
  // For a drive on "/data/c", "/data/c/a/b" leaves "/a/b" and becomes "C:\a\b". A drive on "/"
  // leaves no leading slash, and the drive's own folder leaves nothing; both get their backslash
  // below.
  std::string rest = Utf8ToAnsi(p.substr(f == "/" ? 1 : f.size()));
  std::replace(rest.begin(), rest.end(), '/', '\\');
  if (rest.empty() || rest.front() != '\\') rest.insert(rest.begin(), '\\');
  return std::string(1, *letter) + ":" + rest;
}

bool OnProtectedDrive(const std::string& hostPath) {
  const auto letter = DriveOfHostPath(hostPath);
  return letter && Drive(*letter).writeProtected;
}

std::optional<std::string> ResolvePath(std::string_view path) {
  // A path with a zero byte inside would be cut short when passed on as a C string, and so name
  // another file.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
    std::string root = DriveFolder(path[0]);
    if (root.empty()) return std::nullopt;
    const std::string_view rest = path.substr(2);
    // "C:\X" starts at the drive's root, "C:X" in that drive's own current folder.
    if (!rest.empty() && IsSeparator(rest[0])) return Resolve(root, {}, rest);
    return Resolve(root, DriveParts(AnsiUpperChar(static_cast<BYTE>(path[0])) - 'A'), rest);
  }
  if (path[0] == '\\') {
    const CurrentFolders& c = Current();
    // A leading backslash means the current drive only once the task has set its own drive or
    // folder; until then, like a leading '/', it starts at the host's root.
    if (c.own && c.drive >= 0) {
      const std::string root = DriveFolder(static_cast<char>('A' + c.drive));
      if (root.empty()) return std::nullopt;
      return Resolve(root, {}, path);
    }
  }
  if (IsSeparator(path[0])) return Resolve("/", {}, path);
  // From the current folder; on a mapped drive ".." stops at its root.
  const CurrentFolders c = Folders();
  if (c.drive >= 0) {
    const std::string root = DriveFolder(static_cast<char>('A' + c.drive));
    if (!root.empty()) return Resolve(root, c.parts[static_cast<std::size_t>(c.drive)], path);
  }
  return Resolve("/", SplitLinuxPath(c.hostFolder), path);
}

int DosGetDrive() { return Folders().drive; }

int DosSetDrive(int drive) {
  if (drive < 0 || drive >= 26 || DriveFolder(static_cast<char>('A' + drive)).empty()) {
    return DosFail(DOSERR_INVALID_DRIVE);
  }
  // The components kept for each drive stay, so coming back to a drive returns to the folder last
  // current there.
  OwnFolders().drive = drive;
  DosSucceed();
  return 0;
}

int DosChdir(std::string_view path) {
  if (path.empty()) return DosFail(DOSERR_PATH_NOT_FOUND);
  int drive = Folders().drive;
  // A letter in the path chooses whose folder changes, not the current drive: "D:\X" while on C
  // only moves D's folder.
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') drive = AnsiUpperChar(static_cast<BYTE>(path[0])) - 'A';
  const std::string root = drive >= 0 ? DriveFolder(static_cast<char>('A' + drive)) : std::string();
  if (drive >= 0 && root.empty()) return DosFail(DOSERR_INVALID_DRIVE);
  const auto host = ResolvePath(path);
  std::error_code ec;
  if (!host || !fs::is_directory(*host, ec)) return DosFail(DOSERR_PATH_NOT_FOUND);
  CurrentFolders& c = OwnFolders();
  if (drive < 0) {
    c.hostFolder = *host;
  } else {
    // A path with a leading '/' can resolve to a folder outside the drive, which has no place
    // among its components and is refused.
    auto below = Below(root, *host);
    if (!below) return DosFail(DOSERR_PATH_NOT_FOUND);
    c.parts[static_cast<std::size_t>(drive)] = std::move(*below);
  }
  DosSucceed();
  return 0;
}

std::optional<std::string> DosCurrentFolder(int drive) {
  const CurrentFolders c = Folders();
  // Here 0 is the current drive and 1 is A, unlike DosSetDrive, where 0 is A: 3 gives index 2,
  // drive C.
  const int d = drive == 0 ? c.drive : drive - 1;
  if (drive == 0 && d < 0) {
    DosSucceed();
    return Utf8ToAnsi(c.hostFolder);
  }
  if (d < 0 || d >= 26 || DriveFolder(static_cast<char>('A' + d)).empty()) {
    (void)DosFail(DOSERR_INVALID_DRIVE);
    return std::nullopt;
  }
  std::string out = std::string(1, static_cast<char>('A' + d)) + ":";
  for (const std::string& part : c.parts[static_cast<std::size_t>(d)]) out += "\\" + Utf8ToAnsi(part);
  // Only a drive's root ends in a backslash: "C:\", but "C:\A\B".
  if (out.size() == 2) out += '\\';
  DosSucceed();
  return out;
}

std::string CurrentHostFolder() { return CurrentFolder(); }

std::optional<std::string> ResolvePathIn(const std::string& folder, std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  if (IsSeparator(path[0]) || (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':')) {
    return ResolvePath(path);
  }
  // The folder serves as the root, so ".." cannot leave it: "..\x" in "/a/b" gives "/a/b/x".
  return Resolve(folder.empty() ? std::string("/") : folder, {}, path);
}

std::string PlainFileName(std::string_view name) {
  // The colon counts as a separator, so "C:NAME.TXT" gives "NAME.TXT". An empty result means the
  // name is refused.
  std::size_t cut = name.find_last_of("\\/:");
  std::string_view base = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (base.empty() || base == "." || base == "..") return {};
  for (char c : base) {
    auto b = static_cast<BYTE>(c);
    if (b < 0x20 || b == 0x7F) return {};
  }
  return std::string(base);
}

std::optional<std::string> FileInFolder(std::string_view folder, std::string_view name) {
  // Any path in the name is dropped, so the result lies directly in the folder: "C:\OUT\" and
  // "..\A.TXT" give "C:\OUT\A.TXT".
  std::string base = PlainFileName(name);
  if (base.empty()) return std::nullopt;
  std::string out(folder);
  if (!out.empty() && !IsSeparator(out.back())) out += '/';
  return out + base;
}

}  // namespace kernel

namespace {

// A folder as the program sees it: a drive path inside a mapped drive.
UINT CopyFolderOut(const std::string& host, LPSTR lpBuffer, UINT uSize) {
  // DrivePathOf answers in Windows-1252 but CopyOut takes UTF-8, hence the conversion back.
  if (const auto drivePath = kernel::DrivePathOf(host)) return CopyOut(kernel::AnsiToUtf8(*drivePath), lpBuffer, uSize);
  return CopyOut(host, lpBuffer, uSize);
}

}  // namespace

UINT GetWindowsDirectory(LPSTR lpBuffer, UINT uSize) { return CopyFolderOut(kernel::WindowsFolder(), lpBuffer, uSize); }

UINT GetSystemDirectory(LPSTR lpBuffer, UINT uSize) { return CopyFolderOut(kernel::SystemFolder(), lpBuffer, uSize); }

UINT GetDriveType(int nDrive) {
  // Drives count from 0 for A; a number out of range and an unmapped drive both give 0.
  if (nDrive < 0 || nDrive >= 26) return 0;
  const kernel::DriveSettings d = kernel::Drive(static_cast<char>('A' + nDrive));
  return d.folder.empty() ? 0 : d.type;
}
