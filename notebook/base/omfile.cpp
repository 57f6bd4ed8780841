/*
 * Creates, checks and names meeting files, and finds the folders and profile settings that go with
 * them. Paths come in as the program writes them and are resolved to machine paths just before the
 * system is asked; names handed back keep the program's form. Creating a file writes a header
 * block through a file manager, closes it, forces file and folder entry to disk and opens it again
 * for the caller. Checking reads the same header fields back before a file manager is tried.
 * Character strings are returned in new[] arrays that the caller must delete[].
 */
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
#include <string_view>
#include <vector>

#include "platform/afx/afxexcept.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/kernel/savefile.h"
#include "platform/kernel/winpath.h"
#include "platform/kit/rwcstring.h"
#include "platform/kit/rwerr.h"
#include "platform/kit/rwfile.h"
#include "platform/kit/rwfilemgr.h"

namespace {

constexpr LPCSTR kIniFile = "MDDATA.INI";
constexpr LPCSTR kDebugSection = "Debug";
// Serves as the default in the lookup, so an entry that really holds 32767 is also taken as
// missing.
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

// Asks about the entry itself without following links, so a link whose target is gone still counts
// as a taken name.
bool fileExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Follows links, unlike fileExists, so a link to a folder is accepted as a folder.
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
  // For example, -1 becomes 0xFFFFFFFF and 70000 becomes 4464. Writing and checking both go
  // through here, so kinds compare equal whenever their low 16 bits do.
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
  // The whole block is zeroed first, so the bytes between the fields have a known value. The
  // fields follow at fixed offsets: magic at 0, version at 4, kind at 8 and the magic again at 60,
  // where OmReadMeetingHeader looks for them.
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
  // close stands first in the expression so that it runs even after a failed fsync; an error from
  // either makes the commit fail.
  ok = ::close(fd) == 0 && ok;
  return ok && kernel::SyncFolderOf(path);
}

}  // namespace

char* OmUniqueFileName(LPCSTR pszFolder, LPCSTR pszPrefix) {
  if (pszFolder == nullptr || pszPrefix == nullptr) return nullptr;
  std::string base = pszFolder;
  if (!endsInSeparator(base)) base += '\\';
  base += pszPrefix;
  // With folder "C:\TMP" and prefix "MD" the first candidate is "C:\TMP\MD1". The name is only
  // found free, not reserved, so whoever creates the file must still expect it to exist by then.
  for (unsigned n = 1; n <= kMaxUniqueNumber; ++n) {
    std::string name = base + std::to_string(n);
    const std::optional<std::string> path = kernel::ResolvePath(name);
    if (!path) return nullptr;
    if (!fileExists(*path)) return newString(name);
  }
  return nullptr;
}

int OmCreateMeetingFile(LPCSTR pszPath, DWORD dwVersion, int nKind, RWFileManager** ppFile) {
  // Swap files are the owner's alone.
  return OmCreateMeetingFile(pszPath, dwVersion, nKind, ppFile, nKind == kOmKindSwap ? 0600 : 0666);
}

int OmCreateMeetingFile(LPCSTR pszPath, DWORD dwVersion, int nKind, RWFileManager** ppFile, unsigned nMode) {
  // Cleared before anything can fail, so the caller finds a null pointer after every error.
  if (ppFile != nullptr) *ppFile = nullptr;
  const std::optional<std::string> path = machinePath(pszPath);
  if (!path) return kOmFileCannotSave;
  if (fileExists(*path)) return kOmFileExists;
  // Created exclusively, so that a file or link that appeared since the
  // test above is never taken over.
  const int fd = ::open(path->c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, static_cast<mode_t>(nMode));
  if (fd < 0) return errno == EEXIST ? kOmFileExists : kOmFileCannotSave;
  ::close(fd);

  {
    std::unique_ptr<RWFileManager> fm = openManager(*path, nullptr);
    if (!fm) {
      std::remove(path->c_str());
      return kOmFileCannotSave;
    }
    int code = OmInitMeetingFile(*fm, dwVersion, nKind);
    // The manager must be gone before the commit, so that whatever it writes while closing is
    // covered by the fsync.
    fm.reset();
    if (code == kOmFileOk && !commitFile(*path)) code = kOmFileDiskFull;
    // A file without a complete, committed header is removed, so the name is free for another try.
    if (code != kOmFileOk) {
      std::remove(path->c_str());
      return code;
    }
  }
  std::unique_ptr<RWFileManager> fm = openManager(*path, nullptr);
  if (!fm) return kOmFileCannotSave;
  // Ownership passes to the caller. With a null ppFile the manager is closed on return and only
  // the file remains.
  if (ppFile != nullptr) *ppFile = fm.release();
  return kOmFileOk;
}

