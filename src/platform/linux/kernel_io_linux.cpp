// A POSIX host has no kernel I/O control of its own. Without a handler, the reboot request
// restarts the machine only when the environment says so explicitly (BRIX_ALLOW_REBOOT=1, and
// the process may reboot): a test run on a developer's machine must never restart it. Every
// other request is refused.
#include <sys/reboot.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/kernel_io.h"

namespace {

bool rebootAllowed() {
  const char* allow = std::getenv("BRIX_ALLOW_REBOOT");
  return allow != nullptr && std::strcmp(allow, "1") == 0;
}

// Returns only when the system refused to restart.
bool rebootHost() {
  sync();
  return reboot(RB_AUTOBOOT) == 0;
}

}  // namespace

bool platform_KernelIoUnhandled(uint32_t code) {
  return code == kIoctlHalReboot && rebootAllowed() && rebootHost();
}
