// A folder of the test's own under the system's temporary folder, and an
// environment variable set for a scope; both put things back as they were.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mdtest {

class TempDir {
 public:
  // A new, empty folder named prefix.XXXXXX in parent (the system's
  // temporary folder when empty); throws when none can be made.
  explicit TempDir(const std::string& prefix = "mdtest", const std::filesystem::path& parent = {});
  // Removes the folder and all in it.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// A test with a folder of its own, whose files it writes and reads whole.
class FolderTest : public ::testing::Test {
 protected:
  explicit FolderTest(const std::string& prefix) : dir_(prefix) {}

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Put(const std::string& name, const std::string& bytes) const;
  std::string Get(const std::string& name) const;
  // The names in the folder, sorted.
  std::vector<std::string> Entries() const;

  const TempDir dir_;
};

// Sets name to value (unsets it for nullptr) until the object goes.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace mdtest
