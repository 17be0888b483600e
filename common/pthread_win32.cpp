// The pthread functions that the C++ runtime (std::thread, std::mutex, std::condition_variable,
// thread_local, static initialisation, exceptions) calls, over Win32 objects that live inside
// the caller's own storage. Each DLL compiles this file into itself in place of the MinGW
// threads library, which keeps a record with a thread handle and an event for every thread that
// touched it, and a TLS index, none of which it releases when the DLL is unloaded: every
// LoadLibrary/FreeLibrary cycle leaked them. Here mutexes and condition variables are a slim
// reader/writer lock and a condition variable in place (recursive mutexes slots of a pool in the
// DLL), once-flags are one-time initialisations, and nothing holds a handle but a joinable
// thread. Thread-specific values sit in one block per
// thread, reached through one fiber-local slot whose callback runs the destructors when the
// thread ends; an early unload runs them for every thread and frees the slot.
// Not provided, since nothing here uses them: error-checking (served as plain mutexes), timed
// mutex locks, cancellation (every wait is uncancellable), thread attributes.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <windows.h>

#include <cstdint>
#include <new>

static_assert(sizeof(pthread_mutex_t) == sizeof(SRWLOCK), "a mutex holds a slim lock in place");
static_assert(sizeof(pthread_cond_t) == sizeof(CONDITION_VARIABLE), "likewise a condition");
static_assert(sizeof(pthread_once_t) == sizeof(INIT_ONCE), "a once-flag holds an INIT_ONCE");

// True while the process exits (ntdll; no SDK header declares it).
extern "C" BOOLEAN NTAPI RtlDllShutdownInProgress(void);

// Frees the C++ runtime's own lasting allocations (libstdc++; meant for leak checkers).
namespace __gnu_cxx {
void __freeres();
}

namespace {

constexpr intptr_t kStaticInitializer = -1;  // PTHREAD_MUTEX_INITIALIZER, _COND_INITIALIZER
constexpr intptr_t kErrorCheckInitializer = -2;
constexpr intptr_t kRecursiveInitializer = -3;
constexpr unsigned kMaxKeys = 64;
constexpr int kDestructorRounds = 4;

// An object made by a static initializer becomes the zero state of its Win32 object on first
// use. A slim lock never takes the initializer's value itself (on Windows it would point into
// the system's reserved top of the address space; under Wine it would count 65535 waiters). A
// condition variable under Wine is a wake counter that may pass it: the reset then only wakes
// its waiters spuriously, which they allow for.
template <typename Object>
Object* inPlace(intptr_t* storage) {
  InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(storage), 0, kStaticInitializer);
  return reinterpret_cast<Object*>(storage);
}

void refuse(const char* what) {
  fprintf(stderr, "threads: %s\n", what);
  abort();
}

// --- mutexes ---

// A recursive mutex (static initialisation takes one) is a slot of a pool in this DLL's own
// storage: a mutex's word that points into the pool is never a slim lock's state, which is a
// count or points into a thread's stack.
struct RecursiveMutex {
  SRWLOCK lock;
  volatile DWORD owner;  // thread id; 0: none
  unsigned depth;        // written by the owner only
  volatile LONG taken;   // the slot is in use
};
constexpr int kRecursiveMutexes = 32;
RecursiveMutex gRecursive[kRecursiveMutexes];

RecursiveMutex* asRecursive(intptr_t word) {
  const auto address = static_cast<uintptr_t>(word);
  const auto first = reinterpret_cast<uintptr_t>(&gRecursive[0]);
  const auto end = reinterpret_cast<uintptr_t>(&gRecursive[kRecursiveMutexes]);
  return address >= first && address < end ? reinterpret_cast<RecursiveMutex*>(address) : nullptr;
}

RecursiveMutex* takeRecursive() {
  for (RecursiveMutex& mutex : gRecursive) {
    if (InterlockedCompareExchange(&mutex.taken, 1, 0) != 0) continue;
    InitializeSRWLock(&mutex.lock);
    mutex.owner = 0;
    mutex.depth = 0;
    return &mutex;
  }
  refuse("more recursive mutexes than the pool holds");
  return nullptr;
}

// The recursive mutex behind a word, made at its first use after a static initializer;
// nullptr for a plain mutex, which then holds a slim lock in place.
RecursiveMutex* recursiveOf(pthread_mutex_t* mutex) {
  if (*mutex == kRecursiveInitializer) {
    RecursiveMutex* const made = takeRecursive();
    const auto word = reinterpret_cast<intptr_t>(made);
    if (InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(mutex), word,
                                   kRecursiveInitializer) != kRecursiveInitializer) {
      made->taken = 0;  // another thread made it first
    }
  }
  return asRecursive(*mutex);
}

