/*
 * Finds the capture engine's file, opens it as an installable driver and checks the version it
 * reports. The window goes in and the version comes back through one open block held in per-task
 * state, which OpenEngine resets before each attempt. A handle it returns has passed the version
 * check and is the caller's to give to CloseEngine.
 */
#include "sharing/host/engine.h"

#include "platform/kernel/codepage.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/user/msgbox.h"
#include "sharing/common/sharemsg.h"
#include "sharing/common/utils.h"
#include "sharing/host/print.h"

namespace host {
namespace {

constexpr UINT IDS_NOLIBRARY = 5;
constexpr UINT IDS_ENGINEVERSION = 1002;
constexpr int kPathSize = 4096;

// The open block lives in the host's data: the engine may keep its address.
struct EngineState {
  ENGINEOPENBLOCK open{};
};

std::string EngineName() {
  const std::string name = LoadStringCopy(IDS_ENGINEFILE);
  return name.empty() ? std::string("mdadll.dll") : name;
}

}  // namespace

std::optional<std::string> FindEngineFile() {
  const std::string name = EngineName();
  char folder[kPathSize];
  GetModulePath(nullptr, folder, sizeof folder);
  if (folder[0] != '\0') {
    // The name is appended directly, so the folder has to end in its separator already.
    if (auto inFolder = kernel::FindLibraryFile(std::string(folder) + name)) return inFolder;
  }
  return kernel::FindLibraryFile(name);
}

HDRVR OpenEngine(HWND hostWnd) {
  const std::string name = EngineName();
  std::string upper = name;
  AnsiUpper(upper.data());
  const auto file = FindEngineFile();
  ENGINEOPENBLOCK& block = kernel::TaskState<EngineState>().open;
  // The version starts at 0, so an engine that opens without filling it in fails the check below.
  block = ENGINEOPENBLOCK{0, static_cast<WORD>(HandleValue(hostWnd) & 0xFFFF)};
  const HDRVR engine =
      file ? OpenDriver(file->c_str(), nullptr, reinterpret_cast<LPARAM>(&block)) : nullptr;
  if (engine == nullptr) {
    PrintIDMessage(MB_OK | MB_ICONHAND, IDS_NOLIBRARY, upper.c_str());
    return nullptr;
  }
  if (block.version < kMinEngineVersion) {
    // The high byte is the major part: 0x030A is shown as 3 and 10.
    PrintIDMessage(MB_OK | MB_ICONHAND, IDS_ENGINEVERSION, HIBYTE(block.version),
                   LOBYTE(block.version));
    static_cast<void>(CloseEngine(engine));
    return nullptr;
  }
  return engine;
}

// TRUE says only that there was an engine to close.
BOOL CloseEngine(HDRVR engine) {
  if (engine == nullptr) return FALSE;
  static_cast<void>(CloseDriver(engine, 0, 0));  // the engine's answer is not relied on
  return TRUE;
}

}  // namespace host
