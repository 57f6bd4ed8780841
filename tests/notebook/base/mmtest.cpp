/*
 * Drives the memory manager into shortage and records what it does about it. A probe registered on
 * the suspend and release lists passes its own address as the handler data, so each callback finds
 * the probe again, logs the call and, on release, may free blocks from the probe's pool. Limits
 * are set relative to the memory in use, and message boxes get scripted answers. The fixture saves
 * the global limit before a test and restores it afterwards.
 */
#include "tests/notebook/base/mmtest.h"

#include <cstdio>
#include <utility>

#include "notebook/res/strings.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"

namespace {

MmProbe& probeOf(std::uintptr_t dwData) { return *reinterpret_cast<MmProbe*>(dwData); }

void record(char list, UINT nPriority, std::uintptr_t dwData, int nEvent) {
  probeOf(dwData).calls.push_back(
      MmCall{list, nPriority, nEvent, MmBytesWanted(), kernel::GlobalMemoryInUse()});
}

// Frees from the back of the pool and lowers the manager's own count through the reference. The
// size is read before the block is freed. The count is unsigned, so it is clamped at 0 instead of
// wrapping: 1500 wanted with blocks of 1024 goes to 476, then to 0.
void freeWanted(MmProbe& probe) {
  DWORD& wanted = MmBytesWanted();
  while (wanted > 0 && !probe.pool.empty()) {
    const DWORD cb = GlobalSize(probe.pool.back());
    GlobalFree(probe.pool.back());
    probe.pool.pop_back();
    wanted = cb >= wanted ? 0 : wanted - cb;
  }
}

HINSTANCE programInstance() {
  // Registered once per process, so SetUp and InTask share one instance.
  static const HINSTANCE instance = [] {
    const HINSTANCE h = kernel::RegisterProgram("MDDATA");
    MdRegisterStringTable(h);
    return h;
  }();
  return instance;
}

std::string textId(const std::string& text) {
  for (const StringResource& s : MdStringTable()) {
    if (text == s.text) return std::to_string(s.id);
  }
  return "?";
}

}  // namespace

MmProbe::~MmProbe() { FreePool(); }

void MmProbe::Register(UINT nPriority) {
  ASSERT_TRUE(MmAddHandler(nPriority, MmProbeSuspend, Data(), MmSuspendHandlers()));
  ASSERT_TRUE(MmAddHandler(nPriority, MmProbeRelease, Data(), MmReleaseHandlers()));
}

// Stops at the first allocation that fails, so a limit must be in force before the call.
void MmProbe::FillPool(DWORD cb) {
  while (HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, cb)) pool.push_back(h);
}

void MmProbe::FreePool() {
  for (HGLOBAL h : pool) GlobalFree(h);
  pool.clear();
}

std::vector<int> MmProbe::Events(char list) const {
  std::vector<int> events;
  for (const MmCall& c : calls) {
    if (c.list == list) events.push_back(c.event);
  }
  return events;
}

int MmProbeSuspend(UINT nPriority, std::uintptr_t dwData, int nEvent) {
  record('s', nPriority, dwData, nEvent);
  return 0;
}

int MmProbeRelease(UINT nPriority, std::uintptr_t dwData, int nEvent) {
  record('r', nPriority, dwData, nEvent);
  MmProbe& probe = probeOf(dwData);
  // Runs after the call is logged and before this handler frees anything.
  if (probe.onRelease) probe.onRelease(nEvent);
  // Event 0 is recorded but releases nothing, whatever the release mode.
  if (nEvent == 0) return 0;
  switch (probe.release) {
    case MmRelease::FreeWanted: freeWanted(probe); break;
    case MmRelease::Pretend:
      if (MmBytesWanted() > 0) --MmBytesWanted();
      break;
    case MmRelease::Nothing: break;
  }
  return 0;
}

int MmProbeEmergency(UINT nPriority, std::uintptr_t dwData, int nEvent) {
  record('e', nPriority, dwData, nEvent);
  return 0;
}

void MmScriptAnswers(std::vector<int> answers, std::function<void()> onBox) {
  user::SetMessageBoxScript([answers = std::move(answers), onBox = std::move(onBox), next = 0u](
                                std::string_view, std::string_view, UINT) mutable {
    if (onBox) onBox();
    return next < answers.size() ? answers[next++] : IDCANCEL;
  });
}

void MmSqueeze(std::uint64_t cbFree) {
  // Relative to the use at this moment: later allocations eat into cbFree.
  kernel::SetGlobalMemoryLimit(kernel::GlobalMemoryInUse() + cbFree);
}

std::vector<std::string> MmBoxesShown() {
  std::vector<std::string> shown;
  for (const user::MessageBoxRecord& box : user::MessageBoxLog()) {
    char style[16];
    // Text 12 with type 0x35 gives "12/0035"; a caption other than string 857 and an owner are
    // appended.
    std::snprintf(style, sizeof style, "/%04X", box.type);
    std::string line = textId(box.text) + style;
    if (textId(box.caption) != "857") line += " caption:" + box.caption;
    if (box.owner != nullptr) line += " owned";
    shown.push_back(line);
  }
  return shown;
}

void MmTest::SetUp() {
  m_limit = kernel::GlobalMemoryLimit();
  programInstance();
}

void MmTest::TearDown() {
  kernel::SetGlobalMemoryLimit(m_limit);
  kernel::SetMemManInfo(nullptr);
  kernel::SetMemManInfoAvailable(true);
}

void MmTest::InTask(const std::function<void()>& body) {
  kernel::RunAsTask(
      [&body] {
        // A box that no test expected must not be answered Retry for ever.
        MmScriptAnswers({});
        body();
      },
      programInstance());
}