SRWLOCK* plainLockOf(pthread_mutex_t* mutex) {
  // An error-checking mutex is served as a plain one.
  InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(mutex), kStaticInitializer,
                             kErrorCheckInitializer);
  return inPlace<SRWLOCK>(mutex);
}

// --- thread-specific values ---

struct ThreadBlock {
  void* values[kMaxKeys];
  ThreadBlock* previous;
  ThreadBlock* next;
};

struct Keys {
  SRWLOCK lock = SRWLOCK_INIT;
  bool used[kMaxKeys] = {};
  void (*destructors[kMaxKeys])(void*) = {};
  DWORD slot = FLS_OUT_OF_INDEXES;  // made with the first key
  ThreadBlock* blocks = nullptr;    // of every thread that has one
} gKeys;

void unlink(ThreadBlock* block) {
  if (block->previous != nullptr) block->previous->next = block->next;
  if (block->next != nullptr) block->next->previous = block->previous;
  if (gKeys.blocks == block) gKeys.blocks = block->next;
}

// Runs the destructors of the block's values, then frees it.
void endBlock(ThreadBlock* block) {
  for (int round = 0; round < kDestructorRounds; ++round) {
    bool ranOne = false;
    for (unsigned key = 0; key < kMaxKeys; ++key) {
      AcquireSRWLockShared(&gKeys.lock);
      void (*const destructor)(void*) = gKeys.used[key] ? gKeys.destructors[key] : nullptr;
      ReleaseSRWLockShared(&gKeys.lock);
      void* const value = block->values[key];
      if (value == nullptr || destructor == nullptr) continue;
      block->values[key] = nullptr;
      destructor(value);
      ranOne = true;
    }
    if (!ranOne) break;
  }
  AcquireSRWLockExclusive(&gKeys.lock);
  unlink(block);
  ReleaseSRWLockExclusive(&gKeys.lock);
  free(block);
}

// The fiber-local slot's callback: the thread ends (or the slot is freed).
void WINAPI threadEnds(void* block) {
  if (block != nullptr) endBlock(static_cast<ThreadBlock*>(block));
}

// The calling thread's block; made when create is set, else nullptr when it has none.
ThreadBlock* ownBlock(bool create) {
  if (gKeys.slot == FLS_OUT_OF_INDEXES) return nullptr;
  auto* block = static_cast<ThreadBlock*>(FlsGetValue(gKeys.slot));
  if (block != nullptr || !create) return block;
  block = static_cast<ThreadBlock*>(calloc(1, sizeof(ThreadBlock)));
  if (block == nullptr) return nullptr;
  AcquireSRWLockExclusive(&gKeys.lock);
  block->next = gKeys.blocks;
  if (block->next != nullptr) block->next->previous = block;
  gKeys.blocks = block;
  ReleaseSRWLockExclusive(&gKeys.lock);
  FlsSetValue(gKeys.slot, block);
  return block;
}

// Ends every thread's block and frees the slot, whose callback would otherwise point into
// unmapped code.
void releaseKeys() {
  if (gKeys.slot == FLS_OUT_OF_INDEXES) return;
  FlsFree(gKeys.slot);  // runs the callback for the blocks it still holds
  for (;;) {
    AcquireSRWLockExclusive(&gKeys.lock);
    ThreadBlock* const block = gKeys.blocks;
    ReleaseSRWLockExclusive(&gKeys.lock);
    if (block == nullptr) break;
    endBlock(block);
  }
  gKeys.slot = FLS_OUT_OF_INDEXES;
}

// The last exit handler of the DLL (registered before any other), after static destruction: an
// early unload releases the thread-specific values and the C++ runtime's emergency exception
// pool, which the runtime itself keeps until the process ends. At process exit the system has
// ended the other threads wherever they were: nothing is touched then.
void releaseRuntime() {
  if (RtlDllShutdownInProgress() != FALSE) return;
  releaseKeys();
  __gnu_cxx::__freeres();
}

__attribute__((constructor(101))) void registerRelease() {
  atexit(releaseRuntime);
}

// --- threads ---

// A thread made by pthread_create. Listed until it is joined or detached; owned by the thread
// and its joiner, or by the thread alone once detached: the last of them frees it.
struct Created {
  DWORD id;
  HANDLE handle;
  void* (*start)(void*);
  void* argument;
  void* result;
  Created* next;
  LONG owners;
};

SRWLOCK gCreatedLock = SRWLOCK_INIT;
Created* gCreated = nullptr;

