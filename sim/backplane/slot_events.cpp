#include "backplane/slot_events.h"

#if !defined(_WIN32)
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#endif

std::string slotevents_Name(int slot) {
  return "KOR_EVENT_SLOT" + std::to_string(slot);
}

void SlotEvents::Signal(int slot) const {
#if !defined(_WIN32)
  // An eventfd: adding one signals it; a saturated counter (EAGAIN) is signalled anyway.
  if (shared_[slot] >= 0) {
    const uint64_t one = 1;
    while (write(shared_[slot], &one, sizeof one) < 0 && errno == EINTR) {
    }
    return;
  }
#endif
  if (hooks_.setNamedEvent != nullptr) hooks_.setNamedEvent(slotevents_Name(slot).c_str());
}
