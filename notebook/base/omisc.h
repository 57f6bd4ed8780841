// Services of the object manager that the document classes call on: the
// collectable kit's error handler, the object-reference helpers and the
// version of the meeting file being read.
#pragma once

#include "platform/kit/rwguts.h"

#include <cstddef>
#include <cstdint>

#include "platform/afx/afxexcept.h"
#include "platform/kit/rwcollect.h"
#include "platform/kit/rwerr.h"
#include "platform/kit/rwfile.h"
#include "platform/kit/rwvstream.h"

// Meeting-file versions: every file is written in the current layout; the
// older one is still read.
inline constexpr std::uint32_t kOmFileVersion = 0xEDCBA0AE;
inline constexpr std::uint32_t kOmFileVersionOld = 0xEDCBA0AA;

// The object manager's file version (CObjectManager::FileVersion): the
// version of the meeting file that the current task is reading, set from the
// file's header before its objects are restored (kOmFileVersion until a file
// sets it). The file restore operations of the document classes read their
// older layout while it is kOmFileVersionOld.
std::uint32_t& OmFileVersion();

// The program's handler for errors of the collectable kit: file errors raise
// CFileException with a cause by the error's kind (1 seek -> badSeek,
// 2 read -> endOfFile, 3 write -> diskFull, 32 object limit ->
// lockViolation, any other -> generic); every other kit error raises
// CMemoryException. Never returns normally.
void OmKitErrorHandler(const RWError& err);

// Gives the kit OmKitErrorHandler; done once at start-up, before any object is
// read or written. Returns the handler it replaced.
RWErrorHandler OmInstallKitErrorHandler();

// Object references that may be null. A null pointer travels as the kit's nil
// object; anything else through the kit's object-graph save, so that an object
// met again in the same top-level write is a back reference. Each returns the
// medium's error state: 0 when good; for a file 1 when it shows an error, for
// a stream its state bits.
int OmSaveObjectToFile(const RWCollectable* pObj, RWFile& file);
int OmSaveObjectToStream(const RWCollectable* pObj, RWvostream& stream);

// Reads one reference into *ppObj (the nil object gives nullptr). pOwner is
// the object being restored: with nullptr (or no ppObj) nothing is read and
// the result is 0. A read that yields nothing leaves *ppObj untouched.
int OmRestoreObjectFromFile(const void* pOwner, RWFile& file, RWCollectable** ppObj);
int OmRestoreObjectFromStream(const void* pOwner, RWvistream& stream, RWCollectable** ppObj);

// Reads a reference to an object that the caller is to own. Accepted are the
// nil object (nullptr, also when the read yields nothing) and an object that
// this read made; a back reference names an object that already has an owner
// and raises CFileException with nCause.
RWCollectable* OmRestoreOwnedReference(RWvistream& stream, int nCause);
RWCollectable* OmRestoreOwnedReference(RWFile& file, int nCause);

// As OmRestoreOwnedReference, and the object must be a T: an object of
// another class is deleted and raises CFileException with nCause.
template <class T, class Medium>
T* OmRestoreOwnedObject(Medium& medium, int nCause) {
  RWCollectable* p = OmRestoreOwnedReference(medium, nCause);
  if (p == nullptr) return nullptr;
  if (T* t = dynamic_cast<T*>(p)) return t;
  rwDestroyReadObjects({p}, medium.graphIn(), nullptr);
  AfxThrowFileException(nCause);
}

// The position in the current read's object table at which the next object
// that the read makes will be entered (objects read from then on by nested
// reads follow it in order).
std::size_t OmNextRestoreIndex(const RWGraphIn& graph);
