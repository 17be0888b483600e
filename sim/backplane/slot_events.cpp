#include "backplane/slot_events.h"

std::string slotevents_Name(int slot) {
  return "KOR_EVENT_SLOT" + std::to_string(slot);
}

void SlotEvents::Signal(int slot) const {
  if (shared_[slot] != kNoHostWake) {
    hostwake_Signal(shared_[slot]);
    return;
  }
  if (hooks_.setNamedEvent != nullptr) hooks_.setNamedEvent(slotevents_Name(slot).c_str());
}
