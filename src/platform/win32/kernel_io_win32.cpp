// Kernel I/O control exists only on the controller's own system. On desktop Windows a request
// without a handler is refused, the reboot request included (a desktop is never restarted by
// the library).
#include "platform/kernel_io.h"

bool platform_KernelIoUnhandled(uint32_t /*code*/) {
  return false;
}
