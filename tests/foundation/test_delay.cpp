// The busy-wait delays: what they wait and the priority they leave behind.
#include <gtest/gtest.h>

#include "BrixSDK_CE.h"
#include "platform/kernel.h"

TEST(Delay, ZeroWaitsAtLeastOneCount) {
  const float waited = _kor_delay(0);
  EXPECT_GT(waited, 0.0f);
  EXPECT_LT(waited, 0.001f);
}

TEST(Delay, WaitsAtLeastTheRequestAndUsesOnlyTheLowSixteenBits) {
  EXPECT_GE(_kor_delay(1000), 0.001f);
  const float waited = _kor_delay((1u << 16) + 10);  // 10 us, not 65.5 ms
  EXPECT_GE(waited, 10e-6f);
  EXPECT_LT(waited, 0.030f);
}

TEST(Delay, LeavesTheThreadAtNormalPriority) {
  ASSERT_TRUE(platform_SetThreadPriority(5));
  _kor_delay(1);
  EXPECT_EQ(platform_GetThreadPriority(), kPriorityNormal);
}

TEST(Delay, CountingLoopReturns) {
  _kor_us_delay(0);
  _kor_us_delay(1000);
}
