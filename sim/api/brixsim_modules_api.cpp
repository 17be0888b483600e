// The module-model part of BrixSim.h, over the controller's ModuleBank.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "BrixSim.h"
#include "controller.h"
#include "description/names.h"

namespace {

// Runs change on the named module under the controller's lock; 0 when there is none.
template <typename F>
int withModule(int com, int address, F change) {
  // The lock is held from the lookup until change returns, so the module reference must not be
  // kept beyond that call. The result is 0 both when no module is found and when change returns
  // false.
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  IoModule* module = controller.modules().Find(com, address);
  if (module == nullptr) return 0;
  return change(*module) ? 1 : 0;
}

}  // namespace

int brixsim_SxCom(void) {
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  return controller.modules().sxCom();
}

int brixsim_ModuleSetFault(int com, int address, int fault) {
  if (!names_Known(kNameLists[BRIXSIM_NAMES_MODULE_FAULT], fault)) return 0;
  return withModule(com, address, [fault](IoModule& m) {
    m.fault = static_cast<ModuleFault>(fault);
    return true;
  });
}

// The state's arrays hold every channel and counter a model has.
static_assert(kModuleChannels == BRIXSIM_MODULE_CHANNELS &&
                  kModuleCounters == BRIXSIM_MODULE_COUNTERS,
              "BrixSimModuleState holds what IoModule holds");

int brixsim_ModuleGetState(int com, int address, BrixSimModuleState* state) {
  if (state == nullptr) return 0;
  // The state is cleared and filled inside the change, so a caller's struct is left untouched when
  // there is no such module. All fields are read under one hold of the lock and therefore belong
  // to the same moment.
  return withModule(com, address, [state](IoModule& m) {
    *state = BrixSimModuleState{};
    state->kind = static_cast<uint8_t>(m.kind);
    state->inputCount = m.inputCount;
    state->outputCount = m.outputCount;
    state->checksum = m.checksum ? 1 : 0;
    state->baudRate = m.settings.baudRate;
    state->outputs = m.outputs;
    state->inputs = m.inputs;
    state->latchedOn = m.latchedOn;
    state->latchedOff = m.latchedOff;
    // The module's arrays set the lengths of these four copies, so the arrays in
    // BrixSimModuleState must be at least as long; enlarging one side means enlarging the other.
    std::copy(m.inputCounts.begin(), m.inputCounts.end(), state->inputCounts);
    std::copy(m.analog.begin(), m.analog.end(), state->analog);
    std::copy(m.counters.begin(), m.counters.end(), state->counters);
    std::copy(m.overflow.begin(), m.overflow.end(), state->overflow);
    state->commands = m.commands;
    return true;
  });
}

int brixsim_ModuleSetInputs(int com, int address, uint32_t inputs) {
  return withModule(com, address, [inputs](IoModule& m) {
    io_SetInputs(m, inputs);
    return true;
  });
}

int brixsim_ModuleSetAnalog(int com, int address, int channel, float value) {
  // A value that is not finite has no reading a module could send.
  if (channel < 0 || channel >= kModuleChannels || !std::isfinite(value)) return 0;
  return withModule(com, address, [channel, value](IoModule& m) {
    m.analog[channel] = value;
    return true;
  });
}

int brixsim_ModuleSetCounter(int com, int address, int counter, uint32_t value, int overflow) {
  if (counter < 0 || counter >= kModuleCounters) return 0;
  return withModule(com, address, [=](IoModule& m) {
    m.counters[counter] = value;
    // A nonzero overflow is stored as 1, so the state read back holds 0 or 1 whatever number was
    // passed.
    m.overflow[counter] = overflow != 0 ? 1 : 0;
    return true;
  });
}

int brixsim_ModuleSetLine(int com, int address, int checksum, uint32_t baudRate) {
  // A rate of 0 is refused and leaves the checksum setting unchanged too; other rates are stored
  // without a check against standard ones.
  if (baudRate == 0) return 0;
  return withModule(com, address, [=](IoModule& m) {
    m.checksum = checksum != 0;
    m.settings.baudRate = baudRate;
    return true;
  });
}
