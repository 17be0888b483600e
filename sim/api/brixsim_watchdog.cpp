// BrixSim.h: simulated time, reboots, the watchdog models and the kernel requests that the
// controller's platform answers.
#include <cstring>
#include <mutex>

#include "BrixSim.h"
#include "controller.h"

namespace {

using Guard = ControllerGuard;

// The request codes and the one input word that brixsim_KernelIoControl accepts; other codes get
// 0.
constexpr uint32_t kIoctlHalGetDeviceInfo = 0x01010004;
constexpr uint32_t kWatchdogOemWord = 0x00010008;
constexpr uint32_t kIoctlHalReboot = 0x0101003C;

// Holds at the largest value instead of wrapping: 4294967296 gives 4294967295, where a plain cast
// would give 0 and look like an expired time.
uint32_t clampMs(uint64_t milliseconds) {
  return milliseconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(milliseconds);
}

}  // namespace

void brixsim_AdvanceTime(uint32_t milliseconds) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  // Comes before the step, so that AdvanceTime starts from synchronised time.
  controller.SyncTime();
  controller.AdvanceTime(milliseconds);
}

uint64_t brixsim_Now(void) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.SyncTime();
  return controller.time().now();
}

void brixsim_SetRealTime(int on) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  // Synchronises while the old mode still holds; only then does the mode change.
  controller.SyncTime();
  controller.time().SetRealTime(on != 0);
}

int brixsim_RealTime(void) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  return controller.time().realTime() ? 1 : 0;
}

void brixsim_GetRebootRecord(BrixSimRebootRecord* record) {
  if (record == nullptr) return;
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  // Synchronising first means that a reboot it brings about is already in the copied record.
  controller.SyncTime();
  *record = controller.reboots();
}

void brixsim_Reboot(uint32_t cause) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.SyncTime();
  controller.Reboot(cause);
}

void brixsim_GetWatchdogState(BrixSimWatchdogState* state) {
  if (state == nullptr) return;
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.SyncTime();
  const BoardWatchdog& board = controller.boardWatchdog();
  const SuperIoChip& chip = controller.superio();
  // Filled under one lock and copied out at the end, so the fields of both watchdogs belong to the
  // same moment.
  BrixSimWatchdogState out{};
  out.boardRegister = board.state().reg;
  out.boardRunning = board.Running() ? 1 : 0;
  // The time left is asked for only while the watchdog runs. A stopped one reports 0, so callers
  // must read boardRunning to tell it from one about to expire.
  out.boardRemaining = board.Running() ? clampMs(board.RemainingMs()) : 0;
  out.boardRefreshes = board.state().refreshes;
  out.superioConfigMode = chip.state().configMode ? 1 : 0;
  out.superioControl = chip.WatchdogRegister(kSuperIoRegWatchdogControl);
  out.superioConfig = chip.WatchdogRegister(kSuperIoRegWatchdogConfig);
  out.superioTimeout = chip.WatchdogRegister(kSuperIoRegWatchdogTimeout);
  out.superioRunning = chip.Running() ? 1 : 0;
  out.superioRemaining = chip.Running() ? clampMs(chip.RemainingMs()) : 0;
  out.superioRefreshes = chip.state().refreshes;
  out.oemRequests = controller.oemRequests();
  *state = out;
}

int brixsim_SetRotarySwitch(int value) {
  // The range is checked before the cast to uint8_t, which would otherwise turn 256 into a
  // valid-looking 0.
  if (value < 0 || value > 15) return 0;
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.superio().SetRotarySwitch(static_cast<uint8_t>(value));
  return 1;
}

// Returns 1 for the two requests it knows when their sizes fit, and 0 for the rest. The output
// buffer is never written.
int brixsim_KernelIoControl(uint32_t code, const void* in, uint32_t inSize, void* /*out*/,
                            uint32_t outSize) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.SyncTime();
  if (code == kIoctlHalGetDeviceInfo && in != nullptr && inSize == sizeof(uint32_t)) {
    uint32_t word = 0;
    // Copied by bytes, since the caller's buffer need not be aligned for a uint32_t.
    std::memcpy(&word, in, sizeof word);
    // Another word is refused before the count, so oemRequests counts only accepted requests.
    if (word != kWatchdogOemWord) return 0;
    ++controller.oemRequests();
    return 1;
  }
  // Only the sizes must be 0 here; the pointers are not looked at. The cause is fixed, whereas
  // brixsim_Reboot takes it from its caller.
  if (code == kIoctlHalReboot && inSize == 0 && outSize == 0) {
    controller.Reboot(BRIXSIM_REBOOT_REQUEST);
    return 1;
  }
  return 0;
}
