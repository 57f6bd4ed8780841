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
template <class T>
std::unique_ptr<T> GetObject(RWvistream& s) {
  std::unique_ptr<RWCollectable, NbGraphDeleter> obj(OmRestoreOwnedReference(s, CFileException::generic));
  if (obj == nullptr) return nullptr;
  auto* typed = dynamic_cast<T*>(obj.get());
  if (typed == nullptr) AfxThrowFileException(CFileException::generic);
  static_cast<void>(obj.release());
  return std::unique_ptr<T>(typed);
}

template <class T>
std::unique_ptr<T> CopyOf(const T* p) {
  return p != nullptr ? std::make_unique<T>(*p) : nullptr;
}

}  // namespace omwire
