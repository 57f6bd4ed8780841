// Shared helpers of the document model's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "notebook/base/omisc.h"
#include "platform/afx/afxexcept.h"
#include "platform/kit/rwkitobj.h"
#include "tests/notebook/base/kitbytes.h"

namespace modeltest {

// The cause of the CFileException that f raises; -1 when it raises none.
template <class F>
int fileCause(F f) {
  try {
    f();
  } catch (const CFileException& e) {
    return e.m_cause;
  }
  return -1;
}

// Sets the file version being read for one scope.
class FileVersionScope {
 public:
  explicit FileVersionScope(std::uint32_t v) : old_(OmFileVersion()) {
    OmFileVersion() = v;
  }
  ~FileVersionScope() { OmFileVersion() = old_; }
  FileVersionScope(const FileVersionScope&) = delete;
  FileVersionScope& operator=(const FileVersionScope&) = delete;

 private:
  std::uint32_t old_;
};

// The kit's clock set by hand for one scope.
class ManualClock {
 public:
  explicit ManualClock(std::uint32_t now) : old_(rwSetClock(&read)) { now_ = now; }
  ~ManualClock() { rwSetClock(old_); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;
  void set(std::uint32_t now) { now_ = now; }

 private:
  static std::uint32_t read() { return now_; }
  static inline std::uint32_t now_ = 0;
  RWClockFn old_;
};

// Runs f on a task (thread) of its own, so that it starts from fresh
// per-task state.
template <class F>
void onFreshTask(F f) {
  std::thread(f).join();
}

}  // namespace modeltest
