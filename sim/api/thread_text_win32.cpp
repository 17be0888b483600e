// Thread texts under Windows: one fiber-local slot per kind, whose callback frees a thread's text
// when the thread ends. Freeing the slots at an early unload runs the callback for every thread's
// text, so nothing stays behind; at the process's end nothing is touched.
#include <windows.h>

#include <cstdlib>

#include "api/thread_text.h"
#include "process/process_exit.h"

namespace {

DWORD gSlots[kThreadTextKinds];
bool gSlotsMade = false;

void WINAPI releaseText(void* text) {
  std::free(text);
}

__attribute__((constructor)) void threadtext_Begin() {
  int made = 0;
  while (made < kThreadTextKinds && (gSlots[made] = FlsAlloc(releaseText)) != FLS_OUT_OF_INDEXES) {
    ++made;
  }
  gSlotsMade = made == kThreadTextKinds;
  if (!gSlotsMade) {
    for (int slot = 0; slot < made; ++slot) FlsFree(gSlots[slot]);
  }
}

__attribute__((destructor)) void threadtext_End() {
  if (!gSlotsMade || sim_Unload() != SimUnload::kEarly) return;
  for (DWORD slot : gSlots) FlsFree(slot);
}

}  // namespace

void* threadtext_Block(ThreadTextKind kind) {
  return gSlotsMade ? FlsGetValue(gSlots[static_cast<int>(kind)]) : nullptr;
}

bool threadtext_SetBlock(ThreadTextKind kind, void* block) {
  return gSlotsMade && FlsSetValue(gSlots[static_cast<int>(kind)], block) != FALSE;
}
