// Metafiles as they come from files and the clipboard: the bytes become a
// metafile handle when their structure passes the checks, and are then
// played into a small memory DC, enumerated record by record, and copied.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxmem.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/gmem.h"

namespace {

int PlayEach(HDC hdc, HANDLETABLE* table, METARECORD* record, int objects, LPARAM) {
  PlayMetaFileRecord(hdc, table, record, static_cast<UINT>(objects));
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(size));
  if (!block) return 0;
  if (CGlobalLock lock(block); lock.GetData() != nullptr) {
    std::memcpy(lock.GetData(), data, size);
  } else {
    GlobalFree(block);
    return 0;
  }
  HMETAFILE hmf = SetMetaFileBits(block);
  if (!hmf) {
    GlobalFree(block);
    return 0;
  }
  {
    CBitmap surface;
    surface.Attach(CreateBitmap(48, 32, 1, (data[0] & 1) ? 8 : 24, nullptr));
    CMemDC mem(nullptr);
    CSelectedObject selected(mem, surface);
    PlayMetaFile(mem, hmf);
    EnumMetaFile(mem, hmf, PlayEach, 0);
    if (HMETAFILE copy = CopyMetaFile(hmf, nullptr)) DeleteMetaFile(copy);
  }
  DeleteMetaFile(hmf);
  return 0;
}
