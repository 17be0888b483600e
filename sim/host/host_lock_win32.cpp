// Lock words slept on through one slim lock and one condition variable (Vista and later). A
// Windows controller is never shared between processes, so this half has no robust lock.
#include <windows.h>

#include "host/host_lock.h"

namespace {

// Both are static-initialised and need no destruction, so nothing of them outlives an unload.
SRWLOCK gWordLock = SRWLOCK_INIT;
CONDITION_VARIABLE gWordChanged = CONDITION_VARIABLE_INIT;

}  // namespace

// The word is checked under gWordLock, which the sleep gives up atomically: a change made before
// the waker takes gWordLock is seen here, one made later wakes this thread.
void hostlock_WaitWhile(std::atomic<uint32_t>* word, uint32_t value) {
  AcquireSRWLockExclusive(&gWordLock);
  if (word->load() == value) SleepConditionVariableSRW(&gWordChanged, &gWordLock, INFINITE, 0);
  ReleaseSRWLockExclusive(&gWordLock);
}

// Every lock word shares the one condition variable, so all sleepers wake and each checks its
// own word; only a contended lock gets here.
void hostlock_WakeOne(std::atomic<uint32_t>*) {
  AcquireSRWLockExclusive(&gWordLock);
  ReleaseSRWLockExclusive(&gWordLock);
  WakeAllConditionVariable(&gWordChanged);
}
