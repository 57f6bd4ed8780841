// Finding and opening the capture engine, an installable driver.
#pragma once

#include <optional>
#include <string>

#include "platform/kernel/windef.h"
#include "platform/user/driver.h"

namespace host {

// The engine's file (string 1021): in the host program's folder first,
// then on the loader's search path; nullopt when neither has it.
std::optional<std::string> FindEngineFile();

// Opens the engine for the host's main window. NULL after string 5 (no
// file, or the engine refused to open) or string 1002 (a version below
// 4.00; the engine is closed again).
HDRVR OpenEngine(HWND hostWnd);
// CloseDriver(engine, 0, 0), once the host's windows are gone.
BOOL CloseEngine(HDRVR engine);

}  // namespace host
