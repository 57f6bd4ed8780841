// The data exports and the library's export table.
#include <iterator>

#include "platform/kernel/module.h"
#include "platform/pc/pc.h"
#include "serial/driver/portdrv.h"
#include "serial/driver/porttab_impl.h"
#include "serial/driver/xfer_impl.h"

using namespace portdrv;

// The CPU lock is taken before the port lookup, so lookup and transfer run as one step with
// respect to interrupt handlers.
WORD SER_RS232_GETPACKET(WORD port, WORD count, BYTE* buffer) {
  pc::CpuLock cpu;
  return WithOpenPort(port, [&](PortRecord& r) -> WORD {
    // A null buffer is refused only when bytes are wanted. The error is also stored in the
    // record's lastError, and a count of 0 goes on to GetPacket.
    if (!buffer && count != 0) return r.lastError = SER_ERR_RX_TIMEOUT;
    return GetPacket(r, count, buffer);
  });
}

// Reads through a local byte, so a null pointer still performs the read and only drops the value.
// The local starts at 0, which is what the caller sees when nothing was stored. The lock is taken
// inside SER_RS232_GETPACKET.
WORD SER_RS232_GETBYTE(WORD port, BYTE* byte) {
  BYTE local = 0;
  const WORD result = SER_RS232_GETPACKET(port, 1, &local);
  if (byte) *byte = local;
  return result;
}

WORD SER_RS232_PUTPACKET(WORD port, WORD count, const BYTE* buffer) {
  pc::CpuLock cpu;
  return WithOpenPort(port, [&](PortRecord& r) -> WORD {
    if (!buffer && count != 0) return r.lastError = SER_ERR_TX_TIMEOUT;
    return PutPacket(r, count, buffer);
  });
}

WORD SER_RS232_PUTBYTE(WORD port, const BYTE* byte) {
  // Passing null on with a count of 1 lets the packet call do the port lookup and answer
  // SER_ERR_TX_TIMEOUT, where reading the byte here would fault.
  if (!byte) return SER_RS232_PUTPACKET(port, 1, nullptr);
  const BYTE local = *byte;
  return SER_RS232_PUTPACKET(port, 1, &local);
}

WORD SER_RS232_VIEWPACKET(WORD port, WORD count, BYTE* buffer) {
  pc::CpuLock cpu;
  return WithOpenPort(port, [&](PortRecord& r) -> WORD {
    // Same rule as SER_RS232_GETPACKET: null is accepted only with a count of 0.
    if (!buffer && count != 0) return r.lastError = SER_ERR_RX_TIMEOUT;
    return ViewPacket(r, count, buffer);
  });
}

WORD SER_RS232_FLUSH(WORD port, WORD selector) {
  pc::CpuLock cpu;
  return WithOpenPort(port, [&](PortRecord& r) { return Flush(r, selector); });
}

namespace {

// Non-zero tells the loader that the library started. No set-up is needed here, because State()
// builds the driver's data on first use.
int LibMain(HINSTANCE, WORD, WORD, LPSTR) { return 1; }

// Each row ties an ordinal and a name to its function, so a new export needs a row here; the count
// in kExports follows by itself.
const kernel::LibraryExport kEntries[] = {
    {ORD_WEP, "WEP", kernel::ExportProc(&portdrv::WEP)},
    {ORD_BLOCK, "SER_RS232_BLOCK", kernel::ExportProc(&SER_RS232_BLOCK)},
    {ORD_CLEANUP, "SER_RS232_CLEANUP", kernel::ExportProc(&SER_RS232_CLEANUP)},
    {ORD_DTR_OFF, "SER_RS232_DTR_OFF", kernel::ExportProc(&SER_RS232_DTR_OFF)},
    {ORD_DTR_ON, "SER_RS232_DTR_ON", kernel::ExportProc(&SER_RS232_DTR_ON)},
    {ORD_FLUSH, "SER_RS232_FLUSH", kernel::ExportProc(&SER_RS232_FLUSH)},
    {ORD_GETBYTE, "SER_RS232_GETBYTE", kernel::ExportProc(&SER_RS232_GETBYTE)},
    {ORD_GETPACKET, "SER_RS232_GETPACKET", kernel::ExportProc(&SER_RS232_GETPACKET)},
    {ORD_GETPORT, "SER_RS232_GETPORT", kernel::ExportProc(&SER_RS232_GETPORT)},
    {ORD_GETREGISTER, "SER_RS232_GETREGISTER", kernel::ExportProc(&SER_RS232_GETREGISTER)},
    {ORD_GETSTATUS, "SER_RS232_GETSTATUS", kernel::ExportProc(&SER_RS232_GETSTATUS)},
    {ORD_MAXPORT, "SER_RS232_MAXPORT", kernel::ExportProc(&SER_RS232_MAXPORT)},
    {ORD_PUTBYTE, "SER_RS232_PUTBYTE", kernel::ExportProc(&SER_RS232_PUTBYTE)},
    {ORD_PUTPACKET, "SER_RS232_PUTPACKET", kernel::ExportProc(&SER_RS232_PUTPACKET)},
    {ORD_PUTREGISTER, "SER_RS232_PUTREGISTER", kernel::ExportProc(&SER_RS232_PUTREGISTER)},
    {ORD_RTS_OFF, "SER_RS232_RTS_OFF", kernel::ExportProc(&SER_RS232_RTS_OFF)},
    {ORD_RTS_ON, "SER_RS232_RTS_ON", kernel::ExportProc(&SER_RS232_RTS_ON)},
    {ORD_SETBAUDDIV, "SER_RS232_SETBAUDDIV", kernel::ExportProc(&SER_RS232_SETBAUDDIV)},
    {ORD_SET_INTFUNC, "SER_RS232_SET_INTFUNC", kernel::ExportProc(&SER_RS232_SET_INTFUNC)},
    {ORD_SETUP, "SER_RS232_SETUP", kernel::ExportProc(&SER_RS232_SETUP)},
    {ORD_VIEWPACKET, "SER_RS232_VIEWPACKET", kernel::ExportProc(&SER_RS232_VIEWPACKET)},
    {ORD_MISC_FUNC, "SER_RS232_MISC_FUNC", kernel::ExportProc(&SER_RS232_MISC_FUNC)},
    {ORD_GET_SDATA, "SER_RS232_GET_SDATA", kernel::ExportProc(&SER_RS232_GET_SDATA)},
};

const kernel::LibraryExports kExports = {"PORTDRV", kEntries, std::size(kEntries), &LibMain};

}  // namespace

// The table has static storage, so the pointer stays valid and the caller must not free it.
const kernel::LibraryExports* MdGetLibraryExports() { return &kExports; }
