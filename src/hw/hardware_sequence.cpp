#include "hw/hardware_sequence.h"

#include "platform/kernel.h"
#include "platform/lasting.h"

namespace {

// Never destroyed: a slot's callback may still run a sequence while the process exits.
PlatformLock& processLock(SharedHardware hardware) {
  static Lasting<PlatformLock> locks[kSharedHardwareCount];
  return *locks[static_cast<int>(hardware)];
}

}  // namespace

HardwareSequence::HardwareSequence(SharedHardware hardware) : hardware_(hardware) {
  processLock(hardware_).Enter();
  portbus_Backend().lockShared(hardware_);
}

HardwareSequence::~HardwareSequence() {
  portbus_Backend().unlockShared(hardware_);
  processLock(hardware_).Leave();
}
