// Standard library streams on DOS paths, with the DOS text convention: in
// text mode ("rt", "wt", "at", or no "b") a line ends with CR LF on disk
// and with LF in the program; "b" passes bytes as they are. The DOS rules
// of dosfile.h apply to the file as to any other open (a read-only file or
// a protected drive refuses "w" and "a").
#pragma once

#include <cstdio>
#include <string_view>

namespace kernel {

// An open stream (closed with std::fclose), or nullptr with the DOS error
// code for DosLastError.
std::FILE* DosFopen(std::string_view path, const char* mode);

// 0 when the file or folder exists and allows the mode (0 exists, 2 write,
// 4 read, 6 read and write), else -1: a read-only file or a file on a
// write-protected drive does not allow writing.
int DosAccess(std::string_view path, int mode);

}  // namespace kernel