DWORD WINAPI threadStart(void* raw) {
  auto* created = static_cast<Created*>(raw);
  created->result = created->start(created->argument);
  if (InterlockedDecrement(&created->owners) == 0) delete created;
  return 0;
}

// Takes the record of thread out of the list; nullptr when it has none.
Created* takeCreated(pthread_t thread) {
  AcquireSRWLockExclusive(&gCreatedLock);
  Created** link = &gCreated;
  while (*link != nullptr && (*link)->id != thread) link = &(*link)->next;
  Created* const created = *link;
  if (created != nullptr) *link = created->next;
  ReleaseSRWLockExclusive(&gCreatedLock);
  return created;
}

// Milliseconds from now until the CLOCK_REALTIME time at; 0 when it has passed.
DWORD millisecondsUntil(const timespec* at) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;
  const int64_t now100ns =
      ((static_cast<int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) - kUnixEpochIn100ns;
  const int64_t at100ns = static_cast<int64_t>(at->tv_sec) * 10000000 + at->tv_nsec / 100;
  if (at100ns <= now100ns) return 0;
  const int64_t ms = (at100ns - now100ns + 9999) / 10000;
  return ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

// Waits on the condition with the mutex held (a recursive one at any depth, which the wait gives
// up whole and takes back).
int waitFor(pthread_cond_t* condition, pthread_mutex_t* mutex, DWORD milliseconds) {
  RecursiveMutex* const recursive = asRecursive(*mutex);
  SRWLOCK* const lock = recursive != nullptr ? &recursive->lock : reinterpret_cast<SRWLOCK*>(mutex);
  unsigned depth = 0;
  if (recursive != nullptr) {
    depth = recursive->depth;
    recursive->depth = 0;
    recursive->owner = 0;
  }
  const bool woken =
      SleepConditionVariableSRW(inPlace<CONDITION_VARIABLE>(condition), lock, milliseconds, 0);
  const DWORD error = GetLastError();
  if (recursive != nullptr) {
    recursive->owner = GetCurrentThreadId();
    recursive->depth = depth;
  }
  if (woken) return 0;
  return error == ERROR_TIMEOUT ? ETIMEDOUT : EINVAL;
}

}  // namespace

extern "C" {

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes) {
  if (attributes != nullptr && *attributes == PTHREAD_MUTEX_RECURSIVE) {
    *mutex = reinterpret_cast<intptr_t>(takeRecursive());
  } else {
    InitializeSRWLock(reinterpret_cast<SRWLOCK*>(mutex));
  }
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t* mutex) {
  if (RecursiveMutex* const recursive = asRecursive(*mutex)) recursive->taken = 0;
  *mutex = kStaticInitializer;
  return 0;
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  RecursiveMutex* const recursive = recursiveOf(mutex);
  if (recursive == nullptr) {
    AcquireSRWLockExclusive(plainLockOf(mutex));
    return 0;
  }
  if (recursive->owner != GetCurrentThreadId()) {
    AcquireSRWLockExclusive(&recursive->lock);
    recursive->owner = GetCurrentThreadId();
  }
  ++recursive->depth;
  return 0;
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  RecursiveMutex* const recursive = recursiveOf(mutex);
  if (recursive == nullptr) return TryAcquireSRWLockExclusive(plainLockOf(mutex)) ? 0 : EBUSY;
  if (recursive->owner != GetCurrentThreadId()) {
    if (!TryAcquireSRWLockExclusive(&recursive->lock)) return EBUSY;
    recursive->owner = GetCurrentThreadId();
  }
  ++recursive->depth;
  return 0;
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
  RecursiveMutex* const recursive = asRecursive(*mutex);
  if (recursive == nullptr) {
    ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(mutex));
  } else if (--recursive->depth == 0) {
    recursive->owner = 0;
    ReleaseSRWLockExclusive(&recursive->lock);
  }
  return 0;
}

int pthread_mutexattr_init(pthread_mutexattr_t* attributes) {
  *attributes = PTHREAD_MUTEX_DEFAULT;
  return 0;
}

int pthread_mutexattr_destroy(pthread_mutexattr_t*) {
  return 0;
}

int pthread_mutexattr_settype(pthread_mutexattr_t* attributes, int type) {
  *attributes = static_cast<pthread_mutexattr_t>(type);
  return 0;
}

int pthread_cond_init(pthread_cond_t* condition, const pthread_condattr_t*) {
  InitializeConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(condition));
  return 0;
}

int pthread_cond_destroy(pthread_cond_t*) {
  return 0;
}

