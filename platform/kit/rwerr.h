// Errors of the collectable kit and the program-replaceable error handler.
#pragma once

#include <exception>
#include <string>

enum class RWErrId {
  Stream,       // "[STREAM] Bad input stream" (also: nesting too deep)
  Ref,          // "[REF] Bad persistence reference"
  Magic,        // "[MAGIC] Bad magic number: %ld (should be %ld)"
  NoCreate,     // "[NOCREATE] RWFactory: no create function for class with ID %hu (0x%hx)"
  FreeList,     // "[FLIST] Free list size error: expected %ld, got %ld"
  Seek,         // "[SEEKERR] Seek error"            file kind 1
  Read,         // "[READERR] Read error"            file kind 2
  Write,        // "[WRITEERR] Write error"          file kind 3
  ObjectLimit,  // "[READERR] Read error"            file kind 32
  Internal,     // an inconsistency inside the kit
};

struct RWError {
  RWErrId id = RWErrId::Internal;
  // File error kind (1 seek, 2 read, 3 write, 32 object limit); 0 for the
  // errors that are not file errors.
  int fileKind = 0;
  std::string text;

  bool isFileError() const { return fileKind != 0; }
  // Throws RWxmsg carrying this error.
  [[noreturn]] void raise() const;
};

// The kit's own exception, thrown when no program handler takes the error.
class RWxmsg : public std::exception {
 public:
  explicit RWxmsg(RWError e) : err_(std::move(e)) {}
  const char* what() const noexcept override { return err_.text.c_str(); }
  const RWError& error() const { return err_; }

 private:
  RWError err_;
};

using RWErrorHandler = void (*)(const RWError&);

// Sets the process-wide handler (set once at start-up, before any object is
// read or written); returns the previous one. nullptr restores the default,
// which raises the error as RWxmsg.
RWErrorHandler rwSetErrorHandler(RWErrorHandler h);

// Builds the error with its kit text and reports it: calls the handler, and
// raises the error itself should the handler return.
[[noreturn]] void rwReportError(RWErrId id, long a = 0, long b = 0);
