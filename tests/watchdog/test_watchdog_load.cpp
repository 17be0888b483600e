// The watchdog state right after the library is loaded (its own process, so nothing ran before).
#include <gtest/gtest.h>

#include "BrixSDK_CE.h"
#include "support/sim_fixture.h"

class WatchdogAtLoad : public SimTest {};

TEST_F(WatchdogAtLoad, SuperIoRefreshPortUnknownUntilEnable) {
  EXPECT_EQ(kor_GetWatchDogTime(1), 60u);
  EXPECT_EQ(kor_GetWatchDogState(0), 0);
  EXPECT_EQ(kor_GetWatchDogState(1), 0);

  // Before an enable has learnt the refresh port, refresh reads nothing; set time on the
  // stopped watchdog only stores the time.
  StartLog();
  kor_RefreshWatchDog(1);
  EXPECT_EQ(kor_SetWatchDogTime(1, 30), 1);
  EXPECT_TRUE(Accesses().empty());
  EXPECT_EQ(kor_GetWatchDogTime(1), 30u);
  EXPECT_EQ(kor_GetWatchDogState(1), 0);
}
