#include "notebook/base/omfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/afx/afxexcept.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/savefile.h"
#include "platform/kernel/winpath.h"
#include "platform/kit/rwerr.h"
#include "platform/kit/rwfile.h"
#include "platform/kit/rwfilemgr.h"

namespace {

constexpr LPCSTR kIniFile = "MDDATA.INI";
constexpr LPCSTR kDebugSection = "Debug";
constexpr int kSettingMissing = 32767;
// Numbered names tried before OmUniqueFileName gives up.
constexpr unsigned kMaxUniqueNumber = 65535;

bool endsInSeparator(const std::string& s) {
  return !s.empty() && (s.back() == '\\' || s.back() == '/');
}

char* newString(const std::string& s) {
  auto* p = new char[s.size() + 1];
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

std::optional<std::string> machinePath(LPCSTR pszPath) {
  if (pszPath == nullptr || *pszPath == '\0') return std::nullopt;
  return kernel::ResolvePath(pszPath);
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Builds a file manager, turning the kit's exceptions into "not opened".
std::unique_ptr<RWFileManager> openManager(const std::string& path, const char* mode) {
  try {
    auto fm = std::make_unique<RWFileManager>(path.c_str(), mode);
    if (fm->isValid()) return fm;
  } catch (const CException&) {
  } catch (const RWxmsg&) {
  }
  return nullptr;
}

// The header's kind field: the kind as a 16-bit value, sign-extended.
std::uint32_t kindWord(int nKind) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(nKind)));
}

bool writeHeaderBlock(RWFileManager& fm, DWORD dwVersion, int nKind) {
  RWoffset at = 0;
  try {
    at = fm.allocate(kOmHeaderSize);
  } catch (const CException&) {
    return false;
  } catch (const RWxmsg&) {
    return false;
  }
  const std::vector<unsigned char> zeros(kOmHeaderSize, 0);
  return fm.SeekTo(at) && fm.Write(zeros.data(), zeros.size()) && fm.SeekTo(at) &&
         fm.Write(std::uint32_t{kOmHeaderMagic}) && fm.SeekTo(at + 4) && fm.Write(std::uint32_t{dwVersion}) &&
         fm.SeekTo(at + 8) && fm.Write(kindWord(nKind)) && fm.SeekTo(at + 60) &&
         fm.Write(std::uint32_t{kOmHeaderMagic});
}

// The new file and the folder entry that names it, both on disk.
bool commitFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  return ok && kernel::SyncFolderOf(path);
}

}  // namespace

char* OmUniqueFileName(LPCSTR pszFolder, LPCSTR pszPrefix) {
  if (pszFolder == nullptr || pszPrefix == nullptr) return nullptr;
  std::string base = pszFolder;
  if (!endsInSeparator(base)) base += '\\';
  base += pszPrefix;
  for (unsigned n = 1; n <= kMaxUniqueNumber; ++n) {
    std::string name = base + std::to_string(n);
    const std::optional<std::string> path = kernel::ResolvePath(name);
    if (!path) return nullptr;
    if (!fileExists(*path)) return newString(name);
  }
  return nullptr;
}

