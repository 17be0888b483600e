// The digital outputs brix shows for a parallel-bus module. The bus reads no outputs back, and
// each process's library keeps its own copy of what that process wrote; the virtual controller
// knows what the module latches, whoever wrote it.
#pragma once

#include <cstdint>

// The outputs to show for the module in slot, cut to its count channels: after a write in this
// run the library's copy (libraryCopy), after a read alone what the module latches where the
// virtual controller tells it (a served one keeps what other processes wrote), else libraryCopy.
uint32_t paralleloutputs_Shown(int slot, int count, bool wrote, uint32_t libraryCopy);