int OmInitMeetingFile(RWFileManager& file, DWORD dwVersion, int nKind) {
  if (!writeHeaderBlock(file, dwVersion, nKind)) return kOmFileCannotSave;
  // A failed flush is reported as a full disk, while a header that could not be written gives
  // kOmFileCannotSave.
  return file.Flush() ? kOmFileOk : kOmFileDiskFull;
}

int OmReadMeetingHeader(RWFile& file, DWORD dwStart, DWORD dwVersion, int nKind, DWORD* pdwVersion) {
  const auto start = static_cast<RWoffset>(dwStart);
  std::uint32_t magic1 = 0, magic2 = 0, version = 0;
  if (!file.SeekTo(start) || !file.Read(magic1) || !file.SeekTo(start + 60) || !file.Read(magic2))
    return kOmFileNotFormat;
  // Both copies must match before version or kind are looked at, so a foreign or cut-off file is
  // reported as the wrong format and not as a wrong version.
  if (magic1 != kOmHeaderMagic || magic2 != kOmHeaderMagic) return kOmFileNotFormat;
  if (!file.SeekTo(start + 4) || !file.Read(version)) return kOmFileNotFormat;
  if (dwVersion != kOmAnyVersion) {
    // A file of version 5 checked against 4 is newer; one of version 3 is obsolete.
    if (version > dwVersion) return kOmFileNewer;
    if (version < dwVersion) return kOmFileObsolete;
  }
  // Filled in before the kind is compared, so the caller learns the version even when the result
  // is kOmFileCorrupt. The earlier returns leave it untouched.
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
    // The file opens with two 32-bit values: where the header block starts and where the data
    // ends.
    if (!file.SeekTo(0) || !file.Read(start) || !file.Read(endOfData) || !file.SeekToEnd())
      return kOmFileNotFormat;
    const RWoffset length = file.CurOffset();
    // The sum is made in 64 bits; in 32 bits a start near 4 GB would wrap to a small number and
    // pass.
    if (length < 0 || std::uint64_t{start} + kOmHeaderSize > static_cast<std::uint64_t>(length))
      return kOmFileNotFormat;
    result = OmReadMeetingHeader(file, start, dwVersion, nKind, pdwVersion);
    // Data the file claims but does not hold: a save that failed part way.
    if (result == kOmFileOk && endOfData > static_cast<std::uint64_t>(length)) return kOmFileCorrupt;
  }
  if (result != kOmFileOk) return result;
  try {
    // The header alone does not show that the kit accepts the file, so the last test is to open it
    // read-only. The plain RWFile above is closed by then.
    RWFileManager fm(path->c_str(), "rb");
    return fm.isValid() ? kOmFileOk : kOmFileCorrupt;
  } catch (const CException&) {
    return kOmFileCannotOpen;
  } catch (const RWxmsg&) {
    return kOmFileCannotOpen;
  }
}

char* OmTempFolder() {
  // The first variable that names an existing folder wins; one that is unset, empty or names no
  // folder is passed over. As /tmp/ is the fallback, the result is never null.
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
  // Only the low 16 bits count, read as signed: 40000 comes out as -25536. The result -1 means no
  // setting, which an entry of -1 or 65535 gives too.
  const auto n = static_cast<std::int16_t>(v & 0xFFFF);
  return n == kSettingMissing ? -1 : n;
}

char* OmBlobCacheDirSetting() {
  char buf[260] = {};
  // A missing entry, an empty one and one that names no folder all give null.
  if (GetPrivateProfileString(kDebugSection, "BlobCacheDir", "", buf, sizeof buf, kIniFile) <= 0)
    return nullptr;
  const std::optional<std::string> path = kernel::ResolvePath(buf);
  if (!path || !isFolder(*path)) return nullptr;
  std::string s = buf;
  if (!endsInSeparator(s)) s += '\\';
  return newString(s);
}

// ---------------------------------------------------------------- file names

