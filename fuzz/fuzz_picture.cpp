// Picture blob data as it comes from meeting files and peers: the first
// byte is the picture kind (12 plain, 13 packed by the compressor, 14
// JPEG; others are refused), the rest the blob (header and data). The
// DIB size check runs on the data as if it were a DIB; a blob that unpacks
// gives a DIB whose own header must bear out its size, and it is turned
// into a bitmap once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "notebook/model/convert.h"
#include "notebook/model/dibutil.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/gmem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 22)) return 0;
  const WORD kind = data[0];
  const std::vector<BYTE> blob(data + 1, data + size);  // its own allocation, so overreads show
  const DWORD n = static_cast<DWORD>(blob.size());
  static_cast<void>(PictureDibSize(blob.empty() ? nullptr : blob.data(), n));
  HGLOBAL dib = nullptr;
  const DWORD unpacked = UnpackPicture(&dib, blob.empty() ? nullptr : blob.data(), n, kind);
  if (dib == nullptr) return 0;
  const DWORD held = GlobalSize(dib);
  const void* p = GlobalLock(dib);
  if (p == nullptr || held < unpacked || PictureDibSize(p, held) == 0) __builtin_trap();
  GlobalUnlock(dib);
  if (HBITMAP bitmap = DibToBitmap(dib, nullptr)) DeleteObject(bitmap);
  DibFree(dib);
  return 0;
}
