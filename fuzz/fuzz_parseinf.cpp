// A distribution description as a damaged or hostile disk may carry it:
// the file is read into the toolkit's lists and into a list of its own,
// every entry and disk is queried with small buffers, and the lists are
// freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzztemp.h"
#include "platform/user/msgbox.h"
#include "setup/toolkit/distinf.h"
#include "setup/toolkit/zstbasic.h"

namespace fs = std::filesystem;

namespace {

// The static's initializer installs the script once, on the first call and so before any parsing;
// it answers each message box with IDOK, so that no run waits for a user.
const fs::path& Folder() {
  static const bool scripted = [] {
    user::SetMessageBoxScript([](std::string_view, std::string_view, UINT) { return IDOK; });
    return true;
  }();
  (void)scripted;
  return FuzzWindowsFolder("fuzz_parseinf");
}

// A null text passes; otherwise the terminator must fit as well, so a 7-byte buffer allows at most
// 6 characters.
void Check(const char* text, std::size_t size) {
  if (text && std::strlen(text) >= size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const fs::path path = Folder() / "PRODUCTS.INF";
  {
    // The inner scope closes the stream at its end, so the bytes are written out before the two
    // readers open the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto description = zst::ReadDescription(path.c_str());
  (void)READINFFILE(path.c_str(), nullptr);
  if (!description) return 0;
  // An accepted file name may have 12 characters, so 7 bytes also reach the case where the text
  // does not fit.
  char small[7];
  char path256[256];
  for (const zst::FileEntry& e : description->files) {
    Check(GETSECTIONKEYDATE(e.section.c_str(), e.key.c_str(), small, sizeof small), sizeof small);
    Check(GETSECTIONKEYDEST(e.section.c_str(), e.key.c_str(), path256, sizeof path256), sizeof path256);
    Check(GETSECTIONKEYFILENAME(e.section.c_str(), e.key.c_str(), small, sizeof small), sizeof small);
    Check(GETSECTIONKEYVERSION(e.section.c_str(), e.key.c_str(), small, sizeof small), sizeof small);
    // A dest of 255 characters, the longest accepted, just fills path256 with its terminator.
    if (e.name.size() > 12 || e.section.size() > 19 || e.key.size() > 19 || e.dest.size() > 255) __builtin_trap();
    (void)ADDSECTIONKEYFILETOCOPYLIST(e.section.c_str(), e.key.c_str(), "A:\\", e.dest.c_str());
  }
  (void)GETCOST();
  (void)GETCOPYLISTCOST();
  // The disk queries are given no size, so the buffer must have the toolkit's own.
  char disk[zst::kDiskTextSize];
  for (const zst::DiskEntry& d : description->disks) {
    Check(GETDISKLABEL(d.number, disk), sizeof disk);
    Check(GETDISKNETWORK(d.number, disk), sizeof disk);
  }
  (void)CLEARFILELIST();
  user::ClearMessageBoxLog();
  return 0;
}
