// What the controller's locks need from the host: a robust lock, which memory shared by several
// processes may hold and which the next locker takes over when its owner dies holding it; and
// sleeping on a lock word of one process until another thread changes it.
#pragma once

#include <atomic>
#include <cstdint>

// Room for the system's robust lock, which host_lock_linux.cpp fills (and checks that it fits).
struct HostRobustLock {
  alignas(8) unsigned char room[64];
};

// Whether the host shares a controller between processes and so has a robust lock: Linux does;
// a Windows controller belongs to one process, and its half defines no robust lock.
#if defined(_WIN32)
inline constexpr bool kHostHasRobustLock = false;
#else
inline constexpr bool kHostHasRobustLock = true;
#endif

// Makes the lock (shared: usable by every process that maps it).
void hostlock_Init(HostRobustLock* lock, bool shared);
// Takes the lock; true when it was taken over from an owner that died holding it (what it
// guards stands as the owner left it). A lock that cannot be taken at all ends the process:
// running on without it would corrupt what it guards.
bool hostlock_Lock(HostRobustLock* lock);
void hostlock_Unlock(HostRobustLock* lock);

// Sleeps while *word holds value (it may also return early, so callers check again).
void hostlock_WaitWhile(std::atomic<uint32_t>* word, uint32_t value);
// Wakes one thread that sleeps on word.
void hostlock_WakeOne(std::atomic<uint32_t>* word);
