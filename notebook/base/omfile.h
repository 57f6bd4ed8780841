// Meeting-format files and the file-name helpers of the object manager.
//
// A meeting-format file is a space-managed kit file whose first allocated
// block is a 64-byte header block: magic 0xEDCBA098 at +0 and +60, the file
// version at +4, the kind (a signed 16-bit value widened to 32 bits) at +8,
// zeros between. Paths are system paths (kernel::ResolvePath).
#pragma once

#include <cstdint>

#include "platform/kernel/windef.h"

class RWFile;
class RWFileManager;

inline constexpr DWORD kOmHeaderMagic = 0xEDCBA098;
inline constexpr DWORD kOmHeaderSize = 64;
// A wanted version that accepts any stored version.
inline constexpr DWORD kOmAnyVersion = 0xFFFFFFFF;
// Kinds: meeting file, blob-cache swap file; a wanted kind that accepts any.
inline constexpr int kOmKindMeeting = 0;
inline constexpr int kOmKindSwap = 1;
inline constexpr int kOmAnyKind = 2;

// File result codes.
inline constexpr int kOmFileOk = 0;
inline constexpr int kOmFileMissing = 2;     // the file does not exist
inline constexpr int kOmFileNotFormat = 3;   // not a meeting-format file
inline constexpr int kOmFileCannotOpen = 4;  // cannot open or read it
inline constexpr int kOmFileCorrupt = 5;     // kind differs or cannot be taken apart
inline constexpr int kOmFileObsolete = 6;    // older version
inline constexpr int kOmFileNewer = 7;       // newer version
inline constexpr int kOmFileCannotSave = 8;
inline constexpr int kOmFileDiskFull = 9;    // disk full or not written to disk
inline constexpr int kOmFileExists = 11;

// A new string (the caller deletes it with delete[]): the folder, a
// backslash when it does not end in one, the prefix and the first number
// from 1 ("%u") that names no existing file; NULL when none can be made.
char* OmUniqueFileName(LPCSTR pszFolder, LPCSTR pszPrefix);

// Creates a meeting-format file with the header block, commits it to disk
// and opens it again into *ppFile (the caller deletes it). 0; 11 when the
// file exists; 8 or 9 on failure (the file is removed).
int OmCreateMeetingFile(LPCSTR pszPath, DWORD dwVersion, int nKind, RWFileManager** ppFile);

// Writes the header block as the first allocation of an empty file
// manager and flushes it: 0, 8 when a step fails, 9 when the flush fails.
// For callers that create the file themselves (the blob cache, which locks
// its swap file before the file shows the format).
int OmInitMeetingFile(RWFileManager& file, DWORD dwVersion, int nKind);

// Checks a file without keeping it open: 0 when it is a meeting-format
// file of that version (kOmAnyVersion: any) and kind (kOmAnyKind: any);
// 2 to 7 otherwise. *pdwVersion, when given, receives the stored version.
int OmCheckMeetingFile(LPCSTR pszPath, DWORD dwVersion, int nKind, DWORD* pdwVersion);

// The header test of OmCheckMeetingFile on an open file whose header block
// starts at dwStart: 0, 3, 5, 6 or 7.
int OmReadMeetingHeader(RWFile& file, DWORD dwStart, DWORD dwVersion, int nKind, DWORD* pdwVersion);

// The first of the environment variables MDTEMP, TEMP and TMP that names
// an existing folder, with a trailing separator, as a new string (delete[]);
// "/tmp/" when none does.
char* OmTempFolder();

// "BlobCacheSize" of section "Debug" of MDDATA.INI (KB); -1 when missing.
int OmBlobCacheSizeSetting();
// A new string (delete[]) with "BlobCacheDir" of the same section and a
// trailing separator, when it names an existing folder; NULL otherwise.
char* OmBlobCacheDirSetting();
