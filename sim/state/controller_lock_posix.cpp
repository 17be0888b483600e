#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "state/controller_lock.h"

void controllerlock_InitRobust(pthread_mutex_t* mutex, bool shared) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  if (shared) pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void controllerlock_Init(ControllerLockStorage* storage, bool shared) {
  controllerlock_InitRobust(&storage->mutex, shared);
  storage->recoveries.store(0);
}

void ControllerLock::lock() {
  const int result = pthread_mutex_lock(&storage_.mutex);
  if (result == 0) return;
  if (result == EOWNERDEAD) {
    // The owner died between two consistent steps of a model: take the lock over as it stands.
    pthread_mutex_consistent(&storage_.mutex);
    storage_.recoveries.fetch_add(1);
    return;
  }
  // Only a lock made unrecoverable on purpose or corrupted memory gets here; running the models
  // without it would corrupt them.
  std::fprintf(stderr, "BrixSim: the controller's lock failed (error %d)\n", result);
  std::abort();
}

void ControllerLock::unlock() {
  pthread_mutex_unlock(&storage_.mutex);
}
