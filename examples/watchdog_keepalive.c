/* Keeps the board watchdog alive while the application works, then stops it before a planned
 * end. */
#include <stdio.h>

#include "BrixSDK_CE.h"

int main(void) {
  char message[64] = "";
  if (kor_EnableWatchDog(0, 20) == 0) {
    kor_GetErrorMessage(kor_GetLastError(), message);
    printf("watchdog not started: %s\n", message);
    return 1;
  }
  for (int cycle = 0; cycle < 5; ++cycle) {
    _kor_delay(20000); /* the application's work */
    kor_RefreshWatchDog(0);
  }
  printf("watchdog 0: state %d, time %u\n", (int)kor_GetWatchDogState(0),
         (unsigned)kor_GetWatchDogTime(0));
  kor_DisableWatchDog(0);
  return kor_GetWatchDogState(0) == 0 ? 0 : 1;
}
