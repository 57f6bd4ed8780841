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
// The same with the permission bits a new file gets (before the umask).
int OmCreateMeetingFile(LPCSTR pszPath, DWORD dwVersion, int nKind, RWFileManager** ppFile, unsigned nMode);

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

// ---------------------------------------------------------------- file names
// Paths here are system paths: '\' or '/' between folders, an optional
// drive letter; the extension is what follows the last '.' of the last
// component.

class RWCString;

// A new string (delete): pszPath with its extension replaced by ".PRV"
// (bPrivate) or ".MTG", or added when it has none; NULL when it already
// ends in that extension (ASCII case ignored) or pszPath is NULL.
RWCString* OmCompanionFileName(LPCSTR pszPath, BOOL bPrivate);
// A new string (delete[]): drive, folder and name of pszPath with the
// extension ".~00" to ".~99", the lowest whose file does not exist; NULL
// when all hundred exist.
char* OmBackupFileName(LPCSTR pszPath);
// Drive, folder and name of pszPath with the extension ".$$$" (delete[]).
char* OmRecoveryFileName(LPCSTR pszPath);
// Puts the file's data and the folder entry naming it on disk: 0, or -1
// when a step fails.
int OmCommitFile(LPCSTR pszPath);
// Cuts the file at dwLength: 0, or -1 for a NULL path or a failed step.
int OmTruncateFile(LPCSTR pszPath, DWORD dwLength);

// ---------------------------------------------------------------- folders
// The folder of the program file, ending in a separator (delete[]); NULL
// when it cannot be had. OmSetProgramFolder replaces it for the task (a
// program whose files lie elsewhere, or a test); NULL goes back to the
// program file's folder.
char* OmProgramFolder();
void OmSetProgramFolder(LPCSTR pszFolder);
BOOL OmFolderExists(LPCSTR pszFolder);
// Whether the file can be opened for writing (created when missing, and
// then removed again). The probe is created exclusively, owner-only, and
// never follows a link.
BOOL OmCanWriteFile(LPCSTR pszPath);
// "$$$PANIC.MTG" in the folder (delete[]); NULL for a NULL or missing
// folder.
char* OmPanicFileInFolder(LPCSTR pszFolder);
// The emergency file of the public meeting (delete[]): in the program
// folder when it can be written there, else in the working folder
// (OmTempFolder); NULL when neither can take it. A folder that other users
// may write to gets a folder of this user's own ("mdpanic-" and the user
// id, owner-only) to hold the file.
char* OmPanicFileName();

// ---------------------------------------------------------------- settings
// A private INI value; key, default, section and file name are string ids
// (the texts of the task's string table).
int OmProfileInt(UINT idKey, int nDefault, UINT idSection, UINT idFile);
// The value into pBuf (cbBuf bytes), answered; with a NULL pBuf a new
// 128-byte buffer (delete[]), or NULL when nothing was read.
char* OmProfileString(UINT idKey, LPCSTR pszDefault, char* pBuf, int cbBuf, UINT idSection, UINT idFile);
// String ids of the settings: section "Debug", file "MDDATA.INI", keys
// "BlobCacheSize" and "BlobCacheDir".
inline constexpr UINT kOmIdsDebugSection = 604;
inline constexpr UINT kOmIdsIniFile = 605;
inline constexpr UINT kOmIdsBlobCacheSize = 645;
inline constexpr UINT kOmIdsBlobCacheDir = 646;
