// A POSIX host has no kernel I/O control of its own: requests go to the registered handler (the
// virtual controller). Without one, the reboot request restarts the machine only when the
// environment says so explicitly (BRIX_ALLOW_REBOOT=1, and the process may reboot): a test run on
// a developer's machine must never restart it. Every other request is refused.
#include <sys/reboot.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/kernel_io.h"

namespace {

std::atomic<KernelIoHandler> gHandler{nullptr};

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

void platform_SetKernelIoHandler(KernelIoHandler handler) {
  gHandler.store(handler);
}

bool platform_KernelIoControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                              uint32_t outSize) {
  const KernelIoHandler handler = gHandler.load();
  if (handler != nullptr) return handler(code, in, inSize, out, outSize);
  return code == kIoctlHalReboot && rebootAllowed() && rebootHost();
}