int OmCreateMeetingFile(LPCSTR pszPath, DWORD dwVersion, int nKind, RWFileManager** ppFile) {
  if (ppFile != nullptr) *ppFile = nullptr;
  const std::optional<std::string> path = machinePath(pszPath);
  if (!path) return kOmFileCannotSave;
  if (fileExists(*path)) return kOmFileExists;
  // Created exclusively, so that a file that appeared since the test above
  // is never taken over; swap files are the owner's alone.
  const mode_t mode = nKind == kOmKindSwap ? 0600 : 0666;
  const int fd = ::open(path->c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
  if (fd < 0) return errno == EEXIST ? kOmFileExists : kOmFileCannotSave;
  ::close(fd);

  {
    std::unique_ptr<RWFileManager> fm = openManager(*path, nullptr);
    if (!fm) {
      std::remove(path->c_str());
      return kOmFileCannotSave;
    }
    int code = OmInitMeetingFile(*fm, dwVersion, nKind);
    fm.reset();
    if (code == kOmFileOk && !commitFile(*path)) code = kOmFileDiskFull;
    if (code != kOmFileOk) {
      std::remove(path->c_str());
      return code;
    }
  }
  std::unique_ptr<RWFileManager> fm = openManager(*path, nullptr);
  if (!fm) return kOmFileCannotSave;
  if (ppFile != nullptr) *ppFile = fm.release();
  return kOmFileOk;
}

int OmInitMeetingFile(RWFileManager& file, DWORD dwVersion, int nKind) {
  if (!writeHeaderBlock(file, dwVersion, nKind)) return kOmFileCannotSave;
  return file.Flush() ? kOmFileOk : kOmFileDiskFull;
}

int OmReadMeetingHeader(RWFile& file, DWORD dwStart, DWORD dwVersion, int nKind, DWORD* pdwVersion) {
  const auto start = static_cast<RWoffset>(dwStart);
  std::uint32_t magic1 = 0, magic2 = 0, version = 0;
  if (!file.SeekTo(start) || !file.Read(magic1) || !file.SeekTo(start + 60) || !file.Read(magic2))
    return kOmFileNotFormat;
  if (magic1 != kOmHeaderMagic || magic2 != kOmHeaderMagic) return kOmFileNotFormat;
  if (!file.SeekTo(start + 4) || !file.Read(version)) return kOmFileNotFormat;
  if (dwVersion != kOmAnyVersion) {
    if (version > dwVersion) return kOmFileNewer;
    if (version < dwVersion) return kOmFileObsolete;
  }
  if (pdwVersion != nullptr) *pdwVersion = version;
  if (nKind == kOmAnyKind) return kOmFileOk;
  std::uint32_t kind = 0;
  if (!file.SeekTo(start + 8) || !file.Read(kind)) return kOmFileNotFormat;
  return kind == kindWord(nKind) ? kOmFileOk : kOmFileCorrupt;
}

int OmCheckMeetingFile(LPCSTR pszPath, DWORD dwVersion, int nKind, DWORD* pdwVersion) {
  const std::optional<std::string> path = machinePath(pszPath);
  if (!path || !fileExists(*path)) return kOmFileMissing;
  int result = kOmFileOk;
  {
    RWFile file(path->c_str(), "rb");
    if (!file.isValid()) return kOmFileCannotOpen;
    std::uint32_t start = 0, endOfData = 0;
    if (!file.SeekTo(0) || !file.Read(start) || !file.Read(endOfData) || !file.SeekToEnd())
      return kOmFileNotFormat;
    const RWoffset length = file.CurOffset();
    if (length < 0 || std::uint64_t{start} + kOmHeaderSize > static_cast<std::uint64_t>(length))
      return kOmFileNotFormat;
    result = OmReadMeetingHeader(file, start, dwVersion, nKind, pdwVersion);
    // Data the file claims but does not hold: a save that failed part way.
    if (result == kOmFileOk && endOfData > static_cast<std::uint64_t>(length)) return kOmFileCorrupt;
  }
  if (result != kOmFileOk) return result;
  try {
    RWFileManager fm(path->c_str(), "rb");
    return fm.isValid() ? kOmFileOk : kOmFileCorrupt;
  } catch (const CException&) {
    return kOmFileCannotOpen;
  } catch (const RWxmsg&) {
    return kOmFileCannotOpen;
  }
}

char* OmTempFolder() {
  for (const char* var : {"MDTEMP", "TEMP", "TMP"}) {
    const char* value = std::getenv(var);
    if (value == nullptr || *value == '\0') continue;
    const std::optional<std::string> path = kernel::ResolvePath(value);
    if (!path || !isFolder(*path)) continue;
    std::string s = value;
    if (!endsInSeparator(s)) s += '\\';
    return newString(s);
  }
  return newString("/tmp/");
}

int OmBlobCacheSizeSetting() {
  const UINT v = GetPrivateProfileInt(kDebugSection, "BlobCacheSize", kSettingMissing, kIniFile);
  const auto n = static_cast<std::int16_t>(v & 0xFFFF);
  return n == kSettingMissing ? -1 : n;
}

char* OmBlobCacheDirSetting() {
  char buf[260] = {};
  if (GetPrivateProfileString(kDebugSection, "BlobCacheDir", "", buf, sizeof buf, kIniFile) <= 0)
    return nullptr;
  const std::optional<std::string> path = kernel::ResolvePath(buf);
  if (!path || !isFolder(*path)) return nullptr;
  std::string s = buf;
  if (!endsInSeparator(s)) s += '\\';
  return newString(s);
}
