// Helpers of the message classes for the objects they carry on the wire.
#pragma once

#include <memory>

#include "notebook/model/graphwalk.h"
#include "notebook/base/omisc.h"
#include "platform/afx/afxexcept.h"
#include "platform/kit/rwcollect.h"
#include "platform/kit/rwvstream.h"

namespace omwire {

// Writes a reference that may be null (the nil object).
inline void PutObject(RWvostream& s, const RWCollectable* p) {
  if (OmSaveObjectToStream(p, s) != 0) AfxThrowFileException(CFileException::generic);
}

// Reads an object of class T (or nil) that the message will own; anything
// else is a bad message.
// An object of another class is freed with only what its own read made: a
// graph walk from it could reach, through a back reference, the message
// being read or an object another part of it owns.
template <class T>
std::unique_ptr<T> GetObject(RWvistream& s) {
  return std::unique_ptr<T>(OmRestoreOwnedObject<T>(s, CFileException::generic));
}

template <class T>
std::unique_ptr<T> CopyOf(const T* p) {
  return p != nullptr ? std::make_unique<T>(*p) : nullptr;
}

}  // namespace omwire
