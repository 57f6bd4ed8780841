// Shared pieces of the object manager's tests: message classes of both
// families with ids outside the program's range, whose steps a test
// scripts, and a scope in which fatal errors throw.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "notebook/protocol/message.h"
#include "notebook/base/omisc.h"
#include "notebook/res/strings.h"
#include "notebook/base/apperror.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/kit/rwcollect.h"

namespace omtest {

inline constexpr RWClassID kTestOmClass = 0x7001;
inline constexpr RWClassID kTestHiClass = 0x7002;

// Live test messages of the task, and the steps they ran.
struct Counters {
  int live = 0;
  std::vector<int> steps;  // phase of each step run, in order
  int cancels = 0;         // OnCancel calls
};
inline Counters& TheCounters() { return kernel::TaskState<Counters>(); }

// A step: the message and its phase; returns the Execute result.
class CTestOmMessage;
using OmStep = std::function<int(CTestOmMessage&)>;
inline OmStep& TheOmStep() { return kernel::TaskState<OmStep>(); }

// An object-manager message with a 32-bit and a 16-bit field.
class CTestOmMessage : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CTestOmMessage, kTestOmClass)
  CTestOmMessage() { ++TheCounters().live; }
  explicit CTestOmMessage(CObjectManager* pOM, DWORD dwValue = 0, std::int16_t nValue = 0)
      : CCOMMESSAGE(pOM), m_value(dwValue), m_short(nValue) {
    ++TheCounters().live;
    SetPhase(0);
  }
  CTestOmMessage(const CTestOmMessage& o) : CCOMMESSAGE(o), m_value(o.m_value), m_short(o.m_short), m_version(o.m_version) {
    ++TheCounters().live;
  }
  ~CTestOmMessage() override { --TheCounters().live; }

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  int Execute() override {
    TheCounters().steps.push_back(GetPhase());
    if (TheOmStep()) return TheOmStep()(*this);
    return NoStep();
  }
  void OnCancel() override { ++TheCounters().cancels; }

  DWORD m_value = 0;
  std::int16_t m_short = 0;

 private:
  BYTE m_version = 1;
};

// An interface message with one byte field.
class CTestHiMessage : public CCHIMESSAGE {
  RW_DECLARE_COLLECTABLE(CTestHiMessage, kTestHiClass)
  CTestHiMessage() = default;
  CTestHiMessage(void* pContext, CObjectManager* pOM, BYTE b) : CCHIMESSAGE(pContext, pOM), m_byte(b) { SetPhase(0); }
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  RW_DECLARE_STREAM_GUTS(CCHIMESSAGE)
  int Execute() override {
    TheCounters().steps.push_back(GetPhase());
    SetPhase(kMsgFinished);
    return 1;
  }

  BYTE m_byte = 0;

 private:
  BYTE m_version = 1;
};

// The two test classes in the factory for the program's lifetime.
void RegisterTestClasses();

// Fatal errors throw AppFatalErrorException, the kit raises the program's
// exceptions and the string table is there, for one scope.
class ProgramScope {
 public:
  ProgramScope() : m_hook(SetAppFatalErrorHook(AppThrowFatalError)), m_kit(OmInstallKitErrorHandler()) {
    MdRegisterStringTable(kernel::RegisterProgram("MDDATA"));
    RegisterTestClasses();
  }
  ~ProgramScope() {
    rwSetErrorHandler(m_kit);
    SetAppFatalErrorHook(m_hook);
  }
  ProgramScope(const ProgramScope&) = delete;
  ProgramScope& operator=(const ProgramScope&) = delete;

 private:
  AppFatalErrorHook m_hook;
  RWErrorHandler m_kit;
};

// The module and line of the fatal error that f ends in; empty when none.
template <class F>
std::pair<std::string, long> FatalOf(F&& f) {
  try {
    f();
  } catch (const AppFatalErrorException& e) {
    return {e.file, e.line};
  }
  return {};
}

// The message's bytes restore to a message of its class with the same
// bytes (from sender index 2), and every shorter cut of them is refused.
inline void ExpectRestoresWholeOnly(const CCMESSAGE& m, CObjectManager& om) {
  SCOPED_TRACE(m.isA());
  const std::vector<BYTE> bytes = m.ToBytes();
  std::unique_ptr<CCMESSAGE> back(CCMESSAGE::RestoreFromBuffer(
      bytes.data(), static_cast<DWORD>(bytes.size()), 2, &om, m.GetSubsystem()));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->isA(), m.isA());
  EXPECT_EQ(back->ToBytes(), bytes);
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    std::unique_ptr<CCMESSAGE> part(CCMESSAGE::RestoreFromBuffer(
        bytes.data(), static_cast<DWORD>(cut), 2, &om, m.GetSubsystem()));
    EXPECT_EQ(part, nullptr) << cut;
  }
}

}  // namespace omtest
