// The handle-based file calls of programs (_lopen, _lcreat, _lread,
// _lwrite, _llseek, _lclose) and OpenFile with its OFSTRUCT record and its
// search for a plain file name. Handles are the DOS handles of dosfile.h;
// paths are system paths (kernel::ResolvePath).
#pragma once

#include "platform/kernel/windef.h"

// _lopen access modes (the sharing bits above them are taken as given).
inline constexpr int READ = 0;
inline constexpr int WRITE = 1;
inline constexpr int READ_WRITE = 2;

// OpenFile styles.
inline constexpr UINT OF_READ = 0x0000;
inline constexpr UINT OF_WRITE = 0x0001;
inline constexpr UINT OF_READWRITE = 0x0002;
inline constexpr UINT OF_SHARE_COMPAT = 0x0000;
inline constexpr UINT OF_SHARE_EXCLUSIVE = 0x0010;
inline constexpr UINT OF_SHARE_DENY_WRITE = 0x0020;
inline constexpr UINT OF_SHARE_DENY_READ = 0x0030;
inline constexpr UINT OF_SHARE_DENY_NONE = 0x0040;
inline constexpr UINT OF_PARSE = 0x0100;
inline constexpr UINT OF_DELETE = 0x0200;
inline constexpr UINT OF_VERIFY = 0x0400;
inline constexpr UINT OF_CANCEL = 0x0800;
inline constexpr UINT OF_CREATE = 0x1000;
inline constexpr UINT OF_PROMPT = 0x2000;
inline constexpr UINT OF_EXIST = 0x4000;
inline constexpr UINT OF_REOPEN = 0x8000;

inline constexpr int OFS_MAXPATHNAME = 128;

struct OFSTRUCT {
  BYTE cBytes = 0;      // the record's size
  BYTE fFixedDisk = 0;  // nonzero: the file is on a fixed disk
  WORD nErrCode = 0;    // the DOS error code of a failure
  BYTE reserved[4] = {};
  char szPathName[OFS_MAXPATHNAME] = {};  // the path opened (or that failed)
};

// A handle, or HFILE_ERROR (the DOS error code through kernel::DosLastError).
HFILE _lopen(LPCSTR lpPathName, int iReadWrite);
// Creates or truncates; attribute 0 (normal) only is kept.
HFILE _lcreat(LPCSTR lpPathName, int iAttribute);
// Bytes read or written, or HFILE_ERROR as a UINT. A write that the disk
// cannot hold whole (disk full, a file-size limit) answers the bytes that
// went to disk, fewer than asked.
UINT _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes);
UINT _lwrite(HFILE hFile, LPCSTR lpBuffer, UINT uBytes);
// The new position, or HFILE_ERROR; positions past 0x7FFFFFFF fail.
LONG _llseek(HFILE hFile, LONG lOffset, int iOrigin);
// 0, or HFILE_ERROR.
HFILE _lclose(HFILE hFile);

// Opens, creates, tests or deletes a file. A plain file name (no drive,
// no folder) is looked for in the current folder, the Windows folder, the
// SYSTEM folder and the current program's folder, in that order (created
// in the current folder). lpReOpenBuff receives the path tried last.
// Answers a handle; for OF_EXIST and OF_DELETE a non-negative value; for
// OF_PARSE 0; HFILE_ERROR on failure with the DOS code in nErrCode.
HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT* lpReOpenBuff, UINT wStyle);
