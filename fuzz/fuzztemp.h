// Temporary places of a fuzz process: one file rewritten for each input
// and removed at exit, and a Windows folder of the process's own.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class FuzzTempPath {
 public:
  explicit FuzzTempPath(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) std::abort();
    ::close(fd);
    path_ = pattern;
  }
  ~FuzzTempPath() { ::unlink(path_.c_str()); }
  FuzzTempPath(const FuzzTempPath&) = delete;
  FuzzTempPath& operator=(const FuzzTempPath&) = delete;
  const char* c_str() const { return path_.c_str(); }
  // Replaces the file's content with one input.
  void rewrite(const std::uint8_t* data, std::size_t size) const {
    std::FILE* fp = std::fopen(path_.c_str(), "wb");
    if (!fp || std::fwrite(data, 1, size, fp) != size || std::fclose(fp) != 0) std::abort();
  }

 private:
  std::string path_;
};

// A fresh folder made once and named the Windows folder (MDWINDIR) of this
// process, for targets that read and write files there by plain names.
inline const std::filesystem::path& FuzzWindowsFolder(const char* stem) {
  static const std::filesystem::path folder = [stem] {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("MDWINDIR", pattern.c_str(), 1);
    return std::filesystem::path(pattern);
  }();
  return folder;
}
