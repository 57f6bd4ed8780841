// The toolkit's tests: a folder of their own mapped as C: with the Windows
// folder in it (D: with 512-byte clusters, E: with 4096-byte ones, A: a
// write-protected floppy), a fresh toolkit state, and the boxes shown.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/drives.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"
#include "platform/user/msgbox.h"
#include "setup/toolkit/toolkit_impl.h"
#include "setup/toolkit/zstbasic.h"
#include "tests/common/tempdir.h"

namespace zsttest {

class ToolkitTest : public mdtest::FolderTest {
 protected:
  ToolkitTest() : FolderTest("zstbasic"), windir_("MDWINDIR", (dir_ / "c/WINDOWS").c_str()) {}

  void SetUp() override {
    for (char c : std::string(kDrives)) saved_.push_back(kernel::Drive(c));
    for (const char* d : {"c/WINDOWS/SYSTEM", "a", "d", "e"}) std::filesystem::create_directories(Path(d));
    ASSERT_TRUE(kernel::SetDrives("C=" + Path("c") + ";A=" + Path("a") + ",removable,protected;D=" + Path("d") +
                                  ",cluster=512;E=" + Path("e") + ",cluster=4096"));
    kernel::SetDrive('F', {});
    kernel::DropTaskState<zst::ToolkitState>();
    user::SetMessageBoxScript({});
    user::ClearMessageBoxLog();
  }

  void TearDown() override {
    kernel::DropTaskState<zst::ToolkitState>();
    user::SetMessageBoxScript({});
    std::size_t i = 0;
    for (char c : std::string(kDrives)) kernel::SetDrive(c, saved_[i++]);
  }

  // A file under the C: folder, written whole ("WINDOWS/X.INI").
  void PutC(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Path("c/" + rel)).parent_path());
    Put("c/" + rel, bytes);
  }
  std::string GetC(const std::string& rel) const { return Get("c/" + rel); }

  // The texts of the boxes shown so far.
  static std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& b : user::MessageBoxLog()) texts.push_back(b.text);
    return texts;
  }

 private:
  static constexpr char kDrives[] = "ACDEF";
  mdtest::EnvVar windir_;
  std::vector<kernel::DriveSettings> saved_;
};

// The setup main program as a module whose file lies in C:\SETUPTMP.
class HandOverTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    std::filesystem::create_directories(Path("c/SETUPTMP"));
    std::filesystem::copy_file(MD_STPMAIN_STANDIN, Path("c/SETUPTMP/STPMAIN.so"));
    module_ = LoadLibrary("C:\\SETUPTMP\\STPMAIN.DLL");
    ASSERT_GE(reinterpret_cast<std::uintptr_t>(module_), HINSTANCE_ERROR) << kernel::LastLoadError();
    SETAPPINSTANCE(module_);
  }
  void TearDown() override {
    EXPECT_TRUE(FreeLibrary(module_));
    ToolkitTest::TearDown();
  }
  HINSTANCE module_ = nullptr;
};

}  // namespace zsttest
