// The transport buffers the real transports hand out and take back.
#include <gtest/gtest.h>

#include <vector>

#include "platform/chanmux/chanmux_impl.h"

namespace {

// Takes every buffer up to kMax, then checks that Take and Free act only on the exact start
// address of a buffer still held.
TEST(HeldBuffers, OnlyAHandedOutBufferComesBackAndTheLimitFreesUp) {
  chanmux::HeldBuffers held;
  std::vector<LPBYTE> out;
  for (std::size_t i = 0; i < chanmux::HeldBuffers::kMax; ++i) {
    out.push_back(held.Get());
    ASSERT_NE(out.back(), nullptr) << i;
  }
  EXPECT_EQ(held.Get(), nullptr) << "beyond the limit";

  BYTE stray[SMP_BUFFER_SIZE] = {};
  EXPECT_EQ(held.Take(stray), nullptr);
  held.Free(stray);
  EXPECT_EQ(held.Take(out[0] + 1), nullptr) << "inside a held buffer is not one";

  EXPECT_NE(held.Take(out[0]), nullptr);
  EXPECT_EQ(held.Take(out[0]), nullptr) << "taken once only";
  held.Free(out[1]);
  // One Take and one Free opened two places, so two Gets succeed and the third is refused.
  EXPECT_NE(held.Get(), nullptr);
  EXPECT_NE(held.Get(), nullptr);
  EXPECT_EQ(held.Get(), nullptr);
}

}  // namespace
