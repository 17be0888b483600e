// Robust locks as slim reader/writer locks and lock words through WaitOnAddress. A Windows
// controller is never shared between processes, and every thread that could hold one of its
// locks ends with the process, so no owner dies holding one.
#include <windows.h>

#include <new>

#include "host/host_lock.h"

namespace {

static_assert(sizeof(SRWLOCK) <= sizeof(HostRobustLock::room) &&
                  alignof(SRWLOCK) <= alignof(HostRobustLock),
              "a slim lock must fit the lock's room");

SRWLOCK* slimOf(HostRobustLock* lock) {
  return std::launder(reinterpret_cast<SRWLOCK*>(lock->room));
}

}  // namespace

void hostlock_Init(HostRobustLock* lock, bool) {
  InitializeSRWLock(new (lock->room) SRWLOCK);
}

bool hostlock_Lock(HostRobustLock* lock) {
  AcquireSRWLockExclusive(slimOf(lock));
  return false;
}

void hostlock_Unlock(HostRobustLock* lock) {
  ReleaseSRWLockExclusive(slimOf(lock));
}

void hostlock_WaitWhile(std::atomic<uint32_t>* word, uint32_t value) {
  WaitOnAddress(word, &value, sizeof value, INFINITE);
}

void hostlock_WakeOne(std::atomic<uint32_t>* word) {
  WakeByAddressSingle(word);
}
