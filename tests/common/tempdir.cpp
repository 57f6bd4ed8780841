/*
 * Gives tests a folder of their own, simple file access inside it, and environment variables
 * changed for a limited time. TempDir and EnvVar work by lifetime: the constructor makes the
 * change or throws, and the destructor undoes it.
 */
#include "tests/common/tempdir.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace mdtest {

TempDir::TempDir(const std::string& prefix, const std::filesystem::path& parent) {
  const std::filesystem::path in = parent.empty() ? std::filesystem::temp_directory_path() : parent;
  std::string tmpl = (in / (prefix + ".XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in tmpl itself, so the path is taken from tmpl
  // afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;  // a test that fails half-way may leave a file open: best effort
  std::filesystem::remove_all(path_, ec);
}

void FolderTest::Put(const std::string& name, const std::string& bytes) const {
  std::ofstream(dir_ / name, std::ios::binary) << bytes;
}

std::string FolderTest::Get(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FolderTest::Entries() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
  // Directory iteration has no set order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

EnvVar::EnvVar(const char* name, const char* value) : name_(name) {
  // The old value is saved before the change, since setenv may invalidate getenv's pointer. A null
  // value unsets the variable.
  if (const char* old = getenv(name)) old_ = old;
  const int rc = value ? setenv(name, value, 1) : unsetenv(name);
  if (rc != 0) throw std::system_error(errno, std::generic_category(), name_);
}

EnvVar::~EnvVar() {
  // Best effort: a destructor cannot report it, and the name was valid.
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace mdtest
