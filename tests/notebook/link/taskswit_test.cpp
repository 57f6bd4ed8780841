/*
 * Checks that a call made in one task can be carried out in another while the caller waits.
 * TaskPack turns a format and its arguments into a block of words, TaskCall hands such a call to
 * the relay window that TaskRegister made for a program instance, and the target runs in that
 * program's task. TaskInit must come before TaskRegister, and the program must fetch messages for
 * a call to get through. The callbacks record their task, arguments and bytes in globals under one
 * mutex, which the tests compare after joining the calling thread.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "notebook/link/taskswit.h"
#include "platform/chanmux/chanmux.h"
#include "platform/chanmux/chanmuxtest.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/user/user.h"

namespace {

std::mutex gMutex;
std::vector<std::string> gTrace;
HTASK gRanIn = nullptr;
std::vector<DWORD> gArgs;
std::vector<BYTE> gBytes;

void Trace(std::string s) {
  std::lock_guard lock(gMutex);
  gTrace.push_back(std::move(s));
}

void Reset() {
  std::lock_guard lock(gMutex);
  gTrace.clear();
  gArgs.clear();
  gBytes.clear();
  gRanIn = nullptr;
}

// The receive callback's shape, as the channel library exports it.
void Receive(LPBYTE packet, WORD count, DWORD source, BYTE channel) {
  {
    // The inner block releases the lock before Trace takes the same mutex; std::mutex is not
    // recursive, so holding it across that call would hang.
    std::lock_guard lock(gMutex);
    gRanIn = GetCurrentTask();
    gArgs = {count, source, channel};
    gBytes.assign(packet, packet + count);
  }
  Trace("called");
  // Ends the message loop of the task it runs in, which is how the waiting test gets past its
  // GetMessage loop.
  PostQuitMessage(0);
}

LONG Circuit(BYTE handle, WORD event, DWORD data, DWORD type) {
  std::lock_guard lock(gMutex);
  gArgs = {handle, event, data, type};
  return 5;
}

// Lends its signature, a WORD and a DWORD, to the format checks; the body is not called.
void Conf(WORD, DWORD) {}

// A receive callback that relays itself as the channel library's does.
void RelayingReceive(LPBYTE packet, WORD count, DWORD source, BYTE channel) {
  HTASK owner = chanmux::CallbackTask();
  // On the first pass this is the transport's task, so the function sends itself to the owner. On
  // the second pass it already runs in the owner's task, the test fails and Receive does the work;
  // without the comparison it would relay again.
  if (owner != nullptr && owner != GetCurrentTask()) {
    Trace("relaying");
    const int rc = TaskCall(kernel::GetTaskInstance(owner), RelayingReceive, "%4 %2 %4 %1", packet,
                            count, source, channel);
    Trace(rc == 0 ? "relayed" : "relay failed");
    return;
  }
  Receive(packet, count, source, channel);
}

// Runs the body as the program's task, with its own instance.
void AsProgram(const char* name, std::function<void(HINSTANCE)> body) {
  kernel::RunAsTask([&] { body(kernel::RegisterProgram(name)); });
}

TEST(TaskSwitchTest, PacksWordsHighWordFirstAndWidensBytes) {
  Reset();
  TaskCallBlock b;
  ASSERT_EQ(TaskPack(b, Conf, "%2 %4", 7, 0x00010002), 0);
  EXPECT_EQ(b.n, 3);
  EXPECT_EQ(std::vector<WORD>(b.words, b.words + b.n), (std::vector<WORD>{7, 1, 2}));

  // A byte takes a whole word and a DWORD two, so the widths 1, 2, 4 and 4 make six words; the
  // value 4 becomes 0 and 4.
  ASSERT_EQ(TaskPack(b, Circuit, "%1 %2 %4 %4", 0xFE, 0xBEEF, 0x12345678, 4), 0);
  EXPECT_EQ(std::vector<WORD>(b.words, b.words + b.n),
            (std::vector<WORD>{0xFE, 0xBEEF, 0x1234, 0x5678, 0, 4}));
  b.invoke(b);  // unpacked unchanged
  EXPECT_EQ(gArgs, (std::vector<DWORD>{0xFE, 0xBEEF, 0x12345678, 4}));
}

TEST(TaskSwitchTest, BadFormatsAreRefusedWithoutSending) {
  Reset();
  TaskCallBlock b;
  // Conf accepts a two-byte and then a four-byte argument. The formats fail by an unknown width,
  // too few or too many items, the wrong order, or stray characters.
  for (const char* f : {"%3 %4", "%2", "%2 %4 %4", "%4 %2", "%2%", "x%2 %4", "%2 %d"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(TaskPack(b, Conf, f, 1, 2), -1);
  }
  EXPECT_EQ(TaskPack(b, Conf, nullptr, 1, 2), -1);
  EXPECT_EQ(TaskPack(b, Conf, "  %2   %4 ", 1, 2), 0);  // blanks are skipped

  AsProgram("RELAYBAD", [](HINSTANCE inst) {
    TaskInit(inst);
    ASSERT_EQ(TaskRegister(inst), 0);
    BYTE packet[1] = {};
    EXPECT_EQ(TaskCall(inst, Receive, "%4 %2 %4 %9", packet, 1, 2, 3), -1);
    // The refusal comes before anything is sent, so no message is waiting and Receive has left no
    // trace.
    EXPECT_EQ(user::PumpMessages(), 0);
    EXPECT_TRUE(gTrace.empty());
    TaskUnregister(inst);
  });
}

TEST(TaskSwitchTest, RegisterNeedsInitAndMakesTheNamedRelayWindow) {
  AsProgram("RELAYREG", [](HINSTANCE inst) {
    EXPECT_EQ(TaskRegister(inst), -1);
    TaskInit(inst);
    ASSERT_EQ(TaskRegister(inst), 0);
    HWND relay = TaskRelayWindow(inst);
    ASSERT_NE(relay, nullptr);
    char cls[64] = {};
    GetClassName(relay, cls, sizeof cls);
    // The low word of the instance as four hex digits makes the class name differ between
    // programs: 0x1A2B would give TaskSwitchIntercept1A2B.
    char want[64];
    std::snprintf(want, sizeof want, "TaskSwitchIntercept%04X",
                  static_cast<unsigned>(LOWORD(static_cast<DWORD>(HandleValue(inst)))));
    EXPECT_STREQ(cls, want);
    EXPECT_FALSE(IsWindowEnabled(relay));
    EXPECT_FALSE(IsWindowVisible(relay));
    EXPECT_EQ(CALLBACKWNDPROC(relay, TASKCALL_MESSAGE, 0, 0), 0);
    EXPECT_EQ(TaskUnregister(inst), 0);
    EXPECT_FALSE(IsWindow(relay));
    BYTE packet[1] = {};
    // With the window gone the call fails at once instead of leaving the caller waiting.
    EXPECT_EQ(TaskCall(inst, Receive, "%4 %2 %4 %1", packet, 1, 2, 3), -1);
  });
}

TEST(TaskSwitchTest, ACallFromAnotherTaskRunsInTheProgramsTaskAndTheCallerWaits) {
  Reset();
  AsProgram("RELAYRUN", [](HINSTANCE inst) {
    TaskInit(inst);
    ASSERT_EQ(TaskRegister(inst), 0);
    const HTASK program = GetCurrentTask();
    BYTE packet[3] = {'C', 1, 2};
    // Starts at a value other than success, so a call that did not set it cannot pass.
    int rc = 1;
    kernel::TaskThread other([&] {
      EXPECT_NE(GetCurrentTask(), program);
      rc = TaskCall(inst, Receive, "%4 %2 %4 %1", packet, 3, 0xCAFEF00D, 2);
      Trace("returned");
    });
    // The loop has to run before Join: the other thread waits in TaskCall until this task fetches
    // messages, and joining first would leave both waiting.
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    other.Join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(gRanIn, program);
    EXPECT_EQ(gArgs, (std::vector<DWORD>{3, 0xCAFEF00D, 2}));
    EXPECT_EQ(gBytes, (std::vector<BYTE>{'C', 1, 2}));
    EXPECT_EQ(gTrace, (std::vector<std::string>{"called", "returned"}));
    TaskUnregister(inst);
  });
}

TEST(TaskSwitchTest, TransportCallbacksFromAnotherTaskAreRelayedToTheMember) {
  Reset();
  chanmuxtest::Network net;
  AsProgram("RELAYNET", [&](HINSTANCE inst) {
    TaskInit(inst);
    ASSERT_EQ(TaskRegister(inst), 0);
    ASSERT_TRUE(net.Attach(5));
    ASSERT_NE(SMP_OPENCHANNEL(2, RelayingReceive), 0);
    // Keeps the packet queued until Deliver is called on the transport thread, so the callback
    // starts outside the program's task.
    net.SetDeliverOnHeartbeat(5, false);
    net.InjectPacket(5, 9, 2, {'P', 6, 1, 0, 0, 0});
    const HTASK program = GetCurrentTask();
    kernel::TaskThread transport([&] { EXPECT_EQ(net.Deliver(5), 1); });
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    transport.Join();
    EXPECT_EQ(gRanIn, program);
    EXPECT_EQ(gArgs, (std::vector<DWORD>{6, 9, 2}));
    // A single "relaying" shows that the second pass went straight to Receive, and "relayed" after
    // "called" that the transport waited for it.
    EXPECT_EQ(gTrace, (std::vector<std::string>{"relaying", "called", "relayed"}));
    TaskUnregister(inst);
  });
}

}  // namespace
