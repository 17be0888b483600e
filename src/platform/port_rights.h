// The right to execute port instructions, as the OS hands it out. Linux grants it (iopl, root) to
// the thread that asks and the threads it creates later; desktop Windows refuses the
// instructions to user code for the whole process (the controller's OS allows them), which one
// harmless read tells. Without the right the port backend drops its accesses.
#pragma once

#include <cstdint>

// Asks for the right when the backend is selected at load: for the process, or for the loading
// thread where the right is per thread. harmlessPort is a read-only port whose read has no side
// effect, for a system that must try an instruction to know. A refusal is told once per process
// on stderr.
void portrights_SetUp(uint16_t harmlessPort);
// Whether the calling thread may execute port instructions; where the right is per thread, a
// thread that did not exist at the set-up asks at its first call.
bool portrights_Held();

// For the halves of the OS: says on stderr that this build cannot execute port instructions.
void portrights_ReportNone();
