// The environment of one cnfchat process: the test's Windows folder, and a
// runtime folder of its own desktop, so that it holds its own transport,
// or a named one that it shares with the other processes of that desktop.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mdtest {

inline std::vector<std::string> ChatEnv(const std::filesystem::path& dir, const std::string& desk) {
  const auto run = dir / ("run_" + desk);
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  // MDCHANMUX: the test program's own "own" does not reach the children.
  return {"MDWINDIR=" + dir.string(), "XDG_RUNTIME_DIR=" + run.string(), "MDCHANMUX=desk"};
}

}  // namespace mdtest
