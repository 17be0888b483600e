// The exported watchdog functions: number 0 is the board watchdog, 1 the Super I/O watchdog;
// other numbers do nothing and report through the result alone.
#include "BrixSDK_CE.h"
#include "hw/port_bus.h"
#include "watchdog/watchdogs.h"

namespace {
constexpr int32_t kBoard = 0;
constexpr int32_t kSuperIo = 1;
// Answers for a number that names no watchdog. Neither can be told from a real one by value: 1 is
// also the state of a running watchdog and a valid time.
constexpr uint32_t kUnknownTime = 1;
constexpr int32_t kUnknownState = 1;
}  // namespace

// Both enables and the board's time change ask this before they open a session; the Super I/O time
// change does not, as on a stopped watchdog it only stores the time.
bool watchdog_Reachable() {
  if (portbus_ReachesHardware()) return true;
  kor_SetLastError(KOR_ERR_WDT_INIT);
  return false;
}

// The time is passed on unconverted, so its unit depends on the number: 10 is a register count for
// watchdog 0 and ten seconds for watchdog 1.
int32_t kor_EnableWatchDog(int32_t watchdog, uint32_t time) {
  if (watchdog == kBoard) return boardwdt_Enable(time);
  if (watchdog == kSuperIo) return siowdt_Enable(time);
  return 0;
}

void kor_DisableWatchDog(int32_t watchdog) {
  if (watchdog == kBoard) boardwdt_Disable();
  if (watchdog == kSuperIo) siowdt_Disable();
}

void kor_RefreshWatchDog(int32_t watchdog) {
  if (watchdog == kBoard) boardwdt_Refresh();
  if (watchdog == kSuperIo) siowdt_Refresh();
}

uint32_t kor_GetWatchDogTime(int32_t watchdog) {
  if (watchdog == kBoard) return boardwdt_Time();
  if (watchdog == kSuperIo) return siowdt_Time();
  return kUnknownTime;
}

int32_t kor_GetWatchDogState(int32_t watchdog) {
  if (watchdog == kBoard) return boardwdt_State();
  if (watchdog == kSuperIo) return siowdt_State();
  return kUnknownState;
}

int32_t kor_SetWatchDogTime(int32_t watchdog, uint32_t time) {
  if (watchdog == kBoard) return boardwdt_SetTime(time);
  if (watchdog == kSuperIo) return siowdt_SetTime(time);
  return 0;
}
