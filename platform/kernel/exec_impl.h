// What a program that WinExec started learns from its caller (winexec.cpp).
#pragma once

#include <optional>
#include <string>

#include "platform/kernel/windef.h"

namespace kernel::detail {

struct ExecOriginInfo {
  HTASK parent = nullptr;           // the task that called WinExec
  std::string file;                 // the program's file as the caller named it
  std::optional<UINT> show;         // the show state it asked for
  int fd = -1;                      // where the instance is told, once
};
// Read once from what the caller left in the environment; empty in a
// program that WinExec did not start (or whose caller is not its parent).
const ExecOriginInfo& ExecOrigin();
// Tells the caller the program's instance (its full handle) once its
// first task registered; later calls do nothing.
void TellExecCaller(HINSTANCE fullInstance);

}  // namespace kernel::detail
