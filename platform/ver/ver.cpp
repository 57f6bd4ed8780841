/*
 * Answers the version calls by reading the named file afresh on each request and taking its block
 * from ver::VersionBlockOf. GetFileVersionInfoSize tells a caller how much room to provide,
 * GetFileVersionInfo fills it, and VerQueryValue then works on that copy alone, without the file.
 * VerFindFile is separate: it compares where a file should go with where OpenFile finds it. The
 * same functions are listed in an export table that is registered during static initialisation.
 */
#include "platform/ver/ver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/kernel/inuse.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/lebytes.h"
#include "platform/kernel/lfile.h"
#include "platform/kernel/module.h"
#include "platform/kernel/winpath.h"
#include "platform/ver/filever.h"

namespace {

// Version blocks sit near the start of small files; a file past this size
// is read no further than it.
constexpr std::size_t kMaxFileBytes = 256u << 20;

// Reads a regular file whole, up to kMaxFileBytes. An empty file gives an empty vector, while a
// path that does not resolve or a failed read gives nullopt.
std::optional<std::vector<BYTE>> ReadFile(LPCSTR path) {
  if (!path || !*path) return std::nullopt;
  const auto host = kernel::ResolvePath(path);
  if (!host) return std::nullopt;
  // Without waiting: a FIFO at the name would block the open (it is
  // refused below, as anything but a regular file is).
  const int fd = open(host->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::vector<BYTE> bytes;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMaxFileBytes));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        // Reaching the end early is accepted, as the file may have shrunk since fstat, and the
        // vector is cut to what was read. A read error fails the whole call.
        ok = n == 0;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
  }
  // close stands first in the condition so that the descriptor is closed even after an earlier
  // failure.
  ok = close(fd) == 0 && ok;
  if (!ok) return std::nullopt;
  return bytes;
}

std::optional<std::vector<BYTE>> BlockOf(LPCSTR path) {
  const auto file = ReadFile(path);
  if (!file) return std::nullopt;
  return ver::VersionBlockOf(*file);
}

struct Language {
  WORD id;
  const char* name;
};

// The low ten bits of an id are the language and the bits above them the variant: 0x040C and
// 0x0C0C are both language 0x0C, in variants 1 and 3. Only exact ids match, so a variant not
// listed does not fall back to its language.
constexpr Language kLanguages[] = {
    {0x0000, "Language Neutral"},   {0x0401, "Arabic"},          {0x0402, "Bulgarian"},
    {0x0403, "Catalan"},            {0x0404, "Traditional Chinese"}, {0x0405, "Czech"},
    {0x0406, "Danish"},             {0x0407, "German"},          {0x0408, "Greek"},
    {0x0409, "U.S. English"},       {0x040A, "Castilian Spanish"}, {0x040B, "Finnish"},
    {0x040C, "French"},             {0x040D, "Hebrew"},          {0x040E, "Hungarian"},
    {0x040F, "Icelandic"},          {0x0410, "Italian"},         {0x0411, "Japanese"},
    {0x0412, "Korean"},             {0x0413, "Dutch"},           {0x0414, "Norwegian - Bokmal"},
    {0x0415, "Polish"},             {0x0416, "Brazilian Portuguese"}, {0x0418, "Romanian"},
    {0x0419, "Russian"},            {0x041A, "Croato-Serbian (Latin)"}, {0x041B, "Slovak"},
    {0x041D, "Swedish"},            {0x041F, "Turkish"},         {0x0804, "Simplified Chinese"},
    {0x0807, "Swiss German"},       {0x0809, "U.K. English"},    {0x080A, "Mexican Spanish"},
    {0x080C, "Belgian French"},     {0x0810, "Swiss Italian"},   {0x0813, "Belgian Dutch"},
    {0x0814, "Norwegian - Nynorsk"}, {0x0816, "Portuguese"},     {0x0C0C, "Canadian French"},
    {0x100C, "Swiss French"},
};

// The part before the last separator, without it; a name with no separator gives an empty string,
// which SameFolder takes as the current folder.
std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Compares the resolved host paths, so different spellings of one folder can match. If either does
// not resolve, the folders count as different.
bool SameFolder(const std::string& a, const std::string& b) {
  const auto ha = kernel::ResolvePath(a.empty() ? "." : a);
  const auto hb = kernel::ResolvePath(b.empty() ? "." : b);
  return ha && hb && *ha == *hb;
}

// No separator is added after a drive's colon, since "A:" and "A:\" do not mean the same folder.
// An empty folder leaves the bare name.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return (last == '\\' || last == '/' || last == ':') ? folder + name : folder + "\\" + name;
}

// Copies text into a caller's buffer of *len bytes: false when it does not
// fit (the buffer then holds as much as fits). *len becomes the length
// needed with the NUL.
bool Give(LPSTR buf, UINT* len, const std::string& text) {
  // The capacity is read before *len is overwritten with the length needed. A null len counts as
  // no room at all, so nothing is copied.
  const UINT have = len ? *len : 0;
  if (buf && have > 0) kernel::CopyCut(buf, have, text);
  if (len) *len = static_cast<UINT>(text.size() + 1);
  // Strictly greater, to leave room for the NUL: a text of 6 characters needs a buffer of 7.
  return have > text.size();
}

}  // namespace

DWORD GetFileVersionInfoSize(LPCSTR lpstrFilename, DWORD* lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  const auto block = BlockOf(lpstrFilename);
  return block ? static_cast<DWORD>(block->size()) : 0;
}

