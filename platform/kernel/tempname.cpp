#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/winpath.h"

namespace {

constexpr std::size_t kTempNameBytes = 144;

// The folder (a drive path) temporary files of a drive go to.
std::optional<std::string> TempFolder(BYTE cDriveLetter) {
  const char* temp = std::getenv("TEMP");
  std::optional<std::string> tempDrivePath;
  if (temp && *temp) {
    if (const auto host = kernel::ResolvePath(temp)) tempDrivePath = kernel::DrivePathOf(*host);
  }
  const char wanted = static_cast<char>(kernel::AnsiUpperChar(static_cast<BYTE>(cDriveLetter & ~TF_FORCEDRIVE)));
  if ((cDriveLetter & 0x7F) == 0) {
    if (tempDrivePath) return tempDrivePath;
    return std::string("C:\\");
  }
  if (wanted < 'A' || wanted > 'Z' || kernel::DriveFolder(wanted).empty()) return std::nullopt;
  if (!(cDriveLetter & TF_FORCEDRIVE) && tempDrivePath && tempDrivePath->front() == wanted) return tempDrivePath;
  return std::string(1, wanted) + ":\\";
}

std::string NameFor(const std::string& folder, LPCSTR prefix, UINT number) {
  std::string name = folder;
  if (name.back() != '\\') name += '\\';
  name += '~';
  for (int i = 0; prefix && prefix[i] && i < 3; ++i) name += prefix[i];
  char hex[8];
  wsprintf(hex, "%04X", number & 0xFFFF);
  return name + hex + ".TMP";
}

}  // namespace

int GetTempFileName(BYTE cDriveLetter, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  if (!lpTempFileName) return 0;
  lpTempFileName[0] = '\0';
  const auto folder = TempFolder(cDriveLetter);
  if (!folder) return 0;
  // A name cut to the caller's buffer would name another file than the
  // one made: a folder too long for the whole name fails before anything
  // is created.
  if (NameFor(*folder, lpPrefixString, 0).size() >= kTempNameBytes) return 0;
  if (uUnique != 0) {
    kernel::CopyCut(lpTempFileName, kTempNameBytes, NameFor(*folder, lpPrefixString, uUnique));
    return static_cast<int>(uUnique & 0xFFFF);
  }
  // Numbers from one that differs from call to call; the first whose file
  // can be created new is taken, so that two callers never share a name.
  const UINT start = (static_cast<UINT>(GetTickCount()) ^ static_cast<UINT>(getpid())) & 0xFFFF;
  for (UINT i = 0; i < 0x10000; ++i) {
    const UINT number = ((start + i) & 0xFFFF) ? (start + i) & 0xFFFF : 1;
    const std::string name = NameFor(*folder, lpPrefixString, number);
    const auto host = kernel::ResolvePath(name);
    if (!host) return 0;
    const int fd = open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return 0;
    }
    if (close(fd) != 0) return 0;
    kernel::CopyCut(lpTempFileName, kTempNameBytes, name);
    return static_cast<int>(number);
  }
  return 0;
}
