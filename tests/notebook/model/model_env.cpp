// The program installs its kit error handler at start; so do these tests.
#include <gtest/gtest.h>

#include "notebook/protocol/omisc.h"

namespace {

class KitHandlerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { OmInstallKitErrorHandler(); }
  void TearDown() override { rwSetErrorHandler(nullptr); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new KitHandlerEnvironment);

}  // namespace
