// Where a delivered slot interrupt goes: the slot's named event in the library of this process
// (through the hook it gave), or, on a served controller, the slot's event that every attached
// process shares, so that a raise in one process wakes a waiter in another.
#pragma once

#include <array>
#include <string>

#include "BrixSim.h"
#include "description/description.h"
#include "host/host_wake.h"

// The name the library gives the named event of slot 0..7.
std::string slotevents_Name(int slot);

class SlotEvents {
 public:
  explicit SlotEvents(const BrixSimHooks& hooks) : hooks_(hooks) { shared_.fill(kNoHostWake); }
  // From now on slot signals the shared wake event (not owned here).
  void Share(int slot, HostWake wake) { shared_[slot] = wake; }
  HostWake shared(int slot) const { return shared_[slot]; }
  // Sets the slot's event once.
  void Signal(int slot) const;

 private:
  const BrixSimHooks& hooks_;
  std::array<HostWake, kSimSlots> shared_{};
};
