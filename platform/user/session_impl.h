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
#include <cstdint>
#include <vector>

#include "platform/user/userdef.h"

namespace user::detail {

struct SendRequest;
struct Window;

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
// Returns once the registry has handled what this program told it so far
// (a new window is then found by every other program); at once outside a
// session. Not with System::mutex held: the answer comes through the
// reader, which may need it first.
void SessionSync();

// A registered message number from the registry; nullopt when not in a
// session, 0 when refused.
std::optional<UINT> SessionAtomCall(std::string_view name);
// Another process's top-level window by class and title (NULL: any).
HWND SessionFindCall(const char* cls, const char* title);
// Posts to another process's window (HWND_BROADCAST: every other process's
// top-level windows); FALSE when no such window lives.
BOOL SessionPostCall(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts to another program's task (PostAppMessage); integers only.
BOOL SessionPostTaskCall(HTASK task, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts with a block of bytes (one window, not HWND_BROADCAST).
BOOL SessionPostBlockCall(HWND hwnd, UINT msg, WPARAM wParam, std::string_view block);
// Other programs' top-level windows of a class (empty: any), oldest first.
std::vector<HWND> SessionEnumCall(const std::string& cls);
// Sends to another process's window and waits, handling what is sent to
// the calling task meanwhile; 0 when the window or its program is gone.
LRESULT SessionSendCall(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Messages whose parameters carry a pointer: they are not posted across.
bool CarriesPointer(UINT msg);

// How a sent message's lParam crosses to another process.
enum class Carry { kIntegers, kText, kTextBack, kStruct, kRefused };
struct Carriage {
  Carry how = Carry::kIntegers;
  std::size_t size = 0;  // most characters of a text, bytes of a struct
};
Carriage CarriageOfLocked(UINT msg, WPARAM wParam);

// What a program asks about another program's window, answered by that
// program at once (SessionQueryCall): the answer's integers and text.
enum class Query : int { kText = 1, kClass, kVisible, kRect, kTask, kWindow, kEnabled, kExists, kParent, kIconic, kZoomed };
struct QueryAnswer {
  bool answered = false;
  std::vector<std::uint64_t> ints;
  std::string text;
  std::uint64_t Int(std::size_t i) const { return i < ints.size() ? ints[i] : 0; }
};
QueryAnswer SessionQueryCall(HWND hwnd, Query what, std::uint64_t arg = 0);
// Answers a query about one of this process's windows (window.cpp).
void AnswerQueryLocked(Window& w, Query what, std::uint64_t arg, QueryAnswer& out);

// Actions on another program's window, carried out by its owner task.
inline constexpr UINT kRemoteAction = 0x03F0;
enum class Action : WPARAM { kShow = 1, kEnable, kToTop, kSwitch };
LRESULT PerformAction(HWND hwnd, WPARAM action, LPARAM arg);

}  // namespace user::detail
