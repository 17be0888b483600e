/*
 * Leaves the storage at its member initializers: unshared, free, no recoveries.
 */
#include "state/controller_lock.h"

void controllerlock_Init(ControllerLockStorage*, bool) {}
