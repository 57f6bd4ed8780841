// A file of its own in a temporary folder of its own, removed with the
// object.
#pragma once

#include <filesystem>

#include "tests/common/bytes.h"
#include "tests/common/tempdir.h"

namespace mdtest {

class TempFile {
 public:
  using Bytes = mdtest::Bytes;

  const char* path() const { return path_.c_str(); }
  Bytes read() const { return ReadFile(path_); }
  void write(const Bytes& b) const { WriteFile(path_, b); }

 private:
  TempDir dir_{"mdtest_file"};
  std::filesystem::path path_ = dir_ / "file.bin";
};

}  // namespace mdtest
