// Windows paths from outside (a peer, a serial sender, an INI file)
// resolved against a folder with a few entries of mixed case, and plain
// file names: a path relative to a folder never leaves it, and a plain
// name never holds a separator or names a folder above.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/kernel/winpath.h"

namespace fs = std::filesystem;

namespace {

// A folder for drive C: and for relative paths, made once per process.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (fs::temp_directory_path() / "fuzz_winpath-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const fs::path root = pattern;
    fs::create_directories(root / "Sub" / "Deeper");
    fs::create_directories(root / "sub");
    std::ofstream(root / "File.TXT") << "x";
    std::ofstream(root / "Sub" / "a.b") << "x";
    kernel::SetDriveFolder('C', root.string());
    return root.string();
  }();
  return folder;
}

bool Inside(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string& folder = Folder();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static_cast<void>(kernel::ResolvePath(text));
  // A path from a root or a drive is not relative to the folder.
  const bool relative = !text.empty() && text[0] != '/' && text[0] != '\\' && (text.size() < 2 || text[1] != ':');
  const auto in = kernel::ResolvePathIn(folder, text);
  if (relative && in && !Inside(*in, folder)) __builtin_trap();
  const std::string plain = kernel::PlainFileName(text);
  if (plain.find_first_of("/\\:") != std::string::npos || plain == "." || plain == "..") __builtin_trap();
  if (const auto file = kernel::FileInFolder(folder, text); file && !Inside(*file, folder)) __builtin_trap();
  return 0;
}
