// What the test engine records; the test and the engine share this layout.
#pragma once

#include <vector>

#include "platform/kernel/windef.h"

struct EngineData {
  WORD version = 0x0400;
  bool refuseOpen = false;
  std::vector<UINT> log;
  std::vector<DWORD> ids;
  WORD openHostWnd = 0;
};
