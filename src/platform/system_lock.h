// A lock that every process of the system takes by one name, for hardware that all of them
// reach. A holder that dies gives it up and the next taker gets it. POSIX: an flock on the file
// NAME.lock in /run/BrixSDK_CE, which root makes (the folder 0755, the file owner-only, so that no
// other user can hold it to keep root's programs waiting); a folder or file that is not root's
// alone is refused. Windows: the named mutex
// Global\NAME, shared by every session, whose abandonment hands it on. It does not order the
// threads of one process (on POSIX they share the file): the caller holds a lock of its own around
// it, which also serialises every call on one SystemLock.
#pragma once

#include <cstdint>

// POSIX: the folder of the lock files, NAME.lock each (brix sim run knows the locks by their
// paths).
constexpr const char* kSystemLockFolder = "/run/BrixSDK_CE";
constexpr const char* kSystemLockSuffix = ".lock";

class SystemLock {
 public:
  // name: letters, digits, '.', '-' and '_', kept (not copied) for the lock's life; the lock is
  // opened at the first Enter.
  explicit constexpr SystemLock(const char* name) : name_(name) {}
  SystemLock(const SystemLock&) = delete;
  SystemLock& operator=(const SystemLock&) = delete;

  // Waits for the lock without a time-out. False when it cannot be had (no lock folder or file,
  // one that is not root's alone, a failed wait): the first failure is told on stderr, and the
  // caller goes on without it.
  bool Enter();
  // Gives the lock back; nothing when Enter failed.
  void Leave();
  // Closes what Enter opened, for the library's early unload; the lock is not held then.
  void Close();

 private:
  const char* const name_;
  intptr_t handle_ = -1;  // the file descriptor, or the mutex's HANDLE; -1: not open
  int openedBy_ = 0;      // the process that opened it (POSIX: a forked child opens its own)
  bool held_ = false;
  bool failureTold_ = false;
};
