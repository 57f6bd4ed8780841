// The version library, module "VER": version blocks of files, the values
// in them, language names and the choice of where a file goes.
//
// A file's block is its PE version resource or the ".mdversion" section of
// one of the suite's own ELF files; callers always get the 16-bit form
// (verblock.h), with Windows-1252 strings.
#pragma once

#include "platform/kernel/windef.h"
#include "platform/ver/verblock.h"

using ver::VS_FIXEDFILEINFO;

// File flags, operating systems and types of the fixed information.
inline constexpr DWORD VS_FF_DEBUG = 0x01;
inline constexpr DWORD VS_FF_PRERELEASE = 0x02;
inline constexpr DWORD VS_FF_PATCHED = 0x04;
inline constexpr DWORD VS_FF_PRIVATEBUILD = 0x08;
inline constexpr DWORD VS_FF_INFOINFERRED = 0x10;
inline constexpr DWORD VS_FF_SPECIALBUILD = 0x20;
inline constexpr DWORD VOS_DOS_WINDOWS16 = 0x00010001;
inline constexpr DWORD VFT_APP = 1;
inline constexpr DWORD VFT_DLL = 2;

// VerFindFile.
inline constexpr UINT VFFF_ISSHAREDFILE = 0x0001;
inline constexpr DWORD VFF_CURNEDEST = 0x0001;    // the current copy is not in the destination
inline constexpr DWORD VFF_FILEINUSE = 0x0002;    // the current copy is in use
inline constexpr DWORD VFF_BUFFTOOSMALL = 0x0004;

// The block's size in bytes, 0 for a file without one (or that cannot be
// read). *lpdwHandle is set to 0.
DWORD GetFileVersionInfoSize(LPCSTR lpstrFilename, DWORD* lpdwHandle);
// Copies the block, at most dwLen bytes (a shorter copy is cut to a block
// of that length); FALSE for a file without one.
BOOL GetFileVersionInfo(LPCSTR lpstrFilename, DWORD dwHandle, DWORD dwLen, void* lpData);
// The value that lpSubBlock names in a block from GetFileVersionInfo:
// "\\" the fixed information, "\\VarFileInfo\\Translation",
// "\\StringFileInfo\\040904E4\\key" (text with its NUL; *lpuLen counts it).
BOOL VerQueryValue(const void* pBlock, LPCSTR lpSubBlock, void** lplpBuffer, UINT* lpuLen);
// The name of a language id; the characters copied (at most nSize - 1).
UINT VerLanguageName(UINT wLang, LPSTR szLang, UINT nSize);
// Where szFileName goes (szDestDir: the SYSTEM folder for a shared file,
// else szAppDir) and where a copy of it is now (szCurDir: the destination
// when it is there, else the folder OpenFile's search finds it in, else
// empty), with the VFF_ flags.
DWORD VerFindFile(UINT uFlags, LPCSTR szFileName, LPCSTR szWinDir, LPCSTR szAppDir, LPSTR szCurDir,
                  UINT* lpuCurDirLen, LPSTR szDestDir, UINT* lpuDestDirLen);
