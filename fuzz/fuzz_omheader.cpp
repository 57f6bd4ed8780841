// The meeting-file check on any file: the format, the header block, its
// version and kind, and the file space manager's own header and free list.
// The first byte picks the version and kind asked for.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzztemp.h"
#include "notebook/base/omfile.h"
#include "notebook/base/omisc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (OmInstallKitErrorHandler(), true);
  static_cast<void>(installed);
  static FuzzTempPath path("fuzz_omheader");
  if (size < 1 || size > (1u << 22)) return 0;
  path.rewrite(data + 1, size - 1);
  const DWORD versions[] = {kOmAnyVersion, 0xEDCBA0AE, 0xEDCBA0AA, 0};
  const int kinds[] = {kOmAnyKind, kOmKindMeeting, kOmKindSwap, -1};
  DWORD version = 0;
  OmCheckMeetingFile(path.c_str(), versions[data[0] & 3], kinds[(data[0] >> 2) & 3], &version);
  return 0;
}
