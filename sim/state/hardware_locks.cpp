/*
 * Prepares every hardware lock through controllerlock_Init, all with the same sharing.
 */
#include "state/hardware_locks.h"

void hardwarelocks_Init(HardwareLocks* hardware, bool shared) {
  for (ControllerLockStorage& lock : hardware->locks) controllerlock_Init(&lock, shared);
}
