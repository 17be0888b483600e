// Robust locks as robust pthread mutexes, lock words as futexes.
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "host/host_lock.h"
#include "host/robust_mutex_linux.h"

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(HostRobustLock::room) &&
                  alignof(pthread_mutex_t) <= alignof(HostRobustLock),
              "a robust mutex must fit the lock's room");
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "a lock word must be a plain futex word");

// Valid only after hostlock_Init has constructed the mutex in the room; std::launder turns the
// byte array's address into a pointer to that object.
pthread_mutex_t* mutexOf(HostRobustLock* lock) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(lock->room));
}

uint32_t* futexWord(std::atomic<uint32_t>* word) {
  return reinterpret_cast<uint32_t*>(word);
}

}  // namespace

void robustmutex_Init(pthread_mutex_t* mutex, bool shared) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Without this a locker would wait forever on a mutex whose owner died; with it
  // pthread_mutex_lock returns EOWNERDEAD.
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  if (shared) pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void hostlock_Init(HostRobustLock* lock, bool shared) {
  robustmutex_Init(new (lock->room) pthread_mutex_t, shared);
}

bool hostlock_Lock(HostRobustLock* lock) {
  pthread_mutex_t* const mutex = mutexOf(lock);
  const int result = pthread_mutex_lock(mutex);
  if (result == 0) return false;
  if (result == EOWNERDEAD) {
    // Must come before the unlock: a mutex unlocked while still inconsistent becomes
    // unrecoverable, and later hostlock_Lock calls would abort.
    pthread_mutex_consistent(mutex);
    return true;
  }
  // Only a lock made unrecoverable on purpose or corrupted memory gets here.
  std::fprintf(stderr, "BrixSim: the controller's lock failed (error %d)\n", result);
  std::abort();
}

void hostlock_Unlock(HostRobustLock* lock) {
  pthread_mutex_unlock(mutexOf(lock));
}

void hostlock_WaitWhile(std::atomic<uint32_t>* word, uint32_t value) {
  // The kernel compares the word with value and falls asleep as one step, so a change made just
  // before makes the call return at once and no wake is lost.
  syscall(SYS_futex, futexWord(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void hostlock_WakeOne(std::atomic<uint32_t>* word) {
  // The word must be changed before this call, or the woken thread finds the old value and sleeps
  // again.
  syscall(SYS_futex, futexWord(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
