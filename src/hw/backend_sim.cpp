// The virtual-controller backend: port accesses go to BrixSim, and the simulator gets the
// platform services it must reach (named events, COM names) as hooks.
#include "BrixSim.h"
#include "hw/port_bus.h"

namespace {

uint8_t simIn(uint16_t port) {
  return brixsim_In(port);
}
void simOut(uint16_t port, uint8_t value) {
  brixsim_Out(port, value);
}

const PortBackend kSimBackend{"sim", simIn, simOut};

bool attachSimulator() {
  BrixSimHooks hooks{};
  brixsim_Attach(&hooks);
  return true;
}

}  // namespace

const PortBackend& portbus_SimBackend() {
  static const bool attached = attachSimulator();
  (void)attached;
  return kSimBackend;
}
