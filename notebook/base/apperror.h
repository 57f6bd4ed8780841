// The fatal-error reporter: the program's last line of defence. It frees the
// memory manager's reserves, shows one system-modal box, lets the emergency
// handlers save what can be saved and ends the program. It allocates nothing
// on the way out: the box text is built in the memory manager's buffer from
// the texts the manager loaded at start-up. The flag that a fatal error is
// running is the memory manager's (MmIsFatal); it is never cleared.
//
// Also here: the guard of the window procedures, the assertion box and the
// revision number that the assertion box shows.
#pragma once

#include <string>

#include "platform/afx/afxexcept.h"
#include "platform/kernel/windef.h"

// Built-in prompts (negative prompt ids) and the strings they show.
inline constexpr int kAppPromptMemory = -1;     // 959
inline constexpr int kAppPromptInternal = -2;   // 957, also every other negative id
inline constexpr int kAppPromptUncaught = -3;   // 967
inline constexpr int kAppPromptResources = -4;  // 968

// Ends the program. nAction goes to the emergency handlers as their event
// and changes nothing else; nIDPrompt is a string id, a built-in prompt or
// 0 for no box; lpszFile (may be NULL) names the source module, whose base
// name the box shows, followed directly by nLine (0 for none). A second
// call while one runs goes straight to the end.
[[noreturn]] void AppFatalError(UINT nAction, int nIDPrompt, LPCSTR lpszFile, long nLine);

// Only the box of a fatal error, system-modal with the stop icon; the
// answer, 0 when nothing was shown (prompt 0 or no memory manager). A
// prompt missing from the string table shows the internal-error text.
int AppFatalErrorBox(int nIDPrompt, LPCSTR lpszFile, long nLine);

// Writes the location at p, where the text ends, with cbLeft bytes of room
// there (the terminating zero included): a line break, the file's base name
// (no folder, no extension) and the line. A line whose high word is above 0
// as a signed 16-bit number is a code address and shows as segment:offset
// in hexadecimal ("0x5:1a2"); any other shows in decimal. FALSE, with the
// rest left off, when 128 bytes or less are left for a piece.
BOOL AppFormatErrorLocation(LPSTR p, UINT cbLeft, LPCSTR lpszFile, long nLine);

// A fatal error located at a code address (a segment and an offset in it).
// This platform has no code segments, so it is reported without location.
[[noreturn]] void AppFatalErrorAt(WORD wOffset, HGLOBAL hCodeSeg, UINT nAction, int nIDPrompt);

// How a fatal error ends. Without a hook the program aborts; a hook sees
// the arguments of the call that ended it and is expected not to return
// (a test's hook throws). Should it return, the program aborts all the
// same. The hook belongs to the task; an assertion box reaches it with
// action 0 and prompt 0.
using AppFatalErrorHook = void (*)(UINT nAction, int nIDPrompt, LPCSTR lpszFile, long nLine);
// Returns the previous hook; NULL restores the abort.
AppFatalErrorHook SetAppFatalErrorHook(AppFatalErrorHook hook);

// What AppThrowFatalError throws. Deliberately no framework exception, so
// that no guard or handler of the program takes it for one to recover from.
class AppFatalErrorException {
 public:
  AppFatalErrorException(UINT nAction, int nIDPrompt, LPCSTR lpszFile, long nLine)
      : action(nAction), prompt(nIDPrompt), file(lpszFile != nullptr ? lpszFile : ""),
        line(nLine) {}
  UINT action;
  int prompt;
  std::string file;
  long line;
};

// A hook for tests: throws AppFatalErrorException.
[[noreturn]] void AppThrowFatalError(UINT nAction, int nIDPrompt, LPCSTR lpszFile, long nLine);

// The fatal error that a framework exception caught by a window procedure
// becomes: memory -1, resources -4, any other -3; action 2, no location.
[[noreturn]] void AppFatalErrorForException(const CException& e);

// The window-procedure guard: runs the framework's dispatch and turns a
// framework exception escaping it into a fatal error. Anything else
// passes on.
template <class Dispatch>
LRESULT AppGuardedDispatch(Dispatch&& dispatch) {
  try {
    return dispatch();
  } catch (const CException& e) {
    AppFatalErrorForException(e);
  }
}

// The text of an assertion box, in a buffer of the task's that the next
// call overwrites. lpszRevision is the module's revision number, NULL when
// it has none; lpszComment may be NULL.
LPCSTR AppAssertionText(LPCSTR lpszFile, LPCSTR lpszRevision, long nLine, LPCSTR lpszCondition,
                        LPCSTR lpszComment);

// The assertion box: beeps, shows the text task-modal with the stop icon
// under "Assertion Failed!" and stops the program with a breakpoint trap.
// lpszRevision is the module's revision string ("$Revision:   1.296  $").
[[noreturn]] void AppAssertFailed(LPCSTR lpszComment, LPCSTR lpszCondition, long nLine,
                                  LPCSTR lpszRevision, LPCSTR lpszFile);

// The entry that takes the place of the run time's assertion (condition,
// file, line): the assertion box without comment or revision.
[[noreturn]] void AppRunTimeAssert(LPCSTR lpszCondition, LPCSTR lpszFile, unsigned nLine);

// The version number cut out of a revision string ("1.296" from
// "$Revision:   1.296  $"), in a buffer of the task's; NULL when there is
// none or it has 12 characters or more.
LPCSTR AppRevisionNumber(LPCSTR lpszRevisionString);
