// The locks of the hardware sequences (brixsim_LockHardware), one per piece of hardware, beside
// the controller's lock and made the same way: in a served controller's shared block every
// attached process takes them, and a process that dies holding one gives it up to the next.
#pragma once

#include "BrixSim.h"
#include "state/controller_lock.h"

struct HardwareLocks {
  ControllerLockStorage locks[BRIXSIM_HARDWARE_COUNT];
};

// Makes the locks (shared: usable by every process that maps them).
void hardwarelocks_Init(HardwareLocks* hardware, bool shared);
