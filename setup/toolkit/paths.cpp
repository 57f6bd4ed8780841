// Paths, names and strings: joining and normalising DOS paths, the setup
// temporary folder, free temporary names, folder creation and the
// writability test, and the case-blind string calls.
//
// The kernel's DOS calls take paths in the Windows character set and map
// them to this machine's file names themselves, so paths go to them as
// they are (a second conversion to the OEM set would change the names of
// files with accented letters).
#include <cstring>
#include <filesystem>

#include "platform/kernel/dosfile.h"
#include "platform/kernel/dosstream.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/module.h"
#include "platform/kernel/winpath.h"
#include "setup/toolkit/toolkit_impl.h"

namespace zst {
namespace {

constexpr int kTempNumbers = 999;  // 000 to 998

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsFolder(std::string_view path) {
  const auto host = kernel::ResolvePath(path);
  std::error_code ec;
  return host && std::filesystem::is_directory(*host, ec);
}

bool Exists(const std::string& path) { return kernel::DosAccess(path, 0) == 0; }

// Creates and at once removes a folder: whether one can be made there.
bool CanMakeFolder(const std::string& path) {
  if (kernel::DosMkdir(path) != 0) return false;
  (void)kernel::DosRmdir(path);
  return true;
}

// "name.000" to "name.998": the first that does not exist.
std::optional<std::string> FreeNumberedName(const std::string& stem) {
  for (int n = 0; n < kTempNumbers; ++n) {
    char name[kPathSize + 8] = {};
    (void)wnsprintf(name, sizeof name, "%s.%.3d", stem.c_str(), n);
    if (std::strlen(name) >= static_cast<std::size_t>(kPathSize)) return std::nullopt;
    if (!Exists(name)) return std::string(name);
  }
  return std::nullopt;
}

// Step 4 of the normalisation: the last component keeps DOS's 8.3 widths.
std::string CutLastComponent(const std::string& path) {
  std::size_t start = path.find_last_of('\\');
  if (start == std::string::npos) start = path.find(':');
  start = start == std::string::npos ? 0 : start + 1;
  const std::string head = path.substr(0, start);
  const std::string last = path.substr(start);
  const std::size_t point = last.find('.');
  if (point == std::string::npos) return head + last.substr(0, 8);
  return head + last.substr(0, std::min<std::size_t>(point, 8)) + "." + last.substr(point + 1, 3);
}

}  // namespace
}  // namespace zst

using namespace zst;

LPSTR BUILDPATH(LPSTR output, LPCSTR folder, LPCSTR name) {
  std::string path(Text(folder));
  if (path.empty() || !IsSeparator(path.back())) path += '\\';
  path += Text(name);
  return CopyOut(output, kPathSize, path);
}

LPSTR FIXPATH(LPSTR path) {
  if (!path) return path;
  std::string p;
  for (const char* c = path; *c; ++c) {
    if (!IsBlank(*c)) p += *c;
  }
  if (p.size() < 2 || p[1] != ':') {
    const std::string& source = State().sourcePath;
    if (source.size() >= 2 && source[1] == ':') p = source.substr(0, 2) + "\\" + p;
  }
  for (std::size_t at; (at = p.find("\\\\")) != std::string::npos;) p.erase(at, 1);
  p = CutLastComponent(p);
  if (p.size() > 3 && p.back() == '\\') p.pop_back();
  return CopyOut(path, kPathSize, p);
}

LPSTR GETTEMPPATH(LPSTR buffer) {
  char file[kPathSize] = {};
  const int n = GetModuleFileName(APPINSTANCE(), file, sizeof file);
  std::string folder(file, n > 0 ? static_cast<std::size_t>(n) : 0);
  const std::size_t slash = folder.find_last_of("\\/");
  folder.resize(slash == std::string::npos ? 0 : slash);
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';  // the root keeps its backslash
  return CopyOut(buffer, kPathSize, folder);
}

int GETSETUPTEMPDRIVE() {
  char folder[kPathSize] = {};
  GETTEMPPATH(folder);
  return kernel::AnsiUpperChar(static_cast<BYTE>(folder[0]));
}

LPSTR MAKETEMPNAME(LPCSTR path, LPSTR output) {
  std::string stem(Text(path));
  const std::size_t point = stem.find_last_of('.');
  const std::size_t slash = stem.find_last_of("\\/:");
  if (point != std::string::npos && (slash == std::string::npos || point > slash)) stem.resize(point);
  const auto name = FreeNumberedName(stem);
  CopyOut(output, kPathSize, name.value_or(""));
  return name ? output : nullptr;
}

int CREATEDIR(LPCSTR folder) {
  if (!folder) return 0;
  if (!IsFolder(folder)) return ANSIMKDIR(folder) == 0 ? 1 : 0;
  return ISDIRWRITABLE(folder);
}

int ISDIRWRITABLE(LPCSTR folder) {
  if (!folder || !*folder) return 0;
  std::string dir(folder);
  if (!IsFolder(dir)) return CanMakeFolder(dir) ? 1 : 0;
  if (dir.size() > 3 && IsSeparator(dir.back())) dir.pop_back();
  const std::string stem = (IsSeparator(dir.back()) ? dir : dir + "\\") + "~ZSETTMP";
  const auto name = FreeNumberedName(stem);
  return name && CanMakeFolder(*name) ? 1 : 0;
}

LPSTR REMOVEDIRFROMPATH(LPSTR path) {
  if (!path) return path;
  std::string p(path);
  const std::size_t slash = p.find_last_of("\\/");
  if (slash != std::string::npos && slash >= 4) {
    p.resize(slash);
  } else {
    p.resize(std::min<std::size_t>(p.size(), 3));
  }
  return CopyOut(path, static_cast<int>(std::strlen(path)) + 1, p);
}

int ANSIACCESS(LPCSTR path, int mode) { return path && kernel::DosAccess(path, mode) == 0 ? 0 : -1; }

std::FILE* ANSIFOPEN(LPCSTR path, LPCSTR mode) { return path && mode ? kernel::DosFopen(path, mode) : nullptr; }

int ANSIMKDIR(LPCSTR path) { return path && kernel::DosMkdir(path) == 0 ? 0 : -1; }

int CHRICMP(int first, int second) {
  return kernel::AnsiUpperChar(static_cast<BYTE>(first)) - kernel::AnsiUpperChar(static_cast<BYTE>(second));
}

int LSTRCMPNI(LPCSTR first, LPCSTR second, int count) {
  if (!first || !second) return first == second ? 0 : (first ? 1 : -1);
  for (int i = 0; i < count; ++i) {
    const int d = CHRICMP(first[i], second[i]);
    if (d != 0) return d;
    if (first[i] == 0) return 0;
  }
  return 0;
}

LPSTR LSTRCATN(LPSTR buffer, LPCSTR text, int size) {
  if (!buffer || size <= 0) return buffer;
  const std::size_t have = strnlen(buffer, static_cast<std::size_t>(size));
  if (have >= static_cast<std::size_t>(size)) {
    buffer[size - 1] = '\0';
    return buffer;
  }
  kernel::CopyCut(buffer + have, static_cast<std::size_t>(size) - have, Text(text));
  return buffer;
}
