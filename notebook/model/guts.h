// Checks that the document classes' guts make on each medium: a failed value
// stream raises CFileException generic after the fields; on a file, an error
// shown before a write or an incomplete write raises diskFull, and an error
// shown before a read or an incomplete read raises endOfFile.
#pragma once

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
