/*
 * Checks that a second creator registered under a taken id is ignored, and that removing the id
 * makes create return null.
 */
#include <gtest/gtest.h>

#include "platform/kit/rwcollect.h"

namespace {

struct First : RWCollectable {
  RWClassID isA() const override { return 0x7ff0; }
};
struct Second : RWCollectable {
  // Differs from the id it is registered under, so isA tells which creator ran.
  RWClassID isA() const override { return 0x7ff1; }
};

TEST(Factory, SecondRegistrationLeavesTheFirstInForce) {
  RWFactory& f = getRWFactory();
  f.addFunction(rwCreate<First>, 0x7ff0);
  f.addFunction(rwCreate<Second>, 0x7ff0);
  RWCollectable* p = f.create(0x7ff0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->isA(), 0x7ff0);
  delete p;
  f.removeFunction(0x7ff0);
  EXPECT_EQ(f.create(0x7ff0), nullptr);
}

}  // namespace
