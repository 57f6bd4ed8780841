// INI files as another program or a user may have left them: the file is
// listed (sections, then each section's keys), every key is read as text
// and as a number, and one write and one delete change it, after which it
// is listed again. The first byte picks the buffer size for the reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzztemp.h"
#include "platform/kernel/profile.h"

namespace fs = std::filesystem;

namespace {

constexpr char kFile[] = "FUZZ.INI";

const fs::path& Folder() { return FuzzWindowsFolder("fuzz_ini"); }

// The names of a zero-separated list with a second zero at its end.
std::vector<std::string> Names(const std::vector<char>& buf, int n) {
  std::vector<std::string> names;
  std::string cur;
  for (int i = 0; i < n; ++i) {
    if (buf[static_cast<std::size_t>(i)] == '\0') {
      if (!cur.empty()) names.push_back(cur);
      cur.clear();
    } else {
      cur += buf[static_cast<std::size_t>(i)];
    }
  }
  if (!cur.empty()) names.push_back(cur);
  return names;
}

std::vector<std::string> List(const char* section, std::vector<char>& buf) {
  const int n = GetPrivateProfileString(section, nullptr, "", buf.data(), static_cast<int>(buf.size()), kFile);
  if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) __builtin_trap();
  return Names(buf, n);
}

// Each call reads the whole file again: a few sections and keys show the
// reads, and keep a large file fast.
constexpr std::size_t kMaxRead = 4;

void ReadAll(std::vector<char>& buf) {
  const std::vector<std::string> sections = List(nullptr, buf);
  for (std::size_t s = 0; s < std::min(sections.size(), kMaxRead); ++s) {
    const std::string& section = sections[s];
    const std::vector<std::string> keys = List(section.c_str(), buf);
    for (std::size_t k = 0; k < std::min(keys.size(), kMaxRead); ++k) {
      const std::string& key = keys[k];
      const int n = GetPrivateProfileString(section.c_str(), key.c_str(), "d", buf.data(),
                                            static_cast<int>(buf.size()), kFile);
      if (n < 0 || static_cast<std::size_t>(n) >= buf.size() || buf[static_cast<std::size_t>(n)] != '\0')
        __builtin_trap();
      static_cast<void>(GetPrivateProfileInt(section.c_str(), key.c_str(), 7, kFile));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const fs::path path = Folder() / kFile;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  std::vector<char> buf(static_cast<std::size_t>(data[0]) * 64 + 2);
  ReadAll(buf);
  const std::vector<std::string> sections = List(nullptr, buf);
  const std::string section = sections.empty() ? "New" : sections.front();
  if (!WritePrivateProfileString(section.c_str(), "FuzzKey", "value", kFile)) return 0;
  char value[16];
  GetPrivateProfileString(section.c_str(), "FuzzKey", "", value, sizeof value, kFile);
  if (std::string(value) != "value") __builtin_trap();
  WritePrivateProfileString(section.c_str(), "FuzzKey", nullptr, kFile);
  ReadAll(buf);
  return 0;
}
