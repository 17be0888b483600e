// The development build's port backend: every access goes to the virtual controller of the
// process, which is attached when the backend is selected and detached at the library's early
// unload.
#include "BrixSim.h"
#include "hw/port_bus.h"
#include "simlink/sim_hooks.h"

// The controller's own entry points, so that a port access makes no call of its own here. Made on
// first use: where the controller's functions are imported, their addresses are known only once
// the program runs, and the backend is chosen while the library's statics are made.
const PortBackend* portbus_DevelopmentBackend() {
  static const PortBackend backend{"sim", brixsim_In, brixsim_Out, simhooks_Attach,
                                   simhooks_Detach};
  return &backend;
}
