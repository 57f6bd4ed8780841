// Checks that the document classes' guts make on each medium: a failed value
// stream raises CFileException generic after the fields; on a file, an error
// shown before a write or an incomplete write raises diskFull, and an error
// shown before a read or an incomplete read raises endOfFile.
//
// A class whose layouts agree moves its fields once, with the media's shared
// put and get (see platform/kit/rwcollect.h), and ends with GutsSaved or
// GutsRestored. Both media stop moving at their first failure, so one check
// after the fields raises what a check after each field would.
#pragma once

#include <type_traits>

#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omisc.h"
#include "platform/afx/afxexcept.h"
#include "platform/kit/rwfile.h"
#include "platform/kit/rwvstream.h"

inline void GutsCheckStream(const RWvios& s) {
  if (s.fail()) AfxThrowFileException(CFileException::generic);
}

template <class T>
void GutsWrite(RWFile& f, T v) {
  if (f.Error() || !f.Write(v)) AfxThrowFileException(CFileException::diskFull);
}

template <class T>
void GutsRead(RWFile& f, T& v) {
  if (f.Error() || !f.Read(v)) AfxThrowFileException(CFileException::endOfFile);
}

inline void GutsSaved(const RWvostream& s) { GutsCheckStream(s); }
inline void GutsSaved(const RWFile& f) {
  if (f.Error()) AfxThrowFileException(CFileException::diskFull);
}
inline void GutsRestored(const RWvistream& s) { GutsCheckStream(s); }
inline void GutsRestored(const RWFile& f) {
  if (f.Error()) AfxThrowFileException(CFileException::endOfFile);
}

// Writes a reference to p (nullptr: the nil object); a failure raises the
// medium's write cause (generic on a stream, diskFull on a file) at once.
inline void GutsSaveObject(const RWCollectable* p, RWvostream& s) {
  if (OmSaveObjectToStream(p, s) != 0) AfxThrowFileException(CFileException::generic);
}
inline void GutsSaveObject(const RWCollectable* p, RWFile& f) {
  if (OmSaveObjectToFile(p, f) != 0) AfxThrowFileException(CFileException::diskFull);
}

// Whether Medium is a value stream (a peer's medium) rather than a file.
template <class Medium>
inline constexpr bool GutsIsStream = std::is_base_of_v<RWvios, Medium>;

// The cause a failed restore raises on the medium.
constexpr int GutsReadCause(const RWvistream&) { return CFileException::generic; }
constexpr int GutsReadCause(const RWFile&) { return CFileException::endOfFile; }

// Whether the medium holds the fields that meeting files of the older layout
// (CObjectManager::FileVersion() == kOmFileVersionOld) lack: a value stream
// always does.
inline bool GutsNewLayout(const RWvistream&) { return true; }
inline bool GutsNewLayout(const RWFile&) {
  return CObjectManager::FileVersion() != kOmFileVersionOld;
}
