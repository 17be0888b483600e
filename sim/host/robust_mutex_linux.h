// A robust pthread mutex, for Linux code that keeps one of its own in shared memory (the served
// controller's liveness lock) beside the host's robust locks.
#pragma once

#include <pthread.h>

// Makes a robust mutex (shared: usable by every process that maps it).
void robustmutex_Init(pthread_mutex_t* mutex, bool shared);
