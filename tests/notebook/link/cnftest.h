// Helpers for the channel library's tests: members as tasks of their own
// programs on the transport double, and a log of what the callbacks got.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "notebook/link/cnf.h"
#include "platform/chanmux/chanmuxtest.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "tests/common/bytes.h"

namespace cnftest {

struct Event {
  WORD id = 0;  // the subsystem whose callback ran
  WORD event = 0;
  WORD word = 0;
  CNFVALUE value = 0;
  DWORD source = 0;
  std::vector<BYTE> bytes;  // event 0: the message
  bool operator==(const Event&) const = default;
};

struct Log {
  std::vector<Event> events;
  bool freeOnData = true;  // event 0 returns the record at once
  std::function<void(const Event&)> onEvent;
};
inline Log& TheLog() { return kernel::TaskState<Log>(); }

template <WORD Id>
void Callback(WORD event, WORD word, CNFVALUE value) {
  Event e{Id, event, word, value, 0, {}};
  if (event == CNF_EVENT_DATA) {
    const auto* r = reinterpret_cast<const CnfReceiveRecord*>(value);
    e.source = r->source;
    e.bytes.assign(r->data, r->data + r->length);
    if (TheLog().freeOnData) {
      EXPECT_EQ(CnfFreeBuff(Id, r), CNF_FREED);
    }
  }
  TheLog().events.push_back(e);
  if (TheLog().onEvent) TheLog().onEvent(e);
}

// The data events of the log.
inline std::vector<Event> DataEvents() {
  std::vector<Event> out;
  for (const Event& e : TheLog().events) {
    if (e.event == CNF_EVENT_DATA) out.push_back(e);
  }
  return out;
}

// The log without activity events (subsystem 1 gets one per heartbeat
// while the link is idle).
inline std::vector<Event> LinkEvents() {
  std::vector<Event> out;
  for (const Event& e : TheLog().events) {
    if (e.event != CNF_EVENT_ACTIVITY) out.push_back(e);
  }
  return out;
}

using mdtest::Pattern;

// A link packet: header, then payload.
inline std::vector<BYTE> Packet(BYTE kind, BYTE id, BYTE flag, BYTE priority,
                                const std::vector<BYTE>& payload) {
  std::vector<BYTE> p{kind, id, flag, priority, static_cast<BYTE>(payload.size() & 0xFF),
                      static_cast<BYTE>(payload.size() >> 8)};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// A batch payload of the messages: length, bytes, pad (0), then a zero.
inline std::vector<BYTE> BatchPayload(const std::vector<std::vector<BYTE>>& messages) {
  std::vector<BYTE> p;
  for (const auto& m : messages) {
    p.push_back(static_cast<BYTE>(m.size() & 0xFF));
    p.push_back(static_cast<BYTE>(m.size() >> 8));
    p.insert(p.end(), m.begin(), m.end());
    if (m.size() % 2 != 0) p.push_back(0);
  }
  p.push_back(0);
  p.push_back(0);
  return p;
}

// Attaches the current task as member id of a program of its own, opens
// channel 2 and registers subsystems 1, 2 and 6.
inline void StartMember(chanmuxtest::Network& net, DWORD id, const std::string& program) {
  HINSTANCE h = kernel::RegisterProgram(program.c_str());
  ASSERT_TRUE(net.Attach(id));
  ASSERT_EQ(CnfRegisterSubsystem(1, &Callback<1>), CNF_OK);
  ASSERT_EQ(CnfRegisterSubsystem(2, &Callback<2>), CNF_OK);
  ASSERT_EQ(CnfInit(h, program.c_str(), 2), CNF_OK);
  ASSERT_EQ(CnfRegisterSubsystem(6, &Callback<6>), CNF_OK);
}

// A second member that only sits in the conference, so that the member
// under test counts two; it leaves when destroyed.
class ParkedMember {
 public:
  ParkedMember(chanmuxtest::Network& net, DWORD id)
      : thread_([this, &net, id] {
          attached_.set_value(net.Attach(id));
          release_.get_future().wait();
        }) {
    EXPECT_TRUE(attached_.get_future().get());
  }
  ~ParkedMember() {
    release_.set_value();
    thread_.Join();
  }

 private:
  std::promise<bool> attached_;
  std::promise<void> release_;
  kernel::TaskThread thread_;
};

}  // namespace cnftest
