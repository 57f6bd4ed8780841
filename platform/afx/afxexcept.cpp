/*
 * Supplies the text of file exceptions and the raise helpers, each of which throws a fresh
 * exception by value; a file exception's text depends on its cause alone, and causes without a
 * case share the class name.
 */
#include "platform/afx/afxexcept.h"

const char* CFileException::what() const noexcept {
  switch (m_cause) {
    case generic: return "CFileException: generic";
    case badSeek: return "CFileException: bad seek";
    case lockViolation: return "CFileException: lock violation";
    case diskFull: return "CFileException: disk full";
    case endOfFile: return "CFileException: end of file";
    default: return "CFileException";
  }
}

void AfxThrowMemoryException() { throw CMemoryException(); }
void AfxThrowFileException(int cause, long lOsError) { throw CFileException(cause, lOsError); }

void AfxThrowResourceException() { throw CResourceException(); }
void AfxThrowNotSupportedException() { throw CNotSupportedException(); }
