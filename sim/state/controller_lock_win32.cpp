/*
 * Passes lock and unlock straight to the storage's mutex; initialisation does nothing.
 */
#include "state/controller_lock.h"

void controllerlock_Init(ControllerLockStorage*, bool) {}

void ControllerLock::lock() {
  storage_.mutex.lock();
}

void ControllerLock::unlock() {
  storage_.mutex.unlock();
}
