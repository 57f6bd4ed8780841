// The setup toolkit's INI text services over any file: the scans, the
// field edits and the two rewrites run on it; a removed section is gone
// afterwards. The first byte picks the separator of the field edits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzztemp.h"
#include "setup/toolkit/zstbasic.h"

namespace fs = std::filesystem;

namespace {

constexpr char kFile[] = "FUZZ.INI";

const fs::path& Folder() { return FuzzWindowsFolder("fuzz_inifile"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  const fs::path path = Folder() / kFile;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  const char separators[] = {',', ' ', ';', '\t'};
  const int sep = separators[data[0] % 4];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  char field[16];
  for (int n = 1; n < 6; ++n) (void)GETNTHFIELDFROMINISTRING(text.c_str(), n, field, sizeof field, sep);
  for (const char* section : {"windows", "386Enh", "Foo"}) {
    (void)DOESINISECTIONEXIST(kFile, section);
    (void)DOESINIKEYEXIST(kFile, section, "load");
    (void)DOESINIKEYVALUEEXIST(kFile, section, "device", "vcd");
    (void)COUNTINISECTION(kFile, section);
  }
  (void)ADDFIELDTOINIKEY(kFile, "windows", "load", "stpsys.exe", sep);
  (void)REMOVEFIELDFROMINIKEY(kFile, "windows", "load", "a.drv", sep);
  (void)REMOVESTRINGFROMINIKEY(kFile, "windows", "run", "hook");
  (void)CREATESYSINIKEYVALUE(kFile, "386Enh", "device", "mdvxd.386", 0);
  (void)COMMENTINISECTION(kFile, "Foo", 0);
  if (REMOVEINISECTION(kFile, "386Enh", 0) == 1 && DOESINISECTIONEXIST(kFile, "386Enh") != 0) __builtin_trap();
  return 0;
}
