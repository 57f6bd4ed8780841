// Exceptions of the application framework. Thrown by value, caught by
// reference.
#pragma once

#include <exception>

class CException : public std::exception {
 public:
  const char* what() const noexcept override { return "CException"; }
};

class CMemoryException : public CException {
 public:
  const char* what() const noexcept override { return "CMemoryException"; }
};

class CFileException : public CException {
 public:
  enum {
    none = 0,
    generic = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };

  explicit CFileException(int cause = none, long lOsError = -1)
      : m_cause(cause), m_lOsError(lOsError) {}
  const char* what() const noexcept override;

  int m_cause;
  long m_lOsError;
};

// A resource (template, menu, bitmap, string ...) that could not be loaded.
class CResourceException : public CException {
 public:
  const char* what() const noexcept override { return "CResourceException"; }
};

// A call the object cannot carry out (a read-only file written, a feature
// the platform lacks).
class CNotSupportedException : public CException {
 public:
  const char* what() const noexcept override { return "CNotSupportedException"; }
};

// Raise helpers, as the framework's AfxThrow... functions.
[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowFileException(int cause, long lOsError = -1);
[[noreturn]] void AfxThrowResourceException();
[[noreturn]] void AfxThrowNotSupportedException();
