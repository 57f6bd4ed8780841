// Test support for the memory manager: each test runs as a task of its own
// (fresh manager state) under a global-memory limit it sets, with a probe
// that records what the handlers see and holds blocks to release.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "notebook/base/memmgr.h"
#include "platform/user/msgbox.h"

inline constexpr DWORD KB = 1024;

struct MmCall {
  char list;  // 's'uspend, 'r'elease, 'e'mergency
  UINT priority;
  int event;
  DWORD wanted;             // MmBytesWanted when called
  std::uint64_t inUse;      // global memory in use when called
};

// What a release handler of the probe does.
enum class MmRelease {
  FreeWanted,  // frees pool blocks until MmBytesWanted is met, lowering it
  Pretend,     // lowers MmBytesWanted by one and frees nothing
  Nothing,     // frees nothing
};

class MmProbe {
 public:
  MmProbe() = default;
  MmProbe(const MmProbe&) = delete;
  MmProbe& operator=(const MmProbe&) = delete;
  ~MmProbe();

  std::uintptr_t Data() const { return reinterpret_cast<std::uintptr_t>(this); }
  // Registers the probe on the suspend and release lists.
  void Register(UINT nPriority = 10);
  // Blocks of cb bytes until no further one fits.
  void FillPool(DWORD cb);
  void FreePool();
  // The events one list saw, in order.
  std::vector<int> Events(char list) const;

  MmRelease release = MmRelease::FreeWanted;
  std::vector<MmCall> calls;
  std::vector<HGLOBAL> pool;
  std::function<void(int)> onRelease;  // runs inside the release handler
};

int MmProbeSuspend(UINT nPriority, std::uintptr_t dwData, int nEvent);
int MmProbeRelease(UINT nPriority, std::uintptr_t dwData, int nEvent);
int MmProbeEmergency(UINT nPriority, std::uintptr_t dwData, int nEvent);

// Answers boxes in order (IDRETRY, IDCANCEL, ...), then IDCANCEL to every
// further one; onBox runs as each box shows.
void MmScriptAnswers(std::vector<int> answers, std::function<void()> onBox = nullptr);

// Leaves exactly cbFree bytes of global memory free.
void MmSqueeze(std::uint64_t cbFree);

// The texts and styles of the boxes shown, as "id:style" from the loaded
// texts ("?" for a text that is none of them).
std::vector<std::string> MmBoxesShown();

class MmTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs body as a new task of the program, its boxes answered IDCANCEL.
  static void InTask(const std::function<void()>& body);

 private:
  std::uint64_t m_limit = 0;
};
