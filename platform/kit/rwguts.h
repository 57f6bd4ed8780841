// Shared by the guts of the kit's classes (and the program's): a move that
// does not complete is reported as the kit's read or write error, and what
// a failed read made is freed again.
#pragma once

#include <vector>

#include "platform/kit/rwerr.h"
#include "platform/kit/rwfile.h"
#include "platform/kit/rwvstream.h"

inline void rwCheckWrite(bool ok) {
  if (!ok) rwReportError(RWErrId::Write);
}

inline void rwCheckRead(bool ok) {
  if (!ok) rwReportError(RWErrId::Read);
}

// The same checks after a class's fields were moved with put or get: a file
// that shows an error is reported; a value stream keeps its failed state for
// the caller to see.
inline void rwCheckSaved(const RWvostream&) {}
inline void rwCheckSaved(const RWFile& f) { rwCheckWrite(!f.Error()); }
inline void rwCheckRestored(const RWvistream&) {}
inline void rwCheckRestored(const RWFile& f) { rwCheckRead(!f.Error()); }

class RWCollectable;

// Deletes objects that the running read created and that no other object
// took over, after the read failed: each root, and inside the kit's own
// containers (collections, associations) every object that the same read
// created after the container (references can only point back, so those
// were made during the container's own read). Program classes free their
// own members in their destructors. Each object is deleted once; skip (the
// container whose own read failed, or nullptr) never is.
void rwDestroyReadObjects(const std::vector<RWCollectable*>& roots, const RWGraphIn& g,
                          const RWCollectable* skip);
