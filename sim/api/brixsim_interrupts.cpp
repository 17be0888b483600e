// BrixSim.h: raising slot interrupts and reading the interrupt latches.
#include <mutex>

#include "BrixSim.h"
#include "controller.h"

int brixsim_RaiseInterrupt(int slot, int triggerType) {
  if (slot < 0 || slot >= kSimSlots || triggerType < 0 || triggerType >= BRIXSIM_TRIGGER_TYPES)
    return 0;
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  controller.SyncTime();
  controller.backplane().RaiseInterrupt(slot, triggerType);
  return 1;
}

void brixsim_GetInterruptState(BrixSimInterruptState* state) {
  if (state == nullptr) return;
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  *state = controller.backplane().registers().interrupts;
}