namespace {

constexpr int kBackupNumbers = 100;
constexpr LPCSTR kPanicName = "$$$PANIC.MTG";
constexpr std::size_t kProfileBuffer = 128;

// Where the extension of the last component begins (the '.'), or the end
// of the path when it has none.
std::size_t extensionAt(std::string_view path) {
  const std::size_t sep = path.find_last_of("\\/:");
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last separator belongs to a folder name: "C:\A.B\PLAN" has no extension and
  // gives its full length, while "C:\DOCS\PLAN.MTG" gives 12.
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return path.size();
  return dot;
}

// Folds A to Z only, so the result does not depend on the locale.
bool sameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Replaces an extension or appends one when there is none: "PLAN.MTG" and "PLAN" both become
// "PLAN.PRV" with ".PRV".
std::string withExtension(std::string_view path, std::string_view ext) {
  return std::string(path.substr(0, extensionAt(path))) + std::string(ext);
}

struct FolderState {
  std::optional<std::string> programFolder;  // set by OmSetProgramFolder
};
FolderState& folderState() { return kernel::TaskState<FolderState>(); }

// A folder that users other than this one may write into (a shared
// temporary folder): its files may be planted or raced by them.
bool isSharedFolder(const std::string& machineFolder) {
  struct stat st;
  // A folder that cannot be examined is treated as shared, the more careful of the two answers. So
  // is one that belongs to another user, whatever its permission bits say.
  if (::stat(machineFolder.c_str(), &st) != 0) return true;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || st.st_uid != ::geteuid();
}

// This user's own folder inside a shared one, made owner-only when missing;
// nullopt when it cannot be had or is not this user's alone.
std::optional<std::string> userFolderIn(const std::string& folder) {
  std::string own = folder;
  if (!endsInSeparator(own)) own += '\\';
  // User id 1000 gives "mdpanic-1000\", so users of one temporary folder do not meet in the same
  // subfolder.
  own += "mdpanic-" + std::to_string(::geteuid()) + "\\";
  const std::optional<std::string> path = kernel::ResolvePath(own);
  if (!path || !kernel::OwnerOnlyFolder(*path)) return std::nullopt;
  return own;
}

// The emergency file in a folder, through a folder of this user's own when
// the folder is shared; nullopt when it cannot be written there.
std::optional<std::string> panicFileIn(LPCSTR pszFolder) {
  std::unique_ptr<char[]> name(OmPanicFileInFolder(pszFolder));
  if (!name) return std::nullopt;
  const std::optional<std::string> machine = kernel::ResolvePath(pszFolder);
  if (!machine) return std::nullopt;
  std::string file = name.get();
  // In a folder of the user's own the file lies directly inside; in a shared one it moves down
  // into the user's subfolder. Either way the write test below is made on the final path.
  if (isSharedFolder(*machine)) {
    const std::optional<std::string> own = userFolderIn(pszFolder);
    if (!own) return std::nullopt;
    file = *own + kPanicName;
  }
  if (!OmCanWriteFile(file.c_str())) return std::nullopt;
  return file;
}

std::string loadText(UINT id) {
  char buf[256] = {};
  // A text that cannot be loaded becomes an empty string, which the profile functions below pass
  // on as it is.
  if (LoadString(kernel::GetTaskInstance(), id, buf, sizeof buf) <= 0) return {};
  return buf;
}

}  // namespace

RWCString* OmCompanionFileName(LPCSTR pszPath, BOOL bPrivate) {
  if (pszPath == nullptr) return nullptr;
  const std::string_view path = pszPath;
  const std::string_view ext = bPrivate ? ".PRV" : ".MTG";
  // Null also means that the path already has the wanted extension, in any case of letters:
  // "plan.mtg" gives null for a public name and "plan.PRV" for a private one. The caller owns the
  // new string.
  if (sameAscii(path.substr(extensionAt(path)), ext)) return nullptr;
  return new RWCString(withExtension(path, ext).c_str());
}

char* OmBackupFileName(LPCSTR pszPath) {
  if (pszPath == nullptr) return nullptr;
  for (int n = 0; n < kBackupNumbers; ++n) {
    char ext[8];
    // Numbers have two digits, so "PLAN.MTG" tries "PLAN.~00" up to "PLAN.~99". Null is returned
    // when all hundred are taken.
    std::snprintf(ext, sizeof ext, ".~%.2d", n);
    const std::string name = withExtension(pszPath, ext);
    const std::optional<std::string> path = kernel::ResolvePath(name);
    if (!path) return nullptr;
    if (!fileExists(*path)) return newString(name);
  }
  return nullptr;
}

char* OmRecoveryFileName(LPCSTR pszPath) {
  if (pszPath == nullptr) return nullptr;
  // Unlike the backup name this one is not tested for existence, so the same path always leads to
  // the same recovery file.
  return newString(withExtension(pszPath, ".$$$"));
}

int OmCommitFile(LPCSTR pszPath) {
  const std::optional<std::string> path = machinePath(pszPath);
  return path && commitFile(*path) ? 0 : -1;
}

