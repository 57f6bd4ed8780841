// Checks that the document classes' guts make on each medium: a failed value
// stream raises CFileException generic; a file in error raises diskFull
// after a write and endOfFile after a read.
//
// A class moves its fields with the media's shared put and get (see
// platform/kit/rwcollect.h), once for both media where the layouts agree,
// and checks with GutsSaved or GutsRestored after the fields and before
// what depends on them (a nested object, a count). Both media stop moving
// at their first failure, so one check after several fields raises what a
// check after each would.
#pragma once

#include <type_traits>

#include "notebook/base/omisc.h"
#include "platform/afx/afxexcept.h"
#include "platform/kit/rwfile.h"
#include "platform/kit/rwvstream.h"

inline void GutsCheckStream(const RWvios& s) {
  if (s.fail()) AfxThrowFileException(CFileException::generic);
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
// (OmFileVersion() == kOmFileVersionOld) lack: a value stream
// always does.
inline bool GutsNewLayout(const RWvistream&) { return true; }
inline bool GutsNewLayout(const RWFile&) {
  return OmFileVersion() != kOmFileVersionOld;
}
