// Raising a slot interrupt on the virtual controller the way a module does: one at a time.
#pragma once

#include <cstdint>

#include "BrixSim.h"
#include "support/eventually.h"

// Raises the slot's interrupt once the previous one is acknowledged (the slot re-armed): an
// interrupt raised before the acknowledge's clear would merge with the one in service.
inline bool siminterrupt_RaiseWhenArmed(int32_t slot, int32_t type) {
  const bool armed = eventually([slot] {
    BrixSimInterruptState state{};
    brixsim_GetInterruptState(&state);
    return ((state.armed >> slot) & 1u) != 0;
  });
  return armed && brixsim_RaiseInterrupt(slot, type) == 1;
}
