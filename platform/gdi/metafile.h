// Metafiles: drawing recorded as standard Windows metafile records (an
// 18-byte header, then records of a 32-bit size in words, a function word
// and parameter words, ending with a 3-word record of function 0), so the
// bytes are what outside readers of the format expect.
//
// A metafile handle is the handle of a global memory block (GlobalSize and
// GlobalLock work on it) that holds the metafile's bytes, header first; a
// metafile on disk is read into such a block. Playing checks the header and
// every record's size against the data; a metafile that fails the checks is
// refused as a whole and nothing of it is played.
#pragma once

#include "platform/gdi/wingdi.h"

MD_DECLARE_HANDLE(HMETAFILE);

#pragma pack(push, 2)
struct METAHEADER {
  WORD mtType = 1;        // 1 in memory, 2 on disk
  WORD mtHeaderSize = 9;  // words
  WORD mtVersion = 0x0300;
  DWORD mtSize = 0;       // words, header and records
  WORD mtNoObjects = 0;   // entries of the object table
  DWORD mtMaxRecord = 0;  // words of the largest record
  WORD mtNoParameters = 0;
};
// One record inside a metafile's bytes (rdSize words in all).
struct METARECORD {
  DWORD rdSize = 0;
  WORD rdFunction = 0;
  WORD rdParm[1] = {};
};
#pragma pack(pop)
static_assert(sizeof(METAHEADER) == 18);

// The object table of a metafile being played: the objects its records
// created, by the index the records use; as many entries as mtNoObjects.
struct HANDLETABLE {
  HGDIOBJ objectHandle[1];
};

// A metafile with the mapping it is meant to be played in, as the
// clipboard carries it (extents in hundredths of a millimetre for
// MM_ISOTROPIC and MM_ANISOTROPIC).
struct METAFILEPICT {
  int mm = 0;
  int xExt = 0;
  int yExt = 0;
  HMETAFILE hMF = nullptr;
};

// A metafile DC; fileName NULL records in memory, otherwise the metafile is
// written to that file when closed. NULL on failure.
HDC CreateMetaFile(LPCSTR fileName);
// Ends the recording and deletes the DC: the metafile, NULL for a DC that
// is no metafile DC or a file that cannot be written.
HMETAFILE CloseMetaFile(HDC hdc);
// A copy in memory (fileName NULL) or written to a file and read back.
HMETAFILE CopyMetaFile(HMETAFILE hmf, LPCSTR fileName);
// Reads a metafile file; NULL when it cannot be read or is malformed.
HMETAFILE GetMetaFile(LPCSTR fileName);
BOOL DeleteMetaFile(HMETAFILE hmf);

// Plays every record into hdc. The objects the metafile creates are
// deleted and the DC's state is put back (SaveDC/RestoreDC) at the end.
// FALSE for a bad handle or DC or malformed data (then nothing is played);
// a record that cannot be played (malformed parameters, a missing object,
// a kind of record this platform does not draw) is skipped.
BOOL PlayMetaFile(HDC hdc, HMETAFILE hmf);

// Calls proc for each record in order, with the object table; proc plays
// a record with PlayMetaFileRecord and returns 0 to stop. TRUE when every
// record was enumerated. As with PlayMetaFile, the table's objects are
// deleted and the DC's state put back at the end.
using MFENUMPROC = int (*)(HDC hdc, HANDLETABLE* table, METARECORD* record, int objects,
                           LPARAM data);
BOOL EnumMetaFile(HDC hdc, HMETAFILE hmf, MFENUMPROC proc, LPARAM data);
// Plays one record of a metafile being enumerated; objects is the size of
// the table. FALSE when the record is malformed, refers to objects the
// table lacks, or its drawing fails.
BOOL PlayMetaFileRecord(HDC hdc, HANDLETABLE* table, METARECORD* record, UINT objects);

// The block of the metafile's bytes; the metafile handle is used up.
HGLOBAL GetMetaFileBits(HMETAFILE hmf);
// A metafile from a block of metafile bytes, which it takes over; NULL
// (the block left to the caller) when the bytes are no valid metafile.
HMETAFILE SetMetaFileBits(HGLOBAL bits);
