// Modules: the programs and libraries of the process, and the library
// loader over dlopen.
//
// A library is a shared object (.so) that defines the function
// MdGetLibraryExports (below), which answers its table: its module name, its exported entries by ordinal and name, and
// an optional start-up routine. Module names and entry names compare without
// regard to case, as on DOS.
//
// Finding a library named "PORTDRV", "portdrv.dll" or "PORTDRV.DRV": the
// extensions .DLL, .EXE, .DRV (and .so) stand for .so; the files tried are
// NAME.so and libNAME.so, matched without regard to case, in the folders of
// the environment variable MD_LIBPATH (separated by ':'), then the folder of
// the program's executable, then the Windows folder. A name with a folder
// in it ("C:\WINDOWS\X.DLL", "/opt/x/X.DLL") is looked for in that folder
// only. A library whose module is already loaded is not loaded again.
//
// Handles: module (= instance) handles are 16-bit values from 32 up; as on
// the original platform, LoadLibrary reports failure with a value below
// HINSTANCE_ERROR (32) in place of a handle. Another program's module has
// that program's part above its 16 bits.
//
// Programs: WinExec starts a program of the suite, its DOS name ("MDDATA.EXE",
// "C:\TEMP\~ZS1\STPMAIN.EXE") standing for the executable of that name in
// lower case without extension ("mddata", "stpmain") or for a file of that
// very name that can be executed. A name without a folder is looked for in
// the folders of MD_PROGPATH (separated by ':'), then the folder of the
// calling program's executable, then the Windows folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/kernel/windef.h"

using FARPROC = void (*)();

inline constexpr UINT HINSTANCE_ERROR = 32;
// LoadLibrary's failure codes.
inline constexpr UINT LOADERR_NOMEMORY = 0;     // no module handle left
inline constexpr UINT LOADERR_NOTFOUND = 2;     // no such file
inline constexpr UINT LOADERR_BADFORMAT = 11;   // not a library (no table, dlopen failed)
inline constexpr UINT LOADERR_INITFAILED = 20;  // its start-up routine answered 0

namespace kernel {

struct LibraryExport {
  WORD ordinal;      // 1 and up
  const char* name;  // upper case by custom; matched without regard to case
  FARPROC proc;      // cast back to its real type by the caller
};

// Called once after the library is loaded, with its instance handle; a
// result of 0 unloads it again and LoadLibrary fails.
using LibMainProc = int (*)(HINSTANCE hInstance, WORD wDataSeg, WORD cbHeapSize, LPSTR lpszCmdLine);
// The export named "WEP", when present, is called before the library is
// unloaded by its last FreeLibrary, as WepProc with WEP_FREE_DLL.
using WepProc = int (*)(int nExitType);
inline constexpr int WEP_FREE_DLL = 0;

struct LibraryExports {
  const char* module;  // module name, "PORTDRV"
  const LibraryExport* entries;
  std::size_t count;
  LibMainProc libMain;  // may be nullptr
};

// A function rather than a table of that name: libraries that depend on
// each other each define it, and a function of one name in several objects
// is no clash the way one global variable would be.
inline constexpr char kLibraryExportsSymbol[] = "MdGetLibraryExports";

// Any function as an export entry's proc.
template <class R, class... A>
FARPROC ExportProc(R (*proc)(A...)) {
  return reinterpret_cast<FARPROC>(proc);
}

// Registers a program (the executable itself) as a module named name (for
// example "MDDATA") and makes it the current task's program; answers its
// instance handle, the same one for every call with that name. Its file
// name is the executable's path. Program modules are never unloaded, have
// no exports, and are what GetModuleHandle(NULL) answers (the current
// task's program, else the first one registered). NULL for an empty name.
HINSTANCE RegisterProgram(LPCSTR name);

// Registers a library that the program is linked with (exports is its own
// table), so that GetModuleHandle finds it without a LoadLibrary and a
// LoadLibrary of its name answers it. It is never unloaded. Answers its
// handle (the one it has when it is loaded already), NULL on failure.
HINSTANCE RegisterLinkedLibrary(const LibraryExports* exports);

// Why the current task's last LoadLibrary failed ("" after a success).
std::string LastLoadError();

// The module name of a module of this process ("MDDATA"); "" when unknown.
std::string ModuleName(HINSTANCE hModule);
// A module handle of this process as other programs of the session see it
// (with this process's part in its upper half); NULL stays NULL.
HINSTANCE FullModuleHandle(HINSTANCE hModule);

// The file (a path on this machine) that LoadLibrary would load for that
// name, found as described at the top; nullopt when there is none. Only
// looks: nothing is loaded.
std::optional<std::string> FindLibraryFile(std::string_view name);

}  // namespace kernel

// Defined by every library, declared here so that its definition gets C
// linkage: const kernel::LibraryExports* MdGetLibraryExports() { return &table; }
// with the table itself local to the library.
extern "C" const kernel::LibraryExports* MdGetLibraryExports();

// The module's handle (its load count goes up by one), or a code below
// HINSTANCE_ERROR.
HINSTANCE LoadLibrary(LPCSTR lpLibFileName);
// Lowers the load count; at 0 the library is unloaded and its handle
// becomes invalid. FALSE for an invalid handle or a program module.
BOOL FreeLibrary(HINSTANCE hLibModule);
// An entry by name, or by ordinal when lpProcName's value is below 0x10000
// (the ordinal in its low word). NULL when there is none.
FARPROC GetProcAddress(HINSTANCE hModule, LPCSTR lpProcName);
// The loaded module of that name ("PORTDRV" or "PORTDRV.DLL"); NULL (the
// current program) answers the program module; NULL when none is loaded.
// A name this process has not loaded may be another program of the
// session ("MDDATA" while the notebook runs): its handle then carries that
// program's part.
HMODULE GetModuleHandle(LPCSTR lpModuleName);
// Copies the module's file path (at most nSize - 1 characters, always
// terminated when nSize > 0) and returns the characters copied; 0 for an
// invalid handle. hModule NULL means the current program; another
// program's module (a handle from GetModuleHandle or a task entry) is
// answered through the session.
int GetModuleFileName(HINSTANCE hModule, LPSTR lpFilename, int nSize);
// The module's load count; 0 for an invalid handle.
int GetModuleUsage(HINSTANCE hModule);

// Starts the program the command line names (its arguments follow it,
// separated by blanks) with the show state nCmdShow, the calling task
// being its first task's parent. Returns once that task has registered
// its program (kernel::RegisterProgram): the program's instance handle (32
// or more). Below 32, as on the original platform: 2 no such program, 3 no
// such folder, 8 no memory to start it, 11 a file that cannot be executed,
// 0 a program that ended (or did not register within 10 s) before it ran.
UINT WinExec(LPCSTR lpCmdLine, UINT nCmdShow);

namespace kernel {
// In a program that WinExec started: the show state it was given; nullopt
// in a program started otherwise.
std::optional<UINT> ExecShowCommand();
}  // namespace kernel
