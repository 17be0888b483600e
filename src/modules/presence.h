// Presence of a module in a slot, from the backplane's presence register.
#pragma once

#include <cstdint>

// True when slot (0..7) holds a module; false for any other number, which has no presence bit.
bool presence_SlotHasModule(int32_t slot);
// True when the port bus reaches the slots; else stores KOR_ERR_MODULE_NOT_EXISTS: a module
// that cannot be read is a module that is not there.
bool presence_SlotsReachable();
