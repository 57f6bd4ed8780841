// Message queues: one per task. Sending, posting, reading and dispatching
// messages; timers; registered window messages.
//
// A task reads its queue in this order: messages sent by other tasks
// (handled inside the call, never returned), posted messages, WM_QUIT,
// input, WM_PAINT for a window with an update region, and WM_TIMER for a
// due timer when nothing else is there.
//
// Time: message times and timers read the kernel clock. Under a
// kernel::ManualClock a test moves time with user::AdvanceClock, which
// also wakes every task waiting in GetMessage, so that due timers fire
// without anyone sleeping.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/kernel/clock.h"
#include "platform/user/userdef.h"

// ---------------------------------------------------------------- sending

// To a window of the current task: calls its procedure directly. To a
// window of another task: queues the message to that task and waits for
// its answer, meanwhile handling the messages other tasks send to the
// caller (so two tasks may send to each other). 0 for an invalid window or
// when the receiving task ends first. HWND_BROADCAST sends to every
// top-level window, this program's first, then the other programs' of the
// session one after the other.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Inside the handling of a message sent by another task: answers it now,
// so the sender goes on; the procedure's own result is then dropped.
void ReplyMessage(LRESULT lResult);
// TRUE while the current task handles a message another task sent.
BOOL InSendMessage();

// ---------------------------------------------------------------- posting

// Appends to the queue of the window's task (hwnd NULL: the current
// task's, as a message without a window; HWND_BROADCAST: every top-level
// window's). FALSE when the window is invalid or the queue is full.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A message without a window to a task's queue (NULL: the current task).
BOOL PostAppMessage(HTASK hTask, UINT msg, WPARAM wParam, LPARAM lParam);
// WM_QUIT with nExitCode is read once the posted messages before it are.
void PostQuitMessage(int nExitCode);
// Makes the current task's queue hold cMsg posted messages (1 to 120; the
// default is 8). The posted messages waiting in the old queue are lost.
// FALSE, with the old queue kept, for any other size.
BOOL SetMessageQueue(int cMsg);

// ---------------------------------------------------------------- reading

// Waits for a message for hwnd (NULL: any of the task's) in the range
// uMsgFilterMin..uMsgFilterMax (both 0: any). FALSE for WM_QUIT, TRUE
// otherwise. WM_QUIT is only read without a window filter.
BOOL GetMessage(MSG* lpMsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax);
// As GetMessage without waiting: FALSE when nothing is there. PM_REMOVE
// takes the message out; WM_PAINT stays until the window is validated.
BOOL PeekMessage(MSG* lpMsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax, UINT fuRemove);
// Waits until the queue holds something (handling sent messages).
BOOL WaitMessage();
// Handles the messages other tasks sent; TRUE when there were any.
BOOL Yield();
// Calls the window's procedure (or the procedure of a WM_TIMER that a
// timer with a procedure made); the answer, 0 for a message without a
// window or for a window of another task.
LRESULT DispatchMessage(const MSG* lpMsg);
// For WM_KEYDOWN and WM_SYSKEYDOWN of a key that types a character, puts
// WM_CHAR or WM_SYSCHAR at the head of the queue. TRUE for every key
// message.
BOOL TranslateMessage(const MSG* lpMsg);
// Time and cursor position (x in the low word) of the last message read.
LONG GetMessageTime();
DWORD GetMessagePos();
// TRUE when the queue holds input or posted messages.
BOOL GetInputState();

// ---------------------------------------------------------------- timers

// With a window of the current task: the timer (hwnd, nIDEvent), made or
// restarted; answers nIDEvent. Without a window: a new timer whose id is
// answered. uElapse in milliseconds (0 counts as 1). With a procedure,
// DispatchMessage calls it instead of the window procedure. 0 when the
// window belongs to another task or the task already has 32 timers.
UINT SetTimer(HWND hwnd, UINT nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hwnd, UINT nIDEvent);

// ---------------------------------------------------------------- registered messages

// A message number from 0xC000 to 0xFFFF for the name, the same for every
// caller that gives the same name (compared without regard to case); 0 for
// an empty name or when every number is taken.
UINT RegisterWindowMessage(LPCSTR lpszString);

// ---------------------------------------------------------------- this platform's additions

namespace user {

// Messages that carry a block of bytes when posted, also to another
// program's window: the receiver's lParam names a copy that its window
// procedure takes with TakeMessageBlock while it handles the message
// (what it does not take is freed when that dispatch ends, or with the
// window). A program declares the numbers it accepts blocks for; a block
// for an undeclared number is dropped on arrival.
inline constexpr std::size_t kMaxMessageBlock = 65000;
void DeclareBlockMessage(UINT msg);
// FALSE when the window is gone, its queue is full, the number is not
// declared here or the block is longer than kMaxMessageBlock.
BOOL PostBlockMessage(HWND hwnd, UINT msg, WPARAM wParam, std::string_view block);
// The block of a message the window received, with the handle part of the
// program that posted it (this program's own part for its own posts);
// nullopt when lParam names none of its blocks (or it was taken already).
struct MessageBlock {
  std::string bytes;
  WORD senderPart = 0;
};
std::optional<MessageBlock> TakeMessageBlock(HWND hwnd, LPARAM lParam);

// Messages of a program whose lParam points to a text (of at most size
// characters) or to a block of size bytes: sent to another program's
// window, the receiver gets a copy for the call. Other messages that carry
// a pointer do not cross, except WM_SETTEXT, WM_GETTEXT and
// WM_WININICHANGE, which carry their text.
void DeclareTextMessage(UINT msg, std::size_t size);
void DeclareStructMessage(UINT msg, std::size_t size);
// A program's own messages whose lParam points into it, or that only its
// own modules send: from another program they are refused, sent (answer 0)
// or posted (dropped) alike, so no address a peer chose is ever read and
// no peer runs what they do. local false undoes it.
void DeclarePointerMessage(UINT msg, bool local = true);
// TRUE while the current task handles a message another program sent.
BOOL InSendMessageFromOtherProgram();

// Reads and dispatches (with TranslateMessage) what the current task's
// queue holds, WM_PAINT and due timers included, until it is empty, and
// answers the number of messages dispatched. A WM_QUIT read is posted
// again and ends the pump. It stops after limit messages, so that a
// window that never validates itself cannot hold a test.
int PumpMessages(int limit = 10000);
// Sees every size the current task asks SetMessageQueue for (within 1 to
// 120) before it is granted; an answer of false refuses it, as a system
// short of memory would. An empty filter grants every size again.
void SetMessageQueueFilter(std::function<bool(int)> filter);
// Moves the manual clock on and wakes every task waiting in GetMessage.
void AdvanceClock(kernel::ManualClock& clock, std::uint64_t ms);
// Wakes every waiting task, to look at the clock again (after the clock
// was moved or replaced by other means).
void NotifyClockChanged();

}  // namespace user
