// The development build's port backend: every access goes to the virtual controller of the
// process, which is attached when the backend is selected and detached at the library's early
// unload.
#include "BrixSim.h"
#include "hw/port_bus.h"
#include "simlink/sim_hooks.h"

namespace {

uint8_t simIn(uint16_t port) {
  return brixsim_In(port);
}
void simOut(uint16_t port, uint8_t value) {
  brixsim_Out(port, value);
}

const PortBackend kSimBackend{"sim", simIn, simOut, simhooks_Attach, simhooks_Detach};

}  // namespace

const PortBackend* portbus_DevelopmentBackend() {
  return &kSimBackend;
}
