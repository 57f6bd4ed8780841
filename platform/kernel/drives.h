// The drives of the PC: what each letter's folder is, its type, cluster
// size, free space (the real figure of its file system, or one set) and
// write protection; answers in drive paths ("C:\WINDOWS") for folders that
// lie inside a mapped drive; temporary file names.
//
// The processes of a run share the table through the environment variable
// MD_DRIVES, read when the table is first used:
//   C=DIR1;A=DIR2,removable,protected;D=DIR3,cluster=512,free=1000000
// each DIR a folder on this machine; the words after it are "removable",
// "fixed" (the default), "remote", "protected", "cluster=BYTES" and
// "free=BYTES".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/kernel/windef.h"

inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;

// GetTempFileName: the drive letter or'ed with this is used as it is,
// whatever TEMP says.
inline constexpr BYTE TF_FORCEDRIVE = 0x80;

// The type of drive nDrive (0 = A); 0 when it is not mapped.
UINT GetDriveType(int nDrive);

// A name "~PREuuuu.TMP" (the prefix's first three characters, uuuu the
// number in hexadecimal) in the temporary folder of the drive: TEMP's
// folder when TEMP names a folder on that drive (drive 0: TEMP's drive
// when TEMP names a folder inside a mapped drive, else C:), else the
// drive's root. With uUnique 0 a free number is chosen and the file is
// created, exclusively, so that two callers never share a name; with
// another number the name is only made. Answers the number and writes the
// drive path into lpTempFileName (at least 144 bytes); 0 on failure, also
// when the whole name would not fit in 144 bytes (nothing is created).
int GetTempFileName(BYTE cDriveLetter, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);

namespace kernel {

struct DriveSettings {
  std::string folder;  // on this machine; "" unmapped
  UINT type = DRIVE_FIXED;
  DWORD clusterBytes = 4096;
  std::optional<std::uint64_t> freeBytes;  // nothing: the file system's own figure
  bool writeProtected = false;
};

// A letter's settings (either case); false for anything but a letter.
bool SetDrive(char drive, const DriveSettings& settings);
DriveSettings Drive(char drive);
// Reads a table in the MD_DRIVES form into the drive table; false (and
// nothing changed) when an entry does not read.
bool SetDrives(std::string_view table);

// Free bytes of a drive, 64-bit; nothing for an unmapped drive.
std::optional<std::uint64_t> DriveFreeBytes(char drive);
// A 64-bit size or free figure where 32 bits are answered: at most
// 0x7FFFFFFF, never a wrapped figure.
constexpr DWORD Cap32(std::uint64_t v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(v); }

// The mapped drive whose folder holds a path of this machine (the longest
// such folder), and that path as a drive path ("C:\WINDOWS\SYSTEM").
std::optional<char> DriveOfHostPath(const std::string& hostPath);
std::optional<std::string> DrivePathOf(const std::string& hostPath);
// Whether a path of this machine lies on a write-protected drive.
bool OnProtectedDrive(const std::string& hostPath);

}  // namespace kernel
