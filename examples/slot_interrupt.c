/* Serves the interrupts of the module in slot 4 with a callback on the library's service
 * thread. On a PC the virtual controller's API stands in for the module raising them. */
#include <stdio.h>

#include "BrixSDK_CE.h"
#include "BrixSim.h"

enum { kSlot = 4, kInterrupts = 3 };

static volatile int32_t served;

static int32_t KOR_CALL onInterrupt(void) {
  served = served + 1;
  return 1; /* acknowledge it */
}

int main(void) {
  kor_SetTriggerType(kSlot, 0);
  if (kor_RegisterSlotInterrupt(kSlot, onInterrupt) == 0) {
    printf("registration failed: 0x%X\n", (unsigned)kor_GetLastError());
    return 1;
  }
  kor_EnableSlotInterrupt(kSlot, 1);
  for (int i = 0; i < kInterrupts; ++i) {
    brixsim_RaiseInterrupt(kSlot, 0);
    for (int wait = 0; wait < 100 && served <= i; ++wait) _kor_delay(10000);
  }
  kor_UnregisterSlotInterrupt(kSlot);
  printf("served %d of %d interrupts of slot %d\n", (int)served, kInterrupts, kSlot);
  return served == kInterrupts ? 0 : 1;
}