BOOL GetFileVersionInfo(LPCSTR lpstrFilename, DWORD dwHandle, DWORD dwLen, void* lpData) {
  (void)dwHandle;  // always 0
  // Four bytes are the least that hold a node's two length words, the first of which is rewritten
  // below.
  if (!lpData || dwLen < 4) return FALSE;
  const auto block = BlockOf(lpstrFilename);
  if (!block) return FALSE;
  // The cast to WORD further down loses nothing, because Write16 refuses blocks longer than 0xFFFF
  // bytes.
  const std::size_t n = std::min<std::size_t>(dwLen, block->size());
  auto* out = static_cast<BYTE*>(lpData);
  std::memcpy(out, block->data(), n);
  // A cut copy says its own length, so that no query reads past it.
  kernel::PutLe16(out, static_cast<WORD>(n));
  return TRUE;
}

BOOL VerQueryValue(const void* pBlock, LPCSTR lpSubBlock, void** lplpBuffer, UINT* lpuLen) {
  if (!pBlock || !lpSubBlock || !lplpBuffer || !lpuLen) return FALSE;
  const auto* b = static_cast<const BYTE*>(pBlock);
  // The block's first word is its total length and the only bound there is, so pBlock must be a
  // block as GetFileVersionInfo leaves it.
  const std::size_t size = kernel::GetLe16(b);
  const auto found = ver::Query16(std::span<const BYTE>(b, size), lpSubBlock);
  // A node that exists but has no value, such as "\StringFileInfo", is answered like one that is
  // missing.
  if (!found || found->length == 0) {
    *lplpBuffer = nullptr;
    *lpuLen = 0;
    return FALSE;
  }
  *lplpBuffer = const_cast<BYTE*>(b + found->offset);  // the caller's own block
  *lpuLen = static_cast<UINT>(found->length);
  return TRUE;
}

UINT VerLanguageName(UINT wLang, LPSTR szLang, UINT nSize) {
  const auto it = std::find_if(std::begin(kLanguages), std::end(kLanguages),
                               [wLang](const Language& l) { return l.id == wLang; });
  const std::string name = it != std::end(kLanguages) ? it->name : "Unknown language";
  if (!szLang || nSize == 0) return 0;
  return static_cast<UINT>(kernel::CopyCut(szLang, nSize, name));
}

DWORD VerFindFile(UINT uFlags, LPCSTR szFileName, LPCSTR szWinDir, LPCSTR szAppDir, LPSTR szCurDir,
                  UINT* lpuCurDirLen, LPSTR szDestDir, UINT* lpuDestDirLen) {
  (void)szWinDir;  // the SYSTEM folder is the Windows folder's own
  const std::string name = kernel::PlainFileName(szFileName ? szFileName : "");
  std::string dest;
  // The shared flag outranks szAppDir: with it set, szAppDir is not looked at, even when no system
  // directory is obtained.
  if (uFlags & VFFF_ISSHAREDFILE) {
    char sys[260] = {};
    if (GetSystemDirectory(sys, sizeof sys) > 0) dest = sys;
  } else if (szAppDir) {
    dest = szAppDir;
  }
  std::string current;
  std::string found;
  if (!name.empty()) {
    OFSTRUCT of;
    // OF_EXIST only tests for the file. The destination is tried first, so a copy there hides one
    // elsewhere; the bare name then leaves the choice to OpenFile's own search, which reports the
    // full path in szPathName.
    if (OpenFile(JoinPath(dest, name).c_str(), &of, OF_EXIST) != HFILE_ERROR) {
      current = dest;
      found = JoinPath(dest, name);
    } else if (OpenFile(name.c_str(), &of, OF_EXIST) != HFILE_ERROR) {
      found = of.szPathName;
      current = FolderOf(found);
    }
  }
  DWORD result = 0;
  // Without a copy anywhere, neither this flag nor the in-use flag is set.
  if (!found.empty() && !SameFolder(current, dest)) result |= VFF_CURNEDEST;
  if (!found.empty()) {
    if (const auto host = kernel::ResolvePath(found); host && kernel::IsFileInUse(*host)) result |= VFF_FILEINUSE;
  }
  // Both buffers are always handled, so both needed lengths come back even when the first is too
  // small.
  if (!Give(szCurDir, lpuCurDirLen, current)) result |= VFF_BUFFTOOSMALL;
  if (!Give(szDestDir, lpuDestDirLen, dest)) result |= VFF_BUFFTOOSMALL;
  return result;
}

namespace {

const kernel::LibraryExport kEntries[] = {
    {6, "GETFILEVERSIONINFOSIZE", kernel::ExportProc(&GetFileVersionInfoSize)},
    {7, "GETFILEVERSIONINFO", kernel::ExportProc(&GetFileVersionInfo)},
    {8, "VERFINDFILE", kernel::ExportProc(&VerFindFile)},
    {10, "VERLANGUAGENAME", kernel::ExportProc(&VerLanguageName)},
    {11, "VERQUERYVALUE", kernel::ExportProc(&VerQueryValue)},
};

// Has to stay above kRegistered: objects in one file are initialised in the order they are
// defined, and the registration is given this table's address.
const kernel::LibraryExports kExports = {"VER", kEntries, std::size(kEntries), nullptr};

// Linked into a program, the library is a module of it from the start.
const bool kRegistered = kernel::RegisterLinkedLibrary(&kExports) != nullptr;

}  // namespace

const kernel::LibraryExports* MdGetLibraryExports() { return &kExports; }