int OmTruncateFile(LPCSTR pszPath, DWORD dwLength) {
  const std::optional<std::string> path = machinePath(pszPath);
  if (!path) return -1;
  const int fd = ::open(path->c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // A length beyond the present end extends the file with zero bytes. The change is not forced to
  // disk here; OmCommitFile does that.
  bool ok = ::ftruncate(fd, static_cast<off_t>(dwLength)) == 0;
  ok = ::close(fd) == 0 && ok;
  return ok ? 0 : -1;
}

// ---------------------------------------------------------------- folders

char* OmProgramFolder() {
  // A folder set by OmSetProgramFolder takes precedence. Otherwise the module's path is cut after
  // its last separator: "C:\APP\MD.EXE" gives "C:\APP\".
  if (const std::optional<std::string>& set = folderState().programFolder) return newString(*set);
  char buf[260] = {};
  if (GetModuleFileName(nullptr, buf, sizeof buf) <= 0) return nullptr;
  std::string path = buf;
  const std::size_t sep = path.find_last_of("\\/:");
  if (sep == std::string::npos) return nullptr;
  return newString(path.substr(0, sep + 1));
}

void OmSetProgramFolder(LPCSTR pszFolder) {
  if (pszFolder == nullptr) {
    // Null drops the set folder, and OmProgramFolder goes back to the module's path.
    folderState().programFolder.reset();
    return;
  }
  std::string s = pszFolder;
  if (!endsInSeparator(s)) s += '\\';
  folderState().programFolder = s;
}

BOOL OmFolderExists(LPCSTR pszFolder) {
  const std::optional<std::string> path = machinePath(pszFolder);
  return path && isFolder(*path) ? TRUE : FALSE;
}

BOOL OmCanWriteFile(LPCSTR pszPath) {
  const std::optional<std::string> path = machinePath(pszPath);
  if (!path) return FALSE;
  // Opened without truncation, so testing an existing file leaves its contents alone.
  int fd = ::open(path->c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  bool created = false;
  // Only a missing file leads to a trial creation; a refusal for other reasons is final. O_EXCL
  // makes sure that the file deleted below is the one made here and not one that appeared in
  // between.
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    created = fd >= 0;
  }
  if (fd < 0) return FALSE;
  ::close(fd);
  if (created) ::unlink(path->c_str());
  return TRUE;
}

char* OmPanicFileInFolder(LPCSTR pszFolder) {
  if (pszFolder == nullptr || !OmFolderExists(pszFolder)) return nullptr;
  std::string s = pszFolder;
  if (!endsInSeparator(s)) s += '\\';
  return newString(s + kPanicName);
}

char* OmPanicFileName() {
  std::unique_ptr<char[]> program(OmProgramFolder());
  // The program's folder is preferred, and the temporary folder is tried only when no emergency
  // file can be written there.
  if (program) {
    if (std::optional<std::string> file = panicFileIn(program.get())) return newString(*file);
  }
  std::unique_ptr<char[]> temp(OmTempFolder());
  if (std::optional<std::string> file = panicFileIn(temp.get())) return newString(*file);
  return nullptr;
}

// ---------------------------------------------------------------- settings

int OmProfileInt(UINT idKey, int nDefault, UINT idSection, UINT idFile) {
  const std::string key = loadText(idKey), section = loadText(idSection), file = loadText(idFile);
  const UINT v = GetPrivateProfileInt(section.c_str(), key.c_str(), nDefault, file.c_str());
  // The default goes through the same 16-bit cut as a stored value, so it should lie between
  // -32768 and 32767 to come back unchanged.
  return static_cast<std::int16_t>(v & 0xFFFF);
}

char* OmProfileString(UINT idKey, LPCSTR pszDefault, char* pBuf, int cbBuf, UINT idSection, UINT idFile) {
  const std::string key = loadText(idKey), section = loadText(idSection), file = loadText(idFile);
  std::unique_ptr<char[]> own;
  // Without a buffer from the caller the value is read into a new one of 128 bytes, which leaves
  // room for 127 characters.
  if (pBuf == nullptr) {
    own = std::make_unique<char[]>(kProfileBuffer);
    pBuf = own.get();
    cbBuf = static_cast<int>(kProfileBuffer);
  }
  if (cbBuf <= 0) return nullptr;
  pBuf[0] = '\0';
  const int n = GetPrivateProfileString(section.c_str(), key.c_str(), pszDefault != nullptr ? pszDefault : "",
                                        pBuf, cbBuf, file.c_str());
  // The two forms differ for an empty value: the allocated form returns null and frees its buffer,
  // while the caller's buffer is returned holding an empty string. A non-empty allocated result
  // belongs to the caller.
  if (own) return n > 0 ? own.release() : nullptr;
  return pBuf;
}
