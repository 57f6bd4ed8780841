// Shared set-up of the picture tests: the annotation tests' window and
// object-manager stand-in (whose colour depth a test sets), a blob cache,
// fatal errors as exceptions, and a folder for picture files made by
// outside tools.
#pragma once

#include <filesystem>
#include <string>

#include "notebook/base/apperror.h"
#include "notebook/model/blobcache.h"
#include "notebook/model/cache.h"
#include "tests/common/pictures.h"
#include "tests/common/tempdir.h"
#include "tests/notebook/model/annottest.h"

namespace pictest {

class PictureTest : public annottest::AnnotTest {
 protected:
  void SetUp() override {
    AnnotTest::SetUp();
    oldHook_ = SetAppFatalErrorHook(AppThrowFatalError);
    oldCache_ = CBlobCache::SetDefault(&cache);
    oldList_ = CLRUList::SetDefault(&decoded);
  }
  void TearDown() override {
    CLRUList::SetDefault(oldList_);
    CBlobCache::SetDefault(oldCache_);
    SetAppFatalErrorHook(oldHook_);
    AnnotTest::TearDown();
  }

  // The source picture as a PPM, converted by the shell command (with
  // $IN and $OUT) into name; the path, or empty when a tool failed.
  std::filesystem::path Make(const mdtest::RgbPicture& source, const std::string& name, const std::string& command) {
    const auto in = dir / (name + ".src.ppm");
    const auto out = dir / name;
    mdtest::WritePpm(in, source);
    std::string cmd = command;
    cmd.replace(cmd.find("$IN"), 3, "'" + in.string() + "'");
    cmd.replace(cmd.find("$OUT"), 4, "'" + out.string() + "'");
    return mdtest::RunTool(cmd) ? out : std::filesystem::path{};
  }

  mdtest::TempDir dir{"pictures"};
  CBlobCache cache;  // never opened: everything stays in memory
  CLRUList decoded{CLRUList::kNoCountLimit, CLRUList::kNoByteLimit, 0, 0};

 private:
  AppFatalErrorHook oldHook_ = nullptr;
  CBlobCache* oldCache_ = nullptr;
  CLRUList* oldList_ = nullptr;
};

}  // namespace pictest
