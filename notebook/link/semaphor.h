// Semaphore: a 16-bit lock word taken with an atomic exchange, because
// the work it guards can be entered again from a callback that runs in the
// middle of it.
#pragma once

#include <atomic>

#include "platform/kernel/windef.h"

class Semaphore {
 public:
  // Sets the word to 0xFFFF in one exchange and answers what it was:
  // 0 means the caller now holds the lock.
  WORD LockSemaphore() { return word_.exchange(0xFFFF); }
  void UnlockSemaphore() { word_.store(0); }

 private:
  std::atomic<WORD> word_{0};
};
