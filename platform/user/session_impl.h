// The window system's client of the session registry (`mdsession`): what
// other programs of the user's session must see of this one (its handle
// part, its top-level windows, registered message numbers) and the
// messages that cross to and from their windows.
//
// Locking: calls that wait for the registry's answer (the Session...Call
// ones, SessionSend's wait) must be made with System::mutex NOT held; the
// one-way notices (Session...Locked) may be made with it held.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user/userdef.h"

namespace user::detail {

struct SendRequest;

// The process's handle part from the registry (connecting, and starting
// the registry when none runs, on first use); 0 when the process is not in
// a session (no registry could be reached, or MDSESSION is "none").
WORD SessionPart();
// The handle names another process's window (its part is neither 0 nor
// ours) while this process is in a session.
bool IsRemoteWindow(HWND hwnd);

void SessionWindowAddedLocked(HWND hwnd, const std::string& cls);
void SessionWindowRemovedLocked(HWND hwnd);
void SessionWindowTextLocked(HWND hwnd, const std::string& title);

// A registered message number from the registry; nullopt when not in a
// session, 0 when refused.
std::optional<UINT> SessionAtomCall(std::string_view name);
// Another process's top-level window by class and title (NULL: any).
HWND SessionFindCall(const char* cls, const char* title);
// Posts to another process's window (HWND_BROADCAST: every other process's
// top-level windows); FALSE when no such window lives.
BOOL SessionPostCall(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts with a block of bytes (one window, not HWND_BROADCAST).
BOOL SessionPostBlockCall(HWND hwnd, UINT msg, WPARAM wParam, std::string_view block);
// Other programs' top-level windows of a class (empty: any), oldest first.
std::vector<HWND> SessionEnumCall(const std::string& cls);
// Sends to another process's window and waits, handling what is sent to
// the calling task meanwhile; 0 when the window or its program is gone.
LRESULT SessionSendCall(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Messages whose parameters carry a pointer: they do not cross.
bool CarriesPointer(UINT msg);

}  // namespace user::detail
