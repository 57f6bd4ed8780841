// The program installs its kit error handler and its string table at
// start; so do these tests.
#include <gtest/gtest.h>

#include "notebook/base/omisc.h"
#include "notebook/res/strings.h"
#include "platform/kernel/module.h"

namespace {

class KitHandlerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    OmInstallKitErrorHandler();
    MdRegisterStringTable(kernel::RegisterProgram("MDDATA"));
  }
  void TearDown() override { rwSetErrorHandler(nullptr); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new KitHandlerEnvironment);

}  // namespace
