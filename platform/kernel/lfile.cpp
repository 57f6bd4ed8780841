/*
 * Carries out file calls on DOS handles and turns failures of the kernel's Dos functions into
 * HFILE_ERROR. OpenFile settles the name, has Locate search the folders for a plain one, records
 * the path in the OFSTRUCT and then lets the style bits choose between parsing, deleting, creating
 * and opening. No state is kept here between calls; error codes are fetched from DosLastError
 * right after the failing call.
 */
#include "platform/kernel/lfile.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/module.h"
#include "platform/kernel/winpath.h"

namespace {

constexpr UINT kError = static_cast<UINT>(HFILE_ERROR);

// A colon counts too, so "C:NAME" is not plain and is not searched for.
bool IsPlainName(std::string_view name) { return name.find_first_of("\\/:") == std::string_view::npos; }

// The folders a plain name is looked for in, as system paths.
std::vector<std::string> SearchFolders() {
  // The empty entry stands for the current folder: Join then gives the bare name.
  std::vector<std::string> folders{""};
  folders.push_back(kernel::Utf8ToAnsi(kernel::WindowsFolder()));
  folders.push_back(kernel::Utf8ToAnsi(kernel::SystemFolder()));
  char program[260] = {};
  if (GetModuleFileName(nullptr, program, sizeof program) > 0) {
    std::string p(program);
    const std::size_t cut = p.find_last_of("\\/");
    if (cut != std::string::npos) folders.push_back(p.substr(0, cut));
  }
  return folders;
}

std::string Join(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return folder + "/" + std::string(name);
}

bool Exists(const std::string& path) {
  const auto host = kernel::ResolvePath(path);
  // F_OK tests existence alone, so a folder or an unreadable file also ends the search. A path
  // that does not resolve counts as absent.
  return host && access(host->c_str(), F_OK) == 0;
}

// The path OpenFile works on: the name itself, or for a plain name that is
// not to be created the first folder of the search that has it.
std::string Locate(std::string_view name, UINT style) {
  if (!IsPlainName(name) || (style & OF_CREATE)) return std::string(name);
  for (const std::string& folder : SearchFolders()) {
    std::string candidate = Join(folder, name);
    if (Exists(candidate)) return candidate;
  }
  // Found nowhere: the bare name goes on, so the call that follows reports the error.
  return std::string(name);
}

HFILE Failed(OFSTRUCT& of) {
  of.nErrCode = kernel::DosLastError();
  // A failure must not leave code 0 in the record, which would read as success.
  if (of.nErrCode == 0) of.nErrCode = kernel::DOSERR_FILE_NOT_FOUND;
  return HFILE_ERROR;
}

}  // namespace

HFILE _lopen(LPCSTR lpPathName, int iReadWrite) {
  if (!lpPathName) return HFILE_ERROR;
  return kernel::DosOpen(lpPathName, static_cast<WORD>(iReadWrite & 0xFF));
}

HFILE _lcreat(LPCSTR lpPathName, int iAttribute) {
  (void)iAttribute;
  if (!lpPathName) return HFILE_ERROR;
  return kernel::DosCreate(lpPathName);
}

UINT _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes) {
  if (!lpBuffer && uBytes) return kError;
  auto* p = static_cast<BYTE*>(lpBuffer);
  UINT done = 0;
  while (done < uBytes) {
    const int n = kernel::DosRead(hFile, std::span<BYTE>(p + done, uBytes - done));
    // Bytes already read are answered first; the error itself is then not reported by this call.
    if (n < 0) return done ? done : kError;
    if (n == 0) break;
    done += static_cast<UINT>(n);
  }
  return done;
}

UINT _lwrite(HFILE hFile, LPCSTR lpBuffer, UINT uBytes) {
  if (!lpBuffer && uBytes) return kError;
  const auto* p = reinterpret_cast<const BYTE*>(lpBuffer);
  UINT done = 0;
  while (done < uBytes) {
    const int n = kernel::DosWrite(hFile, std::span<const BYTE>(p + done, uBytes - done));
    // A failure after some bytes went out is the short write of a full
    // disk; one before any is an error only when the handle is bad.
    if (n < 0) {
      const WORD code = kernel::DosLastError();
      // With nothing written, a full disk answers 0 and any other code answers kError.
      if (done == 0 && code != kernel::DOSERR_DISK_FULL) return kError;
      break;
    }
    if (n == 0) break;
    done += static_cast<UINT>(n);
  }
  return done;
}

LONG _llseek(HFILE hFile, LONG lOffset, int iOrigin) {
  if (iOrigin < 0 || iOrigin > 2) return HFILE_ERROR;
  const std::int64_t at = kernel::DosSeek(hFile, lOffset, static_cast<WORD>(iOrigin));
  // Checked in 64 bits before the cast, since 0x80000000 would turn negative as a LONG.
  if (at < 0 || at > 0x7FFFFFFF) return HFILE_ERROR;
  return static_cast<LONG>(at);
}

HFILE _lclose(HFILE hFile) { return kernel::DosClose(hFile) == 0 ? 0 : HFILE_ERROR; }

HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT* lpReOpenBuff, UINT wStyle) {
  OFSTRUCT scratch;
  // Without a caller's record a local one takes the writes, so the code below needs no null
  // checks.
  OFSTRUCT& of = lpReOpenBuff ? *lpReOpenBuff : scratch;
  of.cBytes = sizeof(OFSTRUCT);
  of.nErrCode = 0;
  if (!lpFileName) {
    of.nErrCode = kernel::DOSERR_FILE_NOT_FOUND;
    return HFILE_ERROR;
  }
  // The caller's record may hold a path with no terminator in its field.
  const std::string name = (wStyle & OF_REOPEN)
                               ? std::string(of.szPathName, strnlen(of.szPathName, sizeof of.szPathName))
                               : std::string(lpFileName);
  const std::string path = Locate(name, wStyle);
  // Filled in before the file is touched, so a failure also leaves its path here. The name had to
  // be copied first, as with OF_REOPEN it comes from this same field. The record keeps at most 127
  // characters; the calls below use the uncut path.
  kernel::CopyCut(of.szPathName, sizeof of.szPathName, path);
  of.fFixedDisk = 1;
  // The order decides when styles are combined: OF_PARSE wins over OF_DELETE, and OF_DELETE over
  // OF_CREATE. Parsing comes after the search, so the record already holds the folder found.
  if (wStyle & OF_PARSE) return 0;
  if (wStyle & OF_DELETE) return kernel::DosDelete(path) == 0 ? 1 : Failed(of);
  const HFILE h = (wStyle & OF_CREATE) ? kernel::DosCreate(path)
                                       : kernel::DosOpen(path, static_cast<WORD>(wStyle & 0xFF));
  if (h < 0) return Failed(of);
  // The handle is closed again, so the value returned only says that the open worked and must not
  // be used for reading or closing. Together with OF_CREATE the new file remains.
  if (wStyle & OF_EXIST) {
    if (kernel::DosClose(h) != 0) return Failed(of);
  }
  return h;
}
