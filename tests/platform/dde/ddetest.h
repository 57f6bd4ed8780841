// A DDE server for the DDEML tests, run in a task of the test or in a peer
// program: service "TestSvc" with the topics "Chat" and "System".
//   execute "good" answers DDE_FACK, "hang" moves the clock past the
//   client's time limit and waits until the client gave up, anything else
//   is not processed; request "Now" gives "value:" and the last poke; a poke
//   of "Now" is kept and fed to the advise loops; advise loops on "Now".
// What the callback saw goes to a log, one line per transaction.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dde/ddeml.h"
#include "platform/kernel/clock.h"

namespace ddetest {

// Runs the server in the calling task until its queue reads WM_QUIT;
// ready is called once it serves. clock: the one "hang" moves (may be
// NULL, then "hang" only waits for Release).
void RunServer(const std::function<void()>& ready, kernel::ManualClock* clock, DWORD flags = 0);
// Lets a "hang" execute return.
void Release();
std::vector<std::string> ServerLog();
void ClearServerLog();
HTASK ServerTask();

// The text of a string handle of an instance.
std::string Text(DWORD inst, HSZ hsz);
// The bytes of a data handle as text (without a final NUL).
std::string DataText(HDDEDATA h);

}  // namespace ddetest
