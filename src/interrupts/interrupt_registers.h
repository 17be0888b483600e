// The backplane's slot interrupt registers: enable and clear per trigger type, the mask and the
// end of interrupt. Enabling and disabling read, modify and write registers that all slots
// share (with every other process too), so they run one at a time across all slots and
// processes; an acknowledge is two single writes.
#pragma once

#include <cstdint>

// The slot must be valid (0..7) and triggerType 0..2.
void interrupt_Enable(int32_t slot, int32_t triggerType);
// Clears the enable and mask bits, then acknowledges once.
void interrupt_Disable(int32_t slot, int32_t triggerType);
// Writes the slot's bit to the clear register of the type, then ends the interrupt.
void interrupt_Acknowledge(int32_t slot, int32_t triggerType);