int pthread_cond_signal(pthread_cond_t* condition) {
  WakeConditionVariable(inPlace<CONDITION_VARIABLE>(condition));
  return 0;
}

int pthread_cond_broadcast(pthread_cond_t* condition) {
  WakeAllConditionVariable(inPlace<CONDITION_VARIABLE>(condition));
  return 0;
}

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
  return waitFor(condition, mutex, INFINITE);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                           const struct timespec* at) {
  return waitFor(condition, mutex, millisecondsUntil(at));
}

int pthread_once(pthread_once_t* once, void (*function)(void)) {
  struct Call {
    static BOOL CALLBACK run(INIT_ONCE*, void* function, void**) {
      reinterpret_cast<void (*)(void)>(function)();
      return TRUE;
    }
  };
  InitOnceExecuteOnce(reinterpret_cast<INIT_ONCE*>(once), Call::run,
                      reinterpret_cast<void*>(function), nullptr);
  return 0;
}

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  AcquireSRWLockExclusive(&gKeys.lock);
  if (gKeys.slot == FLS_OUT_OF_INDEXES) gKeys.slot = FlsAlloc(threadEnds);
  int result = EAGAIN;
  for (unsigned index = 0; gKeys.slot != FLS_OUT_OF_INDEXES && index < kMaxKeys; ++index) {
    if (gKeys.used[index]) continue;
    gKeys.used[index] = true;
    gKeys.destructors[index] = destructor;
    *key = index;
    result = 0;
    break;
  }
  // A key number used before starts empty on every thread.
  for (ThreadBlock* block = gKeys.blocks; result == 0 && block != nullptr; block = block->next) {
    block->values[*key] = nullptr;
  }
  ReleaseSRWLockExclusive(&gKeys.lock);
  return result;
}

int pthread_key_delete(pthread_key_t key) {
  if (key >= kMaxKeys) return EINVAL;
  AcquireSRWLockExclusive(&gKeys.lock);
  gKeys.used[key] = false;
  gKeys.destructors[key] = nullptr;
  ReleaseSRWLockExclusive(&gKeys.lock);
  return 0;
}

void* pthread_getspecific(pthread_key_t key) {
  ThreadBlock* const block = key < kMaxKeys ? ownBlock(false) : nullptr;
  return block == nullptr ? nullptr : block->values[key];
}

int pthread_setspecific(pthread_key_t key, const void* value) {
  if (key >= kMaxKeys) return EINVAL;
  ThreadBlock* const block = ownBlock(value != nullptr);
  if (block == nullptr) return value == nullptr ? 0 : ENOMEM;
  block->values[key] = const_cast<void*>(value);
  return 0;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  if (attributes != nullptr) refuse("thread attributes are not provided");
  auto* created = new (std::nothrow) Created{0, nullptr, start, argument, nullptr, nullptr, 2};
  if (created == nullptr) return EAGAIN;
  AcquireSRWLockExclusive(&gCreatedLock);  // listed before it can be joined
  created->handle = CreateThread(nullptr, 0, threadStart, created, 0, &created->id);
  if (created->handle != nullptr) {
    created->next = gCreated;
    gCreated = created;
  }
  ReleaseSRWLockExclusive(&gCreatedLock);
  if (created->handle == nullptr) {
    delete created;
    return EAGAIN;
  }
  *thread = created->id;
  return 0;
}

int pthread_join(pthread_t thread, void** result) {
  if (thread == GetCurrentThreadId()) return EDEADLK;
  Created* const created = takeCreated(thread);
  if (created == nullptr) return ESRCH;
  WaitForSingleObject(created->handle, INFINITE);
  CloseHandle(created->handle);
  if (result != nullptr) *result = created->result;
  delete created;
  return 0;
}

int pthread_detach(pthread_t thread) {
  Created* const created = takeCreated(thread);
  if (created == nullptr) return ESRCH;
  CloseHandle(created->handle);
  if (InterlockedDecrement(&created->owners) == 0) delete created;
  return 0;
}

pthread_t pthread_self(void) {
  return GetCurrentThreadId();
}

int pthread_equal(pthread_t first, pthread_t second) {
  return first == second;
}

int nanosleep(const struct timespec* duration, struct timespec* left) {
  const int64_t ms =
      (static_cast<int64_t>(duration->tv_sec) * 1000000000 + duration->tv_nsec + 999999) / 1000000;
  Sleep(ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms));
  if (left != nullptr) *left = timespec{};
  return 0;
}

int sched_yield(void) {
  SwitchToThread();
  return 0;
}

int pthread_num_processors_np(void) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return static_cast<int>(system.dwNumberOfProcessors);
}

}  // extern "C"
