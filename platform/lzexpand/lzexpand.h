// The LZ expansion library: reads files in the SZDD compressed format
// (szdd.h) as though they were expanded, and copies them out expanded. A
// file without the SZDD header reads unchanged through the same calls.
//
// Handles: LZInit and LZOpenFile answer the file's own DOS handle for a
// file that is not compressed, and a handle from LZ_TABLE_BIAS up for a
// compressed one (DOS handles never take those numbers); the other calls
// take either kind. Failures are the negative LZERROR_ codes.
#pragma once

#include "platform/kernel/dosfile.h"
#include "platform/kernel/lfile.h"
#include "platform/kernel/windef.h"

inline constexpr int LZERROR_BADINHANDLE = -1;   // bad source handle
inline constexpr int LZERROR_BADOUTHANDLE = -2;  // bad destination handle
inline constexpr int LZERROR_READ = -3;          // the source is cut or cannot be read
inline constexpr int LZERROR_WRITE = -4;         // the destination is full or cannot be written
inline constexpr int LZERROR_GLOBALLOC = -5;     // no room for another LZ handle
inline constexpr int LZERROR_GLOBLOCK = -6;
inline constexpr int LZERROR_BADVALUE = -7;      // a bad argument
inline constexpr int LZERROR_UNKNOWNALG = -8;    // compressed by a method other than 'A'

// The LZ handles' numbers, which the DOS file handles keep off.
inline constexpr int LZ_TABLE_BIAS = kernel::kLzHandleFirst;
inline constexpr int MAX_LZFILES = kernel::kLzHandleCount;

// Opens with OpenFile; when opened for reading (no OF_CREATE, OF_DELETE,
// OF_EXIST or OF_PARSE), also LZInit. A failed LZInit closes the file.
HFILE LZOpenFile(LPCSTR lpFileName, OFSTRUCT* lpReOpenBuf, UINT wStyle);
// Reads the header of an open file. For a compressed file the LZ handle
// takes the DOS handle over (LZClose closes it).
HFILE LZInit(HFILE hfSrc);
// Expanded bytes read, or an LZERROR_ code.
int LZRead(HFILE hf, LPSTR lpBuffer, int cbRead);
// The new position in the expanded bytes, or an LZERROR_ code (a position
// before the start or past the end: LZERROR_BADVALUE).
LONG LZSeek(HFILE hf, LONG lOffset, int iOrigin);
// Copies the source, expanded, to the destination (a DOS handle): the
// bytes written, or an LZERROR_ code.
LONG LZCopy(HFILE hfSource, HFILE hfDest);
// The same within an LZStart/LZDone bracket.
LONG CopyLZFile(HFILE hfSource, HFILE hfDest);
// Closes either kind of handle.
void LZClose(HFILE hf);
int LZStart();
void LZDone();
