// Presence of a module in a slot, from the backplane's presence register.
#pragma once

#include <cstdint>

// True when slot (0..7) holds a module; false for any other number, which has no presence bit.
bool presence_SlotHasModule(int32_t slot);
