// The Windows folder, drive letters and the mapping of the system's paths
// to files on this machine.
//
// Paths inside the system are Windows-1252 text; paths the system builds
// use '/', and parsing accepts '\' as well. A path starts with a drive
// letter that the drive table maps ("C:\MDDATA\X.MTG", "C:x.txt"), with a
// separator (from the root of this machine: GetWindowsDirectory gives such
// a path) or with neither (from the current folder). File names compare
// without regard to case, as on DOS.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/kernel/windef.h"

// The Windows folder: the environment variable MDWINDIR, or when that is
// unset or empty "mdsuite/windows" in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share). It is created when missing.
// Copies the path (no trailing separator) into lpBuffer and returns its
// length; when uSize cannot hold it and its zero, returns the size needed
// (zero included) and writes nothing.
UINT GetWindowsDirectory(LPSTR lpBuffer, UINT uSize);
// The SYSTEM folder inside the Windows folder, created when missing; same
// contract.
UINT GetSystemDirectory(LPSTR lpBuffer, UINT uSize);

namespace kernel {

// The two folders as paths on this machine (UTF-8), created when missing.
std::string WindowsFolder();
std::string SystemFolder();

// The drive table: a letter (either case) and the folder on this machine
// (UTF-8) that stands for its root. By default C: is "mdsuite/drive_c" in
// the user's data folder (not created). An empty folder removes the
// mapping. SetDriveFolder returns false for anything but a letter.
bool SetDriveFolder(char drive, std::string_view folder);
std::string DriveFolder(char drive);  // "" when unmapped

// The file on this machine (a UTF-8 path) that a system path names. Each
// component that exists is matched without regard to case (the exact
// spelling first, else the first match in byte order); from the first one
// that does not exist on, components keep their spelling, which gives the
// path a new file should get. "." is dropped and ".." climbs, never above
// the root of a drive or of the machine. nullopt for an empty path or a
// drive the table does not map.
std::optional<std::string> ResolvePath(std::string_view path);
// The same for a path relative to a folder on this machine (UTF-8, taken
// as it is) in place of the current folder; ".." never climbs above it.
std::optional<std::string> ResolvePathIn(const std::string& folder, std::string_view path);

// An outside name (from a peer, a serial sender or an INI file) reduced to
// a plain file name: the text after the last '\', '/' or ':'. "" when that
// is empty, "." or "..", or holds a control character.
std::string PlainFileName(std::string_view name);
// folder + '/' + the plain file name of name (a system path); nullopt when
// the name reduces to nothing.
std::optional<std::string> FileInFolder(std::string_view folder, std::string_view name);

}  // namespace kernel
