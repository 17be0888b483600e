/* Serves the interrupts of the module in slot 4 with a callback on the library's service
 * thread. On a PC the virtual controller's API stands in for the module raising them. */
#include <stdatomic.h>
#include <stdio.h>

#include "BrixSDK_CE.h"
#include "BrixSim.h"

enum { kSlot = 4, kInterrupts = 3 };

static atomic_int served;

static int32_t KOR_CALL onInterrupt(void) {
  atomic_fetch_add(&served, 1);
  return 1; /* acknowledge it */
}

/* The slot delivers its next interrupt once the acknowledge of the last one has re-armed it; one
 * raised before that merges with the one in service. */
static int slotArmed(int count) {
  (void)count;
  BrixSimInterruptState state;
  brixsim_GetInterruptState(&state);
  return (state.armed >> kSlot) & 1;
}

static int servedMoreThan(int count) {
  return atomic_load(&served) > count;
}

/* Waits up to a second for condition(count). */
static void waitFor(int (*condition)(int), int count) {
  for (int wait = 0; wait < 100 && !condition(count); ++wait) _kor_delay(10000);
}

int main(void) {
  kor_SetTriggerType(kSlot, 0);
  if (kor_RegisterSlotInterrupt(kSlot, onInterrupt) == 0) {
    printf("registration failed: 0x%X\n", (unsigned)kor_GetLastError());
    return 1;
  }
  kor_EnableSlotInterrupt(kSlot, 1);
  for (int i = 0; i < kInterrupts; ++i) {
    waitFor(slotArmed, i);
    brixsim_RaiseInterrupt(kSlot, 0);
    waitFor(servedMoreThan, i);
  }
  kor_UnregisterSlotInterrupt(kSlot);
  const int total = atomic_load(&served);
  printf("served %d of %d interrupts of slot %d\n", total, kInterrupts, kSlot);
  return total == kInterrupts ? 0 : 1;
}
