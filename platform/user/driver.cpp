#include "platform/user/driver.h"

#include <optional>

#include "platform/kernel/handles.h"
#include "platform/kernel/module.h"

namespace {

struct Driver {
  HINSTANCE library = nullptr;
  DRIVERPROC proc = nullptr;
  DWORD id = 0;  // DRV_OPEN's answer
};

kernel::HandleTable<Driver>& Drivers() {
  // Never destroyed: a driver may be closed from a destructor at exit.
  static auto* table = new kernel::HandleTable<Driver>(1, 0xFFFF);
  return *table;
}

std::optional<Driver> Find(HDRVR h) { return Drivers().Find(static_cast<DWORD>(HandleValue(h))); }

// Unloads a library this file loaded. Its handle is valid (the load took a
// count of it), so the release cannot fail and its answer says nothing.
void Drop(HINSTANCE library) { static_cast<void>(FreeLibrary(library)); }

// Sends the closing messages of a driver that was loaded and enabled, then
// unloads its library.
void Unload(const Driver& d, HDRVR h) {
  d.proc(d.id, h, DRV_DISABLE, 0, 0);
  d.proc(d.id, h, DRV_FREE, 0, 0);
  Drop(d.library);
}

}  // namespace

HDRVR OpenDriver(LPCSTR lpDriverName, LPCSTR, LPARAM lParam2) {
  Driver d;
  d.library = LoadLibrary(lpDriverName);
  if (HandleValue(d.library) < HINSTANCE_ERROR) return nullptr;
  d.proc = reinterpret_cast<DRIVERPROC>(GetProcAddress(d.library, kDriverProcName));
  const DWORD handle = d.proc ? Drivers().Add(d) : 0;
  if (handle == 0) {
    Drop(d.library);
    return nullptr;
  }
  const HDRVR h = HandleFrom<HDRVR>(handle);
  if (d.proc(0, h, DRV_LOAD, 0, 0) == 0) {
    Drivers().Remove(handle);
    Drop(d.library);
    return nullptr;
  }
  d.proc(0, h, DRV_ENABLE, 0, 0);
  d.id = static_cast<DWORD>(d.proc(0, h, DRV_OPEN, 0, lParam2));
  if (d.id == 0) {
    Drivers().Remove(handle);
    Unload(d, h);
    return nullptr;
  }
  Drivers().With(handle, [&](Driver& stored) { stored.id = d.id; });
  return h;
}

LRESULT SendDriverMessage(HDRVR hDriver, UINT msg, LPARAM lParam1, LPARAM lParam2) {
  const auto d = Find(hDriver);
  return d ? d->proc(d->id, hDriver, msg, lParam1, lParam2) : 0;
}

LRESULT CloseDriver(HDRVR hDriver, LPARAM lParam1, LPARAM lParam2) {
  const auto d = Drivers().Take(static_cast<DWORD>(HandleValue(hDriver)));
  if (!d) return 0;
  const LRESULT answer = d->proc(d->id, hDriver, DRV_CLOSE, lParam1, lParam2);
  Unload(*d, hDriver);
  return answer;
}

LRESULT DefDriverProc(DWORD, HDRVR, UINT msg, LPARAM, LPARAM) {
  switch (msg) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_ENABLE:
    case DRV_DISABLE: return 1;
    default: return 0;
  }
}

HINSTANCE GetDriverModuleHandle(HDRVR hDriver) {
  const auto d = Find(hDriver);
  return d ? d->library : nullptr;
}
