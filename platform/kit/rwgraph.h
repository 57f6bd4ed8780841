// Object graphs on both media. A top-level write or read starts a table of
// objects (the null object is number 0); nested writes and reads made from
// inside an object's guts use the same table, so an object met again is
// written as a reference to its number.
#pragma once

#include "platform/kit/rwcollect.h"
#include "platform/kit/rwfile.h"
#include "platform/kit/rwvstream.h"

// Writes p (nullptr allowed: the null object).
void rwSaveObject(RWvostream& s, const RWCollectable* p);
void rwSaveObject(RWFile& f, const RWCollectable* p);

// Reads one object, created through the class registry. Returns false when
// the read yields nothing (end of stream, a stream marked failed); otherwise
// true with out set to the object, or nullptr for the null object. Bad
// references, unknown class ids, a bad file magic or nesting deeper than
// kRWMaxRestoreDepth are reported through the kit's error handler.
bool rwRestoreObject(RWvistream& s, RWCollectable*& out);
bool rwRestoreObject(RWFile& f, RWCollectable*& out);

// Reads one object into obj, which the caller supplies (a reference must
// name obj itself). Returns false when the read yields nothing.
bool rwRestoreObjectInto(RWvistream& s, RWCollectable& obj);
bool rwRestoreObjectInto(RWFile& f, RWCollectable& obj);

// Stream-style forms of the same operations.
RWvostream& operator<<(RWvostream& s, const RWCollectable* p);
RWvostream& operator<<(RWvostream& s, const RWCollectable& obj);
RWvistream& operator>>(RWvistream& s, RWCollectable*& p);  // nothing gives nullptr
RWvistream& operator>>(RWvistream& s, RWCollectable& obj);
RWFile& operator<<(RWFile& f, const RWCollectable* p);
RWFile& operator<<(RWFile& f, const RWCollectable& obj);
RWFile& operator>>(RWFile& f, RWCollectable*& p);
RWFile& operator>>(RWFile& f, RWCollectable& obj);
