// DOS-style file services: handles, open, create-new, read, write, seek,
// close, and find first/next with wildcards. Paths are system paths
// (kernel::ResolvePath); names compare without regard to case, as on DOS.
// Every failing call answers -1 and leaves a DOS error code for
// DosLastError (the current task's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>

#include "platform/kernel/windef.h"

namespace kernel {

// DOS error codes.
inline constexpr WORD DOSERR_NONE = 0;
inline constexpr WORD DOSERR_FILE_NOT_FOUND = 2;
inline constexpr WORD DOSERR_PATH_NOT_FOUND = 3;
inline constexpr WORD DOSERR_TOO_MANY_FILES = 4;
inline constexpr WORD DOSERR_ACCESS_DENIED = 5;
inline constexpr WORD DOSERR_INVALID_HANDLE = 6;
inline constexpr WORD DOSERR_INVALID_ACCESS = 12;
inline constexpr WORD DOSERR_WRITE_FAULT = 29;
inline constexpr WORD DOSERR_READ_FAULT = 30;
inline constexpr WORD DOSERR_INVALID_DRIVE = 15;
inline constexpr WORD DOSERR_NO_MORE_FILES = 18;
inline constexpr WORD DOSERR_WRITE_PROTECT = 19;
inline constexpr WORD DOSERR_SHARING_VIOLATION = 32;
inline constexpr WORD DOSERR_DISK_FULL = 39;
inline constexpr WORD DOSERR_FILE_EXISTS = 80;

// Open modes: access in the low bits, sharing above (0 is the
// compatibility mode). An open whose access another holder denies, or
// that denies an access another holder has (inuse.h), fails with
// DOSERR_SHARING_VIOLATION; so does creating over a file whose writing a
// holder denies.
inline constexpr WORD DOS_READ = 0x00;
inline constexpr WORD DOS_WRITE = 0x01;
inline constexpr WORD DOS_READWRITE = 0x02;
inline constexpr WORD DOS_EXCLUSIVE = 0x10;
inline constexpr WORD DOS_DENY_WRITE = 0x20;
inline constexpr WORD DOS_DENY_READ = 0x30;
inline constexpr WORD DOS_DENY_NONE = 0x40;

// Seek origins.
inline constexpr WORD DOS_SEEK_SET = 0;
inline constexpr WORD DOS_SEEK_CUR = 1;
inline constexpr WORD DOS_SEEK_END = 2;

// File attributes. Read-only is the owner's write bit; the others are
// kept in an extended attribute of the file. A search with attributes 0
// finds no hidden and no system files.
inline constexpr BYTE DOS_ATTR_NORMAL = 0x00;
inline constexpr BYTE DOS_ATTR_READONLY = 0x01;
inline constexpr BYTE DOS_ATTR_HIDDEN = 0x02;
inline constexpr BYTE DOS_ATTR_SYSTEM = 0x04;
inline constexpr BYTE DOS_ATTR_ARCHIVE = 0x20;

#pragma pack(push, 1)
// DOS find data, 43 bytes.
struct DosFindData {
  BYTE reserved[21];  // the search's own state
  BYTE attribute;
  WORD time;  // DOS packed time
  WORD date;  // DOS packed date
  DWORD size;  // clamped to 0xFFFFFFFF
  char name[13];  // NUL-terminated; longer names are not found
};
#pragma pack(pop)
static_assert(sizeof(DosFindData) == 43);

// A handle (0 and up, below 0x8000) or -1.
int DosOpen(std::string_view path, WORD mode);
// Creates a new file for reading and writing; fails with DOSERR_FILE_EXISTS
// when the file is there already.
int DosCreateNew(std::string_view path);
// Creates a file for reading and writing, or empties the one there.
int DosCreate(std::string_view path);
// Deletes a file; 0 or -1.
int DosDelete(std::string_view path);
// Renames a file; the new name must not exist (DOSERR_ACCESS_DENIED).
int DosRename(std::string_view from, std::string_view to);
// Makes or removes one folder: 0 or -1 (DOSERR_ACCESS_DENIED when the
// folder is there already, or is not empty).
int DosMkdir(std::string_view path);
int DosRmdir(std::string_view path);
// The attributes of a file, or -1; setting them answers 0 or -1.
int DosGetAttributes(std::string_view path);
int DosSetAttributes(std::string_view path, BYTE attributes);
// A handle's file date and time (DOS packed, local time, 2-second steps):
// 0 or -1.
int DosGetFileTime(int handle, WORD& date, WORD& time);
int DosSetFileTime(int handle, WORD date, WORD time);

// These rules are the layer's own, so they hold for root too: writing,
// deleting or renaming onto a read-only file fails with
// DOSERR_ACCESS_DENIED; any change on a write-protected drive with
// DOSERR_WRITE_PROTECT; deleting or renaming a file in use, or renaming
// onto one, with DOSERR_SHARING_VIOLATION.

// Bytes read or written, or -1.
int DosRead(int handle, std::span<BYTE> bytes);
int DosWrite(int handle, std::span<const BYTE> bytes);
// The new position from the start, or -1.
std::int64_t DosSeek(int handle, std::int64_t offset, WORD origin);
// 0 or -1.
int DosClose(int handle);
// Handles are checked: one this layer did not hand out, or has closed,
// fails with DOSERR_INVALID_HANDLE and reaches no descriptor.

// DOS handles never take these numbers: the LZ library's handles are
// these numbers (lzexpand.h), and its calls tell the two kinds apart by
// number.
inline constexpr int kLzHandleFirst = 400;
inline constexpr int kLzHandleCount = 16;

// Takes a handle out of the layer's keeping, for an owner that closes the
// descriptor itself (a stream): false when it is no open handle.
bool DosDetachHandle(int handle);

// Find first and next. pattern's name part may hold '*' and '?' (DOS
// rules: '*' matches the rest of the name or of the extension); matches
// come in name order. 0 with data filled, or -1 (DOSERR_NO_MORE_FILES
// when nothing (more) matches). A search that has reported its end has
// released what it held; DosFindClose releases one left before its end.
int DosFindFirst(std::string_view pattern, BYTE attributes, DosFindData& data);
int DosFindNext(DosFindData& data);
void DosFindClose(DosFindData& data);

// Whether name (a plain name) matches a DOS wildcard pattern, without
// regard to case.
bool DosNameMatches(std::string_view pattern, std::string_view name);

WORD DosLastError();
// For the layer's other DOS calls: sets the task's last error and answers
// -1, or clears it.
int DosFail(WORD code);
void DosSucceed();

// The current drive and the current folder of each drive, as DOS keeps
// them for a task. Until the task changes either, they follow the
// process's working folder: its drive (the mapped drive whose folder holds
// it) is current and it is that drive's current folder; every other drive
// is at its root. A relative path ("X.TXT") is taken from the current
// folder of the current drive, "C:X.TXT" from C:'s current folder, and
// once the task has a current drive of its own, "\X.TXT" (a backslash
// first) from that drive's root; "/..." stays a path of this machine.
//
// The current drive, 0 = A; -1 when the working folder lies on no mapped
// drive.
int DosGetDrive();
// Makes a mapped drive (0 = A) current: 0, or -1 with DOSERR_INVALID_DRIVE.
int DosSetDrive(int drive);
// Changes the current folder of the path's drive (the current drive's for
// a path without one) to an existing folder: 0, or -1 with
// DOSERR_PATH_NOT_FOUND (DOSERR_INVALID_DRIVE for an unmapped drive). The
// current drive stays what it was.
int DosChdir(std::string_view path);
// The current folder of a drive (0 = the current drive, 1 = A) as a drive
// path, "C:\MUNDEO" or "C:\"; nullopt (DOSERR_INVALID_DRIVE) for an
// unmapped drive. With no current drive, 0 answers the working folder as a
// path of this machine.
std::optional<std::string> DosCurrentFolder(int drive);
// The current folder of the current drive as a path of this machine.
std::string CurrentHostFolder();

}  // namespace kernel

// Error modes: which of the system's error boxes a task lets appear.
inline constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
inline constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
inline constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// Sets the current task's error mode and answers the one before (0 for a
// new task). This
// layer shows none of those boxes: a failing drive fails the call with its
// DOS code whatever the mode, which is what SEM_FAILCRITICALERRORS asks.
UINT SetErrorMode(UINT uMode);
