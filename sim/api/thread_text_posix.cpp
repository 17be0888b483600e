// Thread texts under POSIX threads: one key per kind, whose values the C library frees at each
// thread's end (free itself is the destructor, so no code of this library runs there). The keys
// are deleted at an early unload, since each load would otherwise use up more of the process's
// few keys.
#include <pthread.h>

#include <cstdlib>

#include "api/thread_text.h"
#include "process/process_exit.h"

namespace {

pthread_key_t gKeys[kThreadTextKinds];
bool gKeysMade = false;

__attribute__((constructor)) void threadtext_Begin() {
  int made = 0;
  while (made < kThreadTextKinds && pthread_key_create(&gKeys[made], std::free) == 0) ++made;
  gKeysMade = made == kThreadTextKinds;
  if (!gKeysMade) {
    for (int key = 0; key < made; ++key) pthread_key_delete(gKeys[key]);
  }
}

// Deleting a key frees no values: the unloading thread frees its own, other threads still alive
// lose theirs (a text each). At the process's end nothing is touched, since other threads may still
// be reading theirs.
__attribute__((destructor)) void threadtext_End() {
  if (!gKeysMade || sim_Unload() != SimUnload::kEarly) return;
  for (pthread_key_t key : gKeys) {
    std::free(pthread_getspecific(key));
    pthread_key_delete(key);
  }
}

}  // namespace

void* threadtext_Block(ThreadTextKind kind) {
  return gKeysMade ? pthread_getspecific(gKeys[static_cast<int>(kind)]) : nullptr;
}

bool threadtext_SetBlock(ThreadTextKind kind, void* block) {
  return gKeysMade && pthread_setspecific(gKeys[static_cast<int>(kind)], block) == 0;
}
