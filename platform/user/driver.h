// Installable drivers: a library with an exported "DriverProc" that the
// window system loads, opens, sends messages to and closes.
//
// OpenDriver loads the library through the kernel's loader (the name is a
// library file name, "mdadll.dll" or a path) and sends DRV_LOAD, DRV_ENABLE
// and DRV_OPEN, the last with lParam2 of the call. DRV_LOAD or DRV_OPEN
// answering 0 fails the open: what was started is undone (DRV_DISABLE and
// DRV_FREE after a refused open) and the library is unloaded. DRV_OPEN's
// answer is the driver's id, passed back to the procedure with every later
// message. CloseDriver sends DRV_CLOSE with its parameters, then
// DRV_DISABLE and DRV_FREE, and unloads the library.
//
// Driver handles are process-wide and never reused while others remain;
// the procedure runs in the calling task.
#pragma once

#include "platform/kernel/windef.h"

MD_DECLARE_HANDLE(HDRVR);

using DRIVERPROC = LRESULT (*)(DWORD dwDriverId, HDRVR hDriver, UINT msg, LPARAM lParam1,
                               LPARAM lParam2);

inline constexpr UINT DRV_LOAD = 0x0001;
inline constexpr UINT DRV_ENABLE = 0x0002;
inline constexpr UINT DRV_OPEN = 0x0003;
inline constexpr UINT DRV_CLOSE = 0x0004;
inline constexpr UINT DRV_DISABLE = 0x0005;
inline constexpr UINT DRV_FREE = 0x0006;
inline constexpr UINT DRV_CONFIGURE = 0x0007;
inline constexpr UINT DRV_QUERYCONFIGURE = 0x0008;
inline constexpr UINT DRV_INSTALL = 0x0009;
inline constexpr UINT DRV_REMOVE = 0x000A;
inline constexpr UINT DRV_RESERVED = 0x0800;
inline constexpr UINT DRV_USER = 0x4000;

// The name of the procedure every driver exports.
inline constexpr char kDriverProcName[] = "DriverProc";

// lpSectionName is accepted and not used: the name is always a file name.
// NULL when the library cannot be loaded, has no DriverProc, or refuses.
HDRVR OpenDriver(LPCSTR lpDriverName, LPCSTR lpSectionName, LPARAM lParam2);
// The procedure's answer; 0 for an invalid handle.
LRESULT SendDriverMessage(HDRVR hDriver, UINT msg, LPARAM lParam1, LPARAM lParam2);
// DRV_CLOSE's answer; 0 for an invalid handle (nothing is sent).
LRESULT CloseDriver(HDRVR hDriver, LPARAM lParam1, LPARAM lParam2);
// The default answers: 1 for DRV_LOAD, DRV_FREE, DRV_ENABLE and DRV_DISABLE,
// 0 for everything else.
LRESULT DefDriverProc(DWORD dwDriverId, HDRVR hDriver, UINT msg, LPARAM lParam1, LPARAM lParam2);
// The library the driver was loaded from; NULL for an invalid handle.
HINSTANCE GetDriverModuleHandle(HDRVR hDriver);
